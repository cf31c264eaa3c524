// Writing shaded spans into the render target: the alpha test, the depth
// test and write, blending and the write mask, several pixels at a time.
// Each specialised loop computes exactly what WriteSpanReference computes
// pixel by pixel; tests hold them to that.
#include "d3d9/span_write.h"

#include <string.h>

#include "d3d9/pixel.h"
#include "d3d9/raster.h"
#include "d3d9/simd.h"

namespace standin {
namespace {

bool DetectAvx2() {
#if defined(STANDIN_HAVE_AVX2)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

}  // namespace

const bool g_cpuHasAvx2 = DetectAvx2();

namespace {

bool KnownCompare(DWORD func) { return func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS; }

// The depth test's outcome for a whole span when it is the same for every
// pixel: 1 all pass (or there is no test), 0 none pass; -1 when each pixel
// must be tested against the buffer.
int UniformDepthTest(const OutputState& out, const SpanDepth& depth) {
  if (!out.depthTest || !KnownCompare(out.depthFunc) || out.depthFunc == D3DCMP_ALWAYS) return 1;
  if (out.depthFunc == D3DCMP_NEVER) return 0;
  if (!depth.constant) return -1;
  if (depth.row && depth.row->uniform)
    return CompareValues(out.depthFunc, depth.value, depth.row->value) ? 1 : 0;
  if (out.depthFunc == D3DCMP_LESSEQUAL && depth.value == 0) return 1;
  if (out.depthFunc == D3DCMP_GREATEREQUAL && depth.value == kMaxDepthValue) return 1;
  return -1;
}

// Whether depth writes of this span would leave the buffer as it is.
bool DepthWritesChangeNothing(const OutputState& out, const SpanDepth& depth) {
  return !out.depthWrite ||
         (depth.constant && depth.row && depth.row->uniform && depth.row->value == depth.value);
}

uint32_t DepthAt(const SpanDepth& depth, int i) {
  return depth.constant ? depth.value : depth.values[i];
}

// The per-pixel reference: what every other loop here must reproduce.
void WriteSpanReference(const OutputState& out, DWORD* colorRow, uint32_t* depthRow, int xl, int xr,
                        const DWORD* src, size_t srcStep, const SpanDepth& depth) {
  if (out.depthWrite && depth.row) depth.row->uniform = false;
  for (int x = xl; x <= xr; ++x) {
    const int i = x - xl;
    const DWORD s = src[static_cast<size_t>(i) * srcStep];
    if (out.alphaTest && !CompareValues(out.alphaFunc, s >> 24, out.alphaRef)) continue;
    if (out.depthTest) {
      const uint32_t z = DepthAt(depth, i);
      if (!CompareValues(out.depthFunc, z, depthRow[x])) continue;
      if (out.depthWrite) depthRow[x] = z;
    }
    const DWORD d = colorRow[x];
    const DWORD blended = out.blend.enabled ? BlendPixel(out.blend, s, d) : s;
    colorRow[x] = (blended & out.writeMask) | (d & ~out.writeMask);
  }
}

bool IsBlend(const BlendState& b, DWORD src, DWORD dst) {
  return b.op == D3DBLENDOP_ADD && b.opAlpha == D3DBLENDOP_ADD && b.src == src && b.dst == dst &&
         b.srcAlpha == src && b.dstAlpha == dst;
}

// Whether a blend mode's factor is the same whatever the target holds.
bool FactorIgnoresTarget(DWORD mode) {
  switch (mode) {
    case D3DBLEND_DESTALPHA:
    case D3DBLEND_INVDESTALPHA:
    case D3DBLEND_DESTCOLOR:
    case D3DBLEND_INVDESTCOLOR:
    case D3DBLEND_SRCALPHASAT: return false;
    default: return true;
  }
}

enum class ColorKind { kStore, kAddSaturate, kSourceAlpha, kOther };

ColorKind ClassifyBlend(const OutputState& out) {
  if (out.writeMask != 0xFFFFFFFF) return ColorKind::kOther;
  const BlendState& b = out.blend;
  if (!b.enabled || IsBlend(b, D3DBLEND_ONE, D3DBLEND_ZERO)) return ColorKind::kStore;
  if (IsBlend(b, D3DBLEND_ONE, D3DBLEND_ONE)) return ColorKind::kAddSaturate;
  if (IsBlend(b, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA)) return ColorKind::kSourceAlpha;
  return ColorKind::kOther;
}

// Classified once per draw by PrepareOutput; on the spot otherwise.
ColorKind ClassifyColor(const OutputState& out) {
  return out.colorKind >= 0 ? static_cast<ColorKind>(out.colorKind) : ClassifyBlend(out);
}

#if defined(STANDIN_SSE2)

// dst = min(255, src + dst) per byte.
void AddSaturateRunBase(DWORD* dst, const DWORD* src, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(s, d));
  }
  for (; i < n; ++i) {
    const __m128i s = _mm_cvtsi32_si128(static_cast<int>(src[i]));
    const __m128i d = _mm_cvtsi32_si128(static_cast<int>(dst[i]));
    dst[i] = static_cast<DWORD>(_mm_cvtsi128_si32(_mm_adds_epu8(s, d)));
  }
}

void AddSaturateConstantRunBase(DWORD* dst, DWORD color, int n) {
  const __m128i s = _mm_set1_epi32(static_cast<int>(color));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(s, d));
  }
  for (; i < n; ++i) {
    const __m128i d = _mm_cvtsi32_si128(static_cast<int>(dst[i]));
    dst[i] = static_cast<DWORD>(_mm_cvtsi128_si32(_mm_adds_epu8(s, d)));
  }
}

// Two pixels in 16-bit lanes: round((s * a + d * (255 - a)) / 255) with a
// the source alpha. s * a + d * (255 - a) + 128 fits 16 bits, and
// ((y + 1) * 257) >> 16 equals y / 255 for every such y.
inline __m128i SourceAlphaPair(__m128i s16, __m128i d16) {
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
  const __m128i ia = _mm_xor_si128(a, _mm_set1_epi16(255));
  __m128i y = _mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(d16, ia));
  y = _mm_add_epi16(y, _mm_set1_epi16(128));
  return _mm_mulhi_epu16(y, _mm_set1_epi16(257));
}

void SourceAlphaRunBase(DWORD* dst, const DWORD* src, int n) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i lo = SourceAlphaPair(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = SourceAlphaPair(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) {
    const __m128i s = _mm_cvtsi32_si128(static_cast<int>(src[i]));
    const __m128i d = _mm_cvtsi32_si128(static_cast<int>(dst[i]));
    const __m128i r = SourceAlphaPair(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    dst[i] = static_cast<DWORD>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
  }
}

// A constant source with factors that do not read the target: per channel
// round((S * Fs + D * Fd) / 255) = ((D * Fd + S * Fs + 128) * 257) >> 16,
// valid while D * Fd + S * Fs + 128 stays within 16 bits (checked by the
// caller).
void ConstantFactorRunBase(DWORD* dst, const uint16_t (&fd)[8], const uint16_t (&k)[8], int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i vfd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fd));
  const __m128i vk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
  const __m128i m257 = _mm_set1_epi16(257);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i lo =
        _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), vfd), vk), m257);
    const __m128i hi =
        _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), vfd), vk), m257);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) {
    const __m128i d = _mm_cvtsi32_si128(static_cast<int>(dst[i]));
    const __m128i r =
        _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), vfd), vk), m257);
    dst[i] = static_cast<DWORD>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
  }
}

void FillRunBase(DWORD* dst, DWORD color, int n) {
  const __m128i c = _mm_set1_epi32(static_cast<int>(color));
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), c);
  for (; i < n; ++i) dst[i] = color;
}

// Stores only where the buffer differs: quads at one depth mostly land on
// depth they wrote before, and reading is cheaper than writing back.
void FillDepthBase(uint32_t* dst, uint32_t value, int n) {
  const __m128i c = _mm_set1_epi32(static_cast<int>(value));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(dst + i);
    const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
    if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(a, c), _mm_cmpeq_epi32(b, c))) != 0xFFFF) {
      _mm_storeu_si128(p, c);
      _mm_storeu_si128(p + 1, c);
    }
  }
  for (; i < n; ++i)
    if (dst[i] != value) dst[i] = value;
}

#else  // no SSE2: the same arithmetic one channel at a time

void AddSaturateRunBase(DWORD* dst, const DWORD* src, int n) {
  for (int i = 0; i < n; ++i) {
    DWORD out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t v = ByteAt(src[i], shift) + ByteAt(dst[i], shift);
      out |= (v > 255 ? 255 : v) << shift;
    }
    dst[i] = out;
  }
}

void AddSaturateConstantRunBase(DWORD* dst, DWORD color, int n) {
  for (int i = 0; i < n; ++i) AddSaturateRunBase(dst + i, &color, 1);
}

void SourceAlphaRunBase(DWORD* dst, const DWORD* src, int n) {
  BlendState b;
  b.enabled = true;
  b.src = b.srcAlpha = D3DBLEND_SRCALPHA;
  b.dst = b.dstAlpha = D3DBLEND_INVSRCALPHA;
  for (int i = 0; i < n; ++i) dst[i] = BlendPixel(b, src[i], dst[i]);
}

void ConstantFactorRunBase(DWORD* dst, const uint16_t (&fd)[8], const uint16_t (&k)[8], int n) {
  for (int i = 0; i < n; ++i) {
    DWORD out = 0;
    for (int c = 0; c < 4; ++c) {
      const uint32_t y = ByteAt(dst[i], 8 * c) * fd[c] + k[c];
      const uint32_t q = (y * 257) >> 16;
      out |= (q > 255 ? 255 : q) << (8 * c);
    }
    dst[i] = out;
  }
}

void FillRunBase(DWORD* dst, DWORD color, int n) {
  for (int i = 0; i < n; ++i) dst[i] = color;
}

void FillDepthBase(uint32_t* dst, uint32_t value, int n) {
  for (int i = 0; i < n; ++i) dst[i] = value;
}

#endif

#if defined(STANDIN_HAVE_AVX2)

// Each AVX2 loop below hands its last pixels to the SSE2 loop, and GCC 12
// makes that a jump without the VZEROUPPER it puts before a return. With the
// upper halves left in use, every legacy SSE instruction after it in the
// thread runs several times slower on processors that merge them (the SSE2
// span loops, the film's colour conversion): so clear them first.
STANDIN_AVX2 inline void EndAvx2() { _mm256_zeroupper(); }

STANDIN_AVX2 void AddSaturateRunAvx2(DWORD* dst, const DWORD* src, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_adds_epu8(s, d));
  }
  EndAvx2();
  AddSaturateRunBase(dst + i, src + i, n - i);
}

STANDIN_AVX2 void AddSaturateConstantRunAvx2(DWORD* dst, DWORD color, int n) {
  const __m256i s = _mm256_set1_epi32(static_cast<int>(color));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_adds_epu8(s, d));
  }
  EndAvx2();
  AddSaturateConstantRunBase(dst + i, color, n - i);
}

STANDIN_AVX2 inline __m256i SourceAlphaPairAvx2(__m256i s16, __m256i d16) {
  const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
  const __m256i ia = _mm256_xor_si256(a, _mm256_set1_epi16(255));
  __m256i y = _mm256_add_epi16(_mm256_mullo_epi16(s16, a), _mm256_mullo_epi16(d16, ia));
  y = _mm256_add_epi16(y, _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(y, _mm256_set1_epi16(257));
}

STANDIN_AVX2 void SourceAlphaRunAvx2(DWORD* dst, const DWORD* src, int n) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    // Unpacking and packing within each 128-bit lane keeps the pixel order.
    const __m256i lo =
        SourceAlphaPairAvx2(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
    const __m256i hi =
        SourceAlphaPairAvx2(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
  EndAvx2();
  SourceAlphaRunBase(dst + i, src + i, n - i);
}

STANDIN_AVX2 void ConstantFactorRunAvx2(DWORD* dst, const uint16_t (&fd)[8], const uint16_t (&k)[8],
                                        int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i vfd =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fd)));
  const __m256i vk =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k)));
  const __m256i m257 = _mm256_set1_epi16(257);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i lo = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), vfd), vk), m257);
    const __m256i hi = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), vfd), vk), m257);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
  EndAvx2();
  ConstantFactorRunBase(dst + i, fd, k, n - i);
}

STANDIN_AVX2 void FillRunAvx2(DWORD* dst, DWORD color, int n, bool* streamed) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(color));
  int i = 0;
  if (streamed && n >= kStreamPixels) {
    // Long runs bypass the cache: nothing of the old contents is needed.
    const int head = StreamHead(dst, n);
    FillRunBase(dst, color, head);
    for (i = head; i + 8 <= n; i += 8) _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), c);
    *streamed = true;
  } else {
    for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), c);
  }
  EndAvx2();
  FillRunBase(dst + i, color, n - i);
}

STANDIN_AVX2 void FillDepthAvx2(uint32_t* dst, uint32_t value, int n) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(value));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i* p = reinterpret_cast<__m256i*>(dst + i);
    const __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
    if (_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi32(a, c), _mm256_cmpeq_epi32(b, c))) != -1) {
      _mm256_storeu_si256(p, c);
      _mm256_storeu_si256(p + 1, c);
    }
  }
  EndAvx2();
  FillDepthBase(dst + i, value, n - i);
}

#endif

void AddSaturateConstantRun(DWORD* dst, DWORD color, int n, [[maybe_unused]] bool avx2) {
#if defined(STANDIN_HAVE_AVX2)
  if (UseAvx2(avx2)) return AddSaturateConstantRunAvx2(dst, color, n);
#endif
  AddSaturateConstantRunBase(dst, color, n);
}

void SourceAlphaRun(DWORD* dst, const DWORD* src, int n, [[maybe_unused]] bool avx2) {
#if defined(STANDIN_HAVE_AVX2)
  if (UseAvx2(avx2)) return SourceAlphaRunAvx2(dst, src, n);
#endif
  SourceAlphaRunBase(dst, src, n);
}

void ConstantFactorRun(DWORD* dst, const uint16_t (&fd)[8], const uint16_t (&k)[8], int n,
                       [[maybe_unused]] bool avx2) {
#if defined(STANDIN_HAVE_AVX2)
  if (UseAvx2(avx2)) return ConstantFactorRunAvx2(dst, fd, k, n);
#endif
  ConstantFactorRunBase(dst, fd, k, n);
}

// `streamed` null: ordinary stores only; otherwise long runs may stream,
// and set *streamed when they do.
void FillRun(DWORD* dst, DWORD color, int n, bool* streamed, [[maybe_unused]] bool avx2) {
#if defined(STANDIN_HAVE_AVX2)
  if (UseAvx2(avx2)) return FillRunAvx2(dst, color, n, streamed);
#else
  (void)streamed;
#endif
  FillRunBase(dst, color, n);
}

void FillDepth(uint32_t* dst, uint32_t value, int n, [[maybe_unused]] bool avx2) {
#if defined(STANDIN_HAVE_AVX2)
  if (UseAvx2(avx2)) return FillDepthAvx2(dst, value, n);
#endif
  FillDepthBase(dst, value, n);
}

// Colours of pixels that passed every test, written by kind.
void ColorRun(const OutputState& out, ColorKind kind, DWORD* dst, const DWORD* src, int n,
              bool avx2) {
  switch (kind) {
    case ColorKind::kStore: memcpy(dst, src, sizeof(DWORD) * static_cast<size_t>(n)); break;
    case ColorKind::kAddSaturate: AddSaturateRun(dst, src, n, avx2); break;
    case ColorKind::kSourceAlpha: SourceAlphaRun(dst, src, n, avx2); break;
    default:
      for (int i = 0; i < n; ++i) {
        const DWORD d = dst[i];
        const DWORD b = out.blend.enabled ? BlendPixel(out.blend, src[i], d) : src[i];
        dst[i] = (b & out.writeMask) | (d & ~out.writeMask);
      }
      break;
  }
}

// A constant colour: the factors, when they can be applied in 16 bits.
struct ConstantBlend {
  bool usable = false;
  uint16_t fd[8];
  uint16_t k[8];
};

ConstantBlend MakeConstantBlend(const OutputState& out, DWORD color) {
  ConstantBlend cb;
  const BlendState& b = out.blend;
  if (out.writeMask != 0xFFFFFFFF || b.op != D3DBLENDOP_ADD || b.opAlpha != D3DBLENDOP_ADD)
    return cb;
  if (!FactorIgnoresTarget(b.src) || !FactorIgnoresTarget(b.dst) ||
      !FactorIgnoresTarget(b.srcAlpha) || !FactorIgnoresTarget(b.dstAlpha))
    return cb;
  for (int c = 0; c < 4; ++c) {
    const int shift = 8 * c;
    const bool alpha = c == 3;
    const uint32_t fs = BlendFactorByte(alpha ? b.srcAlpha : b.src, shift, color, 0, b.factor);
    const uint32_t fd = BlendFactorByte(alpha ? b.dstAlpha : b.dst, shift, color, 0, b.factor);
    const uint32_t k = ByteAt(color, shift) * fs + 128;
    if (255 * fd + k > 65535) return cb;
    cb.fd[c] = cb.fd[c + 4] = static_cast<uint16_t>(fd);
    cb.k[c] = cb.k[c + 4] = static_cast<uint16_t>(k);
  }
  cb.usable = true;
  return cb;
}

void ConstantColorRun(SpanWriteScratch& s, const OutputState& out, ColorKind kind,
                      const ConstantBlend& cb, DWORD* dst, DWORD color, int n) {
  switch (kind) {
    case ColorKind::kStore: FillRun(dst, color, n, &s.streamed, s.avx2); return;
    case ColorKind::kAddSaturate: AddSaturateConstantRun(dst, color, n, s.avx2); return;
    default: break;
  }
  if (cb.usable) {
    ConstantFactorRun(dst, cb.fd, cb.k, n, s.avx2);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const DWORD d = dst[i];
    const DWORD b = out.blend.enabled ? BlendPixel(out.blend, color, d) : color;
    dst[i] = (b & out.writeMask) | (d & ~out.writeMask);
  }
}

const bool* AlphaPasses(AlphaPassTable& t, const OutputState& out) {
  if (!t.built || t.func != out.alphaFunc || t.ref != out.alphaRef) {
    for (uint32_t a = 0; a < 256; ++a) t.pass[a] = CompareValues(out.alphaFunc, a, out.alphaRef);
    t.built = true;
    t.func = out.alphaFunc;
    t.ref = out.alphaRef;
  }
  return t.pass;
}

// Runs the alpha and depth tests pixel by pixel (writing depth for the
// survivors) and hands each run of survivors to `run(first, last)`. A depth
// test with one outcome for the whole span (`uniformDepth` 1) reads nothing.
template <typename Run>
void SurvivorRuns(SpanWriteScratch& s, const OutputState& out, uint32_t* depthRow, int xl, int xr,
                  const DWORD* src, size_t srcStep, const SpanDepth& depth, int uniformDepth,
                  Run run) {
  const bool writeDepth = !DepthWritesChangeNothing(out, depth);
  const bool testDepth = out.depthTest && uniformDepth < 0;
  const bool* alphaPasses = out.alphaTest ? AlphaPasses(s.alphaPass, out) : nullptr;
  int start = -1;
  for (int x = xl; x <= xr; ++x) {
    const int i = x - xl;
    bool pass = true;
    if (alphaPasses) pass = alphaPasses[src[static_cast<size_t>(i) * srcStep] >> 24];
    if (pass && out.depthTest) {
      const uint32_t z = DepthAt(depth, i);
      if (testDepth) pass = CompareValues(out.depthFunc, z, depthRow[x]);
      if (pass && writeDepth) depthRow[x] = z;
    }
    if (pass) {
      if (start < 0) start = x;
    } else if (start >= 0) {
      run(start, x - 1);
      start = -1;
    }
  }
  if (start >= 0) run(start, xr);
  if (writeDepth && depth.row) depth.row->uniform = false;
}

}  // namespace

void AddSaturateRun(DWORD* dst, const DWORD* src, int n, [[maybe_unused]] bool avx2) {
#if defined(STANDIN_HAVE_AVX2)
  if (UseAvx2(avx2)) return AddSaturateRunAvx2(dst, src, n);
#endif
  AddSaturateRunBase(dst, src, n);
}

bool RasterHasAvx2() { return g_cpuHasAvx2; }

void OrderStreamedStores() {
#if defined(STANDIN_SSE2)
  _mm_sfence();
#endif
}

void PrepareOutput(OutputState* out) {
  out->colorKind = -1;
  out->colorKind = static_cast<int>(ClassifyBlend(*out));
}

void FillPixels(DWORD* dst, DWORD value, size_t n, bool avx2) {
  // Ordinary stores: what a clear writes is drawn over or blended with
  // soon after, and finding it in the cache pays more than not reading the
  // lines first.
  constexpr size_t kChunk = size_t(1) << 20;
  while (n > 0) {
    const size_t part = n < kChunk ? n : kChunk;
    FillRun(dst, value, static_cast<int>(part), nullptr, avx2);
    dst += part;
    n -= part;
  }
}

bool OutputIsPlainStore(const OutputState& out, const SpanDepth& depth) {
  return !out.alphaTest && UniformDepthTest(out, depth) == 1 &&
         ClassifyColor(out) == ColorKind::kStore;
}

bool OutputIsPlainAdd(const OutputState& out, const SpanDepth& depth) {
  return !out.alphaTest && ClassifyColor(out) == ColorKind::kAddSaturate &&
         UniformDepthTest(out, depth) == 1;
}

void WriteSpanDepth(SpanWriteScratch& s, const OutputState& out, uint32_t* depthRow, int xl, int xr,
                    const SpanDepth& depth) {
  if (DepthWritesChangeNothing(out, depth)) return;
  const int n = xr - xl + 1;
  if (!depth.constant) {
    memcpy(depthRow + xl, depth.values, sizeof(uint32_t) * static_cast<size_t>(n));
    if (depth.row) depth.row->uniform = false;
    return;
  }
  if (depth.row && depth.row->uniform) {
    // Every pixel changes: no need to look first.
    FillRun(reinterpret_cast<DWORD*>(depthRow + xl), depth.value, n, &s.streamed, s.avx2);
  } else {
    FillDepth(depthRow + xl, depth.value, n, s.avx2);
  }
  if (depth.row) {
    const bool wholeRow = xl == 0 && xr == depth.rowWidth - 1;
    depth.row->uniform = wholeRow;
    depth.row->value = depth.value;
  }
}

void WriteSpan(SpanWriteScratch& s, const OutputState& out, DWORD* colorRow, uint32_t* depthRow,
               int xl, int xr, const DWORD* src, const SpanDepth& depth, bool fast) {
  if (!fast) {
    WriteSpanReference(out, colorRow, depthRow, xl, xr, src, 1, depth);
    return;
  }
  const int uniformDepth = UniformDepthTest(out, depth);
  if (uniformDepth == 0) return;
  const ColorKind kind = ClassifyColor(out);
  if (!out.alphaTest && uniformDepth == 1) {
    WriteSpanDepth(s, out, depthRow, xl, xr, depth);
    ColorRun(out, kind, colorRow + xl, src, xr - xl + 1, s.avx2);
    return;
  }
  if (kind == ColorKind::kAddSaturate && uniformDepth == 1 &&
      DepthWritesChangeNothing(out, depth)) {
    // Adding nothing leaves a pixel as it was: the pixels that fail the
    // alpha test add zero instead of splitting the span into runs.
    const bool* passes = AlphaPasses(s.alphaPass, out);
    DWORD* masked = s.masked;
    for (int x = xl; x <= xr; x += kMaxSpanPixels) {
      const int n = xr - x + 1 < kMaxSpanPixels ? xr - x + 1 : kMaxSpanPixels;
      const DWORD* in = src + (x - xl);
      for (int i = 0; i < n; ++i) masked[i] = passes[in[i] >> 24] ? in[i] : 0;
      AddSaturateRun(colorRow + x, masked, n, s.avx2);
    }
    return;
  }
  SurvivorRuns(s, out, depthRow, xl, xr, src, 1, depth, uniformDepth, [&](int first, int last) {
    ColorRun(out, kind, colorRow + first, src + (first - xl), last - first + 1, s.avx2);
  });
}

void WriteSpanConstant(SpanWriteScratch& s, const OutputState& out, DWORD* colorRow,
                       uint32_t* depthRow, int xl, int xr, DWORD color, const SpanDepth& depth,
                       bool fast) {
  if (!fast) {
    WriteSpanReference(out, colorRow, depthRow, xl, xr, &color, 0, depth);
    return;
  }
  if (out.alphaTest && !CompareValues(out.alphaFunc, color >> 24, out.alphaRef)) return;
  const int uniformDepth = UniformDepthTest(out, depth);
  if (uniformDepth == 0) return;
  const ColorKind kind = ClassifyColor(out);
  const ConstantBlend cb = MakeConstantBlend(out, color);
  if (uniformDepth == 1) {
    WriteSpanDepth(s, out, depthRow, xl, xr, depth);
    ConstantColorRun(s, out, kind, cb, colorRow + xl, color, xr - xl + 1);
    return;
  }
  OutputState tests = out;
  tests.alphaTest = false;  // decided above for the whole span
  SurvivorRuns(s, tests, depthRow, xl, xr, &color, 0, depth, uniformDepth,
               [&](int first, int last) {
                 ConstantColorRun(s, out, kind, cb, colorRow + first, color, last - first + 1);
               });
}

}  // namespace standin
