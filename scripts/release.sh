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
export JOBS="$jobs"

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

# The steps themselves are shared with the checks of the release's files.
source scripts/release-steps.sh
release_env
echo "release: $name $version, commit $(git rev-parse --short HEAD), SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

[ "${SHOW_SKIP_SETUP:-0}" = 1 ] || bash scripts/setup-debian.sh release

dist="$root/dist"
stage="$root/build/release"
rm -rf "$dist" "$stage"
mkdir -p "$dist" "$stage"

# --- The Windows programs ----------------------------------------------------
echo "== Windows programs (windows-i686)"
cmake --preset windows-i686 >/dev/null
cmake --build build/windows-i686 -j "$jobs"
release_zip "$stage" "$dist" >/dev/null

# --- The Debian package ------------------------------------------------------
echo "== Debian package (package preset, CPack)"
deb="$(release_deb "$stage" "$dist" | tail -n 1)"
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
release_web "$stage" "$dist" >/dev/null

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
