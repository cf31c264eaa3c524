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
#           chroot, made once)
#   wine    the four 32-bit Windows programs of the release's zip, unzipped,
#           under Wine, emulated where the kernel runs no 32-bit code
#           (scripts/wine-check.sh, about 15 min),
#           last: the longest stage, and the one that needs a Debian 13
#           chroot and its downloads
#
# A stage run without the builds stage builds the presets it needs itself
# (an up-to-date build costs nothing); setup runs only when named or when
# no stage is named. Each stage says how long it took, and a table of the
# stages' times ends the run.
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
  stage "set-up: Debian packages"
  bash scripts/setup-debian.sh
  stage_done "set-up"
fi

# windows-pe: the checks of the Windows programs as files, a tree of their
# own (its first test builds the two Windows presets, done here already).
if wanted builds; then
  stage "builds: windows-i686, windows-x64, linux, windows-pe"
  for preset in windows-i686 windows-x64 linux windows-pe; do build_preset "$preset"; done
  stage_done "builds"
fi

ctest_log=""
if wanted tests; then
  stage "tests: linux and windows-pe"
  build_preset linux
  build_preset windows-pe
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
fi

if wanted fuzz; then
  stage "fuzz targets (a short run each)"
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
    fuzz_log="$corpus.log"
    fuzz_status=0
    "$target" -max_total_time="${FUZZ_SECONDS:-20}" -print_final_stats=0 \
      -artifact_prefix=build/fuzz/artifacts/ "${args[@]}" >"$fuzz_log" 2>&1 || fuzz_status=$?
    rm -rf "$corpus"
    if [ "$fuzz_status" -ne 0 ]; then
      # What the target said as it failed, and the input that makes it fail.
      { grep -v '^#[0-9]' "$fuzz_log" || true; } | tail -n 40
      rm -f "$fuzz_log"
      echo "fuzz_$name failed (exit $fuzz_status); its input is in build/fuzz/artifacts/," \
        "to run again with $target FILE"
      exit 1
    fi
    tail -n 1 "$fuzz_log"
    rm -f "$fuzz_log"
  done
  stage_done "fuzz"
fi

# The unit tests, then the whole show rendered at 1080 lines, every fourth
# frame, with the loading screen (tests/sanitizers), under AddressSanitizer
# and UBSan. The benchmarks and the tests that count allocations are not
# built here.
if wanted asan; then
  stage "AddressSanitizer and UndefinedBehaviorSanitizer: unit tests and the whole show"
  build_preset asan
  run_ctest asan
  stage_done "asan"
fi

# PlaySoundA, the clock and the device's Present from several threads; two
# devices drawing on two threads at once.
if wanted tsan; then
  stage "ThreadSanitizer: sound, clock and rasteriser"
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
  stage "web pages in headless Chromium"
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
  stage "the Debian package installed into a clean Debian 12 system"
  JOBS="$jobs" bash scripts/install-check.sh
  stage_done "install"
fi

# The four 32-bit programs are what users get: they must run, emulated where
# the kernel runs no 32-bit code, never replaced by their 64-bit twins.
if wanted wine; then
  stage "the real Windows programs under Wine (about 15 minutes)"
  for preset in linux windows-i686 windows-x64; do build_preset "$preset"; done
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
