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
    for (int i = 0; i < count; ++i) {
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
    // w = (layer alpha * opacity) / -255 + 1 for each alpha.
    float w[256], wi[256];
    for (int a = 0; a < 256; ++a) {
        w[a] = float(a) * opacity / -255.0f + 1.0f;
        wi[a] = 1.0f - w[a];
    }
    for (int i = 0; i < count; ++i) {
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
    for (int i = 0; i < count; ++i) {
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
    for (int i = 0; i < count; ++i) {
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
    for (int i = 0; i < count; ++i) {
        if (layer[i].alpha == 0) continue;
        ColorizeOne(opacity, target + i, layer + i, ramp, mulTable, invTable);
    }
}

void SxLayerBlendColorizePixel(float opacity, SxRgbaBytes* target, const SxRgbaBytes* layer) {
    ColorizeOne(opacity, target, layer, Ramp(), SxBlendTableMul(), SxBlendTableInv());
}

void SxLayerEraseRow(SxRgbaBytes* layer, const SxRgbaBytes* paint, int count, float opacity) {
    for (int i = 0; i < count; ++i) {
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
