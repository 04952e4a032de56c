// Hue-range, colour-distance and hue-list masks.

#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxHueMask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Image/Operations/SxHsv.h"

namespace {

constexpr int kMinMarkedSaturation = 51;

// Hue distance test |h - h0| < tolerance around the circle, for every hue
// SxRgbToHsv can give, precomputed once per call (64-bit, so no caller value
// can overflow the differences).
struct HueTable {
    bool marked[360];
};

bool HueWithin(int h, int64_t h0, int64_t tolerance) {
    const int64_t d = int64_t(h) - h0;
    return std::llabs(d) < tolerance || std::llabs(d - 360) < tolerance || std::llabs(d + 360) < tolerance;
}

int CoveredWidth(const SxImageRgbaBytes& image, const SxImageAlphaByte& mask) {
    return std::min(image.width, mask.width);
}
int CoveredHeight(const SxImageRgbaBytes& image, const SxImageAlphaByte& mask) {
    return std::min(image.height, mask.height);
}

bool Usable(const SxImageRgbaBytes* image, const SxImageAlphaByte* mask) {
    return image && mask && image->pixels && mask->data && image->width > 0 && image->height > 0 && mask->width > 0 &&
           mask->height > 0;
}

void FillMask(SxImageAlphaByte& mask, SxAlphaByte v) {
    std::memset(mask.data, v, size_t(mask.PixelCount()));
}

// Rows y0..y1-1: value where the hue is marked and the saturation is >= 51.
void SelectiveHueRows(const SxImageRgbaBytes& image, SxImageAlphaByte& mask, int width, const HueTable& table,
                      SxAlphaByte value, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const SxRgbaBytes* src = image.GetRow(y);
        SxAlphaByte* dst = mask.GetRow(y);
        for (int x = 0; x < width; ++x) {
            const int r = src[x].red, g = src[x].green, b = src[x].blue;
            int max, min;
            SxHsvDetail::MaxMin(r, g, b, &max, &min);
            if (max == min) continue;  // black or grey: saturation 0
            if (SxHsvDetail::Saturation(max, min) < kMinMarkedSaturation) continue;
            if (table.marked[SxHsvDetail::Hue(r, g, b, max, min)]) dst[x] = value;
        }
    }
}

void ColorDistanceRows(const SxImageRgbaBytes& image, SxImageAlphaByte& mask, int width, SxColorWord color,
                       int tolerance, SxAlphaByte value, int y0, int y1) {
    const int cr = SxWordRed(color), cg = SxWordGreen(color), cb = SxWordBlue(color);
    for (int y = y0; y < y1; ++y) {
        const SxRgbaBytes* src = image.GetRow(y);
        SxAlphaByte* dst = mask.GetRow(y);
        for (int x = 0; x < width; ++x) {
            const int d = std::max({std::abs(src[x].red - cr), std::abs(src[x].green - cg), std::abs(src[x].blue - cb)});
            if (d < tolerance) dst[x] = value;
        }
    }
}

void HueListRows(const SxImageRgbaBytes& image, SxImageAlphaByte& mask, int width, const HueTable& table,
                 float luminanceLimit, SxAlphaByte value, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const SxRgbaBytes* src = image.GetRow(y);
        SxAlphaByte* dst = mask.GetRow(y);
        for (int x = 0; x < width; ++x) {
            const SxColorWord w = SxLoadWord(src + x);
            if (!(luminanceLimit > SxLuminanceFlag(w))) continue;
            int h = src[x].red, s = src[x].green, v = src[x].blue;
            SxRgbToHsv(&h, &s, &v);
            if (table.marked[h]) dst[x] = value;
        }
    }
}

}  // namespace

void SxSelectiveHueMask(const SxImageRgbaBytes* image, SxImageAlphaByte* mask, int hue, int tolerance, int /*unused*/,
                        SxAlphaByte value) {
    if (!Usable(image, mask)) return;
    HueTable table;
    for (int h = 0; h < 360; ++h) table.marked[h] = HueWithin(h, hue, tolerance);
    const int width = CoveredWidth(*image, *mask);
    SxParallelRows(0, CoveredHeight(*image, *mask), width,
                   [&](int y0, int y1) { SelectiveHueRows(*image, *mask, width, table, value, y0, y1); });
}

void SxColorDistanceMask(const SxImageRgbaBytes* image, SxImageAlphaByte* mask, SxColorWord color, int tolerance,
                         SxAlphaByte value) {
    if (!mask || !mask->data) return;
    FillMask(*mask, SxAlphaByte(255 - value));
    if (!Usable(image, mask)) return;
    const int width = CoveredWidth(*image, *mask);
    SxParallelRows(0, CoveredHeight(*image, *mask), width,
                   [&](int y0, int y1) { ColorDistanceRows(*image, *mask, width, color, tolerance, value, y0, y1); });
}

void SxHueListMask(const SxImageRgbaBytes* image, SxImageAlphaByte* mask, const std::vector<SxRgbaBytes>& colors,
                   int tolerance, int luminanceLimit, SxAlphaByte value) {
    if (!mask || !mask->data) return;
    FillMask(*mask, SxAlphaByte(255 - value));
    if (!Usable(image, mask) || colors.empty()) return;
    // A pixel is marked when any list colour is near: the union of their hue ranges.
    HueTable table{};
    for (const SxRgbaBytes& c : colors) {
        int h0 = c.red, s0 = c.green, v0 = c.blue;
        SxRgbToHsv(&h0, &s0, &v0);
        for (int h = 0; h < 360; ++h) table.marked[h] = table.marked[h] || HueWithin(h, h0, tolerance);
    }
    const int width = CoveredWidth(*image, *mask);
    SxParallelRows(0, CoveredHeight(*image, *mask), width, [&](int y0, int y1) {
        HueListRows(*image, *mask, width, table, float(luminanceLimit), value, y0, y1);
    });
}

float SxLuminanceFlag(SxColorWord color) {
    const unsigned grey = (unsigned(SxWordRed(color)) + SxWordGreen(color) + SxWordBlue(color)) / 3;
    return float(grey / 255);
}
