// Multiply blend, desaturation, brightness and contrast, unsharp mask.
//
// Each whole-image operation is a row kernel over n pixels called by a thin
// driver that works out the visited area once. The colour kernels take four
// pixels at a time with SSE2 (one 32-bit lane per pixel, channels split out
// by shifts), eight with AVX2 where the processor has it, and finish with a
// scalar loop doing the same single-precision operations in the same order,
// so all of them give the same bytes.

#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxEffectOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxBoxRows.h"

#include "Image/Core/SxSimd.h"

namespace {

float FiniteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// A radius for the unsharp masks: NaN and negatives are 0, +inf and anything
// beyond 2^24 (already larger than any image) are 2^24, so ceil fits an int.
float CheckedRadius(float radius) {
    if (!(radius > 0.0f)) return 0.0f;
    return std::min(radius, 16777216.0f);
}

// Double to byte: truncated toward zero, clamped to 0..255; NaN gives 0.
uint8_t TruncClampByteD(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(int32_t(v));
}

inline uint32_t Channel(SxColorWord w, int shift) { return (w >> shift) & 0xFFu; }

#if SX_HAVE_SSE2

inline __m128i Load4Words(const SxRgbaBytes* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store4Words(SxRgbaBytes* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// One channel of four pixel words as whole numbers 0..255 in 32-bit lanes.
template <int Shift>
inline __m128i ChannelI(__m128i w) {
    if constexpr (Shift == 24) return _mm_srli_epi32(w, 24);
    else return _mm_and_si128(_mm_srli_epi32(w, Shift), _mm_set1_epi32(0xFF));
}
template <int Shift>
inline __m128 ChannelF(__m128i w) {
    return _mm_cvtepi32_ps(ChannelI<Shift>(w));
}

#endif

// ---- Multiply ----

// t = a / 255 and 1 - t for every alpha, in single precision.
struct MultiplyWeights {
    float t[256];
    float u[256];
    MultiplyWeights() {
        for (int a = 0; a < 256; ++a) {
            t[a] = float(a) / 255.0f;
            u[a] = 1.0f - t[a];
        }
    }
};

const MultiplyWeights& Weights() {
    static const MultiplyWeights weights;
    return weights;
}

inline SxColorWord MultiplyPixel(SxColorWord s1, SxColorWord s2, SxColorWord d, const MultiplyWeights& w) {
    const float t = w.t[s2 & 0xFFu];
    const float u = w.u[s2 & 0xFFu];
    SxColorWord out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t m = shift == 0 ? Channel(s1, 0) : (Channel(s1, shift) * Channel(s2, shift)) >> 8;
        out |= uint32_t(SxTruncClampByte(float(m) * t + float(Channel(d, shift)) * u)) << shift;
    }
    return out;
}

#if SX_HAVE_SSE2
template <int Shift>
inline __m128i MultiplyChannel4(__m128i w1, __m128i w2, __m128i wd, __m128 t, __m128 u) {
    __m128i m = ChannelI<Shift>(w1);
    // Both factors are below 256, so the low 16-bit product is the whole product.
    if constexpr (Shift != 0) m = _mm_srli_epi32(_mm_mullo_epi16(m, ChannelI<Shift>(w2)), 8);
    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(m), t), _mm_mul_ps(ChannelF<Shift>(wd), u));
    return _mm_slli_epi32(SxTruncClampBytes4(v), Shift);
}
#endif

#if SX_HAVE_AVX2
// m of one colour channel of eight pixels, as MultiplyPixel takes it.
template <int Shift>
SX_TARGET_AVX2 inline __m256i MultipliedChannel8(__m256i w1, __m256i w2) {
    return _mm256_srli_epi32(_mm256_mullo_epi16(SxChannel8<Shift>(w1), SxChannel8<Shift>(w2)), 8);
}

// trunc(m * t + d * u) of one channel of eight pixels, m as MultiplyPixel takes it.
template <int Shift>
SX_TARGET_AVX2 inline __m256i MultiplyChannel8(__m256i w1, __m256i w2, __m256i wd, __m256 t, __m256 u) {
    __m256i m = SxChannel8<Shift>(w1);
    if constexpr (Shift != 0) m = MultipliedChannel8<Shift>(w1, w2);
    // m and d are at most 255 and t + u is 1 up to rounding: the sum is finite and below 256.
    return SxTruncForPack8<true>(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(m), t), _mm256_mul_ps(SxChannelF8<Shift>(wd), u)));
}

// MultiplyRow eight pixels at a time; returns how many pixels it did. kInPlace:
// dst is s1 (as the looks call it), whose channels then serve both terms.
template <bool kInPlace>
SX_TARGET_AVX2 int MultiplyRowAvx2(SxRgbaBytes* dst, const SxRgbaBytes* s1, const SxRgbaBytes* s2, int n) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i w1 = SxLoad8(s1 + i), w2 = SxLoad8(s2 + i), wd = kInPlace ? w1 : SxLoad8(dst + i);
        // Where every weight is 1 (alpha 255: t = 1, u = 0) the sum is m + 0
        // and m is whole: the result is m. Where every weight is 0 (t = 0,
        // u = 1) it is the old pixel d, which stays.
        const __m256i a2 = SxChannel8<0>(w2);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a2, byte)) == -1) {
            SxStore8(dst + i, SxPackChannels8(SxChannel8<0>(w1), MultipliedChannel8<8>(w1, w2),
                                              MultipliedChannel8<16>(w1, w2), MultipliedChannel8<24>(w1, w2)));
            continue;
        }
        if (_mm256_testz_si256(a2, a2)) continue;
        const __m256 t = _mm256_div_ps(_mm256_cvtepi32_ps(a2), _mm256_set1_ps(255.0f));
        const __m256 u = _mm256_sub_ps(_mm256_set1_ps(1.0f), t);
        SxStore8(dst + i, SxPackChannels8(MultiplyChannel8<0>(w1, w2, wd, t, u), MultiplyChannel8<8>(w1, w2, wd, t, u),
                                          MultiplyChannel8<16>(w1, w2, wd, t, u),
                                          MultiplyChannel8<24>(w1, w2, wd, t, u)));
    }
    return i;
}
#endif

void MultiplyRow(SxRgbaBytes* dst, const SxRgbaBytes* s1, const SxRgbaBytes* s2, int n) {
    const MultiplyWeights& w = Weights();
    int i = 0;
#if SX_HAVE_AVX2
    if (SxUseAvx2()) i = dst == s1 ? MultiplyRowAvx2<true>(dst, s1, s2, n) : MultiplyRowAvx2<false>(dst, s1, s2, n);
#endif
#if SX_HAVE_SSE2
    for (; i + 4 <= n; i += 4) {
        const __m128i w1 = Load4Words(s1 + i), w2 = Load4Words(s2 + i), wd = Load4Words(dst + i);
        const __m128 t = _mm_div_ps(ChannelF<0>(w2), _mm_set1_ps(255.0f));  // a / 255, as the table holds
        const __m128 u = _mm_sub_ps(_mm_set1_ps(1.0f), t);
        __m128i out = MultiplyChannel4<0>(w1, w2, wd, t, u);
        out = _mm_or_si128(out, MultiplyChannel4<8>(w1, w2, wd, t, u));
        out = _mm_or_si128(out, MultiplyChannel4<16>(w1, w2, wd, t, u));
        out = _mm_or_si128(out, MultiplyChannel4<24>(w1, w2, wd, t, u));
        Store4Words(dst + i, out);
    }
#endif
    for (; i < n; ++i) SxStoreWord(dst + i, MultiplyPixel(SxLoadWord(s1 + i), SxLoadWord(s2 + i), SxLoadWord(dst + i), w));
}

// ---- Desaturate ----

struct DesaturateParams {
    float wr, wg, wb;
    float keep;  // 1 - amount
    float mix;   // 1 - (1 - amount)
};

inline SxColorWord DesaturatePixel(SxColorWord p, const DesaturateParams& k) {
    const float r = float(Channel(p, 8)), g = float(Channel(p, 16)), b = float(Channel(p, 24));
    const float grey = float(SxTruncClampByte(r * k.wr + g * k.wg + b * k.wb));
    const float greyPart = grey * k.mix;
    return (p & 0xFFu) | uint32_t(SxTruncClampByte(r * k.keep + greyPart)) << 8 |
           uint32_t(SxTruncClampByte(g * k.keep + greyPart)) << 16 |
           uint32_t(SxTruncClampByte(b * k.keep + greyPart)) << 24;
}

#if SX_HAVE_AVX2
// DesaturateRow eight pixels at a time; returns how many pixels it did.
// kBounded: keep and mix are within +-2^20, so every channel's sum is finite
// and far inside the int range (the grey is limited to 0..255 first).
template <bool kBounded>
SX_TARGET_AVX2 int DesaturateRowAvx2(SxRgbaBytes* dst, const SxRgbaBytes* src, int n, const DesaturateParams& k) {
    const __m256 wr = _mm256_set1_ps(k.wr), wg = _mm256_set1_ps(k.wg), wb = _mm256_set1_ps(k.wb);
    const __m256 keep = _mm256_set1_ps(k.keep), mix = _mm256_set1_ps(k.mix);
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i w = SxLoad8(src + i);
        const __m256 r = SxChannelF8<8>(w), g = SxChannelF8<16>(w), b = SxChannelF8<24>(w);
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, wr), _mm256_mul_ps(g, wg)), _mm256_mul_ps(b, wb));
        // The grey byte as a float: limited to 0..255 (NaN, the second operand of max, gives 0), then truncated.
        const __m256 grey = _mm256_round_ps(_mm256_max_ps(_mm256_min_ps(top, sum), zero), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256 greyPart = _mm256_mul_ps(grey, mix);
        SxStore8(dst + i, SxPackChannels8(SxChannel8<0>(w),
                                          SxTruncForPack8<kBounded>(_mm256_add_ps(_mm256_mul_ps(r, keep), greyPart)),
                                          SxTruncForPack8<kBounded>(_mm256_add_ps(_mm256_mul_ps(g, keep), greyPart)),
                                          SxTruncForPack8<kBounded>(_mm256_add_ps(_mm256_mul_ps(b, keep), greyPart))));
    }
    return i;
}
#endif

void DesaturateRow(SxRgbaBytes* dst, const SxRgbaBytes* src, int n, const DesaturateParams& k) {
    int i = 0;
#if SX_HAVE_AVX2
    if (SxUseAvx2()) {
        const bool bounded = std::fabs(k.keep) <= 1048576.0f && std::fabs(k.mix) <= 1048576.0f;
        i = bounded ? DesaturateRowAvx2<true>(dst, src, n, k) : DesaturateRowAvx2<false>(dst, src, n, k);
    }
#endif
#if SX_HAVE_SSE2
    const __m128 wr = _mm_set1_ps(k.wr), wg = _mm_set1_ps(k.wg), wb = _mm_set1_ps(k.wb);
    const __m128 keep = _mm_set1_ps(k.keep), mix = _mm_set1_ps(k.mix);
    for (; i + 4 <= n; i += 4) {
        const __m128i w = Load4Words(src + i);
        const __m128 r = ChannelF<8>(w), g = ChannelF<16>(w), b = ChannelF<24>(w);
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, wr), _mm_mul_ps(g, wg)), _mm_mul_ps(b, wb));
        const __m128 greyPart = _mm_mul_ps(_mm_cvtepi32_ps(SxTruncClampBytes4(sum)), mix);
        __m128i out = ChannelI<0>(w);
        out = _mm_or_si128(out, _mm_slli_epi32(SxTruncClampBytes4(_mm_add_ps(_mm_mul_ps(r, keep), greyPart)), 8));
        out = _mm_or_si128(out, _mm_slli_epi32(SxTruncClampBytes4(_mm_add_ps(_mm_mul_ps(g, keep), greyPart)), 16));
        out = _mm_or_si128(out, _mm_slli_epi32(SxTruncClampBytes4(_mm_add_ps(_mm_mul_ps(b, keep), greyPart)), 24));
        Store4Words(dst + i, out);
    }
#endif
    for (; i < n; ++i) SxStoreWord(dst + i, DesaturatePixel(SxLoadWord(src + i), k));
}

// ---- Brightness and contrast ----

// B(i): brightness b < 0 scales, b >= 0 lifts toward white; single precision.
void BuildBrightnessTable(float b, uint8_t* table) {
    for (int i = 0; i < 256; ++i) {
        const float fi = float(i);
        const float v = b < 0.0f ? fi * (1.0f + b) : (1.0f - fi / 255.0f) * b * 255.0f + fi;
        table[i] = SxTruncClampByte(v);
    }
}

// The contrast curve for exponent e: the low half 0.5 (2u)^e for i <= 127,
// the high half 1 - 0.5 (2 (1 - u))^e for i >= 128, u = i / 255 taken in
// single precision, the rest in double.
void BuildContrastTable(float e, uint8_t* table) {
    const double de = double(e);
    for (int i = 0; i < 256; ++i) {
        const double u = double(float(i) / 255.0f);
        const double v = i <= 127 ? 0.5 * std::pow(2.0 * u, de) * 255.0 : (1.0 - 0.5 * std::pow(2.0 * (1.0 - u), de)) * 255.0;
        table[i] = TruncClampByteD(v);
    }
}

// Exponent of the contrast curve: 1 + c lowers contrast, 1 / (1 - c) raises it.
float ContrastExponent(float c) { return c < 0.0f ? 1.0f + c : 1.0f / (1.0f - c); }

// The combined table of SxBrightnessContrast (brightness, then contrast).
void BuildCurve(float brightness, float contrast, uint8_t* lut) {
    const float b = std::clamp(FiniteOrZero(brightness), -1.0f, 1.0f);
    float c = FiniteOrZero(contrast);
    if (c >= 1.0f) c = 0.99f;
    if (c <= -1.0f) c = -0.99f;
    uint8_t bright[256], curve[256];
    BuildBrightnessTable(b, bright);
    if (c != 0.0f) BuildContrastTable(ContrastExponent(c), curve);
    for (int i = 0; i < 256; ++i) {
        uint8_t v = uint8_t(i);
        if (b != 0.0f) v = bright[v];
        if (c != 0.0f) v = curve[v];
        lut[i] = v;
    }
}

// The curve on red and green at once: pairLut[r | g << 8] = lut[r] | lut[g] << 8.
struct CurvePairs {
    uint16_t v[65536];
    explicit CurvePairs(const uint8_t* lut) {
        for (uint32_t i = 0; i < 65536; ++i) v[i] = uint16_t(lut[i & 0xFFu] | (uint32_t(lut[i >> 8]) << 8));
    }
};

#if SX_HAVE_AVX2
// CurveRow eight pixels at a time with the curve in sixteen pieces of sixteen
// bytes: every byte is looked up by its low four bits in each piece (one
// shuffle per piece), and its high four bits choose among the sixteen
// results. Bit 7 chooses between pieces k and k + 8 through the shuffles
// themselves (an index with bit 7 set gives 0, so each byte is looked up in
// one of the two, by itself or with bit 7 flipped, and the two are joined),
// bits 4 to 6 in three rounds of blends, each bit moved to bit 7 where the
// blend reads it. The alpha bytes are put back. Returns how many pixels it did.
SX_TARGET_AVX2 int CurveRowAvx2(SxRgbaBytes* dst, const SxRgbaBytes* src, int n, const uint8_t* lut) {
    __m256i piece[16];
    for (int k = 0; k < 16; ++k)
        piece[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lut + 16 * k)));
    const __m256i topBit = _mm256_set1_epi8(char(0x80));
    const __m256i alphaBytes = _mm256_set1_epi32(0xFF);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = SxLoad8(src + i);
        const __m256i flipped = _mm256_xor_si256(v, topBit);
        // Bit 4 + j of each byte at its bit 7 (a 16-bit shift moves no bit into another byte's bit 7).
        const __m256i bit4 = _mm256_slli_epi16(v, 3), bit5 = _mm256_slli_epi16(v, 2), bit6 = _mm256_slli_epi16(v, 1);
        // Unrolled, so that the levels stay in registers.
        __m256i level[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            level[k] = _mm256_or_si256(_mm256_shuffle_epi8(piece[k], v), _mm256_shuffle_epi8(piece[k + 8], flipped));
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) level[j] = _mm256_blendv_epi8(level[2 * j], level[2 * j + 1], bit4);
#pragma GCC unroll 2
        for (int j = 0; j < 2; ++j) level[j] = _mm256_blendv_epi8(level[2 * j], level[2 * j + 1], bit5);
        const __m256i curved = _mm256_blendv_epi8(level[0], level[1], bit6);
        SxStore8(dst + i, _mm256_blendv_epi8(curved, v, alphaBytes));
    }
    return i;
}
#endif

void CurveRow(SxRgbaBytes* dst, const SxRgbaBytes* src, int n, const uint8_t* lut, const CurvePairs& pairs) {
    for (int i = 0; i < n; ++i) {
        const SxColorWord p = SxLoadWord(src + i);
        SxStoreWord(dst + i, (p & 0xFFu) | uint32_t(pairs.v[(p >> 8) & 0xFFFFu]) << 8 | uint32_t(lut[p >> 24]) << 24);
    }
}

// ---- Unsharp mask ----

inline SxColorWord SharpenPixel(SxColorWord p, SxColorWord q, float amount) {
    SxColorWord out = p & 0xFFu;
    for (int shift = 8; shift < 32; shift += 8) {
        const int pc = int(Channel(p, shift)), qc = int(Channel(q, shift));
        out |= uint32_t(SxTruncClampByte(float(pc - qc) * amount + float(pc))) << shift;
    }
    return out;
}

#if SX_HAVE_SSE2
template <int Shift>
inline __m128i SharpenChannel4(__m128i p, __m128i q, __m128 amount) {
    const __m128i pc = ChannelI<Shift>(p);
    const __m128 d = _mm_cvtepi32_ps(_mm_sub_epi32(pc, ChannelI<Shift>(q)));
    return _mm_slli_epi32(SxTruncClampBytes4(_mm_add_ps(_mm_mul_ps(d, amount), _mm_cvtepi32_ps(pc))), Shift);
}
#endif

// dst = sharpened src given its blur q; dst may be src.
void SharpenRow(SxRgbaBytes* dst, const SxRgbaBytes* src, const SxRgbaBytes* blur, int n, float amount) {
    int i = 0;
#if SX_HAVE_SSE2
    const __m128 a = _mm_set1_ps(amount);
    for (; i + 4 <= n; i += 4) {
        const __m128i p = Load4Words(src + i), q = Load4Words(blur + i);
        __m128i out = ChannelI<0>(p);
        out = _mm_or_si128(out, SharpenChannel4<8>(p, q, a));
        out = _mm_or_si128(out, SharpenChannel4<16>(p, q, a));
        out = _mm_or_si128(out, SharpenChannel4<24>(p, q, a));
        Store4Words(dst + i, out);
    }
#endif
    for (; i < n; ++i) SxStoreWord(dst + i, SharpenPixel(SxLoadWord(src + i), SxLoadWord(blur + i), amount));
}

void SharpenGreyRow(uint8_t* dst, const uint8_t* src, const uint8_t* blur, int n, float amount) {
    for (int i = 0; i < n; ++i) {
        const int p = src[i];
        dst[i] = SxTruncClampByte(float(p - int(blur[i])) * amount + float(p));
    }
}

// The two blur radii of the unsharp masks: R = max(ceil(radius), 1) and the
// fraction f = R - radius; f = 0 means the blur at `radius` is the blur at R.
struct UnsharpRadii {
    int whole;
    float f;
};
UnsharpRadii Radii(float radius) {
    const int whole = SxMaxInt(int(std::ceil(radius)), 1);
    return {whole, float(whole) - radius};
}

// The blurs of the unsharp masks, row by row over the first `rows` rows of a
// w x h source: finish(y, t, u) gets row y of the box blur at R (t) and, when
// the radius is not whole, of the blur at `radius` (u; the source row itself
// below 1), else null. Row y is handed over only once both blurs are done
// with source row y, so finish may overwrite it.
template <typename Finish>
void StreamUnsharpBlurs(const uint8_t* src, int64_t w, int64_t h, int channels, float radius, UnsharpRadii rr,
                        int64_t rows, Finish&& finish) {
    SxImageRows in(src, w * channels);
    const int64_t rWhole = SxBoxRadiusFor(float(rr.whole), w, h);
    const auto whole = SxBoxRowStream::Create(in, w, h, channels, float(rr.whole), rWhole + 1);
    std::unique_ptr<SxBoxRowStream> atRadius;
    int64_t rAt = 0;
    if (rr.f != 0.0f && radius >= 1.0f) {
        rAt = SxBoxRadiusFor(radius, w, h);
        atRadius = SxBoxRowStream::Create(in, w, h, channels, radius, rAt + 1);
    }
    for (int64_t y = 0; y < rows; ++y) {
        whole->Row(std::min(y + rWhole, h - 1));
        if (atRadius) atRadius->Row(std::min(y + rAt, h - 1));
        const uint8_t* u = rr.f == 0.0f ? nullptr : atRadius ? atRadius->Row(y) : in.Row(y);
        finish(y, whole->Row(y), u);
    }
}

void BoxBlurInto(const SxImageRgbaBytes& src, SxImageRgbaBytes& out, float radius) { SxBoxBlur(&src, &out, radius); }
void BoxBlurInto(const SxImageAlphaByte& src, SxImageAlphaByte& out, float radius) {
    SxBoxBlurAlpha(&src, &out, nullptr, radius);
}

// The unsharp blurs on several threads: both blurs as whole images first
// (each pass on the driver's threads), then finish on bands of rows. Every
// buffer is taken before finish writes anything. False (nothing done) on
// one thread, where the streamed rows need less memory.
template <typename Image, typename Finish>
bool ThreadedUnsharpBlurs(const Image& src, float radius, UnsharpRadii rr, int64_t rows, Finish&& finish) {
    const int64_t w = src.width, h = src.height;
    if (SxParallelSlotCount() < 2 || w * h < 2 * int64_t(SxParallelBandRows(1))) return false;
    const bool atRadius = rr.f != 0.0f && radius >= 1.0f;
    Image whole(src.width, src.height);
    std::optional<Image> at;
    if (atRadius) at.emplace(src.width, src.height);
    BoxBlurInto(src, whole, float(rr.whole));
    if (at) BoxBlurInto(src, *at, radius);
    const int64_t rowBytes = w * int64_t(sizeof(*src.GetRow(0)));
    auto bytes = [](const Image& image) { return reinterpret_cast<const uint8_t*>(image.GetRow(0)); };
    SxParallelEachRow(0, int(rows), w, [&](int y) {
        const uint8_t* u = rr.f == 0.0f ? nullptr : at ? bytes(*at) + y * rowBytes : bytes(src) + y * rowBytes;
        finish(y, bytes(whole) + y * rowBytes, u);
    });
    return true;
}

}  // namespace

// ---- Public operations ----

void SxBlendMultiply(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2,
                     const SxRect* rect) {
    if (!SxHasPixels(dst) || !SxHasPixels(src1) || !SxHasPixels(src2)) return;
    // Outside src2 the weight is 0 and dst keeps its pixel; outside src1 or dst
    // nothing is read or written.
    const int64_t w = std::min({dst->width, src1->width, src2->width});
    const int64_t h = std::min({dst->height, src1->height, src2->height});
    SxSpan cols{0, int32_t(w - 1)};
    SxSpan rows{0, int32_t(h - 1)};
    if (rect) {
        cols = SxWalkSpan(rect->left, rect->right, w);
        rows = SxWalkSpan(rect->top, rect->bottom, h);
    }
    if (cols.Empty() || rows.Empty()) return;
    SxParallelEachRow(rows.first, rows.last + 1, cols.Count(), [&](int y) {
        MultiplyRow(dst->GetRow(y) + cols.first, src1->GetRow(y) + cols.first, src2->GetRow(y) + cols.first, cols.Count());
    });
}

void SxDesaturate(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, float wr, float wg, float wb, float amount) {
    if (!SxHasPixels(dst) || !SxHasPixels(src)) return;
    DesaturateParams k;
    k.wr = FiniteOrZero(wr);
    k.wg = FiniteOrZero(wg);
    k.wb = FiniteOrZero(wb);
    k.keep = 1.0f - FiniteOrZero(amount);
    k.mix = 1.0f - k.keep;
    const int w = std::min(dst->width, src->width);
    const int h = std::min(dst->height, src->height);
    SxParallelEachRow(0, h, w, [&](int y) { DesaturateRow(dst->GetRow(y), src->GetRow(y), w, k); });
}

void SxBrightnessContrast(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, float brightness, float contrast) {
    if (!SxHasPixels(dst) || !SxHasPixels(src)) return;
    uint8_t lut[256];
    BuildCurve(brightness, contrast, lut);
    const int w = std::min(dst->width, src->width);
    const int h = std::min(dst->height, src->height);
#if SX_HAVE_AVX2
    if (SxUseAvx2()) {
        SxParallelEachRow(0, h, w, [&](int y) {
            const SxRgbaBytes* s = src->GetRow(y);
            SxRgbaBytes* d = dst->GetRow(y);
            // The last pixels of the row one by one.
            for (int x = CurveRowAvx2(d, s, w, lut); x < w; ++x) {
                const SxColorWord p = SxLoadWord(s + x);
                SxStoreWord(d + x, (p & 0xFFu) | uint32_t(lut[(p >> 8) & 0xFFu]) << 8 |
                                       uint32_t(lut[(p >> 16) & 0xFFu]) << 16 | uint32_t(lut[p >> 24]) << 24);
            }
        });
        return;
    }
#endif
    const auto pairs = std::make_unique<CurvePairs>(lut);
    SxParallelEachRow(0, h, w, [&](int y) { CurveRow(dst->GetRow(y), src->GetRow(y), w, lut, *pairs); });
}

void SxBrightnessContrastAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src, float brightness,
                               float contrast) {
    if (!SxHasPixels(dst) || !SxHasPixels(src)) return;
    uint8_t lut[256];
    BuildCurve(brightness, contrast, lut);
    const int w = std::min(dst->width, src->width);
    const int h = std::min(dst->height, src->height);
    SxParallelEachRow(0, h, w, [&](int y) {
        uint8_t* d = dst->GetRow(y);
        const uint8_t* s = src->GetRow(y);
        for (int x = 0; x < w; ++x) d[x] = lut[s[x]];
    });
}

void SxBrightnessContrastPixel(SxRgbaBytes* pixel, float brightness, float contrast) {
    if (!pixel) return;
    // Per thread, so that callers on different threads do not rebuild each
    // other's tables halfway through.
    struct Cache {
        float brightness = -5.0f;
        float contrast = -5.0f;
        uint8_t bright[256];
        uint8_t curve[256];
    };
    thread_local Cache cache;
    const float b = std::clamp(FiniteOrZero(brightness), -1.0f, 1.0f);
    const float c = FiniteOrZero(contrast);
    if (b != cache.brightness || c != cache.contrast) {
        BuildBrightnessTable(b, cache.bright);
        // Only the pair of curves for the sign of c; c = 0 uses the raising pair (exponent 1).
        BuildContrastTable(c < 0.0f ? 1.0f + c : 1.0f / (1.0f - c), cache.curve);
        cache.brightness = b;
        cache.contrast = c;
    }
    pixel->red = cache.curve[cache.bright[pixel->red]];
    pixel->green = cache.curve[cache.bright[pixel->green]];
    pixel->blue = cache.curve[cache.bright[pixel->blue]];
}

float SxBrightnessContrastValue(float value, float brightness, float contrast) {
    const float b = brightness;
    const float c = contrast;
    const float y = b < 0.0f ? value * (1.0f + b) : value + (1.0f - value) * b;
    if (c == 0.0f) return y;
    const bool upper = y > 0.5f;
    const float t = upper ? 1.0f - y : y;
    float h;
    if (c < 0.0f) {
        h = 0.5f * std::pow(2.0f * t, 1.0f + c);
    } else {
        const float base = t < 0.0f ? 0.0f : 2.0f * t;
        const float k = c == 1.0f ? 127.0f : 1.0f / (1.0f - c);
        h = 0.5f * std::pow(base, k);
    }
    return upper ? 1.0f - h : h;
}

void SxUnsharpMask(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, const SxImageRgbaBytes* /*mask*/, float amount,
                   float radius) {
    if (!SxHasPixels(dst) || !SxHasPixels(src)) return;
    radius = CheckedRadius(radius);
    amount = FiniteOrZero(amount);
    const UnsharpRadii rr = Radii(radius);
    const int w = std::min(dst->width, src->width);
    const int h = std::min(dst->height, src->height);
    SxPerThread<std::vector<SxRgbaBytes>> mixedRows([&] { return new std::vector<SxRgbaBytes>(size_t(src->width)); });
    auto finish = [&](int64_t y, const uint8_t* t, const uint8_t* u) {
        std::vector<SxRgbaBytes>& mixed = mixedRows.Local();
        const SxRgbaBytes* atWhole = reinterpret_cast<const SxRgbaBytes*>(t);
        const SxRgbaBytes* q = atWhole;
        if (u) {
            // The blur at `radius` moved toward the blur at R by 1 - f.
            std::memcpy(static_cast<void*>(mixed.data()), u, size_t(w) * 4);
            SxImageRgbaBytes d(w, 1, mixed.data());
            const SxImageRgbaBytes toward(w, 1, const_cast<SxRgbaBytes*>(atWhole));
            d.BlendTowardImage(toward, 1.0f - rr.f);
            q = mixed.data();
        }
        SharpenRow(dst->GetRow(int(y)), src->GetRow(int(y)), q, w, amount);
    };
    if (ThreadedUnsharpBlurs(*src, radius, rr, h, finish)) return;
    StreamUnsharpBlurs(reinterpret_cast<const uint8_t*>(src->pixels), src->width, src->height, 4, radius, rr, h, finish);
}

void SxUnsharpMaskAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src, float amount, float radius) {
    if (!SxHasPixels(dst) || !SxHasPixels(src)) return;
    radius = CheckedRadius(radius);
    amount = FiniteOrZero(amount);
    const UnsharpRadii rr = Radii(radius);
    const int w = std::min(dst->width, src->width);
    const int h = std::min(dst->height, src->height);
    // 8.8 fixed-point weight of the blur at R.
    const uint32_t wt = uint32_t((1.0f - rr.f) * 256.0f);
    SxPerThread<std::vector<uint8_t>> mixedRows([&] { return new std::vector<uint8_t>(size_t(src->width)); });
    auto finish = [&](int64_t y, const uint8_t* t, const uint8_t* u) {
        std::vector<uint8_t>& mixed = mixedRows.Local();
        const uint8_t* q = t;
        if (u) {
            for (int x = 0; x < w; ++x)
                mixed[size_t(x)] = uint8_t((t[x] * wt + u[x] * (256u - wt) + 127u) >> 8);
            q = mixed.data();
        }
        SharpenGreyRow(dst->GetRow(int(y)), src->GetRow(int(y)), q, w, amount);
    };
    if (ThreadedUnsharpBlurs(*src, radius, rr, h, finish)) return;
    StreamUnsharpBlurs(src->data, src->width, src->height, 1, radius, rr, h, finish);
}
