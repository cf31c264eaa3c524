#!/usr/bin/env bash
# The README's frames (docs/frames/) are byte for byte what
# scripts/readme-frames.sh renders with this tree's tools.
#   readme_frames_check.sh SOURCE_DIR BIN_DIR
set -euo pipefail
source="$1" bin="$2"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
bash "$source/scripts/readme-frames.sh" --bin "$bin" --out "$out" >/dev/null
status=0
for frame in intro verse finale; do
  if ! cmp -s "$out/$frame.png" "$source/docs/frames/$frame.png"; then
    echo "docs/frames/$frame.png is not what scripts/readme-frames.sh renders now; run it and commit the frames" >&2
    status=1
  fi
done
[ "$status" = 1 ] || echo "readme frames: intro, verse and finale as rendered"
exit "$status"
