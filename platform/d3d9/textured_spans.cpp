// Shading textured spans (see textured_spans.h).
//
// The filtered columns hold (t0 * (256 - fy) + t1 * fy) / 2 + 64: halved to
// fit signed 16-bit arithmetic, and with the rounding term of the final
// shift folded in (the column weights always sum to 256, so 64 per column
// adds exactly the 16384 that FilterBilinear adds).
#include "d3d9/textured_spans.h"

#include <string.h>

#include "d3d9/device.h"
#include "d3d9/pixel.h"
#include "d3d9/simd.h"

namespace standin {
namespace {

// Looks up the non-adjacent tap pair (a, b) among those already recorded and returns its index, so
// every pixel with the same pair shares one entry. A new pair is appended. Once kMaxSpecialPairs
// are held it returns -1, and PrepareTexturedSpans then gives up.
int FindOrAddSpecial(ColumnTables& t, int a, int b) {
  for (int m = 0; m < t.specialCount; ++m)
    if (t.specialA[m] == a && t.specialB[m] == b) return m;
  if (t.specialCount == kMaxSpecialPairs) return -1;
  t.specialA[t.specialCount] = a;
  t.specialB[t.specialCount] = b;
  return t.specialCount++;
}

// Stores pixel i's horizontal weights twice. weights[i] repeats (first, second) for each of the
// four channels, matching the interleaved layout MakePair gives sc.pairs. weights1[i] packs first
// in the low half and second in the high half, matching sc.pairs1. One multiply-add then gives
// first * column a + second * column b. Every caller passes weights that sum to 256.
void SetWeights(ColumnTables& t, int i, int first, int second) {
  for (int c = 0; c < 4; ++c) {
    t.weights[i][2 * c] = static_cast<int16_t>(first);
    t.weights[i][2 * c + 1] = static_cast<int16_t>(second);
  }
  t.weights1[i] =
      static_cast<int32_t>(static_cast<uint32_t>(first) | (static_cast<uint32_t>(second) << 16));
}

// Worked number: t0 = t1 = 255 gives 255 * 256 / 2 + 64 = 32704, still below 32767. A later
// multiply-add by weights summing to 256 gives 32704 * 256 >> 15 = 255.
inline int16_t FilteredValue(uint32_t t0, uint32_t t1, int fy) {
  return static_cast<int16_t>(
      ((static_cast<int>(t0) * (256 - fy) + static_cast<int>(t1) * fy) >> 1) + 64);
}

// Vertically filtered column c of rows j0, j1 into sc.filtered.
void FilterColumnScalar(TexturedScratch& sc, const SamplerView& view, int level, bool single, int c,
                        int j0, int j1, int fy) {
  // FetchTexel gives the texel with channel ch in bits 8*ch. Column c's result lands at
  // filtered[c] for one-channel texels and at filtered[4c .. 4c+3] otherwise, the same places the
  // vector loops write.
  const DWORD t0 = FetchTexel(view, level, c, j0), t1 = FetchTexel(view, level, c, j1);
  if (single) {
    // A8 keeps its value in the top byte, L8 in the bottom one.
    const int shift = view.format == D3DFMT_A8 ? 24 : 0;
    sc.filtered[c] = FilteredValue(ByteAt(t0, shift), ByteAt(t1, shift), fy);
    return;
  }
  int16_t* out = sc.filtered + 4 * static_cast<size_t>(c);
  for (int ch = 0; ch < 4; ++ch)
    out[ch] = FilteredValue(ByteAt(t0, 8 * ch), ByteAt(t1, 8 * ch), fy);
}

#if defined(STANDIN_HAVE_AVX2)

// The AVX2 halves of the loops below; each returns how far it got, the rest
// is left to the SSE2 and scalar code.

STANDIN_AVX2 int FilterColumnsAvx2(TexturedScratch& sc, const SamplerView& view, int level,
                                   bool single, int c, int last, int j0, int j1, int fy) {
  // Column c of row j is read straight from the level's bytes, at bits + j * pitch + c * bytes per
  // texel. A step is taken only when all its columns lie up to last, so nothing past column last
  // is read.
  const TextureLevel& l = view.texture->level(level);
  const BYTE* row0 = l.bits.data() + static_cast<size_t>(j0) * static_cast<size_t>(l.pitch);
  const BYTE* row1 = l.bits.data() + static_cast<size_t>(j1) * static_cast<size_t>(l.pitch);
  // The 16-bit products a * (256 - fy) and b * fy sum to at most 255 * 256 = 65280, which fits 16
  // unsigned bits. That is why the sum is halved with a logical shift, not an arithmetic one.
  const __m256i w0 = _mm256_set1_epi16(static_cast<int16_t>(256 - fy));
  const __m256i w1 = _mm256_set1_epi16(static_cast<int16_t>(fy));
  const __m256i round = _mm256_set1_epi16(64);
  if (single) {
    // Sixteen one-byte texels a step, widened to 16-bit lanes.
    for (; c + 16 <= last + 1; c += 16) {
      const __m256i a =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + c)));
      const __m256i b =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + c)));
      const __m256i v = _mm256_add_epi16(
          _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1)),
                            1),
          round);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sc.filtered + c), v);
    }
    return c;
  }
  // The fourth byte of an X8R8G8B8 texel is forced to 255, so the filtered alpha comes out opaque.
  // Other formats keep the byte they have.
  const __m128i alpha =
      _mm_set1_epi32(view.format == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
  // Four texels (16 bytes) a step, giving 16 values at filtered[4c ..].
  for (; c + 4 <= last + 1; c += 4) {
    const size_t offset = 4 * static_cast<size_t>(c);
    const __m256i a = _mm256_cvtepu8_epi16(
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + offset)), alpha));
    const __m256i b = _mm256_cvtepu8_epi16(
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + offset)), alpha));
    const __m256i v = _mm256_add_epi16(
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1)),
                          1),
        round);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sc.filtered + offset), v);
  }
  return c;
}

// Four four-channel texel columns from `offset` filtered.
STANDIN_AVX2 inline __m256i FilterFourAvx2(const BYTE* row0, const BYTE* row1, size_t offset,
                                           __m128i alpha, __m256i w0, __m256i w1, __m256i round) {
  const __m256i a = _mm256_cvtepu8_epi16(
      _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + offset)), alpha));
  const __m256i b = _mm256_cvtepu8_epi16(
      _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + offset)), alpha));
  return _mm256_add_epi16(
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1)), 1),
      round);
}

// Four-channel texels: the pairs first.. (columns from first) filtered and
// paired in registers, without going through sc.filtered; each step's last
// four columns are the next step's first. Returns the first pair not made:
// the last few are left to FilterColumns and MakePairs.
STANDIN_AVX2 int FilterPairsAvx2(TexturedScratch& sc, const SamplerView& view, int level, int first,
                                 int last, int j0, int j1, int fy) {
  const TextureLevel& l = view.texture->level(level);
  const BYTE* row0 = l.bits.data() + static_cast<size_t>(j0) * static_cast<size_t>(l.pitch);
  const BYTE* row1 = l.bits.data() + static_cast<size_t>(j1) * static_cast<size_t>(l.pitch);
  const __m256i w0 = _mm256_set1_epi16(static_cast<int16_t>(256 - fy));
  const __m256i w1 = _mm256_set1_epi16(static_cast<int16_t>(fy));
  const __m256i round = _mm256_set1_epi16(64);
  const __m128i alpha =
      _mm_set1_epi32(view.format == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
  int k = first;
  // Pairs k .. k+3 need columns k .. k+4; the step reads up to k+7, and
  // columns up to last+1 are there to read.
  if (k + 7 > last + 1) return k;
  // x holds columns k..k+3, four values each, two columns per 128-bit lane. Only z is filtered
  // afresh each step, so each column is filtered once.
  __m256i x = FilterFourAvx2(row0, row1, 4 * static_cast<size_t>(k), alpha, w0, w1, round);
  for (; k + 7 <= last + 1; k += 4) {
    // z holds columns k+4..k+7. The lane swap puts k+2, k+3 beside k+4, k+5, and the 8-byte shift
    // then takes one column from each side in each lane.
    const __m256i z =
        FilterFourAvx2(row0, row1, 4 * static_cast<size_t>(k + 4), alpha, w0, w1, round);
    // Columns k+1 .. k+4.
    const __m256i y = _mm256_alignr_epi8(_mm256_permute2x128_si256(x, z, 0x21), x, 8);
    // Within each lane, unpacklo interleaves x's first column with y's first column and unpackhi
    // their second columns. lo thus gives pairs k and k+2 and hi gives k+1 and k+3, in MakePair's
    // channel-interleaved order. The permutes store k, k+1 together, then k+2, k+3.
    const __m256i lo = _mm256_unpacklo_epi16(x, y), hi = _mm256_unpackhi_epi16(x, y);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sc.pairs[k]),
                        _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sc.pairs[k + 2]),
                        _mm256_permute2x128_si256(lo, hi, 0x31));
    // Carrying z over keeps columns k+4..k+7 from being filtered twice.
    x = z;
  }
  return k;
}

STANDIN_AVX2 int MakePairsAvx2(TexturedScratch& sc, bool single, int k, int last) {
  if (single) {
    // Pairs k .. k+15 from columns k .. k+16.
    for (; k + 16 <= last + 1; k += 16) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sc.filtered + k));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sc.filtered + k + 1));
      // a holds columns k..k+15 and b the same shifted by one. Interleaving lane by lane gives
      // 32-bit pairs k..k+3 and k+4..k+7 in the first lane and k+8..k+15 in the second. The
      // permutes put them back in order, eight per store.
      const __m256i lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sc.pairs1 + k),
                          _mm256_permute2x128_si256(lo, hi, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sc.pairs1 + k + 8),
                          _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return k;
  }
  // Pairs k .. k+3 from columns k .. k+4.
  for (; k + 4 <= last + 1; k += 4) {
    // ab is columns k..k+3 and bc is columns k+1..k+4. Interleaving each lane's low and high
    // halves pairs every column with the next: k and k+2 from lo, k+1 and k+3 from hi.
    const __m256i ab = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(sc.filtered + 4 * static_cast<size_t>(k)));
    const __m256i bc = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(sc.filtered + 4 * static_cast<size_t>(k) + 4));
    const __m256i lo = _mm256_unpacklo_epi16(ab, bc), hi = _mm256_unpackhi_epi16(ab, bc);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sc.pairs[k]),
                        _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sc.pairs[k + 2]),
                        _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return k;
}

// pair holds byte offsets into sc.pairs (t.pairOffset), so two pixels' entries reach the two lanes
// without scaling. The aligned loads need each entry on a 16-byte boundary. weights[i] and
// weights[i+1] lie back to back and are read in one load. Each 32-bit sum is shifted down by 15 to
// a channel value.
STANDIN_AVX2 inline __m256i BlendTwoAvx2(TexturedScratch& sc, const intptr_t* pair,
                                         const int16_t (*weights)[8], int i) {
  const char* base = reinterpret_cast<const char*>(sc.pairs);
  const __m256i p = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(base + pair[i]))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(base + pair[i + 1])), 1);
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights[i]));
  return _mm256_srai_epi32(_mm256_madd_epi16(p, w), 15);
}

STANDIN_AVX2 inline __m256i BlendEightAvx2(TexturedScratch& sc, const intptr_t* pair,
                                           const int16_t (*weights)[8], int i) {
  // Packing works within 128-bit lanes: the eight pixels come out as
  // 0 2 4 6 | 1 3 5 7 and are put back in order at the end.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // packs narrows the channel sums to 16 bits and packus narrows them to bytes, clamping to
  // 0..255. a holds pixels i, i+2 | i+1, i+3 and b holds i+4, i+6 | i+5, i+7.
  const __m256i a = _mm256_packs_epi32(BlendTwoAvx2(sc, pair, weights, i),
                                       BlendTwoAvx2(sc, pair, weights, i + 2));
  const __m256i b = _mm256_packs_epi32(BlendTwoAvx2(sc, pair, weights, i + 4),
                                       BlendTwoAvx2(sc, pair, weights, i + 6));
  return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
}

// `first` pixels are left to the caller (to reach a 32-byte boundary when
// streaming); returns how far it got.
STANDIN_AVX2 int BlendColumnsAvx2(TexturedScratch& sc, const intptr_t* pair,
                                  const int16_t (*weights)[8], int first, int n, DWORD* out,
                                  bool stream) {
  int i = first;
  // Non-temporal 32-byte stores need out + i on a 32-byte boundary, which is why the caller shades
  // the head pixels itself. sc.streamed records that such stores were issued.
  if (stream) {
    for (; i + 8 <= n; i += 8)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                          BlendEightAvx2(sc, pair, weights, i));
    sc.streamed = true;
  } else {
    for (; i + 8 <= n; i += 8)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                          BlendEightAvx2(sc, pair, weights, i));
  }
  return i;
}

// With unitStep, pixel i+1 uses pair pair[i]+1, so eight pairs1 words come in one load; otherwise
// they are gathered. Each word holds two filtered columns and each weights1 word their weights, so
// one multiply-add blends a pixel. L8 fills the three colour bytes with alpha 255; A8 fills only
// alpha. With add, bytes are added to out, saturating at 255.
STANDIN_AVX2 int BlendColumnsSingleAvx2(TexturedScratch& sc, const int32_t* pair,
                                        const int32_t* weights, bool unitStep, bool luminance,
                                        bool add, int n, DWORD* out) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i p;
    if (unitStep)
      p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sc.pairs1 + pair[i]));
    else
      p = _mm256_setr_epi32(sc.pairs1[pair[i]], sc.pairs1[pair[i + 1]], sc.pairs1[pair[i + 2]],
                            sc.pairs1[pair[i + 3]], sc.pairs1[pair[i + 4]], sc.pairs1[pair[i + 5]],
                            sc.pairs1[pair[i + 6]], sc.pairs1[pair[i + 7]]);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i));
    const __m256i v = _mm256_srai_epi32(_mm256_madd_epi16(p, w), 15);
    __m256i c = luminance ? _mm256_or_si256(_mm256_or_si256(v, _mm256_slli_epi32(v, 8)),
                                            _mm256_or_si256(_mm256_slli_epi32(v, 16), opaque))
                          : _mm256_slli_epi32(v, 24);
    if (add) c = _mm256_adds_epu8(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), c);
  }
  return i;
}

#endif

// Fills sc.filtered for columns first..last inclusive. AVX2 steps run first when available, then
// SSE2 steps, then the remainder, each starting where the last stopped.
void FilterColumns(TexturedScratch& sc, const SamplerView& view, int level, bool single, int first,
                   int last, int j0, int j1, int fy) {
  int c = first;
#if defined(STANDIN_HAVE_AVX2)
  if (UseAvx2(sc.avx2)) c = FilterColumnsAvx2(sc, view, level, single, c, last, j0, j1, fy);
#endif
#if defined(STANDIN_SSE2)
  const TextureLevel& l = view.texture->level(level);
  const BYTE* row0 = l.bits.data() + static_cast<size_t>(j0) * static_cast<size_t>(l.pitch);
  const BYTE* row1 = l.bits.data() + static_cast<size_t>(j1) * static_cast<size_t>(l.pitch);
  const __m128i w0 = _mm_set1_epi16(static_cast<int16_t>(256 - fy));
  const __m128i w1 = _mm_set1_epi16(static_cast<int16_t>(fy));
  const __m128i round = _mm_set1_epi16(64);
  const __m128i zero = _mm_setzero_si128();
  auto filter = [&](__m128i a, __m128i b) {
    return _mm_add_epi16(
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, w0), _mm_mullo_epi16(b, w1)), 1), round);
  };
  if (single) {
    // Eight one-byte texels a step.
    for (; c + 8 <= last + 1; c += 8) {
      const __m128i a =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0 + c)), zero);
      const __m128i b =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1 + c)), zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sc.filtered + c), filter(a, b));
    }
  } else {
    const __m128i alpha =
        _mm_set1_epi32(view.format == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
    // Four texels a step. The low and high eight bytes are widened separately, giving columns c,
    // c+1 and c+2, c+3.
    for (; c + 4 <= last + 1; c += 4) {
      const __m128i a = _mm_or_si128(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 4 * static_cast<size_t>(c))),
          alpha);
      const __m128i b = _mm_or_si128(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 4 * static_cast<size_t>(c))),
          alpha);
      int16_t* out = sc.filtered + 4 * static_cast<size_t>(c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       filter(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                       filter(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
    }
  }
  // The last few columns: one more step on copies, which may be read past
  // their end, where the rows themselves may not.
  const int rest = last + 1 - c;
  if (rest > 0) {
    // rest is less than one SSE2 step (under 8 one-byte or 4 four-byte texels), so bytes is at
    // most 12 and fits the 16-byte copies. The zero fill is filtered as well, but only bytes
    // values are copied back.
    const size_t bytes = static_cast<size_t>(rest) * (single ? 1 : 4);
    const size_t at = static_cast<size_t>(c) * (single ? 1 : 4);
    alignas(16) BYTE in0[16] = {}, in1[16] = {};
    memcpy(in0, row0 + at, bytes);
    memcpy(in1, row1 + at, bytes);
    __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(in0));
    __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(in1));
    alignas(16) int16_t out[16];
    if (single) {
      _mm_store_si128(reinterpret_cast<__m128i*>(out),
                      filter(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
    } else {
      const __m128i alpha =
          _mm_set1_epi32(view.format == D3DFMT_X8R8G8B8 ? static_cast<int>(0xFF000000u) : 0);
      a = _mm_or_si128(a, alpha);
      b = _mm_or_si128(b, alpha);
      _mm_store_si128(reinterpret_cast<__m128i*>(out),
                      filter(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
      _mm_store_si128(reinterpret_cast<__m128i*>(out + 8),
                      filter(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
    }
    // Copies rest values for one-channel texels and 4 * rest for four-channel ones, one per byte
    // read.
    memcpy(sc.filtered + at, out, bytes * sizeof(int16_t));
    // Marks every column done, so the scalar loop below runs only when SSE2 code is not compiled
    // in.
    c = last + 1;
  }
#endif
  for (; c <= last; ++c) FilterColumnScalar(sc, view, level, single, c, j0, j1, fy);
}

// For one channel, column a goes in the low half and b in the high half of pairs1[index], the
// order weights1 expects. For four channels, a and b are interleaved channel by channel, the order
// weights expects.
void MakePair(TexturedScratch& sc, bool single, int index, int a, int b) {
  if (single) {
    sc.pairs1[index] =
        static_cast<int32_t>(static_cast<uint16_t>(sc.filtered[a]) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(sc.filtered[b])) << 16));
    return;
  }
  const int16_t* fa = sc.filtered + 4 * static_cast<size_t>(a);
  const int16_t* fb = sc.filtered + 4 * static_cast<size_t>(b);
  int16_t* p = sc.pairs[index];
  for (int ch = 0; ch < 4; ++ch) {
    p[2 * ch] = fa[ch];
    p[2 * ch + 1] = fb[ch];
  }
}

// Pair k combines columns k and k+1, so columns first..last+1 must already be in sc.filtered.
void MakePairs(TexturedScratch& sc, bool single, int first, int last) {
  int k = first;
#if defined(STANDIN_HAVE_AVX2)
  if (UseAvx2(sc.avx2)) k = MakePairsAvx2(sc, single, k, last);
#endif
#if defined(STANDIN_SSE2)
  if (single) {
    // Pairs (k, k+1) .. (k+7, k+8) from columns k .. k+8.
    for (; k + 8 <= last + 1; k += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sc.filtered + k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sc.filtered + k + 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sc.pairs1 + k), _mm_unpacklo_epi16(a, b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sc.pairs1 + k + 4), _mm_unpackhi_epi16(a, b));
    }
  } else {
    // Two pairs a step from columns k, k+1, k+2, hence k+2 <= last. The aligned stores rely on
    // each sc.pairs entry being 16-byte aligned.
    for (; k + 2 <= last; k += 2) {
      // Columns k, k+1, k+2 give pairs (k, k+1) and (k+1, k+2).
      const __m128i ab = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(sc.filtered + 4 * static_cast<size_t>(k)));
      const __m128i bc = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(sc.filtered + 4 * static_cast<size_t>(k) + 4));
      _mm_store_si128(reinterpret_cast<__m128i*>(sc.pairs[k]), _mm_unpacklo_epi16(ab, bc));
      _mm_store_si128(reinterpret_cast<__m128i*>(sc.pairs[k + 1]), _mm_unpackhi_epi16(ab, bc));
    }
  }
#endif
  // Whatever the vector steps left, one pair at a time.
  for (; k <= last; ++k) MakePair(sc, single, k, k, k + 1);
}

// Asks for texel rows the next pixel row will read, columns first..last,
// while this row is worked on: rows of a large texture are far apart and
// miss the cache otherwise.
void PrefetchTexels(const SamplerView& view, int level, int row, int first, int last) {
#if defined(STANDIN_SSE2)
  // Example of the range: 40 bytes starting 60 bytes into a line end at byte 99. Addresses 60 and
  // 124 are asked for, since 124 < 100 + 63, and these cover both lines the range touches.
  const TextureLevel& l = view.texture->level(level);
  const int bytes = static_cast<int>(BytesPerTexel(view.format));
  const char* begin = reinterpret_cast<const char*>(l.bits.data()) +
                      static_cast<size_t>(row) * static_cast<size_t>(l.pitch) +
                      static_cast<size_t>(first) * static_cast<size_t>(bytes);
  const char* end = begin + static_cast<size_t>(last - first + 1) * static_cast<size_t>(bytes);
  for (const char* p = begin; p < end + 63; p += 64) _mm_prefetch(p, _MM_HINT_T0);
#else
  (void)view, (void)level, (void)row, (void)first, (void)last;
#endif
}

// Maps each byte of each pixel in place through its own 256-entry table: lut[0] for the low byte
// up to lut[3] for the top (alpha) byte.
void ApplyLut(const TexturedSource& s, DWORD* out, int n) {
  for (int i = 0; i < n; ++i) {
    const DWORD c = out[i];
    out[i] = (static_cast<DWORD>(s.lut[3][c >> 24]) << 24) |
             (static_cast<DWORD>(s.lut[2][(c >> 16) & 0xFF]) << 16) |
             (static_cast<DWORD>(s.lut[1][(c >> 8) & 0xFF]) << 8) | s.lut[0][c & 0xFF];
  }
}

// Four-channel texels: each pixel blends its pair of filtered columns.
// `stream`: out is the target row and nothing else will change these pixels.
void BlendColumns(TexturedScratch& sc, const ColumnTables& t, int xl, int n, DWORD* out,
                  bool stream) {
  // The tables were built per pixel from t.x0, so a span starting at xl reads them from index xl -
  // t.x0.
  const int32_t* pair = t.pair + (xl - t.x0);
  const intptr_t* pairOffset = t.pairOffset + (xl - t.x0);
  const int16_t(*weights)[8] = t.weights + (xl - t.x0);
#if defined(STANDIN_SSE2)
  auto blend = [&](int i) {
    const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(sc.pairs[pair[i]]));
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(weights[i]));
    return _mm_srai_epi32(_mm_madd_epi16(p, w), 15);
  };
  int i = 0;
#if defined(STANDIN_HAVE_AVX2)
  if (UseAvx2(sc.avx2)) {
    // Streaming is used only for spans of at least kStreamPixels; shorter ones use ordinary
    // stores.
    if (stream && n >= kStreamPixels) {
      // The pixels before the first 32-byte boundary one at a time.
      const int head = StreamHead(out, n);
      for (; i < head; ++i) {
        const __m128i a = _mm_packs_epi32(blend(i), blend(i));
        out[i] = static_cast<DWORD>(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
      }
      i = BlendColumnsAvx2(sc, pairOffset, weights, i, n, out, true);
    } else {
      i = BlendColumnsAvx2(sc, pairOffset, weights, 0, n, out, false);
    }
  }
#else
  (void)stream;
#endif
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_packs_epi32(blend(i), blend(i + 1));
    const __m128i b = _mm_packs_epi32(blend(i + 2), blend(i + 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  for (; i < n; ++i) {
    const __m128i a = _mm_packs_epi32(blend(i), blend(i));
    out[i] = static_cast<DWORD>(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
  }
#else
  (void)pairOffset, (void)stream;
  // The rounding term is already inside the filtered values, so the shift alone rounds. Values are
  // at most 32704 and weights sum to 256, so each channel is at most 255 and needs no mask.
  for (int i = 0; i < n; ++i) {
    const int16_t* p = sc.pairs[pair[i]];
    const int16_t* w = weights[i];
    DWORD c = 0;
    for (int ch = 0; ch < 4; ++ch)
      c |= static_cast<DWORD>((p[2 * ch] * w[2 * ch] + p[2 * ch + 1] * w[2 * ch + 1]) >> 15)
           << (8 * ch);
    out[i] = c;
  }
#endif
}

// One-channel texels: the filtered value of each pixel, then its colour
// (straight for L8 and A8 when the shading passes the sample through),
// stored in out or, with `add`, added to it with saturation.
void BlendColumnsSingle(TexturedScratch& sc, const ColumnTables& t, const TexturedSource& s, int xl,
                        int n, bool add, DWORD* out) {
  const int32_t* pair = t.pair + (xl - t.x0);
  const int32_t* weights = t.weights1 + (xl - t.x0);
  const bool luminance = s.view->format == D3DFMT_L8;
  int i = 0;
#if defined(STANDIN_HAVE_AVX2)
  // The vector loops build the colour directly, which matches the shading only when the colour
  // table leaves every byte unchanged. Otherwise every pixel goes through singleLut below.
  if (s.lutIdentity && UseAvx2(sc.avx2))
    i = BlendColumnsSingleAvx2(sc, pair, weights, t.unitStep, luminance, add, n, out);
#endif
#if defined(STANDIN_SSE2)
  if (s.lutIdentity) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
      __m128i p;
      if (t.unitStep)
        p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sc.pairs1 + pair[i]));
      else
        p = _mm_setr_epi32(sc.pairs1[pair[i]], sc.pairs1[pair[i + 1]], sc.pairs1[pair[i + 2]],
                           sc.pairs1[pair[i + 3]]);
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
      const __m128i v = _mm_srai_epi32(_mm_madd_epi16(p, w), 15);
      __m128i c;
      if (luminance)
        c = _mm_or_si128(_mm_or_si128(v, _mm_slli_epi32(v, 8)),
                         _mm_or_si128(_mm_slli_epi32(v, 16), opaque));
      else
        c = _mm_slli_epi32(v, 24);
      if (add) c = _mm_adds_epu8(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), c);
    }
  }
#else
  (void)luminance;
#endif
  // v is 0..255, as in the vector loops. singleLut, built by PrepareTexturedSpans, turns it into
  // the final colour with the table applied. With add, each pixel is added on its own with
  // AddSaturateRun.
  for (; i < n; ++i) {
    const uint32_t p = static_cast<uint32_t>(sc.pairs1[pair[i]]);
    const uint32_t w = static_cast<uint32_t>(weights[i]);
    const int v = (static_cast<int16_t>(p & 0xFFFF) * static_cast<int16_t>(w & 0xFFFF) +
                   static_cast<int16_t>(p >> 16) * static_cast<int16_t>(w >> 16)) >>
                  15;
    const DWORD c = t.singleLut[v];
    if (add)
      AddSaturateRun(out + i, &c, 1, sc.avx2);
    else
      out[i] = c;
  }
}

}  // namespace

// Builds sc.columns for the rectangle x0..x1, y0..y1 that ShadeTexturedSpan then shades: every
// row's vertical taps, and each pixel column's pair and weights. u is evaluated on row y0 only and
// v on column x0 only, so all rows share the horizontal taps. Returns false when the rectangle or
// level is too large, or special pairs overflow.
bool PrepareTexturedSpans(TexturedScratch& sc, const TexturedSource& source, int x0, int x1, int y0,
                          int y1) {
  ColumnTables& t = sc.columns;
  const SamplerView& view = *source.view;
  if (x1 - x0 + 1 > kMaxSpanPixels || y1 - y0 + 1 > kMaxSpanPixels) return false;
  t.width = LevelWidth(view, source.level);
  t.height = LevelHeight(view, source.level);
  if (t.width > kMaxLevelSize) return false;
  // Each row's taps, and the next row's for the prefetch of the last.
  t.y0 = y0;
  // Rows y0..y1+1: the extra row lets the last row prefetch its successor.
  for (int y = y0; y <= y1 + 1; ++y)
    t.rows[y - y0] =
        AxisFromCoordinate(static_cast<float>(EvalPlane(source.v, x0, y)), t.height, view.addressV);
  const int anyRow = y0;
  t.singleChannel = view.format == D3DFMT_L8 || view.format == D3DFMT_A8;
  t.x0 = x0;
  t.x1 = x1;
  t.specialCount = 0;
  t.pairMin = t.width;
  t.pairMax = -1;
  int direction = 0;  // +1 rising, -1 falling, 2 neither
  int previous = -1;
  bool unitStep = true;
  for (int x = x0; x <= x1; ++x) {
    const int i = x - x0;
    const float u = static_cast<float>(EvalPlane(source.u, x, anyRow));
    const AxisTaps taps = AxisFromCoordinate(u, t.width, view.addressU);
    // Nearest sampling needs only the column.
    if (!source.bilinear) {
      t.nearest[i] = taps.nearest;
      continue;
    }
    int pair;
    // Taps on neighbouring columns use the lower column's ordinary pair; pairs 0..width-2 hold
    // columns k and k+1. Example: i0 = 5, i1 = 6, weight 64 gives pair 5 with 192 on column 5 and
    // 64 on column 6.
    if (taps.i1 == taps.i0 + 1) {
      pair = taps.i0;
      SetWeights(t, i, 256 - taps.weight, taps.weight);
    } else if (taps.i0 == taps.i1 + 1) {
      pair = taps.i1;
      SetWeights(t, i, taps.weight, 256 - taps.weight);
    } else {
      // Any other taps, such as a wrap from the last column to the first or both taps on one
      // column, get a special pair after the ordinary ones. Example: m = 0 on a 64-wide level is
      // pair 63.
      const int m = FindOrAddSpecial(t, taps.i0, taps.i1);
      if (m < 0) return false;
      pair = t.width - 1 + m;
      SetWeights(t, i, 256 - taps.weight, taps.weight);
    }
    t.pair[i] = pair;
    // Byte offset of the pair entry, for the AVX2 loads that add it to sc.pairs directly.
    t.pairOffset[i] = static_cast<intptr_t>(pair) * static_cast<intptr_t>(sizeof sc.pairs[0]);
    if (i > 0 && pair != t.pair[i - 1] + 1) unitStep = false;
    // Only ordinary pairs count toward the column range and the direction; special ones are
    // filtered separately every row.
    if (pair < t.width - 1) {
      t.pairMin = pair < t.pairMin ? pair : t.pairMin;
      t.pairMax = pair > t.pairMax ? pair : t.pairMax;
      if (previous >= 0 && pair != previous) {
        const int d = pair > previous ? 1 : -1;
        if (direction == 0)
          direction = d;
        else if (direction != d)
          direction = 2;
      }
      previous = pair;
    }
  }
  // monotone lets ShadeTexturedSpan narrow the columns it filters to those between the pairs of a
  // span's end pixels. A change of direction, or any special pair, keeps the full pairMin..pairMax
  // range. With no ordinary pair at all, pairMin stays above pairMax.
  t.monotone = t.specialCount == 0 && direction != 2;
  t.unitStep = unitStep && t.specialCount == 0;
  // singleLut maps a filtered one-channel value to its final colour. L8 puts the value as gray in
  // the three colour bytes with alpha 255; A8 puts it in alpha with colour bytes 0. Each byte is
  // passed through its table.
  if (t.singleChannel) {
    const bool luminance = view.format == D3DFMT_L8;
    for (int v = 0; v < 256; ++v) {
      const int gray = luminance ? v : 0, alpha = luminance ? 255 : v;
      t.singleLut[v] = (static_cast<DWORD>(source.lut[3][alpha]) << 24) |
                       (static_cast<DWORD>(source.lut[2][gray]) << 16) |
                       (static_cast<DWORD>(source.lut[1][gray]) << 8) | source.lut[0][gray];
    }
  }
  return true;
}

// Shades pixels xl..xr of row y into out, using the tables from the last PrepareTexturedSpans
// call. y must be one of its rows and xl..xr must lie within its x0..x1.
void ShadeTexturedSpan(TexturedScratch& sc, const TexturedSource& source, int y, int xl, int xr,
                       DWORD* out, SpanTarget target) {
  const ColumnTables& t = sc.columns;
  const SamplerView& view = *source.view;
  const AxisTaps& rows = t.rows[y - t.y0];
  const int n = xr - xl + 1;
  // The inner call uses kScratch, which is neither kAdd nor kStore, so it neither recurses nor
  // streams into sc.shaded.
  if (target == SpanTarget::kAdd && !(source.bilinear && t.singleChannel)) {
    // Only the one-channel loops add as they go: the rest shade first.
    DWORD* shaded = sc.shaded;
    ShadeTexturedSpan(sc, source, y, xl, xr, shaded, SpanTarget::kScratch);
    AddSaturateRun(out, shaded, n, sc.avx2);
    return;
  }
  // One fetch per pixel at the column and row recorded by PrepareTexturedSpans, then the colour
  // table unless it is the identity.
  if (!source.bilinear) {
    for (int x = xl; x <= xr; ++x)
      out[x - xl] = FetchTexel(view, source.level, t.nearest[x - t.x0], rows.nearest);
    if (!source.lutIdentity) ApplyLut(source, out, n);
    return;
  }
  const bool single = t.singleChannel;
  int first = t.pairMin, last = t.pairMax;
  // Example: pairs rising from 10 to 40 across x0..x1, and a span whose end pixels use pairs 15
  // and 20, filters only pairs 15..20, that is columns 15..21.
  if (t.monotone) {
    const int a = t.pair[xl - t.x0], b = t.pair[xr - t.x0];
    first = a < b ? a : b;
    last = a < b ? b : a;
  }
  // first > last when no pixel has an ordinary pair, and only special pairs are made.
  if (first <= last) {
    const AxisTaps& next = t.rows[y + 1 - t.y0];
    // The next row's texel rows are prefetched only when this row is not already reading them.
    // last + 1 is passed because pair last also reads that column.
    if (next.i1 != rows.i1 && next.i1 != rows.i0)
      PrefetchTexels(view, source.level, next.i1, first, last + 1);
    if (next.i0 != rows.i1 && next.i0 != rows.i0)
      PrefetchTexels(view, source.level, next.i0, first, last + 1);
    int k = first;
#if defined(STANDIN_HAVE_AVX2)
    // For four-channel texels, AVX2 filters and pairs in one pass. FilterColumns and MakePairs
    // finish from the first pair it did not make, filtering columns up to last + 1.
    if (!single && UseAvx2(sc.avx2))
      k = FilterPairsAvx2(sc, view, source.level, first, last, rows.i0, rows.i1, rows.weight);
#endif
    if (k <= last) {
      FilterColumns(sc, view, source.level, single, k, last + 1, rows.i0, rows.i1, rows.weight);
      MakePairs(sc, single, k, last);
    }
  }
  // Each row, both columns of every special pair are filtered with the scalar code and paired into
  // the entries after the ordinary ones.
  for (int m = 0; m < t.specialCount; ++m) {
    FilterColumnScalar(sc, view, source.level, single, t.specialA[m], rows.i0, rows.i1,
                       rows.weight);
    FilterColumnScalar(sc, view, source.level, single, t.specialB[m], rows.i0, rows.i1,
                       rows.weight);
    MakePair(sc, single, t.width - 1 + m, t.specialA[m], t.specialB[m]);
  }
  if (single) {
    BlendColumnsSingle(sc, t, source, xl, n, target == SpanTarget::kAdd, out);
    return;
  }
  // Streamed pixels must be final: only when the colours need no table.
  BlendColumns(sc, t, xl, n, out, target == SpanTarget::kStore && source.lutIdentity);
  // Applied after blending, by reading the pixels back from out.
  if (!source.lutIdentity) ApplyLut(source, out, n);
}

}  // namespace standin
