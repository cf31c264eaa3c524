#!/usr/bin/env bash
# The test command: builds and runs everything, stage by stage.
#
#   scripts/test.sh                every stage, in the order below
#   scripts/test.sh asan web       only the stages named (in the order below)
#   scripts/test.sh --help         this list
#
# Stages:
#   setup   the Debian packages every stage needs (scripts/setup-debian.sh)
#   builds  the windows-i686, windows-x64, linux and windows-pe presets
#   tests   ctest over the linux and windows-pe presets (the unit and
#           integration tests, the checks of the Windows programs as files)
#   fuzz    each libFuzzer target for a short run (FUZZ_SECONDS, 20 s)
#   asan    the unit tests and the whole show (one height, every fourth
#           frame) under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan    the tests of the code that runs on several threads (sound,
#           clock, two devices drawing at once) under ThreadSanitizer
#   web     both web pages built with emscripten (scripts/web.sh) and run
#           in headless Chromium against the stand-in's frames; then the
#           release's web archive, unpacked and served, at one moment
#   install the Debian package installed with apt into a clean Debian 12
#           system, its man pages, tools and show run there as a user
#           would, then purged (scripts/install-check.sh; a Debian 12
#           chroot, made once); when asan runs too, it runs beside the
#           sanitizer stages, and its place in the order is where it is
#           waited for
#   wine    the four 32-bit Windows programs of the release's zip, unzipped,
#           under Wine, emulated where the kernel runs no 32-bit code
#           (scripts/wine-check.sh, two checks at a time on two cores),
#           last: it needs a Debian 13 chroot and its downloads
#
# A stage run without the builds stage builds the presets it needs itself
# (an up-to-date build costs nothing); setup runs only when named or when
# no stage is named. Each stage says how long it took, and a table of the
# stages' times ends the run.
#
# What waits on the network more than on the processor starts in the
# background as soon as it can and is joined by the stage that needs it:
# the packages only the web stage needs and FreeType's source (after the
# set-up of the rest; joined before the tests, which then see the machine
# as it stays), the install stage's Debian 12 system, and the Wine
# stage's Debian 13 system with its prefixes. Their output is kept and
# shown when one fails; a second table at the end says when each ran and
# how long the stage that needed it waited.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

all_stages=(setup builds tests fuzz asan tsan web install wine)
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }
selected=()
for arg in "$@"; do
  case "$arg" in
    -h | --help) usage; exit 0 ;;
  esac
  known=0
  for s in "${all_stages[@]}"; do [ "$arg" = "$s" ] && known=1; done
  if [ "$known" = 0 ]; then
    echo "test.sh: no stage '$arg' (stages: ${all_stages[*]})" >&2
    exit 2
  fi
  selected+=("$arg")
done
[ "${#selected[@]}" -gt 0 ] || selected=("${all_stages[@]}")
wanted() {
  local s
  for s in "${selected[@]}"; do [ "$s" = "$1" ] && return 0; done
  return 1
}

# Each stage's time, printed as it ends and again in a table at the end.
stage_start=$SECONDS
stage_times=()
current_stage="the run"
# stage NAME DESCRIPTION: a stage begins.
stage() {
  current_stage="the $1 stage"
  echo "== $2"
  stage_start=$SECONDS
}
stage_done() {
  local took=$((SECONDS - stage_start))
  current_stage="the run"
  echo "-- $1: $took s"
  stage_times+=("$(printf '%-34s %5d s  (%d min %02d s)' "$1" "$took" $((took / 60)) $((took % 60)))")
}
print_stage_times() {
  echo "== stage times"
  printf '   %s\n' "${stage_times[@]}"
  printf '   %-34s %5d s  (%d min %02d s)\n' "the whole test command" "$SECONDS" $((SECONDS / 60)) $((SECONDS % 60))
  [ "${#bg_times[@]}" -eq 0 ] || {
    echo "== in the background (seconds after the start of the run)"
    printf '   %s\n' "${bg_times[@]}"
  }
}
# Background jobs: bg_start NAME WHAT CMD... runs CMD in a process group of
# its own, its output in a log; bg_join NAME [--log] waits for it, says how
# long the stage that joins it waited, prints its log (always with --log,
# else when it failed) and ends the run when it failed. Jobs still running
# when the run ends (a stage failed) are stopped: each can be resumed by a
# later run.
bg_dir="$(mktemp -d)"
declare -A bg_pid=() bg_what=() bg_began=()
bg_times=()
bg_start() {
  local name="$1" what="$2"
  shift 2
  bg_began[$name]=$(date +%s)
  bg_what[$name]="$what"
  # shellcheck disable=SC2016  # expanded by the inner bash
  setsid bash -c '"$@"; status=$?; date +%s >"$0.end"; exit "$status"' \
    "$bg_dir/$name" "$@" >"$bg_dir/$name.log" 2>&1 </dev/null &
  bg_pid[$name]=$!
  echo "-- in the background from now: $what"
}
bg_join() {
  local name="$1" show_log="${2:-}" status=0 t0 waited ended
  [ -n "${bg_pid[$name]:-}" ] || return 0
  t0=$(date +%s)
  wait "${bg_pid[$name]}" || status=$?
  unset "bg_pid[$name]"
  waited=$(( $(date +%s) - t0 ))
  ended="$(cat "$bg_dir/$name.end" 2>/dev/null || date +%s)"
  bg_times+=("$(printf '%-38s %4d s, from %4d s to %4d s; %s waited %d s for it' "${bg_what[$name]}" \
    $((ended - bg_began[$name])) $((bg_began[$name] - run_began)) $((ended - run_began)) \
    "$current_stage" "$waited")")
  if [ "$status" -ne 0 ] || [ "$show_log" = --log ]; then cat "$bg_dir/$name.log"; fi
  if [ "$status" -ne 0 ]; then
    echo "test.sh: ${bg_what[$name]} failed (exit $status)" >&2
    exit "$status"
  fi
  echo "-- ${bg_what[$name]}: done in the background (waited ${waited} s for it)"
}
cleanup() {
  local name
  for name in "${!bg_pid[@]}"; do kill -TERM -- "-${bg_pid[$name]}" 2>/dev/null || true; done
  rm -rf "$bg_dir"
  [ -z "${ctest_log:-}" ] || rm -f "$ctest_log"
}
trap cleanup EXIT
run_began=$(date +%s)

# Configures and builds a preset (or some of its targets), once a run.
built=" "
build_preset() {
  local preset="$1"
  shift
  case "$built" in *" $preset "*) return 0 ;; esac
  echo "== build $preset${*:+ ($*)}"
  cmake --preset "$preset" >/dev/null
  if [ "$#" -gt 0 ]; then
    cmake --build "build/$preset" -j "$jobs" --target "$@"
  else
    cmake --build "build/$preset" -j "$jobs"
    built+="$preset "
  fi
}
# Runs one ctest preset; its tally when all pass, its whole log otherwise.
run_ctest() {
  local log
  log="$(mktemp)"
  if ! ctest --preset "$1" -j "$jobs" >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    echo "ctest --preset $1: failed"
    exit 1
  fi
  grep -E '^[0-9]+% tests passed' "$log"
  rm -f "$log"
}
# "ctest: N passed, M failed" over the summary lines of a ctest log.
tally() {
  local summaries
  summaries="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$1" || true)"
  if [ -z "$summaries" ]; then
    echo "ctest: no tally (ctest stopped before running the tests; see above)"
    return
  fi
  echo "$summaries" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1 \2/' |
    awk '{ failed += $1; total += $2 } END { print "ctest: " total - failed " passed, " failed " failed" }'
}

# No display and no sound device are needed: the tests run headless.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

if wanted setup; then
  stage set-up "set-up: Debian packages"
  # What the builds need now; when the web stage runs, its browser and
  # compiler come in the background.
  if wanted web; then
    bash scripts/setup-debian.sh test
    bg_start packages "the web stage's packages, FreeType" \
      bash -c 'bash scripts/setup-debian.sh web release && bash scripts/web.sh --fetch'
  else
    bash scripts/setup-debian.sh
  fi
  stage_done "set-up"
fi
if wanted install; then
  bg_start install_root "the install stage's Debian 12" bash scripts/install/chroot.sh
fi
if wanted wine; then
  bg_start wine_root "the Wine stage's Debian 13, prefixes" bash scripts/wine-check.sh --prepare
fi

# windows-pe: the checks of the Windows programs as files, a tree of their
# own (its first test builds the two Windows presets, done here already).
if wanted builds; then
  stage builds "builds: windows-i686, windows-x64, linux, windows-pe"
  for preset in windows-i686 windows-x64 linux windows-pe; do build_preset "$preset"; done
  stage_done "builds"
fi

ctest_log=""
if wanted tests; then
  stage tests "tests: linux and windows-pe"
  # Its packages bring fonts too: every test sees the machine as it will
  # stay.
  bg_join packages
  build_preset linux
  build_preset windows-pe
  ctest_log="$(mktemp)"
  # A failure still shows the tally, then ends the run with an error.
  ctest_status=0
  {
    status=0
    ctest --preset linux -j "$jobs" || status=1
    ctest --preset windows-pe -j "$jobs" || status=1
    exit "$status"
  } 2>&1 | tee "$ctest_log" || ctest_status=$?
  if [ "$ctest_status" -ne 0 ]; then
    tally "$ctest_log"
    exit "$ctest_status"
  fi
  stage_done "tests"
fi

if wanted fuzz; then
  stage fuzz "fuzz targets (a short run each)"
  build_preset fuzz
  # The sanitizers' options are written once, in the asan test preset
  # (CMakePresets.json); the fuzz targets run with the same, unless the
  # environment already sets them.
  # Read first, so that a failure to read them stops the stage rather than
  # let the targets run without them.
  sanitizer_options="$(python3 - "$PWD" <<'PY'
import json, sys
root = sys.argv[1]
with open(root + "/CMakePresets.json") as f:
    presets = json.load(f)["testPresets"]
env = next(p for p in presets if p["name"] == "asan")["environment"]
for name, value in env.items():
    if name.endswith("SAN_OPTIONS"):
        print(name + "=" + value.replace("${sourceDir}", root))
PY
  )"
  while IFS='=' read -r name value; do
    [ -n "${!name:-}" ] || export "$name=$value"
  done <<<"$sanitizer_options"
  # New inputs go to a scratch corpus; the seeds in the tree are only read.
  # A crash leaves its input in build/fuzz/artifacts. Each target runs on
  # one core, so they run as many at a time as there are cores.
  mkdir -p build/fuzz/artifacts
  fuzz_dir="$(mktemp -d)"
  declare -A fuzz_name=()
  fuzz_busy=()
  # Waits for one target and prints its last line, or what it said as it
  # failed and where its input is.
  fuzz_finish() {
    local pid="" status=0 name kept=() p
    wait -n -p pid "${fuzz_busy[@]}" || status=$?
    name="${fuzz_name[$pid]}"
    for p in "${fuzz_busy[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
    fuzz_busy=(${kept[@]+"${kept[@]}"})
    echo "-- fuzz_$name"
    if [ "$status" -ne 0 ]; then
      # The others stop too: the run ends here.
      if [ "${#fuzz_busy[@]}" -gt 0 ]; then
        kill "${fuzz_busy[@]}" 2>/dev/null || true
        wait "${fuzz_busy[@]}" 2>/dev/null || true
      fi
      { grep -v '^#[0-9]' "$fuzz_dir/$name.log" || true; } | tail -n 40
      echo "fuzz_$name failed (exit $status); its input is in build/fuzz/artifacts/," \
        "to run again with build/fuzz/bin/fuzz_$name FILE"
      rm -rf "$fuzz_dir"
      exit 1
    fi
    tail -n 1 "$fuzz_dir/$name.log"
  }
  for target in build/fuzz/bin/fuzz_*; do
    [ -x "$target" ] || continue
    name="$(basename "$target")"
    name="${name#fuzz_}"
    corpus="$fuzz_dir/$name.corpus"
    mkdir "$corpus"
    args=("$corpus")
    [ -d "tests/fuzz/${name}_seeds" ] && args+=("tests/fuzz/${name}_seeds")
    [ -f "tests/fuzz/${name}.dict" ] && args+=("-dict=tests/fuzz/${name}.dict")
    [ "${#fuzz_busy[@]}" -lt "$jobs" ] || fuzz_finish
    "$target" -max_total_time="${FUZZ_SECONDS:-20}" -print_final_stats=0 \
      -artifact_prefix=build/fuzz/artifacts/ "${args[@]}" >"$fuzz_dir/$name.log" 2>&1 &
    fuzz_name[$!]="$name"
    fuzz_busy+=("$!")
  done
  while [ "${#fuzz_busy[@]}" -gt 0 ]; do fuzz_finish; done
  rm -rf "$fuzz_dir"
  stage_done "fuzz"
fi

# The unit tests, then the whole show rendered at 1080 lines, every fourth
# frame, with the loading screen (tests/sanitizers), under AddressSanitizer
# and UBSan. The benchmarks and the tests that count allocations are not
# built here.
if wanted asan; then
  stage asan "AddressSanitizer and UndefinedBehaviorSanitizer: unit tests and the whole show"
  # The install stage (below) waits mostly on apt, which downloads and
  # unpacks in a system of its own; the sanitizer stages only compute, and
  # nothing in them depends on time: it runs beside them.
  if wanted install; then
    bg_start install "the install stage" env JOBS="$jobs" bash scripts/install-check.sh
  fi
  build_preset asan
  run_ctest asan
  stage_done "asan"
fi

# PlaySoundA, the clock and the device's Present from several threads; two
# devices drawing on two threads at once.
if wanted tsan; then
  stage tsan "ThreadSanitizer: sound, clock and rasteriser"
  build_preset tsan
  run_ctest tsan
  stage_done "tsan"
fi

# The show in a web browser: both pages built with emscripten, each with
# WebAssembly SIMD and without (portable), then in headless Chromium, each
# build in turn: the frames against the stand-in's, to the bit (five moments
# at 720 lines, one at 1080), Escape, one frame's cost against the native
# build, the frame rate and dropped frames over 20 s of the show; at 1080
# lines, a start on an empty Windows folder.
if wanted web; then
  stage web "web pages in headless Chromium"
  bg_join packages
  build_preset linux show-match-720 show-match-1080 show_bench_show-720 show_bench_show-1080 sample-windows
  SHOW_SKIP_SETUP=1 JOBS="$jobs" bash scripts/web.sh
  web_windir=build/web/sample/Windows
  python3 tests/web/page_test.py --site build/web/site --height 720 --windir "$web_windir" \
    --match build/linux/bin/show-match-720 --min-psnr 50 --exact \
    --at 1500 --at 6000 --at 14500 --at 20000 --at 90000 \
    --frame-cost 20000 --native-bench build/linux/bin/show_bench_show-720 \
    --fps-seconds 20 --portable-fps-seconds 20
  python3 tests/web/page_test.py --site build/web/site --height 1080 --windir "$web_windir" \
    --match build/linux/bin/show-match-1080 --min-psnr 50 --exact --at 20000 \
    --frame-cost 20000 --native-bench build/linux/bin/show_bench_show-1080 \
    --fps-seconds 20 --portable-fps-seconds 20 \
    --missing
  # The site as the release ships it: its archive, made by the release's
  # own step, unpacked and served, one moment in each build.
  web_archive="$(set -e; source scripts/release-steps.sh; release_env
    release_web build/release-check build/release-check | tail -n 1)"
  web_unpacked="$(mktemp -d)"
  web_status=0
  tar -C "$web_unpacked" -xzf "$web_archive" || web_status=$?
  [ "$web_status" -ne 0 ] || python3 tests/web/page_test.py --site "$web_unpacked/$(basename "$web_archive" .tar.gz)" \
    --height 720 --windir "$web_windir" --match build/linux/bin/show-match-720 --min-psnr 50 \
    --exact --at 20000 || web_status=$?
  rm -rf "$web_unpacked"
  [ "$web_status" -eq 0 ] || exit "$web_status"
  stage_done "web"
fi

# The Debian package as users get it: apt installs it, with what it
# depends on, into a clean Debian 12 system (a chroot made once and reused,
# each run on a throw-away overlay); man shows its pages, its capture tool
# draws the frame at 20 s as build/package's does, its show plays headless
# and ends on SIGTERM, and apt-get purge leaves no file of ours.
if wanted install; then
  stage install "the Debian package installed into a clean Debian 12 system"
  bg_join install_root
  if [ -n "${bg_pid[install]:-}" ]; then
    bg_join install --log
    stage_done "install (its wait; it ran beside)"
  else
    JOBS="$jobs" bash scripts/install-check.sh
    stage_done "install"
  fi
fi

# The four 32-bit programs are what users get: they must run, emulated where
# the kernel runs no 32-bit code, never replaced by their 64-bit twins.
if wanted wine; then
  stage wine "the real Windows programs under Wine"
  for preset in linux windows-i686 windows-x64; do build_preset "$preset"; done
  bg_join wine_root
  # The 32-bit programs run are the release zip's, made by the release's
  # own step and unzipped by wine-check.sh.
  wine_zip="$(set -e; source scripts/release-steps.sh; release_env
    release_zip build/release-check build/release-check | tail -n 1)"
  SHOW_WINE_ZIP="$wine_zip" SHOW_WINE_REQUIRE_32BIT=1 bash scripts/wine-check.sh
  stage_done "wine"
fi

print_stage_times
# The unit and integration tests' tally, last, for whoever reads the end.
[ -z "$ctest_log" ] || tally "$ctest_log"
