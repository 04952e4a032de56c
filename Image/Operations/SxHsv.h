#pragma once
// Integer RGB <-> HSV conversions, in place on three ints.
//
// HSV here is hue in whole degrees 0..359, saturation 0..255 and value 0..255.
// Results are rounded to the nearest integer with halves away from zero
// (as std::lround; never the current rounding mode, which rounds halves to even).

#include <cmath>
#include <cstdint>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxTypes.h"

namespace SxHsvDetail {

// Larger and smaller of the three channels, paired the way the conversion
// pairs them: with r > g, max(r, b) and min(g, b); else max(g, b) and min(r, b).
inline void MaxMin(int r, int g, int b, int* max, int* min) {
    if (r > g) {
        *max = SxMaxInt(r, b);
        *min = SxMinInt(g, b);
    } else {
        *max = SxMaxInt(g, b);
        *min = SxMinInt(r, b);
    }
}

// x to the nearest integer, halves away from zero (the rule of std::lround),
// without a library call: the fraction of a double is exact, so comparing it
// with 0.5 decides the half cases exactly.
constexpr int64_t RoundHalfAway(double x) {
    if (!(x > -9.0e15 && x < 9.0e15)) return 0;  // far outside any channel arithmetic (and NaN)
    const int64_t t = int64_t(x);
    if (x >= 0.0) return t + (x - double(t) >= 0.5 ? 1 : 0);
    return t - (double(t) - x >= 0.5 ? 1 : 0);
}

// rnd(delta / max * 255) computed in double, as the conversion defines it.
constexpr int SaturationFormula(int max, int min) {
    const double sat = double(int64_t(max) - min) / double(max);
    return int(RoundHalfAway(sat * 255.0));
}

// The same for every max 0..255 and min 0..max, precomputed (row max, column min).
struct SaturationTable {
    uint8_t v[256][256];
};
extern const SaturationTable kSaturation;

inline int Saturation(int max, int min) {
    if (unsigned(max) <= 255u && unsigned(min) <= unsigned(max)) return kSaturation.v[max][min];
    return SaturationFormula(max, min);
}

// Hue 0..359 of a colour whose saturation is not 0 (so max > min), as the
// conversion defines it: the hue stays a double until the one final rounding;
// a hue that rounds to 360 is 0.
inline int HueFormula(int r, int g, int b, int max, int min) {
    const double delta = double(int64_t(max) - min);
    double hue;
    if (r == max)
        hue = double((int64_t(g) - b) * 60) / delta;
    else if (g != max)
        hue = double((int64_t(r) - g) * 60) / delta + 240.0;
    else
        hue = double((int64_t(b) - r) * 60) / delta + 120.0;
    if (hue < 0.0)
        hue += 360.0;
    else if (hue > 360.0)
        hue -= 360.0;
    const int h = int(RoundHalfAway(hue));
    return h == 360 ? 0 : h;
}

// m[delta] = floor(2^32 / (2 delta)) + 1: for a < 2^23, (a * m) >> 32 is
// exactly a / (2 delta) rounded down.
struct HueReciprocalTable {
    uint32_t m[256];
};
extern const HueReciprocalTable kHueReciprocal;

// The same hue for channels 0..255, in integers. The hue is a quotient
// n / delta (plus 120, 240 or 360) with delta <= 255: it is either exactly a
// half, which the double holds exactly, or at least 1/510 away from one, far
// beyond the double's rounding error. So rounding the exact quotient, half
// away from zero, floor((2n + delta) / (2 delta)), gives the same integer.
inline int Hue(int r, int g, int b, int max, int min) {
    if ((unsigned(r) | unsigned(g) | unsigned(b)) > 255u) return HueFormula(r, g, b, max, min);
    const int delta = max - min;
    int n;
    if (r == max) {
        n = (g - b) * 60;
        if (n < 0) n += 360 * delta;
    } else if (g != max) {
        n = (r - g) * 60 + 240 * delta;
    } else {
        n = (b - r) * 60 + 120 * delta;
    }
    const int h = int((uint64_t(uint32_t(2 * n + delta)) * kHueReciprocal.m[delta]) >> 32);
    return h == 360 ? 0 : h;
}

}  // namespace SxHsvDetail

// Replaces (r, g, b), each 0..255, by (hue 0..359, saturation 0..255, value 0..255).
// Black and greys have hue 0 and saturation 0.
inline void SxRgbToHsv(int* r, int* g, int* b) {
    const int R = *r, G = *g, B = *b;
    int max, min;
    SxHsvDetail::MaxMin(R, G, B, &max, &min);
    int hue = 0, sat = 0;
    if (max != 0) {
        sat = SxHsvDetail::Saturation(max, min);
        // sat is 0 exactly when max == min (delta / max is never below 1/255 otherwise).
        if (max != min) hue = SxHsvDetail::Hue(R, G, B, max, min);
    }
    *r = hue;
    *g = sat;
    *b = max;
}

// One pixel's SxRgbToHsv result in four bytes: hue 0..359, saturation, value.
struct SxHsvPixel {
    uint16_t hue;
    uint8_t saturation, value;
};

// SxRgbToHsv of the red, green and blue of count pixels (alpha ignored), for
// the whole-image loops.
void SxRgbToHsvRow(const SxRgbaBytes* src, int count, SxHsvPixel* out);

// Replaces (h, s, v) by (red, green, blue). Saturation 0 gives the grey v
// whatever the hue; hue 360 counts as 0; any other hue outside 0..359 leaves
// the three values unchanged.
void SxHsvToRgb(int* h, int* s, int* v);
