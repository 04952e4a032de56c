// Byte HLS conversions, the hue shift and the HLS, screen, overlay and soft
// light blend modes.

#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxHsl.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Image/Core/SxPixelMath.h"
#include "Image/Core/SxSimd.h"
#include "Image/Operations/SxHslTables.h"
#include "Image/Operations/SxHslWide.h"

namespace {

// Limits an int to a byte: -5 gives 0 and 300 gives 255. Only the grey level of
// SxBlendOverlayPixelAmount goes through it.
inline uint8_t ClampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The float overload, picked whenever the argument is a float, as in Mix and the screen table. The
// double overload below serves FromHls and the inverse table.
inline uint8_t TruncClamp(float x) { return SxTruncClampByte(x); }
// trunc(x) limited to 0..255; NaN gives 0.
inline uint8_t TruncClamp(double x) {
    // The negated test catches NaN as well as zero and negative values, so none of them reach the
    // int conversion.
    if (!(x > 0.0)) return 0;
    if (x >= 255.0) return 255;
    return uint8_t(int(x));
}

using SxHslDetail::ChannelValue;

// Hue, lightness and saturation, each on the byte scale 0..255.
struct Hls {
    int h, l, s;
};

// trunc(S) of the byte HLS for every max and min < max, computed once as
// the conversion defines it (L in single precision, S in double).
struct HlsSaturationTable {
    // Indexed [max][min]. Only entries with min < max are computed. The diagonal stays 0 from the
    // zero initialisation, so a grey looked up directly, as HueShiftRows does, gets saturation 0.
    uint8_t v[256][256];
};

// Lightness below 128 divides by max + min, otherwise by 511 - max - min. Example: max 200, min
// 100 gives l 150 and 255 x 100 / 211 = 120.85, stored as 120. The denominators stay positive: max
// >= 1 in the first case, and max + min <= 509 in the second.
constexpr int HlsSaturation(int max, int min) {
    const float l = float(max + min) * 0.5f;
    const double d = double(max - min);
    return int(l < 128.0f ? 255.0 * d / double(max + min) : 255.0 * d / double(511 - max - min));
}

constexpr HlsSaturationTable BuildHlsSaturation() {
    HlsSaturationTable t{};
    for (int max = 1; max < 256; ++max)
        for (int min = 0; min < max; ++min) t.v[max][min] = uint8_t(HlsSaturation(max, min));
    return t;
}

// constinit forces the table to be built at compile time, so no thread or static initialiser can
// see it unfilled.
constinit const HlsSaturationTable kHlsSaturation = BuildHlsSaturation();

// Lightness is trunc((max + min) / 2). Example: (255, 0, 0) gives l 127 and saturation v[255][0] =
// 255. A grey returns before the table is read.
inline Hls ToHls(int r, int g, int b) {
    const int max = std::max({r, g, b});
    const int min = std::min({r, g, b});
    const float l = float(max + min) * 0.5f;
    if (max == min) return {0, int(l), 0};
    return {int(SxHueOf(r, g, b, max, min)), int(l), kHlsSaturation.v[max][min]};
}

// The two levels m1 <= m2 of the inverse conversion for l and s > 0.
inline void HlsLevels(int l, int s, double* m1, double* m2) {
    // Both levels are on a 0..1 scale, and m1 + m2 = 2L / 255. Example: l 100, s 255 gives m2 =
    // 510 x 100 / 65025 = 0.784 and m1 = 0.
    const double L = l, S = s;
    *m2 = l >= 128 ? (L + S - L * S / 255.0) / 255.0 : (S + 255.0) * L / 65025.0;
    *m1 = L / 127.5 - *m2;
}

inline void FromHls(int h, int l, int s, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Zero saturation is a grey of the lightness byte, whatever the hue. The inverse table rows
    // for s = 0 hold l for the same reason.
    if (s == 0) {
        *r = *g = *b = uint8_t(l);
        return;
    }
    double m1, m2;
    HlsLevels(l, s, &m1, &m2);
    // h, l and s are copied before any output is written. This lets SxHslToRgb pass a pixel's own
    // bytes as both input and output.
    const double H = h;
    *r = TruncClamp(ChannelValue(m1, m2, H + 85.0) * 255.0);
    *g = TruncClamp(ChannelValue(m1, m2, H) * 255.0);
    *b = TruncClamp(ChannelValue(m1, m2, H - 85.0) * 255.0);
}

// The byte HLS conversions as tables (built on first use, shared by all
// threads): hue = trunc(SxHueOf) and the channel bytes of FromHls.
const SxHslTables::HueTable& HlsHues() {
    // Built on the first call; later calls reuse the same table.
    static const std::unique_ptr<SxHslTables::HueTable> table =
        SxHslTables::BuildHueTable([](int r, int g, int b, int max, int min) { return int(SxHueOf(r, g, b, max, min)); });
    return *table;
}

const SxHslTables::InverseTable& HlsInverse() {
    static const std::unique_ptr<SxHslTables::InverseTable> table =
        SxHslTables::BuildInverseTable([](int l, int s, int e) -> int {
            // Matches the grey branch of FromHls, so the row of (l, 0) holds l in every slot.
            if (s == 0) return l;
            double m1, m2;
            HlsLevels(l, s, &m1, &m2);
            return TruncClamp(ChannelValue(m1, m2, double(e)) * 255.0);
        });
    return *table;
}

// Over compositing of a colour with effective alpha a onto *d: nothing at
// a = 0, the colour with alpha 255 at a = 255, otherwise the shared rule.
inline void Over(SxRgbaBytes* d, uint32_t a, uint32_t cr, uint32_t cg, uint32_t cb) {
    // Zero alpha leaves the pixel untouched. Full alpha writes the colour with alpha 255 directly
    // instead of going through SxOverBlend.
    if (a == 0) return;
    if (a == 255) {
        *d = SxRgbaBytes(255, uint8_t(cr), uint8_t(cg), uint8_t(cb));
        return;
    }
    // Partial alpha: the colour word is built with a zero alpha byte, and a passes to SxOverBlend
    // separately.
    SxStoreWord(d, SxOverBlend(SxLoadWord(d), SxMakeColorWord(0, uint8_t(cr), uint8_t(cg), uint8_t(cb)), a));
}

// trunc(c x a + d x (1 - a)), clamped.
inline uint8_t Mix(int c, int d, float a, float inv) { return TruncClamp(float(c) * a + float(d) * inv); }

// The screen of two bytes: trunc(255 - (255 - x)(255 - y) / 255), the product
// in integers and the division in single precision. Symmetric in x and y.
struct ScreenTable {
    uint8_t v[256][256];
    ScreenTable() {
        // Example: x = y = 128 gives 255 - 16129 / 255 = 191.75, stored as 191. Either operand at
        // 255 gives 255.
        for (int x = 0; x < 256; ++x)
            for (int y = 0; y < 256; ++y) v[x][y] = TruncClamp(255.0f - float((255 - x) * (255 - y)) / 255.0f);
    }
};
const ScreenTable& Screen() {
    static const ScreenTable table;
    return table;
}

// The area common to the images, all non-null with pixels.
struct Area {
    // A zero width marks that nothing can be done, and callers test only the width.
    int width = 0, height = 0;
};
template <typename... Images>
Area CommonArea(const Images*... images) {
    // A fold over all arguments: any null pointer yields the empty area.
    if (((images == nullptr) || ...)) return {};
    // The smallest width and smallest height among the images, so every row and column read exists
    // in all of them.
    Area a{std::min({images->width...}), std::min({images->height...})};
    if (a.width <= 0 || a.height <= 0) return {};
    return a;
}

// ---- Row kernels ----

void HueShiftRows(const Area& area, SxImageRgbaBytes& src, SxImageRgbaBytes& dst, const uint8_t* newHue, int y0,
                  int y1) {
    // ToHls and FromHls through their tables: the shifted hue picks the slot
    // of each channel in the row of (l, s); a grey has s = 0, whose row holds
    // l everywhere. Pixels go in blocks: the first pass finds each pixel's
    // row and asks for it, the second reads the bytes, so the reads of many
    // pixels overlap.
    const SxHslTables::HueTable& hues = HlsHues();
    const SxHslTables::InverseTable& inverse = HlsInverse();
    // The channel positions in an inverse row for each possible new hue, worked out once per call
    // instead of once per pixel.
    SxHslTables::ChannelSlots slots[256];
    for (int h = 0; h < 256; ++h) slots[h] = SxHslTables::SlotsOf(newHue[h]);
    constexpr int kBlock = 64;
    // Real keys stay below 2^24 (hue in bits 16..23, lightness 8..15, saturation 0..7), so bit 31
    // can only mean a repeat.
    constexpr uint32_t kSame = 1u << 31;  // the colour of the pixel before: its bytes again
    uint32_t keys[kBlock];                // (l << 8) | s, hue << 16
    // rgb values are at most 0xFFFFFF, so this start value never matches and the first pixel is
    // always converted. lastRgb and last carry across blocks and rows. They stay paired because
    // both passes walk the pixels in the same order.
    uint32_t lastRgb = 0xFFFFFFFFu;
    SxColorWord last = 0;  // red, green and blue bytes of the last colour converted
    for (int y = y0; y < y1; ++y) {
        SxRgbaBytes* s = src.GetRow(y);
        SxRgbaBytes* d = dst.GetRow(y);
        for (int x0 = 0; x0 < area.width; x0 += kBlock) {
            const int n = std::min(kBlock, area.width - x0);
            for (int i = 0; i < n; ++i) {
                const SxRgbaBytes p = s[x0 + i];
                // The shift drops the low byte, which the store below keeps as alpha. Pixels
                // differing only in alpha therefore count as repeats.
                const uint32_t rgb = SxLoadWord(&p) >> 8;
                if (rgb == lastRgb) {
                    keys[i] = kSame;
                    continue;
                }
                lastRgb = rgb;
                const SxHslTables::ColourHue c = SxHslTables::LookupHue(hues, p.red, p.green, p.blue);
                // (max + min) >> 1 equals the truncated lightness of ToHls. Example: max 200, min
                // 100 gives key 150 << 8 | 120 = 38520.
                const uint32_t key = ((uint32_t(c.max + c.min) >> 1) << 8) | kHlsSaturation.v[c.max][c.min];
                // Requests the inverse row during the first pass, so the loads of a block overlap
                // before the second pass reads them.
                __builtin_prefetch(inverse.row[key]);
                keys[i] = key | (uint32_t(c.hue) << 16);
            }
            for (int i = 0; i < n; ++i) {
                if (keys[i] != kSame) {
                    const uint8_t* row = inverse.row[keys[i] & 0xFFFFu];
                    const SxHslTables::ChannelSlots cs = slots[keys[i] >> 16];
                    last = SxMakeColorWord(0, row[cs.red], row[cs.green], row[cs.blue]);
                }
                // Keeps the source's alpha byte and replaces the three colour bytes. The result
                // goes to both images, so the source is changed too.
                const SxColorWord p = (SxLoadWord(s + x0 + i) & 0xFFu) | last;
                SxStoreWord(s + x0 + i, p);
                SxStoreWord(d + x0 + i, p);
            }
        }
    }
}

#if SX_HAVE_AVX2
// m2 for every (l, s); the wide code gets m1 as 2L / 255 - m2.
const SxHslWide::LevelTable& HlsLevelTable() {
    static const std::unique_ptr<SxHslWide::LevelTable> table = SxHslWide::BuildLevelTable([](int l, int s) {
        double m1, m2;
        HlsLevels(l, s, &m1, &m2);
        return m2;
    });
    return *table;
}

// The same bytes eight pixels at a time, in blocks (SxHslWide). The last few
// pixels of a row go through the formulas.
SX_TARGET_AVX2 void HueShiftRows_Avx2(const Area& area, SxImageRgbaBytes& src, SxImageRgbaBytes& dst,
                                      const uint8_t* newHue, int y0, int y1) {
    using SxHslWide::Rounding;
    // Built once from the scalar hue table on the first AVX2 call.
    static const std::unique_ptr<SxHslWide::CompactHueTable> compact = SxHslWide::BuildCompactHueTable(HlsHues());
    const uint8_t* hues = &compact->v[0][0];
    const SxHslWide::LevelTable& levels = HlsLevelTable();
    uint32_t places[256];  // of each old hue's new hue
    for (int h = 0; h < 256; ++h) places[h] = SxHslWide::kPlaces.v[newHue[h]];
    SxHslWide::Block block;
    const __m256i alphaMask = _mm256_set1_epi32(0xFF);
    // Width rounded down to a multiple of 8. Example: 21 gives 16, and pixels 16..20 take the
    // formula loop below.
    const int wide = area.width & ~7;
    for (int y = y0; y < y1; ++y) {
        SxRgbaBytes* s = src.GetRow(y);
        SxRgbaBytes* d = dst.GetRow(y);
        for (int x0 = 0; x0 < wide; x0 += SxHslWide::kBlock) {
            const int n = std::min(SxHslWide::kBlock, wide - x0);
            for (int i = 0; i < n; i += 8)
                SxHslWide::Forward<Rounding::Truncate>(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x0 + i)), block, i);
#pragma GCC unroll 4
            // Per pixel: the old hue from the compact table picks the new hue's places, and the
            // levels are read for them.
            for (int i = 0; i < n; ++i) SxHslWide::ReadLevels(levels, block, i, places[hues[block.hue[i]]]);
            for (int i = 0; i < n; i += 8) {
                const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x0 + i));
                const __m256i p =
                    _mm256_or_si256(_mm256_and_si256(w, alphaMask), SxHslWide::InverseTruncated(block, i));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + x0 + i), p);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x0 + i), p);
            }
        }
        // Scalar remainder. As in the block path, both src and dst receive the result.
        for (int x = wide; x < area.width; ++x) {
            SxRgbaBytes p = s[x];
            const Hls c = ToHls(p.red, p.green, p.blue);
            FromHls(newHue[c.h], c.l, c.s, &p.red, &p.green, &p.blue);
            s[x] = d[x] = p;
        }
    }
}
#endif

// Hue takes the layer's hue with the base's lightness and saturation. Both Color modes take the
// layer's hue and saturation with the base's lightness.
enum class HlsBlend { Color, ColorOntoDst, Hue };

void HlsBlendRows(HlsBlend mode, const Area& area, SxImageRgbaBytes& dst, const SxImageRgbaBytes& layer,
                  const SxImageRgbaBytes& base, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        SxRgbaBytes* d = dst.GetRow(y);
        const SxRgbaBytes* l = layer.GetRow(y);
        const SxRgbaBytes* b = base.GetRow(y);
        for (int x = 0; x < area.width; ++x) {
            const SxRgbaBytes lp = l[x], bp = b[x];
            const Hls lh = ToHls(lp.red, lp.green, lp.blue);
            const Hls bh = ToHls(bp.red, bp.green, bp.blue);
            SxRgbaBytes c;
            if (mode == HlsBlend::Hue)
                FromHls(lh.h, bh.l, bh.s, &c.red, &c.green, &c.blue);
            else
                FromHls(lh.h, bh.l, lh.s, &c.red, &c.green, &c.blue);
            // Color mixes into the base by the layer's alpha and keeps the base alpha; dst's
            // earlier content is not read. ColorOntoDst instead mixes into dst by the base's
            // alpha, alpha included.
            if (mode == HlsBlend::Color) {
                const float a = float(lp.alpha) / 255.0f, inv = 1.0f - a;
                d[x] = SxRgbaBytes(bp.alpha, Mix(c.red, bp.red, a, inv), Mix(c.green, bp.green, a, inv),
                                   Mix(c.blue, bp.blue, a, inv));
            } else {
                const float a = float(bp.alpha) / 255.0f, inv = 1.0f - a;
                const SxRgbaBytes dp = d[x];
                d[x] = SxRgbaBytes(Mix(lp.alpha, dp.alpha, a, inv), Mix(c.red, dp.red, a, inv),
                                   Mix(c.green, dp.green, a, inv), Mix(c.blue, dp.blue, a, inv));
            }
        }
    }
}

void ScreenRows(const Area& area, SxImageRgbaBytes& dst, const SxImageRgbaBytes& top, const SxImageRgbaBytes& bottom,
                int y0, int y1) {
    const ScreenTable& screen = Screen();
    for (int y = y0; y < y1; ++y) {
        SxRgbaBytes* d = dst.GetRow(y);
        const SxRgbaBytes* t = top.GetRow(y);
        const SxRgbaBytes* b = bottom.GetRow(y);
        for (int x = 0; x < area.width; ++x) {
            const SxRgbaBytes bp = b[x];
            if (bp.alpha == 0) continue;  // a = 0 leaves dst exactly as it is
            const SxRgbaBytes tp = t[x];
            // Base first, top second, although the table is symmetric.
            const int sr = screen.v[bp.red][tp.red];
            const int sg = screen.v[bp.green][tp.green];
            const int sb = screen.v[bp.blue][tp.blue];
            if (bp.alpha == 255) {  // a = 1: s x 1 + dst x 0
                d[x] = SxRgbaBytes(255, uint8_t(sr), uint8_t(sg), uint8_t(sb));
                continue;
            }
            // Example: alpha 128 gives a = 0.502, so the result is about half screen and half the
            // earlier dst, alpha included.
            const float a = float(bp.alpha) / 255.0f, inv = 1.0f - a;
            const SxRgbaBytes dp = d[x];
            d[x] = SxRgbaBytes(Mix(bp.alpha, dp.alpha, a, inv), Mix(sr, dp.red, a, inv), Mix(sg, dp.green, a, inv),
                               Mix(sb, dp.blue, a, inv));
        }
    }
}

void OverlayOpacityRows(const Area& area, SxImageRgbaBytes& dst, const SxImageRgbaBytes& top,
                        const SxImageRgbaBytes& base, float opacity, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        SxRgbaBytes* d = dst.GetRow(y);
        const SxRgbaBytes* t = top.GetRow(y);
        const SxRgbaBytes* b = base.GetRow(y);
        for (int x = 0; x < area.width; ++x) {
            const SxRgbaBytes tp = t[x], bp = b[x];
            // The base alpha scaled by opacity picks the Over case: 0 leaves the pixel, 255 writes
            // the overlay colour opaque.
            const uint32_t a = TruncClamp(float(bp.alpha) * opacity);
            Over(d + x, a, uint32_t(SxOverlayChannel(bp.red, tp.red)), uint32_t(SxOverlayChannel(bp.green, tp.green)),
                 uint32_t(SxOverlayChannel(bp.blue, tp.blue)));
        }
    }
}

// Both column and row bounds are inclusive. The result keeps the base's alpha and mixes soft light
// over the base by the layer's alpha; dst is only written.
void SoftLightRows(SxImageRgbaBytes& dst, const SxImageRgbaBytes& base, const SxImageRgbaBytes& layer, int x0, int x1,
                   int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
        SxRgbaBytes* d = dst.GetRow(y);
        const SxRgbaBytes* b = base.GetRow(y);
        const SxRgbaBytes* l = layer.GetRow(y);
        for (int x = x0; x <= x1; ++x) {
            const SxRgbaBytes bp = b[x], lp = l[x];
            const float a = float(lp.alpha) / 255.0f, inv = 1.0f - a;
            d[x] = SxRgbaBytes(bp.alpha, Mix(SxSoftLightChannel(bp.red, lp.red), bp.red, a, inv),
                               Mix(SxSoftLightChannel(bp.green, lp.green), bp.green, a, inv),
                               Mix(SxSoftLightChannel(bp.blue, lp.blue), bp.blue, a, inv));
        }
    }
}

}  // namespace

// ---- Pixel conversions ----

void SxRgbToHsl(SxRgbaBytes* pixel) {
    // The h, l and s bytes are stored in the red, green and blue bytes; alpha is left as it is.
    const Hls hls = ToHls(pixel->red, pixel->green, pixel->blue);
    pixel->red = uint8_t(hls.h);
    pixel->green = uint8_t(hls.l);
    pixel->blue = uint8_t(hls.s);
}

void SxHslToRgb(SxRgbaBytes* pixel) {
    FromHls(pixel->red, pixel->green, pixel->blue, &pixel->red, &pixel->green, &pixel->blue);
}

int SxHueToChannel(double m1, double m2, double hue) {
    // Non-finite values, and values out of int range where the conversion would be undefined, give
    // 0. Others are truncated toward zero, not clamped to 0..255.
    const double v = ChannelValue(m1, m2, hue) * 255.0;
    if (!std::isfinite(v) || std::fabs(v) >= 2147483647.0) return 0;
    return int(v);
}

int SxGetPixelLightness(SxColorWord color) {
    const int r = SxWordRed(color), g = SxWordGreen(color), b = SxWordBlue(color);
    // The same truncated lightness as ToHls. Example: (255, 0, 0) gives 127.
    return (std::max({r, g, b}) + std::min({r, g, b})) / 2;
}

// ---- Hue shift ----

void SxHueShiftCopy(SxImageRgbaBytes* src, SxImageRgbaBytes* dst, float amount) {
    const Area area = CommonArea(src, dst);
    if (area.width == 0) return;
    // The new hue byte for each old one: the low byte of trunc(H + amount x 100).
    const float shift = amount * 100.0f;
    uint8_t newHue[256];
    for (int h = 0; h < 256; ++h) {
        // Example: h 200 with amount 1 gives 300, and fmod leaves 44. h 10 with amount -0.5 gives
        // -40, and the & 255 wraps it to 216.
        const float t = std::trunc(float(h) + shift);
        // A NaN or infinite amount leaves every hue where it was.
        newHue[h] = std::isfinite(t) ? uint8_t(int64_t(std::fmod(t, 256.0f)) & 255) : uint8_t(h);
    }
    SxParallelRows(0, area.height, area.width, [&](int y0, int y1) {
#if SX_HAVE_AVX2
        // Chosen at run time, per band of rows. Both paths write the same pixels of both images.
        if (SxUseAvx2()) {
            HueShiftRows_Avx2(area, *src, *dst, newHue, y0, y1);
            return;
        }
#endif
        HueShiftRows(area, *src, *dst, newHue, y0, y1);
    });
}

// ---- Blend modes ----

void SxBlendColor(SxImageRgbaBytes* dst, const SxImageRgbaBytes* layer, const SxImageRgbaBytes* base) {
    const Area area = CommonArea(dst, layer, base);
    if (!area.width) return;
    SxParallelRows(0, area.height, area.width, [&](int y0, int y1) {
        HlsBlendRows(HlsBlend::Color, area, *dst, *layer, *base, y0, y1);
    });
}

void SxBlendColorOntoDst(SxImageRgbaBytes* dst, const SxImageRgbaBytes* layer, const SxImageRgbaBytes* base) {
    const Area area = CommonArea(dst, layer, base);
    if (!area.width) return;
    SxParallelRows(0, area.height, area.width, [&](int y0, int y1) {
        HlsBlendRows(HlsBlend::ColorOntoDst, area, *dst, *layer, *base, y0, y1);
    });
}

void SxBlendHue(SxImageRgbaBytes* dst, const SxImageRgbaBytes* layer, const SxImageRgbaBytes* base) {
    const Area area = CommonArea(dst, layer, base);
    if (!area.width) return;
    SxParallelRows(0, area.height, area.width, [&](int y0, int y1) {
        HlsBlendRows(HlsBlend::Hue, area, *dst, *layer, *base, y0, y1);
    });
}

void SxBlendScreen(SxImageRgbaBytes* dst, const SxImageRgbaBytes* top, const SxImageRgbaBytes* bottom) {
    const Area area = CommonArea(dst, top, bottom);
    if (!area.width) return;
    SxParallelRows(0, area.height, area.width, [&](int y0, int y1) {
        ScreenRows(area, *dst, *top, *bottom, y0, y1);
    });
}

void SxBlendScreenAlpha(SxImageAlphaByte* dst, const SxImageAlphaByte* src1, const SxImageAlphaByte* src2) {
    const Area area = CommonArea(dst, src1, src2);
    const ScreenTable& screen = Screen();
    SxParallelEachRow(0, area.height, area.width, [&](int y) {
        SxAlphaByte* d = dst->GetRow(y);
        const SxAlphaByte* a = src1->GetRow(y);
        const SxAlphaByte* b = src2->GetRow(y);
        // Each output byte is the screen of the two sources at that pixel.
        for (int x = 0; x < area.width; ++x) d[x] = screen.v[b[x]][a[x]];
    });
}

void SxBlendOverlayOpacity(SxImageRgbaBytes* dst, const SxImageRgbaBytes* top, const SxImageRgbaBytes* base,
                           float opacity) {
    const Area area = CommonArea(dst, top, base);
    if (!area.width) return;
    SxParallelRows(0, area.height, area.width, [&](int y0, int y1) {
        OverlayOpacityRows(area, *dst, *top, *base, opacity, y0, y1);
    });
}

void SxBlendOverlayAlphaWhole(SxImageAlphaByte* dst, const SxImageAlphaByte* top, const SxImageAlphaByte* base) {
    const Area area = CommonArea(dst, top, base);
    SxParallelEachRow(0, area.height, area.width, [&](int y) {
        SxAlphaByte* d = dst->GetRow(y);
        const SxAlphaByte* t = top->GetRow(y);
        const SxAlphaByte* b = base->GetRow(y);
        for (int x = 0; x < area.width; ++x) d[x] = SxAlphaByte(SxOverlayChannel(b[x], t[x]));
    });
}

void SxBlendSoftLight(SxImageRgbaBytes* dst, const SxImageRgbaBytes* base, const SxImageRgbaBytes* layer,
                      const SxRect* rect) {
    const Area area = CommonArea(dst, base, layer);
    if (area.width == 0) return;
    // Without a rectangle, the whole common area; both spans are inclusive.
    SxSpan cols{0, area.width - 1}, rows{0, area.height - 1};
    if (rect) {
        cols = SxWalkSpan(rect->left, rect->right, area.width);
        rows = SxWalkSpan(rect->top, rect->bottom, area.height);
        if (cols.Empty() || rows.Empty()) return;
    }
    // The exclusive end is rows.last + 1, and SoftLightRows gets y1 - 1 back as its inclusive last
    // row.
    SxParallelRows(rows.first, rows.last + 1, cols.Count(), [&](int y0, int y1) {
        SoftLightRows(*dst, *base, *layer, cols.first, cols.last, y0, y1 - 1);
    });
}

void SxBlendOverlayPixel(SxRgbaBytes* dst, SxRgbaBytes a, SxRgbaBytes b) {
    if (!dst) return;
    // The product of both alphas over 255, truncated. Example: 128 and 128 give 64.
    const uint32_t alpha = uint32_t(a.alpha) * b.alpha / 255u;
    if (alpha == 0) return;
    // a supplies the base and b the blend layer of each overlay channel.
    Over(dst, alpha, uint32_t(SxOverlayChannel(a.red, b.red)), uint32_t(SxOverlayChannel(a.green, b.green)),
         uint32_t(SxOverlayChannel(a.blue, b.blue)));
}

void SxBlendOverlayPixelAmount(SxRgbaBytes* dst, SxRgbaBytes a, int grey) {
    if (!dst || a.alpha == 0) return;
    // One grey level, clamped to a byte, serves as the overlay layer for all three channels.
    const int g = ClampByte(grey);
    Over(dst, a.alpha, uint32_t(SxOverlayChannel(a.red, g)), uint32_t(SxOverlayChannel(a.green, g)),
         uint32_t(SxOverlayChannel(a.blue, g)));
}
