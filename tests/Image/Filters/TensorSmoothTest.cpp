#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Image/Filters/SxTensorSmooth.h"
#include "support/TestImages.h"

namespace {

std::unique_ptr<SxImageAlphaByte> Stripes(int w, int h) {
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->data[y * w + x] = uint8_t(((x / 3) % 2) ? 200 : 40);
    return img;
}

TEST(TensorSmooth, WorkingSize) {
    struct Case {
        int w, h, limit, ww, wh;
    };
    const Case cases[] = {{2000, 1000, 700, 701, 351}, {1000, 2000, 700, 351, 701}, {1400, 1400, 700, 701, 701},
                          {300, 200, 700, 701, 467}, {2000, 1000, 1000, 1001, 501}};
    for (const Case& c : cases) {
        int ww = 0, wh = 0;
        SxTensorWorkingSize(c.w, c.h, c.limit, &ww, &wh);
        EXPECT_EQ(ww, c.ww) << c.w << "x" << c.h;
        EXPECT_EQ(wh, c.wh) << c.w << "x" << c.h;
    }
}

TEST(TensorSmooth, DiffusionKeepsFlatImagesAndSmoothsEdges) {
    SxImageAlphaByte flat(20, 12);
    std::fill(flat.data, flat.data + 240, uint8_t(93));
    SxTensorDiffuseAlpha(&flat, 0, nullptr, 0.0f);  // strength 0: one sweep
    EXPECT_EQ(Bytes(flat), std::vector<int>(240, 93));

    auto stripes = Stripes(24, 16);
    const std::vector<int> before = Bytes(*stripes);
    SxTensorDiffuseAlpha(stripes.get(), 0, nullptr, 40.0f);
    EXPECT_NE(Bytes(*stripes), before);
    for (int v : Bytes(*stripes)) EXPECT_TRUE(v >= 40 && v <= 200) << v;

    // strength * 12 * s at most -1: no sweep at all.
    auto untouched = Stripes(24, 16);
    const float s = 24.0f / 1024.0f;
    SxTensorDiffuseAlpha(untouched.get(), 0, nullptr, -1.0f / (12.0f * s));
    SxTensorDiffuseAlpha(untouched.get(), 0, nullptr, std::numeric_limits<float>::quiet_NaN());
    SxTensorDiffuseAlpha(untouched.get(), 0, nullptr, 1e9f);
    EXPECT_EQ(Bytes(*untouched), before);
    // A field of another size is refused.
    const SxCImgFloat wrong(5, 5, 1, 3, 1.0f);
    SxTensorDiffuseAlpha(untouched.get(), 0, &wrong, 10.0f);
    EXPECT_EQ(Bytes(*untouched), before);
}

TEST(TensorSmooth, OrientedSmoothKeepsAlphaAndFlatColour) {
    auto img = MakeFilled(16, 10, SxMakeColorWord(77, 10, 120, 250));
    SxOrientedSmoothRgba(img.get(), 2.0f);
    EXPECT_EQ(Words(*img), std::vector<SxColorWord>(160, SxMakeColorWord(77, 10, 120, 250)));
    auto tiny = MakeFilled(2, 5, SxMakeColorWord(1, 2, 3, 4));
    SxOrientedSmoothRgba(tiny.get(), 2.0f);
    EXPECT_EQ(Words(*tiny), std::vector<SxColorWord>(10, SxMakeColorWord(1, 2, 3, 4)));
}

TEST(TensorSmooth, LineIntegralDirectionsAndTheirMean) {
    // Flat grey 80: each direction adds trunc(80 / N + current). With da 45,
    // 8 directions and N = 8 give 80 again; with da 50, 8 directions
    // (5, 55, ..., 355) and N = 7.2 give 11 per direction, 88 in all.
    struct Case {
        float da;
        int expected;
    };
    for (const Case& c : {Case{45.0f, 80}, Case{50.0f, 88}, Case{90.0f, 80}}) {
        auto img = MakeFilled(12, 9, SxMakeColorWord(201, 80, 80, 80));
        SxLineIntegralSmoothRgba(img.get(), nullptr, 2.0f, 0.8f, c.da, 1.0f);
        EXPECT_EQ(Words(*img), std::vector<SxColorWord>(108, SxMakeColorWord(201, uint8_t(c.expected), uint8_t(c.expected),
                                                                             uint8_t(c.expected))))
            << c.da;
    }
    // Amplitude 0: no path takes a sample and the image ends at 0.
    auto zero = MakeFilled(12, 9, SxMakeColorWord(5, 80, 90, 100));
    SxLineIntegralSmoothRgba(zero.get(), nullptr, 0.0f, 0.8f, 45.0f, 1.0f);
    EXPECT_EQ(Words(*zero), std::vector<SxColorWord>(108, SxMakeColorWord(5, 0, 0, 0)));
}

TEST(TensorSmooth, LineIntegralRefusesStepsThatWouldNotEnd) {
    auto img = MakeFilled(12, 9, SxMakeColorWord(5, 80, 90, 100));
    const auto before = Words(*img);
    SxLineIntegralSmoothRgba(img.get(), nullptr, 2.0f, 0.8f, 0.5f, 1.0f);  // da below 1
    SxLineIntegralSmoothRgba(img.get(), nullptr, 2.0f, 0.0f, 45.0f, 1.0f);  // no step length
    SxLineIntegralSmoothRgba(img.get(), nullptr, 2.0f, -1.0f, 45.0f, 1.0f);
    SxLineIntegralSmoothRgba(img.get(), nullptr, 1e12f, 0.8f, 45.0f, 1.0f);  // endless paths
    SxLineIntegralSmoothRgba(img.get(), nullptr, 2.0f, 0.8f, std::numeric_limits<float>::quiet_NaN(), 1.0f);
    EXPECT_EQ(Words(*img), before);
    // A field of another size is resized to the image: on a flat image any
    // field gives the same means, each direction adding trunc(v / 8).
    const SxCImgFloat small(4, 3, 1, 3, 1.0f);
    auto viaOwnField = CopyOf(*img);
    SxLineIntegralSmoothRgba(img.get(), &small, 2.0f, 0.8f, 45.0f, 1.0f);
    SxLineIntegralSmoothRgba(viaOwnField.get(), nullptr, 2.0f, 0.8f, 45.0f, 1.0f);
    EXPECT_EQ(Words(*img), Words(*viaOwnField));
    EXPECT_EQ(img->pixels[0], SxRgbaBytes(5, 80, 88, 96));
}

}  // namespace
