#!/usr/bin/env bash
# Makes the release files of the checked-out commit in dist/:
#   <name>-<version>-windows-x86.zip   the four 32-bit Windows programs, a
#                                      README.txt for Windows users, licences
#   <name>_<version>_amd64.deb         the Linux programs and tools (CPack),
#                                      checked by lintian
#   <name>-<version>-web.tar.gz        the web site: both pages, a root page,
#                                      the notices
#   <name>-<version>-film-1080.mp4     the show as a film, from the sample
#                                      Windows folder
#   SHA256SUMS
# Every file's time is the commit's (SOURCE_DATE_EPOCH), and the builds
# carry no build path, so the same commit gives the same bytes in any
# folder and at any time. A tree with uncommitted changes is refused: its
# files would not be the commit's.
#   scripts/release.sh        (SHOW_SKIP_SETUP=1 skips the package set-up)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="${JOBS:-$(nproc)}"
name=vornel

if [ "$#" -gt 0 ]; then
  echo "usage: scripts/release.sh (no options; the files go to dist/)" >&2
  exit 2
fi
if ! git rev-parse --verify -q HEAD >/dev/null; then
  echo "release: $root is not a git checkout with a commit" >&2
  exit 1
fi
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
  git status --short >&2
  echo "release: the tree has uncommitted changes; commit or stash them first" >&2
  exit 1
fi

export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
# zip stores local times, and the tools below read the zone: one for all.
export TZ=UTC LC_ALL=C.UTF-8
umask 022
version="$(sed -n 's/^project(show VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
echo "release: $name $version, commit $(git rev-parse --short HEAD), SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

[ "${SHOW_SKIP_SETUP:-0}" = 1 ] || bash scripts/setup-debian.sh release

dist="$root/dist"
stage="$root/build/release"
rm -rf "$dist" "$stage"
mkdir -p "$dist" "$stage"

# Sets every file's and folder's time below $1 to the commit's.
commit_times() {
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# --- The Windows programs ----------------------------------------------------
echo "== Windows programs (windows-i686)"
cmake --preset windows-i686 >/dev/null
cmake --build build/windows-i686 -j "$jobs"
zip_root="$name-$version-windows-x86"
zip_dir="$stage/$zip_root"
mkdir -p "$zip_dir/THIRD-PARTY-NOTICES"
for program in show-1080 show-720 show-1080-windowed show-720-windowed; do
  cp "build/windows-i686/bin/$program.exe" "$zip_dir/"
done
# Windows line ends in the text files.
to_crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1" >"$2"; }
sed "s/@VERSION@/$version/" packaging/windows/README.txt >"$stage/README.txt"
to_crlf "$stage/README.txt" "$zip_dir/README.txt"
to_crlf LICENSE "$zip_dir/LICENSE.txt"
for notice in README Show-Serif mingw-w64-runtime; do
  to_crlf "THIRD-PARTY-NOTICES/$notice.txt" "$zip_dir/THIRD-PARTY-NOTICES/$notice.txt"
done
commit_times "$zip_dir"
# -X: no owner or extra time fields; the names in sorted order.
(cd "$stage" && find "$zip_root" -print | sort | zip -X -9 -q -@ "$dist/$zip_root.zip")

# --- The Debian package ------------------------------------------------------
echo "== Debian package (package preset, CPack)"
cmake --preset package >/dev/null
cmake --build build/package -j "$jobs"
rm -rf build/package/package
(cd build/package && cpack -G DEB >"$stage/cpack.log" 2>&1) || {
  cat "$stage/cpack.log"
  echo "release: cpack failed" >&2
  exit 1
}
deb="$(find build/package/package -maxdepth 1 -name "${name}_${version}_*.deb" | head -n 1)"
[ -n "$deb" ] || { cat "$stage/cpack.log"; echo "release: cpack made no ${name}_${version}_*.deb" >&2; exit 1; }
cp "$deb" "$dist/"
deb="$dist/$(basename "$deb")"
# Every warning lintian still has must carry an override with its reason in
# packaging/lintian-overrides; errors and warnings fail the release.
echo "== lintian"
# Shown down to lintian's pedantic notes, with the overridden ones ("O:").
lintian --fail-on error,warning --show-overrides --display-level '>=pedantic' "$deb" |
  tee "$stage/lintian.log"

# --- The web site ------------------------------------------------------------------
echo "== web pages (scripts/web.sh)"
SHOW_SKIP_SETUP=1 SHOW_SAMPLE_TOOL="$root/build/package/bin/sample-windows" JOBS="$jobs" \
  bash scripts/web.sh
web_root="$name-$version-web"
cp -a build/web/site "$stage/$web_root"
commit_times "$stage/$web_root"
tar -C "$stage" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --format=gnu -cf - "$web_root" | gzip -9n >"$dist/$web_root.tar.gz"

# --- The film -----------------------------------------------------------------------
echo "== film (show-capture-1080, sample Windows folder)"
sample="$stage/sample/Windows"
mkdir -p "$sample"
build/package/bin/sample-windows "$sample" >/dev/null
build/package/bin/show-capture-1080 --windir "$sample" --quiet \
  --video "$dist/$name-$version-film-1080.mp4"

# --- Checksums ------------------------------------------------------------------------
(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort |
  xargs sha256sum >SHA256SUMS)
echo "== dist/"
(cd "$dist" && ls -l --time-style=+ | tail -n +2 && cat SHA256SUMS)
