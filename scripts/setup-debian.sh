#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing the show
# need, by group, so that a command asks for no more than it uses:
#   scripts/setup-debian.sh [group...]
#     play   build and play one Linux program (scripts/play.sh)
#     test   every build and test of scripts/test.sh but the web pages: the
#            Windows cross-compilers, FFmpeg for the capture tool, GoogleTest,
#            Google Benchmark, clang and libFuzzer, Xvfb, debootstrap for
#            the Wine and install stages' chroots, zip
#     web    the web pages (scripts/web.sh): emscripten, FreeType's source
#            package, Chromium
#     release what scripts/release.sh builds and checks with: the Windows
#            cross-compilers, FFmpeg for the film, emscripten and FreeType's
#            source, zip, and lintian (Debian's package checker), but no
#            test libraries and no browser
#     all    all of them (also with no group)
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

usage() {
  echo "usage: scripts/setup-debian.sh [play|test|web|release|all]..." >&2
  exit "$1"
}

play=(
  # Build tools and the Linux stand-in's libraries (FFmpeg's resampler
  # converts the ring tones to the output's rate).
  cmake ninja-build g++ pkg-config
  libsdl2-dev libstb-dev libfreetype-dev libfontconfig-dev libswresample-dev libavutil-dev
  # Fonts the stand-in draws system-font text with: Arial's metric twin and
  # a symbol font for Webdings' pictographs.
  fonts-liberation2 fonts-symbola
)
test=(
  # The Windows programs, cross-compiled.
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  # The capture tool's video: FFmpeg's libraries (H.264 through x264, AAC).
  libavcodec-dev libavformat-dev libswscale-dev
  # Tests, benchmarks and fuzzing.
  googletest libgtest-dev libbenchmark-dev clang ccache
  # The formatting check (scripts/format.sh): Debian 12's clang-format 14.
  clang-format
  # libFuzzer and the sanitizer runtimes (only recommended by clang).
  libclang-rt-dev
  # A virtual display for looking at the programs without a screen.
  xvfb xauth
  # Locale data: the tests read shaders under a comma-decimal locale.
  locales
  # The Wine stage: the Debian 13 chroot Wine 10 runs in (scripts/wine/),
  # and the Webdings test font made from Symbola (tools/webdings_font/);
  # the release's zip it runs the programs of, made and unzipped. The
  # install stage's Debian 12 chroot (scripts/install/) and its package
  # (dpkg-shlibdeps).
  debootstrap python3-fonttools zip unzip dpkg-dev
)
web=(
  # The web build (scripts/web.sh): Debian's emscripten, dpkg-dev to unpack
  # FreeType's source package, and the browser its test runs in.
  emscripten dpkg-dev chromium
)

release=(
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  libavcodec-dev libavformat-dev libswscale-dev
  # dpkg-dev: dpkg-shlibdeps for the package's dependencies, and apt-get
  # source for the web page's FreeType.
  emscripten dpkg-dev
  zip lintian
)

want_test=0 want_web=0 want_release=0
[ $# -gt 0 ] || set -- all
for group in "$@"; do
  case "$group" in
    play) ;;
    test) want_test=1 ;;
    web) want_web=1 ;;
    release) want_release=1 ;;
    all) want_test=1 want_web=1 want_release=1 ;;
    -h|--help) usage 0 ;;
    *) echo "setup: unknown group '$group'" >&2; usage 2 ;;
  esac
done
# Every group builds the stand-in, so play's packages come with each.
packages=("${play[@]}")
[ "$want_test" = 0 ] || packages+=("${test[@]}")
[ "$want_web" = 0 ] || packages+=("${web[@]}")
[ "$want_release" = 0 ] || packages+=("${release[@]}")

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal separator is a comma, for the tests that check
# nothing the stand-in reads depends on the C locale.
if [ "$want_test" = 1 ] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# FreeType's source package, which the web build compiles with emcc: apt
# needs a deb-src line for Debian's main archive to fetch it.
deb_src=/etc/apt/sources.list.d/show-deb-src.sources
if { [ "$want_web" = 1 ] || [ "$want_release" = 1 ]; } &&
  ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
  echo "setup: adding Debian's source archive for apt-get source ($deb_src)"
  suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
    "Suites: $suite $suite-updates" 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | $sudo tee "$deb_src" >/dev/null
  if ! $sudo apt-get update -qq; then
    echo "setup: apt-get update failed after adding $deb_src; the web build cannot fetch FreeType's source" >&2
    exit 1
  fi
fi
