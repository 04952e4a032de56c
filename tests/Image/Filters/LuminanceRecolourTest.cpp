/*
 * Tests the per-pixel recolouring that gives a pixel the luminance held in a fixed-point
 * accumulator, where acc maps to the byte (acc + 16320) / 128 clamped to 0..255, under a numbered
 * method. Recolour presets the destination to alpha 77, so every case also checks that alpha is
 * never written. The methods differ in how they treat chroma when the target luminance is beyond
 * reach, and in whether dark pixels are faded. The plane driver applies the rule across an image
 * after checking sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Image/Filters/SxLuminanceRecolour.h"

namespace {

// The accumulator value whose luminance is exactly L.
int16_t AccFor(int L) { return int16_t(L * 128 - 16320); }

SxRgbaBytes Recolour(SxRgbaBytes src, int16_t acc, uint32_t method) {
    SxRgbaBytes dst(77, 1, 2, 3);
    SxLuminanceRecolourPixel(src, acc, method, &dst);
    EXPECT_EQ(dst.alpha, 77) << "alpha is never written";
    return dst;
}

TEST(LuminanceRecolour, AccumulatorToLuminance) {
    struct Case {
        int acc, luminance;
    };
    // The value is truncated, then clamped. -16193 gives 127 / 128, so 0; -16192 gives 1; 0 gives
    // 127.5, so 127; 16319 gives 254.
    const Case cases[] = {{-32768, 0}, {-16447, 0}, {-16320, 0}, {-16193, 0}, {-16192, 1},
                          {0, 127},    {64, 128},   {16319, 254}, {16320, 255}, {32767, 255}};
    for (const Case& c : cases) EXPECT_EQ(SxLuminanceFromAccumulator(int16_t(c.acc)), c.luminance) << c.acc;
}

TEST(LuminanceRecolour, GreyAndNearBlackPixelsBecomeGreyUnderEveryMethod) {
    const SxRgbaBytes greyish[] = {SxRgbaBytes(0, 80, 80, 80), SxRgbaBytes(0, 3, 1, 10), SxRgbaBytes(0, 5, 0, 14),
                                   SxRgbaBytes(0, 255, 255, 255)};
    // All methods from 0 to 10, including those with no colour rule, turn grey and near-black
    // pixels into plain grey at L.
    for (uint32_t method = 0; method <= 10; ++method)
        for (const SxRgbaBytes& p : greyish)
            for (int L : {0, 40, 200, 255}) {
                const SxRgbaBytes d = Recolour(p, AccFor(L), method);
                EXPECT_EQ(d.red, L) << method;
                EXPECT_EQ(d.green, L) << method;
                EXPECT_EQ(d.blue, L) << method;
            }
    // (3, 2, 10) is not near-black: method 9 leaves it as it was.
    const SxRgbaBytes d = Recolour(SxRgbaBytes(0, 3, 2, 10), AccFor(200), 9);
    EXPECT_EQ(d, SxRgbaBytes(77, 3, 2, 10));
}

TEST(LuminanceRecolour, ChromaScalingOfPureRed) {
    EXPECT_EQ(Recolour(SxRgbaBytes(0, 255, 0, 0), AccFor(200), 5), SxRgbaBytes(77, 254, 185, 185));
    // A pixel whose luminance does not change keeps (nearly) its colour.
    const SxRgbaBytes src(0, 200, 100, 50);
    // This is the same truncated luminance as the filter uses, so AccFor(y0) asks for no change.
    const int y0 = int(0.212671 * 200 + 0.71516 * 100 + 0.072169 * 50);
    const SxRgbaBytes d = Recolour(src, AccFor(y0), 5);
    EXPECT_NEAR(d.red, 200, 2);
    EXPECT_NEAR(d.green, 100, 2);
    EXPECT_NEAR(d.blue, 50, 2);
}

TEST(LuminanceRecolour, MethodsOtherThanTheColourRules) {
    const SxRgbaBytes src(0, 30, 120, 200);
    EXPECT_EQ(Recolour(src, AccFor(90), 4), SxRgbaBytes(77, 90, 90, 90));
    // Method 9 and any unknown value such as 1000 leave a coloured pixel as it was, while method 4
    // gives grey at L.
    EXPECT_EQ(Recolour(src, AccFor(90), 9), SxRgbaBytes(77, 30, 120, 200));
    EXPECT_EQ(Recolour(src, AccFor(90), 1000), SxRgbaBytes(77, 30, 120, 200));
}

TEST(LuminanceRecolour, SaturatedBlueBrightenedPastItsGamutLimit) {
    const SxRgbaBytes blue(0, 0, 0, 255);
    // Method 1 desaturates toward white to reach the luminance.
    const SxRgbaBytes lighter = Recolour(blue, AccFor(150), 1);
    EXPECT_GT(lighter.red, 60);
    EXPECT_GT(lighter.green, 60);
    EXPECT_GE(lighter.blue, 250);
    // Method 2 keeps the chromaticity and stops at the limit luminance.
    const SxRgbaBytes limited = Recolour(blue, AccFor(150), 2);
    EXPECT_LE(limited.red, 10);
    EXPECT_LE(limited.green, 10);
    EXPECT_GE(limited.blue, 240);
}

TEST(LuminanceRecolour, LuminanceAtOrPastWhiteGivesTheWhitePointUnderTheDesaturatingMethods) {
    for (uint32_t method : {0u, 1u})
        for (int acc : {int(AccFor(255)), 32767}) {
            const SxRgbaBytes d = Recolour(SxRgbaBytes(0, 200, 40, 90), int16_t(acc), method);
            // Checking the smallest channel puts all three at 253 or above.
            EXPECT_GE(std::min({d.red, d.green, d.blue}), 253) << method;
        }
}

TEST(LuminanceRecolour, ShadowFadePullsDarkPixelsTowardGrey) {
    const SxRgbaBytes dark(0, 60, 10, 20);
    const SxRgbaBytes plain = Recolour(dark, AccFor(120), 5);
    const SxRgbaBytes faded = Recolour(dark, AccFor(120), 6);
    const auto spread = [](SxRgbaBytes p) { return std::max({p.red, p.green, p.blue}) - std::min({p.red, p.green, p.blue}); };
    // Max minus min channel measures colourfulness. Method 6 narrows it for this dark pixel, whose
    // largest channel is 60.
    EXPECT_LT(spread(faded), spread(plain));
    // Bright pixels (largest channel 127 or more) are not faded.
    const SxRgbaBytes bright(0, 200, 60, 90);
    EXPECT_EQ(Recolour(bright, AccFor(120), 5), Recolour(bright, AccFor(120), 6));
}

TEST(LuminanceRecolour, PlaneDriverWritesColourOnlyAndChecksSizes) {
    SxImageRgbaBytes img(2, 1);
    img.pixels[0] = SxRgbaBytes(9, 80, 80, 80);
    img.pixels[1] = SxRgbaBytes(8, 255, 0, 0);
    const std::vector<int16_t> acc = {AccFor(10), AccFor(200)};
    // Width 2, height 1, method 5, in place: alphas 9 and 8 are kept while the colours change.
    SxLuminanceRecolour(&img, &img, acc.data(), 2, 1, 5);
    EXPECT_EQ(img.pixels[0], SxRgbaBytes(9, 10, 10, 10));
    EXPECT_EQ(img.pixels[1], SxRgbaBytes(8, 254, 185, 185));
    SxImageRgbaBytes other(3, 1);
    // A 3 x 1 image paired with a 2 x 1 call size is refused, so other keeps its default pixels.
    SxLuminanceRecolour(&img, &other, acc.data(), 2, 1, 5);
    EXPECT_EQ(other.pixels[0], SxRgbaBytes());
}

}  // namespace
