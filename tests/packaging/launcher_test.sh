#!/usr/bin/env bash
# The package's launcher, made from its template as configure_file does
# (@LIBDIR@, @LAUNCHER@, @PROGRAM@), run against a stand-in program that
# prints its WINDIR and arguments and a stand-in sample-windows that makes
# the two files the launcher looks for (slowly, or failing, when asked).
#   launcher_test.sh packaging/launcher.sh.in
set -uo pipefail
template="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
lib="$scratch/lib"
mkdir -p "$lib"
sed -e "s|@LIBDIR@|$lib|g" -e 's|@LAUNCHER@|vornel-show-720|g' -e 's|@PROGRAM@|show-720|g' \
  "$template" >"$scratch/vornel-show-720"
chmod +x "$scratch/vornel-show-720"
cat >"$lib/show-720" <<'PROGRAM'
#!/bin/sh
echo "WINDIR=$WINDIR args=$*"
PROGRAM
cat >"$lib/sample-windows" <<'MAKER'
#!/bin/sh
echo $$ >"$MAKER_PID"
mkdir -p "$1/web/screen" "$1/media"
[ -z "${MAKER_SLOW:-}" ] || sleep "$MAKER_SLOW"
[ -z "${MAKER_FAILS:-}" ] || exit 1
touch "$1/web/screen/img104.jpg" "$1/media/Ring05.wav"
MAKER
chmod +x "$lib/show-720" "$lib/sample-windows"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# launch NAME [VAR=VALUE...] -- [ARG...]: the launcher in a fresh or kept
# home ($scratch/home-NAME), its output in $said and exit code in $code.
launch() {
  local name="$1" vars=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  home="$scratch/home-$name"
  mkdir -p "$home"
  said="$(env -i PATH=/usr/bin:/bin HOME="$home" MAKER_PID="$scratch/maker.pid" "${vars[@]}" \
    "$scratch/vornel-show-720" "$@" 2>&1)"
  code=$?
}
partials() { find "$1" -name 'Windows.partial.*' 2>/dev/null; }

# A table of runs: name, environment, arguments; what each must give.
sample="$scratch/home-first/.local/share/vornel/Windows"
launch first -- --version
[ "$code" = 0 ] && [ "$said" = "WINDIR=$sample args=--version" ] ||
  fail "first run: exit $code, said: $said"
[ -f "$sample/media/Ring05.wav" ] && [ -f "$sample/web/screen/img104.jpg" ] ||
  fail "first run: no complete sample folder in $sample"
[ -z "$(partials "$scratch/home-first")" ] || fail "first run: a partial folder is left"

# The folder is there: it is used as it is, sample-windows is not run.
launch first MAKER_FAILS=1 --
[ "$code" = 0 ] && [ "$said" = "WINDIR=$sample args=" ] || fail "second run: exit $code, said: $said"

launch xdg XDG_DATA_HOME="$scratch/xdg" --
[ "$code" = 0 ] && [ "$said" = "WINDIR=$scratch/xdg/vornel/Windows args=" ] &&
  [ -f "$scratch/xdg/vornel/Windows/media/Ring05.wav" ] || fail "XDG_DATA_HOME: exit $code, said: $said"

launch windir WINDIR=/mnt/c/Windows -- a b
[ "$code" = 0 ] && [ "$said" = "WINDIR=/mnt/c/Windows args=a b" ] &&
  [ ! -e "$scratch/home-windir/.local" ] || fail "WINDIR given: exit $code, said: $said"

# A half-made folder (a file missing) is made again.
rm "$sample/media/Ring05.wav"
launch first --
[ "$code" = 0 ] && [ -f "$sample/media/Ring05.wav" ] || fail "incomplete folder: not made again"

launch fails MAKER_FAILS=1 --
[ "$code" = 1 ] && [[ "$said" == *"could not make the sample Windows folder"* ]] ||
  fail "sample-windows failing: exit $code, said: $said"
[ ! -e "$scratch/home-fails/.local/share/vornel/Windows" ] && [ -z "$(partials "$scratch/home-fails")" ] ||
  fail "sample-windows failing: a folder is left: $(find "$scratch/home-fails" -mindepth 4)"

# Two first runs at once: the one that finishes second keeps the folder the
# first is already playing from, and leaves no partial folder.
home="$scratch/home-race"
mkdir -p "$home"
rm -f "$scratch/maker.pid"
env -i PATH=/usr/bin:/bin HOME="$home" MAKER_PID="$scratch/maker.pid" MAKER_SLOW=1 \
  "$scratch/vornel-show-720" >"$scratch/race.out" 2>&1 &
pid=$!
for _ in $(seq 200); do [ -s "$scratch/maker.pid" ] && break; sleep 0.05; done
first_run="$home/.local/share/vornel/Windows"
mkdir -p "$first_run/web/screen" "$first_run/media"
touch "$first_run/web/screen/img104.jpg" "$first_run/media/Ring05.wav" "$first_run/in-use"
wait "$pid"
code=$?
[ "$code" = 0 ] && [ -f "$first_run/in-use" ] && [ -z "$(partials "$home")" ] ||
  fail "two first runs: exit $code; $(ls "$first_run"); partials: $(partials "$home")"

# A signal while the folder is made ends the launcher by that signal, with
# the partial folder and sample-windows gone.
for signal in TERM INT HUP; do
  home="$scratch/home-signal-$signal"
  mkdir -p "$home"
  rm -f "$scratch/maker.pid"
  # A background job starts with SIGINT ignored, which a shell cannot trap:
  # Ctrl-C reaches a launcher in the foreground with it at its default.
  env --default-signal=INT -i PATH=/usr/bin:/bin HOME="$home" MAKER_PID="$scratch/maker.pid" \
    MAKER_SLOW=30 "$scratch/vornel-show-720" >"$scratch/signal.out" 2>&1 &
  pid=$!
  for _ in $(seq 200); do [ -s "$scratch/maker.pid" ] && break; sleep 0.05; done
  # Without it, a launcher stuck before making the folder would pass.
  [ -s "$scratch/maker.pid" ] || fail "SIG$signal: sample-windows never started"
  started=$SECONDS
  kill -s "$signal" "$pid"
  wait "$pid" 2>/dev/null
  code=$?
  maker="$(cat "$scratch/maker.pid" 2>/dev/null)"
  [ "$code" = $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: exit $code, not by the signal"
  [ $((SECONDS - started)) -lt 10 ] || fail "SIG$signal: the launcher took $((SECONDS - started)) s to end"
  [ -z "$(partials "$home")" ] || fail "SIG$signal: the partial folder is left: $(partials "$home")"
  [ ! -e "$home/.local/share/vornel/Windows" ] || fail "SIG$signal: a sample folder is left"
  if [ -n "$maker" ] && kill -0 "$maker" 2>/dev/null; then
    fail "SIG$signal: sample-windows still runs"
    kill "$maker"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "launcher_test: $failures failure(s)"
  exit 1
fi
echo "launcher_test: passed"
