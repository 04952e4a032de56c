// Hue-range, colour-distance and hue-list masks.

#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxHueMask.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Image/Operations/SxHsv.h"

namespace {

// Pixels below this saturation are never marked by the selective hue mask, whatever their hue;
// greys (saturation 0) always fall below it.
constexpr int kMinMarkedSaturation = 51;

// Hue distance test |h - h0| < tolerance around the circle, for every hue
// SxRgbToHsv can give, precomputed once per call (64-bit, so no caller value
// can overflow the differences).
struct HueTable {
    // Indexed directly by SxHsvPixel::hue, which SxRgbToHsvRow keeps in 0..359 for byte channels.
    bool marked[360];
};

// Tries the plain difference and one turn either way. For example, h = 2, h0 = 358, tolerance 5
// gives d = -356, and d + 360 = 4 < 5, so the hue matches. A tolerance of 0 or less matches
// nothing.
bool HueWithin(int h, int64_t h0, int64_t tolerance) {
    const int64_t d = int64_t(h) - h0;
    return std::llabs(d) < tolerance || std::llabs(d - 360) < tolerance || std::llabs(d + 360) < tolerance;
}

// The loops use the smaller width and height of the two images, so neither row is read or written
// past its end.
int CoveredWidth(const SxImageRgbaBytes& image, const SxImageAlphaByte& mask) {
    return std::min(image.width, mask.width);
}
int CoveredHeight(const SxImageRgbaBytes& image, const SxImageAlphaByte& mask) {
    return std::min(image.height, mask.height);
}

// False for a null pointer, a null buffer or a non-positive size; callers then leave the mask as
// it is.
bool Usable(const SxImageRgbaBytes* image, const SxImageAlphaByte* mask) {
    return image && mask && image->pixels && mask->data && image->width > 0 && image->height > 0 && mask->width > 0 &&
           mask->height > 0;
}

// Covers the whole mask, including any part the image does not reach.
void FillMask(SxImageAlphaByte& mask, SxAlphaByte v) {
    std::memset(mask.data, v, size_t(mask.PixelCount()));
}

// The whole-row loops convert in chunks of this many pixels.
constexpr int kChunk = 256;

// Rows y0..y1-1: value where the hue is marked and the saturation is >= 51
// (a grey has saturation 0).
void SelectiveHueRows(const SxImageRgbaBytes& image, SxImageAlphaByte& mask, int width, const HueTable& table,
                      SxAlphaByte value, int y0, int y1) {
    // Each call has its own buffer, so the parallel row bands never share it.
    SxHsvPixel hsv[kChunk];
    for (int y = y0; y < y1; ++y) {
        const SxRgbaBytes* src = image.GetRow(y);
        SxAlphaByte* dst = mask.GetRow(y);
        // The last chunk is shorter. For example, width 600 gives chunks of 256, 256 and 88
        // pixels.
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = std::min(kChunk, width - x0);
            SxRgbToHsvRow(src + x0, n, hsv);
            // Only matching pixels are written, so earlier calls' marks survive.
            for (int i = 0; i < n; ++i)
                if (hsv[i].saturation >= kMinMarkedSaturation && table.marked[hsv[i].hue]) dst[x0 + i] = value;
        }
    }
}

// The distance is the largest channel difference. For example, colour (100,100,100) and pixel
// (103,98,100) give d = 3: a tolerance of 4 marks the pixel, a tolerance of 3 does not.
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

// Saturation is not checked here, so greys (hue 0) are marked when hue 0 is in the table.
void HueListRows(const SxImageRgbaBytes& image, SxImageAlphaByte& mask, int width, const HueTable& table,
                 float luminanceLimit, SxAlphaByte value, int y0, int y1) {
    SxHsvPixel hsv[kChunk];
    for (int y = y0; y < y1; ++y) {
        const SxRgbaBytes* src = image.GetRow(y);
        SxAlphaByte* dst = mask.GetRow(y);
        for (int x0 = 0; x0 < width; x0 += kChunk) {
            const int n = std::min(kChunk, width - x0);
            SxRgbToHsvRow(src + x0, n, hsv);
            for (int i = 0; i < n; ++i)
                if (luminanceLimit > SxLuminanceFlag(SxLoadWord(src + x0 + i)) && table.marked[hsv[i].hue])
                    dst[x0 + i] = value;
        }
    }
}

}  // namespace

void SxSelectiveHueMask(const SxImageRgbaBytes* image, SxImageAlphaByte* mask, int hue, int tolerance, int /*unused*/,
                        SxAlphaByte value) {
    if (!Usable(image, mask)) return;
    HueTable table;
    // The table is filled before the rows run and is then only read by every band through the
    // reference capture.
    for (int h = 0; h < 360; ++h) table.marked[h] = HueWithin(h, hue, tolerance);
    const int width = CoveredWidth(*image, *mask);
    SxParallelRows(0, CoveredHeight(*image, *mask), width,
                   [&](int y0, int y1) { SelectiveHueRows(*image, *mask, width, table, value, y0, y1); });
}

void SxColorDistanceMask(const SxImageRgbaBytes* image, SxImageAlphaByte* mask, SxColorWord color, int tolerance,
                         SxAlphaByte value) {
    // The fill comes before the Usable check, so a valid mask is still reset when the image is
    // null or empty.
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
    // With an empty list the mask stays uniformly 255 - value.
    if (!Usable(image, mask) || colors.empty()) return;
    // A pixel is marked when any list colour is near: the union of their hue ranges.
    HueTable table{};
    // The table starts zeroed because each colour only ORs its range into it.
    for (const SxRgbaBytes& c : colors) {
        int h0 = c.red, s0 = c.green, v0 = c.blue;
        // Only the hue of each list colour is used; a grey list colour contributes hue 0.
        SxRgbToHsv(&h0, &s0, &v0);
        for (int h = 0; h < 360; ++h) table.marked[h] = table.marked[h] || HueWithin(h, h0, tolerance);
    }
    const int width = CoveredWidth(*image, *mask);
    SxParallelRows(0, CoveredHeight(*image, *mask), width, [&](int y0, int y1) {
        HueListRows(*image, *mask, width, table, float(luminanceLimit), value, y0, y1);
    });
}

float SxLuminanceFlag(SxColorWord color) {
    // grey is at most 255, so the integer division gives 1 only when all three channels are 255.
    // For example, (255,255,254) sums to 764, and 764 / 3 = 254, which gives 0.
    const unsigned grey = (unsigned(SxWordRed(color)) + SxWordGreen(color) + SxWordBlue(color)) / 3;
    return float(grey / 255);
}
