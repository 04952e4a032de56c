/*
 * Rebuilds the colour of each pixel around a new luminance taken from a 16-bit accumulator in
 * 1/128 grey levels. Each pixel gets two readings of it: L0, an integer division used by the XYZ
 * methods 0-3, and L from SxLuminanceFromAccumulator, used for grey output and methods 5-8. Method
 * 4 gives grey and methods 9 and up copy the source colour. Methods 7-8 and 1, 3, 6, 8 then blend
 * the result toward L. SxLuminanceRecolour applies the per-pixel step to each row in parallel; the
 * rows share no state.
 */
#include "Image/Filters/SxLuminanceRecolour.h"
#include "Image/Core/SxParallel.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Truncation toward zero of a double into an int, saturating (no undefined
// conversion for huge or infinite values; NaN gives 0).
int SaturatingTrunc(double v) {
    // NaN is the only value that compares unequal to itself.
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return int(v);
}

uint8_t TruncClampByte(double v) {
    // The negated test also sends NaN to 0.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(int(v));
}

uint8_t ClampByte(int64_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

struct Rgb {
    int r, g, b;
};

// Methods 0-3: through the (modified) CIE XYZ space.
Rgb RecolourXyz(int R, int G, int B, int L0, uint32_t method) {
    const int X = int(0.392453 * R + 0.37758 * G + 0.180423 * B);
    const int Y = int(0.212671 * R + 0.71516 * G + 0.072169 * B);
    const int Z = int(0.009334 * R + 0.119193 * G + 0.950227 * B);
    int64_t T = 0, Xn = 0, Zn = 0;
    if (Y <= 0) {
        // Only near-black pixels (already grey) reach here; keep them black.
        T = std::max(L0, 0);
    } else if (L0 <= Y) {
        T = std::max(L0, 0);
        Xn = int64_t(X) * T / Y;
        Zn = int64_t(Z) * T / Y;
    } else {
        const float sum = float(X + Y + Z);
        const float x = float(X) / sum;
        const float y = float(Y) / sum;
        // Picks the channel that limits brightening by comparing (x, y) with lines through the
        // point (0.3128, 0.329).
        enum { kRed, kGreen, kBlue } edge;
        if (y > 0.329) {
            if (x <= 0.3128)
                edge = kGreen;
            else
                edge = (x - 0.3128) * 0.176247 / 0.106519 > y - 0.329 ? kRed : kGreen;
        } else {
            edge = (y - 0.329) * 0.008146 / (-0.174805) > x - 0.3128 ? kBlue : kRed;
        }
        const double xy = double(x) / y;
        const double zy = (1.0 - x - y) / y;
        double q;
        if (edge == kRed)
            q = 3.240479 * xy - 1.53715 - 0.498535 * zy;
        else if (edge == kGreen)
            q = -0.969256 * xy + 1.876992 + 0.041556 * zy;
        else
            q = 0.055648 * xy - 0.204043 + 1.057311 * zy;
        // q is the chosen channel per unit of Y at this chromaticity, so 255 / q is the highest
        // luminance before that channel passes 255: q = 2 gives yMax = 127. SaturatingTrunc covers
        // q near zero.
        const int yMax = SaturatingTrunc(255.0 / q);
        // Methods 2 and 3 stop at yMax and keep the hue; the others shift the chromaticity
        // instead.
        if (L0 <= yMax || method == 2 || method == 3) {
            T = std::min(L0, yMax);
            Xn = int64_t(X) * T / Y;
            Zn = int64_t(Z) * T / Y;
        } else {
            float xn, yn;
            if (L0 < 255) {
                T = L0;
                const double s = (0.3128 - x) / (0.329 - y);
                const double t = 255.0 / double(T);
                double v;
                if (edge == kRed)
                    v = (-3.739014 * y * s + 3.739014 * x - 0.498535) / (-3.739014 * s + t + 1.53715 - 0.498535);
                else if (edge == kGreen)
                    v = (1.010812 * y * s - 1.010812 * x + 0.041556) / (1.010812 * s + t - 1.876992 + 0.041556);
                else
                    v = (1.001663 * y * s - 1.001663 * x + 1.057311) / (1.001663 * s + t + 0.204043 + 1.057311);
                yn = float(v);
                // (xn, yn) lies on the line through (x, y) and (0.3128, 0.329), with yn taken from
                // the limiting channel's equation.
                xn = float(x + s * (yn - y));
            } else {
                // L0 of 255 or more gives the point (0.3128, 0.329) at full luminance.
                T = 255;
                xn = 0.3128f;
                yn = 0.329f;
            }
            Xn = SaturatingTrunc(double(T) * xn / yn);
            Zn = SaturatingTrunc((1.0 - xn - yn) * double(T) / yn);
        }
    }
    const double Xd = double(Xn), Td = double(T), Zd = double(Zn);
    return {TruncClampByte(3.240479 * Xd - 1.53715 * Td - 0.498535 * Zd + 0.5),
            TruncClampByte(-0.969256 * Xd + 1.876992 * Td + 0.041556 * Zd + 0.5),
            TruncClampByte(0.055648 * Xd - 0.204043 * Td + 1.057311 * Zd + 0.5)};
}

// Methods 5-8: the deviations from the luminance scaled to fit the new one.
Rgb RecolourChroma(int R, int G, int B, int L) {
    const int Y0 = int(0.212671 * R + 0.71516 * G + 0.072169 * B);
    const int dR = R - Y0, dG = G - Y0, dB = B - Y0;
    const int dMax = std::max({dR, dG, dB});
    const int dMin = std::abs(std::min({dR, dG, dB}));
    // The + 1 keeps the divisor non-zero. R 200, G 100, B 50: Y0 = 117, deviations 83, -17, -67;
    // with L = 150, k = 7035 / 9247 ≈ 0.761, so red becomes trunc(83 × 0.761 + 150) = 213.
    const double k = double(std::min(L * dMax, (255 - L) * dMin)) / (double(std::min((255 - Y0) * dMin, dMax * Y0)) + 1.0);
    return {ClampByte(SaturatingTrunc(dR * k + L)), ClampByte(SaturatingTrunc(dG * k + L)),
            ClampByte(SaturatingTrunc(dB * k + L))};
}

int Fade(int c, int L, float t) { return int(float(c) * (1.0f - t) + float(L) * t); }

}  // namespace

void SxLuminanceRecolourPixel(const SxRgbaBytes& source, int16_t acc, uint32_t method, SxRgbaBytes* dest) {
    const int R = source.red, G = source.green, B = source.blue;
    // 16320 is 127.5 × 128 and the division truncates toward zero: acc 0 gives 127, acc 16320
    // gives 255, acc -16448 gives -1, which RecolourXyz clamps to 0.
    const int L0 = (int(acc) + 16320) / 128;
    const int L = SxLuminanceFromAccumulator(acc);
    if ((R == G && G == B) || (R <= 5 && G <= 1 && B <= 14) || method == 4) {
        dest->red = dest->green = dest->blue = uint8_t(L);
        return;
    }
    if (method >= 9) {
        dest->red = source.red;
        dest->green = source.green;
        dest->blue = source.blue;
        return;
    }
    Rgb out = method <= 3 ? RecolourXyz(R, G, B, L0, method) : RecolourChroma(R, G, B, L);
    if (method == 7 || method == 8) {
        // t = (sum / 765)^8: white fades fully to L, a sum of 382 only by about 0.004.
        const float t = std::pow(float(R + G + B) / 765.0f, 8.0f);
        out = {Fade(out.r, L, t), Fade(out.g, L, t), Fade(out.b, L, t)};
    }
    const int mx = std::max({R, G, B});
    // Pixels whose brightest channel is below 127 move toward L by ((255 - mx) / 255)^3; mx = 0
    // gives pure L.
    if ((method == 1 || method == 3 || method == 6 || method == 8) && mx < 127) {
        const float u = std::pow(float(255 - mx) / 255.0f, 3.0f);
        out = {Fade(out.r, L, u), Fade(out.g, L, u), Fade(out.b, L, u)};
    }
    // Only the colour channels are written; alpha in dest stays as it was.
    dest->red = uint8_t(out.r);
    dest->green = uint8_t(out.g);
    dest->blue = uint8_t(out.b);
}

void SxLuminanceRecolour(const SxImageRgbaBytes* source, SxImageRgbaBytes* dest, const int16_t* acc, int width,
                         int height, uint32_t method) {
    // Bad arguments or mismatched sizes return without writing.
    if (!source || !dest || !acc || width <= 0 || height <= 0) return;
    if (source->width != width || source->height != height || dest->width != width || dest->height != height) return;
    SxParallelEachRow(0, height, width, [&](int y) {
        const SxRgbaBytes* s = source->GetRow(y);
        SxRgbaBytes* d = dest->GetRow(y);
        // The accumulator holds width values per row with no padding.
        const int16_t* a = acc + int64_t(y) * width;
        for (int x = 0; x < width; ++x) SxLuminanceRecolourPixel(s[x], a[x], method, &d[x]);
    });
}
