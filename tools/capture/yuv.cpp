#include "yuv.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define YUV_HAVE_AVX2 1
#define YUV_AVX2 __attribute__((target("avx2")))
#endif

namespace {

// Coefficients in 1/32768ths, small enough for 16-bit multiplies: the BT.709
// matrix scaled to the limited ranges (219 steps of Y, 224 of Cb and Cr).
constexpr int kShift = 15;
constexpr int Q(double v) { return static_cast<int>(v * (1 << kShift) + (v < 0 ? -0.5 : 0.5)); }
constexpr double kYScale = 219.0 / 255.0;
constexpr double kCScale = 224.0 / 255.0;
constexpr int kYR = Q(0.2126 * kYScale);
constexpr int kYG = Q(0.7152 * kYScale);
constexpr int kYB = Q(0.0722 * kYScale);
constexpr int kUR = Q(-0.2126 / 1.8556 * kCScale);
constexpr int kUG = Q(-0.7152 / 1.8556 * kCScale);
constexpr int kUB = Q(0.5 * kCScale);
constexpr int kVR = Q(0.5 * kCScale);
constexpr int kVG = Q(-0.7152 / 1.5748 * kCScale);
constexpr int kVB = Q(-0.0722 / 1.5748 * kCScale);
// Offsets with the rounding half folded in; chroma works on sums of four.
constexpr int kYAdd = (16 << kShift) + (1 << (kShift - 1));
constexpr int kCAdd = (128 << (kShift + 2)) + (1 << (kShift + 1));

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Converts columns [from, width) of one pair of rows.
void PairScalar(const uint32_t* a, const uint32_t* b, int from, int width, uint8_t* ya, uint8_t* yb,
                uint8_t* u, uint8_t* v) {
  for (int x = from; x < width; x += 2) {
    const uint32_t p[4] = {a[x], a[x + 1], b[x], b[x + 1]};
    uint8_t* const y[4] = {ya + x, ya + x + 1, yb + x, yb + x + 1};
    int rs = 0, gs = 0, bs = 0;
    for (int k = 0; k < 4; ++k) {
      const int r = (p[k] >> 16) & 255, g = (p[k] >> 8) & 255, bl = p[k] & 255;
      *y[k] = Clamp((kYR * r + kYG * g + kYB * bl + kYAdd) >> kShift);
      rs += r;
      gs += g;
      bs += bl;
    }
    u[x / 2] = Clamp((kUR * rs + kUG * gs + kUB * bs + kCAdd) >> (kShift + 2));
    v[x / 2] = Clamp((kVR * rs + kVG * gs + kVB * bs + kCAdd) >> (kShift + 2));
  }
}

#if defined(__SSE2__)
// Sums the pairs of 32-bit lanes of two madd results: [a0+a1, a2+a3, b0+b1, b2+b3].
inline __m128i PairSums(__m128i a, __m128i b) {
  const __m128 fa = _mm_castsi128_ps(a);
  const __m128 fb = _mm_castsi128_ps(b);
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_add_epi32(even, odd);
}

// Luma of four pixels as 32-bit lanes.
inline __m128i Luma4(__m128i pixels, __m128i coefficients, __m128i add) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), coefficients);
  const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), coefficients);
  return _mm_srai_epi32(_mm_add_epi32(PairSums(lo, hi), add), kShift);
}

// The B, G, R, A sums of the two 2x2 blocks in four columns of two rows,
// as 16-bit lanes [block 0 | block 1].
inline __m128i BlockSums(__m128i top, __m128i bottom) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
  const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
  return _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)),
                            _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
}

// One chroma plane's values for four blocks as 32-bit lanes.
inline __m128i Chroma4(__m128i blocks01, __m128i blocks23, __m128i coefficients, __m128i add) {
  const __m128i sums =
      PairSums(_mm_madd_epi16(blocks01, coefficients), _mm_madd_epi16(blocks23, coefficients));
  return _mm_srai_epi32(_mm_add_epi32(sums, add), kShift + 2);
}

// Sixteen columns at a time; returns the first column not done.
int PairSse2(const uint32_t* a, const uint32_t* b, int width, uint8_t* ya, uint8_t* yb, uint8_t* u,
             uint8_t* v) {
  // Memory order of a pixel is B, G, R, A.
  const __m128i yc = _mm_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
  const __m128i uc = _mm_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
  const __m128i vc = _mm_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
  const __m128i yAdd = _mm_set1_epi32(kYAdd);
  const __m128i cAdd = _mm_set1_epi32(kCAdd);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i top[4], bottom[4];
    for (int k = 0; k < 4; ++k) {
      top[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x + 4 * k));
      bottom[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x + 4 * k));
    }
    const __m128i ta = _mm_packs_epi32(Luma4(top[0], yc, yAdd), Luma4(top[1], yc, yAdd));
    const __m128i tb = _mm_packs_epi32(Luma4(top[2], yc, yAdd), Luma4(top[3], yc, yAdd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ya + x), _mm_packus_epi16(ta, tb));
    const __m128i ba = _mm_packs_epi32(Luma4(bottom[0], yc, yAdd), Luma4(bottom[1], yc, yAdd));
    const __m128i bb = _mm_packs_epi32(Luma4(bottom[2], yc, yAdd), Luma4(bottom[3], yc, yAdd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yb + x), _mm_packus_epi16(ba, bb));

    __m128i blocks[4];
    for (int k = 0; k < 4; ++k) blocks[k] = BlockSums(top[k], bottom[k]);
    const __m128i uw = _mm_packs_epi32(Chroma4(blocks[0], blocks[1], uc, cAdd),
                                       Chroma4(blocks[2], blocks[3], uc, cAdd));
    const __m128i vw = _mm_packs_epi32(Chroma4(blocks[0], blocks[1], vc, cAdd),
                                       Chroma4(blocks[2], blocks[3], vc, cAdd));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm_packus_epi16(uw, uw));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_packus_epi16(vw, vw));
  }
  return x;
}
#endif

#if defined(YUV_HAVE_AVX2)
// The SSE2 loop's arithmetic on two sixteen-column groups at once, one in
// each 128-bit lane (AVX2 packs and shuffles stay within a lane): the
// results come out in column order for luma and need one permute for chroma.
YUV_AVX2 inline __m256i PairSumsAvx2(__m256i a, __m256i b) {
  const __m256 fa = _mm256_castsi256_ps(a);
  const __m256 fb = _mm256_castsi256_ps(b);
  const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm256_add_epi32(even, odd);
}

YUV_AVX2 inline __m256i Luma8(__m256i pixels, __m256i coefficients, __m256i add) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(pixels, zero), coefficients);
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(pixels, zero), coefficients);
  return _mm256_srai_epi32(_mm256_add_epi32(PairSumsAvx2(lo, hi), add), kShift);
}

YUV_AVX2 inline __m256i BlockSumsAvx2(__m256i top, __m256i bottom) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo =
      _mm256_add_epi16(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(bottom, zero));
  const __m256i hi =
      _mm256_add_epi16(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(bottom, zero));
  return _mm256_unpacklo_epi64(_mm256_add_epi16(lo, _mm256_srli_si256(lo, 8)),
                               _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8)));
}

YUV_AVX2 inline __m256i Chroma8(__m256i blocks01, __m256i blocks23, __m256i coefficients,
                                __m256i add) {
  const __m256i sums = PairSumsAvx2(_mm256_madd_epi16(blocks01, coefficients),
                                    _mm256_madd_epi16(blocks23, coefficients));
  return _mm256_srai_epi32(_mm256_add_epi32(sums, add), kShift + 2);
}

// Four pixels from column x in the low lane and from x + 16 in the high one.
YUV_AVX2 inline __m256i LoadLanes(const uint32_t* row, int x) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 16)), 1);
}

// Thirty-two columns at a time; returns the first column not done.
YUV_AVX2 int PairAvx2(const uint32_t* a, const uint32_t* b, int width, uint8_t* ya, uint8_t* yb,
                      uint8_t* u, uint8_t* v) {
  const __m256i yc =
      _mm256_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0);
  const __m256i uc =
      _mm256_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0);
  const __m256i vc =
      _mm256_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0);
  const __m256i yAdd = _mm256_set1_epi32(kYAdd);
  const __m256i cAdd = _mm256_set1_epi32(kCAdd);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i top[4], bottom[4];
    for (int k = 0; k < 4; ++k) {
      top[k] = LoadLanes(a, x + 4 * k);
      bottom[k] = LoadLanes(b, x + 4 * k);
    }
    const __m256i ta = _mm256_packs_epi32(Luma8(top[0], yc, yAdd), Luma8(top[1], yc, yAdd));
    const __m256i tb = _mm256_packs_epi32(Luma8(top[2], yc, yAdd), Luma8(top[3], yc, yAdd));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ya + x), _mm256_packus_epi16(ta, tb));
    const __m256i ba = _mm256_packs_epi32(Luma8(bottom[0], yc, yAdd), Luma8(bottom[1], yc, yAdd));
    const __m256i bb = _mm256_packs_epi32(Luma8(bottom[2], yc, yAdd), Luma8(bottom[3], yc, yAdd));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(yb + x), _mm256_packus_epi16(ba, bb));

    __m256i blocks[4];
    for (int k = 0; k < 4; ++k) blocks[k] = BlockSumsAvx2(top[k], bottom[k]);
    const __m256i uw = _mm256_packs_epi32(Chroma8(blocks[0], blocks[1], uc, cAdd),
                                          Chroma8(blocks[2], blocks[3], uc, cAdd));
    const __m256i vw = _mm256_packs_epi32(Chroma8(blocks[0], blocks[1], vc, cAdd),
                                          Chroma8(blocks[2], blocks[3], vc, cAdd));
    // Each lane's eight chroma bytes sit in its low half: gather the halves.
    const __m256i uv =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(uw, vw), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(uv, 1));
  }
  // The SSE2 code after this in the thread would run slowly with the upper
  // halves in use.
  _mm256_zeroupper();
  return x;
}

bool CpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

void Convert(const uint32_t* pixels, size_t pitch, int width, int height, const YuvPlanes& out,
             YuvPath path) {
  for (int row = 0; row + 1 < height; row += 2) {
    const uint32_t* a = pixels + static_cast<size_t>(row) * pitch;
    const uint32_t* b = a + pitch;
    uint8_t* ya = out.y + static_cast<ptrdiff_t>(row) * out.yPitch;
    uint8_t* yb = ya + out.yPitch;
    uint8_t* u = out.u + static_cast<ptrdiff_t>(row / 2) * out.uPitch;
    uint8_t* v = out.v + static_cast<ptrdiff_t>(row / 2) * out.vPitch;
    int done = 0;
#if defined(YUV_HAVE_AVX2)
    if (path == YuvPath::kAvx2) done = PairAvx2(a, b, width, ya, yb, u, v);
#endif
#if defined(__SSE2__)
    if (path != YuvPath::kScalar)
      done += PairSse2(a + done, b + done, width - done, ya + done, yb + done, u + done / 2,
                       v + done / 2);
#endif
    PairScalar(a, b, done, width, ya, yb, u, v);
  }
}

}  // namespace

bool YuvPathAvailable(YuvPath path) {
  switch (path) {
    case YuvPath::kScalar: return true;
    case YuvPath::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case YuvPath::kAvx2:
#if defined(YUV_HAVE_AVX2)
      return CpuHasAvx2();
#else
      return false;
#endif
  }
  return false;
}

void ConvertToYuv420(const uint32_t* pixels, size_t pitch, int width, int height,
                     const YuvPlanes& out) {
  const YuvPath path = YuvPathAvailable(YuvPath::kAvx2)   ? YuvPath::kAvx2
                       : YuvPathAvailable(YuvPath::kSse2) ? YuvPath::kSse2
                                                          : YuvPath::kScalar;
  Convert(pixels, pitch, width, height, out, path);
}

void ConvertToYuv420Using(YuvPath path, const uint32_t* pixels, size_t pitch, int width, int height,
                          const YuvPlanes& out) {
  Convert(pixels, pitch, width, height, out, YuvPathAvailable(path) ? path : YuvPath::kScalar);
}
