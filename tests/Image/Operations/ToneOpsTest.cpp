/*
 * Unit tests for the tone operations: seeded per-channel tone curves, brightness and contrast
 * adjustment, highlight and midtone weights, grey curves, posterize, colourising through a mask,
 * the glows and the contrast curve. Most tests build a small image with the local helpers or the
 * TestImages support functions, run one operation and compare bytes. The expected bytes are either
 * worked by hand or rebuilt from the lower-level calls the operation should chain, such as box
 * blur, composite, overlay and hue shift. Many tests also pass null, NaN or out-of-range arguments
 * and expect either no change or no crash.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxImage.h"
#include "Image/Operations/SxBlendTables.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxHsl.h"
#include "Image/Operations/SxToneOps.h"
#include "support/TestImages.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Local linear congruential step, so test images depend only on the seed and never on the
// library's shared generator. The low 8 bits are dropped because they repeat with short periods,
// and callers keep only the low byte of what remains.
uint32_t NextRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// Makes four draws per pixel in the constructor's byte order, so the same width, height and seed
// always give the same image.
std::unique_ptr<SxImageRgbaBytes> RandomImage(int w, int h, uint32_t seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i)
        img->pixels[i] = SxRgbaBytes(uint8_t(NextRandom(seed)), uint8_t(NextRandom(seed)), uint8_t(NextRandom(seed)),
                                     uint8_t(NextRandom(seed)));
    return img;
}

// Holds the three 256-entry lookup tables, one per colour channel.
struct Curves {
    std::vector<uint8_t> r, g, b;
};
Curves Build(int seed, float sr, float sg, float sb) {
    Curves c;
    c.r.assign(3, 9);  // emptied first
    // Because r already holds three stale entries, the size checks in the tests also show that the
    // builder replaces the vectors rather than appending to them.
    SxBuildRandomToneCurves(seed, c.r, c.g, c.b, sr, sg, sb);
    return c;
}

// ---- Random tone curves ----

TEST(RandomToneCurves, StrengthZeroIsTheIdentity) {
    // With zero strength, every table maps i to i.
    const Curves c = Build(17, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(c.r.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(c.r[size_t(i)], i);
        EXPECT_EQ(c.g[size_t(i)], i);
        EXPECT_EQ(c.b[size_t(i)], i);
    }
    // NaN and infinity must act like zero strength for their channel, leaving identity tables
    // instead of producing garbage.
    const Curves n = Build(17, kNaN, std::numeric_limits<float>::infinity(), 0.0f);  // not finite: none
    EXPECT_EQ(n.r, c.r);
    EXPECT_EQ(n.g, c.g);
}

TEST(RandomToneCurves, OffsetsComeFromTheSeededDrawsAndFadeAtTheEnds) {
    for (int seed = 0; seed < 24; ++seed) {
        const Curves c = Build(seed, 1.0f, 0.5f, 1.0f);
        const float s[3] = {1.0f, 0.5f, 1.0f};
        const std::vector<uint8_t>* curves[3] = {&c.r, &c.g, &c.b};
        for (int k = 0; k < 3; ++k) {
            // Recomputes the channel's offset. A draw d becomes 128 * s * (0.7 d - 0.35), so d = 1
            // at strength 1 gives 44.8 and d = 0 gives -44.8.
            const float a = s[k] * 128.0f * (SxRandomFromSeed(k, seed) * 0.7f - 0.35f);
            const auto& curve = *curves[k];
            EXPECT_EQ(curve[0], 0);
            // At 255 the fade leaves about 2e-15 of the offset: enough to drop
            // 255 to 254 only for offsets of about -7.5 or less.
            if (a > -7.0f) {
                EXPECT_EQ(curve[255], 255) << seed << " " << a;
            } else if (a < -8.0f) {
                EXPECT_EQ(curve[255], 254) << seed << " " << a;
            }
            // Middle tones take almost the whole offset.
            EXPECT_NEAR(curve[127], 127.0 + a, 1.01) << seed;
            EXPECT_NEAR(curve[128], 128.0 + a, 1.01) << seed;
            // At a quarter of the range the fade leaves about half the offset, truncated toward
            // zero. For example, a = 20 gives trunc(74) = 74, within 1.
            EXPECT_NEAR(curve[64], std::trunc(64.0 + a * 0.5), 1.0) << seed;
        }
    }
}

TEST(RandomToneCurves, SameSeedSameCurvesWhateverRanBeforeAndOtherSeedsDiffer) {
    const Curves first = Build(1234, 1.0f, 1.0f, 1.0f);
    // Reseeding and drawing from the shared generator between the two builds shows the curves
    // depend only on their own seed.
    SxSeedRandom(99);
    for (int i = 0; i < 10; ++i) SxNextRandom01();
    const Curves again = Build(1234, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(first.r, again.r);
    EXPECT_EQ(first.g, again.g);
    EXPECT_EQ(first.b, again.b);
    const Curves other = Build(1235, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(other.r != first.r || other.g != first.g || other.b != first.b);
}

TEST(RandomToneCurves, PixelAndImageFormsApplyTheSameCurves) {
    const Curves c = Build(77, 1.0f, 0.8f, 0.6f);
    SxRgbaBytes p(42, 10, 128, 250);
    SxApplyRandomTonePixel(&p, 77, 1.0f, 0.8f, 0.6f);
    // The pixel form keeps alpha and looks up red, green and blue each in its own table.
    EXPECT_EQ(p, SxRgbaBytes(42, c.r[10], c.g[128], c.b[250]));

    auto src = RandomImage(3, 2, 5);
    auto dst = MakeFilled(4, 3, 0x12345678u);  // larger: the extra pixels read 0
    SxApplyRandomToneImage(dst.get(), src.get(), 77, 1.0f, 0.8f, 0.6f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // Reads outside the 3 by 2 source give 0, and every table maps 0 to 0, so those
            // destination pixels come out all zero.
            const SxRgbaBytes s = SxPixelOf(src->GetPixel(x, y));
            EXPECT_EQ(dst->GetRow(y)[x], SxRgbaBytes(s.alpha, c.r[s.red], c.g[s.green], c.b[s.blue])) << x << "," << y;
        }
    // A null source or a null pixel must be ignored without a crash.
    SxApplyRandomToneImage(dst.get(), nullptr, 1, 1, 1, 1);
    SxApplyRandomTonePixel(nullptr, 1, 1, 1, 1);
}

// ---- SxAdjustImage ----

TEST(AdjustImage, BrightnessAndContrastFollowTheEffectCurves) {
    struct Case {
        float brightness, contrast;
        int in, out;
    };
    // Worked cases: brightness 0.5 lifts 0 to 127 and 100 to 177 but keeps 255. Contrast 0.5
    // pushes 64 down to 32 and 191 up to 222. Brightness 5 is limited to 1 and drives 100 to 255.
    for (Case c : {Case{0.5f, 0.0f, 0, 127}, {0.5f, 0.0f, 100, 177}, {0.5f, 0.0f, 255, 255}, {-0.5f, 0.0f, 100, 50},
                   {0.0f, 0.5f, 64, 32}, {0.0f, 0.5f, 191, 222}, {0.0f, -0.5f, 200, 171}, {0.0f, 1.0f, 200, 255},
                   {5.0f, 0.0f, 100, 255} /* brightness limited to 1 */}) {
        auto img = MakeFilled(2, 1, SxMakeColorWord(77, uint8_t(c.in), uint8_t(c.in), uint8_t(c.in)));
        // The other settings stay fixed across cases, and alpha 77 must come out unchanged.
        SxAdjustImage(img.get(), 9.0f, 9.0f, 9.0f, 0.3f, c.brightness, c.contrast);
        EXPECT_EQ(img->GetPixel(1, 0), SxMakeColorWord(77, uint8_t(c.out), uint8_t(c.out), uint8_t(c.out)))
            << c.brightness << " " << c.contrast << " " << c.in;
    }
}

TEST(AdjustImage, NeutralOrNotFiniteSettingsKeepEveryByte) {
    auto src = RandomImage(8, 5, 3);
    for (float mix : {0.0f, 0.5f, 1.0f, kNaN}) {
        auto img = CopyOf(*src);
        // With NaN for the first three settings and for brightness, and zero contrast, every byte
        // must stay whatever the mix.
        SxAdjustImage(img.get(), kNaN, kNaN, kNaN, mix, kNaN, 0.0f);
        EXPECT_EQ(FirstDifference(*img, *src), "") << mix;
    }
}

// ---- Weights and grey curves ----

TEST(ToneWeights, HighlightAndMidtoneBands) {
    const SxColorWord white = 0xFFFFFFFFu, black = 0x000000FFu;
    const SxColorWord grey102 = SxMakeColorWord(255, 102, 102, 102);  // l = 0.4
    // White gives full weight 1, black below the band gives 0, and a NaN threshold gives 0.
    EXPECT_EQ(SxHighlightWeight(white, 0.9f, 0.2f), 1.0f);
    EXPECT_EQ(SxHighlightWeight(black, 0.5f, 0.2f), 0.0f);
    EXPECT_NEAR(SxHighlightWeight(grey102, 0.5f, 0.2f), 0.5f, 1e-5f);  // u = 0.5
    EXPECT_EQ(SxHighlightWeight(white, 1.0f, 0.0f), 1.0f);  // zero width: a hard step
    EXPECT_EQ(SxHighlightWeight(grey102, 1.0f, 0.0f), 0.0f);
    EXPECT_EQ(SxHighlightWeight(grey102, kNaN, 0.2f), 0.0f);

    // Midtone weight is 0 at lo, rises to 1 at the middle of the band and falls back to 0 at hi. A
    // band with lo equal to hi, or a NaN end, gives 0.
    EXPECT_NEAR(SxMidtoneWeight(grey102, 0.0f, 0.8f), 1.0f, 1e-5f);  // the middle of the band
    EXPECT_NEAR(SxMidtoneWeight(grey102, 0.2f, 1.0f), 0.5f, 1e-5f);  // u = 0.5 on the rising side
    EXPECT_EQ(SxMidtoneWeight(black, 0.0f, 0.8f), 0.0f);             // at lo
    EXPECT_EQ(SxMidtoneWeight(white, 0.0f, 1.0f), 0.0f);             // at hi
    EXPECT_EQ(SxMidtoneWeight(grey102, kNaN, 0.8f), 0.0f);
    EXPECT_EQ(SxMidtoneWeight(grey102, 0.5f, 0.5f), 0.0f);
}

TEST(GreyCurves, ThresholdBandIsClosedAtLoAndOpenAtHi) {
    auto img = MakeGrey(6, 1, {0, 9, 10, 19, 20, 255});
    // Values in [10, 20) become 200 and all others become 55, so 10 and 19 are inside while 20 is
    // outside.
    SxThresholdBand(img.get(), 10, 20, 200);
    EXPECT_EQ(Bytes(*img), (std::vector<int>{55, 55, 200, 200, 55, 55}));
    auto all = MakeGrey(3, 1, {0, 128, 255});
    // A hi of 256 puts every byte value in the band.
    SxThresholdBand(all.get(), 0, 256, 7);
    EXPECT_EQ(Bytes(*all), (std::vector<int>{7, 7, 7}));
    SxThresholdBand(nullptr, 0, 1, 0);
}

TEST(GreyCurves, SoftInverseCurve) {
    auto img = MakeGrey(5, 1, {0, 51, 128, 255, 200});
    SxSoftInverseCurve(img.get(), 0, 255);
    // t = 1 - b / 255; 255 (1 - (1 - t)^2): 255, 244 (t = 0.8), 190, 0, and for 200 t = 0.2157 -> 98
    EXPECT_EQ(Bytes(*img), (std::vector<int>{255, 244, 190, 0, 98}));
    auto wide = MakeGrey(2, 1, {100, 250});
    SxSoftInverseCurve(wide.get(), 50, 150);  // b is not offset by lo: t = 1 - b / 100, clamped
    // For 100, t = 1 - 100/100 = 0, and for 250 t is negative and clamps to 0; both map to 255 *
    // (1 - 1) = 0.
    EXPECT_EQ(Bytes(*wide), (std::vector<int>{0, 0}));
    auto same = MakeGrey(2, 1, {3, 4});
    SxSoftInverseCurve(same.get(), 7, 7);  // no span: nothing
    EXPECT_EQ(Bytes(*same), (std::vector<int>{3, 4}));
}

// ---- Posterize ----

TEST(Posterize, LevelsAndTopLevel) {
    auto img = MakeImage(4, 1, {SxMakeColorWord(9, 0, 127, 128), SxMakeColorWord(10, 255, 1, 200), 0, 0});
    // With 2 levels each colour channel goes to 0 or 255 while alpha keeps its value: 127 drops to
    // 0 and 128 rises to 255.
    SxPosterize(img.get(), 2);
    EXPECT_EQ(img->GetPixel(0, 0), SxMakeColorWord(9, 0, 0, 255));
    EXPECT_EQ(img->GetPixel(1, 0), SxMakeColorWord(10, 255, 0, 255));
    // 12 levels: q = 21, k = 23; 252..255 fall into the top level 253.
    auto twelve = MakeImage(2, 1, {SxMakeColorWord(1, 252, 255, 20), SxMakeColorWord(1, 21, 41, 42)});
    SxPosterize(twelve.get(), 12);
    EXPECT_EQ(twelve->GetPixel(0, 0), SxMakeColorWord(1, 253, 253, 0));
    EXPECT_EQ(twelve->GetPixel(1, 0), SxMakeColorWord(1, 23, 23, 46));
    auto keep = RandomImage(3, 3, 1);
    auto before = CopyOf(*keep);
    // Counts below 2 or above 256 must leave the image untouched.
    for (int n : {1, 0, -4, 257, 100000}) SxPosterize(keep.get(), n);
    EXPECT_EQ(FirstDifference(*keep, *before), "");
    SxPosterize(keep.get(), 256);  // one level per value
    EXPECT_EQ(FirstDifference(*keep, *before), "");
}

// ---- Colourise through a mask ----

TEST(ColorizeByMask, ZeroMaskKeepsAndFullMaskNearlyTakesTheProduct) {
    auto src = MakeFilled(2, 1, SxMakeColorWord(255, 200, 100, 50));
    auto img = CopyOf(*src);
    auto none = MakeGrey(2, 1, {0, 0});
    // A zero mask must leave every pixel as it was.
    SxColorizeByMask(img.get(), none.get(), SxMakeColorWord(255, 128, 255, 0));
    EXPECT_EQ(FirstDifference(*img, *src), "");
    auto full = MakeGrey(2, 1, {255, 128});
    SxColorizeByMask(img.get(), full.get(), SxMakeColorWord(255, 128, 255, 0));
    // m = 254: the product (100, 99, 0) moved 1/255 back toward (200, 100, 50).
    EXPECT_EQ(img->GetPixel(0, 0), SxMakeColorWord(255, 100, 99, 0));
    // m = 127: about half way.
    EXPECT_EQ(img->GetPixel(1, 0), SxMakeColorWord(255, 150, 99, 25));
    auto small = MakeGrey(1, 1, {255});
    // The 1 by 1 mask covers only (0, 0), so (1, 0) keeps the value set above.
    SxColorizeByMask(img.get(), small.get(), 0xFFu);  // only the covered pixel
    EXPECT_EQ(img->GetPixel(1, 0), SxMakeColorWord(255, 150, 99, 25));
    SxColorizeByMask(img.get(), nullptr, 0xFFu);
}

// ---- Glows and the contrast curve ----

TEST(HighlightGlow, ThresholdZeroGlowsOnlyAroundPureWhite) {
    auto grey = MakeFilled(9, 9, SxMakeColorWord(255, 254, 254, 254));
    auto before = CopyOf(*grey);
    // Threshold 0 picks only pure white, so an all-254 grey image gets no glow.
    SxHighlightGlow(nullptr, grey.get(), 0xFF0000FFu, 0.0f, 2.0f, 1.0f);
    EXPECT_EQ(FirstDifference(*grey, *before), "");

    auto img = MakeFilled(9, 9, 0x000000FFu);  // opaque black
    img->SetPixel(0xFFFFFFFFu, 4, 4);
    auto ignored = MakeFilled(2, 2, 0x01010101u);
    // The glow is written into img, and the first image must not be written at all.
    SxHighlightGlow(ignored.get(), img.get(), SxMakeColorWord(255, 0, 255, 0), 0.0f, 2.0f, 1.0f);
    EXPECT_EQ(ignored->GetPixel(0, 0), 0x01010101u);
    EXPECT_GT(SxWordGreen(img->GetPixel(3, 4)), 0);  // green spread to the neighbours
    EXPECT_EQ(SxWordRed(img->GetPixel(3, 4)), 0);
    // Alpha stays opaque and red stays 0 because the glow colour holds only green.
    EXPECT_EQ(SxWordAlpha(img->GetPixel(3, 4)), 255);
    auto again = CopyOf(*img);
    SxHighlightGlow(nullptr, again.get(), 0xFFFFFFFFu, 0.0f, 2.0f, kNaN);  // no amount: nothing
    EXPECT_EQ(FirstDifference(*again, *img), "");
}

TEST(HighlightGlow, FollowsItsBlurAndCompositeSteps) {
    auto img = RandomImage(12, 9, 31);
    auto expected = CopyOf(*img);
    const SxColorWord color = SxMakeColorWord(200, 250, 120, 10);
    const float t = 0.3f, radius = 3.0f;
    SxImageRgbaBytes glow(12, 9);
    // Rebuilds the glow layer. Each pixel takes the colour's RGB with alpha trunc(200 * pixel
    // alpha / 255) times its highlight weight for threshold 1 - t and width t. For example, alpha
    // 255 at weight 1 gives 200.
    for (int64_t i = 0; i < glow.PixelCount(); ++i) {
        const SxColorWord p = SxLoadWord(expected->pixels + i);
        const float w = SxHighlightWeight(p, 1.0f - t, t);
        const float base = std::trunc(float(200 * SxWordAlpha(p)) / 255.0f);
        SxStoreWord(glow.pixels + i, (color & 0xFFFFFF00u) | uint32_t(base * w));
    }
    SxImageRgbaBytes s(glow);
    // Radius 3 becomes a box radius of 3 * 0.5 + 5 = 6.5.
    const float r = radius * 0.5f + 5.0f;
    // Three blur passes, with a copy and then a self-composite between them. The operation must
    // match this order byte for byte before compositing over the image at opacity 0.7.
    SxBoxBlur(&s, &glow, r);
    s.CopyPixelsFrom(glow);
    SxBoxBlur(&s, &glow, r);
    s.CompositeOver(glow);
    SxBoxBlur(&s, &glow, r);
    expected->CompositeOverWithOpacity(glow, 0.7f);
    // Source and destination are the same image, so in-place use must give the same bytes as the
    // separate rebuild.
    SxHighlightGlow(img.get(), img.get(), color, t, radius, 0.7f);
    EXPECT_EQ(FirstDifference(*img, *expected), "");
}

TEST(SoftGlow, ContrastBlurAndLightKeyedOverlayInThatOrder) {
    auto img = RandomImage(10, 7, 4);
    auto expected = CopyOf(*img);
    // Soft glow scales contrast settings 0.25 and 0.45 by its last argument 0.8 and blurs a copy
    // at radius 2. It then overlays the colour keyed on the blurred copy, with weights 1 - 0.6 and
    // 0.4.
    SxBrightnessContrast(expected.get(), expected.get(), 0.25f * 0.8f, 0.45f * 0.8f);
    auto copy = CopyOf(*expected);
    SxBoxBlur(copy.get(), expected.get(), 2.0f);
    SxOverlayColorImage(expected.get(), copy.get(), copy.get(), 0xFF8040FFu, 1.0f - 0.6f, 0.4f);
    SxSoftGlow(img.get(), 0xFF8040FFu, 0.4f, 2.0f, 0.6f, 0.8f);
    EXPECT_EQ(FirstDifference(*img, *expected), "");
}

TEST(ContrastCurve, NeutralCopiesAndEachStepMatchesItsOperation) {
    auto src = RandomImage(6, 4, 8);
    SxImageRgbaBytes dst(6, 4);
    // Zero settings with a white colour must give a plain copy.
    SxContrastCurve(&dst, src.get(), 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(FirstDifference(dst, *src), "");

    auto curved = CopyOf(*src);
    SxBrightnessContrast(curved.get(), curved.get(), 0.3f, -0.4f);
    SxContrastCurve(&dst, src.get(), 0u, 0.3f, -0.4f, 1.0f, 0.0f);  // colour alpha 0: no overlay
    EXPECT_EQ(FirstDifference(dst, *curved), "");

    auto turned = CopyOf(*src);
    SxHueShiftCopy(turned.get(), turned.get(), 0.7f);
    // A hue amount alone must equal SxHueShiftCopy with the same amount.
    SxContrastCurve(&dst, src.get(), 0u, 0.0f, 0.0f, 0.0f, 0.7f);
    EXPECT_EQ(FirstDifference(dst, *turned), "");

    // Overlay at trunc(200 * 0.5) = 100.
    SxContrastCurve(&dst, src.get(), SxMakeColorWord(200, 30, 160, 220), 0.0f, 0.0f, 0.5f, 0.0f);
    for (int64_t i = 0; i < src->PixelCount(); ++i) {
        SxRgbaBytes p = src->pixels[i];
        SxOverlayPixel(&p, SxRgbaBytes(100, 30, 160, 220));
        ASSERT_EQ(dst.pixels[i], p) << i;
    }
    // A smaller destination receives only its own area.
    SxImageRgbaBytes small(2, 2);
    // A NaN hue acts as neutral, so the 2 by 2 destination holds the source's top-left 2 by 2
    // pixels.
    SxContrastCurve(&small, src.get(), 0u, 0.0f, 0.0f, 0.0f, kNaN);
    EXPECT_EQ(small.GetPixel(1, 1), src->GetPixel(1, 1));
}

}  // namespace
