#!/usr/bin/env bash
# Builds the show for web browsers with Debian's emscripten: one folder of
# static files per height, build/web/site/720/ and build/web/site/1080/
# (index.html, page.js, show.js, show.wasm, show.data, and portable/ with
# the program built without WebAssembly SIMD). Serve a folder over HTTP and
# open it, e.g.
#   python3 -m http.server -d build/web/site/720 8000   # http://127.0.0.1:8000/
#
# FreeType is compiled with emcc from Debian's own source package, of the
# version Debian ships (build/web/freetype); the pictures and tones are the
# sample Windows folder, made by the native sample-windows tool; the fonts
# come from Debian's font packages. emscripten's cache is build/web/emcache.
#
#   scripts/web.sh --fetch   only downloads FreeType's source (the test
#                            command does this in the background, early)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="${JOBS:-$(nproc)}"
fetch_only=0
case "${1:-}" in
  --fetch) fetch_only=1 ;;
  "") ;;
  *) echo "usage: scripts/web.sh [--fetch]" >&2; exit 2 ;;
esac

[ "${SHOW_SKIP_SETUP:-0}" = 1 ] || [ "$fetch_only" = 1 ] || bash scripts/setup-debian.sh

# The machine's node may not be Debian's: Debian's emscripten finds its
# JavaScript modules through NODE_PATH.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# Debian ships emscripten's system libraries prebuilt in a frozen cache
# (all this build needs, so emcc builds none on a first run). The build's
# cache is a tree of links to it, where emcc may add what it lacks without
# writing under /usr.
export EM_CACHE="$root/build/web/emcache"
export EM_FROZEN_CACHE=0
if [ ! -e "$EM_CACHE/sysroot_install.stamp" ]; then
  mkdir -p "$root/build/web"
  rm -rf "$EM_CACHE"
  cp -as /usr/share/emscripten/cache "$EM_CACHE"
fi

# --- FreeType from Debian's source package ------------------------------------
ft_version="$(dpkg-query -W -f='${Version}' libfreetype6 2>/dev/null || true)"
if [ -z "$ft_version" ]; then
  echo "web.sh: libfreetype6 is not installed; cannot tell which FreeType Debian ships" >&2
  exit 1
fi
ft_dir="$root/build/web/freetype"
ft_install="$ft_dir/install"
# The source, fetched once for each version.
if [ "$(cat "$ft_dir/source-version" 2>/dev/null)" != "$ft_version" ]; then
  echo "== FreeType $ft_version's source (Debian's source package)"
  rm -rf "$ft_dir"
  mkdir -p "$ft_dir/source"
  if ! (cd "$ft_dir/source" && apt-get source -qq "freetype=$ft_version" >"$ft_dir/apt-source.log" 2>&1); then
    cat "$ft_dir/apt-source.log" >&2
    echo "web.sh: 'apt-get source freetype=$ft_version' failed. It needs a deb-src line for" >&2
    echo "Debian's archive (scripts/setup-debian.sh adds one), 'apt-get update', dpkg-dev and the network." >&2
    exit 1
  fi
  echo "$ft_version" >"$ft_dir/source-version"
fi
[ "$fetch_only" = 0 ] || exit 0
if [ "$(cat "$ft_dir/version" 2>/dev/null)" != "$ft_version" ]; then
  echo "== FreeType $ft_version for the web"
  rm -rf "$ft_dir/build" "$ft_install"
  src="$(find "$ft_dir/source" -mindepth 1 -maxdepth 1 -type d -name 'freetype-*' | head -n 1)"
  [ -n "$src" ] || { echo "web.sh: apt-get source left no freetype-* folder" >&2; exit 1; }
  # Only the font formats and features the stand-in uses; no compression
  # libraries, no HarfBuzz (none of them is built for the web).
  emcmake cmake -S "$src" -B "$ft_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$ft_install" \
    -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE \
    -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE >"$ft_dir/configure.log"
  cmake --build "$ft_dir/build" -j "$jobs" >"$ft_dir/build.log"
  cmake --install "$ft_dir/build" >/dev/null
  echo "$ft_version" >"$ft_dir/version"
fi

# --- The sample Windows folder, by the native tool -------------------------------
# SHOW_SAMPLE_TOOL names a sample-windows already built (scripts/release.sh
# gives its package tree's), so the linux preset need not be configured.
sample_tool="${SHOW_SAMPLE_TOOL:-}"
if [ -z "$sample_tool" ]; then
  if [ ! -x build/linux/bin/sample-windows ]; then
    cmake --preset linux >/dev/null
  fi
  cmake --build build/linux -j "$jobs" --target sample-windows >/dev/null
  sample_tool=build/linux/bin/sample-windows
fi
sample="$root/build/web/sample/Windows"
if [ ! -f "$sample/media/Ring05.wav" ]; then
  rm -rf "$sample"
  mkdir -p "$sample"
  "$sample_tool" "$sample" >/dev/null
fi

# --- The pages ---------------------------------------------------------------------
# Each page's program twice: with WebAssembly SIMD (web), and without it
# for browsers that lack it (web-portable, into <height>/portable/).
for preset in web web-portable; do
  cmake --preset "$preset" -DSHOW_WEB_FREETYPE="$ft_install" \
    -DSHOW_WEB_SAMPLE_WINDOWS="$sample" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
echo "web.sh: pages in build/web/site/720 and build/web/site/1080"
