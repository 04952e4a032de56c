// Hue, lightness and saturation adjustment: the integer HSL, the transfer
// tables, the range blend and the saturation operation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Image/Operations/SxHueSaturation.h"
#include "support/TestImages.h"

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// Each case converts in place to HSL and back. The back column differs from the input because HSL
// is rounded to integers. For example, pure red gets lightness 127.5, stored as 128, and returns
// as (255, 1, 1).
TEST(HslInt, ConvertsWithRoundingInHslOrder) {
    struct Case {
        Rgb rgb, hsl, back;
    } cases[] = {
        {{255, 0, 0}, {0, 255, 128}, {255, 1, 1}},  // lightness 127.5 rounds up
        {{0, 255, 0}, {85, 255, 128}, {1, 255, 1}},
        {{0, 0, 255}, {170, 255, 128}, {1, 1, 255}},
        {{200, 100, 50}, {14, 153, 125}, {200, 99, 50}},
        {{10, 20, 30}, {149, 128, 20}, {10, 20, 30}},
        {{12, 200, 130}, {112, 226, 106}, {12, 200, 131}},
        {{250, 5, 128}, {234, 245, 128}, {250, 6, 127}},
        {{255, 254, 254}, {0, 128, 255}, {255, 255, 255}},  // saturation 127.5 rounds up
        {{90, 90, 90}, {0, 0, 90}, {90, 90, 90}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{255, 255, 255}, {0, 0, 255}, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.rgb));
        Rgb v = c.rgb;
        // The same three ints are read as r, g, b and written as h, s, l. The next call then reads
        // them as h, s, l and writes r, g, b.
        SxRgbToHslInt(&v.r, &v.g, &v.b);
        EXPECT_EQ(v, c.hsl);
        SxHslToRgbInt(&v.r, &v.g, &v.b);
        EXPECT_EQ(v, c.back);
    }
}

// The forward conversion written plainly from its definition.
Rgb ReferenceRgbToHslInt(int r, int g, int b) {
    // Worked example for (200, 100, 50): max 200, min 50, l = 125, d = 150. Since l < 128, s = 255
    // × 150 / 250 = 153. Red is the max, so sixths = 50 / 150 and h = 14.17. That rounds to the
    // tabled (14, 153, 125).
    const int max = std::max({r, g, b}), min = std::min({r, g, b});
    const double l = (max + min) / 2.0;
    double h = 0, s = 0;
    if (max != min) {
        const double d = max - min;
        // The lightness decides which sum divides the spread. A pixel exactly at l = 127.5 still
        // takes the first branch.
        s = l < 128 ? 255.0 * d / (max + min) : 255.0 * d / (511 - max - min);
        // The channel holding the max picks the sector offset 0, 2 or 4. Ties go to red first,
        // then green.
        const double sixths = r == max ? (g - b) / d : g == max ? 2 + (b - r) / d : 4 + (r - g) / d;
        // A sixth of the circle is 255 / 6 = 42.5 units on the 0..255 hue scale.
        h = sixths * 42.5;
        // A red maximum with blue above green gives a negative hue. For (250, 5, 128), sixths =
        // -123 / 245, h = -21.3, and adding 255 gives 233.7, which rounds to 234.
        if (h < 0) h += 255;
        if (h > 255) h -= 255;
    }
    // All three values are non-negative here, so adding 0.5 and truncating rounds halves up.
    return {int(h + 0.5), int(s + 0.5), int(l + 0.5)};
}

// Every one of the 16.7 million colours is checked. ASSERT stops at the first mismatch, so a
// broken conversion reports one colour rather than millions.
TEST(HslInt, EveryColourMatchesThePlainDefinitionWithinOneTurn) {
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                Rgb v{r, g, b};
                SxRgbToHslInt(&v.r, &v.g, &v.b);
                ASSERT_EQ(v, ReferenceRgbToHslInt(r, g, b)) << r << "," << g << "," << b;
                ASSERT_TRUE(v.r >= 0 && v.r <= 255 && v.g >= 0 && v.g <= 255 && v.b >= 0 && v.b <= 255);
            }
}

TEST(CmykInt, PullOut) {
    struct Case {
        int r, g, b, pull;
        int c, m, y, k;
    } cases[] = {
        {255, 0, 0, 0, 0, 255, 255, 0},       // no pull-out: plain CMY
        {100, 150, 200, 100, 127, 63, 0, 55},  // c, m, y = 155, 105, 55; k = 55: ((x - 55) * 256) / 201
        {100, 150, 200, 50, 143, 87, 31, 27},  // k = 55 * 50 / 100 = 27: ((x - 27) * 256) / 229
        {100, 150, 200, 500, 127, 63, 0, 55},  // pull-out limited to 100
        {0, 0, 0, 100, 0, 0, 0, 255},          // black: k = 255, (0 * 256) / 1
    };
    for (const Case& c : cases) {
        // k is in-out: it carries the pull-out percentage in and the black value out.
        int r = c.r, g = c.g, b = c.b, k = c.pull;
        SxRgbToCmykInt(&r, &g, &b, &k);
        EXPECT_EQ((std::vector<int>{r, g, b, k}), (std::vector<int>{c.c, c.m, c.y, c.k}))
            << c.r << "," << c.g << "," << c.b << " pull " << c.pull;
    }
}

TEST(Transfers, TablesFromSettings) {
    HueSaturation hs;
    SxHueSaturationInit(&hs);
    // The table values fit i → 63 + i × 192 / 255. For example, 100 → 138.3 and 254 → 254.2. Index
    // 0 lifts straight to 63.
    hs.lightness[0] = 50;    // +63 everywhere
    // Setting 6 feeds table 5 and adds to the global 50. Range 5 then fits i × 128 / 255: 100 →
    // 50.2 and 255 → 128.
    hs.lightness[6] = -150;  // range 5: -100 in total, -127
    // These values fit i × 179 / 255: 100 → 70.2, 255 → 179, and 1 → 0.7, which truncates to 0.
    hs.saturation[0] = -30;  // -76
    // A shift of -63 with negatives wrapped by 255: 0 → 192, 63 → 0, 64 → 1, 255 → 192. The global
    // shift shows up in range table 3 as well.
    hs.hue[0] = -90;         // -63
    SxHueSaturationCalculateTransfers(&hs);
    EXPECT_EQ((std::vector<int>{hs.lightnessTransfer[0][0], hs.lightnessTransfer[0][1], hs.lightnessTransfer[0][100],
                                hs.lightnessTransfer[0][254], hs.lightnessTransfer[0][255]}),
              (std::vector<int>{63, 63, 138, 254, 255}));
    EXPECT_EQ((std::vector<int>{hs.lightnessTransfer[5][0], hs.lightnessTransfer[5][100], hs.lightnessTransfer[5][255]}),
              (std::vector<int>{0, 50, 128}));
    EXPECT_EQ((std::vector<int>{hs.saturationTransfer[0][1], hs.saturationTransfer[0][100], hs.saturationTransfer[0][255]}),
              (std::vector<int>{0, 70, 179}));
    EXPECT_EQ((std::vector<int>{hs.hueTransfer[3][0], hs.hueTransfer[3][63], hs.hueTransfer[3][64], hs.hueTransfer[3][255]}),
              (std::vector<int>{192, 0, 1, 192}));

    // A full turn adds 255: each hue maps onto itself except 0, which becomes 255.
    hs.hue[0] = 360;
    // The table doubles saturation: 1 → 2, 100 → 200, 200 → 400 capped to 255.
    hs.saturation[0] = 1000;  // limited to +255: doubles, capped at 255
    SxHueSaturationCalculateTransfers(&hs);
    EXPECT_EQ((std::vector<int>{hs.hueTransfer[0][0], hs.hueTransfer[0][1], hs.hueTransfer[0][255]}),
              (std::vector<int>{255, 1, 255}));
    EXPECT_EQ((std::vector<int>{hs.saturationTransfer[2][1], hs.saturationTransfer[2][100], hs.saturationTransfer[2][200]}),
              (std::vector<int>{2, 200, 255}));
    // A turn backwards subtracts 255. Then 0 → -255, which wraps to 0, while 255 → 0 directly.
    hs.hue[0] = -360;
    SxHueSaturationCalculateTransfers(&hs);
    EXPECT_EQ((std::vector<int>{hs.hueTransfer[0][0], hs.hueTransfer[0][1], hs.hueTransfer[0][255]}),
              (std::vector<int>{0, 1, 0}));
}

// Huge, infinite and NaN settings must still leave every entry of all eighteen tables inside
// 0..255.
TEST(Transfers, HueSumsBeyondATurnStayOnTheCircle) {
    const double sums[] = {780.0, -1e9, 1e300, -1e300, 725.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
    for (double sum : sums) {
        HueSaturation hs;
        SxHueSaturationInit(&hs);
        hs.hue[0] = sum;
        // The global and one range setting both take the value, so that range's table sees their
        // sum.
        hs.hue[3] = sum;
        hs.lightness[0] = sum;
        hs.saturation[0] = sum;
        SxHueSaturationCalculateTransfers(&hs);
        for (int k = 0; k < 6; ++k)
            for (int i = 0; i < 256; ++i) {
                ASSERT_TRUE(hs.hueTransfer[k][i] >= 0 && hs.hueTransfer[k][i] <= 255) << sum;
                ASSERT_TRUE(hs.lightnessTransfer[k][i] >= 0 && hs.lightnessTransfer[k][i] <= 255) << sum;
                ASSERT_TRUE(hs.saturationTransfer[k][i] >= 0 && hs.saturationTransfer[k][i] <= 255) << sum;
            }
    }
    // Two extra turns are the same as none.
    HueSaturation a, b;
    SxHueSaturationInit(&a);
    SxHueSaturationInit(&b);
    // 780 degrees is 60 plus two full turns.
    a.hue[0] = 780;
    b.hue[0] = 60;
    // The first argument is alpha, so this is (200, 100, 50) at full alpha.
    SxRgbaBytes pa(255, 200, 100, 50), pb = pa;
    SxHueSaturationPixel(&a, &pa);
    SxHueSaturationPixel(&b, &pb);
    EXPECT_EQ(pa, pb);
    EXPECT_EQ(pa, SxRgbaBytes(255, 152, 200, 50));
}

// The first argument of each word is alpha. The colours repeat those of the conversion table, so
// saturation 0 below reproduces its back column.
const std::vector<SxColorWord> kColours = {
    SxMakeColorWord(255, 255, 0, 0),    SxMakeColorWord(128, 200, 100, 50), SxMakeColorWord(0, 10, 20, 30),
    SxMakeColorWord(255, 12, 200, 130), SxMakeColorWord(255, 255, 128, 128), SxMakeColorWord(255, 90, 90, 90),
    SxMakeColorWord(255, 250, 5, 128),  SxMakeColorWord(255, 255, 254, 254), SxMakeColorWord(255, 161, 100, 40),
    SxMakeColorWord(255, 161, 40, 115),
};

struct SaturationCase {
    float value;
    std::vector<Rgb> expected;  // for kColours, alpha kept
};

// Value 0 still rounds through integer HSL, giving the back column of the conversion test. Value
// -1 leaves the grey of each colour's lightness; for example, (200, 100, 50) has l = 125.
const SaturationCase kSaturation[] = {
    {0.0f,
     {{255, 1, 1}, {200, 99, 50}, {10, 20, 30}, {12, 200, 131}, {255, 129, 129}, {90, 90, 90}, {250, 6, 127},
      {255, 255, 255}, {162, 100, 40}, {162, 40, 115}}},
    {-1.0f,
     {{128, 128, 128}, {125, 125, 125}, {20, 20, 20}, {106, 106, 106}, {192, 192, 192}, {90, 90, 90},
      {128, 128, 128}, {255, 255, 255}, {101, 101, 101}, {101, 101, 101}}},
    {1.0f,
     {{255, 1, 1}, {250, 82, 0}, {0, 20, 40}, {0, 212, 135}, {255, 129, 129}, {90, 90, 90}, {255, 1, 127},
      {255, 255, 255}, {202, 100, 0}, {202, 0, 124}}},
    {0.5f,
     {{255, 1, 1}, {237, 87, 13}, {5, 20, 35}, {0, 212, 135}, {255, 129, 129}, {90, 90, 90}, {255, 1, 127},
      {255, 255, 255}, {192, 100, 10}, {192, 10, 121}}},
    {-0.25f,
     {{224, 32, 32}, {181, 106, 69}, {12, 20, 28}, {35, 177, 125}, {239, 145, 145}, {90, 90, 90}, {220, 36, 127},
      {255, 255, 255}, {147, 100, 55}, {147, 55, 111}}},
};

class AdjustSaturationTest : public testing::TestWithParam<SaturationCase> {};

TEST_P(AdjustSaturationTest, ImageAndPixel) {
    const SaturationCase& c = GetParam();
    // A one-row image holds each colour once.
    auto src = std::make_unique<SxImageRgbaBytes>(int(kColours.size()), 1);
    for (size_t i = 0; i < kColours.size(); ++i) src->SetPixel(kColours[i], int(i), 0);
    auto dst = std::make_unique<SxImageRgbaBytes>(src->width, 1);
    SxAdjustSaturation(src.get(), dst.get(), c.value);
    // This runs after the separate-destination pass, so that pass read the unchanged source.
    SxAdjustSaturation(src.get(), src.get(), c.value);  // in place gives the same
    for (size_t i = 0; i < kColours.size(); ++i) {
        SCOPED_TRACE(Describe(kColours[i]));
        const SxRgbaBytes p = dst->pixels[i];
        EXPECT_EQ((Rgb{p.red, p.green, p.blue}), c.expected[i]);
        EXPECT_EQ(p.alpha, SxWordAlpha(kColours[i]));
        // The in-place result must equal the result written to a separate destination.
        EXPECT_EQ(src->pixels[i], p);
        SxRgbaBytes one = SxPixelOf(kColours[i]);
        // The single-pixel entry point must agree with the image pass on every colour.
        SxAdjustSaturationPixel(&one, c.value);
        EXPECT_EQ(one, p);
    }
}

// gtest needs identifier-like parameter names, so each case is named by its index.
INSTANTIATE_TEST_SUITE_P(Table, AdjustSaturationTest, testing::ValuesIn(kSaturation),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct RangeCase {
    const char* name;
    SxColorWord pixel;
    // Index 0 is the global setting and 1 to 6 are the ranges. Brace initialisers such as {0} zero
    // the rest.
    double hue[7], saturation[7], overlap;
    SxColorWord expected;
};

TEST(HueSaturationImage, RangesAndOverlap) {
    const RangeCase cases[] = {
        // Hue 21 lies on the end of the red range: with overlap 50 (o = 10.5) it
        // is halfway between red (desaturated) and yellow (unchanged).
        {"hue 21, overlap 50: half of each range", SxMakeColorWord(255, 161, 100, 40), {0}, {0, -100, 0, 0, 0, 0, 0},
         50, SxMakeColorWord(255, 131, 101, 71)},
        {"hue 21, no overlap: yellow range alone", SxMakeColorWord(255, 161, 100, 40), {0}, {0, -100, 0, 0, 0, 0, 0},
         0, SxMakeColorWord(255, 162, 100, 40)},
        // Hue 229 blends magenta (weight 0.74, shifted +60 degrees to 16, past
        // 0) with red (229): the blend runs the short way, across 0, to hue 5.
        {"two-range hue blend across 0 (magenta shifted)", SxMakeColorWord(255, 161, 40, 115),
         {0, 0, 0, 0, 0, 0, 60}, {0}, 50, SxMakeColorWord(255, 162, 54, 40)},
        {"two-range hue blend across 0 (red shifted)", SxMakeColorWord(255, 161, 40, 115), {0, 60, 0, 0, 0, 0, 0},
         {0}, 50, SxMakeColorWord(255, 162, 40, 83)},
        {"global hue of a full turn", SxMakeColorWord(7, 161, 40, 40), {360}, {0}, 0, SxMakeColorWord(7, 162, 40, 40)},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        HueSaturation hs;
        SxHueSaturationInit(&hs);
        std::copy(std::begin(c.hue), std::end(c.hue), hs.hue);
        std::copy(std::begin(c.saturation), std::end(c.saturation), hs.saturation);
        hs.overlap = c.overlap;
        auto src = MakeImage(1, 1, {c.pixel});
        auto dst = MakeFilled(1, 1, 0);
        // The image path and the pixel path must both give the expected word. Describe makes a
        // failure print readable colours.
        SxHueSaturationImage(&hs, src.get(), dst.get());
        EXPECT_EQ(Describe(Words(*dst)[0]), Describe(c.expected));
        SxRgbaBytes p = SxPixelOf(c.pixel);
        SxHueSaturationPixel(&hs, &p);
        EXPECT_EQ(Describe(SxColorWordOf(p)), Describe(c.expected));
    }
}

TEST(HueSaturationImage, RepeatedColoursKeepTheirOwnAlpha) {
    // Runs of one colour at varying alpha, as in a paint layer, between other colours.
    auto img = std::make_unique<SxImageRgbaBytes>(64, 64);
    // Pixels with i % 7 == 3 vary in every channel. All others share RGB (250, 219, 191) with
    // alpha uint8_t(i), so neighbours of one colour differ only in alpha.
    for (int i = 0; i < 64 * 64; ++i)
        img->pixels[i] = (i % 7 == 3) ? SxRgbaBytes(uint8_t(i), uint8_t(i * 5), uint8_t(i * 11), uint8_t(i * 3))
                                      : SxRgbaBytes(uint8_t(i), 250, 219, 191);
    const auto before = Words(*img);
    SxAdjustSaturation(img.get(), img.get(), 0.6f);
    // Each pixel must equal the single-pixel result. A value carried over from a neighbour with
    // the same RGB but another alpha would therefore fail.
    for (size_t i = 0; i < before.size(); ++i) {
        SxRgbaBytes one = SxPixelOf(before[i]);
        SxAdjustSaturationPixel(&one, 0.6f);
        ASSERT_EQ(img->pixels[i], one) << i;
    }
}

TEST(HueSaturationImage, CommonAreaOnly) {
    // The source is 3 × 1 and the destination 2 × 2. Only the shared 2 × 1 area is written, and
    // the second row keeps its zeros.
    auto src = MakeFilled(3, 1, SxMakeColorWord(255, 200, 100, 50));
    auto dst = MakeFilled(2, 2, 0);
    SxAdjustSaturation(src.get(), dst.get(), -1.0f);
    const SxColorWord grey = SxMakeColorWord(255, 125, 125, 125);
    EXPECT_EQ(Words(*dst), (std::vector<SxColorWord>{grey, grey, 0, 0}));
    // A null source or null settings must simply return. The test checks nothing more.
    SxAdjustSaturation(nullptr, dst.get(), -1.0f);
    SxHueSaturationImage(nullptr, src.get(), dst.get());
}

}  // namespace
