/*
 * Tests mask smoothing, anisotropic smoothing, the tensor field behind it, gradient magnitude and
 * the watershed, on grey masks and RGBA images. Most cases check invariants rather than exact
 * output: flat inputs stay flat, alpha survives, bytes clamp at 255, and refused arguments change
 * nothing. Masks come from FilledGrey and TwoLevels and colour images from TexturedRgba and
 * MakeFilled, with results compared through Bytes or Words.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

#include "Image/Filters/SxMaskSmooth.h"
#include "Image/Filters/SxTensorSmooth.h"
#include "support/ForcedProcessors.h"
#include "FilterFixtures.h"
#include "support/TestImages.h"

namespace {

// Left columns 0 .. split - 1 at `left`, the rest at `right`.
std::unique_ptr<SxImageAlphaByte> TwoLevels(int w, int h, int split, int left, int right) {
    auto mask = std::make_unique<SxImageAlphaByte>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask->data[y * w + x] = uint8_t(x < split ? left : right);
    return mask;
}

TEST(MaskSmooth, FlatMasksStayFlat) {
    // Every mode and pass count, including 0 passes, must keep a constant mask constant.
    for (uint32_t mode : {0u, 1u, 2u, 3u})
        for (uint32_t iterations : {0u, 1u, 3u}) {
            auto mask = FilledGrey(24, 17, 140);
            SxSmoothMask(mask.get(), false, mode, iterations, 0.6f, 1.0f);
            EXPECT_EQ(Bytes(*mask), std::vector<int>(24 * 17, 140)) << mode << " " << iterations;
        }
    {
        ForcedProcessors two(2);  // the median on two threads
        auto mask = FilledGrey(1100, 9, 60);  // wider than the working size: a scaled field
        SxSmoothMask(mask.get(), false, 2, 1, 0.6f, 1.0f);
        EXPECT_EQ(Bytes(*mask), std::vector<int>(1100 * 9, 60));
    }
    auto sharpened = FilledGrey(20, 20, 90);
    SxSmoothMaskSharpened(sharpened.get(), false, 0.5f);
    EXPECT_EQ(Bytes(*sharpened), std::vector<int>(400, 90));
    auto smoothed = FilledGrey(20, 20, 90);
    SxAnisotropicSmoothAlpha(smoothed.get(), 3, 0.5f, 0.4f);
    EXPECT_EQ(Bytes(*smoothed), std::vector<int>(400, 90));
}

TEST(MaskSmooth, SmoothingKeepsAlphaAndTheValueRange) {
    auto img = TexturedRgba(30, 20);
    SxAnisotropicSmoothRgba(img.get(), 2, 0.8f, 0.5f);
    // TexturedRgba gives pixel i the alpha i * 3, low 8 bits, so alpha is checked pixel by pixel
    // after smoothing.
    for (int i = 0; i < 600; ++i) EXPECT_EQ(img->pixels[i].alpha, uint8_t(i * 3));

    auto flat = MakeFilled(15, 11, SxMakeColorWord(4, 30, 60, 90));
    // Zero passes on a flat image leave every word as it was.
    SxAnisotropicSmoothRgba(flat.get(), 0, 0.8f, 0.5f);
    EXPECT_EQ(Words(*flat), std::vector<SxColorWord>(165, SxMakeColorWord(4, 30, 60, 90)));

    // Equalised and stretched: both ends of 0..255 are reached.
    auto levels = TwoLevels(24, 16, 12, 70, 150);
    SxSmoothMaskSharpened(levels.get(), true, 0.5f);
    const std::vector<int> v = Bytes(*levels);
    EXPECT_EQ(*std::min_element(v.begin(), v.end()), 0);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), 255);

    auto median = TwoLevels(24, 16, 12, 0, 255);
    SxSmoothMask(median.get(), true, 1, 2, 0.6f, 1.0f);
    // For the median mode on a hard 0/255 edge, only the size is checked.
    EXPECT_EQ(median->width, 24);
}

TEST(MaskSmooth, TensorFieldSizeAndScale) {
    // A flat image has the identity field, multiplied by s = 300 / 1024.
    auto flat = MakeFilled(300, 200, SxMakeColorWord(255, 50, 50, 50));
    const SxCImgFloat working = SxTensorFieldRgba(flat.get(), false, 0.5f, 0.3f);
    // The working field is 1001 wide, with height scaled in proportion: 200 * 1001 / 300 = 667.3,
    // truncated to 667.
    EXPECT_EQ(working.width(), 1001);
    EXPECT_EQ(working.height(), 667);
    EXPECT_EQ(working.spectrum(), 3);
    // With the second argument true, the field comes at the image size, 300 x 200.
    const SxCImgFloat full = SxTensorFieldRgba(flat.get(), true, 0.5f, 0.3f);
    ASSERT_EQ(full.width(), 300);
    ASSERT_EQ(full.height(), 200);
    EXPECT_FLOAT_EQ(full(10, 10, 0, 0), 300.0f / 1024.0f);
    // Channels 0 and 2 hold the diagonal and channel 1 the off-diagonal, which is 0 here.
    EXPECT_FLOAT_EQ(full(10, 10, 0, 1), 0.0f);
    EXPECT_FLOAT_EQ(full(299, 199, 0, 2), 300.0f / 1024.0f);
    EXPECT_TRUE(SxTensorFieldRgba(nullptr, true, 0.5f, 0.3f).is_empty());
}

TEST(MaskSmooth, RefusedArgumentsChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto mask = TwoLevels(12, 10, 6, 20, 200);
    const std::vector<int> before = Bytes(*mask);
    // Each call is refused for a pass count above the limit or a non-finite value, so the mask
    // must match its earlier bytes.
    SxSmoothMask(mask.get(), false, 1, kSxMaxSmoothPasses + 1, 0.5f, 1.0f);
    SxSmoothMask(mask.get(), false, 1, 1, nan, 1.0f);
    SxSmoothMaskSharpened(mask.get(), true, nan);
    SxAnisotropicSmoothAlpha(mask.get(), 2, 0.5f, nan);
    SxGradientMagnitudeAlpha(mask.get(), false, nan, 1.0f);
    SxGradientMagnitudeAlpha(mask.get(), false, 0.0f, std::numeric_limits<float>::infinity());
    SxWatershedMask(mask.get(), nan, 0.0f);
    EXPECT_EQ(Bytes(*mask), before);
    auto img = TexturedRgba(8, 8);
    const auto words = Words(*img);
    SxAnisotropicSmoothRgba(img.get(), int32_t(kSxMaxSmoothPasses) + 1, 0.5f, 0.5f);
    SxGradientMagnitudeRgba(img.get(), true, nan, 1.0f);
    EXPECT_EQ(Words(*img), words);
    // Null, empty and empty-float inputs are accepted, and the empty float image stays empty.
    SxSmoothMask(nullptr, true, 1, 1, 0.5f, 1.0f);
    SxImageAlphaByte empty;
    SxSmoothMaskSharpened(&empty, true, 0.5f);
    SxCImgFloat none;
    SxGradientMagnitude(none, true, 1.0f, 1.0f);
    EXPECT_TRUE(none.is_empty());
}

TEST(GradientMagnitude, FlatImagesHaveNone) {
    struct Case {
        float sigma, power;
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{1.5f, 1.0f}, Case{0.0f, 2.0f}}) {
        auto img = MakeFilled(9, 7, SxMakeColorWord(123, 200, 10, 99));
        SxGradientMagnitudeRgba(img.get(), false, c.sigma, c.power);
        // Colour gradients go to 0 while alpha 123 is kept.
        EXPECT_EQ(Words(*img), std::vector<SxColorWord>(63, SxMakeColorWord(123, 0, 0, 0))) << c.sigma;
        auto mask = FilledGrey(9, 7, 77);
        SxGradientMagnitudeAlpha(mask.get(), false, c.sigma, c.power);
        EXPECT_EQ(Bytes(*mask), std::vector<int>(63, 0)) << c.sigma;
    }
}

TEST(GradientMagnitude, StrongEdgesClampInsteadOfWrapping) {
    // A white square on black, power 4: the colour sum times 85 and the
    // Sobel magnitude times 255 pass 255 at the edges.
    auto img = MakeFilled(12, 12, SxMakeColorWord(255, 0, 0, 0));
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x) img->SetPixel(SxMakeColorWord(255, 255, 255, 255), x, y);
    // The float reference computes the same magnitude at power 4 without converting to bytes.
    SxCImgFloat reference = SxRgbaToCImgFloat(img.get());
    SxGradientMagnitude(reference, false, 0.0f, 4.0f);
    SxImageAlphaByte grey(*img);
    SxCImgFloat sobel = SxAlphaToCImgFloat(&grey);
    // The RGBA image converted to one byte per pixel feeds scheme 2 at power 1. This is the
    // unclamped Sobel value used for comparison.
    ASSERT_TRUE(SxGradientMagnitudeScheme(sobel, false, 0.0f, 1.0f, 2));

    SxGradientMagnitudeRgba(img.get(), false, 0.0f, 4.0f);
    SxGradientMagnitudeAlpha(&grey, false, 0.0f, 1.0f);
    int over = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // Where the reference sum times 85 passes 255, the byte output must read 255 rather
            // than a wrapped small value.
            const float sum = (reference(x, y, 0, 0) + reference(x, y, 0, 1) + reference(x, y, 0, 2)) * 85.0f;
            if (sum > 255.0f) {
                ++over;
                EXPECT_EQ(img->GetRow(y)[x].red, 255) << x << "," << y;
            }
            if (sobel(x, y) * 255.0f > 255.0f) {
                ++over;
                EXPECT_EQ(grey.GetRow(y)[x], 255) << x << "," << y;
            }
        }
    // At least one clamped pixel must occur, or the loop above would check nothing.
    EXPECT_GT(over, 0);
}

TEST(WatershedMask, SeedsFlatAreasAndKeepsZeroSeeds) {
    struct Case {
        const char* name;
        int left, right;
        float threshold, sigma;
    };
    // Flat areas are seeded (plateaus), and a seed of value 0 is a label like
    // any other: a sharp two-level mask comes back as it was.
    for (const Case& c : {Case{"flat", 180, 180, 10.0f, 0.0f}, Case{"two levels", 40, 220, 100.0f, 0.0f},
                          Case{"zero side", 0, 200, 100.0f, 0.0f}}) {
        // Fourteen columns split at 7: seven at left and seven at right.
        auto mask = TwoLevels(14, 9, 7, c.left, c.right);
        const std::vector<int> before = Bytes(*mask);
        SxWatershedMask(mask.get(), c.threshold, c.sigma);
        EXPECT_EQ(Bytes(*mask), before) << c.name;
    }
    // Threshold 0 sets no seed: all 0.
    auto mask = TwoLevels(14, 9, 7, 40, 220);
    SxWatershedMask(mask.get(), 0.0f, 0.0f);
    EXPECT_EQ(Bytes(*mask), std::vector<int>(126, 0));
    // Blurred (sigma 1), a bright square's gradient has its minimum inside
    // the square, while the background's falls toward the border, where no
    // seed is set: the square's blurred centre value spreads everywhere.
    auto square = FilledGrey(24, 24, 30);
    for (int y = 8; y < 16; ++y)
        for (int x = 8; x < 16; ++x) square->data[y * 24 + x] = 230;
    SxWatershedMask(square.get(), 60.0f, 1.0f);
    const std::vector<int> v = Bytes(*square);
    EXPECT_EQ(std::set<int>(v.begin(), v.end()).size(), size_t(1));
    // The one remaining value comes from the bright square, so it is above 128.
    EXPECT_GT(v.front(), 128);
}

TEST(WatershedMask, NarrowMasksStayUnchanged) {
    for (auto [w, h] : {std::pair{2, 9}, std::pair{9, 2}, std::pair{1, 1}}) {
        auto mask = TwoLevels(w, h, 1, 10, 250);
        const std::vector<int> before = Bytes(*mask);
        // With threshold 255, masks at most two pixels across come back unchanged.
        SxWatershedMask(mask.get(), 255.0f, 0.0f);
        EXPECT_EQ(Bytes(*mask), before) << w << "x" << h;
    }
    // A null mask is accepted.
    SxWatershedMask(nullptr, 10.0f, 0.0f);
}

}  // namespace
