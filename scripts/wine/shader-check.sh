#!/usr/bin/env bash
# The stand-in's pixel-shader bytecode held against Wine's D3DX: part of the
# Wine stage (scripts/wine-check.sh), and runnable alone.
#
#   scripts/wine/shader-check.sh [DIR]
#
# 1. build/linux/bin/shader-check writes the stand-in compiler's code of the
#    show's shaders and of a corpus, the device's token seeds, the HLSL
#    sources and a list of jobs into DIR (a scratch folder unless given);
# 2. build/windows-x64/bin/d3dx-shader-jobs.exe, under Wine's 64-bit loader
#    (scripts/wine/run.sh, the stage's prefix), disassembles every program
#    with D3DXDisassembleShader and compiles every source to ps_2_0 with
#    D3DXCompileShader;
# 3. shader-check compares: Wine's listing of each program against what the
#    stand-in meant, and Wine's ps_2_0 code against the stand-in's own, drawn
#    by the stand-in's device (every channel within one step).
# Prints Wine's listing of the show's two shaders, any difference, and a
# tally; ends with 1 when anything differs. Needs the linux and windows-x64
# builds; a few seconds.
set -euo pipefail
cd "$(dirname "$0")/../.."
check=build/linux/bin/shader-check
jobs=build/windows-x64/bin/d3dx-shader-jobs.exe
for f in "$check" "$jobs"; do
  [ -e "$f" ] || { echo "shader-check: $f is missing: build the linux and windows-x64 presets first" >&2; exit 1; }
done
if [ $# -ge 1 ]; then
  dir="$1"
  rm -rf "$dir"
  mkdir -p "$dir"
else
  dir="$(mktemp -d)"
  trap 'rm -rf "$dir"' EXIT
fi
"$check" write "$dir" >/dev/null
if ! scripts/wine/run.sh --files "$dir" --timeout 120 --log "$dir/wine.log" "$jobs" files >"$dir/run.out" 2>&1 ||
   [ ! -f "$dir/results.txt" ]; then
  echo "shader-check: d3dx-shader-jobs.exe did not finish under Wine:" >&2
  tail -n 15 "$dir/run.out" "$dir/wine.log" >&2 || true
  exit 1
fi
"$check" compare "$dir"
