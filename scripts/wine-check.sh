#!/usr/bin/env bash
# The Wine stage of the test command: the real Windows programs run under
# Wine 10 (scripts/wine/run.sh) with a sample Windows folder and the
# Webdings test font, and what they show is held against the stand-in's own
# frames (show-match-720, show-match-1080).
#
# - Two of the four 32-bit programs (one of each height, one of each display
#   mode: show-1080 and show-720-windowed) run the whole show to its end and
#   exit with 0, the full-screen one on a display of its own size, the
#   windowed one on a larger one; the other two end by Escape after a
#   matched verse. Screenshots taken on the way (the loading screen, the
#   intro's fade-in and still stretch, a verse at full picture and in its
#   fade, the finale's words fading in and standing) are matched to the
#   stand-in's frames; every match prints its show time, PSNR and largest
#   channel difference.
# - Escape during the loading screen, the intro, a verse and the finale, and
#   closing the window (alt+F4, which becomes WM_CLOSE), each end a program
#   with 0; the verse's Escape is given to a 64-bit twin.
# - With two files missing the program shows "Missing resources : 3" and
#   ends with -1 (255) after Return; a prefix that claims Windows 7 gets
#   "Windows 10 required!" and -1.
# - Wine's D3DX reads the stand-in compiler's pixel-shader code as the
#   stand-in meant it, and its own compiles of the same sources draw on the
#   stand-in as the stand-in's code does (scripts/wine/shader-check.sh; the
#   show's two shaders as Wine disassembles them, and a tally).
#
# Needs the linux, windows-i686 and windows-x64 builds. Where the kernel runs
# no 32-bit code the 32-bit programs run emulated (scripts/wine/ns.sh): they
# start several times slower and their frames trail the show clock by up to
# a few seconds, so each moment is shot three times, a second apart, and
# matched against the stand-in's frames of a range that reaches 5 s earlier
# and 4 s later; the loading screen and the message boxes are shot later,
# and the rise of verse 0 stands for that of verse 2. The time-outs leave
# room for a busy machine: a program that runs to its end is never stopped
# by them. On a machine that can run them neither way the 64-bit twins stand
# in for them, with a notice; SHOW_WINE_REQUIRE_32BIT=1 makes that a failure.
# SHOW_WINE_ZIP=FILE runs the 32-bit programs of that release zip, unzipped
# here, in place of build/windows-i686/bin's (the test command gives the
# zip that the release's own step makes): what users unpack is what runs.
# The checks are independent: they run SHOW_WINE_SLOTS at a time (two where
# the machine has two cores or more, else one), each in a Wine prefix and on
# a virtual display of its own (scripts/wine/run.sh --slot), longest first;
# each check's output is printed whole as it ends.
#
#   scripts/wine-check.sh --prepare
#
# only builds the chroot and makes the prefixes the checks will use (the
# test command runs this in the background while it compiles).
set -euo pipefail
cd "$(dirname "$0")/.."
run=scripts/wine/run.sh
slots="${SHOW_WINE_SLOTS:-}"
if [ -z "$slots" ]; then
  slots=1
  [ "$(nproc)" -lt 2 ] || slots=2
fi
[[ "$slots" =~ ^([1-9]|10)$ ]] || { echo "wine-check: SHOW_WINE_SLOTS=$slots: give 1 to 10" >&2; exit 2; }
case "${1:-}" in
  --prepare) exec "$run" --prepare "$slots" ;;
  "") ;;
  *) echo "usage: scripts/wine-check.sh [--prepare]" >&2; exit 2 ;;
esac
bin=build/linux/bin
font=build/linux/fonts/webdings-test.ttf
for f in "$bin/sample-windows" "$bin/show-match-720" "$bin/show-match-1080" "$bin/wine_shot_check" "$font" \
         "$bin/shader-check" build/windows-x64/bin/d3dx-shader-jobs.exe; do
  [ -e "$f" ] || { echo "wine-check: $f is missing: build the linux preset first" >&2; exit 1; }
done
# SHOW_WINE_KEEP=DIR keeps the screenshots and logs there.
if [ -n "${SHOW_WINE_KEEP:-}" ]; then
  work="$SHOW_WINE_KEEP"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
rm -rf "$work/windows" "$work/windows-missing"
"$bin/sample-windows" "$work/windows" >/dev/null
started=$(date +%s)

programs=build/windows-i686/bin
if [ -n "${SHOW_WINE_ZIP:-}" ]; then
  [ -f "$SHOW_WINE_ZIP" ] || { echo "wine-check: SHOW_WINE_ZIP: $SHOW_WINE_ZIP: no such file" >&2; exit 1; }
  rm -rf "$work/zip"
  mkdir -p "$work/zip"
  unzip -q "$SHOW_WINE_ZIP" -d "$work/zip"
  programs="$work/zip/$(basename "$SHOW_WINE_ZIP" .zip)"
  [ -d "$programs" ] || { echo "wine-check: $SHOW_WINE_ZIP has no folder $(basename "$programs")" >&2; exit 1; }
  echo "wine-check: the 32-bit programs are the release zip's: $(basename "$SHOW_WINE_ZIP"), unzipped"
fi
# How far (ms) a screenshot's frame may trail or lead the moment it was taken
# at (the frame is drawn late; the end of the loading screen is seen late);
# how many screenshots are taken of each moment, a second apart; when, after
# the first window, the loading screen and a message box are surely drawn;
# which verse's rise out of black is shot, when, and its stretch of show time.
lag=0 lead=0 tries=1 loading_at=2.5 box_at=2 rise_at=34 rise_from=32633 rise_to=36631
if mode="$("$run" --can-run-32bit 2>"$work/probe")"; then
  echo "wine-check: the 32-bit programs run $mode on this machine"
  if [ "$mode" = emulated ]; then
    # Wine's software GL, emulated and slow, now and then presents a frame
    # whose tiles come from two draws: each moment is shot three times, a
    # second apart, and a match of any of them counts. A shot that lands
    # seconds off verse 2's rise shows verse 1's sea or verse 2's full
    # picture, which the two D3DX resample too differently for the verse
    # mark (35-36 dB); everything within seconds of verse 0's rise (the
    # intro's words, verse 0's picture) matches well, and the rise is drawn
    # by the same code.
    lag=5000 lead=4000 tries=3 loading_at=8 box_at=5 rise_at=15 rise_from=13873 rise_to=17871
  fi
else
  cat "$work/probe" >&2
  if [ "${SHOW_WINE_REQUIRE_32BIT:-0}" = 1 ]; then
    echo "wine-check: the 32-bit programs cannot run here, natively or emulated" >&2
    exit 1
  fi
  echo "wine-check: NOTICE: the 32-bit programs are NOT run on this machine; their 64-bit twins" \
       "take their place in every check below" >&2
  programs=build/windows-x64/bin
fi
for p in show-1080 show-720 show-1080-windowed show-720-windowed; do
  for dir in "$programs" build/windows-x64/bin; do
    [ -f "$dir/$p.exe" ] || { echo "wine-check: $dir/$p.exe is missing" >&2; exit 1; }
  done
done

# Checks run in subshells: each failure is a line of $work/failures.
: >"$work/failures"
fail() {
  echo "wine-check: FAILED: $*" >&2
  echo "$*" >>"$work/failures"
}

# wine NAME EXPECTED-EXIT PROGRAM DISPLAY [runner options]: runs a program
# and checks its exit code; its output stays in $work/NAME.out.
wine() {
  local name="$1" expected="$2" program="$3" display="$4" got t0
  shift 4
  t0=$(date +%s)
  "$run" --windir "${windir:-$work/windows}" --font "$font" --display "$display" \
    --log "$work/$name.wine.log" "$@" "$program" >"$work/$name.out" 2>&1 || true
  got="$(sed -n 's/^exit: //p' "$work/$name.out" | tail -n 1)"
  printf -- '-- %-22s %-32s exit %-4s (%s s; %s)\n' "$name" "${program#build/}" "${got:-none}" \
    "$(( $(date +%s) - t0 ))" "$(grep -E '^(run|window|show): ' "$work/$name.out" | tr '\n' ' ')"
  if [ "$got" != "$expected" ]; then
    fail "$name: expected exit code $expected, got '${got:-none}'"
    tail -n 15 "$work/$name.out" "$work/$name.wine.log" >&2 || true
  fi
}

# shots [show+]SEC NAME: the runner's options for the screenshots of one
# moment: NAME.png, then NAME-1.png ... a second apart while tries > 1.
shots() {
  local base="" at="$1" i
  if [[ "$at" == show+* ]]; then base=show+ at="${at#show+}"; fi
  for ((i = 0; i < tries; i++)); do
    printf -- '--shot\n%s%s:%s%s.png\n' "$base" "$(awk -v s="$at" -v i="$i" 'BEGIN { print s + i }')" \
      "$work/$2" "$([ "$i" = 0 ] || echo "-$i")"
  done
}
# after [show+]SEC: the moment past a moment's last screenshot, for a key.
after() {
  local base="" at="$1"
  if [[ "$at" == show+* ]]; then base=show+ at="${at#show+}"; fi
  echo "$base$(awk -v s="$at" -v t="$tries" 'BEGIN { print s + t - 1 + 0.5 }')"
}

# match HEIGHT SHOT MIN-DB FROM TO [show-match options], or with "loading"
# in place of FROM TO: the show time (or progress screen) of the stand-in's
# frame that matches the screenshot best, with its PSNR. Of a moment shot
# several times, the first screenshot that matches counts.
match() {
  local height="$1" shot="$2" min="$3" candidates file i
  if [ "$4" = loading ]; then
    candidates=(loading)
    shift 4
  else
    # A slow frame shows an earlier moment than the one it was shot at.
    candidates=("$(( $4 > lag ? $4 - lag : 0 ))" "$(( $5 + lead ))")
    shift 5
  fi
  for ((i = 0; i < tries; i++)); do
    file="$shot$([ "$i" = 0 ] || echo "-$i")"
    if [ ! -f "$work/$file.png" ]; then
      echo "   $file: no screenshot" >"$work/$file.match"
    elif "$bin/show-match-$height" --windir "$work/windows" --min-psnr "$min" "$@" \
           "$work/$file.png" "${candidates[@]}" >"$work/$file.match" 2>&1; then
      printf '   %-34s >= %2s dB  %s\n' "$file" "$min" "$(sed "s|^$work/||" "$work/$file.match")"
      return
    fi
    printf '   %-34s >= %2s dB  %s\n' "$file" "$min" "$(sed "s|^$work/||" "$work/$file.match")"
  done
  fail "$shot: no screenshot of the moment matched"
}

# Verse frames: the pictures are resampled by each side's own D3DX, so
# they are held to a lower mark than the text, which both sides draw
# through the same shaders from the same embedded font.
verse_db=36
text_db=60
loading_db=40
# The pictogram: Wine picks the Webdings test font and hands the glyph to
# the sprite, but its D3DX font makes each glyph texture with a full mip
# chain and fills only the top level; drawn at half size, the sprite samples
# the next level, which is empty, so Wine shows nothing there. The glyph's
# cell (top-right, the same for every verse used here) is left out.
pictogram_720=860,60,1260,420
pictogram_1080=1390,100,1790,460

# frame_rate NAME: the lowest, median and highest of the frame rates Wine
# reported over a run.
frame_rate() {
  sed -n 's/.*@ approx \([0-9.]*\)fps.*/\1/p' "$work/$1.wine.log" | sort -g |
    awk '{ v[NR] = $1 } END {
      if (NR == 0) { print "   frames a second: none reported"; exit }
      printf "   frames a second: %.1f lowest, %.1f median, %.1f highest (%d reports)\n",
             v[1], v[int((NR + 1) / 2)], v[NR], NR }'
}

# The whole show, with screenshots along the way (seconds after the loading
# screen ended, except the loading screen's own): the intro fading in and
# standing, verse 0 at full picture, verse 2 (or 0) rising out of black, the
# finale's words fading in and standing.
whole_show() {  # whole_show PROGRAM DISPLAY HEIGHT
  local name
  name="$(basename "$1" .exe)"
  # Wine's "fps" channel reports the frame rate every second or so.
  local args
  mapfile -t args < <(shots "$loading_at" "$name-loading"; shots show+2.5 "$name-intro-fade"
    shots show+8 "$name-intro-still"; shots show+20 "$name-verse-full"
    shots "show+$rise_at" "$name-verse-rise"; shots show+84 "$name-finale-fade"
    shots show+92 "$name-finale-still")
  SHOW_WINE_DEBUG=trace+fps wine "$name" 0 "$1" "$2" --timeout 240 "${args[@]}"
  frame_rate "$name"
  match "$3" "$name-loading" "$loading_db" loading
  match "$3" "$name-intro-fade" "$text_db" 1001 4999 --step 50
  match "$3" "$name-intro-still" "$text_db" 5000 12871 --step 250
  local pictogram="pictogram_$3"
  match "$3" "$name-verse-full" "$verse_db" 17872 22251 --step 50 --mask "${!pictogram}"
  match "$3" "$name-verse-rise" "$verse_db" "$rise_from" "$rise_to" --step 50 --mask "${!pictogram}"
  match "$3" "$name-finale-fade" "$text_db" 82532 88531 --step 50
  match "$3" "$name-finale-still" "$text_db" 88532 97531 --step 250
}

# The start of the show to verse 0 at full picture, then Escape.
to_first_verse() {  # to_first_verse PROGRAM DISPLAY HEIGHT
  local name pictogram="pictogram_$3"
  name="$(basename "$1" .exe)"
  local args
  mapfile -t args < <(shots "$loading_at" "$name-loading"; shots show+8 "$name-intro-still"
    shots show+20 "$name-verse-full")
  wine "$name" 0 "$1" "$2" --timeout 180 "${args[@]}" --key "$(after show+20.5):Escape"
  match "$3" "$name-loading" "$loading_db" loading
  match "$3" "$name-intro-still" "$text_db" 5000 12871 --step 250
  match "$3" "$name-verse-full" "$verse_db" 17872 22251 --step 50 --mask "${!pictogram}"
}

# The shader check prints, of all it checked, the show's two shaders as
# Wine's D3DX disassembles them, any difference and the tally.
check_shaders() {
  if bash scripts/wine/shader-check.sh "$work/shaders" >"$work/shaders.out" 2>&1; then
    grep -v -E '^   (refused: |[0-9]+ of )' "$work/shaders.out" || true
  else
    cat "$work/shaders.out"
    fail "the shader check found differences between the stand-in's code and Wine's D3DX"
  fi
}

# key_check NAME PROGRAM DISPLAY TIME-OUT SHOT-AT KEY-AT KEY HEIGHT DB
# [match arguments]: the program shot at SHOT-AT and KEY pressed after
# KEY-AT's last shot; it must end with 0 and the shot match the stand-in's
# frames.
key_check() {
  local name="$1" program="$2" display="$3" timeout="$4" shot_at="$5" key_at="$6" key="$7"
  local height="$8" db="$9" args
  shift 9
  mapfile -t args < <(shots "$shot_at" "$name")
  wine "$name" 0 "$programs/$program.exe" "$display" --timeout "$timeout" "${args[@]}" \
    --key "$(after "$key_at"):$key"
  match "$height" "$name" "$db" "$@"
}
escape_loading() {
  key_check escape-loading show-720 1280x720 150 "$loading_at" "$loading_at" Escape 720 "$loading_db" loading
}
escape_intro() {
  key_check escape-intro show-1080-windowed 2560x1440 180 show+6 show+6 Escape 1080 "$text_db" \
    5000 12871 --step 250
}
escape_finale() {
  key_check escape-finale show-720-windowed 1920x1080 240 show+90 show+90.5 Escape 720 "$text_db" \
    88532 97531 --step 250
}
close_window() {
  key_check close-window show-720-windowed 1920x1080 150 show+3 show+3 alt+F4 720 "$text_db" \
    1001 4999 --step 50
}
# Wine's font choices are traced in this run: "Webdings" must come from the
# test font.
escape_verse_x64() {
  SHOW_WINE_DEBUG=trace+font wine escape-verse-x64 0 build/windows-x64/bin/show-1080.exe 1920x1080 \
    --timeout 90 --shot "show+40:$work/escape-verse-x64.png" --key show+41:Escape
  lag=0 lead=0 tries=1 match 1080 escape-verse-x64 "$verse_db" 36260 41630 --step 50 --mask "$pictogram_1080"
  if grep -q 'select_font Chosen: L"Webdings" (.*show-wine-webdings-test.ttf' "$work/escape-verse-x64.wine.log"; then
    echo "   Wine's font matching gave the program's \"Webdings\" the test font"
  else
    fail "Wine did not pick the Webdings test font for \"Webdings\""
  fi
}

# start_up NAME: a message box and exit code -1 at start-up, with two files
# missing or on a Windows that says it is 7.
start_up() {
  local name="$1" text boxes
  case "$name" in
    missing-files)
      text="Missing resources : 3"
      windir="$work/windows-missing" wine missing-files 255 "$programs/show-720.exe" 1280x720 --timeout 90 \
        --shot "$box_at:$work/missing-files.png" --key "$((box_at + 1)):Return" ;;
    old-windows)
      text="Windows 10 required!"
      wine old-windows 255 "$programs/show-1080-windowed.exe" 1920x1080 --timeout 90 --windows-version win7 \
        --shot "$box_at:$work/old-windows.png" --key "$((box_at + 1)):Return" ;;
  esac
  boxes="$(sed -n 's/^msgbox: //p' "$work/$name.out")"
  if [ "$boxes" != "\"$text\"" ]; then
    fail "$name: expected one message box \"$text\", got: ${boxes:-none}"
  fi
  if ! "$bin/wine_shot_check" box "$work/$name.png" >"$work/$name.box" 2>&1; then
    fail "$name: the screenshot does not show the message box alone: $(cat "$work/$name.box")"
  fi
  echo "   $name: message box ${boxes:-none}; $(cat "$work/$name.box")"
}
cp -r "$work/windows" "$work/windows-missing"
rm "$work/windows-missing/web/screen/img101.png" "$work/windows-missing/media/Ring03.wav"

# Every program shares its code with the others but for its sizes and its
# display mode, so two whole shows (one of each height, one of each mode)
# cover what four would; the other two are run to a verse. The checks in
# the order they start: the longest first, so that the slots end together.
whole_show_1080() { whole_show "$programs/show-1080.exe" 1920x1080 1080; }
whole_show_720_windowed() { whole_show "$programs/show-720-windowed.exe" 1920x1080 720; }
first_verse_720() { to_first_verse "$programs/show-720.exe" 1280x720 720; }
first_verse_1080_windowed() { to_first_verse "$programs/show-1080-windowed.exe" 2560x1440 1080; }
missing_files() { start_up missing-files; }
old_windows() { start_up old-windows; }
checks=(
  "the whole show, show-1080:whole_show_1080"
  "the whole show, show-720-windowed:whole_show_720_windowed"
  "Escape during the finale:escape_finale"
  "Escape during a verse, 64-bit:escape_verse_x64"
  "to the first verse, show-720:first_verse_720"
  "to the first verse, show-1080-windowed:first_verse_1080_windowed"
  "Escape during the intro:escape_intro"
  "closing the window:close_window"
  "Escape during the loading screen:escape_loading"
  "the stand-in's pixel-shader code against Wine's D3DX:check_shaders"
  "start-up, files missing:missing_files"
  "start-up, an older Windows:old_windows"
)

t0=$(date +%s)
if ! "$run" --prepare "$slots" >"$work/prepare.out" 2>&1; then
  cat "$work/prepare.out" >&2
  echo "wine-check: Wine could not make the prefixes of $slots slot(s)" >&2
  exit 1
fi
echo "== ${#checks[@]} checks, $slots at a time (prefixes ready in $(( $(date +%s) - t0 )) s)"

# The pool: a check starts in the first free slot; as a check ends, its
# output is printed whole.
declare -A slot_of=() title_of=() started_at=() log_of=()
busy=()
run_seconds=0
finish_one() {
  local pid="" took status=0
  wait -n -p pid "${busy[@]}" || status=$?
  [ -n "$pid" ] || return 0
  took=$(( $(date +%s) - started_at[$pid] ))
  run_seconds=$((run_seconds + took))
  echo "== ${title_of[$pid]} (slot ${slot_of[$pid]}, $took s)"
  cat "${log_of[$pid]}"
  # A check that stopped short (a command of its own failed) fails too.
  [ "$status" -eq 0 ] || fail "${title_of[$pid]}: the check itself ended with status $status"
  free_slots+=("${slot_of[$pid]}")
  local kept=() p
  for p in "${busy[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
  busy=(${kept[@]+"${kept[@]}"})
}
free_slots=()
for ((s = 0; s < slots; s++)); do free_slots+=("$s"); done
i=0
for check in "${checks[@]}"; do
  [ "${#free_slots[@]}" -gt 0 ] || finish_one
  slot="${free_slots[0]}"
  free_slots=("${free_slots[@]:1}")
  title="${check%%:*}"
  i=$((i + 1))
  log="$work/check-$i.log"
  (export SHOW_WINE_SLOT="$slot"; "${check##*:}") >"$log" 2>&1 &
  slot_of[$!]="$slot" title_of[$!]="$title" started_at[$!]=$(date +%s) log_of[$!]="$log"
  busy+=("$!")
done
while [ "${#busy[@]}" -gt 0 ]; do finish_one; done

took=$(( $(date +%s) - started ))
echo "wine-check: $((took / 60)) min $((took % 60)) s ($run_seconds s of checks in $slots slot(s))"
failures="$(wc -l <"$work/failures")"
if [ "$failures" -ne 0 ]; then
  echo "wine-check: $failures check(s) failed" >&2
  exit 1
fi
echo "wine-check: passed"
