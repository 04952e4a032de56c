// The table-driven hue shift and hue-and-saturation adjustment against the
// plain formulas they replace, kept here as they were: every one of the
// 2^24 colours through several settings, compared byte for byte, on every
// vector level; then the vector paths against the narrow ones on awkward
// sizes and thread counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Operations/SxHsl.h"
#include "Image/Operations/SxHslTables.h"
#include "Image/Operations/SxHueSaturation.h"
#include "support/ForcedThreads.h"
#include "support/ForcedVectorLevel.h"
#include "support/RandomImages.h"

namespace {

// ---- The formulas, per pixel and with a division each, as before ----
namespace reference {

// Hue on a 0..255 circle: sixths of a turn times 42.5. Pure red gives 0 and pure green 2 * 42.5 =
// 85. Requires max != min, otherwise d is zero. Callers check this first.
double HueOf(int r, int g, int b, int max, int min) {
    const double d = double(max - min);
    double sixths;
    if (r == max)
        sixths = double(g - b) / d;
    else if (g == max)
        sixths = 2.0 + double(b - r) / d;
    else
        sixths = 4.0 + double(r - g) / d;
    double h = sixths * 42.5;
    if (h < 0.0)
        h += 255.0;
    else if (h > 255.0)
        h -= 255.0;
    return h;
}

// One HLS channel as a piecewise-linear function of hue, with the same 42.5 per sixth. The hue is
// wrapped once into 0..255, which is enough for the ±85 offsets the callers pass.
double ChannelValue(double m1, double m2, double h) {
    if (h > 255.0)
        h -= 255.0;
    else if (h < 0.0)
        h += 255.0;
    if (h < 42.5) return m1 + (m2 - m1) * h / 42.5;
    if (h < 127.5) return m2;
    if (h < 170.0) return m1 + (m2 - m1) * (170.0 - h) / 42.5;
    return m1;
}

// NaN and non-positive values give 0, and values of 255 or more give 255. Everything between is
// truncated, not rounded.
int TruncClamp(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 255.0) return 255;
    return int(x);
}

// Byte HLS and the hue shift.
void HueShiftPixel(SxRgbaBytes* p, const uint8_t* newHue) {
    // Converts to byte HLS with truncation, maps the hue through newHue and converts back. Only
    // red, green and blue are written, so alpha is kept. Grey pixels have s = 0 and become l on
    // all three channels.
    const int r = p->red, g = p->green, b = p->blue;
    const int max = std::max({r, g, b}), min = std::min({r, g, b});
    const float lf = float(max + min) * 0.5f;
    int h = 0, l = int(lf), s = 0;
    if (max != min) {
        h = int(HueOf(r, g, b, max, min));
        const double d = double(max - min);
        // The denominator depends on the lightness: max + min below 128 and 511 - max - min above
        // it. Both branches are truncated.
        s = int(lf < 128.0f ? 255.0 * d / double(max + min) : 255.0 * d / double(511 - max - min));
    }
    h = newHue[h];
    if (s == 0) {
        p->red = p->green = p->blue = uint8_t(l);
        return;
    }
    const double L = l, S = s;
    // m2 and m1 are the HLS interpolation bounds, scaled to 0..2 by the divisions by 255.
    const double m2 = l >= 128 ? (L + S - L * S / 255.0) / 255.0 : (S + 255.0) * L / 65025.0;
    const double m1 = L / 127.5 - m2;
    const double H = h;
    p->red = uint8_t(TruncClamp(ChannelValue(m1, m2, H + 85.0) * 255.0));
    p->green = uint8_t(TruncClamp(ChannelValue(m1, m2, H) * 255.0));
    p->blue = uint8_t(TruncClamp(ChannelValue(m1, m2, H - 85.0) * 255.0));
}

// The shift is amount * 100 hue steps, truncated. fmod followed by & 255 keeps negative shifts in
// range: amount -1.13 gives -113 and maps hue 0 to 143. Non-finite sums keep the hue. The source
// is rewritten in place and then copied to dst.
void HueShiftCopy(SxImageRgbaBytes* src, SxImageRgbaBytes* dst, float amount) {
    const float shift = amount * 100.0f;
    uint8_t newHue[256];
    for (int h = 0; h < 256; ++h) {
        const float t = std::trunc(float(h) + shift);
        newHue[h] = std::isfinite(t) ? uint8_t(int64_t(std::fmod(t, 256.0f)) & 255) : uint8_t(h);
    }
    for (int64_t i = 0; i < src->PixelCount(); ++i) {
        HueShiftPixel(&src->pixels[i], newHue);
        dst->pixels[i] = src->pixels[i];
    }
}

// Integer HSL and the adjustment through the transfer tables.
struct Hsl {
    int h, s, l;
};

// Unlike HueShiftPixel, saturation, hue and lightness are rounded by adding 0.5.
Hsl ToHslInt(int r, int g, int b) {
    const int max = std::max({r, g, b}), min = std::min({r, g, b});
    const double l = double(max + min) / 2.0;
    double h = 0.0;
    int s = 0;
    if (max != min) {
        const double d = double(max - min);
        s = int((l < 128.0 ? 255.0 * d / double(max + min) : 255.0 * d / double(511 - max - min)) + 0.5);
        h = HueOf(r, g, b, max, min);
    }
    return {int(h + 0.5), s, int(l + 0.5)};
}

// The inverse of ToHslInt, also rounding each channel with + 0.5 before clamping.
void FromHslInt(int h, int s, int l, int* r, int* g, int* b) {
    if (s == 0) {
        *r = *g = *b = l;
        return;
    }
    const double S = s, L = l;
    const double m2 = l > 127 ? (S + L - S * L / 255.0) / 255.0 : (S + 255.0) * L / 65025.0;
    const double m1 = L / 127.5 - m2;
    const double H = h;
    *r = TruncClamp(ChannelValue(m1, m2, H + 85.0) * 255.0 + 0.5);
    *g = TruncClamp(ChannelValue(m1, m2, H) * 255.0 + 0.5);
    *b = TruncClamp(ChannelValue(m1, m2, H - 85.0) * 255.0 + 0.5);
}

// Upper hue ends of the seven ranges. The last range, up to 255, is folded back into range 0
// below.
constexpr int kRangeEnds[7] = {21, 64, 106, 149, 192, 234, 255};

// Chooses the first range whose end plus the overlap o exceeds the hue. If the hue is within o of
// that end and o > 1, it blends with the next range. Overlap 100 gives o = 21, so hue 30 blends
// range 0 with range 1 at weight (30 - 21 + 21) / 42 ≈ 0.71.
void Adjust(const HueSaturation& t, SxRgbaBytes* px) {
    const Hsl hsl = ToHslInt(px->red, px->green, px->blue);
    const float o = float(t.overlap) / 100.0f * 21.0f;
    int primary = 0, secondary = -1;
    float weight = 0.0f;
    const float H = float(hsl.h);
    for (int j = 0; j < 7; ++j) {
        const float T = float(kRangeEnds[j]);
        // Written as a negation so that an infinite overlap, whose NaN weights the wide-path test
        // feeds in, still selects a range.
        if (!(T + o > H)) continue;
        primary = j;
        if (o > 1.0f && H > T - o) {
            secondary = j + 1;
            weight = (H - T + o) / (2.0f * o);
        }
        break;
    }
    // Range 6 is range 0 again, and a hue in it is not blended.
    if (primary == 6) {
        primary = 0;
        secondary = -1;
    }
    if (secondary == 6) secondary = 0;
    int h, s, l;
    if (secondary < 0) {
        h = t.hueTransfer[primary][hsl.h];
        s = t.saturationTransfer[primary][hsl.s];
        l = t.lightnessTransfer[primary][hsl.l];
    } else {
        const int p = primary, q = secondary;
        const float w = weight, wInv = 1.0f - w;
        int hp = t.hueTransfer[p][hsl.h], hq = t.hueTransfer[q][hsl.h];
        const int diff = hp - hq;
        // Hue blending takes the short way round the circle. For hp = 250, hq = 5, diff = 245, so
        // hq becomes 260; with weight 0.5, 255 % 255 = 0.
        if (diff >= -127 && diff <= 127) {
            h = int(float(hp) * wInv + float(hq) * w);
        } else {
            if (diff > 127)
                hq += 255;
            else
                hp += 255;
            h = int(float(hp) * wInv + float(hq) * w) % 255;
        }
        // Saturation and lightness blend linearly and are truncated.
        s = int(float(t.saturationTransfer[q][hsl.s]) * w + float(t.saturationTransfer[p][hsl.s]) * wInv);
        l = int(float(t.lightnessTransfer[q][hsl.l]) * w + float(t.lightnessTransfer[p][hsl.l]) * wInv);
    }
    int r, g, b;
    FromHslInt(h, s, l, &r, &g, &b);
    px->red = uint8_t(r);
    px->green = uint8_t(g);
    px->blue = uint8_t(b);
}

}  // namespace reference

// Every colour once, with the alpha bytes varied too: 4096 x 4096.
std::unique_ptr<SxImageRgbaBytes> AllColours() {
    // Red, green and blue come from the low, middle and high byte of the index, so all 2^24
    // colours appear once. Alpha is the index times 7.
    auto img = std::make_unique<SxImageRgbaBytes>(4096, 4096);
    for (uint32_t i = 0; i < (1u << 24); ++i)
        img->pixels[i] = SxRgbaBytes(uint8_t(i * 7u), uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16));
    return img;
}

// The first pixel where two images differ, as text; empty when none does.
std::string FirstMismatch(const SxImageRgbaBytes& got, const SxImageRgbaBytes& want, const SxImageRgbaBytes& input) {
    // Compares whole words, so alpha differences count. Reports the input colour together with
    // both results.
    for (int64_t i = 0; i < want.PixelCount(); ++i) {
        if (SxLoadWord(&got.pixels[i]) == SxLoadWord(&want.pixels[i])) continue;
        const SxRgbaBytes in = input.pixels[i], g = got.pixels[i], w = want.pixels[i];
        return "rgb " + std::to_string(in.red) + "," + std::to_string(in.green) + "," + std::to_string(in.blue) +
               " gives " + std::to_string(g.red) + "," + std::to_string(g.green) + "," + std::to_string(g.blue) +
               " instead of " + std::to_string(w.red) + "," + std::to_string(w.green) + "," + std::to_string(w.blue);
    }
    return "";
}

// Built once and shared by every test; each test clones it before changing anything.
const SxImageRgbaBytes& Input() {
    static const std::unique_ptr<SxImageRgbaBytes> input = AllColours();
    return *input;
}

constexpr SxVectorLevel kLevels[] = {SxVectorLevel::Sse2, SxVectorLevel::Avx2};

// Index 0 holds the global settings; Init fills in all the rest first.
HueSaturation GlobalSettings(double hue, double saturation, double lightness, double overlap) {
    HueSaturation block;
    SxHueSaturationInit(&block);
    block.hue[0] = hue;
    block.saturation[0] = saturation;
    block.lightness[0] = lightness;
    block.overlap = overlap;
    return block;
}

TEST(HslTables, HueShiftGivesTheFormulasBytesForEveryColour) {
    // Whole and fractional shifts, both ways, past a turn, none.
    for (const float amount : {0.37f, -1.13f, 0.0f, 3.1f}) {
        SCOPED_TRACE(amount);
        // The reference rewrites its source as well, so the expected source and destination are
        // kept apart.
        std::unique_ptr<SxImageRgbaBytes> wantSrc(Input().Clone()), want(Input().Clone());
        reference::HueShiftCopy(wantSrc.get(), want.get(), amount);
        for (const SxVectorLevel level : kLevels) {
            SCOPED_TRACE(VectorLevelName(level));
            ForcedVectorLevel forced(level);
            std::unique_ptr<SxImageRgbaBytes> src(Input().Clone()), dst(Input().Clone());
            SxHueShiftCopy(src.get(), dst.get(), amount);
            ASSERT_EQ(FirstMismatch(*dst, *want, Input()), "");
            ASSERT_EQ(FirstMismatch(*src, *wantSrc, Input()), "") << "the source is rewritten the same way";
        }
    }
}

// SxHueSaturationImage of every colour with these settings, on every vector
// level, against the formulas.
void ExpectTheFormulasBytesForEveryColour(const HueSaturation& block) {
    // Transfers are calculated on a copy for the reference. SxHueSaturationImage gets its own copy
    // of the block as given.
    HueSaturation settings = block;
    SxHueSaturationCalculateTransfers(&settings);
    std::unique_ptr<SxImageRgbaBytes> want(Input().Clone());
    for (int64_t i = 0; i < want->PixelCount(); ++i) reference::Adjust(settings, &want->pixels[i]);
    for (const SxVectorLevel level : kLevels) {
        SCOPED_TRACE(VectorLevelName(level));
        ForcedVectorLevel forced(level);
        SxImageRgbaBytes got(4096, 4096);
        HueSaturation used = block;
        SxHueSaturationImage(&used, &Input(), &got);
        ASSERT_EQ(FirstMismatch(got, *want, Input()), "");
    }
}

TEST(HslTables, HueSaturationGivesTheFormulasBytesForEveryColour) {
    struct Case {
        const char* name;
        double hue0, sat0, light0, overlap;
        double perRange[6];  // extra saturation per range
    } cases[] = {
        {"saturation only, halved", 0, -50, 0, 0, {}},
        {"saturation only, raised", 0, 37, 0, 0, {}},
        {"everything, overlapping ranges", 40, 20, -30, 60, {10, -40, 0, 80, -100, 25}},
        {"hue across the circle, lighter", -170, -80, 45, 100, {0, 0, 50, 0, 0, -20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HueSaturation block = GlobalSettings(c.hue0, c.sat0, c.light0, c.overlap);
        // Ranges 1 to 6 get their own saturation and a hue of 7 * k.
        for (int k = 0; k < 6; ++k) {
            block.saturation[k + 1] = c.perRange[k];
            block.hue[k + 1] = 7.0 * k;
        }
        ExpectTheFormulasBytesForEveryColour(block);
    }
}

// Global settings alone map every range alike: the wide path maps hue,
// saturation and lightness through one table each.
TEST(HslTables, GlobalSettingsGiveTheFormulasBytesForEveryColour) {
    // Only the global hue, saturation and lightness are set, and there is no overlap.
    ExpectTheFormulasBytesForEveryColour(GlobalSettings(40, -30, 25, 0));
}

// SxAdjustSaturation with value, applied in place, must match the reference for a block whose only
// setting is global saturation value * 100.
TEST(HslTables, AdjustSaturationInPlaceGivesTheFormulasBytes) {
    for (const float value : {-1.0f, 0.5f}) {
        SCOPED_TRACE(value);
        HueSaturation block;
        SxHueSaturationInit(&block);
        block.saturation[0] = value * 100.0f;
        SxHueSaturationCalculateTransfers(&block);
        std::unique_ptr<SxImageRgbaBytes> want(Input().Clone());
        for (int64_t i = 0; i < want->PixelCount(); ++i) reference::Adjust(block, &want->pixels[i]);
        for (const SxVectorLevel level : kLevels) {
            SCOPED_TRACE(VectorLevelName(level));
            ForcedVectorLevel forced(level);
            std::unique_ptr<SxImageRgbaBytes> img(Input().Clone());
            SxAdjustSaturation(img.get(), img.get(), value);
            ASSERT_EQ(FirstMismatch(*img, *want, Input()), "");
        }
    }
}

// The wide adjustment rounds its inverse in whole numbers
// (SxHslTables::RoundedChannel): for every hue, saturation above 0 and
// lightness, these are the bytes of the double-precision formula.
TEST(HslTables, RoundedInverseGivesTheFormulasBytesForEveryHsl) {
    // Starts saturation at 1 because s = 0 returns l directly and never uses the channel slots.
    for (int h = 0; h < 256; ++h) {
        const SxHslTables::ChannelSlots slots = SxHslTables::SlotsOf(h);
        for (int s = 1; s < 256; ++s)
            for (int l = 0; l < 256; ++l) {
                int r = 0, g = 0, b = 0;
                reference::FromHslInt(h, s, l, &r, &g, &b);
                ASSERT_TRUE(r == SxHslTables::RoundedChannel(l, s, slots.red) &&
                            g == SxHslTables::RoundedChannel(l, s, slots.green) &&
                            b == SxHslTables::RoundedChannel(l, s, slots.blue))
                    << "h " << h << " s " << s << " l " << l;
            }
    }
}

// Random colours with greys, black, white and alpha 0 and 255 mixed in.
std::unique_ptr<SxImageRgbaBytes> AwkwardImage(int w, int h) {
    // Every third pixel is replaced, in turn, by one of six edge colours.
    auto img = RandomTestImage(w, h, uint32_t(w * 131 + h));
    const SxRgbaBytes edges[] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {255, 90, 90, 90}, {0, 255, 0, 255},
                                 {255, 255, 0, 0}, {7, 0, 0, 255}};
    for (int64_t i = 0; i < img->PixelCount(); i += 3) img->pixels[i] = edges[(i / 3) % 6];
    return img;
}

// Rows of every length around the vector width and the block, single rows
// and columns: the wide paths give the narrow paths' bytes, on any number of
// threads.
TEST(HslTables, WidePathsMatchOnAwkwardSizesAndThreads) {
    struct Settings {
        const char* name;
        double hue0, sat0, light0, overlap;
    } settings[] = {
        {"saturation only", 0, 45, 0, 0},
        {"global hue, saturation and lightness", -60, 30, -40, 0},
        {"everything, overlapping ranges", 100, -20, 30, 70},
        {"overlap without end (weights not numbers)", 10, 10, 10, std::numeric_limits<double>::infinity()},
    };
    // Single rows and columns, and widths just below and above the vector and block sizes.
    for (const auto& [w, h] : {std::pair{1, 37}, std::pair{37, 1}, std::pair{7, 3}, std::pair{9, 4}, std::pair{63, 2},
                               std::pair{65, 3}, std::pair{130, 5}, std::pair{203, 2}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::unique_ptr<SxImageRgbaBytes> input = AwkwardImage(w, h);
        // Returns source and destination bytes together, so the in-place rewrite of the source is
        // compared too.
        auto shift = [&] {
            SxImageRgbaBytes src(*input), dst(w, h);
            SxHueShiftCopy(&src, &dst, -0.61f);
            return BytesOf(src) + BytesOf(dst);
        };
        ExpectSameBytesOnVectorLevels(shift);
        ExpectSameBytesOnThreads(shift);
        for (const Settings& c : settings) {
            SCOPED_TRACE(c.name);
            auto adjust = [&] {
                HueSaturation block = GlobalSettings(c.hue0, c.sat0, c.light0, c.overlap);
                // Adds a per-range saturation so the blend path runs.
                block.saturation[3] = 25;
                SxImageRgbaBytes dst(w, h), inPlace(*input);
                SxHueSaturationImage(&block, input.get(), &dst);
                // The same global saturation as a fraction, applied in place.
                SxAdjustSaturation(&inPlace, &inPlace, float(c.sat0) / 100.0f);
                return BytesOf(dst) + BytesOf(inPlace);
            };
            ExpectSameBytesOnVectorLevels(adjust);
            ExpectSameBytesOnThreads(adjust);
        }
    }
}

}  // namespace
