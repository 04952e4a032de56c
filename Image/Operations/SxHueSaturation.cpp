// Hue, lightness and saturation adjustment through per-range transfer tables.

#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxHueSaturation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include "Image/Core/SxSimd.h"
#include "Image/Operations/SxHsl.h"
#include "Image/Operations/SxHslTables.h"
#include "Image/Operations/SxHslWide.h"

namespace {

constexpr int kRangeEnds[7] = {21, 64, 106, 149, 192, 234, 255};

inline int TruncClamp(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return int(v);
}

// trunc(v), limited to -255..255; NaN gives 0.
int LimitedStep(double v) {
    if (!(v > -255.0)) return std::isnan(v) ? 0 : -255;
    if (v >= 255.0) return 255;
    return int(v);
}

// trunc(v) for a hue step in table units (255 a turn). Steps beyond a full
// turn are brought back by whole turns, so every table entry stays 0..255.
int HueStep(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v > 255.0 || v < -255.0) v = std::fmod(v, 255.0);
    return int(v);
}

struct HslInt {
    int h, s, l;
};

// The saturation of the integer HSL before rounding.
constexpr double HslSaturation(int max, int min) {
    const double l = double(max + min) / 2.0;
    const double d = double(max - min);
    return l < 128.0 ? 255.0 * d / double(max + min) : 255.0 * d / double(511 - max - min);
}

// trunc(saturation + 0.5) for every max 0..255 and min < max, computed once.
struct HslSaturationTable {
    uint8_t v[256][256];
};

constexpr HslSaturationTable BuildHslSaturation() {
    HslSaturationTable t{};
    for (int max = 1; max < 256; ++max)
        for (int min = 0; min < max; ++min) t.v[max][min] = uint8_t(int(HslSaturation(max, min) + 0.5));
    return t;
}

constinit const HslSaturationTable kHslSaturation = BuildHslSaturation();

inline HslInt ToHslInt(int r, int g, int b) {
    const int max = std::max({r, g, b});
    const int min = std::min({r, g, b});
    const double l = double(max + min) / 2.0;
    double h = 0.0;
    int s = 0;
    if (max != min) {
        s = (unsigned(max) <= 255u && unsigned(min) <= 255u) ? kHslSaturation.v[max][min]
                                                              : int(HslSaturation(max, min) + 0.5);
        h = SxHueOf(r, g, b, max, min);
    }
    return {int(h + 0.5), s, int(l + 0.5)};
}

// The two levels m1 <= m2 of the inverse conversion for s > 0 and l.
inline void HslLevels(int s, int l, double* m1, double* m2) {
    const double S = s, L = l;
    *m2 = l > 127 ? (S + L - S * L / 255.0) / 255.0 : (S + 255.0) * L / 65025.0;
    *m1 = L / 127.5 - *m2;
}

inline void FromHslInt(int h, int s, int l, int* r, int* g, int* b) {
    if (s == 0) {
        *r = *g = *b = l;
        return;
    }
    double m1, m2;
    HslLevels(s, l, &m1, &m2);
    const double H = h;
    *r = TruncClamp(SxHslDetail::ChannelValue(m1, m2, H + 85.0) * 255.0 + 0.5);
    *g = TruncClamp(SxHslDetail::ChannelValue(m1, m2, H) * 255.0 + 0.5);
    *b = TruncClamp(SxHslDetail::ChannelValue(m1, m2, H - 85.0) * 255.0 + 0.5);
}

// The integer HSL conversions as tables (built on first use, shared by all
// threads): hue = trunc(SxHueOf + 0.5) and the channel bytes of FromHslInt.
const SxHslTables::HueTable& HslHues() {
    static const std::unique_ptr<SxHslTables::HueTable> table = SxHslTables::BuildHueTable(
        [](int r, int g, int b, int max, int min) { return int(SxHueOf(r, g, b, max, min) + 0.5); });
    return *table;
}

const SxHslTables::InverseTable& HslInverse() {
    static const std::unique_ptr<SxHslTables::InverseTable> table =
        SxHslTables::BuildInverseTable([](int l, int s, int e) -> int {
            if (s == 0) return l;
            double m1, m2;
            HslLevels(s, l, &m1, &m2);
            return TruncClamp(SxHslDetail::ChannelValue(m1, m2, double(e)) * 255.0 + 0.5);
        });
    return *table;
}

// Which range(s) a hue falls into, worked out once per hue for one overlap.
struct RangePick {
    int primary = 0;
    int secondary = -1;  // -1: one range only
    float weight = 0.0f;  // of the secondary range
};

void PickRanges(double overlap, RangePick* picks) {
    const float o = float(overlap) / 100.0f * 21.0f;
    for (int h = 0; h < 256; ++h) {
        RangePick pick;
        const float H = float(h);
        for (int j = 0; j < 7; ++j) {
            const float T = float(kRangeEnds[j]);
            if (!(T + o > H)) continue;
            if (o > 1.0f && H > T - o) {
                pick.primary = j;
                pick.secondary = j + 1;
                pick.weight = (H - T + o) / (2.0f * o);
            } else {
                pick.primary = j;
            }
            break;
        }
        // The seventh range is the red range again; a primary of 6 drops the secondary.
        if (pick.primary == 6) {
            pick.primary = 0;
            pick.secondary = -1;
        }
        if (pick.secondary == 6) pick.secondary = 0;
        picks[h] = pick;
    }
}

// The adjusted HSL of one pixel's HSL through the transfer tables of its range(s).
inline HslInt MapHsl(const HueSaturation& t, const RangePick* picks, const HslInt& hsl) {
    const RangePick& pick = picks[hsl.h];
    const int p = pick.primary;
    if (pick.secondary < 0) return {t.hueTransfer[p][hsl.h], t.saturationTransfer[p][hsl.s], t.lightnessTransfer[p][hsl.l]};
    const int q = pick.secondary;
    const float w = pick.weight, wInv = 1.0f - w;
    int hp = t.hueTransfer[p][hsl.h];
    int hq = t.hueTransfer[q][hsl.h];
    const int diff = hp - hq;
    int h;
    if (diff >= -127 && diff <= 127) {
        h = int(float(hp) * wInv + float(hq) * w);
    } else {
        // The two hues lie across 0: lift the smaller one by a full turn so
        // that the blend runs the short way round the circle.
        if (diff > 127)
            hq += 255;
        else
            hp += 255;
        h = int(float(hp) * wInv + float(hq) * w) % 255;
    }
    const int s = int(float(t.saturationTransfer[q][hsl.s]) * w + float(t.saturationTransfer[p][hsl.s]) * wInv);
    const int l = int(float(t.lightnessTransfer[q][hsl.l]) * w + float(t.lightnessTransfer[p][hsl.l]) * wInv);
    return {h, s, l};
}

inline void AdjustPixel(const HueSaturation& t, const RangePick* picks, SxRgbaBytes* px, const SxRgbaBytes& in) {
    const HslInt hsl = MapHsl(t, picks, ToHslInt(in.red, in.green, in.blue));
    int r, g, b;
    FromHslInt(hsl.h, hsl.s, hsl.l, &r, &g, &b);
    *px = SxRgbaBytes(in.alpha, uint8_t(r), uint8_t(g), uint8_t(b));
}

// ToHslInt and FromHslInt through their tables; the same bytes as
// AdjustPixel. A grey has h = s = 0 (its inverse row holds l everywhere).
// Pixels go in blocks: the first pass converts, maps and asks for each
// pixel's inverse row, the second reads the bytes, so the reads of many
// pixels overlap.
void AdjustRows(const HueSaturation& t, const RangePick* picks, const SxImageRgbaBytes& src, SxImageRgbaBytes& dst,
                int width, int y0, int y1) {
    const SxHslTables::HueTable& hues = HslHues();
    const SxHslTables::InverseTable& inverse = HslInverse();
    SxHslTables::ChannelSlots slots[256];
    for (int h = 0; h < 256; ++h) slots[h] = SxHslTables::SlotsOf(h);
    constexpr int kBlock = 64;
    constexpr uint32_t kDirect = 1u << 31;  // the key holds the colour itself
    constexpr uint32_t kSame = 1u << 30;    // the colour of the pixel before: its bytes again
    uint32_t keys[kBlock];                  // (l << 8) | s, hue << 16
    uint32_t lastRgb = 0xFFFFFFFFu;
    SxColorWord last = 0;  // red, green and blue bytes of the last colour converted
    for (int y = y0; y < y1; ++y) {
        const SxRgbaBytes* s = src.GetRow(y);
        SxRgbaBytes* d = dst.GetRow(y);
        for (int x0 = 0; x0 < width; x0 += kBlock) {
            const int n = std::min(kBlock, width - x0);
            for (int i = 0; i < n; ++i) {
                const SxRgbaBytes in = s[x0 + i];
                const uint32_t rgb = SxLoadWord(&in) >> 8;
                if (rgb == lastRgb) {
                    keys[i] = kSame;
                    continue;
                }
                lastRgb = rgb;
                const SxHslTables::ColourHue c = SxHslTables::LookupHue(hues, in.red, in.green, in.blue);
                const HslInt out = MapHsl(t, picks, {c.hue, kHslSaturation.v[c.max][c.min], (c.max + c.min + 1) >> 1});
                if ((unsigned(out.h) | unsigned(out.s) | unsigned(out.l)) <= 255u) {
                    const uint32_t key = (uint32_t(out.l) << 8) | uint32_t(out.s);
                    __builtin_prefetch(inverse.row[key]);
                    keys[i] = key | (uint32_t(out.h) << 16);
                } else {
                    int r2, g2, b2;
                    FromHslInt(out.h, out.s, out.l, &r2, &g2, &b2);
                    keys[i] = kDirect | uint32_t(uint8_t(r2)) | (uint32_t(uint8_t(g2)) << 8) |
                              (uint32_t(uint8_t(b2)) << 16);
                }
            }
            for (int i = 0; i < n; ++i) {
                const uint32_t key = keys[i];
                if (key & kDirect) {
                    last = SxMakeColorWord(0, uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16));
                } else if (key != kSame) {
                    const uint8_t* row = inverse.row[key & 0xFFFFu];
                    const SxHslTables::ChannelSlots cs = slots[key >> 16];
                    last = SxMakeColorWord(0, row[cs.red], row[cs.green], row[cs.blue]);
                }
                SxStoreWord(d + x0 + i, (SxLoadWord(s + x0 + i) & 0xFFu) | last);
            }
        }
    }
}

#if SX_HAVE_AVX2
// The same bytes eight pixels at a time, in blocks (SxHslWide); the mapping
// through the transfer tables sits in the per-pixel pass. A mapped pixel
// outside 0..255 (possible only with extreme settings) and the last few
// pixels of a row go through the formulas.
SX_TARGET_AVX2 void AdjustRows_Avx2(const HueSaturation& t, const RangePick* picks, const SxImageRgbaBytes& src,
                                    SxImageRgbaBytes& dst, int width, int y0, int y1) {
    using SxHslWide::Rounding;
    static const std::unique_ptr<SxHslWide::CompactHueTable> compact = SxHslWide::BuildCompactHueTable(HslHues());
    const uint8_t* hues = &compact->v[0][0];
    SxHslWide::Block block;
    int outside[SxHslWide::kBlock];  // block positions of mapped pixels outside 0..255
    SxRgbaBytes outsideBytes[SxHslWide::kBlock];
    const __m256i alphaMask = _mm256_set1_epi32(0xFF);
    const int wide = width & ~7;
    // Settings where every range maps alike and none overlaps (such as the
    // global ones alone) map h, s and l each through one table: the transfer
    // tables of the first range, the hue's straight to its place.
    bool uniform = true;
    for (int h = 0; h < 256; ++h) uniform = uniform && picks[h].secondary < 0;
    for (int k = 1; k < 6 && uniform; ++k)
        uniform = std::equal(t.hueTransfer[k], t.hueTransfer[k] + 256, t.hueTransfer[0]) &&
                  std::equal(t.saturationTransfer[k], t.saturationTransfer[k] + 256, t.saturationTransfer[0]) &&
                  std::equal(t.lightnessTransfer[k], t.lightnessTransfer[k] + 256, t.lightnessTransfer[0]);
    uint32_t placeOf[256];
    for (int i = 0; i < 256 && uniform; ++i) {
        uniform = (unsigned(t.hueTransfer[0][i]) | unsigned(t.saturationTransfer[0][i]) |
                   unsigned(t.lightnessTransfer[0][i])) <= 255u;
        if (uniform) placeOf[i] = SxHslWide::kPlaces.v[t.hueTransfer[0][i]];
    }
    const int32_t* saturation = t.saturationTransfer[0];
    const int32_t* lightness = t.lightnessTransfer[0];
    bool lightnessKept = true;  // as the saturation alone leaves it
    for (int i = 0; i < 256; ++i) lightnessKept = lightnessKept && lightness[i] == i;
    for (int y = y0; y < y1; ++y) {
        const SxRgbaBytes* s = src.GetRow(y);
        SxRgbaBytes* d = dst.GetRow(y);
        for (int x0 = 0; x0 < wide; x0 += SxHslWide::kBlock) {
            const int n = std::min(SxHslWide::kBlock, wide - x0);
            for (int i = 0; i < n; i += 8)
                SxHslWide::Forward<Rounding::Nearest>(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x0 + i)), block, i);
            int outsideCount = 0;
            auto mapUniform = [&](auto keepLightness) {
#pragma GCC unroll 4
                for (int i = 0; i < n; ++i) {
                    const int ls = block.ls[i];
                    const int l = keepLightness ? ls & 0xFF00 : lightness[ls >> 8] << 8;
                    block.ls[i] = l | saturation[ls & 255];
                    block.place[i] = placeOf[hues[block.hue[i]]];
                }
            };
            if (uniform && lightnessKept)
                mapUniform(std::true_type{});
            else if (uniform)
                mapUniform(std::false_type{});
            for (int i = 0; i < n && !uniform; ++i) {
                const int ls = block.ls[i];
                const HslInt out = MapHsl(t, picks, {hues[block.hue[i]], ls & 255, ls >> 8});
                if ((unsigned(out.h) | unsigned(out.s) | unsigned(out.l)) > 255u) {
                    int r2, g2, b2;
                    FromHslInt(out.h, out.s, out.l, &r2, &g2, &b2);
                    outside[outsideCount] = i;
                    outsideBytes[outsideCount++] = SxRgbaBytes(0, uint8_t(r2), uint8_t(g2), uint8_t(b2));
                    block.ls[i] = 0;  // black in the vector pass, replaced below
                    block.place[i] = 0;
                    continue;
                }
                block.ls[i] = (out.l << 8) | out.s;
                block.place[i] = SxHslWide::kPlaces.v[out.h];
            }
            for (int i = 0; i < n; i += 8) {
                const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x0 + i));
                const __m256i p =
                    _mm256_or_si256(_mm256_and_si256(w, alphaMask), SxHslWide::InverseRounded(block, i));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x0 + i), p);
            }
            for (int j = 0; j < outsideCount; ++j) {
                SxRgbaBytes& p = d[x0 + outside[j]];
                p = SxRgbaBytes(p.alpha, outsideBytes[j].red, outsideBytes[j].green, outsideBytes[j].blue);
            }
        }
        for (int x = wide; x < width; ++x) AdjustPixel(t, picks, d + x, s[x]);
    }
}
#endif

}  // namespace

void SxRgbToHslInt(int* r, int* g, int* b) {
    const HslInt hsl = ToHslInt(*r, *g, *b);
    *r = hsl.h;
    *g = hsl.s;
    *b = hsl.l;
}

void SxHslToRgbInt(int* h, int* s, int* l) { FromHslInt(*h, *s, *l, h, s, l); }

void SxRgbToCmykInt(int* r, int* g, int* b, int* pullOut) {
    const int c = 255 - *r, m = 255 - *g, y = 255 - *b;
    if (*pullOut == 0) {
        *r = c;
        *g = m;
        *b = y;
        return;
    }
    const int amount = std::clamp(*pullOut, 0, 100);
    const int k = std::min({c, m, y, 255}) * amount / 100;
    *r = ((c - k) * 256) / (256 - k);
    *g = ((m - k) * 256) / (256 - k);
    *b = ((y - k) * 256) / (256 - k);
    *pullOut = k;
}

void SxHueSaturationInit(HueSaturation* block) {
    if (!block) return;
    for (int i = 0; i < 7; ++i) block->hue[i] = block->lightness[i] = block->saturation[i] = 0.0;
    block->overlap = 0.0;
}

void SxHueSaturationCalculateTransfers(HueSaturation* block) {
    if (!block) return;
    for (int k = 0; k < 6; ++k) {
        const int hv = HueStep((block->hue[0] + block->hue[k + 1]) * 255.0 / 360.0);
        const int lv = LimitedStep((block->lightness[0] + block->lightness[k + 1]) * 127.0 / 100.0);
        const int sv = LimitedStep((block->saturation[0] + block->saturation[k + 1]) * 255.0 / 100.0);
        for (int i = 0; i < 256; ++i) {
            int h = i + hv;
            if (h < 0)
                h += 255;
            else if (h >= 256)
                h -= 255;
            block->hueTransfer[k][i] = h;
            block->lightnessTransfer[k][i] = lv < 0 ? (i * (255 + lv)) / 255 : i + ((255 - i) * lv) / 255;
            block->saturationTransfer[k][i] = std::min(i * (255 + sv) / 255, 255);
        }
    }
}

void SxHueSaturationPixel(HueSaturation* block, SxRgbaBytes* pixel) {
    if (!block || !pixel) return;
    SxHueSaturationCalculateTransfers(block);
    RangePick picks[256];
    PickRanges(block->overlap, picks);
    const SxRgbaBytes in = *pixel;
    AdjustPixel(*block, picks, pixel, in);
}

void SxHueSaturationImage(HueSaturation* block, const SxImageRgbaBytes* src, SxImageRgbaBytes* dst) {
    if (!block || !src || !dst) return;
    SxHueSaturationCalculateTransfers(block);
    const int width = std::min(src->width, dst->width);
    const int height = std::min(src->height, dst->height);
    if (width <= 0 || height <= 0) return;
    RangePick picks[256];
    PickRanges(block->overlap, picks);
    SxParallelRows(0, height, width, [&](int y0, int y1) {
#if SX_HAVE_AVX2
        if (SxUseAvx2()) {
            AdjustRows_Avx2(*block, picks, *src, *dst, width, y0, y1);
            return;
        }
#endif
        AdjustRows(*block, picks, *src, *dst, width, y0, y1);
    });
}

void SxAdjustSaturation(const SxImageRgbaBytes* src, SxImageRgbaBytes* dst, float value) {
    HueSaturation block;
    SxHueSaturationInit(&block);
    block.saturation[0] = value * 100.0f;
    SxHueSaturationImage(&block, src, dst);
}

void SxAdjustSaturationPixel(SxRgbaBytes* pixel, float value) {
    HueSaturation block;
    SxHueSaturationInit(&block);
    block.saturation[0] = value * 100.0f;
    SxHueSaturationPixel(&block, pixel);
}
