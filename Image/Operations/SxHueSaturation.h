#pragma once
// Hue, lightness and saturation adjustment by six hue ranges.
//
// Each pixel is converted to an integer HSL (each component 0..255, one turn
// of hue being 255, rounded; kept as H, S, L in the red, green and blue
// positions), mapped through the 256-entry transfer tables of its hue range
// (blended with the neighbouring range inside the overlap) and converted back.
// The ranges end at the hues 21, 64, 106, 149, 192, 234 and 255: red, yellow,
// green, cyan, blue, magenta, and red again past 234.

#include <cstdint>

#include "Image/Core/SxImage.h"

// Settings and transfer tables, held by value by the caller.
struct HueSaturation {
    double hue[7] = {};         // [0] global, [1..6] per range: shift in degrees
    double lightness[7] = {};   // [0] global, [1..6] per range: percent -100..100
    double saturation[7] = {};  // [0] global, [1..6] per range: percent -100..100
    double overlap = 0.0;       // blend width between neighbouring ranges, percent of a half range
    int32_t hueTransfer[6][256] = {};
    int32_t lightnessTransfer[6][256] = {};
    int32_t saturationTransfer[6][256] = {};
};

// Integer HSL: (r, g, b) becomes (H, S, L), each 0..255.
void SxRgbToHslInt(int* r, int* g, int* b);
// (H, S, L) becomes (r, g, b).
void SxHslToRgbInt(int* h, int* s, int* l);
// CMY with black pull-out (0..100 percent): c = 255 - r, m = 255 - g,
// y = 255 - b. With a pull-out of 0 the three become c, m, y; otherwise
// k = min(c, m, y, 255) x pull-out / 100, each becomes ((x - k) x 256) / (256 - k)
// and the pull-out becomes k.
void SxRgbToCmykInt(int* r, int* g, int* b, int* pullOut);

// Zeroes the settings (hue, lightness, saturation and overlap).
void SxHueSaturationInit(HueSaturation* block);
// Fills the three transfer tables from the settings. Hue shifts beyond a full
// turn wrap around the circle; lightness and saturation beyond +-100 percent
// (+-255 in table units) are limited.
void SxHueSaturationCalculateTransfers(HueSaturation* block);
// Computes the transfers, then adjusts one pixel in place (alpha unchanged).
void SxHueSaturationPixel(HueSaturation* block, SxRgbaBytes* pixel);
// Computes the transfers once, then adjusts every pixel of src into dst;
// dst alpha = src alpha. Images of one size; only their common area is
// visited. src may be dst.
void SxHueSaturationImage(HueSaturation* block, const SxImageRgbaBytes* src, SxImageRgbaBytes* dst);
// Global saturation value x 100 percent (single precision), nothing else: -1
// turns the image grey, 0 leaves it (up to rounding), 1 doubles saturations.
// src may be dst.
void SxAdjustSaturation(const SxImageRgbaBytes* src, SxImageRgbaBytes* dst, float value);
void SxAdjustSaturationPixel(SxRgbaBytes* pixel, float value);
