#pragma once
// Inline pixel arithmetic shared by the copying, compositing, resampling and
// stamping kernels: the "over" rule (one pixel and, with SSE2, four), the
// weighted mix of two byte rows, float-to-byte conversions that are defined
// for every input, and the walk of an inclusive float rectangle clipped to an
// image.

#include <array>
#include <cmath>
#include <cstdint>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxSimd.h"
#include "Image/Core/SxTypes.h"

// 1.0f / s for s = 1..255 (entry 0 is unused). Single precision on purpose:
// the over rule multiplies by this reciprocal instead of dividing.
inline constexpr std::array<float, 256> kSxOverReciprocal = [] {
    std::array<float, 256> table{};
    for (int s = 1; s < 256; ++s) table[size_t(s)] = 1.0f / float(s);
    return table;
}();

// "Over" for an effective alpha 0 < a < 255: the destination word `d`
// receives the colour bytes of `colour` (its alpha byte is ignored).
// k = dA * (255 - a) / 255 by the byte rule, new alpha k + a, each colour
// trunc(float(dX * k + cX * a) * (1.0f / float(k + a))).
inline SxColorWord SxOverBlend(SxColorWord d, SxColorWord colour, uint32_t a) {
    const uint32_t k = SxMulDiv255(d & 0xFFu, 255u - a);
    const uint32_t s = k + a;
    const float r = kSxOverReciprocal[s];
    const uint32_t red = uint32_t(float(((d >> 8) & 0xFFu) * k + ((colour >> 8) & 0xFFu) * a) * r);
    const uint32_t green = uint32_t(float(((d >> 16) & 0xFFu) * k + ((colour >> 16) & 0xFFu) * a) * r);
    const uint32_t blue = uint32_t(float((d >> 24) * k + (colour >> 24) * a) * r);
    return s | (red << 8) | (green << 16) | (blue << 24);
}

#if SX_HAVE_SSE2
// Byte times byte / 255 by the byte rule, in 16-bit lanes (also right in
// 32-bit lanes holding values below 256: no carry crosses a 16-bit half).
inline __m128i SxMulDiv255x(__m128i x, __m128i y) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// SxOverBlend of four pixels: the colours of `src` (its alpha bytes unused)
// at effective alphas a4 (32-bit lanes, 0..255) over the four pixels `old`,
// with the same integer steps, the same single-precision reciprocal
// 1.0f / float(k + a) and the same product and truncation. Lanes with a = 0
// keep the old pixel; a = 255 gives alpha 255 and the colour itself.
inline __m128i SxOverBlend4(__m128i old, __m128i src, __m128i a4) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowByte = _mm_set1_epi32(255);
    const __m128i k4 = SxMulDiv255x(_mm_and_si128(old, lowByte), _mm_sub_epi32(lowByte, a4));
    const __m128i sum4 = _mm_add_epi32(k4, a4);
    const __m128i keep = _mm_cmpeq_epi32(a4, zero);
    // 1 / sum for each pixel (a sum of 0 only occurs in kept lanes; use 1 there).
    const __m128 sumF = _mm_cvtepi32_ps(_mm_sub_epi32(sum4, _mm_cmpeq_epi32(sum4, zero)));
    const __m128 rcp = _mm_div_ps(_mm_set1_ps(1.0f), sumF);
    // a and k repeated over the four bytes of their pixel, 16-bit lanes.
    const __m128i a8 = _mm_packs_epi32(a4, a4);
    const __m128i k8 = _mm_packs_epi32(k4, k4);
    const __m128i aa = _mm_unpacklo_epi16(a8, a8);
    const __m128i kk = _mm_unpacklo_epi16(k8, k8);
    // c * a + d * k never exceeds 255 * 255: it fits a 16-bit lane.
    const __m128i nLo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi32(aa, aa)),
                                      _mm_mullo_epi16(_mm_unpacklo_epi8(old, zero), _mm_unpacklo_epi32(kk, kk)));
    const __m128i nHi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi32(aa, aa)),
                                      _mm_mullo_epi16(_mm_unpackhi_epi8(old, zero), _mm_unpackhi_epi32(kk, kk)));
    const __m128i v0 = _mm_cvttps_epi32(
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(nLo, zero)), _mm_shuffle_ps(rcp, rcp, 0x00)));
    const __m128i v1 = _mm_cvttps_epi32(
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(nLo, zero)), _mm_shuffle_ps(rcp, rcp, 0x55)));
    const __m128i v2 = _mm_cvttps_epi32(
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(nHi, zero)), _mm_shuffle_ps(rcp, rcp, 0xAA)));
    const __m128i v3 = _mm_cvttps_epi32(
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(nHi, zero)), _mm_shuffle_ps(rcp, rcp, 0xFF)));
    __m128i blended = _mm_packus_epi16(_mm_packs_epi32(v0, v1), _mm_packs_epi32(v2, v3));
    blended = _mm_or_si128(_mm_andnot_si128(lowByte, blended), sum4);  // alpha byte = k + a
    return _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, blended));
}

#if SX_HAVE_AVX2
// ---- Eight pixels at a time: the over rule and the byte products (AVX2) ----

// SxMulDiv255 of bytes in 16-bit lanes, also right in 32-bit lanes holding
// bytes (the product and the rounding never leave the low half, and the high
// half ends 0). For every 16-bit t, (t + (t >> 8)) >> 8 equals (t * 257) >> 16,
// the high half of one multiplication.
SX_TARGET_AVX2 inline __m256i SxMulDiv255x8(__m256i x, __m256i y) {
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

// SxOverBlend4 for eight pixels: the colours of `src` at effective alphas a8
// (32-bit lanes, 0..255) over `old`, with the same integer steps, the same
// single-precision reciprocal 1.0f / float(k + a), product and truncation.
// Lanes with a = 0 keep the old pixel; a = 255 gives the source pixel.
SX_TARGET_AVX2 inline __m256i SxOverBlend8(__m256i old, __m256i src, __m256i a8) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lowByte = _mm256_set1_epi32(255);
    const __m256i k = SxMulDiv255x8(_mm256_and_si256(old, lowByte), _mm256_sub_epi32(lowByte, a8));
    const __m256i sum = _mm256_add_epi32(k, a8);
    // 1 / sum for each pixel (a sum of 0 only occurs in kept lanes; use 1 there).
    const __m256 rcp = _mm256_div_ps(_mm256_set1_ps(1.0f),
                                     _mm256_cvtepi32_ps(_mm256_sub_epi32(sum, _mm256_cmpeq_epi32(sum, zero))));
    __m256i blended = sum;
#pragma GCC unroll 3
    for (int shift = 8; shift <= 24; shift += 8) {
        const __m256i d = _mm256_and_si256(_mm256_srli_epi32(old, shift), lowByte);
        const __m256i c = _mm256_and_si256(_mm256_srli_epi32(src, shift), lowByte);
        // c * a + d * k never exceeds 255 * 255.
        const __m256i n = _mm256_add_epi32(_mm256_mullo_epi16(d, k), _mm256_mullo_epi16(c, a8));
        const __m256i v = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), rcp));
        blended = _mm256_or_si256(blended, _mm256_slli_epi32(v, shift));
    }
    blended = _mm256_blendv_epi8(blended, src, _mm256_cmpeq_epi32(a8, lowByte));
    return _mm256_blendv_epi8(blended, old, _mm256_cmpeq_epi32(a8, zero));
}
#endif

// trunc(v) limited to 0..255 for four float lanes: limiting first gives the
// same whole number, and max(v, 0) turns NaN into 0 as SxTruncClampByte does.
inline __m128i SxTruncClampBytes4(__m128 v) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}
#endif

// Truncates toward zero and clamps to [lo, hi]; NaN gives `nanValue`. Float
// to int conversion of an out-of-range value is undefined, so every position
// or bound computed from caller floats goes through here.
inline int32_t SxTruncClampInt(float v, int32_t lo, int32_t hi, int32_t nanValue) {
    if (v != v) return nanValue;
    if (v <= float(lo)) return lo;
    if (v >= float(hi)) return hi;
    const int32_t t = int32_t(v);
    return t < lo ? lo : (t > hi ? hi : t);
}

// A safe range for image coordinates: comparisons with any image size give
// the same answer as for the exact value.
constexpr int32_t kSxCoordLimit = 1 << 30;
inline int32_t SxTruncCoord(float v) { return SxTruncClampInt(v, -kSxCoordLimit, kSxCoordLimit, -kSxCoordLimit); }

// Float to byte keeping only the low 8 bits of the truncated value (for
// results the inputs keep within 0..255); non-finite or huge values give 0.
inline uint8_t SxTruncLow8(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return uint8_t(uint32_t(int32_t(v)) & 0xFFu);
}

// Float to byte: truncated toward zero, then clamped to 0..255; NaN gives 0.
inline uint8_t SxTruncClampByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(int32_t(v));
}

#if SX_HAVE_AVX2
// SxMixBytes on 32 bytes at a time; returns how many bytes it did.
// kBounded: both weights are within +-2^20, so every sum is finite and far
// inside the int range.
template <bool kBounded>
SX_TARGET_AVX2 inline __m256i SxMix8(__m256i a, __m256 wa, __m256i b, __m256 wb) {
    return SxTruncForPack8<kBounded>(
        _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(a), wa), _mm256_mul_ps(_mm256_cvtepi32_ps(b), wb)));
}
template <bool kBounded>
SX_TARGET_AVX2 inline int64_t SxMixBytesAvx2(uint8_t* out, const uint8_t* a, float wa, const uint8_t* b, float wb,
                                             int64_t bytes) {
    const __m256 fa = _mm256_set1_ps(wa), fb = _mm256_set1_ps(wb);
    int64_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const SxBytes8x4 av = SxUnpackBytes8(SxLoad8(a + i));
        const SxBytes8x4 bv = SxUnpackBytes8(SxLoad8(b + i));
        SxStore8(out + i, SxPackBytes8(SxMix8<kBounded>(av.q[0], fa, bv.q[0], fb), SxMix8<kBounded>(av.q[1], fa, bv.q[1], fb),
                                       SxMix8<kBounded>(av.q[2], fa, bv.q[2], fb), SxMix8<kBounded>(av.q[3], fa, bv.q[3], fb)));
    }
    return i;
}
#endif

// out[i] = trunc(float(a[i]) * wa + float(b[i]) * wb) limited to 0..255 for
// `bytes` bytes (NaN gives 0); `out` may be `a` or `b`. Sixteen bytes at a
// time (32 with AVX2) with the same single-precision products and sum where
// the vector paths are on.
inline void SxMixBytes(uint8_t* out, const uint8_t* a, float wa, const uint8_t* b, float wb, int64_t bytes) {
    int64_t i = 0;
#if SX_HAVE_AVX2
    if (SxUseAvx2()) {
        const bool bounded = std::fabs(wa) <= 1048576.0f && std::fabs(wb) <= 1048576.0f;
        i = bounded ? SxMixBytesAvx2<true>(out, a, wa, b, wb, bytes) : SxMixBytesAvx2<false>(out, a, wa, b, wb, bytes);
    }
#endif
#if SX_HAVE_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128 fa = _mm_set1_ps(wa), fb = _mm_set1_ps(wb);
    auto quarter = [&](__m128i a16, __m128i b16, bool high) {
        const __m128i a32 = high ? _mm_unpackhi_epi16(a16, zero) : _mm_unpacklo_epi16(a16, zero);
        const __m128i b32 = high ? _mm_unpackhi_epi16(b16, zero) : _mm_unpacklo_epi16(b16, zero);
        return SxTruncClampBytes4(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(a32), fa), _mm_mul_ps(_mm_cvtepi32_ps(b32), fb)));
    };
    for (; i + 16 <= bytes; i += 16) {
        const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i aLo = _mm_unpacklo_epi8(av, zero), aHi = _mm_unpackhi_epi8(av, zero);
        const __m128i bLo = _mm_unpacklo_epi8(bv, zero), bHi = _mm_unpackhi_epi8(bv, zero);
        const __m128i lo = _mm_packs_epi32(quarter(aLo, bLo, false), quarter(aLo, bLo, true));
        const __m128i hi = _mm_packs_epi32(quarter(aHi, bHi, false), quarter(aHi, bHi, true));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < bytes; ++i) out[i] = SxTruncClampByte(float(a[i]) * wa + float(b[i]) * wb);
}

// An inclusive range of whole coordinates; empty when last < first.
struct SxSpan {
    int32_t first = 0;
    int32_t last = -1;
    bool Empty() const { return last < first; }
    int32_t Count() const { return last < first ? 0 : last - first + 1; }
};

// The coordinates c from trunc(lo) while c <= hi, limited to 0..size-1.
inline SxSpan SxWalkSpan(float lo, float hi, int64_t size) {
    SxSpan s;
    if (lo != lo || !(hi >= float(-kSxCoordLimit)) || size <= 0) return s;
    s.first = SxTruncCoord(lo);
    s.last = hi >= float(kSxCoordLimit) ? kSxCoordLimit : int32_t(std::floor(hi));
    if (s.first < 0) s.first = 0;
    if (int64_t(s.last) > size - 1) s.last = int32_t(size - 1);
    return s;
}

// [lo, hi] intersected with [0, size - 1].
inline SxSpan SxClipSpan(int64_t lo, int64_t hi, int64_t size) {
    SxSpan s;
    if (lo < 0) lo = 0;
    if (hi > size - 1) hi = size - 1;
    if (hi < lo) return s;
    s.first = int32_t(lo);
    s.last = int32_t(hi);
    return s;
}
