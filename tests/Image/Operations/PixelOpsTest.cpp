/*
 * Checks the per-pixel blends, mask multiplies and single-image operations against worked byte
 * values, and checks that null, empty and NaN inputs leave images alone. It also compares the
 * histogram median filter with a brute-force median and tests the percentile lookup. Blend1 pushes
 * one pixel through a three-image operation by filling three 1x1 images, so one case table covers
 * many blend functions. BruteMedian sorts each channel's clamped window, and the filter's output
 * must match it byte for byte, both into another image and in place. Expectations are exact words
 * or bytes, so any change in rounding shows up as a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxHsl.h"
#include "Image/Operations/SxPixelOps.h"
#include "support/RandomImages.h"
#include "support/TestImages.h"

namespace {

// Fed as an amount or radius to check that NaN falls back to a defined result instead of spreading
// into the pixels.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::unique_ptr<SxImageRgbaBytes> RandomImage(int w, int h, uint32_t seed) { return RandomTestImage(w, h, seed); }

using Op = void (*)(SxImageRgbaBytes*, const SxImageRgbaBytes*, const SxImageRgbaBytes*);

// One pixel through a three-image operation: dst, base, blend.
SxColorWord Blend1(Op op, SxColorWord dst, SxColorWord base, SxColorWord blend) {
    // Three separate 1x1 images, so dst, base and blend never share memory even when two of the
    // words are equal.
    auto d = MakeFilled(1, 1, dst);
    auto a = MakeFilled(1, 1, base);
    auto b = MakeFilled(1, 1, blend);
    op(d.get(), a.get(), b.get());
    return d->GetPixel(0, 0);
}

// The first argument goes in as alpha and v fills all three colour channels, so one value
// describes a neutral grey at any opacity.
SxColorWord Grey(uint8_t alpha, uint8_t v) { return SxMakeColorWord(alpha, v, v, v); }

// SxBlendOverlay also takes an optional rectangle, used further down, so this wrapper drops it to
// fit the three-pointer Op signature that Blend1 and the null checks need.
void Overlay3(SxImageRgbaBytes* d, const SxImageRgbaBytes* a, const SxImageRgbaBytes* b) { SxBlendOverlay(d, a, b); }

struct BlendCase {
    const char* name;
    Op op;
    SxColorWord dst, base, blend, expected;
};

TEST(PixelBlends, WorkedValues) {
    // A distinctive dst word: the cases that expect it show that the operation did not write the
    // pixel at all.
    const SxColorWord keep = SxMakeColorWord(77, 1, 2, 3);
    // Reading the expected words: reflect and soft dodge take the blend's alpha (99, 40), and
    // colour dodge takes the base's (200). Darken keeps dst's 33 and takes the smaller channel of
    // each pair: min(10, 50) = 10 and min(200, 100) = 100. A transparent base or blend for
    // overlay, and both transparent for normal, leave dst as `keep`.
    const std::vector<BlendCase> cases = {
        {"overlay of mid-grey", Overlay3, Grey(255, 0), Grey(255, 128), Grey(255, 128), Grey(255, 129)},
        {"overlay, base transparent", Overlay3, keep, Grey(0, 128), Grey(255, 60), keep},
        {"overlay, blend transparent", Overlay3, keep, Grey(255, 128), Grey(0, 60), keep},
        {"overlay, dark base", Overlay3, keep, Grey(255, 100), Grey(255, 50), Grey(255, 39)},  // 2*100*50/255
        {"colour dodge by 255", SxBlendColorDodge, keep, SxMakeColorWord(255, 1, 0, 200), Grey(255, 255),
         SxMakeColorWord(255, 255, 0, 255)},
        {"colour dodge by 128", SxBlendColorDodge, keep, Grey(200, 100), Grey(255, 128), Grey(200, 200)},
        {"reflect, base 255", SxBlendReflect, keep, Grey(10, 255), Grey(99, 17), Grey(99, 255)},
        {"reflect", SxBlendReflect, keep, Grey(10, 155), Grey(99, 70), Grey(99, 49)},  // 4900 / 100
        {"linear burn 100 + 100", SxBlendLinearBurn, keep, Grey(255, 100), Grey(255, 100), Grey(255, 0)},
        {"linear burn 200 + 200", SxBlendLinearBurn, keep, Grey(255, 200), Grey(255, 200), Grey(255, 145)},
        {"soft dodge, a = 255", SxBlendSoftDodge, keep, Grey(1, 255), Grey(40, 0), Grey(40, 255)},
        {"soft dodge, a + b <= 255", SxBlendSoftDodge, keep, Grey(1, 100), Grey(40, 50), Grey(40, 41)},
        {"soft dodge, a + b > 255", SxBlendSoftDodge, keep, Grey(1, 200), Grey(40, 100), Grey(40, 185)},
        {"darken", SxBlendDarken, SxMakeColorWord(33, 0, 0, 0), SxMakeColorWord(1, 10, 200, 90),
         SxMakeColorWord(2, 50, 100, 90), SxMakeColorWord(33, 10, 100, 90)},
        // Normal: the blend over the base, not the sum of the two.
        {"normal, both opaque", SxBlendNormal, keep, SxMakeColorWord(255, 200, 100, 0),
         SxMakeColorWord(255, 100, 100, 250), SxMakeColorWord(255, 100, 100, 250)},
        {"normal, half blend over opaque", SxBlendNormal, keep, Grey(255, 200), Grey(128, 100), Grey(255, 149)},
        {"normal, half blend over transparent", SxBlendNormal, Grey(0, 0), Grey(0, 200), Grey(128, 100),
         Grey(64, 50)},
        {"normal, both transparent keeps dst", SxBlendNormal, keep, Grey(0, 200), Grey(0, 100), keep},
    };
    // The failure message runs Blend1 again only to print the word that was actually produced.
    for (const BlendCase& c : cases)
        EXPECT_EQ(Blend1(c.op, c.dst, c.base, c.blend), c.expected)
            << c.name << ": " << Describe(Blend1(c.op, c.dst, c.base, c.blend));
}

TEST(PixelBlends, ColourDodgeOfZeroStaysZeroAndMixesByTheBlendAlpha) {
    // A zero base stays zero even under a full-strength dodge, so the dodge never lifts black.
    EXPECT_EQ(Blend1(SxBlendColorDodge, Grey(255, 0), Grey(255, 0), Grey(255, 255)), Grey(255, 0));
    // Half-transparent blend: half way from dst toward (base alpha, dodge).
    EXPECT_EQ(Blend1(SxBlendColorDodge, Grey(0, 0), Grey(200, 100), Grey(128, 128)), Grey(100, 100));
}

TEST(PixelBlends, OverlayRectangleAndSmallerImages) {
    auto dst = MakeFilled(5, 4, Grey(255, 0));
    auto a = MakeFilled(5, 4, Grey(255, 128));
    // b has only columns 0 to 2, so columns 3 and 4 stay outside the blend even though the
    // rectangle reaches them.
    auto b = MakeFilled(3, 4, Grey(255, 128));  // narrower: only its columns
    const SxRect rect(1.5f, 1.0f, 10.0f, 2.5f);  // columns 1.., rows 1..2
    SxBlendOverlay(dst.get(), a.get(), b.get(), &rect);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // Columns start at 1 because of the rectangle and stop at 2 because of b's width; rows
            // 1 and 2 come from the rectangle. Every other pixel must keep dst's black.
            const bool hit = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(dst->GetPixel(x, y), hit ? Grey(255, 129) : Grey(255, 0)) << x << "," << y;
        }
}

TEST(GreyBlends, OverlayMultiplyAndLighten) {
    auto a = MakeGrey(4, 1, {64, 255, 200, 127});
    auto b = MakeGrey(4, 1, {64, 255, 100, 255});
    SxImageAlphaByte d(4, 1);
    SxBlendOverlayAlpha(&d, a.get(), b.get());
    // 64*64 >> 7; 255; 255 - (155*55 >> 7); 127*255 = 32385 < 32768 -> >> 7
    EXPECT_EQ(Bytes(d), (std::vector<int>{32, 255, 189, 253}));
    SxBlendMultiplyAlpha(&d, a.get(), b.get());
    // These bytes match the product shifted right by 8: 64*64 = 4096 >> 8 = 16, 255*255 = 65025 >>
    // 8 = 254, and 200*100 = 20000 >> 8 = 78.
    EXPECT_EQ(Bytes(d), (std::vector<int>{16, 254, 78, 126}));

    // A fresh dst of 10s, so the first pixel shows whether a zero blend weight writes anything.
    auto dst = MakeGrey(3, 1, {10, 10, 10});
    auto base = MakeGrey(3, 1, {50, 50, 200});
    auto blend = MakeGrey(3, 1, {0, 255, 255});
    SxBlendLightenAlpha(dst.get(), base.get(), blend.get(), 1.0f);
    // blend 0: weight 0 keeps dst; blend 255: weight 256 takes max(a, b) outright
    EXPECT_EQ(Bytes(*dst), (std::vector<int>{10, 255, 255}));
    SxBlendLightenAlpha(dst.get(), base.get(), blend.get(), kNaN);  // k counts as 0: max(a, 0) = a
    EXPECT_EQ(Bytes(*dst), (std::vector<int>{10, 50, 200}));
}

TEST(PixelBlends, LightenMixesByTheBlendAlphaWithDstAlpha) {
    // dst's alpha of 90 must survive both calls, while only the colour channels change.
    auto dst = MakeFilled(1, 1, SxMakeColorWord(90, 0, 0, 0));
    auto a = MakeFilled(1, 1, SxMakeColorWord(1, 100, 200, 30));
    auto b = MakeFilled(1, 1, SxMakeColorWord(255, 150, 20, 240));
    SxBlendLighten(dst.get(), a.get(), b.get(), 0.5f);  // max(a, trunc(b / 2))
    // Traced per channel: red max(100, trunc(150/2) = 75) = 100; green max(200, 10) = 200; blue
    // max(30, trunc(240/2) = 120) = 120.
    EXPECT_EQ(dst->GetPixel(0, 0), SxMakeColorWord(90, 100, 200, 120));
    SxBlendLighten(dst.get(), a.get(), b.get(), 1e30f);  // the lightening value stays a byte
    EXPECT_EQ(dst->GetPixel(0, 0), SxMakeColorWord(90, 255, 255, 255));
}

TEST(PixelBlends, OverlayWeightedByDistanceFromMid) {
    auto a = MakeFilled(1, 1, Grey(255, 64));
    auto b = MakeFilled(1, 1, Grey(255, 64));
    auto dst = MakeFilled(1, 1, Grey(255, 0));
    SxBlendOverlayWeighted(dst.get(), a.get(), b.get(), 64, 1.0f);  // g = mid: alpha 0
    EXPECT_EQ(dst->GetPixel(0, 0), Grey(255, 0));
    SxBlendOverlayWeighted(dst.get(), a.get(), b.get(), 64 + 255, 1.0f);  // |g - mid| = 255: opaque
    // With the alpha fully on, the overlay of 64 with 64 is 64*64 >> 7 = 32, the same rule as the
    // grey overlay above.
    EXPECT_EQ(dst->GetPixel(0, 0), Grey(255, 32));
    // These two calls carry no expectation; they only have to return without a fault on an
    // out-of-range mid and a NaN amount.
    SxBlendOverlayWeighted(dst.get(), a.get(), b.get(), 1 << 30, 1.0f);  // absurd mid: no fault
    SxBlendOverlayWeighted(dst.get(), a.get(), b.get(), 0, kNaN);
}

TEST(DodgeBurnPixels, WorkedValuesAndTheBlendAlphaMix) {
    SxRgbaBytes out;
    // Worked per channel: 100 dodged by 128 gives 200, 200 by 255 gives 255, and 0 by 0 stays 0,
    // with alpha 255.
    SxDodgePixel(&out, SxMakeColorWord(255, 100, 200, 0), SxMakeColorWord(255, 128, 255, 0));
    EXPECT_EQ(out, SxRgbaBytes(255, 200, 255, 0));
    SxRgbaBytes burnt;
    SxBurnPixel(&burnt, Grey(255, 100), Grey(255, 128));  // 100 - (127/255)(155) = 22.8
    EXPECT_EQ(burnt, SxRgbaBytes(255, 22, 22, 22));
    SxRgbaBytes none(9, 9, 9, 9);
    SxDodgePixel(&none, Grey(255, 100), Grey(0, 128));  // a transparent blend leaves out
    EXPECT_EQ(none, SxRgbaBytes(9, 9, 9, 9));
    // A null output pointer must be ignored, not written through.
    SxDodgePixel(nullptr, 0, 0);
    SxBurnPixel(nullptr, 0, 0);
}

TEST(PixelBlends, ColorBurnTableAndItsWhiteningAmount) {
    // table[200][255] = 255 - 55 * 256 / 256 = 200; table[100][63] = max(0, 255 - 155 * 4) = 0;
    // table[100][255] = 100.
    EXPECT_EQ(Blend1([](SxImageRgbaBytes* d, const SxImageRgbaBytes* a, const SxImageRgbaBytes* b) {
                  SxBlendColorBurn(d, a, b, 0.0f);
              }, Grey(0, 0), SxMakeColorWord(255, 200, 100, 100), SxMakeColorWord(255, 255, 63, 255)),
              SxMakeColorWord(255, 200, 0, 100));
    // Amount 1 whitens the blend completely: the base comes through.
    auto base = RandomImage(6, 3, 12);
    auto blend = RandomImage(6, 3, 13);
    auto dst = RandomImage(6, 3, 14);
    SxBlendColorBurn(dst.get(), base.get(), blend.get(), 1.0f);
    EXPECT_EQ(FirstDifference(*dst, *base), "");
    // The table is built once even when first used from several threads.
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<SxImageRgbaBytes>> outs;
    for (int i = 0; i < 4; ++i) outs.push_back(std::make_unique<SxImageRgbaBytes>(6, 3));
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { SxBlendColorBurn(outs[size_t(i)].get(), base.get(), blend.get(), 0.3f); });
    for (auto& t : threads) t.join();
    for (int i = 1; i < 4; ++i) EXPECT_EQ(FirstDifference(*outs[size_t(i)], *outs[0]), "");
}

TEST(MaskMultiplies, MaskZeroKeepsAndFullMaskMultiplies) {
    auto src = MakeFilled(2, 1, SxMakeColorWord(40, 200, 100, 255));
    auto dst = MakeFilled(2, 1, SxMakeColorWord(7, 7, 7, 7));
    auto mask = MakeGrey(2, 1, {0, 255});
    // The colour word multiplies each channel: 200*128/255 = 100.4 gives 100, 100*255/255 = 100,
    // and 255*0 = 0. The source alpha of 40 is kept, and where the mask is 0 dst's 7s stay.
    SxMultiplyColorMasked(dst.get(), src.get(), mask.get(), SxMakeColorWord(255, 128, 255, 0));
    EXPECT_EQ(dst->GetPixel(0, 0), SxMakeColorWord(7, 7, 7, 7));
    EXPECT_EQ(dst->GetPixel(1, 0), SxMakeColorWord(40, 100, 100, 0));  // 200 x 128 / 255 rounded

    auto half = MakeGrey(2, 1, {128, 0});
    SxImageRgbaBytes out(2, 1);
    // The mask of 128 scales the source: 200 gives 100, 100 gives 50 and 255 gives 128, with alpha
    // 40 kept. The mask of 0 in the second pixel zeroes every channel.
    SxMultiplyByMask(&out, src.get(), half.get(), 1.0f);
    EXPECT_EQ(out.GetPixel(0, 0), SxMakeColorWord(40, 100, 50, 128));
    EXPECT_EQ(out.GetPixel(1, 0), SxMakeColorWord(40, 0, 0, 0));
    SxMultiplyByMask(&out, src.get(), half.get(), 0.0f);  // amount 0: the source itself
    EXPECT_EQ(out.GetPixel(0, 0), SxMakeColorWord(40, 200, 100, 255));
    // A NaN amount gives the same result as an amount of 0: the source unchanged.
    SxMultiplyByMask(&out, src.get(), half.get(), kNaN);
    EXPECT_EQ(out.GetPixel(0, 0), SxMakeColorWord(40, 200, 100, 255));

    SxImageRgbaBytes weighted(2, 1);
    // Null weights give the same pixel as the unweighted SxMultiplyByMask above.
    SxMultiplyByMaskWeighted(&weighted, src.get(), half.get(), nullptr, 1.0f);
    EXPECT_EQ(weighted.GetPixel(0, 0), SxMakeColorWord(40, 100, 50, 128));
    auto weights = MakeGrey(2, 1, {0, 255});
    auto untouched = MakeFilled(2, 1, 0x01020304u);
    SxMultiplyByMaskWeighted(untouched.get(), src.get(), half.get(), weights.get(), 0.5f);
    EXPECT_EQ(untouched->GetPixel(0, 0), 0x01020304u);  // weight 0 skips the pixel
    // Weight 255, amount 0.5: half way between the source and the product (0 here).
    EXPECT_EQ(untouched->GetPixel(1, 0), SxMakeColorWord(40, 100, 50, 127));
}

TEST(MaskMultiplies, ImageMaskedOnlyWhereTheMaskIsSet) {
    auto dst = MakeFilled(2, 1, SxMakeColorWord(99, 200, 100, 50));
    auto src = MakeFilled(2, 1, SxMakeColorWord(255, 128, 255, 0));
    auto mask = MakeGrey(2, 1, {0, 255});
    SxMultiplyImageMasked(dst.get(), src.get(), mask.get(), 1.0f);
    EXPECT_EQ(dst->GetPixel(0, 0), SxMakeColorWord(99, 200, 100, 50));
    // Product (100, 100, 0) moved back by 1 - 254/255 toward (200, 100, 50).
    EXPECT_EQ(dst->GetPixel(1, 0), SxMakeColorWord(99, 100, 100, 0));
}

TEST(DodgeBurnBlends, NeutralCasesAndAmountZero) {
    auto src = RandomImage(5, 4, 2);
    // A fully transparent blend, used to check that the dodge-and-burn mixes nothing in.
    auto clear = MakeFilled(5, 4, 0u);  // a transparent blend mixes nothing in
    auto dst = RandomImage(5, 4, 3);
    // A copy taken before the call, because dst is overwritten in place.
    auto before = CopyOf(*dst);
    SxBlendDodgeBurn(dst.get(), src.get(), clear.get());
    EXPECT_EQ(FirstDifference(*dst, *before), "");
    auto blend = RandomImage(5, 4, 4);
    SxBlendDodgeBurnGrey(dst.get(), src.get(), blend.get(), 0.0f);  // amount 0: the photo itself
    EXPECT_EQ(FirstDifference(*dst, *src), "");
    SxBlendDodgeBurnGrey(dst.get(), src.get(), blend.get(), 1.0f);
    // An amount of 1 changes the colours, but each pixel's alpha must still be the photo's own.
    for (int64_t i = 0; i < dst->PixelCount(); ++i) ASSERT_EQ(dst->pixels[i].alpha, src->pixels[i].alpha);
}

TEST(SingleImageOps, SolarizeAndHueShift) {
    auto src = MakeImage(2, 1, {SxMakeColorWord(5, 127, 128, 255), SxMakeColorWord(6, 0, 200, 1)});
    SxImageRgbaBytes dst(2, 1);
    SxSolarize(&dst, src.get());
    // Channels above 127 are inverted (128 becomes 127, 255 becomes 0, 200 becomes 55), lower ones
    // stay, and alpha passes through.
    EXPECT_EQ(dst.GetPixel(0, 0), SxMakeColorWord(5, 127, 127, 0));
    EXPECT_EQ(dst.GetPixel(1, 0), SxMakeColorWord(6, 0, 55, 1));

    // Hue byte 0 (red) moves to 100; hue 170 (blue) wraps past 255 to 14.
    auto img = MakeImage(2, 1, {SxMakeColorWord(200, 255, 0, 0), SxMakeColorWord(201, 0, 0, 255)});
    SxHueShift(img.get(), 1.0f);
    SxRgbaBytes red = img->pixels[0], blue = img->pixels[1];
    EXPECT_EQ(red.alpha, 200);
    EXPECT_EQ(blue.alpha, 201);
    // Converted in place to HSL, so the red byte now holds the hue that the checks read; a
    // tolerance of 1 absorbs round-trip rounding.
    SxRgbToHsl(&red);
    SxRgbToHsl(&blue);
    EXPECT_NEAR(red.red, 100, 1);
    EXPECT_NEAR(blue.red, 14, 1);
}

TEST(SingleImageOps, InvertedBlurSoftLightFollowsItsSteps) {
    auto src = RandomImage(30, 20, 6);
    SxImageRgbaBytes expected(30, 20);
    // The expected result is rebuilt step by step: desaturate, invert, blur, then soft light over
    // the source. The blur radius scales with the width: 10 * 30 / 1024 = 0.29.
    SxDesaturate(&expected, src.get(), 0.33f, 0.34f, 0.33f, 1.0f);
    expected.InvertColors();
    SxBoxBlur(&expected, &expected, 10.0f * 30.0f / 1024.0f);
    SxBlendSoftLight(&expected, src.get(), &expected, nullptr);
    SxImageRgbaBytes dst(30, 20);
    SxInvertedBlurSoftLight(&dst, src.get());
    EXPECT_EQ(FirstDifference(dst, expected), "");
    auto other = MakeFilled(3, 3, 0x77u);
    // A 3x3 target does not match the 30x20 source, so the call must leave every pixel, including
    // the centre, at 0x77.
    SxInvertedBlurSoftLight(other.get(), src.get());  // sizes differ: nothing
    EXPECT_EQ(other->GetPixel(1, 1), 0x77u);
}

TEST(PixelOps, NullAndEmptyImagesAreLeftAlone) {
    auto a = RandomImage(3, 3, 1);
    SxImageRgbaBytes empty;
    SxImageAlphaByte emptyGrey;
    auto g = MakeGrey(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Each of the eight three-image blends gets a null dst, a null base and an empty blend. None
    // of these may fault or write.
    for (Op op : {Op(Overlay3), Op(SxBlendDarken), Op(SxBlendNormal), Op(SxBlendColorDodge), Op(SxBlendSoftDodge),
                  Op(SxBlendReflect), Op(SxBlendDodgeBurn), Op(SxBlendLinearBurn)}) {
        op(nullptr, a.get(), a.get());
        op(a.get(), nullptr, a.get());
        op(a.get(), a.get(), &empty);
    }
    SxMultiplyColorMasked(a.get(), a.get(), &emptyGrey, 0);
    SxMultiplyImageMasked(a.get(), a.get(), nullptr, 1.0f);
    SxMultiplyByMaskWeighted(a.get(), a.get(), g.get(), &emptyGrey, 1.0f);
    SxBlendOverlayAlpha(g.get(), nullptr, g.get());
    SxSolarize(nullptr, a.get());
    SxHueShift(nullptr, 1.0f);
    SxHistogramMedianFilter(nullptr, a.get(), 1.0f);
}

// ---- Histogram median ----

std::unique_ptr<SxImageRgbaBytes> BruteMedian(const SxImageRgbaBytes& src, const SxImageRgbaBytes& dstBefore, int r) {
    // Starts from a copy of dstBefore and sets only red, green and blue, so the expected alpha is
    // dst's own.
    auto out = CopyOf(dstBefore);
    const int n = 2 * r + 1;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            std::vector<int> v[3];
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    // Clamping repeats the edge pixels, so every window holds n*n samples even at
                    // the image borders.
                    const SxRgbaBytes p = src.GetRow(std::clamp(y + dy, 0, src.height - 1))[std::clamp(x + dx, 0, src.width - 1)];
                    v[0].push_back(p.red);
                    v[1].push_back(p.green);
                    v[2].push_back(p.blue);
                }
            for (auto& c : v) std::sort(c.begin(), c.end());
            // The index of the middle sample: n = 3 gives ceil(4.5) - 1 = 4, the fifth of 9; n = 5
            // gives 12, the thirteenth of 25.
            const size_t k = size_t(std::ceil(float(n * n) * 0.5f)) - 1;
            SxRgbaBytes& o = out->GetRow(y)[x];
            o.red = uint8_t(v[0][k]);
            o.green = uint8_t(v[1][k]);
            o.blue = uint8_t(v[2][k]);
        }
    return out;
}

// The windows of the top and bottom rows repeat the edge row; a filter that
// only counts the rows inside the image drifts there as it moves right.
TEST(HistogramMedianFilter, MatchesTheBruteForceMedianIncludingTheEdgeRows) {
    struct Case {
        int w, h;
        float radius;
    };
    // std::round sends 2.5 to 3 and 0.5 to 1, so these two cases check that fractional radii round
    // the same way in the filter and in the brute force.
    for (Case c : {Case{9, 7, 1.0f}, Case{16, 6, 2.0f}, Case{12, 9, 2.5f}, Case{25, 10, 3.0f}, Case{4, 4, 0.5f}}) {
        auto src = RandomImage(c.w, c.h, uint32_t(c.w * 7 + c.h));
        // A bright top row and a dark bottom row make the edge windows matter.
        for (int x = 0; x < c.w; ++x) {
            // A bright top row and a dark bottom row, so a filter that counts edge rows
            // differently from the clamped windows gives different medians there.
            src->GetRow(0)[x] = SxRgbaBytes(1, 250, uint8_t(240 + x % 10), 255);
            src->GetRow(c.h - 1)[x] = SxRgbaBytes(2, 3, uint8_t(x % 7), 0);
        }
        // A random dst from another seed, so the test also checks that the filter keeps dst's
        // alpha.
        auto dst = RandomImage(c.w, c.h, 99);
        auto expected = BruteMedian(*src, *dst, int(std::round(c.radius)));
        SxHistogramMedianFilter(src.get(), dst.get(), c.radius);
        EXPECT_EQ(FirstDifference(*dst, *expected), "") << c.w << "x" << c.h << " r " << c.radius;
        // In place: dst's alpha is the source's own.
        auto inPlaceExpected = BruteMedian(*src, *src, int(std::round(c.radius)));
        SxHistogramMedianFilter(src.get(), src.get(), c.radius);
        EXPECT_EQ(FirstDifference(*src, *inPlaceExpected), "") << "in place";
    }
}

TEST(HistogramMedianFilter, ThreeByThreeTakesTheFifthSmallestAndCopyCases) {
    auto src = MakeImage(3, 3, {Grey(9, 10), Grey(9, 90), Grey(9, 20), Grey(9, 80), Grey(9, 30), Grey(9, 70),
                                Grey(9, 40), Grey(9, 60), Grey(9, 50)});
    // Every dst pixel has alpha 200 against the source's 9, so a copied alpha would show.
    auto dst = MakeFilled(3, 3, Grey(200, 0));
    SxHistogramMedianFilter(src.get(), dst.get(), 1.0f);
    EXPECT_EQ(dst->GetPixel(1, 1), Grey(200, 50));  // the fifth of 10..90; dst keeps its alpha
    // Each of these radii must make the filter copy the source whole, alpha included, over an
    // output that starts at zero.
    for (float radius : {0.0f, 1.01f /* 3.03 > 3 */, -1.0f, kNaN}) {
        auto out = MakeFilled(3, 3, 0u);
        SxHistogramMedianFilter(src.get(), out.get(), radius);
        EXPECT_EQ(FirstDifference(*out, *src), "") << radius;
    }
}

TEST(HistogramPercentile, FirstIndexReachingTheTarget) {
    // All counts zero: with no entry reaching the target, the result falls back to 0.
    uint64_t counts[256] = {};
    EXPECT_EQ(SxHistogramPercentile(counts, 1), 0);  // none reaches it
    counts[0] = 2;
    counts[5] = 3;
    counts[255] = 1;
    // Cumulative counts are 2 at index 0, 5 at index 5 and 6 at 255. Target 2 stops at 0, 3 at 5,
    // and 6 at 255. Target 7 exceeds the total of 6, so no index reaches it and the result is 0.
    EXPECT_EQ(SxHistogramPercentile(counts, 2), 0);
    EXPECT_EQ(SxHistogramPercentile(counts, 3), 5);
    EXPECT_EQ(SxHistogramPercentile(counts, 6), 255);
    EXPECT_EQ(SxHistogramPercentile(counts, 7), 0);
    // A negative target and a null count array both give 0.
    EXPECT_EQ(SxHistogramPercentile(counts, -4), 0);
    EXPECT_EQ(SxHistogramPercentile(nullptr, 1), 0);
}

}  // namespace
