/*
 * Checks the shared 256 x 256 blend tables and the pixel and image operations that read them. Mul
 * and Inv index an entry as a * 256 + v. Parameterised suites pin single entries and pixel
 * results, whole-table scans count where the single-precision tables differ from a double
 * computation, and the image operations are compared against formulas written out in the test or
 * against the public pixel operations applied one pixel at a time. Noisy and Scrambled build
 * reproducible pseudo-random images from a linear congruential seed, so a test and its reference
 * start from identical bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Image/Operations/SxBlendTables.h"
#include "support/TestImages.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// a and v must both be 0..255, since the index is not checked. From the entries below, mul is v *
// a / 255 truncated, e.g. Mul(128, 255) = 128.
uint32_t Mul(int a, int v) { return SxBlendTableMul()[a * 256 + v]; }
// The entry is (1 - a / 255) * v truncated: Inv(0, v) = v and Inv(255, v) = 0.
uint32_t Inv(int a, int v) { return SxBlendTableInv()[a * 256 + v]; }

// Takes alpha first, then red, green and blue, the same order as SxMakeColorWord.
SxRgbaBytes Px(int a, int r, int g, int b) { return SxRgbaBytes(uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b)); }

// Gives a readable string, so failures print the colour and pixels can be compared as text.
std::string Show(SxRgbaBytes p) { return Describe(SxColorWordOf(p)); }

}  // namespace

// ---- Tables ----

struct TableEntry {
    // Selects the inverse table instead of the mul table.
    bool inverse;
    int a;
    int v;
    uint32_t expected;  // single-precision value; a double computation gives expected +- 1
};

class BlendTableEntries : public testing::TestWithParam<TableEntry> {};

TEST_P(BlendTableEntries, SinglePrecisionValue) {
    const TableEntry& e = GetParam();
    EXPECT_EQ(e.inverse ? Inv(e.a, e.v) : Mul(e.a, e.v), e.expected)
        << (e.inverse ? "inv" : "mul") << " a=" << e.a << " v=" << e.v;
}

INSTANTIATE_TEST_SUITE_P(FloatAndDoubleDisagree, BlendTableEntries,
                         testing::Values(
                             // (1 - 43/255) * 255 is 212 exactly; float rounds to 212, double to 211.99999...
                             TableEntry{true, 43, 255, 212}, TableEntry{true, 59, 255, 196},
                             TableEntry{true, 60, 153, 117}, TableEntry{true, 65, 51, 37},
                             TableEntry{true, 65, 102, 75}, TableEntry{true, 65, 255, 189},
                             TableEntry{false, 147, 85, 49}, TableEntry{false, 147, 170, 98},
                             TableEntry{false, 155, 51, 31}, TableEntry{false, 155, 153, 93}));

// Rows 0 and 255 give 0 or v, and v or 0. Row 128 at 255 gives 128 and 126, not 127, so an over
// blend of two 255 channels can come out one short.
INSTANTIATE_TEST_SUITE_P(Ends, BlendTableEntries,
                         testing::Values(TableEntry{false, 0, 200, 0}, TableEntry{false, 255, 200, 200},
                                         TableEntry{false, 255, 255, 255}, TableEntry{false, 128, 255, 128},
                                         TableEntry{true, 0, 200, 200}, TableEntry{true, 255, 200, 0},
                                         TableEntry{true, 128, 255, 126}, TableEntry{true, 0, 255, 255}));

TEST(BlendTables, DisagreementWithDoubleComputationIsAsExpected) {
    // Every entry is computed in single precision; a table built in double
    // differs in exactly these many places.
    int mulDiffs = 0;
    int invDiffs = 0;
    for (int a = 0; a < 256; ++a) {
        for (int v = 0; v < 256; ++v) {
            // Both references truncate through uint32_t just as the tables do, so any difference
            // counted comes from precision alone.
            if (Mul(a, v) != uint32_t(double(v) * (double(a) / 255.0))) ++mulDiffs;
            if (Inv(a, v) != uint32_t((1.0 - double(a) / 255.0) * double(v))) ++invDiffs;
        }
    }
    EXPECT_EQ(mulDiffs, 12);
    EXPECT_EQ(invDiffs, 630);
}

// An over blend adds mul[a][src] and inv[a][dst]; keeping the row maxima at or under 255 means
// that sum fits a byte. For a = 128 it is 128 + 126 = 254.
TEST(BlendTables, MulAndInvOfOneRowNeverExceedAByte) {
    for (int a = 0; a < 256; ++a) {
        uint32_t maxMul = 0;
        uint32_t maxInv = 0;
        for (int v = 0; v < 256; ++v) {
            maxMul = std::max(maxMul, Mul(a, v));
            maxInv = std::max(maxInv, Inv(a, v));
        }
        EXPECT_LE(maxMul + maxInv, 255u) << "a=" << a;
    }
}

TEST(BlendTables, InitCallsKeepTheTablesAlreadyBuilt) {
    const uint32_t* mul = SxBlendTableMul();
    const uint32_t* inv = SxBlendTableInv();
    // The init calls come after the first reads; the pointers must stay the same and entry (43,
    // 255) must still hold the single-precision 212.
    SxInitBlendTables();
    SxInitBlendTablesAndRamps();
    SxInitBlendTables();
    EXPECT_EQ(SxBlendTableMul(), mul);
    EXPECT_EQ(SxBlendTableInv(), inv);
    EXPECT_EQ(Inv(43, 255), 212u);
}

TEST(BlendTables, LuminanceRamps) {
    // The ramps are indexed by R + G + B, 0..765. The dark ramp rises from 0 to 510 and the light
    // ramp falls from 510 to 0.
    const float* dark = SxLumaRampDark();
    const float* light = SxLumaRampLight();
    ASSERT_NE(dark, nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(dark[0], 0.0f);
    EXPECT_FLOAT_EQ(dark[765], 510.0f);
    EXPECT_FLOAT_EQ(light[0], 510.0f);
    EXPECT_EQ(light[765], 0.0f);
    // Where each ramp is used it gives a weight row of 0..255.
    EXPECT_EQ(int(dark[382]), 254);
    EXPECT_EQ(int(light[383]), 254);
    // Two thirds of 600 is 400, so 110 would be exact, but the stored value lies just under 110
    // and truncates to 109.
    EXPECT_EQ(int(light[600]), 109);
}

// ---- Pixel over blends ----

struct OverCase {
    const char* name;
    SxRgbaBytes dst;
    SxRgbaBytes src;
    SxRgbaBytes expected;
};

class BlendPixelOverCases : public testing::TestWithParam<OverCase> {};

TEST_P(BlendPixelOverCases, Blend) {
    const OverCase& c = GetParam();
    SxRgbaBytes d = c.dst;
    SxBlendPixelOver(&d, c.src);
    EXPECT_EQ(d, c.expected) << c.name << ": " << Show(d);
    // Full opacity is the same blend.
    SxRgbaBytes e = c.dst;
    // Opacity 256 is full weight, so it must reproduce the plain over blend exactly.
    SxBlendPixelOverOpacity(&e, c.src, 256);
    EXPECT_EQ(e, c.expected) << c.name << " at opacity 256: " << Show(e);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlendPixelOverCases,
    testing::Values(OverCase{"alpha 0 leaves the colour", Px(77, 10, 20, 30), Px(0, 200, 210, 220), Px(77, 10, 20, 30)},
                    OverCase{"alpha 255 copies the colour", Px(77, 10, 20, 30), Px(255, 200, 210, 220),
                             Px(77, 200, 210, 220)},
                    OverCase{"alpha 128", Px(5, 0, 255, 100), Px(128, 255, 0, 200), Px(5, 128, 126, 149)},
                    // The inverse entry (43, 255) is 212 in float (211 in double).
                    OverCase{"alpha 43 over white", Px(255, 255, 255, 255), Px(43, 0, 0, 0), Px(255, 212, 212, 212)}),
    [](const testing::TestParamInfo<OverCase>& info) { return "case" + std::to_string(info.index); });

TEST(BlendPixelOverOpacity, WeightIsAlphaTimesOpacityShifted) {
    // (255 * 128) >> 8 = 127.
    SxRgbaBytes d = Px(9, 0, 0, 0);
    SxBlendPixelOverOpacity(&d, Px(255, 255, 255, 255), 128);
    EXPECT_EQ(d, Px(9, 127, 127, 127));
    // Opacity 0 leaves the destination.
    d = Px(9, 1, 2, 3);
    SxBlendPixelOverOpacity(&d, Px(255, 255, 255, 255), 0);
    EXPECT_EQ(d, Px(9, 1, 2, 3));
}

TEST(BlendPixelOverOpacity, OpacityAbove256StaysInsideTheTables) {
    // Each of these opacities must give the full-weight result, a straight copy of the source
    // colour, so the weight never leaves the 0..255 table rows, even for a 32-bit maximum.
    for (uint32_t opacity : {257u, 1000u, 0xFFFFFFFFu}) {
        SxRgbaBytes d = Px(9, 0, 50, 100);
        SxBlendPixelOverOpacity(&d, Px(255, 255, 200, 10), opacity);
        EXPECT_EQ(d, Px(9, 255, 200, 10)) << opacity;
    }
}

// ---- Colourise ----

struct ColorizeCase {
    const char* name;
    SxRgbaBytes pixel;
    float amount;
    SxRgbaBytes expected;
};

// Opaque, with colour (200, 100, 50).
constexpr SxColorWord kColour = SxMakeColorWord(255, 200, 100, 50);

class ColorizeCases : public testing::TestWithParam<ColorizeCase> {};

TEST_P(ColorizeCases, ImageForm) {
    const ColorizeCase& c = GetParam();
    // Two identical pixels, so the whole row is processed and both results are checked.
    auto img = MakeImage(2, 1, {SxColorWordOf(c.pixel), SxColorWordOf(c.pixel)});
    SxColorizeImage(img.get(), kColour, c.amount);
    for (SxColorWord w : Words(*img)) EXPECT_EQ(Describe(w), Show(c.expected)) << c.name;
}

TEST_P(ColorizeCases, PixelForm) {
    const ColorizeCase& c = GetParam();
    SxRgbaBytes p = c.pixel;
    SxColorizePixel(&p, &kColour, c.amount);
    EXPECT_EQ(Show(p), Show(c.expected)) << c.name;
}

// Light pixel: the sum 600 gives k = 330 / 765 and white share 145, so red is trunc(86.3 + 145) =
// 231. At amount 0.5, red becomes trunc(231 * 0.5 + 220 * 0.5) = 225.
INSTANTIATE_TEST_SUITE_P(
    Branches, ColorizeCases,
    testing::Values(ColorizeCase{"black stays black", Px(255, 0, 0, 0), 1.0f, Px(255, 0, 0, 0)},
                    ColorizeCase{"white stays white", Px(255, 255, 255, 255), 1.0f, Px(255, 255, 255, 255)},
                    // R + G + B = 382: dark branch, the colour times 764 / 765.
                    ColorizeCase{"sum 382 is dark", Px(255, 127, 127, 128), 1.0f, Px(255, 199, 99, 49)},
                    // R + G + B = 383: light branch, k just below 1 plus a third of a level of white.
                    ColorizeCase{"sum 383 is light", Px(255, 127, 128, 128), 1.0f, Px(255, 200, 100, 50)},
                    ColorizeCase{"dark pixel", Px(255, 60, 90, 40), 1.0f, Px(255, 99, 49, 24)},
                    ColorizeCase{"light pixel", Px(255, 220, 180, 200), 1.0f, Px(255, 231, 188, 166)},
                    ColorizeCase{"half amount", Px(13, 220, 180, 200), 0.5f, Px(13, 225, 184, 183)},
                    ColorizeCase{"amount 0 leaves", Px(200, 10, 20, 30), 0.0f, Px(200, 10, 20, 30)}));

namespace {

// Clamps to 0..255 and truncates toward zero, as the operations do when they store a channel.
uint8_t ClampTrunc(float v) { return uint8_t(v < 0.0f ? 0 : v > 255.0f ? 255 : int(v)); }

std::unique_ptr<SxImageRgbaBytes> Noisy(int w, int h, uint32_t seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The xor folds high seed bits into the low bytes, so every channel varies.
        SxStoreWord(&img->pixels[i], seed ^ (seed >> 13));
    }
    return img;
}

}  // namespace

TEST(ColorizeImage, EveryPixelFollowsTheFormula) {
    // Widths that are not a multiple of four run both the four-pixel path and
    // the pixel-by-pixel path.
    for (const float amount : {0.7f, 0.05f, 1.0f, 0.0f, -0.3f, 2.5f}) {
        for (const int w : {1, 4, 7, 13}) {
            // The image and its reference are built from the same seed, so they start with
            // identical bytes.
            auto img = Noisy(w, 9, uint32_t(w * 31));
            auto expected = Noisy(w, 9, uint32_t(w * 31));
            SxColorizeImage(img.get(), kColour, amount);
            for (int64_t i = 0; i < expected->PixelCount(); ++i) {
                SxRgbaBytes& p = expected->pixels[i];
                const float lum = float(int(p.red) + p.green + p.blue) / 765.0f;
                float k = 2.0f * lum;
                float add = 0.0f;
                if (lum > 0.5f) {
                    // k is worked out in double and then stored as float, because that is what the
                    // expected bytes require in the light branch.
                    k = float(1.0 - 2.0 * (double(lum) - 0.5));
                    add = (1.0f - k) * 255.0f;
                }
                const float n[3] = {200.0f * k + add, 100.0f * k + add, 50.0f * k + add};
                uint8_t* c[3] = {&p.red, &p.green, &p.blue};
                for (int j = 0; j < 3; ++j)
                    *c[j] = ClampTrunc(float(ClampTrunc(n[j])) * amount + float(*c[j]) * (1.0f - amount));
                p.alpha = ClampTrunc(float(p.alpha) * amount + (1.0f - amount) * float(p.alpha));
            }
            ASSERT_EQ(Words(*img), Words(*expected)) << "amount " << amount << " width " << w;
        }
    }
}

TEST(ColorizeInverseLuminance, EveryPixelFollowsTheFormula) {
    for (const float amount : {0.7f, 1.0f, -0.3f}) {
        for (const int w : {3, 8, 11}) {
            auto img = Noisy(w, 5, uint32_t(w * 17));
            auto expected = Noisy(w, 5, uint32_t(w * 17));
            SxColorizeInverseLuminance(img.get(), kColour, amount);
            for (int64_t i = 0; i < expected->PixelCount(); ++i) {
                SxRgbaBytes& p = expected->pixels[i];
                // g is the integer mean of the three channels. k is 1 - g / 255 and base is about
                // g, so black gives the colour itself and white gives white.
                const int g = (int(p.red) + p.green + p.blue) / 3;
                const float k = 1.0f - float(g) * 0.003921569f;
                const float base = (1.0f - k) * 255.0f;
                const float n[3] = {200.0f * k + base, 100.0f * k + base, 50.0f * k + base};
                uint8_t* c[3] = {&p.red, &p.green, &p.blue};
                for (int j = 0; j < 3; ++j)
                    *c[j] = ClampTrunc(float(ClampTrunc(n[j])) * amount + float(*c[j]) * (1.0f - amount));
                p.alpha = ClampTrunc(float(p.alpha) * amount + float(p.alpha) * (1.0f - amount));
            }
            ASSERT_EQ(Words(*img), Words(*expected)) << "amount " << amount << " width " << w;
        }
    }
}

TEST(ColorizeImage, AlphaMixedWithItselfCanLoseOne) {
    // 13 * 0.05 + 0.95 * 13 rounds to 12.999999 in single precision.
    auto img = MakeImage(1, 1, {SxMakeColorWord(13, 10, 20, 30)});
    SxColorizeImage(img.get(), kColour, 0.05f);
    EXPECT_EQ(Describe(Words(*img)[0]), Show(Px(12, 11, 19, 28)));
}

TEST(ColorizeImage, NaNAmountLeavesTheImage) {
    auto img = MakeImage(2, 1, {SxMakeColorWord(13, 10, 20, 30), SxMakeColorWord(255, 220, 180, 200)});
    const auto before = Words(*img);
    SxColorizeImage(img.get(), kColour, kNaN);
    // A NaN amount must leave the image, and the single pixel below, exactly as they were.
    EXPECT_EQ(Words(*img), before);
    SxRgbaBytes p = Px(13, 10, 20, 30);
    SxColorizePixel(&p, &kColour, kNaN);
    EXPECT_EQ(p, Px(13, 10, 20, 30));
}

TEST(ColorizeImage, HugeAmountsSaturateWithoutOverflow) {
    auto img = MakeImage(1, 1, {SxMakeColorWord(255, 60, 90, 40)});
    // An infinite amount drives each channel to 255 where the new value exceeds the old, and to 0
    // where it is lower. Red goes 99 > 60 to 255; green and blue go to 0.
    SxColorizeImage(img.get(), kColour, std::numeric_limits<float>::infinity());
    // new (99, 49, 24) pulled away from old (60, 90, 40) without bound.
    EXPECT_EQ(Describe(Words(*img)[0]), Show(Px(255, 255, 0, 0)));
}

TEST(ColorizeImage, NullAndEmptyImagesAreIgnored) {
    // A null image, an empty image, a null pixel and a null colour must all return without writing
    // anything.
    SxColorizeImage(nullptr, kColour, 1.0f);
    SxImageRgbaBytes empty;
    SxColorizeImage(&empty, kColour, 1.0f);
    SxColorizePixel(nullptr, &kColour, 1.0f);
    SxRgbaBytes p = Px(1, 2, 3, 4);
    SxColorizePixel(&p, nullptr, 1.0f);
    EXPECT_EQ(p, Px(1, 2, 3, 4));
}

// ---- Luminance-keyed overlay ----

struct OverlayCase {
    const char* name;
    SxRgbaBytes dst;
    SxRgbaBytes src;
    SxRgbaBytes expected;
};

class OverlayPixelCases : public testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayPixelCases, Overlay) {
    const OverlayCase& c = GetParam();
    SxRgbaBytes d = c.dst;
    // The destination alpha becomes 255 in every case, even when the source is fully transparent.
    SxOverlayPixel(&d, c.src);
    EXPECT_EQ(Show(d), Show(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Branches, OverlayPixelCases,
    testing::Values(
        // s = 382: dark ramp, row 254, base 0: k = mul[254][src]. The light ramp
        // would give row 255 and k = src (200, 100, 0).
        OverlayCase{"sum 382 dark ramp", Px(77, 127, 127, 128), Px(255, 200, 100, 0), Px(255, 199, 99, 0)},
        // s = 383: light ramp, row 254, white share inv[254][255] = 0.
        OverlayCase{"sum 383 light ramp", Px(77, 127, 128, 128), Px(255, 200, 100, 0), Px(255, 199, 99, 0)},
        // s = 600: light ramp row 109, white share 145: k = (230, 187, 145).
        OverlayCase{"light, opaque source", Px(77, 200, 200, 200), Px(255, 200, 100, 0), Px(255, 230, 187, 145)},
        OverlayCase{"light, half source", Px(77, 200, 200, 200), Px(128, 200, 100, 0), Px(255, 214, 192, 171)},
        // s = 150: dark ramp row 100, no white share: k = (78, 39, 0).
        OverlayCase{"dark, half source", Px(77, 50, 50, 50), Px(128, 200, 100, 0), Px(255, 63, 43, 24)},
        OverlayCase{"transparent source still sets alpha", Px(77, 50, 60, 70), Px(0, 200, 100, 0),
                    Px(255, 50, 60, 70)}));

TEST(OverlayPixelOpacity, TransparentSourceLeavesTheDestination) {
    SxRgbaBytes d = Px(77, 50, 60, 70);
    // Unlike SxOverlayPixel, the opacity form leaves alpha alone; with a transparent source it
    // leaves the whole pixel.
    SxOverlayPixelOpacity(&d, Px(0, 200, 100, 0), 1.0f);
    EXPECT_EQ(d, Px(77, 50, 60, 70));
}

TEST(OverlayPixelOpacity, WeightsBySourceAlphaTimesOpacityAndKeepsAlpha) {
    SxRgbaBytes d = Px(77, 200, 200, 200);
    SxOverlayPixelOpacity(&d, Px(255, 200, 100, 0), 1.0f);
    EXPECT_EQ(d, Px(77, 230, 187, 145));
    // trunc(255 * 0.5) = 127.
    d = Px(77, 200, 200, 200);
    SxOverlayPixelOpacity(&d, Px(255, 200, 100, 0), 0.5f);
    // Red is mul[127][230] + inv[127][200] = 114 + 100 = 214.
    EXPECT_EQ(d.red, 214);
    EXPECT_EQ(d.alpha, 77);
}

TEST(OverlayPixelOpacity, NonFiniteOpacityIsDefined) {
    for (float opacity : {kNaN, std::numeric_limits<float>::infinity(), 1e30f}) {
        SxRgbaBytes d = Px(77, 200, 200, 200);
        SxOverlayPixelOpacity(&d, Px(255, 200, 100, 0), opacity);
        // The weight row is 0: the destination colour stays.
        EXPECT_EQ(d, Px(77, 200, 200, 200)) << opacity;
    }
}

// ---- Inverse luminance, gradient map ----

TEST(ColorizeInverseLuminance, ScreensTheColourWithTheGrey) {
    auto img = MakeImage(3, 1,
                         {SxMakeColorWord(255, 0, 0, 0), SxMakeColorWord(40, 100, 100, 100),
                          SxMakeColorWord(255, 255, 255, 255)});
    SxColorizeInverseLuminance(img.get(), kColour, 1.0f);
    const auto w = Words(*img);
    EXPECT_EQ(Describe(w[0]), Show(Px(255, 200, 100, 50)));
    // For grey 100: k = 155 / 255, so red is trunc(121.6 + 100) = 221, green 160 and blue 130.
    // Alpha 40 is kept.
    EXPECT_EQ(Describe(w[1]), Show(Px(40, 221, 160, 130)));
    EXPECT_EQ(Describe(w[2]), Show(Px(255, 255, 255, 255)));
}

TEST(ColorizeInverseLuminance, AmountZeroLeaves) {
    auto img = MakeImage(2, 1, {SxMakeColorWord(255, 1, 2, 3), SxMakeColorWord(9, 100, 150, 200)});
    const auto before = Words(*img);
    SxColorizeInverseLuminance(img.get(), kColour, 0.0f);
    EXPECT_EQ(Words(*img), before);
}

TEST(GradientMap, MixesDarkAndLightByGreyAndKeepsAlpha) {
    auto img = MakeImage(3, 1,
                         {SxMakeColorWord(1, 0, 0, 0), SxMakeColorWord(2, 127, 127, 127),
                          SxMakeColorWord(3, 255, 255, 255)});
    SxGradientMap(img.get(), SxMakeColorWord(0, 10, 20, 30), SxMakeColorWord(0, 250, 200, 150));
    const auto w = Words(*img);
    EXPECT_EQ(Describe(w[0]), Show(Px(1, 10, 20, 30)));
    // Grey 127 mixes the two colours: red is 10 + 240 * 127 / 255 = 129.5, truncated to 129. Each
    // pixel keeps its own alpha.
    EXPECT_EQ(Describe(w[1]), Show(Px(2, 129, 109, 89)));
    EXPECT_EQ(Describe(w[2]), Show(Px(3, 250, 200, 150)));
}

// ---- Overlay colour image ----

TEST(OverlayColorImage, BlendsTheSecondOntoTheFirstThenColourises) {
    auto first = MakeImage(1, 1, {SxMakeColorWord(255, 64, 128, 192)});
    auto second = MakeImage(1, 1, {SxMakeColorWord(200, 100, 150, 50)});
    SxOverlayColorImage(first.get(), second.get(), nullptr, kColour, 0.25f, 0.5f);
    // Light-keyed twice: (0, 163, 0); second moved half way toward it (with
    // the first's alpha); first takes it, moves a quarter back toward the
    // second's old pixel, then half way toward its colourised self.
    EXPECT_EQ(Describe(Words(*second)[0]), Show(Px(227, 50, 156, 25)));
    EXPECT_EQ(Describe(Words(*first)[0]), Show(Px(241, 95, 109, 31)));
}

namespace {

// The light-keyed channel value, applied twice, as the operation defines it.
uint8_t KeyedTwice(uint8_t dc, uint8_t sc) {
    auto once = [](float b, float v) {
        // Above mid-grey the value is raised by (b - 0.5) * v; at or below it, it is pulled toward
        // 0 by (1 - 2b) of the distance to 255. The result is clamped and truncated.
        const float x = b > 0.5f ? (b - 0.5f) * v + v : v - (1.0f - 2.0f * b) * (255.0f - v);
        return uint8_t(x < 0.0f ? 0 : x > 255.0f ? 255 : int(x));
    };
    const uint8_t x = once(float(dc) / 255.0f, float(sc));
    // The second pass keys the first result against itself.
    return once(float(x) / 255.0f, float(x));
}

std::unique_ptr<SxImageRgbaBytes> Scrambled(int w, int h, uint32_t seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        SxStoreWord(&img->pixels[i], seed);
    }
    return img;
}

}  // namespace

TEST(OverlayColorImage, EqualsThePerPixelSteps) {
    // The operation works from tables; the steps spelled out pixel by pixel
    // with the public pixel operations must give the same bytes.
    for (const auto& [a1, a2] : {std::pair{0.25f, 0.5f}, std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f},
                                 std::pair{0.37f, 0.81f}, std::pair{-0.5f, 1.5f}}) {
        // The width 61 is odd. The seeds 1 and 2 give the two images, and their references are
        // rebuilt from the same seeds.
        auto first = Scrambled(61, 7, 1);
        auto second = Scrambled(61, 7, 2);
        auto firstRef = Scrambled(61, 7, 1);
        auto secondRef = Scrambled(61, 7, 2);
        const SxColorWord colour = SxMakeColorWord(255, 210, 120, 40);
        SxOverlayColorImage(first.get(), second.get(), nullptr, colour, a1, a2);
        for (int64_t i = 0; i < firstRef->PixelCount(); ++i) {
            SxRgbaBytes& d = firstRef->pixels[i];
            SxRgbaBytes& sp = secondRef->pixels[i];
            const SxColorWord s0 = SxLoadWord(&sp);
            const SxColorWord keyed = SxMakeColorWord(d.alpha, KeyedTwice(d.red, sp.red), KeyedTwice(d.green, sp.green),
                                                      KeyedTwice(d.blue, sp.blue));
            // The second image is changed in place as well; it is compared at the end too.
            SxLerpPixel(&sp, keyed, float(d.alpha) / 255.0f * 0.5f);
            d = SxRgbaBytes(d.alpha, sp.red, sp.green, sp.blue);
            // s0 is the second pixel from before its lerp, so the first moves back toward the old
            // value.
            SxLerpPixel(&d, s0, a1);
            SxColorizePixel(&d, &colour, a2);
        }
        EXPECT_EQ(Words(*first), Words(*firstRef)) << a1 << " " << a2;
        EXPECT_EQ(Words(*second), Words(*secondRef)) << a1 << " " << a2;
    }
}

TEST(OverlayColorImage, MismatchedSizesChangeNothing) {
    auto first = MakeFilled(2, 2, SxMakeColorWord(255, 64, 128, 192));
    auto narrow = MakeFilled(1, 2, SxMakeColorWord(200, 100, 150, 50));
    auto tall = MakeFilled(2, 3, SxMakeColorWord(200, 100, 150, 50));
    // A second image that is narrower, or taller, than the first is refused, as is a null first
    // image; neither image is changed.
    SxOverlayColorImage(first.get(), narrow.get(), nullptr, kColour, 0.25f, 0.5f);
    SxOverlayColorImage(first.get(), tall.get(), nullptr, kColour, 0.25f, 0.5f);
    SxOverlayColorImage(nullptr, tall.get(), nullptr, kColour, 0.25f, 0.5f);
    for (SxColorWord w : Words(*first)) EXPECT_EQ(w, SxMakeColorWord(255, 64, 128, 192));
    for (SxColorWord w : Words(*tall)) EXPECT_EQ(w, SxMakeColorWord(200, 100, 150, 50));
}

TEST(OverlayColorImage, FirstMayHaveMoreRows) {
    auto first = MakeFilled(1, 2, SxMakeColorWord(255, 64, 128, 192));
    auto second = MakeImage(1, 1, {SxMakeColorWord(200, 100, 150, 50)});
    SxOverlayColorImage(first.get(), second.get(), nullptr, kColour, 0.25f, 0.5f);
    EXPECT_EQ(Describe(first->GetPixel(0, 0)), Show(Px(241, 95, 109, 31)));
    // Only the rows that both images have are processed, so row 1 of the first keeps its bytes.
    EXPECT_EQ(first->GetPixel(0, 1), SxMakeColorWord(255, 64, 128, 192));
}

// ---- Soft light ----

TEST(SoftLightThrice, AppliesSoftLightThreeTimesWithTheBlendAlpha) {
    auto base = MakeImage(3, 1,
                          {SxMakeColorWord(10, 100, 100, 100), SxMakeColorWord(20, 0, 255, 100),
                           SxMakeColorWord(30, 100, 50, 50)});
    auto blend = MakeImage(3, 1,
                           {SxMakeColorWord(99, 255, 128, 0), SxMakeColorWord(98, 77, 77, 128),
                            SxMakeColorWord(97, 127, 128, 127)});
    SxImageRgbaBytes dst(3, 1);
    // The call returns the blend image. The destination takes the blend's alpha with the base's
    // soft-lit colours.
    EXPECT_EQ(SxSoftLightThrice(&dst, base.get(), blend.get()), blend.get());
    const auto w = Words(dst);
    // SL(100, 255) three times: 161, 220, 250. Grey 128 is nearly neutral, 0 squares.
    EXPECT_EQ(Describe(w[0]), Show(Px(99, 250, 100, 0)));
    // 0 and 255 are fixed points.
    EXPECT_EQ(Describe(w[1]), Show(Px(98, 0, 255, 100)));
    EXPECT_EQ(Describe(w[2]), Show(Px(97, 99, 50, 50)));
}

TEST(SoftLightThrice, InPlaceOnTheBaseGivesTheSameBytes) {
    auto base = MakeImage(2, 1, {SxMakeColorWord(10, 100, 100, 100), SxMakeColorWord(20, 0, 255, 100)});
    auto blend = MakeImage(2, 1, {SxMakeColorWord(99, 255, 128, 0), SxMakeColorWord(98, 77, 77, 128)});
    SxImageRgbaBytes dst(2, 1);
    SxSoftLightThrice(&dst, base.get(), blend.get());
    // Writing onto the base while reading it must give the same bytes as a separate destination.
    SxSoftLightThrice(base.get(), base.get(), blend.get());
    EXPECT_EQ(Words(*base), Words(dst));
}

TEST(SoftLightThrice, SmallerDestinationOrBlendIsRefused) {
    auto base = MakeFilled(2, 2, SxMakeColorWord(10, 100, 100, 100));
    auto blend = MakeFilled(2, 1, SxMakeColorWord(99, 255, 128, 0));
    auto dst = MakeFilled(2, 2, 0);
    // A blend with fewer rows is refused: the blend pointer is still returned, and the destination
    // keeps its zeros.
    EXPECT_EQ(SxSoftLightThrice(dst.get(), base.get(), blend.get()), blend.get());
    for (SxColorWord w : Words(*dst)) EXPECT_EQ(w, 0u);
}

TEST(SoftLightColorMask, MaskTimesColourAlphaFadesTheColourFromGrey) {
    // Mask values against colour alpha: 0 and 255 * 1 = 255 (< 256) blend with
    // grey 128; 2 * 128 = 256 gives k = 1 (red 128, green and blue 127);
    // 255 * 255 gives k = 254.
    auto src = MakeFilled(4, 1, SxMakeColorWord(42, 100, 100, 50));
    SxImageRgbaBytes dst(4, 1);
    auto maskA = MakeGrey(4, 1, {0, 1, 2, 255});
    SxSoftLightColorMask(&dst, src.get(), maskA.get(), SxMakeColorWord(255, 255, 0, 0));
    auto w = Words(dst);
    EXPECT_EQ(Describe(w[0]), Show(Px(42, 100, 100, 50)));  // grey: near identity
    EXPECT_EQ(Describe(w[1]), Show(Px(42, 100, 100, 50)));  // m = 255 < 256: still grey
    EXPECT_EQ(Describe(w[3]), Show(Px(42, 250, 0, 0)));     // red 254 lightens, 0 squares three times

    auto maskB = MakeGrey(4, 1, {2, 2, 2, 2});
    SxSoftLightColorMask(&dst, src.get(), maskB.get(), SxMakeColorWord(128, 255, 0, 0));
    w = Words(dst);
    // k = 1: blend (128, 127, 127); SL thrice of 100 with 127 is 99, of 50 is 50.
    EXPECT_EQ(Describe(w[0]), Show(Px(42, 100, 99, 50)));
}

TEST(SoftLightColorMask, MaskSmallerThanTheSourceIsRefused) {
    auto src = MakeFilled(3, 2, SxMakeColorWord(42, 100, 100, 50));
    auto dst = MakeFilled(3, 2, 0);
    auto mask = MakeGrey(2, 2, {0, 0, 0, 0});
    SxSoftLightColorMask(dst.get(), src.get(), mask.get(), SxMakeColorWord(255, 255, 0, 0));
    // A mask narrower than the source, or a null mask, leaves the destination at 0.
    SxSoftLightColorMask(dst.get(), src.get(), nullptr, SxMakeColorWord(255, 255, 0, 0));
    for (SxColorWord w : Words(*dst)) EXPECT_EQ(w, 0u);
}

TEST(SoftLightColorMask, MaskIsReadWithItsOwnRowLength) {
    auto src = MakeFilled(1, 2, SxMakeColorWord(42, 100, 100, 50));
    SxImageRgbaBytes dst(1, 2);
    // Column 0 of a 2-wide mask: row 0 is 0 (grey), row 1 is 255 (red).
    auto mask = MakeGrey(2, 2, {0, 255, 255, 0});
    // The mask is indexed by its own width: pixel (0, 1) reads byte 2, not byte 1.
    SxSoftLightColorMask(&dst, src.get(), mask.get(), SxMakeColorWord(255, 255, 0, 0));
    EXPECT_EQ(Describe(dst.GetPixel(0, 0)), Show(Px(42, 100, 100, 50)));
    EXPECT_EQ(Describe(dst.GetPixel(0, 1)), Show(Px(42, 250, 0, 0)));
}
