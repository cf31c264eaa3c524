#!/usr/bin/env bash
# Builds everything (the Linux programs, tools, tests and benchmarks; the
# 32- and 64-bit Windows programs; the fuzz targets) and runs the tests; then
# the four 32-bit Windows programs under Wine (emulated where the kernel runs
# no 32-bit code); the fuzz targets; the unit tests and the whole show (one
# height, every fourth frame) under AddressSanitizer and
# UndefinedBehaviorSanitizer; the sound and clock tests under
# ThreadSanitizer; the web pages in headless Chromium. Each stage says how
# long it took, and a table of the stages' times ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

# Each stage's time, printed as it ends and again in a table at the end.
stage_start=$SECONDS
stage_times=()
stage() {
  echo "== $*"
  stage_start=$SECONDS
}
stage_done() {
  local took=$((SECONDS - stage_start))
  echo "-- $1: $took s"
  stage_times+=("$(printf '%-34s %5d s  (%d min %02d s)' "$1" "$took" $((took / 60)) $((took % 60)))")
}
print_stage_times() {
  echo "== stage times"
  printf '   %s\n' "${stage_times[@]}"
  printf '   %-34s %5d s  (%d min %02d s)\n' "the whole test command" "$SECONDS" $((SECONDS / 60)) $((SECONDS % 60))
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

# The sanitizers' settings, for the fuzz targets (ctest's asan and tsan
# presets set the same for their tests). UBSan stops at its first report
# except in the third-party code its suppressions name.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/sanitizers/ubsan.supp}"

stage "set-up: Debian packages"
bash scripts/setup-debian.sh
stage_done "set-up"

# windows-pe: the checks of the Windows programs as files, a tree of their
# own (its first test builds the two Windows presets, done here already).
stage "builds: windows-i686, windows-x64, linux, windows-pe"
for preset in windows-i686 windows-x64 linux windows-pe; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
done
stage_done "builds"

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

stage "tests: linux and windows-pe"
# No display and no sound device are needed: the tests run headless.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
ctest_log="$(mktemp)"
trap 'rm -f "$ctest_log"' EXIT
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

# The four 32-bit programs are what users get: they must run, emulated where
# the kernel runs no 32-bit code, never replaced by their 64-bit twins.
stage "the real Windows programs under Wine (about 15 minutes)"
SHOW_WINE_REQUIRE_32BIT=1 bash scripts/wine-check.sh
stage_done "wine"

stage "fuzz targets (a short run each)"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$jobs"
# New inputs go to a scratch corpus; the seeds in the tree are only read.
# A crash leaves its input in build/fuzz/artifacts.
mkdir -p build/fuzz/artifacts
for target in build/fuzz/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  name="${name#fuzz_}"
  corpus="$(mktemp -d)"
  args=("$corpus")
  [ -d "tests/fuzz/${name}_seeds" ] && args+=("tests/fuzz/${name}_seeds")
  [ -f "tests/fuzz/${name}.dict" ] && args+=("-dict=tests/fuzz/${name}.dict")
  echo "-- fuzz_$name"
  "$target" -max_total_time="${FUZZ_SECONDS:-20}" -print_final_stats=0 \
    -artifact_prefix=build/fuzz/artifacts/ "${args[@]}" 2>&1 | tail -n 1
  rm -rf "$corpus"
done
stage_done "fuzz"

# The unit tests, then the whole show rendered at 1080 lines, every fourth
# frame, with the loading screen (tests/sanitizers), under AddressSanitizer
# and UBSan. The benchmarks and the tests that count allocations are not
# built here.
stage "AddressSanitizer and UndefinedBehaviorSanitizer: unit tests and the whole show"
cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs"
run_ctest asan
stage_done "asan"

# PlaySoundA, the clock and the device's Present from several threads.
stage "ThreadSanitizer: sound and clock"
cmake --preset tsan >/dev/null
cmake --build build/tsan -j "$jobs"
run_ctest tsan
stage_done "tsan"

# The show in a web browser: both pages built with emscripten, each with
# WebAssembly SIMD and without (portable), then in headless Chromium, each
# build in turn: the frames against the stand-in's, to the bit (five moments
# at 720 lines, one at 1080), Escape, one frame's cost against the native
# build, the frame rate and dropped frames over 20 s of the show; at 1080
# lines, a start on an empty Windows folder.
stage "web pages in headless Chromium"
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
stage_done "web"

print_stage_times
# The unit and integration tests' tally, last, for whoever reads the end.
tally "$ctest_log"
