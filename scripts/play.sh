#!/usr/bin/env bash
# Builds the Linux programs and plays the show in a 1280 x 720 window.
# With WINDIR pointing at a Windows folder the show uses its pictures and
# ring tones; otherwise a sample folder of our own is made and used.
#   scripts/play.sh [program]   (default show-720-windowed)
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-show-720-windowed}"

case "$program" in
  show-1080 | show-720 | show-1080-windowed | show-720-windowed) ;;
  *)
    echo "play: no program '$program'; give show-1080, show-720, show-1080-windowed or show-720-windowed" >&2
    exit 2
    ;;
esac

# Only what building and playing need: the play preset configures the four
# programs and sample-windows, without the tests and their libraries.
bash scripts/setup-debian.sh play
cmake --preset play >/dev/null
cmake --build build/play --target "$program" sample-windows

if [ -z "${WINDIR:-}" ]; then
  export WINDIR="$PWD/build/play/sample-windows"
  [ -f "$WINDIR/media/Ring05.wav" ] || build/play/bin/sample-windows "$WINDIR"
fi
echo "play: WINDIR=$WINDIR"
exec "build/play/bin/$program"
