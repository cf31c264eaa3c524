#!/usr/bin/env bash
# Runs one Windows program of the show under Wine 10 (in the chroot that
# scripts/wine/chroot.sh builds) on a virtual X display, presses keys and
# takes screenshots at chosen moments, and reports the program's exit code.
#
#   scripts/wine/run.sh [options] PROGRAM.exe [ARGUMENT...]
#
#   --windir DIR          a folder laid out like the Windows folder (web/screen,
#                         media); copied into the prefix's C:\windows. Its
#                         web\screen and media folders are emptied first in every
#                         run, so without --windir they are empty.
#   --display WxH         size of the virtual display (default 1920x1080)
#   --shot SEC:FILE.png   screenshot of the whole display at SEC
#   --key SEC:KEY         press KEY (an xdotool key name: Escape, Return,
#                         alt+F4 ...) at SEC
#   --font FILE.ttf       install a font into C:\windows\Fonts for this run
#                         (repeatable; fonts of earlier runs are removed first)
#   --windows-version V   the Windows version the prefix reports (winecfg's
#                         names: win10, win81, win7 ...; default win10)
#   --timeout SEC         end the program after SEC (default 150)
#   --log FILE            Wine's own output
#   --files DIR           copied into the run's folder as "files", where the
#                         program finds it by that relative name (give it as
#                         an argument), and copied back into DIR afterwards,
#                         with what the program wrote there
#   --slot N              the prefix and lock the run uses (default 0, or
#                         $SHOW_WINE_SLOT): runs in one slot wait for each
#                         other, runs in different slots go at once, each in
#                         a prefix and on a display of its own
#
# SEC is seconds, fractions allowed, counted from the moment the program's
# first window (its main window, or a message box) shows on the display, so
# that Wine's start-up time does not shift the moments; show+SEC counts from
# the end of the loading screen (within about 0.2 s of show time 0), so that
# the time loading takes (shader compilation, pictures) does not shift them
# either. Events counted from the window come first. A screenshot of a
# message box shows the box. The times of both moments are printed as
# "window: MS" and "show: MS" after the start.
#
# Prints "run: native" or "run: emulated" (how the program's code ran), then
# 'msgbox: "TEXT"' for each message box the program showed, then
# "exit: N" with the program's exit code (Windows' -1 shows as 255),
# or "exit: timeout", and ends with that code (124 for a time-out; 2 for bad
# options; 3 when Wine could not run; 4 for a 32-bit program on a machine
# that can run 32-bit code neither natively nor emulated).
#
#   scripts/wine/run.sh --can-run-32bit
#
# prints "native" or "emulated" and ends with 0 when this machine can run the
# 32-bit programs, else ends with 4.
#
#   scripts/wine/run.sh --prepare N
#
# builds the chroot and makes the prefixes of slots 0 to N-1 now (slot 0's
# with wineboot, the others as copies of it), so that later runs start at
# once; ends with 3 when Wine cannot make a prefix.
#
# A 32-bit program runs through Wine's 32-bit loader, a 64-bit one through
# wine64, in the same 64-bit prefix (which has both halves). Where the kernel
# runs no 32-bit code, the 32-bit side of Wine runs under qemu's user-mode
# emulator (scripts/wine/ns.sh), while Wine's 64-bit parts (wineserver,
# services, the desktop) stay native: the program starts and draws several
# times slower, so its frames trail the show clock, but the show clock
# itself, and with it the show's length, is the same. Runs take a lock on
# their slot's prefix, so two in one slot wait for each other.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

usage() { sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0" >&2; exit 2; }
bad() { echo "wine-run: $*" >&2; exit 2; }

windir="" display=1920x1080 timeout=150 log="" version=win10 exe="" files=""
slot="${SHOW_WINE_SLOT:-0}" prepare=""
slot_ok() { [[ "$1" =~ ^[0-9]$ ]]; }
events=() fonts=() arguments=()
seconds_ok() { [[ "$1" =~ ^[0-9]+(\.[0-9]+)?$ ]]; }
while [ $# -gt 0 ]; do
  case "$1" in
    --windir|--display|--shot|--key|--font|--windows-version|--timeout|--log|--files|--slot|--prepare)
      [ $# -ge 2 ] || bad "$1 needs a value" ;;&
    --windir) [ -d "$2" ] || bad "--windir $2: no such folder"; windir="$(realpath "$2")"; shift 2 ;;
    --display) [[ "$2" =~ ^[1-9][0-9]{2,4}x[1-9][0-9]{2,4}$ ]] || bad "--display $2: give WIDTHxHEIGHT"
               display="$2"; shift 2 ;;
    --shot|--key)
      at="${2%%:*}" what="${2#*:}" base=window
      if [[ "$at" == show+* ]]; then base=show at="${at#show+}"; fi
      seconds_ok "$at" && [ -n "$what" ] && [ "$what" != "$2" ] || bad "$1 $2: give SECONDS:${1#--}"
      if [ "$1" = --shot ]; then
        [[ "$what" == *.png ]] || bad "--shot $2: the file must end in .png"
        mkdir -p "$(dirname "$what")"
        what="$(realpath "$what")"
      else
        [[ "$what" =~ ^[A-Za-z0-9_+]+$ ]] || bad "--key $2: not a key name"
      fi
      events+=("$base $at ${1#--} $what"); shift 2 ;;
    --font) [ -f "$2" ] || bad "--font $2: no such file"; fonts+=("$(realpath "$2")"); shift 2 ;;
    --windows-version) [[ "$2" =~ ^[a-z0-9]+$ ]] || bad "--windows-version $2: not a version name"
                       version="$2"; shift 2 ;;
    --timeout) seconds_ok "$2" || bad "--timeout $2: not a number of seconds"; timeout="$2"; shift 2 ;;
    --log) log="$2"; shift 2 ;;
    --files) [ -d "$2" ] || bad "--files $2: no such folder"; files="$(realpath "$2")"; shift 2 ;;
    --slot) slot_ok "$2" || bad "--slot $2: give a slot from 0 to 9"; slot="$2"; shift 2 ;;
    --prepare) [[ "$2" =~ ^([1-9]|10)$ ]] || bad "--prepare $2: give a number of slots from 1 to 10"
               prepare="$2"; shift 2 ;;
    -h|--help) usage ;;
    --can-run-32bit)
      mode="$("$here/ns.sh" --probe)"
      if [ "$mode" = none ]; then
        echo "wine-run: this machine's kernel runs no 32-bit programs (IA32 emulation is off)" \
             "and cannot emulate them (that needs Linux 6.7 and user namespaces)" >&2
        exit 4
      fi
      root="$("$here/chroot.sh")" || exit 3
      # The chroot's own 32-bit loader, run the way the programs will be.
      if ! "$here/ns.sh" "$root" "$mode" /usr/lib/i386-linux-gnu/ld-linux.so.2 --version >/dev/null 2>&1; then
        echo "wine-run: the chroot's 32-bit loader does not run ($mode)" >&2
        exit 4
      fi
      echo "$mode"
      exit 0 ;;
    -*) bad "unknown option $1" ;;
    # Everything after the program is its arguments.
    *) exe="$1"; shift; arguments=("$@"); break ;;
  esac
done
slot_ok "$slot" || bad "SHOW_WINE_SLOT=$slot: give a slot from 0 to 9"

# Each slot has a prefix of its own, under a lock of its own.
prefix_of() { if [ "$1" = 0 ]; then echo /root/show-wine-prefix; else echo "/root/show-wine-prefix-$1"; fi; }
# prefix_ready SLOT: whether the slot's prefix is complete. A prefix made
# while the 32-bit half could not run lacks it.
prefix_ready() {
  local p
  p="$root$(prefix_of "$1")"
  [ -f "$p/show-wine-ready" ] &&
    { [ "$mode" = none ] || [ -f "$p/drive_c/windows/syswow64/kernel32.dll" ]; }
}
# make_prefix SLOT LOG: makes the slot's prefix unless it is ready; the
# caller holds the slot's lock. A 64-bit prefix, which runs 32-bit programs
# through the 32-bit half of Wine (emulated where it must be). Slot 0's is
# made by wineboot; another slot's is a copy of slot 0's, made first, since
# copying is much quicker than wineboot, above all emulated.
make_prefix() {
  local slot="$1" log="$2" prefix prefix_mode=native
  prefix_ready "$slot" && return 0
  prefix="$(prefix_of "$slot")"
  rm -rf "${root:?}$prefix"
  if [ "$slot" != 0 ]; then
    (
      exec 7>"$root/run/show-wine-prefix.lock"
      flock 7
      make_prefix 0 "$log" || exit 1
      echo "wine-run: making slot $slot's Wine prefix from slot 0's..." >&2
      rm -rf "${root:?}$prefix.partial"
      cp -a "$root$(prefix_of 0)" "$root$prefix.partial" && mv "$root$prefix.partial" "$root$prefix"
    ) || { rm -rf "${root:?}$prefix.partial"; echo "wine-run: Wine could not make slot $slot's prefix" >&2; return 1; }
    return 0
  fi
  echo "wine-run: making the Wine prefix (once)..." >&2
  [ "$mode" != emulated ] || prefix_mode=emulated
  "$here/ns.sh" "$root" "$prefix_mode" env WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all HOME=/root \
    bash -c '/usr/lib/wine/wine64 wineboot -i; /usr/lib/wine/wineserver -w' >"$log" 2>&1 || true
  if [ ! -f "$root$prefix/drive_c/windows/system32/kernel32.dll" ]; then
    tail -n 20 "$log" >&2
    echo "wine-run: Wine could not make its prefix" >&2
    return 1
  fi
  touch "$root$prefix/show-wine-ready"
}

mode="$("$here/ns.sh" --probe)"
if [ -n "$prepare" ]; then
  root="$("$here/chroot.sh")" || exit 3
  log="$(mktemp)"
  trap 'rm -f "$log"' EXIT
  for ((s = 0; s < prepare; s++)); do
    (
      exec 8>"$root/run/$(basename "$(prefix_of "$s")").lock"
      flock 8
      make_prefix "$s" "$log"
    ) || exit 3
  done
  exit 0
fi
[ -n "$exe" ] || usage
[ -f "$exe" ] || bad "$exe: no such file"
exe="$(realpath "$exe")"

# The PE header says which loader the program needs.
pe_machine() {
  local offset
  [ "$(head -c 2 "$1")" = MZ ] || return 1
  offset=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  [ "$(od -An -c -j "$offset" -N 4 "$1" | tr -d ' ')" = 'PE\0\0' ] || return 1
  case "$(od -An -t x2 -j $((offset + 4)) -N 2 "$1" | tr -d ' ')" in
    014c) echo 32 ;;
    8664) echo 64 ;;
    *) return 1 ;;
  esac
}
bits="$(pe_machine "$exe")" || bad "$exe is not a 32- or 64-bit x86 Windows program"

root="$("$here/chroot.sh")" || exit 3
prefix="$(prefix_of "$slot")"
if [ "$bits" = 32 ]; then loader=/usr/lib/wine/wine; else loader=/usr/lib/wine/wine64; fi
# Wine runs 32-bit programs as 32-bit Linux processes: natively where the
# kernel runs them, else under qemu in a namespace of the run's own.
if [ "$bits" = 32 ] && [ "$mode" = none ]; then
  echo "wine-run: this machine's kernel runs no 32-bit programs (IA32 emulation is off;" \
       "boot with ia32_emulation=on, or use Linux 6.7 or later to run them emulated)," \
       "so Wine cannot run $(basename "$exe")" >&2
  echo "exit: no-32-bit"
  exit 4
fi
# The namespaces a run uses: the emulating ones only where they are needed,
# so 64-bit programs run as they always have.
ns_mode=native
if [ "$mode" = emulated ] && [ "$bits" = 32 ]; then ns_mode=emulated; fi

exec 8>"$root/run/$(basename "$prefix").lock"
flock 8

work="$(mktemp -d "$root/run/show-wine.XXXXXX")"
inside="/run/$(basename "$work")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
cp "$exe" "$work/"
[ -z "$files" ] || cp -r "$files" "$work/files"
# The program's arguments, one a line (none holds a line break).
for a in ${arguments[@]+"${arguments[@]}"}; do
  [[ "$a" != *$'\n'* ]] || bad "an argument holds a line break"
  printf '%s\n' "$a"
done >"$work/arguments"
name="$(basename "$exe")"

in_chroot() { "$here/ns.sh" "$root" "$ns_mode" "$@"; }
make_prefix "$slot" "$work/out/wineboot.log" || exit 3

# Every run starts from the same Windows folder and the same fonts.
windows="$root$prefix/drive_c/windows"
for sub in web/screen media; do
  rm -rf "${windows:?}/$sub"
  mkdir -p "$windows/$sub"
  if [ -n "$windir" ] && [ -d "$windir/$sub" ]; then cp -r "$windir/$sub/." "$windows/$sub/"; fi
done
rm -f "$windows/Fonts/"show-wine-*
for f in ${fonts[@]+"${fonts[@]}"}; do cp "$f" "$windows/Fonts/show-wine-$(basename "$f")"; done

# Events as "base milliseconds kind argument", those counted from the
# window first, each base in time order; screenshots are written inside the
# chroot and copied out afterwards.
: >"$work/events"
for e in ${events[@]+"${events[@]}"}; do
  read -r base at kind what <<<"$e"
  ms=$(awk -v s="$at" 'BEGIN { printf "%d", s * 1000 + 0.5 }')
  if [ "$kind" = shot ]; then
    n=$(wc -l <"$work/events")
    echo "$what" >"$work/out/shot-$n.target"
    what="out/shot-$n.png"
  fi
  echo "$base $ms $kind $what" >>"$work/events"
done
sort -k1,1r -k2,2n -o "$work/events" "$work/events"
timeout_ms=$(awk -v s="$timeout" 'BEGIN { printf "%d", s * 1000 + 0.5 }')

cat >"$work/run-inside.sh" <<'EOS'
# Runs inside the chroot: $1 display size, $2 loader, $3 program, $4 version,
# $5 time-out (ms), $6 prefix, $7 more debug channels, $8 "steady" to wait
# for a still display before each screenshot; the program's arguments in the
# file "arguments". Writes out/exit-code.
set -u
size="$1" loader="$2" program="$3" version="$4" timeout_ms="$5" steady="${8:-}"
# Wine says nothing but the text of every message box shown, and what
# SHOW_WINE_DEBUG asks for (Wine's channels, e.g. +font).
export WINEPREFIX="$6" WINEDEBUG="-all,trace+msgbox${7:+,$7}" HOME=/root WINEDLLOVERRIDES="winedbg.exe=d"
now_ms() { date +%s%3N; }
sleep_until() {  # sleep_until MS (absolute)
  local left=$(( $1 - $(now_ms) ))
  [ "$left" -le 0 ] || sleep "$(printf '%d.%03d' $((left / 1000)) $((left % 1000)))"
}
wineserver=/usr/lib/wine/wineserver
# Xvfb picks a free display number itself and writes it once it is ready.
# -retro: the root window shows X's grey weave, which no frame of the show
# has, so screenshots tell the program's windows from the empty display.
Xvfb -displayfd 5 -screen 0 "${size}x24" -retro -nolisten tcp 5>out/display 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s out/display ] && break; sleep 0.1; done
[ -s out/display ] || { echo "Xvfb did not start" >>out/wine.log; echo 3 >out/exit-code; exit 0; }
export DISPLAY=":$(head -n 1 out/display)"
$wineserver -k 2>/dev/null; $wineserver -w 2>/dev/null
if [ "$version" != win10 ]; then
  "$loader" reg add 'HKCU\Software\Wine' /v Version /d "$version" /f >>out/wine.log 2>&1
fi
mapfile -t arguments <arguments
"$loader" start /wait /unix "./$program" ${arguments[@]+"${arguments[@]}"} >>out/wine.log 2>&1 &
wine=$!
deadline=$(( $(now_ms) + timeout_ms ))
# The moment the first window of the program shows is time zero.
zero=""
while [ -z "$zero" ] && kill -0 "$wine" 2>/dev/null && [ "$(now_ms)" -lt "$deadline" ]; do
  if [ -n "$(xdotool search --onlyvisible --name '.' 2>/dev/null | head -n 1)" ]; then
    zero=$(now_ms)
  else
    sleep 0.1
  fi
done
[ -n "$zero" ] || zero=$(now_ms)
start=$(( deadline - timeout_ms ))
echo "window $(( zero - start ))" >out/times
# The show starts when the loading screen is gone: the left edge of its
# progress bar's white outline (50 pixels in, half-way down the client
# area), seen once, is no longer white.
show_zero=""
wait_for_show() {
  local x y w h geometry seen="" pixel
  geometry=$(xdotool search --onlyvisible --name '.' getwindowgeometry --shell 2>/dev/null | head -n 6)
  x=$(sed -n 's/^X=//p' <<<"$geometry") y=$(sed -n 's/^Y=//p' <<<"$geometry")
  h=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
  [ -n "$x" ] && [ -n "$y" ] && [ -n "$h" ] || return 1
  while kill -0 "$wine" 2>/dev/null && [ "$(now_ms)" -lt "$deadline" ]; do
    pixel=$(import -window root -crop "1x1+$((x + 50))+$((y + h / 2))" -depth 8 txt:- 2>/dev/null | tail -n 1)
    case "$pixel" in
      *"#FFFFFF"*) seen=1 ;;
      *"#"*) if [ -n "$seen" ]; then show_zero=$(now_ms); return 0; fi ;;
    esac
    sleep 0.05
  done
  return 1
}
while read -r base at kind what; do
  [ -n "$at" ] || continue
  if [ "$base" = show ] && [ -z "$show_zero" ]; then
    if wait_for_show; then
      echo "show $(( show_zero - start ))" >>out/times
    else
      echo "the loading screen did not end" >>out/times
      break
    fi
  fi
  if [ "$base" = show ]; then sleep_until $(( show_zero + at )); else sleep_until $(( zero + at )); fi
  kill -0 "$wine" 2>/dev/null || break
  if [ "$kind" = shot ] && [ "$steady" = steady ]; then
    # An emulated program copies each frame to the display slowly enough for
    # a screenshot to catch half of one frame over half of the one before:
    # shots are taken until two in a row are the same (at most five), so
    # the one kept shows one whole frame.
    import -window root -depth 8 rgb:out/steady-a.rgb 2>>out/wine.log
    for _ in 1 2 3 4; do
      import -window root -depth 8 rgb:out/steady-b.rgb 2>>out/wine.log
      cmp -s out/steady-a.rgb out/steady-b.rgb && break
      mv out/steady-b.rgb out/steady-a.rgb
    done
    convert -size "$size" -depth 8 rgb:out/steady-a.rgb "$what" 2>>out/wine.log
    rm -f out/steady-a.rgb out/steady-b.rgb
    xdotool search --onlyvisible --name '.' getwindowgeometry 2>/dev/null >"${what%.png}.windows"
  elif [ "$kind" = shot ]; then
    import -window root "$what" 2>>out/wine.log
    xdotool search --onlyvisible --name '.' getwindowgeometry 2>/dev/null >"${what%.png}.windows"
  else
    xdotool key "$what" 2>>out/wine.log
  fi
done <events
code=timeout
while [ "$(now_ms)" -lt "$deadline" ]; do
  if ! kill -0 "$wine" 2>/dev/null; then
    wait "$wine"; code=$?
    break
  fi
  sleep 0.2
done
[ "$code" = timeout ] && kill "$wine" 2>/dev/null
if [ "$version" != win10 ]; then
  "$loader" reg delete 'HKCU\Software\Wine' /v Version /f >>out/wine.log 2>&1
fi
$wineserver -k 2>/dev/null; $wineserver -w 2>/dev/null
kill "$xvfb" 2>/dev/null
echo "$code" >out/exit-code
EOS

size="${display}"
steady=""
[ "$ns_mode" != emulated ] || steady=steady
(cd "$work" && in_chroot bash -c "cd '$inside' && bash run-inside.sh '$size' '$loader' '$name' '$version' '$timeout_ms' '$prefix' '${SHOW_WINE_DEBUG:-}' '$steady'")
for target in "$work"/out/shot-*.target; do
  [ -f "$target" ] || continue
  shot="${target%.target}.png"
  dest="$(cat "$target")"
  if [ -f "$shot" ]; then
    cp "$shot" "$dest"
    cp "${shot%.png}.windows" "${dest%.png}.windows" 2>/dev/null || true
  else
    echo "wine-run: no screenshot for $dest (the program had ended)" >&2
  fi
done
[ -z "$log" ] || cp "$work/out/wine.log" "$log" 2>/dev/null || true
[ -z "$files" ] || cp -r "$work/files/." "$files/"
echo "run: $ns_mode"
sed 's/^\([a-z]*\) \([0-9]*\)$/\1: \2 ms/' "$work/out/times" 2>/dev/null || true
code="$(cat "$work/out/exit-code" 2>/dev/null || echo 3)"
# The text of each message box the program showed.
sed -n 's/^.*trace:msgbox:MSGBOX_OnInit L\(".*"\)\r\{0,1\}$/msgbox: \1/p' "$work/out/wine.log" 2>/dev/null || true
echo "exit: $code"
case "$code" in
  timeout) exit 124 ;;
  *) exit "$code" ;;
esac
