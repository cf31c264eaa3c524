#!/usr/bin/env bash
# Builds the four 32-bit Windows programs a second time, from a copy of the
# source tree in another folder, at another time and in another time zone,
# and holds them byte for byte to the windows-i686 preset's programs.
#   tests/windows/rebuild_compare.sh SOURCE_DIR
#
# The copy lives in build/windows-rebuild/, at the same path every run, and
# is compiled through ccache with absolute paths hashed (no CCACHE_BASEDIR):
# an object can then only come from a compile in that same folder, never
# from the first tree's, so a build path that leaked into an object would
# still differ between the two builds; and a later run whose sources did not
# change compiles nothing. (With the tree's usual relative hashing the second
# build would be handed the first build's objects and prove nothing.) The
# 64-bit programs use the same toolchain settings and are not built again.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/CMakePresets.json" ]; then
  echo "usage: rebuild_compare.sh SOURCE_DIR (the tree whose build/windows-i686 is built)" >&2
  exit 2
fi
src="$(cd "$1" && pwd)"
first="$src/build/windows-i686/bin"
programs=(show-1080.exe show-720.exe show-1080-windowed.exe show-720-windowed.exe)
for program in "${programs[@]}"; do
  if [ ! -f "$first/$program" ]; then
    echo "rebuild: $first/$program is missing; build the windows-i686 preset first" >&2
    exit 1
  fi
done

# A path of another length and depth than the first tree's. The copy's
# programs and configuration are removed first: a failed link cannot leave
# old programs, and the preset is configured afresh (no cached flags).
work="$src/build/windows-rebuild"
copy="$work/another/place/for/the/source"
rm -rf "$copy/build/windows-i686/bin" "$copy/build/windows-i686/CMakeCache.txt"
find "$copy" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} + 2>/dev/null || true
mkdir -p "$copy"
tar -C "$src" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$copy" -xf -

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
start=$SECONDS
(
  cd "$copy"
  export TZ=Pacific/Kiritimati CCACHE_BASEDIR=
  cmake --preset windows-i686 "${launcher[@]}" >/dev/null
  cmake --build build/windows-i686 -j "${JOBS:-$(nproc)}" --target "${programs[@]%.exe}" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; echo "rebuild: the second build failed" >&2; exit 1; }
)
echo "rebuild: second build in $((SECONDS - start)) s"

status=0
for program in "${programs[@]}"; do
  second="$copy/build/windows-i686/bin/$program"
  if cmp -s "$first/$program" "$second"; then
    echo "rebuild: $program identical ($(stat -c %s "$second") bytes, sha256 $(sha256sum <"$second" | cut -c1-16)...)"
    continue
  fi
  status=1
  echo "rebuild: $program differs between the two builds; first differing bytes (offset, first, second):" >&2
  cmp -l "$first/$program" "$second" 2>&1 | head -n 8 >&2 || true
  for path in "$copy" "$src"; do
    if grep -qaF "$path" "$second" "$first/$program"; then
      echo "rebuild: a build path ($path) is in $program" >&2
    fi
  done
done
exit "$status"
