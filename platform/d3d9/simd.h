// Which vector instructions the span loops use. SSE2 where the compiler
// targets it (every x86-64 build, and the web pages' SIMD build, whose
// -msimd128 -msse2 has emscripten's SSE2 headers map it to WebAssembly
// SIMD); AVX2 beside it on x86-64 only, chosen at run time since the build
// itself targets plain x86-64. STANDIN_NO_SIMD builds
// the portable loops alone, one channel at a time, for targets without SSE2
// (a test builds the rasteriser so and holds it to the same pixels).
#pragma once

#include <stdint.h>

#include <d3d9.h>

#if defined(__SSE2__) && !defined(STANDIN_NO_SIMD)
#define STANDIN_SSE2 1
#include <emmintrin.h>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define STANDIN_HAVE_AVX2 1
#define STANDIN_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace standin {

// Whether the processor has AVX2 (asked once at start-up).
extern const bool g_cpuHasAvx2;

// Whether the span loops use AVX2: the processor has it and the device
// allows it (its RasterOptions; the scratch of a draw carries the answer).
inline bool UseAvx2(bool allowed) { return allowed && g_cpuHasAvx2; }

// Runs at least this long that replace every pixel are written with
// streaming stores, which do not first read the lines they fill.
constexpr int kStreamPixels = 512;

// Pixels before the first 32-byte boundary of dst, at most n.
inline int StreamHead(const DWORD* dst, int n) {
  const int head = static_cast<int>(((32 - (reinterpret_cast<uintptr_t>(dst) & 31)) & 31) / 4);
  return head < n ? head : n;
}

}  // namespace standin
