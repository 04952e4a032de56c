// Blend modes of the paint layers and the layer eraser. All arithmetic is
// single precision in the order written; float results are truncated toward
// zero and clamped to 0..255.

#include "Image/Operations/SxLayerBlend.h"

#include <array>

#include "Image/Core/SxPixelMath.h"
#include "Image/Core/SxSimd.h"
#include "Image/Operations/SxBlendTables.h"

namespace {

// Truncates toward zero and limits to 0..255 (NaN gives 0). Written so that
// it compiles to min/max without branches.
inline uint8_t ClampByte(float v) {
    float c = v > 0.0f ? v : 0.0f;
    c = c < 255.0f ? c : 255.0f;
    return uint8_t(int(c));
}

// Byte tables of the per-channel integer steps, indexed [base * 256 + layer].
struct ChannelTables {
    std::array<uint8_t, 65536> softLight{};  // SxSoftLightByte(base, layer)
    std::array<uint8_t, 65536> overlay{};    // the overlay colour of mode 1
    std::array<float, 256> fraction{};       // alpha / 255
    std::array<float, 256> rest{};           // 1 - alpha / 255
    std::array<float, 256> restBack{};       // 1 - (1 - alpha / 255)
    ChannelTables() {
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t l = 0; l < 256; ++l) {
                softLight[b * 256 + l] = uint8_t(SxSoftLightByte(b, l));
                uint32_t o;
                if (b >= 128) {
                    const int v = 255 - int(((255u - l) * (255u - b)) >> 7);
                    o = v < 0 ? 0u : uint32_t(v);
                } else {
                    const uint32_t p = l * b;
                    o = p > 32767u ? 255u : p >> 7;
                }
                overlay[b * 256 + l] = uint8_t(o);
            }
        for (int a = 0; a < 256; ++a) {
            fraction[size_t(a)] = float(a) / 255.0f;
            rest[size_t(a)] = 1.0f - fraction[size_t(a)];
            restBack[size_t(a)] = 1.0f - rest[size_t(a)];
        }
    }
};
const ChannelTables& Tables() {
    static const ChannelTables tables;
    return tables;
}

// The four channels of a pixel (alpha, red, green, blue) side by side, in
// the four-lane type of the image library: each lane does exactly the scalar
// single-precision operations, so a formula applied to all four channels
// gives the same bytes as channel by channel.
using F4 = SxF4;
using I4 = SxI4;

inline I4 Lanes(SxRgbaBytes p) { return I4{p.alpha, p.red, p.green, p.blue}; }
inline F4 ToFloat(I4 v) { return SxToF4(v); }
// clamp(x * wx + y * wy) on every lane.
inline I4 Mix4(I4 x, float wx, I4 y, float wy) { return SxTruncClamp255(ToFloat(x) * wx + ToFloat(y) * wy); }
inline SxRgbaBytes Pixel(I4 v) { return SxRgbaBytes(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])); }

// 1 / 765 in single precision: for every luminance sum s = 0..765, s * kOneIn765
// rounds to the same float as s / 765.0f.
constexpr float kOneIn765 = 1.0f / 765.0f;
constexpr bool ExactForEverySum() {
    for (int s = 0; s <= 765; ++s)
        if (float(s) * kOneIn765 != float(s) / 765.0f) return false;
    return true;
}
static_assert(ExactForEverySum(), "s * (1 / 765) must equal s / 765 for every luminance sum");

// 1 - 0.6 in single precision, the weight of the clamped multiply result in mode 4.
constexpr float kMixWeight = 1.0f - 0.6f;
static_assert(kMixWeight == 0.39999998f, "the mode-4 weight is 1 - 0.6 in single precision");

// Walks one axis of a rectangle: the first index is trunc(lo), the last the
// largest index not greater than hi; both limited to 0..limit-1.
bool AxisSpan(float lo, float hi, int limit, int& first, int& last) {
    if (limit <= 0 || lo != lo || hi != hi) return false;
    if (lo >= float(limit) || hi < 0.0f) return false;
    first = lo <= 0.0f ? 0 : int(lo);
    last = hi >= float(limit - 1) ? limit - 1 : int(hi);
    return first <= last;
}

// Span of a rectangle (null: the whole first image) limited to every image given.
SxPixelSpan SpanOver(const SxRect* rect, const SxImageRgbaBytes& whole, std::initializer_list<const SxImageRgbaBytes*> images) {
    int w = whole.width, h = whole.height;
    for (const SxImageRgbaBytes* im : images) {
        if (im->width < w) w = im->width;
        if (im->height < h) h = im->height;
    }
    if (!rect) {
        SxPixelSpan s;
        if (w > 0 && h > 0) s = SxPixelSpan{0, w - 1, 0, h - 1};
        return s;
    }
    return SxRectSpan(*rect, w, h);
}

// Colourise weights by luminance sum s = R + G + B: lum = s / 765, then
// k = 2 lum (add 0) up to lum 0.5, else k = (lum - 0.5) * -2 + 1 and add =
// (1 - k) * 255. Tabulated once: the same values the formula gives per pixel.
struct ColorizeRamp {
    std::array<float, 766> k{};
    std::array<float, 766> add{};
    ColorizeRamp() {
        for (int s = 0; s <= 765; ++s) {
            const float lum = float(s) / 765.0f;
            if (lum <= 0.5f) {
                k[s] = 2.0f * lum;
                add[s] = 0.0f;
            } else {
                k[s] = (lum - 0.5f) * -2.0f + 1.0f;
                add[s] = (1.0f - k[s]) * 255.0f;
            }
        }
    }
};
const ColorizeRamp& Ramp() {
    static const ColorizeRamp ramp;
    return ramp;
}

inline void ColorizeOne(float opacity, SxRgbaBytes* t, const SxRgbaBytes* l, const ColorizeRamp& ramp,
                        const uint32_t* mulTable, const uint32_t* invTable) {
    const int s = int(t->red) + int(t->green) + int(t->blue);
    const float k = ramp.k[s];
    const float add = ramp.add[s];
    // Lane 0 carries trunc(layer alpha * opacity), the table row; the others the colour.
    const F4 scale = {opacity, k, k, k};
    const F4 offset = {0.0f, add, add, add};
    const I4 kc = SxTruncClamp255(ToFloat(Lanes(*l)) * scale + offset);
    const uint32_t row = uint32_t(kc[0]) * 256u;
    t->red = uint8_t(invTable[row + t->red] + mulTable[row + uint32_t(kc[1])]);
    t->green = uint8_t(invTable[row + t->green] + mulTable[row + uint32_t(kc[2])]);
    t->blue = uint8_t(invTable[row + t->blue] + mulTable[row + uint32_t(kc[3])]);
}

}  // namespace

#if SX_HAVE_AVX2
// ---- Eight pixels at a time (AVX2) ----
// Each kernel below works on eight pixels with one channel per register: a
// 32-bit lane holds one pixel's byte. Every float step is the scalar one in
// the same order (products rounded before the sum, no fused operations), the
// per-alpha weights are computed by the same divisions the tables hold, and
// the byte tables of the soft light, the overlay and the colourise blend are
// replaced by their integer formulas. Where the operands keep a sum within
// 0..256 (MixInRange8, MixOut8) the clamp, which cannot act there, is left
// out. Pixels whose layer alpha is 0 keep the target as it was. Each returns how many pixels it did (a multiple of
// eight); the scalar loop finishes the row.
namespace {

struct Channels8 {
    __m256i c[4];  // alpha, red, green, blue
};

SX_TARGET_AVX2 inline __m256i Load8(const SxRgbaBytes* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
SX_TARGET_AVX2 inline void Store8(SxRgbaBytes* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
SX_TARGET_AVX2 inline __m256i Byte8(int v) { return _mm256_set1_epi32(v); }
SX_TARGET_AVX2 inline Channels8 Split8(__m256i v) {
    const __m256i low = Byte8(255);
    return {{_mm256_and_si256(v, low), _mm256_and_si256(_mm256_srli_epi32(v, 8), low),
             _mm256_and_si256(_mm256_srli_epi32(v, 16), low), _mm256_srli_epi32(v, 24)}};
}
// Channels of 0..255 back into pixels.
SX_TARGET_AVX2 inline __m256i Join8(const Channels8& p) {
    return _mm256_or_si256(_mm256_or_si256(p.c[0], _mm256_slli_epi32(p.c[1], 8)),
                           _mm256_or_si256(_mm256_slli_epi32(p.c[2], 16), _mm256_slli_epi32(p.c[3], 24)));
}
SX_TARGET_AVX2 inline __m256 Float8(__m256i v) { return _mm256_cvtepi32_ps(v); }
SX_TARGET_AVX2 inline __m256 Splat8(float v) { return _mm256_set1_ps(v); }
// ClampByte on eight lanes: max(v, 0) gives 0 for NaN, as the scalar compare does.
SX_TARGET_AVX2 inline __m256i TruncClamp8(__m256 v) {
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), Splat8(255.0f)));
}
// clamp(x * wx + y * wy), as Mix4.
SX_TARGET_AVX2 inline __m256i Mix8(__m256 x, __m256 wx, __m256 y, __m256 wy) {
    return TruncClamp8(_mm256_add_ps(_mm256_mul_ps(x, wx), _mm256_mul_ps(y, wy)));
}
SX_TARGET_AVX2 inline __m256i Mix8(__m256i x, __m256 wx, __m256i y, __m256 wy) {
    return Mix8(Float8(x), wx, Float8(y), wy);
}
// The last mix of a blend, by the opacity's weights w and 1 - w. With kInRange
// (both weights at least 0, so each within 0..1 and their sum about 1) the sum
// of two bytes' shares stays within 0..256, where the clamp never acts.
template <bool kInRange>
SX_TARGET_AVX2 inline __m256i MixOut8(__m256 x, __m256 wx, __m256 y, __m256 wy) {
    if constexpr (kInRange) return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(x, wx), _mm256_mul_ps(y, wy)));
    return Mix8(x, wx, y, wy);
}
// Whether a blend's last weights w and 1 - w are both at least 0.
inline bool WeightsInRange(float w, float wi) { return w >= 0.0f && wi >= 0.0f; }
// ClampByte of a value known to lie within 0..256, where the limits never
// act: the truncated value, kept as a float.
SX_TARGET_AVX2 inline __m256 TruncInRange8(__m256 v) {
    return _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}
// Mix4 where both weights are at least 0 and add up to about 1 and both values
// lie in 0..255, so that the sum stays within 0..256.
SX_TARGET_AVX2 inline __m256 MixInRange8(__m256 x, __m256 wx, __m256 y, __m256 wy) {
    return TruncInRange8(_mm256_add_ps(_mm256_mul_ps(x, wx), _mm256_mul_ps(y, wy)));
}
// Lanes holding a byte multiplied in their low 16 bits (the high halves stay 0).
SX_TARGET_AVX2 inline __m256i MulBytes8(__m256i x, __m256i y) { return _mm256_mullo_epi16(x, y); }
// SxSoftLightByte(b, l), the entry of the soft light table, in 16-bit lanes
// (SxMulDiv255x8 is right there too: every step stays below 2^16).
SX_TARGET_AVX2 inline __m256i SoftLight16(__m256i b, __m256i l) {
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i nb = _mm256_sub_epi16(full, b);
    return _mm256_add_epi16(SxMulDiv255x8(nb, SxMulDiv255x8(b, l)),
                            SxMulDiv255x8(b, _mm256_sub_epi16(full, SxMulDiv255x8(nb, _mm256_sub_epi16(full, l)))));
}
// The overlay table's entry in 16-bit lanes: from base 128 up
// 255 - (((255 - l) * (255 - b)) >> 7) limited below by 0, under it
// (l * b) >> 7 with products above 32767 giving 255 (the same as limiting the
// shifted product to 255). Every product of two bytes fits a 16-bit lane.
SX_TARGET_AVX2 inline __m256i Overlay16(__m256i b, __m256i l) {
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i product = _mm256_mullo_epi16(_mm256_sub_epi16(full, l), _mm256_sub_epi16(full, b));
    const __m256i light =
        _mm256_max_epi16(_mm256_sub_epi16(full, _mm256_srli_epi16(product, 7)), _mm256_setzero_si256());
    const __m256i dark = _mm256_min_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(l, b), 7), full);
    return _mm256_blendv_epi8(dark, light, _mm256_cmpgt_epi16(b, _mm256_set1_epi16(127)));
}
// A byte formula of 16-bit lanes (SoftLight16, Overlay16) on the three colour
// channels c[1..3] of base b and layer l, red and green sharing one vector.
template <__m256i (*Formula)(__m256i, __m256i)>
SX_TARGET_AVX2 inline void Colours8(const __m256i* b, const __m256i* l, __m256i* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rg = Formula(_mm256_packus_epi32(b[1], b[2]), _mm256_packus_epi32(l[1], l[2]));
    const __m256i bb = Formula(_mm256_packus_epi32(b[3], b[3]), _mm256_packus_epi32(l[3], l[3]));
    out[1] = _mm256_unpacklo_epi16(rg, zero);
    out[2] = _mm256_unpackhi_epi16(rg, zero);
    out[3] = _mm256_unpacklo_epi16(bb, zero);
}
// All-ones lanes where the layer alpha (low byte) is not 0.
SX_TARGET_AVX2 inline __m256i Shown8(__m256i layer) {
    return _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_and_si256(layer, Byte8(255)), _mm256_setzero_si256()),
                            Byte8(-1));
}
SX_TARGET_AVX2 inline bool NoneShown(__m256i shown) { return _mm256_testz_si256(shown, shown) != 0; }
// (256 * alpha) >> 8 keeps the alpha; (l * x) >> 8 multiplies a colour.
SX_TARGET_AVX2 inline __m256i MultiplyChannel8(int c, __m256i l, __m256i x) {
    return c == 0 ? x : _mm256_srli_epi32(MulBytes8(l, x), 8);
}

// Runs blend(i, layer channels, target pixels) -> new pixels over the row,
// eight pixels at a time, skipping groups whose layer alphas are all 0 and
// keeping the target wherever the layer alpha is 0. Returns how many pixels
// it did.
template <typename Blend>
SX_TARGET_AVX2 inline int BlendShown8(SxRgbaBytes* target, const SxRgbaBytes* layer, int count, Blend blend) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i lv = Load8(layer + i);
        const __m256i shown = Shown8(lv);
        if (NoneShown(shown)) continue;
        const __m256i tv = Load8(target + i);
        Store8(target + i, _mm256_blendv_epi8(tv, blend(i, Split8(lv), tv), shown));
    }
    return i;
}

template <bool kInRange>
SX_TARGET_AVX2 int OverlayRow_Avx2(SxRgbaBytes* target, const SxRgbaBytes* base, const SxRgbaBytes* layer, int count,
                                   float keep, float take) {
    const __m256 wKeep = Splat8(keep), wTake = Splat8(take);
    const __m256i full = Byte8(255), zero = _mm256_setzero_si256();
    return BlendShown8(target, layer, count, [&](int i, const Channels8& l, __m256i tv) SX_TARGET_AVX2 {
        const Channels8 b = Split8(Load8(base + i)), t = Split8(tv);
        const __m256i a = SxMulDiv255x8(l.c[0], b.c[0]);
        const __m256i k = SxMulDiv255x8(t.c[0], _mm256_sub_epi32(full, a));
        const __m256i sum = _mm256_add_epi32(k, a);
        const __m256i opaque = _mm256_cmpeq_epi32(a, full), clear = _mm256_cmpeq_epi32(a, zero);
        // 1 / (k + a) as the over rule's table holds it (a sum of 0 only in kept lanes).
        const __m256 rcp = _mm256_div_ps(Splat8(1.0f), Float8(_mm256_sub_epi32(sum, _mm256_cmpeq_epi32(sum, zero))));
        Channels8 out, overlay;
        overlay.c[0] = full;
        Colours8<Overlay16>(b.c, l.c, overlay.c);
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            const __m256i o = overlay.c[c];
            __m256i p = c == 0 ? sum
                               : _mm256_cvttps_epi32(_mm256_mul_ps(
                                     Float8(_mm256_add_epi32(MulBytes8(t.c[c], k), MulBytes8(o, a))), rcp));
            p = _mm256_blendv_epi8(p, o, opaque);
            p = _mm256_blendv_epi8(p, t.c[c], clear);
            out.c[c] = MixOut8<kInRange>(Float8(b.c[c]), wKeep, Float8(p), wTake);
        }
        return Join8(out);
    });
}

template <bool kInRange>
SX_TARGET_AVX2 int SoftLightRow_Avx2(SxRgbaBytes* target, const SxRgbaBytes* base, const SxRgbaBytes* layer,
                                     int count, float opacity) {
    const __m256 one = Splat8(1.0f);
    return BlendShown8(target, layer, count, [&](int i, const Channels8& l, __m256i) SX_TARGET_AVX2 {
        const Channels8 b = Split8(Load8(base + i));
        const __m256 share = _mm256_mul_ps(Float8(l.c[0]), Splat8(opacity));
        const __m256 w = _mm256_add_ps(_mm256_div_ps(share, Splat8(-255.0f)), one);
        const __m256 wi = _mm256_sub_ps(one, w);
        Channels8 out, soft;
        soft.c[0] = b.c[0];
        Colours8<SoftLight16>(b.c, l.c, soft.c);
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) out.c[c] = MixOut8<kInRange>(Float8(b.c[c]), w, Float8(soft.c[c]), wi);
        return Join8(out);
    });
}

template <bool kInRange>
SX_TARGET_AVX2 int MultiplyRow_Avx2(SxRgbaBytes* target, const SxRgbaBytes* base, const SxRgbaBytes* layer, int count,
                                    float w, float wi) {
    const __m256 wBase = Splat8(w), wOther = Splat8(wi), one = Splat8(1.0f);
    return BlendShown8(target, layer, count, [&](int i, const Channels8& l, __m256i tv) SX_TARGET_AVX2 {
        const Channels8 b = Split8(Load8(base + i)), t = Split8(tv);
        const __m256 fraction = _mm256_div_ps(Float8(l.c[0]), Splat8(255.0f));
        const __m256 rest = _mm256_sub_ps(one, fraction);
        Channels8 out;
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            const __m256 q = MixInRange8(Float8(MultiplyChannel8(c, l.c[c], b.c[c])), fraction, Float8(t.c[c]), rest);
            out.c[c] = MixOut8<kInRange>(Float8(b.c[c]), wBase, q, wOther);
        }
        return Join8(out);
    });
}

template <bool kInRange>
SX_TARGET_AVX2 int MultiplySoftLightRow_Avx2(SxRgbaBytes* target, const SxRgbaBytes* layer, int count, float keep,
                                             float take) {
    const __m256 wKeep = Splat8(keep), wTake = Splat8(take), one = Splat8(1.0f);
    const __m256 mix = Splat8(kMixWeight), six = Splat8(0.6f);
    return BlendShown8(target, layer, count, [&](int, const Channels8& l, __m256i tv) SX_TARGET_AVX2 {
        const Channels8 t = Split8(tv);
        const __m256 a = _mm256_div_ps(Float8(l.c[0]), Splat8(255.0f));
        const __m256 ai = _mm256_sub_ps(one, a);
        const __m256 aa = _mm256_sub_ps(one, ai);
        __m256 tf[4], x[4];
        Channels8 xi, soft, out;
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            tf[c] = Float8(t.c[c]);
            const __m256 c1 = MixInRange8(Float8(MultiplyChannel8(c, l.c[c], t.c[c])), a, tf[c], ai);
            x[c] = MixInRange8(c1, mix, tf[c], six);
            xi.c[c] = _mm256_cvttps_epi32(x[c]);
        }
        Colours8<SoftLight16>(xi.c, l.c, soft.c);
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            const __m256 c2 = MixInRange8(x[c], ai, c == 0 ? x[0] : Float8(soft.c[c]), aa);
            const __m256 y = MixInRange8(c2, mix, x[c], six);
            out.c[c] = MixOut8<kInRange>(tf[c], wKeep, y, wTake);
        }
        return Join8(out);
    });
}

// The colourise ramp and the blend tables by their formulas: lum = s / 765,
// k and add by the lighter or darker branch; the table row trunc(layer alpha
// * opacity) gives w = row / 255, Mul = trunc(v * w), Inv = trunc((1 - w) * v).
SX_TARGET_AVX2 int ColorizeRow_Avx2(SxRgbaBytes* target, const SxRgbaBytes* layer, int count, float opacity) {
    const __m256 one = Splat8(1.0f), half = Splat8(0.5f), zeroF = _mm256_setzero_ps();
    return BlendShown8(target, layer, count, [&](int, const Channels8& l, __m256i tv) SX_TARGET_AVX2 {
        const Channels8 t = Split8(tv);
        const __m256i s = _mm256_add_epi32(_mm256_add_epi32(t.c[1], t.c[2]), t.c[3]);
        const __m256 lum = _mm256_mul_ps(Float8(s), Splat8(kOneIn765));
        const __m256 darker = _mm256_cmp_ps(lum, half, _CMP_LE_OQ);
        const __m256 kLight = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(lum, half), Splat8(-2.0f)), one);
        const __m256 addLight = _mm256_mul_ps(_mm256_sub_ps(one, kLight), Splat8(255.0f));
        const __m256 k = _mm256_blendv_ps(kLight, _mm256_mul_ps(Splat8(2.0f), lum), darker);
        const __m256 add = _mm256_blendv_ps(addLight, zeroF, darker);
        const __m256i row = TruncClamp8(_mm256_add_ps(_mm256_mul_ps(Float8(l.c[0]), Splat8(opacity)), zeroF));
        const __m256 w = _mm256_div_ps(Float8(row), Splat8(255.0f));
        const __m256 wi = _mm256_sub_ps(one, w);
        Channels8 out;
        out.c[0] = t.c[0];
#pragma GCC unroll 4
        for (int c = 1; c < 4; ++c) {
            // l * k + add lies within 0..255 (k within 0..1, add = (1 - k) * 255 or 0).
            const __m256 kc = TruncInRange8(_mm256_add_ps(_mm256_mul_ps(Float8(l.c[c]), k), add));
            // Inv[row][v] + Mul[row][v'] never exceeds 255: the byte needs no mask.
            out.c[c] = _mm256_add_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(wi, Float8(t.c[c]))),
                                        _mm256_cvttps_epi32(_mm256_mul_ps(kc, w)));
        }
        return Join8(out);
    });
}

// The layer takes the place of the target and the paint that of the layer.
SX_TARGET_AVX2 int EraseRow_Avx2(SxRgbaBytes* layer, const SxRgbaBytes* paint, int count, float opacity) {
    const __m256i colours = Byte8(int(0xFFFFFF00u));
    return BlendShown8(layer, paint, count, [&](int, const Channels8& p, __m256i lv) SX_TARGET_AVX2 {
        const __m256 la = Float8(_mm256_and_si256(lv, Byte8(255)));
        const __m256 lowered = _mm256_mul_ps(_mm256_mul_ps(Float8(p.c[0]), Splat8(-0.95f)), Splat8(opacity));
        const __m256i alpha = TruncClamp8(_mm256_add_ps(lowered, la));
        return _mm256_or_si256(_mm256_and_si256(lv, colours), alpha);
    });
}

}  // namespace
#endif

SxPixelSpan SxRectSpan(const SxRect& rect, int width, int height) {
    SxPixelSpan s;
    if (!AxisSpan(rect.left, rect.right, width, s.x0, s.x1) || !AxisSpan(rect.top, rect.bottom, height, s.y0, s.y1))
        return SxPixelSpan{};
    return s;
}

// ---- Row kernels ----

void SxLayerBlendOverlayRow(SxRgbaBytes* target, const SxRgbaBytes* base, const SxRgbaBytes* layer, int count,
                            float opacity) {
    const ChannelTables& tab = Tables();
    const float keep = 1.0f - opacity;
    const float take = 1.0f - keep;
    int i = 0;
#if SX_HAVE_AVX2
    if (SxUseAvx2())
        i = WeightsInRange(keep, take) ? OverlayRow_Avx2<true>(target, base, layer, count, keep, take)
                                       : OverlayRow_Avx2<false>(target, base, layer, count, keep, take);
#endif
    for (; i < count; ++i) {
        const SxRgbaBytes l = layer[i];
        if (l.alpha == 0) continue;
        const SxRgbaBytes b = base[i];
        const SxRgbaBytes t = target[i];
        const I4 o = {255, tab.overlay[b.red * 256u + l.red], tab.overlay[b.green * 256u + l.green],
                      tab.overlay[b.blue * 256u + l.blue]};
        const uint32_t a = SxMulDiv255(l.alpha, b.alpha);
        I4 p;
        if (a == 255) {
            p = o;
        } else if (a == 0) {
            p = Lanes(t);
        } else {
            // The overlay colour at alpha a over the target, by the library's over rule.
            const int32_t k = int32_t(SxMulDiv255(t.alpha, 255u - a));
            p = SxTruncI4(ToFloat(Lanes(t) * k + o * int32_t(a)) * kSxOverReciprocal[size_t(k) + a]);
            p[0] = k + int32_t(a);
        }
        target[i] = Pixel(Mix4(Lanes(b), keep, p, take));
    }
}

void SxLayerBlendSoftLightRow(SxRgbaBytes* target, const SxRgbaBytes* base, const SxRgbaBytes* layer, int count,
                              float opacity) {
    const ChannelTables& tab = Tables();
    int i = 0;
#if SX_HAVE_AVX2
    // Opacities within 0..1 keep every weight w of the row within 0..1.
    if (SxUseAvx2())
        i = opacity >= 0.0f && opacity <= 1.0f ? SoftLightRow_Avx2<true>(target, base, layer, count, opacity)
                                               : SoftLightRow_Avx2<false>(target, base, layer, count, opacity);
#endif
    if (i == count) return;
    // w = (layer alpha * opacity) / -255 + 1 for each alpha.
    float w[256], wi[256];
    for (int a = 0; a < 256; ++a) {
        w[a] = float(a) * opacity / -255.0f + 1.0f;
        wi[a] = 1.0f - w[a];
    }
    for (; i < count; ++i) {
        const SxRgbaBytes l = layer[i];
        if (l.alpha == 0) continue;
        const SxRgbaBytes b = base[i];
        // Alpha mixes the base alpha with itself: w * alpha + (1 - w) * alpha.
        const I4 soft = {b.alpha, tab.softLight[b.red * 256u + l.red], tab.softLight[b.green * 256u + l.green],
                         tab.softLight[b.blue * 256u + l.blue]};
        target[i] = Pixel(Mix4(Lanes(b), w[l.alpha], soft, wi[l.alpha]));
    }
}

void SxLayerBlendMultiplyRow(SxRgbaBytes* target, const SxRgbaBytes* base, const SxRgbaBytes* layer, int count,
                             float opacity) {
    const ChannelTables& tab = Tables();
    const float w = opacity * -0.75f + 1.0f;
    const float wi = 1.0f - w;
    int i = 0;
#if SX_HAVE_AVX2
    if (SxUseAvx2())
        i = WeightsInRange(w, wi) ? MultiplyRow_Avx2<true>(target, base, layer, count, w, wi)
                                  : MultiplyRow_Avx2<false>(target, base, layer, count, w, wi);
#endif
    for (; i < count; ++i) {
        const SxRgbaBytes l = layer[i];
        if (l.alpha == 0) continue;
        const I4 b = Lanes(base[i]);
        // M keeps the base alpha ((256 * alpha) >> 8) and multiplies the colours: (layer * base) >> 8.
        const I4 m = (I4{256, l.red, l.green, l.blue} * b) >> 8;
        const I4 q = Mix4(m, tab.fraction[l.alpha], Lanes(target[i]), tab.rest[l.alpha]);
        target[i] = Pixel(Mix4(b, w, q, wi));
    }
}

void SxLayerBlendMultiplySoftLightRow(SxRgbaBytes* target, const SxRgbaBytes* layer, int count, float opacity) {
    const ChannelTables& tab = Tables();
    const float keep = 1.0f - opacity;
    const float take = 1.0f - keep;
    int i = 0;
#if SX_HAVE_AVX2
    if (SxUseAvx2())
        i = WeightsInRange(keep, take) ? MultiplySoftLightRow_Avx2<true>(target, layer, count, keep, take)
                                       : MultiplySoftLightRow_Avx2<false>(target, layer, count, keep, take);
#endif
    for (; i < count; ++i) {
        const SxRgbaBytes l = layer[i];
        if (l.alpha == 0) continue;
        const I4 t = Lanes(target[i]);
        const float a = tab.fraction[l.alpha];
        const float ai = tab.rest[l.alpha];
        const float aa = tab.restBack[l.alpha];
        const I4 m = (I4{256, l.red, l.green, l.blue} * t) >> 8;  // the multiply keeps the target's alpha
        const I4 c1 = Mix4(m, a, t, ai);
        const I4 x = Mix4(c1, kMixWeight, t, 0.6f);
        const I4 soft = {x[0], tab.softLight[size_t(x[1]) * 256u + l.red], tab.softLight[size_t(x[2]) * 256u + l.green],
                         tab.softLight[size_t(x[3]) * 256u + l.blue]};  // the soft light keeps X's alpha
        const I4 c2 = Mix4(x, ai, soft, aa);
        const I4 y = Mix4(c2, kMixWeight, x, 0.6f);
        target[i] = Pixel(Mix4(t, keep, y, take));
    }
}

void SxLayerBlendColorizeRow(SxRgbaBytes* target, const SxRgbaBytes* layer, int count, float opacity) {
    const ColorizeRamp& ramp = Ramp();
    const uint32_t* mulTable = SxBlendTableMul();
    const uint32_t* invTable = SxBlendTableInv();
    int i = 0;
#if SX_HAVE_AVX2
    if (SxUseAvx2()) i = ColorizeRow_Avx2(target, layer, count, opacity);
#endif
    for (; i < count; ++i) {
        if (layer[i].alpha == 0) continue;
        ColorizeOne(opacity, target + i, layer + i, ramp, mulTable, invTable);
    }
}

void SxLayerBlendColorizePixel(float opacity, SxRgbaBytes* target, const SxRgbaBytes* layer) {
    ColorizeOne(opacity, target, layer, Ramp(), SxBlendTableMul(), SxBlendTableInv());
}

void SxLayerEraseRow(SxRgbaBytes* layer, const SxRgbaBytes* paint, int count, float opacity) {
    int i = 0;
#if SX_HAVE_AVX2
    if (SxUseAvx2()) i = EraseRow_Avx2(layer, paint, count, opacity);
#endif
    for (; i < count; ++i) {
        const uint8_t pa = paint[i].alpha;
        if (pa == 0) continue;  // adds -0.0: the alpha stays as it is
        layer[i].alpha = ClampByte(float(pa) * -0.95f * opacity + float(layer[i].alpha));
    }
}

// ---- Image drivers ----

namespace {

using BaseRowFn = void (*)(SxRgbaBytes*, const SxRgbaBytes*, const SxRgbaBytes*, int, float);
using LayerRowFn = void (*)(SxRgbaBytes*, const SxRgbaBytes*, int, float);

// Runs a base-and-layer row kernel over the rectangle's rows (null: the whole base).
void BlendOverBase(BaseRowFn row, SxImageRgbaBytes* target, const SxImageRgbaBytes* base,
                   const SxImageRgbaBytes* layer, const SxRect* rect, float opacity) {
    const SxPixelSpan s = SpanOver(rect, *base, {target, layer});
    if (s.IsEmpty()) return;
    for (int y = s.y0; y <= s.y1; ++y)
        row(target->GetRow(y) + s.x0, base->GetRow(y) + s.x0, layer->GetRow(y) + s.x0, s.x1 - s.x0 + 1, opacity);
}

// Runs an in-place row kernel on `target` with `layer` over the rectangle's
// rows (null: the whole of `whole`, which is one of the two).
void BlendInPlace(LayerRowFn row, SxImageRgbaBytes* target, const SxImageRgbaBytes* layer,
                  const SxImageRgbaBytes& whole, const SxImageRgbaBytes& other, const SxRect* rect, float opacity) {
    const SxPixelSpan s = SpanOver(rect, whole, {&other});
    if (s.IsEmpty()) return;
    for (int y = s.y0; y <= s.y1; ++y) row(target->GetRow(y) + s.x0, layer->GetRow(y) + s.x0, s.x1 - s.x0 + 1, opacity);
}

}  // namespace

void SxLayerBlendOverlay(SxImageRgbaBytes* target, const SxImageRgbaBytes* base, const SxImageRgbaBytes* layer,
                         const SxRect* rect, float opacity) {
    BlendOverBase(&SxLayerBlendOverlayRow, target, base, layer, rect, opacity);
}

void SxLayerBlendSoftLight(SxImageRgbaBytes* target, const SxImageRgbaBytes* base, const SxImageRgbaBytes* layer,
                           const SxRect* rect, float opacity) {
    BlendOverBase(&SxLayerBlendSoftLightRow, target, base, layer, rect, opacity);
}

void SxLayerBlendMultiply(SxImageRgbaBytes* target, const SxImageRgbaBytes* base, const SxImageRgbaBytes* layer,
                          const SxRect* rect, float opacity) {
    BlendOverBase(&SxLayerBlendMultiplyRow, target, base, layer, rect, opacity);
}

void SxLayerBlendMultiplySoftLight(SxImageRgbaBytes* target, const SxImageRgbaBytes* layer, const SxRect* rect,
                                   float opacity) {
    BlendInPlace(&SxLayerBlendMultiplySoftLightRow, target, layer, *target, *layer, rect, opacity);
}

void SxLayerBlendColorize(SxImageRgbaBytes* target, const SxImageRgbaBytes* layer, const SxRect* rect, float opacity) {
    BlendInPlace(&SxLayerBlendColorizeRow, target, layer, *target, *layer, rect, opacity);
}

void SxLayerErase(SxImageRgbaBytes* layer, const SxImageRgbaBytes* paint, const SxRect* rect, float opacity) {
    BlendInPlace(&SxLayerEraseRow, layer, paint, *paint, *layer, rect, opacity);
}
