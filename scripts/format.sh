#!/usr/bin/env bash
# The tree's C and C++ sources in the style of .clang-format (clang-format
# 14, Debian 12's; another version may break lines differently):
#   scripts/format.sh                  formats every tracked source in place
#   scripts/format.sh --check          fails, naming each file and showing
#                                      the lines, where a tracked source differs
#   scripts/format.sh --check FILE...  the same for the files given
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
style="file:$root/.clang-format"
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
case "${1:-}" in -h | --help) sed -n '2,7{s/^# \{0,1\}//;p}' "$0"; exit 0 ;; esac
command -v clang-format >/dev/null || { echo "format: clang-format is not installed (scripts/setup-debian.sh test)" >&2; exit 2; }
files=("$@")
if [ "${#files[@]}" -eq 0 ]; then
  mapfile -t files < <(git -C "$root" ls-files -- '*.c' '*.cc' '*.cpp' '*.h' | sed "s|^|$root/|")
fi
if [ "$check" = 0 ]; then
  clang-format -i --style="$style" "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! out="$(clang-format --style="$style" "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" -)"; then
    printf '%s\n' "$out"
    bad=$((bad + 1))
  fi
done
if [ "$bad" -gt 0 ]; then
  echo "format: $bad of ${#files[@]} files differ from .clang-format's style (scripts/format.sh formats them)" >&2
  exit 1
fi
echo "format: ${#files[@]} files in .clang-format's style"
