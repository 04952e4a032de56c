// Two-image blend modes, solarize, hue shift, inverted-blur soft light and
// the histogram median.

#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxPixelOps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxHsl.h"
#include "Image/Operations/SxMedianWindow.h"

namespace {


// Turns NaN and infinities into 0, so a non-finite strength, factor or amount acts as zero rather
// than spreading NaN into the pixel arithmetic.
float FiniteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// ---- Visited area ----

struct Area {
    // Inclusive column and row ranges: ForArea visits first through last of each, both ends
    // included.
    SxSpan cols, rows;
    bool Empty() const { return cols.Empty() || rows.Empty(); }
    // Only the last column and row are lowered, to the other image's width - 1 and height - 1;
    // first is left as is, so every image is taken to share the origin. For example, cols 0..299
    // clipped against a 200-wide image becomes 0..199.
    void Clip(int w, int h) {
        cols.last = std::min(cols.last, w - 1);
        rows.last = std::min(rows.last, h - 1);
    }
    void Clip(const SxImageRgbaBytes& i) { Clip(i.width, i.height); }
    void Clip(const SxImageAlphaByte& i) { Clip(i.width, i.height); }
};

// Without a rectangle the whole image is visited, columns 0..w-1 and rows 0..h-1; with one,
// SxWalkSpan turns its edges into the spans.
Area ExtentOf(int w, int h, const SxRect* rect) {
    Area a;
    if (rect) {
        a.cols = SxWalkSpan(rect->left, rect->right, w);
        a.rows = SxWalkSpan(rect->top, rect->bottom, h);
    } else {
        a.cols = SxSpan{0, w - 1};
        a.rows = SxSpan{0, h - 1};
    }
    return a;
}

template <typename Image>
Area ExtentOf(const Image& extent, const SxRect* rect = nullptr) {
    return ExtentOf(extent.width, extent.height, rect);
}

// The extent (within the rectangle) clipped to every other image; false when
// an image is missing or empty or nothing is left to visit.
template <typename Extent, typename... Others>
bool Visitable(Area* area, const Extent* extent, const SxRect* rect, const Others*... others) {
    // The rectangle applies only to the first image (the extent) and the others only clip it, so
    // which image a function passes first decides whose size the rectangle is measured against.
    // Every image must have pixels.
    if (!SxHasPixels(extent) || !(SxHasPixels(others) && ...)) return false;
    *area = ExtentOf(*extent, rect);
    (area->Clip(*others), ...);
    return !area->Empty();
}

template <typename F>
void ForArea(const Area& a, F&& f) {
    // Rows are handed to SxParallelEachRow as the half-open range first..last + 1, along with the
    // column count. Each call of f writes only its own pixel, which is what lets rows run at the
    // same time.
    if (a.Empty()) return;
    SxParallelEachRow(a.rows.first, a.rows.last + 1, a.cols.last - a.cols.first + 1, [&](int y) {
        for (int x = a.cols.first; x <= a.cols.last; ++x) f(x, y);
    });
}

// Gives a writable reference from a const image. The destinations are written through it while
// sources are only read.
inline SxRgbaBytes& At(const SxImageRgbaBytes& i, int x, int y) { return i.GetRow(y)[x]; }
inline SxAlphaByte& At(const SxImageAlphaByte& i, int x, int y) { return i.GetRow(y)[x]; }

// ---- The three ways a computed pixel reaches dst ----

inline uint8_t MixChannel(uint8_t m, uint8_t d, float t, float u) { return SxTruncClampByte(float(m) * t + float(d) * u); }

// All four bytes are mixed, alpha included, with t the weight of m. For example, t = 0.5, m.red =
// 200 and d.red = 100 give 150.
inline SxRgbaBytes Mix(SxRgbaBytes m, SxRgbaBytes d, float t) {
    const float u = 1.0f - t;
    return SxRgbaBytes(MixChannel(m.alpha, d.alpha, t, u), MixChannel(m.red, d.red, t, u),
                       MixChannel(m.green, d.green, t, u), MixChannel(m.blue, d.blue, t, u));
}

inline float AlphaWeight(uint8_t a) { return float(a) / 255.0f; }

// Alpha 0 leaves d as it is, and 255 or more takes m with full alpha. Anything between goes to
// SxOverBlend with d first and m second.
inline SxRgbaBytes Over(SxRgbaBytes d, SxRgbaBytes m, uint32_t a) {
    if (a == 0) return d;
    if (a >= 255) return SxRgbaBytes(255, m.red, m.green, m.blue);
    return SxPixelOf(SxOverBlend(SxColorWordOf(d), SxColorWordOf(m), a));
}

// A per-colour formula applied to red, green and blue with the given alpha.
template <typename F>
inline SxRgbaBytes PerColour(SxRgbaBytes a, SxRgbaBytes b, uint8_t alpha, F&& f) {
    // Each result of f is cast straight to a byte, so f must already return 0..255. The
    // constructor takes alpha first, then red, green and blue.
    return SxRgbaBytes(alpha, uint8_t(f(a.red, b.red)), uint8_t(f(a.green, b.green)), uint8_t(f(a.blue, b.blue)));
}

// ---- Channel formulas ----

inline int OverlayChannel(int a, int b) {
    // Below the midpoint this multiplies and above it screens, both scaled by 255. For example,
    // (100, 200) gives 40000 / 255 = 156, and (200, 100) gives 255 - 55 x 310 / 255 = 255 - 66 =
    // 189.
    if (a <= 127) return std::min(2 * a * b / 255, 255);
    return std::max(0, 255 - (255 - a) * (510 - 2 * b) / 255);
}

inline int OverlayAlphaChannel(int a, int b) {
    // The same overlay, but it divides by 128 through >> 7. A product of 32768 or more would pass
    // 255, so it saturates. For example, (100, 200) gives 20000 >> 7 = 156.
    if (float(a) / 255.0f < 0.5f) return a * b < 32768 ? (a * b) >> 7 : 255;
    return std::max(0, 255 - (((255 - b) * (255 - a)) >> 7));
}

// The divisor 256 - b runs from 1 to 256 and is never zero. For example, a = 100 and b = 128 give
// 25600 / 128 = 200.
inline int DodgeChannel(int a, int b) { return std::min(a * 256 / (256 - b), 255); }

inline int BurnChannel(int base, int blend) {
    // This works out to base - (1 - blend / 255) x (255 - base). Blend 255 keeps the base, and
    // blend 0 gives 2 base - 255. For example, base 200 and blend 0 give 145; results below 0 are
    // clamped.
    const float v = float(base) - (1.0f - float(blend) / 255.0f) * ((1.0f - float(base) / 255.0f) * 255.0f);
    return SxTruncClampByte(v);
}

// Lightening value trunc(b k), kept to a byte.
inline int LightenValue(int b, float k) { return SxTruncClampByte(float(b) * k); }

// Colour-burn table [base][blend], built once.
const std::array<uint8_t, 65536>& ColorBurnTable() {
    // Indexed base x 256 + blend. Each entry is 255 - (255 - base) x 256 / (blend + 1), floored at
    // 0; the + 1 keeps blend 0 from dividing by zero. For example, base 200 and blend 127 give 255
    // - 14080 / 128 = 145. The static local is built once, on the first call.
    static const std::array<uint8_t, 65536> table = [] {
        std::array<uint8_t, 65536> t{};
        for (int base = 0; base < 256; ++base)
            for (int blend = 0; blend < 256; ++blend)
                t[size_t(base * 256 + blend)] = uint8_t(std::max(0, 255 - ((255 - base) * 256) / (blend + 1)));
        return t;
    }();
    return table;
}

SxRgbaBytes DodgeOf(SxRgbaBytes base, SxRgbaBytes blend) {
    return PerColour(base, blend, base.alpha, DodgeChannel);
}
SxRgbaBytes BurnOf(SxRgbaBytes base, SxRgbaBytes blend) { return PerColour(base, blend, base.alpha, BurnChannel); }

}  // namespace

// ---- Overlays ----

void SxBlendOverlay(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2,
                    const SxRect* rect) {
    Area area;
    // Here src1 is the extent, so the rectangle is in src1's coordinates, clipped to dst and src2.
    if (!Visitable(&area, src1, rect, dst, src2)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes a = At(*src1, x, y), b = At(*src2, x, y);
        // The coverage is the product of both alphas over 255, truncated. For example, 255 and 128
        // give 128. The overlay colour, at full alpha, is then laid over dst by that amount.
        const uint32_t alpha = uint32_t(float(a.alpha) * float(b.alpha) / 255.0f);
        SxRgbaBytes& d = At(*dst, x, y);
        d = Over(d, PerColour(a, b, 255, OverlayChannel), alpha);
    });
}

void SxBlendOverlayAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src1, const SxImageAlphaByte* src2,
                         const SxRect* rect) {
    Area area;
    if (!Visitable(&area, src1, rect, dst, src2)) return;
    // The alpha overlay is written straight into dst, with no compositing.
    ForArea(area, [&](int x, int y) { At(*dst, x, y) = uint8_t(OverlayAlphaChannel(At(*src1, x, y), At(*src2, x, y))); });
}

void SxBlendOverlayWeighted(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2, int mid,
                            float strength) {
    const float s = FiniteOrZero(strength);
    Area area;
    if (!Visitable(&area, dst, nullptr, src1, src2)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes a = At(*src1, x, y), b = At(*src2, x, y);
        // The grey level of src2 is the integer mean of its red, green and blue.
        const int g = (int(b.red) + b.green + b.blue) / 3;
        const float distance = float(std::llabs(int64_t(g) - int64_t(mid)));
        // The coverage grows with how far that grey is from mid. A pixel whose grey equals mid
        // gets 0 and keeps dst. For example, both alphas 255, grey 200, mid 128 and strength 1
        // give 72. The 64-bit difference keeps any int mid from overflowing.
        const uint32_t alpha = SxTruncLow8(float(b.alpha) * float(a.alpha) * (distance / 255.0f) * s / 255.0f);
        SxRgbaBytes& d = At(*dst, x, y);
        d = Over(d, PerColour(a, b, 255, OverlayAlphaChannel), alpha);
    });
}

// ---- Lighten and darken ----

void SxBlendLighten(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2, float k) {
    const float kk = FiniteOrZero(k);
    Area area;
    if (!Visitable(&area, dst, nullptr, src1, src2)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes a = At(*src1, x, y), b = At(*src2, x, y);
        SxRgbaBytes& d = At(*dst, x, y);
        // Each channel is the larger of src1 and trunc(src2 x k). m carries dst's alpha, and the
        // whole is then mixed over dst by src2's alpha.
        const SxRgbaBytes m =
            PerColour(a, b, d.alpha, [kk](int av, int bv) { return std::max(av, LightenValue(bv, kk)); });
        d = Mix(m, d, AlphaWeight(b.alpha));
    });
}

void SxBlendLightenAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src1, const SxImageAlphaByte* src2, float k) {
    const float kk = FiniteOrZero(k);
    Area area;
    if (!Visitable(&area, dst, nullptr, src1, src2)) return;
    ForArea(area, [&](int x, int y) {
        const int a = At(*src1, x, y), b = At(*src2, x, y);
        SxAlphaByte& d = At(*dst, x, y);
        const int v = std::max(a, LightenValue(b, kk));
        // src2's alpha is scaled to 0..256, so 255 maps to 256 and takes v exactly. The + 127
        // rounds the fixed-point mix; for example, b = 0 gives w = 0 and leaves d unchanged.
        const int w = int(float(b) / 255.0f * 256.0f);
        d = uint8_t((v * w + (256 - w) * d + 127) >> 8);
    });
}

void SxBlendDarken(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2) {
    Area area;
    if (!Visitable(&area, src1, nullptr, dst, src2)) return;
    ForArea(area, [&](int x, int y) {
        SxRgbaBytes& d = At(*dst, x, y);
        // The per-channel minimum replaces dst directly, keeping dst's alpha, with no weighting by
        // either source's alpha.
        d = PerColour(At(*src1, x, y), At(*src2, x, y), d.alpha, [](int a, int b) { return std::min(a, b); });
    });
}

// ---- Normal ----

void SxBlendNormal(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2) {
    Area area;
    if (!Visitable(&area, src1, nullptr, dst, src2)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes a = At(*src1, x, y), b = At(*src2, x, y);
        const float a1 = float(a.alpha), a2 = float(b.alpha);
        // This is the combined coverage of src2 over src1. It is 0 only when both alphas are 0.
        const float A = a1 + (255.0f - a1) * a2 / 255.0f;
        if (!(A > 0.0f)) return;  // two transparent pixels: dst is kept
        // The blend over the base: the base shows through by (255 - a2) / 255.
        const float wTop = a2 / A, wBase = a1 * (255.0f - a2) / 255.0f / A;
        // The two weights sum to 1. For example, a1 = 255 and a2 = 128 give A = 255, with wTop
        // about 0.502 and wBase about 0.498. The truncated A becomes m's alpha and the weight of
        // the final mix, so full coverage replaces dst outright.
        const SxRgbaBytes m = PerColour(a, b, uint8_t(A), [wTop, wBase](int av, int bv) {
            return SxTruncClampByte(float(bv) * wTop + float(av) * wBase);
        });
        SxRgbaBytes& d = At(*dst, x, y);
        d = Mix(m, d, float(uint32_t(A)) / 255.0f);
    });
}

// ---- Dodges, burns and reflect ----

void SxBlendColorDodge(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2) {
    Area area;
    if (!Visitable(&area, src1, nullptr, dst, src2)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes a = At(*src1, x, y), b = At(*src2, x, y);
        SxRgbaBytes& d = At(*dst, x, y);
        d = Mix(DodgeOf(a, b), d, AlphaWeight(b.alpha));
    });
}

void SxBlendSoftDodge(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2) {
    Area area;
    // Here src2 is the extent and supplies the output alpha. The result is written without
    // reference to dst's old pixel.
    if (!Visitable(&area, src2, nullptr, dst, src1)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes a = At(*src1, x, y), b = At(*src2, x, y);
        At(*dst, x, y) = PerColour(a, b, b.alpha, [](int av, int bv) {
            if (av + bv <= 255) {
                if (av == 255) return 255;
                return int(std::min(std::trunc(128.0f * float(bv) / float(255 - av)), 255.0f));
            }
            // In this branch av + bv > 255 with av at most 255, so bv is at least 1 and the
            // division is defined.
            return std::max(0, 255 - (128 * (255 - av)) / bv);
        });
    });
}

void SxBlendReflect(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2) {
    Area area;
    if (!Visitable(&area, src2, nullptr, dst, src1)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes a = At(*src1, x, y), b = At(*src2, x, y);
        At(*dst, x, y) = PerColour(a, b, b.alpha, [](int av, int bv) {
            // The av == 255 test avoids dividing by zero. For example, av = 127 and bv = 128 give
            // 16384 / 128 = 128.
            return av == 255 ? 255 : std::min(bv * bv / (255 - av), 255);
        });
    });
}

void SxDodgePixel(SxRgbaBytes* out, SxColorWord base, SxColorWord blend) {
    if (!out) return;
    // The dodged colour, which keeps base's alpha, goes to SxLerpPixel with weight blend alpha /
    // 255; a null out is ignored.
    SxLerpPixel(out, SxColorWordOf(DodgeOf(SxPixelOf(base), SxPixelOf(blend))), AlphaWeight(SxWordAlpha(blend)));
}

void SxBurnPixel(SxRgbaBytes* out, SxColorWord base, SxColorWord blend) {
    if (!out) return;
    SxLerpPixel(out, SxColorWordOf(BurnOf(SxPixelOf(base), SxPixelOf(blend))), AlphaWeight(SxWordAlpha(blend)));
}

void SxBlendDodgeBurn(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2) {
    Area area;
    if (!Visitable(&area, src1, nullptr, dst, src2)) return;
    ForArea(area, [&](int x, int y) {
        const SxColorWord a = SxColorWordOf(At(*src1, x, y));
        const SxRgbaBytes b = At(*src2, x, y);
        SxRgbaBytes d1, d2;
        SxDodgePixel(&d1, a, SxColorWordOf(b));
        SxBurnPixel(&d2, a, SxColorWordOf(b));
        SxRgbaBytes& d = At(*dst, x, y);
        // Dodge and burn are weighted by the src2 channel itself: a bright channel leans to dodge
        // and a dark one to burn. At bv = 255 the dodge is taken alone.
        auto join = [](int dodge, int burn, int bv) {
            const float s = float(bv) / 255.0f;
            return SxTruncClampByte((1.0f - s) * float(burn) + float(dodge) * s);
        };
        const SxRgbaBytes m(d.alpha, join(d1.red, d2.red, b.red), join(d1.green, d2.green, b.green),
                            join(d1.blue, d2.blue, b.blue));
        d = Mix(m, d, AlphaWeight(b.alpha));
    });
}

void SxBlendColorBurn(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2, float amount) {
    const std::array<uint8_t, 65536>& table = ColorBurnTable();
    const float am = FiniteOrZero(amount), keep = 1.0f - am, white = 255.0f * am;
    uint8_t toWhite[256];
    // Each src2 byte is lifted toward white by amount, c(1 - am) + 255 am. For example, am = 0.5
    // and c = 100 give 177. Alpha is lifted too, and that lifted alpha is the mix weight.
    for (int c = 0; c < 256; ++c) toWhite[c] = SxTruncClampByte(float(c) * keep + white);
    Area area;
    if (!Visitable(&area, src1, nullptr, dst, src2)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes a = At(*src1, x, y), b0 = At(*src2, x, y);
        const SxRgbaBytes b(toWhite[b0.alpha], toWhite[b0.red], toWhite[b0.green], toWhite[b0.blue]);
        SxRgbaBytes& d = At(*dst, x, y);
        const SxRgbaBytes m =
            PerColour(a, b, a.alpha, [&table](int av, int bv) { return table[size_t(av * 256 + bv)]; });
        d = Mix(m, d, AlphaWeight(b.alpha));
    });
}

void SxBlendLinearBurn(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2) {
    Area area;
    if (!Visitable(&area, src1, nullptr, dst, src2)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes a = At(*src1, x, y), b = At(*src2, x, y);
        SxRgbaBytes& d = At(*dst, x, y);
        d = Mix(PerColour(a, b, a.alpha, [](int av, int bv) { return std::max(av + bv - 255, 0); }), d,
                AlphaWeight(b.alpha));
    });
}

void SxBlendDodgeBurnGrey(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageRgbaBytes* src2,
                          float amount) {
    // take is 1 - (1 - am), which is am up to rounding. With am = 0 every channel returns src1's
    // own value.
    const float am = FiniteOrZero(amount), keep = 1.0f - am, take = 1.0f - (1.0f - am);
    Area area;
    if (!Visitable(&area, src1, nullptr, dst, src2)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes p = At(*src1, x, y), blend = At(*src2, x, y);
        // g is the truncated mean of src2's colour. It serves as grey blend, overlay operand and
        // screen operand.
        const int g = int((float(blend.red) + float(blend.green) + float(blend.blue)) / 3.0f);
        const SxColorWord grey = SxMakeColorWord(blend.alpha, uint8_t(g), uint8_t(g), uint8_t(g));
        SxRgbaBytes d1, d2;
        SxDodgePixel(&d1, SxColorWordOf(p), grey);
        SxBurnPixel(&d2, SxColorWordOf(p), grey);
        const float s = float(g) / 255.0f;
        // Each channel mixes burn and dodge by g / 255 and averages the result with the pixel.
        // That is overlaid with g, screened with g as 255 - (255 - o)(255 - g) / 255, then blended
        // with the original by amount.
        auto channel = [&](int pv, int dodge, int burn) {
            const uint8_t e = SxTruncLow8(float(burn) * (1.0f - s) + float(dodge) * s);
            const int h = SxTruncClampByte(float(pv) * 0.5f + float(e) * 0.5f);
            const int o = OverlayAlphaChannel(h, g);
            const float q = float(255 - o) * float(255 - g) / 255.0f;
            const uint8_t screen = SxTruncLow8(255.0f - q);
            return SxTruncClampByte(float(pv) * keep + float(screen) * take);
        };
        At(*dst, x, y) = SxRgbaBytes(p.alpha, channel(p.red, d1.red, d2.red), channel(p.green, d1.green, d2.green),
                                     channel(p.blue, d1.blue, d2.blue));
    });
}

// ---- Multiplies through masks ----

void SxMultiplyColorMasked(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageAlphaByte* mask,
                           SxColorWord color) {
    const SxRgbaBytes c = SxPixelOf(color);
    Area area;
    if (!Visitable(&area, src1, nullptr, dst, mask)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes a = At(*src1, x, y);
        const SxRgbaBytes m = PerColour(a, c, a.alpha, [](int av, int cv) { return int(SxMulDiv255(uint32_t(av), uint32_t(cv))); });
        // The weight is the mask times the colour's alpha, through SxMulDiv255, over 255.
        const float t = float(SxMulDiv255(At(*mask, x, y), c.alpha)) / 255.0f;
        SxRgbaBytes& d = At(*dst, x, y);
        d = Mix(m, d, t);
    });
}

void SxBlendMultiplyAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src1, const SxImageAlphaByte* src2) {
    Area area;
    if (!Visitable(&area, src1, nullptr, dst, src2)) return;
    // The >> 8 divides by 256, so 255 x 255 = 65025 gives 254, not 255.
    ForArea(area, [&](int x, int y) { At(*dst, x, y) = uint8_t((At(*src1, x, y) * At(*src2, x, y)) >> 8); });
}

void SxMultiplyByMask(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageAlphaByte* mask,
                      float amount) {
    const float am = FiniteOrZero(amount), keep = 1.0f - am, take = 1.0f - (1.0f - am);
    Area area;
    if (!Visitable(&area, src1, nullptr, dst, mask)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes a = At(*src1, x, y);
        const uint32_t mk = At(*mask, x, y);
        At(*dst, x, y) = PerColour(a, a, a.alpha, [&](int av, int) {
            const int m = int(SxMulDiv255(uint32_t(av), mk));
            // With amount exactly 1 the product is used unrounded. Otherwise it is blended with
            // the original channel. Alpha stays src1's.
            return am == 1.0f ? m : int(SxTruncClampByte(float(av) * keep + float(m) * take));
        });
    });
}

void SxMultiplyByMaskWeighted(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src1, const SxImageAlphaByte* mask,
                              const SxImageAlphaByte* weightMask, float amount) {
    // A weight mask that is present but has no pixels stops the call; without one, every weight is
    // 255.
    if (weightMask && !SxHasPixels(weightMask)) return;
    const float am = FiniteOrZero(amount);
    Area area;
    if (!Visitable(&area, src1, nullptr, dst, mask)) return;
    if (weightMask) area.Clip(*weightMask);
    ForArea(area, [&](int x, int y) {
        const int w = weightMask ? At(*weightMask, x, y) : 255;
        // A weight of 0 leaves dst's pixel untouched.
        if (w == 0) return;
        const SxRgbaBytes a = At(*src1, x, y);
        const uint32_t mk = At(*mask, x, y);
        const bool plain = am == 1.0f && w >= 255;
        // t is the share of the original colour kept. For example, w = 128 and amount 1 give t of
        // about 0.498.
        const float t = 1.0f - (float(w) / 255.0f) * am;
        At(*dst, x, y) = PerColour(a, a, a.alpha, [&](int av, int) {
            const int m = int(SxMulDiv255(uint32_t(av), mk));
            return plain ? m : int(SxTruncClampByte(float(av) * t + float(m) * (1.0f - t)));
        });
    });
}

void SxMultiplyImageMasked(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src, const SxImageAlphaByte* mask,
                           float amount) {
    const float am = FiniteOrZero(amount);
    Area area;
    if (!Visitable(&area, dst, nullptr, src, mask)) return;
    ForArea(area, [&](int x, int y) {
        const uint32_t mk = At(*mask, x, y);
        // Where the mask is 0, dst is skipped.
        if (mk == 0) return;
        const SxRgbaBytes p = At(*src, x, y);
        SxRgbaBytes& d = At(*dst, x, y);
        const SxColorWord before = SxColorWordOf(d);
        d = PerColour(d, p, d.alpha, [](int dv, int pv) { return int(SxMulDiv255(uint32_t(dv), uint32_t(pv))); });
        // The weight is (src alpha x mask) >> 8, so 255 and 255 give 254. t is 1 minus that weight
        // over 255, times amount; SxLerpPixel then combines the product with the saved pixel.
        const float t = 1.0f - (float((uint32_t(p.alpha) * mk) >> 8) / 255.0f) * am;
        SxLerpPixel(&d, before, t);
    });
}

// ---- Single-image operations ----

void SxSolarize(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src) {
    Area area;
    if (!Visitable(&area, src, nullptr, dst)) return;
    ForArea(area, [&](int x, int y) {
        const SxRgbaBytes s = At(*src, x, y);
        // Values of 128 or more are reflected to 255 - v, so 128 becomes 127 and 255 becomes 0; no
        // channel ends above 127. Alpha is copied from src.
        At(*dst, x, y) = PerColour(s, s, s.alpha, [](int v, int) { return v >= 128 ? 255 - v : v; });
    });
}

void SxHueShift(SxImageRgbaBytes* image, float amount) {
    // Converting each pixel in place and storing it again is the in-place form.
    SxHueShiftCopy(image, image, amount);
}

void SxInvertedBlurSoftLight(SxImageRgbaBytes* dst, const SxImageRgbaBytes* src) {
    if (!SxHasPixels(dst) || !SxHasPixels(src) || dst->width != src->width || dst->height != src->height) return;
    // k is the larger side over 1024, so a 2048-pixel side gives a blur radius of 20.
    const float k = float(SxMaxInt(dst->width, dst->height)) * 0.0009765625f;
    // The order matters: dst has to hold the inverted, blurred grey of src before the soft light
    // reads it back as one operand.
    SxDesaturate(dst, src, 0.33f, 0.34f, 0.33f, 1.0f);
    dst->InvertColors();
    SxBoxBlur(dst, dst, 10.0f * k);
    SxBlendSoftLight(dst, src, dst, nullptr);
}

// ---- Histogram median ----

void SxHistogramMedianFilter(const SxImageRgbaBytes* src, SxImageRgbaBytes* dst, float radius) {
    if (!SxHasPixels(src) || !SxHasPixels(dst)) return;
    // A radius that is not positive (NaN included), or one whose triple exceeds either side of
    // dst, gives a plain copy instead of a filter.
    if (!(radius > 0.0f) || 3.0f * radius > float(dst->width) || 3.0f * radius > float(dst->height)) {
        dst->CopyPixelsFrom(*src);
        return;
    }
    // Unequal sizes past this point leave dst unwritten.
    if (src->width != dst->width || src->height != dst->height) return;
    const int r = int(std::round(radius));
    const int64_t n = 2 * int64_t(r) + 1;
    // n is the window side and target is the rank of the median. For example, radius 2 gives n = 5
    // and ceil(25 / 2) = 13 of the 25 samples. The 64-bit n keeps 2r + 1 from overflowing.
    const uint32_t target = uint32_t(std::ceil(float(n * n) * 0.5f));
    // Every window, the top and bottom rows' included, holds the rows clamped
    // to the image: a window reaching above row 0 counts row 0 again.
    SxMedianWindowFilter(*src, *dst, r, target, false);
}

// counts must hold 256 bins. The result is the first bin where the running total reaches target.
// For example, counts 3, 0, 5 and target 4 give bin 2.
int SxHistogramPercentile(const uint64_t* counts, int64_t target) {
    if (!counts) return 0;
    uint64_t sum = 0;
    for (int i = 0; i < 256; ++i) {
        sum += counts[i];
        // A target of 0 or less returns bin 0 at once.
        if (target <= 0 || sum >= uint64_t(target)) return i;
    }
    // A total below target also gives 0, just as bin 0 would.
    return 0;
}
