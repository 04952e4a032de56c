#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Image/Strokes/SxBrush.h"
#include "support/TestBrushes.h"
#include "support/TestImages.h"

namespace {

int At(const SxImageAlphaByte& image, int x, int y) { return image.GetRow(y)[x]; }

// A brush that plugs in another round fall-off (t^4, as a pencil would).
class QuarticBrush : public SxBrush {
public:
    void BuildBrushImage() override {
        ++builds;
        BuildDab([](float t) { return t * t * t * t; });
    }
    int builds = 0;
};

}  // namespace

TEST(Brush, DabSizeFollowsDiameter) {
    struct Case {
        float size;
        int expected;
    };
    for (const Case& c : {Case{0.0f, 1}, Case{0.5f, 1}, Case{10.0f, 10}, Case{10.01f, 11}, Case{9.0f, 9},
                          Case{50.0f, 50}, Case{-3.0f, 1}, Case{std::numeric_limits<float>::quiet_NaN(), 1}}) {
        auto brush = MakeBrush(c.size, 1.0f, 0.5f);
        ASSERT_NE(brush->brushImage, nullptr) << c.size;
        EXPECT_EQ(brush->brushImage->width, c.expected) << c.size;
        EXPECT_EQ(brush->brushImage->height, c.expected) << c.size;
        EXPECT_EQ(brush->scaledImage, nullptr);
    }
    // Size 0: the single pixel lies 0.707 from the centre, not below R = 0.
    EXPECT_EQ(At(*MakeBrush(0.0f, 1.0f, 1.0f)->brushImage, 0, 0), 0);
}

TEST(Brush, StartUpBrushDab) {
    auto brush = MakeBrush(50.0f, 1.0f, 0.5f);
    const SxImageAlphaByte& dab = *brush->brushImage;
    ASSERT_EQ(dab.width, 50);
    // The centre (25, 25) is a pixel position: its peak is trunc(0.5 * 255).
    EXPECT_EQ(At(dab, 25, 25), 127);
    EXPECT_EQ(At(dab, 24, 25), 126);
    EXPECT_EQ(At(dab, 35, 25), 82);  // d = 10, t = 0.6: (3 - 1.2) * 0.36 * 0.5 * 255
    // Nothing at or beyond the radius 25.
    EXPECT_EQ(At(dab, 0, 25), 0);
    EXPECT_EQ(At(dab, 25, 0), 0);
    EXPECT_EQ(At(dab, 0, 0), 0);
    EXPECT_EQ(At(dab, 49, 49), 0);
    int peak = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            peak = std::max(peak, At(dab, x, y));
            EXPECT_EQ(At(dab, x, y), At(dab, y, x)) << x << "," << y;
            // Mirror image about column 25 (column 0 has no partner inside the dab).
            if (x >= 1) {
                EXPECT_EQ(At(dab, 50 - x, y), At(dab, x, y)) << x << "," << y;
            }
        }
    EXPECT_EQ(peak, 127);
    // Falls off without rising again from the centre outward.
    for (int x = 26; x < 50; ++x) EXPECT_LE(At(dab, x, 25), At(dab, x - 1, 25)) << x;
}

TEST(Brush, HardDabsEvenAndOdd) {
    // The peak of an even dab sits between its middle pixels, so the disc is
    // one pixel further right and down than left and up.
    auto even = MakeBrush(4.0f, 0.0f, 1.0f);
    EXPECT_EQ(Bytes(*even->brushImage), (std::vector<int>{0, 0, 0, 0,        //
                                                          0, 255, 255, 255,  //
                                                          0, 255, 255, 255,  //
                                                          0, 255, 255, 255}));
    // Odd dabs measure from (1.5, 1.5) too: no half-pixel offset.
    auto odd = MakeBrush(3.0f, 0.0f, 1.0f);
    EXPECT_EQ(Bytes(*odd->brushImage), (std::vector<int>{0, 0, 0,  //
                                                         0, 255, 255,  //
                                                         0, 255, 255}));
    // A hard disc at half opacity holds trunc(0.5 * 255) inside, 0 outside.
    auto half = MakeBrush(9.0f, 0.0f, 0.5f);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const float d = std::sqrt((x - 4.5f) * (x - 4.5f) + (y - 4.5f) * (y - 4.5f));
            EXPECT_EQ(At(*half->brushImage, x, y), d < 4.5f ? 127 : 0) << x << "," << y;
        }
}

TEST(Brush, OpacityAboveOneSaturates) {
    auto brush = MakeBrush(4.0f, 0.0f, 2.0f);
    EXPECT_EQ(At(*brush->brushImage, 2, 2), 255);
    EXPECT_EQ(At(*brush->brushImage, 0, 0), 0);
}

TEST(Brush, DerivedBrushSuppliesItsOwnFalloff) {
    auto base = MakeBrush(9.0f, 1.0f, 1.0f);
    EXPECT_EQ(At(*base->brushImage, 4, 4), 238);

    // Unbuilt: the first scaled request builds through the virtual call.
    QuarticBrush pencil;
    pencil.size = 9.0f;
    pencil.softness = 1.0f;
    pencil.opacity = 1.0f;
    SxBrush* asBase = &pencil;
    SxImageAlphaByte* scaled = asBase->GetScaledBrushImage(1.0f, 0.0f);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(pencil.builds, 1);
    EXPECT_EQ(At(*scaled, 4, 4), 128);  // trunc(255 * 0.843^4)
    // Built once only.
    asBase->GetScaledBrushImage(1.0f, 0.0f);
    EXPECT_EQ(pencil.builds, 1);
}

TEST(Brush, ShapedDabs) {
    {
        // A shape twice as tall as wide gives a dab twice as tall; the shape
        // scales the round fall-off and is not multiplied by 255 again.
        auto brush = std::make_unique<SxBrush>();
        brush->size = 20.0f;
        brush->softness = 0.0f;
        brush->opacity = 1.0f;
        brush->shapeImage = new SxImageAlphaByte(10, 20);
        std::fill_n(brush->shapeImage->data, 200, SxAlphaByte(200));
        brush->BuildBrushImage();
        ASSERT_EQ(brush->brushImage->width, 20);
        ASSERT_EQ(brush->brushImage->height, 40);
        EXPECT_EQ(At(*brush->brushImage, 10, 20), 200);
        EXPECT_EQ(At(*brush->brushImage, 10, 2), 0);  // outside the disc of radius 10
    }
    {
        // A 2 x 1 shape on an 8-wide dab: columns 0..6 sample shape column 0,
        // column 7 the last one; the single row is sampled at row 0 throughout.
        auto brush = std::make_unique<SxBrush>();
        brush->size = 8.0f;
        brush->softness = 0.0f;
        brush->opacity = 1.0f;
        brush->shapeImage = MakeGrey(2, 1, {100, 200}).release();
        brush->BuildBrushImage();
        ASSERT_EQ(brush->brushImage->width, 8);
        ASSERT_EQ(brush->brushImage->height, 4);
        // Centre (4, 2), radius 4: only column 0 lies on or outside the rim.
        EXPECT_EQ(Bytes(*brush->brushImage), (std::vector<int>{0, 100, 100, 100, 100, 100, 100, 200,  //
                                                                0, 100, 100, 100, 100, 100, 100, 200,  //
                                                                0, 100, 100, 100, 100, 100, 100, 200,  //
                                                                0, 100, 100, 100, 100, 100, 100, 200}));
    }
    {
        // A 1-pixel-wide shape is read at column 0 (no division by zero on a 1-wide dab).
        auto brush = std::make_unique<SxBrush>();
        brush->size = 1.0f;
        brush->softness = 0.0f;
        brush->opacity = 1.0f;
        brush->shapeImage = MakeGrey(1, 3, {10, 20, 30}).release();
        brush->BuildBrushImage();
        ASSERT_EQ(brush->brushImage->width, 1);
        ASSERT_EQ(brush->brushImage->height, 3);
    }
    {
        // A shape without pixels cannot be sampled: the dab is round.
        auto brush = std::make_unique<SxBrush>();
        brush->size = 6.0f;
        brush->softness = 0.0f;
        brush->opacity = 1.0f;
        brush->shapeImage = new SxImageAlphaByte(0, 5);
        brush->BuildBrushImage();
        EXPECT_EQ(brush->brushImage->width, 6);
        EXPECT_EQ(brush->brushImage->height, 6);
        EXPECT_EQ(At(*brush->brushImage, 3, 3), 255);
    }
}

TEST(Brush, ScaledDabCache) {
    auto brush = MakeBrush(20.0f, 1.0f, 1.0f);
    SxImageAlphaByte* tiny = brush->GetScaledBrushImage(0.01f, 0.0f);
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->width, 1);
    EXPECT_EQ(tiny->height, 1);
    EXPECT_EQ(brush->GetScaledBrushImage(0.01f, 1.0f), tiny);  // second float ignored, same image

    // Scale 1: a copy of the dab, byte for byte.
    SxImageAlphaByte* same = brush->GetScaledBrushImage(1.0f, 0.0f);
    ASSERT_NE(same, brush->brushImage);
    EXPECT_EQ(Bytes(*same), Bytes(*brush->brushImage));

    // A rebuild discards the cache: new values even at the same size.
    brush->opacity = 0.5f;
    brush->BuildBrushImage();
    EXPECT_EQ(brush->scaledImage, nullptr);
    SxImageAlphaByte* rebuilt = brush->GetScaledBrushImage(1.0f, 0.0f);
    EXPECT_EQ(Bytes(*rebuilt), Bytes(*brush->brushImage));
    EXPECT_EQ(At(*rebuilt, 10, 10), 127);

    // Scales that make no size give a 1 x 1 dab.
    for (float s : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SxImageAlphaByte* img = brush->GetScaledBrushImage(s, 0.0f);
        EXPECT_EQ(img->width, 1) << s;
        EXPECT_EQ(img->height, 1) << s;
    }

    auto big = MakeBrush(25.0f, 1.0f, 1.0f);
    SxImageAlphaByte* doubled = big->GetScaledBrushImage(2.0f, 0.0f);
    EXPECT_EQ(doubled->width, 50);
    EXPECT_EQ(doubled->height, 50);
}

TEST(Brush, ScaledDabIsBilinear) {
    // Whole-size rectangles: destination column x samples source column x / 2.
    FixedDabBrush brush(2, 1, {0, 200});
    SxImageAlphaByte* scaled = brush.GetScaledBrushImage(2.0f, 0.0f);
    ASSERT_EQ(scaled->width, 4);
    ASSERT_EQ(scaled->height, 2);
    EXPECT_EQ(Bytes(*scaled), (std::vector<int>{0, 100, 200, 200, 0, 100, 200, 200}));
}

TEST(Brush, ScaledValue) {
    auto brush = MakeBrush(50.0f, 1.0f, 0.5f);
    EXPECT_EQ(brush->GetScaledValue(25.0f, 25.0f), 0);  // no scaled dab yet
    brush->GetScaledBrushImage(1.0f, 0.0f);
    EXPECT_EQ(brush->GetScaledValue(25.9f, 25.2f), 127);
    EXPECT_EQ(brush->GetScaledValue(35.5f, 25.0f), 82);
    EXPECT_EQ(brush->GetScaledValue(-0.5f, 25.0f), At(*brush->brushImage, 0, 25));
    // Outside the dab, or not a number: 0.
    EXPECT_EQ(brush->GetScaledValue(50.0f, 25.0f), 0);
    EXPECT_EQ(brush->GetScaledValue(25.0f, -1.0f), 0);
    EXPECT_EQ(brush->GetScaledValue(std::numeric_limits<float>::quiet_NaN(), 25.0f), 0);
    EXPECT_EQ(brush->GetScaledValue(1e30f, 25.0f), 0);
}
