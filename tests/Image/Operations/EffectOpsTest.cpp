/*
 * Checks the effect operations (multiply blend, desaturate, brightness and contrast, unsharp mask)
 * against formulas written out here one pixel at a time, comparing whole images with
 * FirstDifference, which gives an empty string when they agree. Random images come from a
 * fixed-seed generator, so each run sees the same pixels, and odd widths reach both the grouped
 * middle of a row and its per-pixel end. TruncClamp and Byte fix how a float becomes a byte and
 * where each channel sits, with alpha in the low byte. Other cases cover clipping rectangles,
 * mismatched sizes, in-place calls, null images and NaN or infinite settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxEffectOps.h"
#include "support/TestImages.h"

namespace {

// Used to check that not-finite settings give defined results rather than garbage bytes.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

uint32_t NextRandom(uint32_t& seed) {
    // Linear congruential step; unsigned arithmetic wraps modulo 2^32, so the sequence depends
    // only on the seed.
    seed = seed * 1664525u + 1013904223u;
    // Drops the low 8 bits, whose period is short in this kind of generator, leaving a 24-bit
    // value.
    return seed >> 8;
}

// Random pixels; widths that are not multiples of four also cover the
// one-pixel-at-a-time ends of the rows.
std::unique_ptr<SxImageRgbaBytes> RandomImage(int w, int h, uint32_t seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    // The first draw covers bits 0 to 23 and the second, shifted by 16, covers bits 16 to 31 once
    // truncated, so the XOR fills every bit of the word.
    for (int64_t i = 0; i < img->PixelCount(); ++i) SxStoreWord(img->pixels + i, NextRandom(seed) ^ (NextRandom(seed) << 16));
    return img;
}
std::unique_ptr<SxImageAlphaByte> RandomGrey(int w, int h, uint32_t seed) {
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    // The uint8_t cast keeps the low 8 of the 24 random bits.
    for (int64_t i = 0; i < img->PixelCount(); ++i) img->data[i] = uint8_t(NextRandom(seed));
    return img;
}


// Float to byte as the operations define it: truncate toward zero, clamp.
int TruncClamp(float v) {
    // Written as !(v > 0) so NaN also falls here and gives 0, along with zero and negatives.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return int(v);
}
// Shift 0 is alpha, 8, 16 and 24 the three colour channels, as the tests read them.
int Byte(SxColorWord w, int shift) { return int((w >> shift) & 0xFFu); }

// ---- SxBlendMultiply ----

// The formula written out: M = (S1 alpha, S1 * S2 >> 8), t = S2 alpha / 255.
SxColorWord ExpectedMultiply(SxColorWord s1, SxColorWord s2, SxColorWord d) {
    // The overlay's alpha decides how far the destination moves toward M: 0 keeps it, 255 replaces
    // it.
    const float t = float(Byte(s2, 0)) / 255.0f;
    SxColorWord out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // The shift by 8 divides by 256 rather than 255, so 255 * 255 = 65025 gives 254, not 255.
        const int m = shift == 0 ? Byte(s1, 0) : (Byte(s1, shift) * Byte(s2, shift)) >> 8;
        out |= SxColorWord(TruncClamp(float(m) * t + float(Byte(d, shift)) * (1.0f - t))) << shift;
    }
    return out;
}

// Traced: t = 1, colour m = 65025 >> 8 = 254, and the destination term has weight 0, so colour is
// 254 and alpha stays 255 from S1.
TEST(BlendMultiply, WhiteTimesWhiteIs254) {
    auto img = MakeFilled(5, 3, 0xFFFFFFFFu);
    auto overlay = MakeFilled(5, 3, 0xFFFFFFFFu);
    SxBlendMultiply(img.get(), img.get(), overlay.get());
    EXPECT_EQ(img->GetPixel(4, 2), SxMakeColorWord(255, 254, 254, 254));
}

TEST(BlendMultiply, TransparentOverlayLeavesTheDestination) {
    auto base = RandomImage(9, 4, 1);
    auto overlay = RandomImage(9, 4, 2);
    // With t = 0 each channel is d * 1 + m * 0, an exact integer in float, so nothing may change.
    for (int64_t i = 0; i < overlay->PixelCount(); ++i) overlay->pixels[i].alpha = 0;
    auto dst = RandomImage(9, 4, 3);
    auto before = CopyOf(*dst);
    SxBlendMultiply(dst.get(), base.get(), overlay.get());
    EXPECT_EQ(FirstDifference(*dst, *before), "");
}

TEST(BlendMultiply, OpaqueAlphaBecomes254ForSomeOddOverlayAlphas) {
    // The alpha channel goes through the same mix: 255 t + 255 (1 - t) rounds
    // below 255 in single precision for the odd alphas 65 .. 125.
    struct Case {
        int overlayAlpha;
        int alpha;
    };
    for (const Case& c : {Case{0, 255}, Case{64, 255}, Case{65, 254}, Case{66, 255}, Case{99, 254}, Case{125, 254},
                          Case{126, 255}, Case{127, 255}, Case{200, 255}, Case{255, 255}}) {
        auto img = MakeFilled(1, 1, SxMakeColorWord(255, 200, 100, 0));
        auto overlay = MakeFilled(1, 1, SxMakeColorWord(uint8_t(c.overlayAlpha), 128, 255, 9));
        SxBlendMultiply(img.get(), img.get(), overlay.get());
        EXPECT_EQ(Byte(img->GetPixel(0, 0), 0), c.alpha) << c.overlayAlpha;
    }
}

TEST(BlendMultiply, MatchesTheFormulaForEveryPixel) {
    // 4 x 4 pixel groups and the odd ones at the row ends.
    for (int w : {1, 3, 4, 7, 16, 23}) {
        // Seeds depend on the width so each width tests different pixels.
        auto s1 = RandomImage(w, 5, 10u + uint32_t(w));
        auto s2 = RandomImage(w, 5, 20u + uint32_t(w));
        auto dst = RandomImage(w, 5, 30u + uint32_t(w));
        auto expected = CopyOf(*dst);
        for (int64_t i = 0; i < dst->PixelCount(); ++i)
            SxStoreWord(expected->pixels + i, ExpectedMultiply(SxLoadWord(s1->pixels + i), SxLoadWord(s2->pixels + i),
                                                               SxLoadWord(dst->pixels + i)));
        SxBlendMultiply(dst.get(), s1.get(), s2.get());
        EXPECT_EQ(FirstDifference(*dst, *expected), "") << w;
    }
}

TEST(BlendMultiply, DestinationMayBeEitherSource) {
    auto s1 = RandomImage(11, 6, 41);
    auto s2 = RandomImage(11, 6, 42);
    // Expected values are computed before the call from the unchanged s2, which is both the
    // overlay and the old destination.
    auto expected = CopyOf(*s1);
    for (int64_t i = 0; i < s1->PixelCount(); ++i)
        SxStoreWord(expected->pixels + i, ExpectedMultiply(SxLoadWord(s1->pixels + i), SxLoadWord(s2->pixels + i),
                                                           SxLoadWord(s2->pixels + i)));
    SxBlendMultiply(s2.get(), s1.get(), s2.get());
    EXPECT_EQ(FirstDifference(*s2, *expected), "");
}

TEST(BlendMultiply, RectangleIsInclusiveAndClippedToTheImages) {
    auto s1 = RandomImage(12, 10, 51);
    auto s2 = RandomImage(12, 10, 52);
    struct Case {
        SxRect rect;
        int x0, x1, y0, y1;  // expected visited area, inclusive
    };
    // Fractions truncate (2.9 to 2, 5.99 to 5), negative corners clip to 0 and far ones to 11 and
    // 9; right below left and a NaN rectangle visit nothing, so the image must stay as it was.
    for (const Case& c : {Case{SxRect(2, 3, 5, 7), 2, 5, 3, 7}, Case{SxRect(2.9f, 3.5f, 5.99f, 7.0f), 2, 5, 3, 7},
                          Case{SxRect(-4, -2, 3, 1), 0, 3, 0, 1}, Case{SxRect(8, 6, 400, 1e9f), 8, 11, 6, 9},
                          Case{SxRect(5, 5, 4, 9), 5, 4, 5, 9}, Case{SxRect(kNaN, 0, kNaN, 3), 0, -1, 0, -1}}) {
        auto dst = RandomImage(12, 10, 53);
        auto expected = CopyOf(*dst);
        // The rectangle includes its right and bottom edges, hence <= here.
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x)
                expected->SetPixel(ExpectedMultiply(s1->GetPixel(x, y), s2->GetPixel(x, y), dst->GetPixel(x, y)), x, y);
        SxBlendMultiply(dst.get(), s1.get(), s2.get(), &c.rect);
        EXPECT_EQ(FirstDifference(*dst, *expected), "") << c.rect.left << " " << c.rect.top;
    }
}

TEST(BlendMultiply, SmallerImagesLimitTheArea) {
    auto s1 = RandomImage(10, 8, 61);
    auto smallOverlay = RandomImage(6, 5, 62);
    auto dst = RandomImage(10, 8, 63);
    auto expected = CopyOf(*dst);
    // Only the 6 x 5 area all three images share is blended; the rest of dst keeps its pixels.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            expected->SetPixel(ExpectedMultiply(s1->GetPixel(x, y), smallOverlay->GetPixel(x, y), dst->GetPixel(x, y)), x, y);
    SxBlendMultiply(dst.get(), s1.get(), smallOverlay.get());
    EXPECT_EQ(FirstDifference(*dst, *expected), "");

    auto smallDst = RandomImage(3, 2, 64);
    auto smallExpected = CopyOf(*smallDst);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            smallExpected->SetPixel(ExpectedMultiply(s1->GetPixel(x, y), s1->GetPixel(x, y), smallDst->GetPixel(x, y)), x, y);
    // With a 3 x 2 destination the larger sources are read only inside that area.
    SxBlendMultiply(smallDst.get(), s1.get(), s1.get());
    EXPECT_EQ(FirstDifference(*smallDst, *smallExpected), "");
    // A null destination or source must return without touching anything; nothing is checked
    // afterwards.
    SxBlendMultiply(nullptr, s1.get(), s1.get());
    SxBlendMultiply(dst.get(), nullptr, s1.get());
}

// ---- SxDesaturate ----

TEST(Desaturate, FullAmountGivesTheWeightedGrey) {
    // Traced: 200 * 0.33 + 100 * 0.34 + 50 * 0.33 is about 116.5, truncated to 116 for all three
    // channels, while alpha 77 is kept.
    auto img = MakeFilled(1, 1, SxMakeColorWord(77, 200, 100, 50));
    SxDesaturate(img.get(), img.get(), 0.33f, 0.34f, 0.33f, 1.0f);
    EXPECT_EQ(img->GetPixel(0, 0), SxMakeColorWord(77, 116, 116, 116));
}

TEST(Desaturate, MixesWithOneMinusOneMinusAmount) {
    // With amount 0.003, 1 - (1 - amount) is 0.00300002: a grey pixel (5, 5, 5)
    // whose weighted grey is 5 stays 5, where mixing by `amount` itself would give 4.
    auto img = MakeFilled(1, 1, SxMakeColorWord(255, 5, 5, 5));
    SxDesaturate(img.get(), img.get(), 1.0f, 0.0f, 0.0f, 0.003f);
    EXPECT_EQ(img->GetPixel(0, 0), SxMakeColorWord(255, 5, 5, 5));
}

TEST(Desaturate, MatchesTheFormulaAndKeepsAlphaForEveryAmount) {
    // Amounts above 1 and below 0 overshoot the mix and rely on the clamp in TruncClamp.
    for (float amount : {0.0f, 0.003f, 0.25f, 0.65f, 0.8675f, 1.0f, 1.5f, -0.5f}) {
        auto src = RandomImage(13, 7, 70u + uint32_t(amount * 100));
        auto dst = MakeFilled(13, 7, 0);
        SxDesaturate(dst.get(), src.get(), 0.3f, 0.59f, 0.11f, amount);
        for (int64_t i = 0; i < src->PixelCount(); ++i) {
            const SxColorWord p = SxLoadWord(src->pixels + i);
            // The grey is truncated to a whole byte before the mix, as the operation does.
            const float grey = float(TruncClamp(float(Byte(p, 8)) * 0.3f + float(Byte(p, 16)) * 0.59f + float(Byte(p, 24)) * 0.11f));
            // Alpha is copied from the source unchanged.
            SxColorWord expected = p & 0xFFu;
            for (int shift = 8; shift < 32; shift += 8)
                expected |= SxColorWord(TruncClamp(float(Byte(p, shift)) * (1.0f - amount) + grey * (1.0f - (1.0f - amount))))
                            << shift;
            ASSERT_EQ(SxLoadWord(dst->pixels + i), expected) << amount << " pixel " << i;
        }
    }
}

TEST(Desaturate, NotFiniteSettingsCountAsZero) {
    auto src = RandomImage(6, 3, 81);
    auto dst = MakeFilled(6, 3, 0);
    SxDesaturate(dst.get(), src.get(), 0.3f, 0.3f, 0.3f, kNaN);  // amount 0: unchanged
    EXPECT_EQ(FirstDifference(*dst, *src), "");
    // NaN and both infinities count as zero weights, so grey is 0 and amount 1 turns every colour
    // channel black.
    SxDesaturate(dst.get(), src.get(), kNaN, kInf, -kInf, 1.0f);  // weights 0: black, alpha kept
    for (int64_t i = 0; i < dst->PixelCount(); ++i) EXPECT_EQ(SxLoadWord(dst->pixels + i), SxLoadWord(src->pixels + i) & 0xFFu);
}

// ---- Brightness and contrast ----

struct CurveCase {
    // Settings given to the operation.
    float brightness, contrast;
    // Input byte for every colour channel and the byte expected back.
    int in, out;
};

class BrightnessContrastCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(BrightnessContrastCurve, ColourAndGreyGiveTheSameValue) {
    const CurveCase c = GetParam();
    // Alpha 123 is neither 0 nor 255, so a change to it would show.
    auto img = MakeFilled(3, 2, SxMakeColorWord(123, uint8_t(c.in), uint8_t(c.in), uint8_t(c.in)));
    SxBrightnessContrast(img.get(), img.get(), c.brightness, c.contrast);
    EXPECT_EQ(img->GetPixel(2, 1), SxMakeColorWord(123, uint8_t(c.out), uint8_t(c.out), uint8_t(c.out)));
    // The single-channel form must follow the same curve as each colour channel.
    auto grey = MakeGrey(2, 1, {c.in, c.in});
    SxBrightnessContrastAlpha(grey.get(), grey.get(), c.brightness, c.contrast);
    EXPECT_EQ(grey->data[1], c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Curves, BrightnessContrastCurve,
    ::testing::Values(
        // Contrast up: values pushed away from the middle, the halves meeting at 127.5.
        CurveCase{0, 0.5f, 0, 0}, CurveCase{0, 0.5f, 64, 32}, CurveCase{0, 0.5f, 127, 126}, CurveCase{0, 0.5f, 128, 128},
        CurveCase{0, 0.5f, 191, 222}, CurveCase{0, 0.5f, 255, 255},
        // Contrast down: toward the middle.
        CurveCase{0, -0.5f, 64, 90}, CurveCase{0, -0.5f, 200, 171},
        // Brightness alone.
        CurveCase{0.5f, 0, 0, 127}, CurveCase{0.5f, 0, 100, 177}, CurveCase{0.5f, 0, 255, 255},
        CurveCase{-0.5f, 0, 100, 50}, CurveCase{-0.5f, 0, 255, 127},
        // Contrast at the clamp ends: 1 acts as 0.99, -1 as -0.99 (and beyond likewise).
        CurveCase{0, 1.0f, 200, 255}, CurveCase{0, 1.0f, 0, 0}, CurveCase{0, 1.0f, 127, 86},
        CurveCase{0, 1.0f, 128, 168}, CurveCase{0, 7.0f, 200, 255}, CurveCase{0, -1.0f, 100, 127},
        CurveCase{0, -1.0f, 0, 0}, CurveCase{0, -1.0f, 255, 255}, CurveCase{0, -30.0f, 100, 127},
        // Brightness beyond -1..1 is limited to it; NaN counts as 0.
        CurveCase{2.0f, 0, 0, 255}, CurveCase{-3.0f, 0, 200, 0}, CurveCase{kNaN, kNaN, 77, 77},
        CurveCase{kInf, -kInf, 77, 77},
        // Both: brightness first, then contrast.
        CurveCase{0.5f, 0.5f, 100, 207}, CurveCase{0, 0, 37, 37}));

TEST(BrightnessContrast, ZeroZeroCopiesAndAlphaIsKept) {
    auto src = RandomImage(9, 5, 91);
    auto dst = MakeFilled(9, 5, 0);
    // Zero brightness and contrast must give back every byte, alpha included.
    SxBrightnessContrast(dst.get(), src.get(), 0.0f, 0.0f);
    EXPECT_EQ(FirstDifference(*dst, *src), "");
    SxBrightnessContrast(dst.get(), src.get(), 0.3f, 0.7f);
    // Under other settings only the colour channels change.
    for (int64_t i = 0; i < src->PixelCount(); ++i) EXPECT_EQ(dst->pixels[i].alpha, src->pixels[i].alpha);
    auto grey = RandomGrey(9, 5, 92);
    auto greyDst = std::make_unique<SxImageAlphaByte>(9, 5);
    SxBrightnessContrastAlpha(greyDst.get(), grey.get(), 0.0f, 0.0f);
    EXPECT_EQ(FirstDifference(*greyDst, *grey), "");
}

// The 4 x 3 destination is smaller than the source; only the common area may be written, and with
// 0, 0 it must match the source there.
TEST(BrightnessContrast, SmallerDestinationIsNotOverrun) {
    auto src = RandomImage(9, 5, 93);
    auto dst = MakeFilled(4, 3, 0);
    SxBrightnessContrast(dst.get(), src.get(), 0.0f, 0.0f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->GetPixel(x, y), src->GetPixel(x, y));
}

TEST(BrightnessContrastPixel, MatchesTheImageFormAndItsCacheFollowsThePair) {
    struct Pair {
        float b, c;
    };
    // Two rounds and a repeated pair make the cached tables get reused for the same pair and
    // rebuilt when the pair changes.
    for (int round = 0; round < 2; ++round) {
        for (const Pair& p : {Pair{0.2f, 0.5f}, Pair{-0.4f, -0.3f}, Pair{0.2f, 0.5f}, Pair{0.0f, 0.9f}}) {
            auto img = MakeFilled(256, 1, 0);
            // One pixel for each colour byte 0 to 255, with alpha running the other way, so every
            // table entry is checked.
            for (int i = 0; i < 256; ++i) img->SetPixel(SxMakeColorWord(uint8_t(255 - i), uint8_t(i), uint8_t(i), uint8_t(i)), i, 0);
            auto expected = CopyOf(*img);
            SxBrightnessContrast(expected.get(), expected.get(), p.b, p.c);
            for (int i = 0; i < 256; ++i) {
                SxRgbaBytes px = img->pixels[i];
                SxBrightnessContrastPixel(&px, p.b, p.c);
                ASSERT_EQ(SxColorWordOf(px), expected->GetPixel(i, 0)) << p.b << " " << p.c << " " << i;
            }
        }
    }
}

TEST(BrightnessContrastPixel, AppliesItsTablesAtZeroAndDoesNotClampContrast) {
    // At (0, 0) both tables are the identity.
    for (int i = 0; i < 256; ++i) {
        SxRgbaBytes px(9, uint8_t(i), uint8_t(i), uint8_t(i));
        SxBrightnessContrastPixel(&px, 0.0f, 0.0f);
        EXPECT_EQ(px, SxRgbaBytes(9, uint8_t(i), uint8_t(i), uint8_t(i)));
    }
    // Contrast 1 is an infinite exponent here (a hard step), and beyond 1 a
    // negative one; either way defined bytes.
    SxRgbaBytes low(0, 100, 127, 0), high(0, 128, 200, 255);
    // Unlike the image forms this one uses contrast 1 as given: inputs below the middle go to 0
    // and the rest to 255.
    SxBrightnessContrastPixel(&low, 0.0f, 1.0f);
    SxBrightnessContrastPixel(&high, 0.0f, 1.0f);
    EXPECT_EQ(low, SxRgbaBytes(0, 0, 0, 0));
    EXPECT_EQ(high, SxRgbaBytes(0, 255, 255, 255));
    SxRgbaBytes beyond(0, 0, 0, 255);
    // At contrast 3 the exponent is negative and the result flips, 0 to 255 and 255 to 0.
    SxBrightnessContrastPixel(&beyond, 0.0f, 3.0f);
    EXPECT_EQ(beyond, SxRgbaBytes(0, 255, 255, 0));
    // A null pixel must simply return.
    SxBrightnessContrastPixel(nullptr, 0.0f, 0.0f);
}

TEST(BrightnessContrastValue, FollowsTheCurveWithoutTables) {
    struct Case {
        float v, b, c, expected;
    };
    // Values work in 0 to 1: brightness -0.5 halves 0.5 to 0.25, contrast 0.5 squares the lower
    // half (0.25 to 0.5 * 0.5^2), and -0.5 gives 0.5 * 0.5^0.5.
    for (const Case& c : {Case{0.3f, 0.0f, 0.0f, 0.3f}, Case{0.5f, -0.5f, 0.0f, 0.25f}, Case{0.5f, 0.5f, 0.0f, 0.75f},
                          Case{0.25f, 0.0f, 0.5f, 0.125f}, Case{0.75f, 0.0f, 0.5f, 0.875f},
                          Case{0.25f, 0.0f, -0.5f, 0.5f * std::pow(0.5f, 0.5f)},
                          Case{0.75f, 0.0f, -0.5f, 1.0f - 0.5f * std::pow(0.5f, 0.5f)}}) {
        EXPECT_FLOAT_EQ(SxBrightnessContrastValue(c.v, c.b, c.c), c.expected) << c.v << " " << c.b << " " << c.c;
    }
}

TEST(BrightnessContrastValue, ContrastExactlyOneUsesExponent127) {
    // At exactly 1 the exponent is 127 here, so 0.25 gives 0.5 * 2^-127, a tiny but finite float.
    const float low = SxBrightnessContrastValue(0.25f, 0.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(low));
    EXPECT_EQ(low, 0.5f * std::pow(0.5f, 127.0f));
    EXPECT_EQ(SxBrightnessContrastValue(0.75f, 0.0f, 1.0f), 1.0f - 0.5f * std::pow(0.5f, 127.0f));
    // At the middle, 2v is 1 and any exponent leaves it at 0.5.
    EXPECT_EQ(SxBrightnessContrastValue(0.5f, 0.0f, 1.0f), 0.5f);
    // Just below 1 the exponent is 1 / (1 - c).
    EXPECT_EQ(SxBrightnessContrastValue(0.25f, 0.0f, 0.75f), 0.5f * std::pow(0.5f, 4.0f));
}

// ---- Unsharp mask ----

// Sharpening written out from the source and a blur of it.
std::unique_ptr<SxImageRgbaBytes> ExpectedSharpen(const SxImageRgbaBytes& src, const SxImageRgbaBytes& blur, float amount) {
    // The copy keeps size and alpha; every colour byte is overwritten below.
    auto out = CopyOf(src);
    for (int64_t i = 0; i < src.PixelCount(); ++i) {
        const SxColorWord p = SxLoadWord(src.pixels + i), q = SxLoadWord(blur.pixels + i);
        SxColorWord o = p & 0xFFu;
        for (int shift = 8; shift < 32; shift += 8)
            o |= SxColorWord(TruncClamp(float(Byte(p, shift) - Byte(q, shift)) * amount + float(Byte(p, shift)))) << shift;
        SxStoreWord(out->pixels + i, o);
    }
    return out;
}

// The mixed blur: the box blur at `radius` moved toward the box blur at R by 1 - f.
std::unique_ptr<SxImageRgbaBytes> ExpectedBlur(const SxImageRgbaBytes& src, float radius) {
    // Radius 1.5 gives whole 2 and f 0.5, so the result is half each blur; radius 1.0 gives f 0
    // and the whole-radius blur alone; radius 0.4 gives whole 1 and f 0.6.
    const int whole = std::max(int(std::ceil(radius)), 1);
    const float f = float(whole) - radius;
    auto atWhole = CopyOf(src), atRadius = CopyOf(src);
    SxBoxBlur(&src, atWhole.get(), float(whole));
    SxBoxBlur(&src, atRadius.get(), radius);
    atRadius->BlendTowardImage(*atWhole, 1.0f - f);
    return atRadius;
}

TEST(UnsharpMask, StepEdgeOvershootsOnTheSideTheWindowReaches) {
    // Radius 1 is a 2 x 2 window reaching right and down: only the last
    // column before the step sees the other side. 100 with blur 80 becomes
    // 113; 10 with blur 30 becomes 0.
    struct Case {
        int left, right, edge;
    };
    // The third case: 200 with blur (200 + 200 + 10 + 10) / 4 = 105 gives 200 + 95 * 0.65 =
    // 261.75, clamped to 255.
    for (const Case& c : {Case{100, 60, 113}, Case{10, 50, 0}, Case{200, 10, 255}}) {
        auto img = MakeFilled(10, 4, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x) {
                const uint8_t v = uint8_t(x < 5 ? c.left : c.right);
                // Alpha 30 + x differs per column, so a moved or altered alpha would show.
                img->SetPixel(SxMakeColorWord(uint8_t(30 + x), v, v, v), x, y);
            }
        auto out = MakeFilled(10, 4, 0);
        SxUnsharpMask(out.get(), img.get(), nullptr, 0.65f, 1.0f);
        for (int x = 0; x < 10; ++x) {
            const int v = x < 4 ? c.left : x == 4 ? c.edge : c.right;
            EXPECT_EQ(out->GetPixel(x, 1), SxMakeColorWord(uint8_t(30 + x), uint8_t(v), uint8_t(v), uint8_t(v))) << x;
        }
        // In place must give the same result as a separate destination.
        SxUnsharpMask(img.get(), img.get(), nullptr, 0.65f, 1.0f);
        EXPECT_EQ(FirstDifference(*img, *out), "") << "in place";
    }
}

TEST(UnsharpMask, MatchesTheMixedBlurAtEveryRadius) {
    auto src = RandomImage(23, 17, 101);
    for (float radius : {1.0f, 0.4f, 1.5f, 1.6f, 2.0f, 3.25f, 7.0f}) {
        for (float amount : {0.65f, 2.2f}) {
            auto expected = ExpectedSharpen(*src, *ExpectedBlur(*src, radius), amount);
            auto out = MakeFilled(23, 17, 0);
            // Checked both with the source passed again as the third argument and in place with
            // null there.
            SxUnsharpMask(out.get(), src.get(), src.get(), amount, radius);
            EXPECT_EQ(FirstDifference(*out, *expected), "") << radius << " " << amount;
            auto same = CopyOf(*src);
            SxUnsharpMask(same.get(), same.get(), nullptr, amount, radius);
            EXPECT_EQ(FirstDifference(*same, *expected), "") << radius << " " << amount << " in place";
        }
    }
}

TEST(UnsharpMask, LargeRadiiOnAWhiteImage) {
    // Window sums beyond 2^24: the blurs round in single precision (white
    // blurs to 254 in places) and the sharpening follows them.
    auto white = MakeFilled(301, 281, 0xFFFFFFFFu);
    for (float radius : {150.0f, 150.5f}) {
        auto expected = ExpectedSharpen(*white, *ExpectedBlur(*white, radius), 0.65f);
        auto same = CopyOf(*white);
        SxUnsharpMask(same.get(), same.get(), nullptr, 0.65f, radius);
        EXPECT_EQ(FirstDifference(*same, *expected), "") << radius;
    }
}

TEST(UnsharpMask, DegenerateSettingsLeaveThePictureOrFinishQuickly) {
    auto src = RandomImage(15, 9, 111);
    // No blur (radius 0 or below, NaN) or no amount: the source unchanged.
    for (float radius : {0.0f, -3.0f, kNaN, -kInf}) {
        auto out = MakeFilled(15, 9, 0);
        SxUnsharpMask(out.get(), src.get(), nullptr, 0.65f, radius);
        EXPECT_EQ(FirstDifference(*out, *src), "") << radius;
    }
    for (float amount : {0.0f, kNaN, kInf}) {
        auto out = MakeFilled(15, 9, 0);
        SxUnsharpMask(out.get(), src.get(), nullptr, amount, 2.0f);
        EXPECT_EQ(FirstDifference(*out, *src), "") << amount;
    }
    // Radii beyond the image blur to the whole-image mean.
    auto expected = MakeFilled(15, 9, 0);
    // Radius 100 already reaches past both sides of a 15 x 9 image, so this is the reference for
    // larger radii.
    SxUnsharpMask(expected.get(), src.get(), nullptr, 0.65f, 100.0f);
    // 1e9 and infinity must give the same bytes as 100 and must finish.
    for (float radius : {1e9f, kInf}) {
        auto out = MakeFilled(15, 9, 0);
        SxUnsharpMask(out.get(), src.get(), nullptr, 0.65f, radius);
        EXPECT_EQ(FirstDifference(*out, *expected), "") << radius;
    }
}

TEST(UnsharpMask, DifferentSizesWriteOnlyTheCommonArea) {
    auto src = RandomImage(12, 8, 121);
    auto full = MakeFilled(12, 8, 0);
    SxUnsharpMask(full.get(), src.get(), nullptr, 0.65f, 1.0f);
    // The filler 0x01010101 shows any pixel the call left alone.
    auto small = MakeFilled(5, 3, 0x01010101u);
    SxUnsharpMask(small.get(), src.get(), nullptr, 0.65f, 1.0f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(small->GetPixel(x, y), full->GetPixel(x, y));
    auto large = MakeFilled(20, 10, 0x01010101u);
    SxUnsharpMask(large.get(), src.get(), nullptr, 0.65f, 1.0f);
    // Outside the 12 x 8 source, the larger destination keeps its filler on the right and below.
    EXPECT_EQ(large->GetPixel(12, 0), 0x01010101u);
    EXPECT_EQ(large->GetPixel(0, 8), 0x01010101u);
    EXPECT_EQ(large->GetPixel(11, 7), full->GetPixel(11, 7));
}

TEST(UnsharpMaskAlpha, StepEdgeAndFixedPointMix) {
    // Two 8-pixel rows, each 100 for four pixels and then 60; the 2 x 2 window at column 3
    // averages 80, and 100 + 20 * 0.65 gives 113.
    auto step = MakeGrey(8, 2, {100, 100, 100, 100, 60, 60, 60, 60, 100, 100, 100, 100, 60, 60, 60, 60});
    auto out = std::make_unique<SxImageAlphaByte>(8, 2);
    SxUnsharpMaskAlpha(out.get(), step.get(), 0.65f, 1.0f);
    EXPECT_EQ(Bytes(*out), (std::vector<int>{100, 100, 100, 113, 60, 60, 60, 60, 100, 100, 100, 113, 60, 60, 60, 60}));

    auto src = RandomGrey(21, 13, 131);
    for (float radius : {1.0f, 0.8f, 1.5f, 2.7f, 5.0f}) {
        const int whole = std::max(int(std::ceil(radius)), 1);
        const float f = float(whole) - radius;
        auto t = CopyOf(*src), d = CopyOf(*src);
        SxBoxBlurAlpha(src.get(), t.get(), nullptr, float(whole));
        SxBoxBlurAlpha(src.get(), d.get(), nullptr, radius);
        // The mix weight in 256ths truncates: radius 0.8 gives f 0.2 and w int(204.8) = 204.
        const int w = int((1.0f - f) * 256.0f);
        auto expected = CopyOf(*src);
        for (int64_t i = 0; i < src->PixelCount(); ++i) {
            // Adding 127 before the shift rounds; with radius 1.5, w is 128, and t 100, d 60 give
            // (12800 + 7680 + 127) >> 8 = 80.
            const int q = (t->data[i] * w + d->data[i] * (256 - w) + 127) >> 8;
            const int p = src->data[i];
            expected->data[i] = uint8_t(TruncClamp(float(p - q) * 2.2f + float(p)));
        }
        auto got = std::make_unique<SxImageAlphaByte>(21, 13);
        SxUnsharpMaskAlpha(got.get(), src.get(), 2.2f, radius);
        EXPECT_EQ(FirstDifference(*got, *expected), "") << radius;
        auto same = CopyOf(*src);
        SxUnsharpMaskAlpha(same.get(), same.get(), 2.2f, radius);
        EXPECT_EQ(FirstDifference(*same, *expected), "") << radius << " in place";
    }
}

TEST(UnsharpMaskAlpha, DegenerateSettingsLeaveTheBytes) {
    auto src = RandomGrey(10, 6, 141);
    for (float radius : {0.0f, -1.0f, kNaN}) {
        auto out = std::make_unique<SxImageAlphaByte>(10, 6);
        SxUnsharpMaskAlpha(out.get(), src.get(), 0.8f, radius);
        EXPECT_EQ(FirstDifference(*out, *src), "") << radius;
    }
    auto out = std::make_unique<SxImageAlphaByte>(10, 6);
    SxUnsharpMaskAlpha(out.get(), src.get(), kNaN, 3.0f);
    EXPECT_EQ(FirstDifference(*out, *src), "");
    // An infinite radius only has to return; the bytes are not checked.
    SxUnsharpMaskAlpha(out.get(), src.get(), 0.8f, kInf);  // finishes
    // An image built with no size, used as the destination, must be handled without writing.
    SxImageAlphaByte empty;
    SxUnsharpMaskAlpha(&empty, src.get(), 0.8f, 1.0f);
    SxUnsharpMaskAlpha(out.get(), nullptr, 0.8f, 1.0f);
}

}  // namespace
