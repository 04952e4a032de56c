// Hue, lightness and saturation adjustment through per-range transfer tables.

#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxHueSaturation.h"

#include <algorithm>
#include <cmath>

#include "Image/Operations/SxColorMemo.h"
#include "Image/Operations/SxHsl.h"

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

inline void FromHslInt(int h, int s, int l, int* r, int* g, int* b) {
    if (s == 0) {
        *r = *g = *b = l;
        return;
    }
    const double S = s, L = l;
    const double m2 = l > 127 ? (S + L - S * L / 255.0) / 255.0 : (S + 255.0) * L / 65025.0;
    const double m1 = L / 127.5 - m2;
    const double H = h;
    *r = TruncClamp(SxHslDetail::ChannelValue(m1, m2, H + 85.0) * 255.0 + 0.5);
    *g = TruncClamp(SxHslDetail::ChannelValue(m1, m2, H) * 255.0 + 0.5);
    *b = TruncClamp(SxHslDetail::ChannelValue(m1, m2, H - 85.0) * 255.0 + 0.5);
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

inline void AdjustPixel(const HueSaturation& t, const RangePick* picks, SxRgbaBytes* px, const SxRgbaBytes& in) {
    const HslInt hsl = ToHslInt(in.red, in.green, in.blue);
    const RangePick& pick = picks[hsl.h];
    const int p = pick.primary;
    int h, s, l;
    if (pick.secondary < 0) {
        h = t.hueTransfer[p][hsl.h];
        s = t.saturationTransfer[p][hsl.s];
        l = t.lightnessTransfer[p][hsl.l];
    } else {
        const int q = pick.secondary;
        const float w = pick.weight, wInv = 1.0f - w;
        int hp = t.hueTransfer[p][hsl.h];
        int hq = t.hueTransfer[q][hsl.h];
        const int diff = hp - hq;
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
        s = int(float(t.saturationTransfer[q][hsl.s]) * w + float(t.saturationTransfer[p][hsl.s]) * wInv);
        l = int(float(t.lightnessTransfer[q][hsl.l]) * w + float(t.lightnessTransfer[p][hsl.l]) * wInv);
    }
    int r, g, b;
    FromHslInt(h, s, l, &r, &g, &b);
    *px = SxRgbaBytes(in.alpha, uint8_t(r), uint8_t(g), uint8_t(b));
}

void AdjustRows(const HueSaturation& t, const RangePick* picks, const SxImageRgbaBytes& src, SxImageRgbaBytes& dst,
                int width, int y0, int y1) {
    SxColorMemo memo;
    for (int y = y0; y < y1; ++y) {
        const SxRgbaBytes* s = src.GetRow(y);
        SxRgbaBytes* d = dst.GetRow(y);
        for (int x = 0; x < width; ++x) {
            const SxRgbaBytes in = s[x];
            const uint32_t rgb = SxColorMemo::Rgb(in);
            uint32_t out;
            if (memo.Find(rgb, &out)) {
                d[x] = SxRgbaBytes(in.alpha, uint8_t(out), uint8_t(out >> 8), uint8_t(out >> 16));
            } else {
                AdjustPixel(t, picks, d + x, in);
                memo.Store(rgb, SxColorMemo::Rgb(d[x]));
            }
        }
    }
}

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
    SxParallelRows(0, height, width, [&](int y0, int y1) { AdjustRows(*block, picks, *src, *dst, width, y0, y1); });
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
