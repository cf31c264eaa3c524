# shellcheck shell=bash
# The steps that make the release files, sourced by scripts/release.sh and by
# the checks that test those files as users get them (scripts/test.sh's wine
# and web stages, scripts/install-check.sh), so that what is tested is made
# the way the release makes it. Not a command: `source` it from the top of
# the work tree, then call release_env first.
#
#   release_env                  the release's settings: name, version,
#                                SOURCE_DATE_EPOCH (the commit's time), TZ,
#                                the locale and umask
#   release_zip STAGE OUT        the Windows zip from build/windows-i686
#   release_deb STAGE OUT        the Debian package (builds the package
#                                preset, runs CPack)
#   release_web STAGE OUT        the web archive from build/web/site
#
# STAGE is a scratch folder (made, and parts of it replaced); OUT the folder
# the file goes to (either may be relative to the top of the tree). Each prints the file's path on its last line, or returns
# 1 at the first step that fails: each step is checked here, since a caller
# may run them where errexit is off (in $(...), or before ||). JOBS sets the
# build's parallel jobs.

release_env() {
  name=vornel
  export SOURCE_DATE_EPOCH
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)" || return 1
  # zip stores local times, and the tools below read the zone: one for all.
  export TZ=UTC LC_ALL=C.UTF-8
  umask 022
  version="$(sed -n 's/^project(show VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
  [ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; return 1; }
}

# Sets every file's and folder's time below $1 to the commit's.
release_commit_times() {
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# Windows line ends in the text files.
release_to_crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1" >"$2"; }

# Makes the folders STAGE and OUT and sets the caller's stage and out to
# their absolute paths.
release_folders() {
  mkdir -p "$1" "$2" || return 1
  stage="$(cd "$1" && pwd)" && out="$(cd "$2" && pwd)"
}

# The four 32-bit programs of build/windows-i686/bin (built by the caller),
# a README.txt for Windows users and the licences.
release_zip() {
  local stage out zip_root zip_dir program notice
  release_folders "$1" "$2" || return 1
  zip_root="$name-$version-windows-x86"
  zip_dir="$stage/$zip_root"
  rm -rf "$zip_dir" "$out/$zip_root.zip"
  mkdir -p "$zip_dir/THIRD-PARTY-NOTICES" || return 1
  for program in show-1080 show-720 show-1080-windowed show-720-windowed; do
    cp "build/windows-i686/bin/$program.exe" "$zip_dir/" || return 1
  done
  sed "s/@VERSION@/$version/" packaging/windows/README.txt >"$stage/README.txt" || return 1
  release_to_crlf "$stage/README.txt" "$zip_dir/README.txt" || return 1
  release_to_crlf LICENSE "$zip_dir/LICENSE.txt" || return 1
  for notice in README Show-Serif mingw-w64-runtime; do
    release_to_crlf "THIRD-PARTY-NOTICES/$notice.txt" "$zip_dir/THIRD-PARTY-NOTICES/$notice.txt" ||
      return 1
  done
  release_commit_times "$zip_dir" || return 1
  # -X: no owner or extra time fields; the names in sorted order.
  (cd "$stage" && find "$zip_root" -print | sort | zip -X -9 -q -@ "$out/$zip_root.zip") || return 1
  echo "$out/$zip_root.zip"
}

# The Linux programs and tools as a Debian package (CPack, from the package
# preset, which this builds).
release_deb() {
  local stage out deb
  release_folders "$1" "$2" || return 1
  cmake --preset package >/dev/null || return 1
  cmake --build build/package -j "${JOBS:-$(nproc)}" >&2 || return 1
  rm -rf build/package/package
  (cd build/package && cpack -G DEB >"$stage/cpack.log" 2>&1) || {
    cat "$stage/cpack.log" >&2
    echo "release: cpack failed" >&2
    return 1
  }
  deb="$(find build/package/package -maxdepth 1 -name "${name}_${version}_*.deb" | head -n 1)"
  [ -n "$deb" ] || {
    cat "$stage/cpack.log" >&2
    echo "release: cpack made no ${name}_${version}_*.deb" >&2
    return 1
  }
  cp "$deb" "$out/" || return 1
  echo "$out/$(basename "$deb")"
}

# The web site of build/web/site (scripts/web.sh, run by the caller) as one
# archive.
release_web() {
  local stage out web_root
  release_folders "$1" "$2" || return 1
  web_root="$name-$version-web"
  rm -rf "${stage:?}/$web_root"
  cp -a build/web/site "$stage/$web_root" || return 1
  release_commit_times "$stage/$web_root" || return 1
  # The modes too: a site built earlier under another umask keeps its own.
  tar -C "$stage" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=u+w,go-w,a+rX --format=gnu -cf - "$web_root" | gzip -9n >"$out/$web_root.tar.gz" || return 1
  echo "$out/$web_root.tar.gz"
}
