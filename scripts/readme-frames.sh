#!/usr/bin/env bash
# Renders the README's three frames of the show (the intro at 6 s, a verse
# at 20 s, the finale at 95 s, at 1280 x 720) from a fresh sample Windows
# folder, with the capture tool:
#   scripts/readme-frames.sh [--bin DIR] [--out DIR]
# --bin: where show-capture-720 and sample-windows are (default: build them
#        with the package preset, which configures no tests)
# --out: where intro.png, verse.png and finale.png go (default docs/frames)
# The test tree runs it into a scratch folder and holds the README's frames
# to what it renders, so they cannot drift from the show.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="" out="docs/frames"
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin="${2:?--bin needs a folder}"; shift 2 ;;
    --out) out="${2:?--out needs a folder}"; shift 2 ;;
    *) echo "usage: scripts/readme-frames.sh [--bin DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
if [ -z "$bin" ]; then
  cmake --preset package >/dev/null
  cmake --build build/package --target show-capture-720 sample-windows >/dev/null
  bin=build/package/bin
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bin/sample-windows" "$work/Windows" >/dev/null
"$bin/show-capture-720" --windir "$work/Windows" --out "$work" --at 6000 --at 20000 --at 95000 >/dev/null
mkdir -p "$out"
cp "$work/frame-6000.png" "$out/intro.png"
cp "$work/frame-20000.png" "$out/verse.png"
cp "$work/frame-95000.png" "$out/finale.png"
echo "readme-frames: $out/intro.png, verse.png, finale.png"
