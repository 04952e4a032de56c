#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxBlendTables.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "Image/Core/SxPixelMath.h"

#include "Image/Core/SxSimd.h"

namespace SxBlendDetail {

Tables::Tables() {
    for (int v = 0; v < 256; ++v) {
        for (int a = 0; a < 256; ++a) {
            const float w = float(a) / 255.0f;
            mul[a * 256 + v] = uint32_t(float(v) * w);
            inv[a * 256 + v] = uint32_t((1.0f - w) * float(v));
            mulByte[a * 256 + v] = uint8_t(mul[a * 256 + v]);
            invByte[a * 256 + v] = uint8_t(inv[a * 256 + v]);
        }
    }
}

Ramps::Ramps() {
    for (int s = 0; s < 766; ++s) {
        dark[s] = float(s) / 765.0f * 2.0f * 255.0f;
        light[s] = (1.0f - (float(s) / 765.0f - 0.5f) * 2.0f) * 255.0f;
    }
    const Tables& t = GetTables();
    for (int s = 0; s < 766; ++s) {
        if (s > 382) {
            overlayRow[s] = uint32_t(light[s]) << 8;
            overlayBase[s] = t.inv[overlayRow[s] + 255];
        } else {
            overlayRow[s] = uint32_t(dark[s]) << 8;
            overlayBase[s] = t.inv[overlayRow[s] + 0];
        }
    }
}

}  // namespace SxBlendDetail

void SxInitBlendTables() { (void)SxBlendDetail::GetTables(); }

void SxInitBlendTablesAndRamps() {
    (void)SxBlendDetail::GetTables();
    (void)SxBlendDetail::GetRamps();
}

namespace {

// 0 below 0 (and for NaN), 255 above 255, else truncated toward zero.
inline uint8_t ClampByte(float x) { return SxTruncClampByte(x); }

// A mixing weight from a caller: NaN means no change (0); infinities are
// limited so that products stay finite (the results saturate either way).
inline float SafeAmount(float amount) {
    if (std::isnan(amount)) return 0.0f;
    if (amount > 65536.0f) return 65536.0f;
    if (amount < -65536.0f) return -65536.0f;
    return amount;
}

// mix[n * 256 + o] = clamp(n * amount + o * (1 - amount)): the per-channel mix
// of a new value n with the old value o, both products rounded to float
// before the sum exactly as the per-pixel expression does.
struct MixTable {
    uint8_t mix[65536];
    float amount;
    float rest;
    explicit MixTable(float a) : amount(a), rest(1.0f - a) {
        float newPart[256];
        float oldPart[256];
        for (int i = 0; i < 256; ++i) {
            newPart[i] = float(i) * amount;
            oldPart[i] = float(i) * rest;
        }
        for (int n = 0; n < 256; ++n)
            for (int o = 0; o < 256; ++o) mix[n * 256 + o] = ClampByte(newPart[n] + oldPart[o]);
    }
    // alpha * amount + (1 - amount) * alpha: the same products, so the same table.
    uint8_t Alpha(uint8_t a) const { return mix[a * 256 + a]; }
};

// New colour for each luminance key, then mixed with the old pixel.
template <int KeyCount>
struct KeyedColors {
    uint8_t red[KeyCount];
    uint8_t green[KeyCount];
    uint8_t blue[KeyCount];
};

// Colourise weights at luminance lum: k = 2 lum (add 0) up to 0.5, else
// k = 1 - 2 (lum - 0.5) and add = (1 - k) * 255. The image form takes k of the
// light branch in double precision, the pixel form in single.
template <bool kDoubleLight>
inline void ColorizeWeights(float lum, float& k, float& add) {
    if (lum <= 0.5f) {
        k = 2.0f * lum;
        add = 0.0f;
    } else {
        if constexpr (kDoubleLight) {
            k = float(1.0 - 2.0 * (double(lum) - 0.5));
        } else {
            k = 1.0f - 2.0f * (lum - 0.5f);
        }
        add = (1.0f - k) * 255.0f;
    }
}

// Colourise target for s = R + G + B.
template <bool kDoubleLight>
void BuildColorizeTargets(KeyedColors<766>& out, SxColorWord color) {
    const float cr = float(SxWordRed(color));
    const float cg = float(SxWordGreen(color));
    const float cb = float(SxWordBlue(color));
    for (int s = 0; s < 766; ++s) {
        float k;
        float add;
        ColorizeWeights<kDoubleLight>(float(s) / 765.0f, k, add);
        out.red[s] = ClampByte(cr * k + add);
        out.green[s] = ClampByte(cg * k + add);
        out.blue[s] = ClampByte(cb * k + add);
    }
}

// One pixel of MixKeyedRows through the tables: the new colour of key s mixed
// with the old pixel, alpha with itself.
template <int KeyCount>
inline void MixKeyedPixel(SxRgbaBytes& p, int s, const KeyedColors<KeyCount>& targets, const MixTable& table) {
    p.red = table.mix[targets.red[s] * 256 + p.red];
    p.green = table.mix[targets.green[s] * 256 + p.green];
    p.blue = table.mix[targets.blue[s] * 256 + p.blue];
    p.alpha = table.Alpha(p.alpha);
}

#if SX_HAVE_AVX2
// The colourise of eight pixels on the AVX2 path, with the new colours worked
// out from R + G + B in the lanes instead of looked up. With lum = s / 765 and
// t = 2 lum (exact), the table's k is t up to lum = 0.5 (t <= 1) and
// 1 - 2 (lum - 0.5) = 2 - t beyond, where add = (1 - k) 255 = (t - 1) 255:
// each of these steps is exact in single precision, so k = min(t, 2 - t) and
// add = max(t - 1, 0) 255 give the table's values (its double-precision k
// included). The colour and the old pixel are then mixed as MixTable does,
// channel by channel.
struct ColorizeLanes {
    __m256 cr, cg, cb;  // the colour's red, green, blue
    __m256 amount, rest;
};

// The row's constants as lanes, from the colour and the mix table.
SX_TARGET_AVX2 inline ColorizeLanes ColorizeLanesFor(SxColorWord color, const MixTable& table) {
    return {_mm256_set1_ps(float(SxWordRed(color))), _mm256_set1_ps(float(SxWordGreen(color))),
            _mm256_set1_ps(float(SxWordBlue(color))), _mm256_set1_ps(table.amount), _mm256_set1_ps(table.rest)};
}

// ClampByte(c * k + add) as a whole-number float, then mixed with the old
// channel o. With 0 <= k <= 1 and add = (1 - k) 255 or 0, c * k + add lies in
// 0..255 up to the rounding of two floats, well below 256, so truncating it
// is ClampByte.
SX_TARGET_AVX2 inline __m256i ColorizeChannel8(__m256 c, __m256 k, __m256 add, __m256 o, const ColorizeLanes& l) {
    const __m256 target =
        _mm256_round_ps(_mm256_add_ps(_mm256_mul_ps(c, k), add), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(target, l.amount), _mm256_mul_ps(o, l.rest)));
}

// One row, eight pixels at a time; returns how many pixels it did.
SX_TARGET_AVX2 int ColorizeRowAvx2(SxRgbaBytes* p, int w, SxColorWord color, const MixTable& table) {
    const ColorizeLanes l = ColorizeLanesFor(color, table);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
    // s * (1 / 765) rounds to s / 765 for every s of 0..765 (the tests cover
    // all of them), and doubling is exact: s * (2 / 765) is 2 lum.
    const __m256 top = _mm256_set1_ps(255.0f), twoInverse = _mm256_set1_ps(2.0f * (1.0f / 765.0f));
    const __m256i alphaByte = _mm256_set1_epi32(0xFF);
    // The mixed alpha of opaque pixels, the whole image's usual case.
    const __m256i opaqueAlpha = _mm256_set1_epi32(table.Alpha(255));
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i old = SxLoad8(p + x);
        const __m256i ri = SxChannel8<8>(old), gi = SxChannel8<16>(old), bi = SxChannel8<24>(old);
        const __m256 r = _mm256_cvtepi32_ps(ri), g = _mm256_cvtepi32_ps(gi), b = _mm256_cvtepi32_ps(bi);
        const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_add_epi32(ri, gi), bi)), twoInverse);
        const __m256 k = _mm256_min_ps(t, _mm256_sub_ps(two, t));
        const __m256 add = _mm256_mul_ps(_mm256_max_ps(_mm256_sub_ps(t, one), zero), top);
        const __m256i ai = _mm256_and_si256(old, alphaByte);
        __m256i alpha = opaqueAlpha;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(ai, alphaByte)) != -1) {
            const __m256 a = _mm256_cvtepi32_ps(ai);
            alpha = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(a, l.amount), _mm256_mul_ps(a, l.rest)));
        }
        SxStore8(p + x, SxPackChannels8(alpha, ColorizeChannel8(l.cr, k, add, r, l), ColorizeChannel8(l.cg, k, add, g, l),
                                        ColorizeChannel8(l.cb, k, add, b, l)));
    }
    return x;
}
#endif

// Row kernel shared by the colourise and the inverse-luminance colourise: the
// key of a pixel selects its new colour, which is mixed with the old one
// (alpha with itself). Four pixels at a time in single-precision lanes where
// the processor has them (the same products and sum as the table), the rest
// through the table.
template <int KeyCount, typename KeyFn>
void MixKeyedRows(SxImageRgbaBytes* image, int y0, int y1, const KeyedColors<KeyCount>& targets,
                  const MixTable& table, KeyFn key) {
    const int w = image->width;
#if SX_HAVE_SSE2
    // The new colour of each key as a word with an empty alpha byte.
    uint32_t targetWords[KeyCount];
    for (int k = 0; k < KeyCount; ++k)
        targetWords[k] = SxMakeColorWord(0, targets.red[k], targets.green[k], targets.blue[k]);
    const __m128 amount = _mm_set1_ps(table.amount);
    const __m128 rest = _mm_set1_ps(table.rest);
    const __m128i alphaMask = _mm_set1_epi32(0xFF);
    const __m128i zero = _mm_setzero_si128();
    auto mixLanes = [&](__m128i n16, __m128i o16, bool high) {
        const __m128i n32 = high ? _mm_unpackhi_epi16(n16, zero) : _mm_unpacklo_epi16(n16, zero);
        const __m128i o32 = high ? _mm_unpackhi_epi16(o16, zero) : _mm_unpacklo_epi16(o16, zero);
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(n32), amount), _mm_mul_ps(_mm_cvtepi32_ps(o32), rest));
        return _mm_cvttps_epi32(v);
    };
#endif
    for (int y = y0; y < y1; ++y) {
        SxRgbaBytes* p = image->GetRow(y);
        int x = 0;
#if SX_HAVE_SSE2
        for (; x + 4 <= w; x += 4) {
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
            __m128i target = _mm_set_epi32(int(targetWords[key(p[x + 3])]), int(targetWords[key(p[x + 2])]),
                                           int(targetWords[key(p[x + 1])]), int(targetWords[key(p[x])]));
            target = _mm_or_si128(target, _mm_and_si128(old, alphaMask));
            const __m128i nLo = _mm_unpacklo_epi8(target, zero);
            const __m128i nHi = _mm_unpackhi_epi8(target, zero);
            const __m128i oLo = _mm_unpacklo_epi8(old, zero);
            const __m128i oHi = _mm_unpackhi_epi8(old, zero);
            // Truncated lanes, clamped to 0..255 by the saturating packs.
            const __m128i first = _mm_packs_epi32(mixLanes(nLo, oLo, false), mixLanes(nLo, oLo, true));
            const __m128i second = _mm_packs_epi32(mixLanes(nHi, oHi, false), mixLanes(nHi, oHi, true));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), _mm_packus_epi16(first, second));
        }
#endif
        for (; x < w; ++x) MixKeyedPixel(p[x], key(p[x]), targets, table);
    }
}

// The colour of an overlay pixel before the over blend: the source colour
// keyed by the destination's luminance through the ramps and tables.
struct OverlayKey {
    uint32_t row;   // w * 256
    uint32_t base;  // the white share (light branch) or 0 (dark branch)
};

inline OverlayKey OverlayKeyFor(const SxBlendDetail::Ramps& ramps, const SxRgbaBytes& dst) {
    const int s = dst.red + dst.green + dst.blue;
    return {ramps.overlayRow[s], ramps.overlayBase[s]};
}

// b > 0.5 ? trunc((b - 0.5) v + v) : trunc(v - (1 - 2b)(255 - v)), clamped.
inline uint8_t LightKeyed(float b, float v) {
    return ClampByte(b > 0.5f ? (b - 0.5f) * v + v : v - (1.0f - 2.0f * b) * (255.0f - v));
}

inline uint8_t LightKeyedTwice(uint8_t d, uint8_t s) {
    const uint8_t x = LightKeyed(float(d) / 255.0f, float(s));
    return LightKeyed(float(x) / 255.0f, float(x));
}

// keyed[d * 256 + s] = LightKeyedTwice(d, s).
struct LightKeyTableData {
    uint8_t value[65536];
    LightKeyTableData() {
        for (int d = 0; d < 256; ++d)
            for (int s = 0; s < 256; ++s) value[d * 256 + s] = LightKeyedTwice(uint8_t(d), uint8_t(s));
    }
};

const LightKeyTableData& LightKeyTable() {
    static const LightKeyTableData table;
    return table;
}

// Soft light of b onto a, never above 255.
inline uint32_t SoftLight(uint32_t a, uint32_t b) {
    return SxMulDiv255(255u - a, SxMulDiv255(a, b)) + SxMulDiv255(a, 255u - SxMulDiv255(255u - a, 255u - b));
}

// thrice[a * 256 + b]: soft light of b onto a, applied three times.
struct SoftLightThriceTable {
    uint8_t value[65536];
    SoftLightThriceTable() {
        for (uint32_t a = 0; a < 256; ++a) {
            for (uint32_t b = 0; b < 256; ++b) {
                const uint32_t r1 = SoftLight(a, b);
                const uint32_t r2 = SoftLight(r1, b);
                value[a * 256 + b] = uint8_t(SoftLight(r2, b));
            }
        }
    }
};

const SoftLightThriceTable& SoftLightThrice() {
    static const SoftLightThriceTable table;
    return table;
}

}  // namespace

void SxColorizeImage(SxImageRgbaBytes* image, SxColorWord color, float amount) {
    if (!SxHasPixels(image)) return;
    KeyedColors<766> targets;
    BuildColorizeTargets<true>(targets, color);
    const auto table = std::make_unique<MixTable>(SafeAmount(amount));
#if SX_HAVE_AVX2
    if (SxUseAvx2()) {
        const int w = image->width;
        SxParallelRows(0, image->height, w, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                SxRgbaBytes* p = image->GetRow(y);
                // The last pixels of the row through the table.
                for (int x = ColorizeRowAvx2(p, w, color, *table); x < w; ++x)
                    MixKeyedPixel(p[x], int(p[x].red) + p[x].green + p[x].blue, targets, *table);
            }
        });
        return;
    }
#endif
    SxParallelRows(0, image->height, image->width, [&](int y0, int y1) {
        MixKeyedRows(image, y0, y1, targets, *table, [](const SxRgbaBytes& p) { return int(p.red) + p.green + p.blue; });
    });
}

void SxColorizePixel(SxRgbaBytes* pixel, const SxColorWord* color, float amount) {
    if (!pixel || !color) return;
    float k;
    float add;
    ColorizeWeights<false>(float(int(pixel->red) + pixel->green + pixel->blue) / 765.0f, k, add);
    const SxColorWord target = SxMakeColorWord(pixel->alpha, ClampByte(float(SxWordRed(*color)) * k + add),
                                               ClampByte(float(SxWordGreen(*color)) * k + add),
                                               ClampByte(float(SxWordBlue(*color)) * k + add));
    SxLerpPixel(pixel, target, SafeAmount(amount));
}

void SxOverlayPixel(SxRgbaBytes* dst, SxRgbaBytes src) {
    if (!dst) return;
    const SxBlendDetail::Tables& t = SxBlendDetail::GetTables();
    const OverlayKey key = OverlayKeyFor(SxBlendDetail::GetRamps(), *dst);
    const uint32_t kr = (t.mulByte[key.row + src.red] + key.base) & 0xFFu;
    const uint32_t kg = (t.mulByte[key.row + src.green] + key.base) & 0xFFu;
    const uint32_t kb = (t.mulByte[key.row + src.blue] + key.base) & 0xFFu;
    const uint32_t row = uint32_t(src.alpha) << 8;
    dst->red = uint8_t(t.mulByte[row + kr] + t.invByte[row + dst->red]);
    dst->green = uint8_t(t.mulByte[row + kg] + t.invByte[row + dst->green]);
    dst->blue = uint8_t(t.mulByte[row + kb] + t.invByte[row + dst->blue]);
    dst->alpha = 255;
}

void SxOverlayPixelOpacity(SxRgbaBytes* dst, SxRgbaBytes src, float opacity) {
    if (!dst || src.alpha == 0) return;
    const SxBlendDetail::Tables& t = SxBlendDetail::GetTables();
    const OverlayKey key = OverlayKeyFor(SxBlendDetail::GetRamps(), *dst);
    const uint32_t kr = (t.mulByte[key.row + src.red] + key.base) & 0xFFu;
    const uint32_t kg = (t.mulByte[key.row + src.green] + key.base) & 0xFFu;
    const uint32_t kb = (t.mulByte[key.row + src.blue] + key.base) & 0xFFu;
    const uint32_t row = uint32_t(SxTruncLow8(float(src.alpha) * opacity)) << 8;
    dst->red = uint8_t(t.mulByte[row + kr] + t.invByte[row + dst->red]);
    dst->green = uint8_t(t.mulByte[row + kg] + t.invByte[row + dst->green]);
    dst->blue = uint8_t(t.mulByte[row + kb] + t.invByte[row + dst->blue]);
}

void SxColorizeInverseLuminance(SxImageRgbaBytes* image, SxColorWord color, float amount) {
    if (!SxHasPixels(image)) return;
    KeyedColors<256> targets;
    const float cr = float(SxWordRed(color));
    const float cg = float(SxWordGreen(color));
    const float cb = float(SxWordBlue(color));
    for (int g = 0; g < 256; ++g) {
        const float k = 1.0f - float(g) * 0.003921569f;
        const float base = (1.0f - k) * 255.0f;
        targets.red[g] = ClampByte(cr * k + base);
        targets.green[g] = ClampByte(cg * k + base);
        targets.blue[g] = ClampByte(cb * k + base);
    }
    const auto table = std::make_unique<MixTable>(SafeAmount(amount));
    SxParallelRows(0, image->height, image->width, [&](int y0, int y1) {
        MixKeyedRows(image, y0, y1, targets, *table,
                     [](const SxRgbaBytes& p) { return (int(p.red) + p.green + p.blue) / 3; });
    });
}

void SxGradientMap(SxImageRgbaBytes* image, SxColorWord dark, SxColorWord light) {
    if (!SxHasPixels(image)) return;
    KeyedColors<256> map;
    for (int g = 0; g < 256; ++g) {
        const float t = float(g) * 0.003921569f;
        const float u = 1.0f - t;
        map.red[g] = SxTruncLow8(float(SxWordRed(dark)) * u + float(SxWordRed(light)) * t);
        map.green[g] = SxTruncLow8(float(SxWordGreen(dark)) * u + float(SxWordGreen(light)) * t);
        map.blue[g] = SxTruncLow8(float(SxWordBlue(dark)) * u + float(SxWordBlue(light)) * t);
    }
    const int w = image->width;
    SxParallelEachRow(0, image->height, w, [&](int y) {
        SxRgbaBytes* p = image->GetRow(y);
        for (int x = 0; x < w; ++x) {
            const int g = (int(p[x].red) + p[x].green + p[x].blue) / 3;
            p[x].red = map.red[g];
            p[x].green = map.green[g];
            p[x].blue = map.blue[g];
        }
    });
}

void SxOverlayColorImage(SxImageRgbaBytes* first, SxImageRgbaBytes* second, SxImageRgbaBytes* /*third*/,
                         SxColorWord color, float amount1, float amount2) {
    if (!SxHasPixels(first) || !SxHasPixels(second)) return;
    if (first->width != second->width || first->height < second->height) return;
    // Per pixel the steps are: the light-keyed value of (d, s) twice; s moved
    // toward it by d.alpha / 255 * 0.5; d takes s (keeping its alpha) and moves
    // toward s's old pixel by amount1; then d is colourised by luminance
    // (single precision, as SxColorizePixel) and moved by amount2. The fixed
    // mixes are tables with the products of SxLerpPixel.
    const uint8_t* keyed = LightKeyTable().value;
    const auto backTable = std::make_unique<MixTable>(SafeAmount(amount1));
    const auto tintTable = std::make_unique<MixTable>(SafeAmount(amount2));
    const MixTable& back = *backTable;
    const MixTable& tint = *tintTable;
    KeyedColors<766> targets;
    BuildColorizeTargets<false>(targets, color);
    const int64_t count = second->PixelCount();
    SxRgbaBytes* d = first->pixels;
    SxRgbaBytes* s = second->pixels;
    for (int64_t i = 0; i < count; ++i) {
        const SxRgbaBytes s0 = s[i];
        const SxRgbaBytes dp = d[i];
        const float t = float(dp.alpha) / 255.0f * 0.5f;
        const float u = 1.0f - t;
        const SxRgbaBytes moved(SxTruncClampByte(float(dp.alpha) * t + float(s0.alpha) * u),
                                SxTruncClampByte(float(keyed[dp.red * 256 + s0.red]) * t + float(s0.red) * u),
                                SxTruncClampByte(float(keyed[dp.green * 256 + s0.green]) * t + float(s0.green) * u),
                                SxTruncClampByte(float(keyed[dp.blue * 256 + s0.blue]) * t + float(s0.blue) * u));
        s[i] = moved;
        const SxRgbaBytes mixed(back.mix[s0.alpha * 256 + dp.alpha], back.mix[s0.red * 256 + moved.red],
                                back.mix[s0.green * 256 + moved.green], back.mix[s0.blue * 256 + moved.blue]);
        const int sum = int(mixed.red) + mixed.green + mixed.blue;
        d[i] = SxRgbaBytes(tint.Alpha(mixed.alpha), tint.mix[targets.red[sum] * 256 + mixed.red],
                           tint.mix[targets.green[sum] * 256 + mixed.green],
                           tint.mix[targets.blue[sum] * 256 + mixed.blue]);
    }
}

SxImageRgbaBytes* SxSoftLightThrice(SxImageRgbaBytes* dst, const SxImageRgbaBytes* base, SxImageRgbaBytes* blend) {
    if (!SxHasPixels(base) || !SxHasPixels(dst) || !SxHasPixels(blend)) return blend;
    if (dst->width < base->width || dst->height < base->height || blend->width < base->width ||
        blend->height < base->height)
        return blend;
    const uint8_t* table = SoftLightThrice().value;
    const int w = base->width;
    SxParallelEachRow(0, base->height, w, [&](int y) {
        const SxRgbaBytes* a = base->GetRow(y);
        const SxRgbaBytes* b = blend->GetRow(y);
        SxRgbaBytes* out = dst->GetRow(y);
        for (int x = 0; x < w; ++x) {
            const SxRgbaBytes pa = a[x];
            const SxRgbaBytes pb = b[x];
            out[x] = SxRgbaBytes(pb.alpha, table[pa.red * 256 + pb.red], table[pa.green * 256 + pb.green],
                                 table[pa.blue * 256 + pb.blue]);
        }
    });
    return blend;
}

void SxSoftLightColorMask(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, const SxImageAlphaByte* mask,
                          SxColorWord color) {
    if (!SxHasPixels(src) || !SxHasPixels(dst) || !mask || !mask->data) return;
    if (dst->width < src->width || dst->height < src->height || mask->width < src->width ||
        mask->height < src->height)
        return;
    // Blend colour for k = m >> 8 (0..254): the colour faded from grey 128 by
    // k. Where m < 256, k is 0 and the formula gives the neutral grey itself.
    uint8_t fadeR[255];
    uint8_t fadeG[255];
    uint8_t fadeB[255];
    for (uint32_t k = 0; k < 255; ++k) {
        fadeR[k] = uint8_t((k * SxWordRed(color) + (255u - k) * 128u) / 255u);
        fadeG[k] = uint8_t((k * SxWordGreen(color) + (255u - k) * 128u) / 255u);
        fadeB[k] = uint8_t((k * SxWordBlue(color) + (255u - k) * 128u) / 255u);
    }
    const uint32_t colorAlpha = SxWordAlpha(color);
    const uint8_t* table = SoftLightThrice().value;
    const int w = src->width;
    SxParallelEachRow(0, src->height, w, [&](int y) {
        const SxRgbaBytes* s = src->GetRow(y);
        const SxAlphaByte* m = mask->GetRow(y);
        SxRgbaBytes* out = dst->GetRow(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t k = (uint32_t(m[x]) * colorAlpha) >> 8;
            const SxRgbaBytes p = s[x];
            out[x] = SxRgbaBytes(p.alpha, table[p.red * 256 + fadeR[k]], table[p.green * 256 + fadeG[k]],
                                 table[p.blue * 256 + fadeB[k]]);
        }
    });
}
