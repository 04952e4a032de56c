// Integer HSV to RGB (the forward conversion is inline in the header).

#include "Image/Operations/SxHsv.h"

#include <cmath>

namespace SxHsvDetail {

constexpr SaturationTable BuildSaturationTable() {
    SaturationTable t{};
    for (int max = 1; max < 256; ++max)
        for (int min = 0; min <= max; ++min) t.v[max][min] = uint8_t(SaturationFormula(max, min));
    return t;
}

constinit const SaturationTable kSaturation = BuildSaturationTable();

constexpr HueReciprocalTable BuildHueReciprocals() {
    HueReciprocalTable t{};
    for (uint64_t d = 1; d < 256; ++d) t.m[d] = uint32_t((uint64_t(1) << 32) / (2 * d) + 1);
    return t;
}

constinit const HueReciprocalTable kHueReciprocal = BuildHueReciprocals();

}  // namespace SxHsvDetail

void SxHsvToRgb(int* h, int* s, int* v) {
    if (*s == 0) {
        *h = *v;
        *s = *v;
        return;
    }
    const double H = double(*h == 360 ? 0 : *h) / 60.0;
    const double fi = std::floor(H);
    if (fi < 0.0 || fi > 5.0) return;  // hue above 359 (other than 360) or negative
    const int i = int(fi);

    const double sat = double(*s) / 255.0;
    const double val = double(*v) / 255.0;
    const double f = H - fi;
    const double V = val * 255.0;
    const double T = (1.0 - (1.0 - f) * sat) * val * 255.0;
    const double Q = (1.0 - sat * f) * val * 255.0;
    const double P = (1.0 - sat) * val * 255.0;

    double r, g, b;
    switch (i) {
        case 0: r = V, g = T, b = P; break;
        case 1: r = Q, g = V, b = P; break;
        case 2: r = P, g = V, b = T; break;
        case 3: r = P, g = Q, b = V; break;
        case 4: r = T, g = P, b = V; break;
        default: r = V, g = P, b = Q; break;
    }
    *h = int(SxHsvDetail::RoundHalfAway(r));
    *s = int(SxHsvDetail::RoundHalfAway(g));
    *v = int(SxHsvDetail::RoundHalfAway(b));
}
