// The brush cursor's picture: its size at a zoom, its hot spot, its pixels
// from the dab, the kept picture and the outline for dabs too large for a
// cursor.

#include <gtest/gtest.h>

#include <memory>

#include "App/BrushCursor.h"
#include "Image/Strokes/SxBrush.h"

namespace {

// Builds the dab up front, so each test's brush already holds its image before a cursor is made
// from it.
std::unique_ptr<SxBrush> RoundBrush(float size) {
    auto brush = std::make_unique<SxBrush>();
    brush->size = size;
    brush->softness = 1.0f;
    brush->opacity = 0.5f;
    brush->BuildBrushImage();
    return brush;
}

TEST(BrushCursorTest, PictureIsTheDabInWhiteWithAGreyRim) {
    auto brush = RoundBrush(10.0f);
    BrushCursorPicture cursor;
    const BrushCursorShape shape = cursor.Make(brush.get(), 1.0f);
    // At zoom 1 the side equals the brush size, and the hot spot is half of it: 10 / 2 = 5.
    ASSERT_EQ(shape.picture.size(), QSize(10, 10));
    EXPECT_EQ(shape.hotSpot, QPoint(5, 5));
    EXPECT_EQ(shape.outlineDiameter, 0);
    EXPECT_EQ(shape.picture.format(), QImage::Format_ARGB32) << "straight alpha";
    // Worked pixels: the centre holds the dab's peak 127, the corner lies
    // outside the dab.
    EXPECT_EQ(shape.picture.pixel(5, 5), qRgba(255, 255, 255, 127));
    // The corner's dab value is 0, and 0 falls under the rim rule, so it is grey 150 with no
    // alpha.
    EXPECT_EQ(shape.picture.pixel(0, 0), qRgba(150, 150, 150, 0));
    // Every pixel: alpha from the dab, grey where the dab is 25 or less.
    const SxImageAlphaByte* dab = brush->GetScaledBrushImage(1.0f, 0.0f);
    int faint = 0;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            // The dab is read with a row stride of 10, the same as the picture's side at zoom 1.
            const int v = dab->data[y * 10 + x];
            const int grey = v <= 25 ? 150 : 255;
            if (v > 0 && v <= 25) ++faint;
            ASSERT_EQ(shape.picture.pixel(x, y), qRgba(grey, grey, grey, v)) << x << "," << y;
        }
    }
    EXPECT_GT(faint, 0) << "the fixture has a faint rim";
    // Boundary values of the rim rule.
    SxImageAlphaByte values(3, 1);
    values.data[0] = 25;
    values.data[1] = 26;
    values.data[2] = 0;
    SxImageRgbaBytes picture(3, 1);
    BrushCursorPicture::Fill(values, &picture);
    // SxRgbaBytes takes alpha first: 25 is the last grey value, 26 the first white one, and 0 is
    // grey too.
    EXPECT_EQ(picture.pixels[0], SxRgbaBytes(25, 150, 150, 150));
    EXPECT_EQ(picture.pixels[1], SxRgbaBytes(26, 255, 255, 255));
    EXPECT_EQ(picture.pixels[2], SxRgbaBytes(0, 150, 150, 150));
}

// The side is size times zoom truncated, at least 1, and the hot spot is side / 2. For example, 67
// × 0.5 = 33.5 gives 33 and a hot spot of 16, and 67 × 0.01 = 0.67 gives 1 and a hot spot of 0.
TEST(BrushCursorTest, SizeAndHotSpotFollowTheZoom) {
    auto brush = RoundBrush(67.0f);
    BrushCursorPicture cursor;
    struct Case {
        float zoom;
        int side, hot;
    } cases[] = {{1.0f, 67, 33}, {2.0f, 134, 67}, {0.5f, 33, 16}, {0.01f, 1, 0},
                 {0.0f, 67, 33} /* no usable zoom counts as 1 */};
    for (const Case& k : cases) {
        const BrushCursorShape shape = cursor.Make(brush.get(), k.zoom);
        EXPECT_EQ(shape.picture.size(), QSize(k.side, k.side)) << k.zoom;
        EXPECT_EQ(shape.hotSpot, QPoint(k.hot, k.hot)) << k.zoom;
    }
}

TEST(BrushCursorTest, ThePictureIsKeptUntilTheSizeChanges) {
    auto brush = RoundBrush(20.0f);
    BrushCursorPicture cursor;
    EXPECT_EQ(cursor.picture(), nullptr);
    cursor.Make(brush.get(), 1.0f);
    const SxImageRgbaBytes* first = cursor.picture();
    ASSERT_NE(first, nullptr);
    auto same = RoundBrush(20.0f);
    cursor.Make(same.get(), 1.0f);
    // A different brush of the same size at the same zoom gets back the same kept picture pointer.
    EXPECT_EQ(cursor.picture(), first);
    cursor.Make(same.get(), 2.0f);
    // A new zoom changes the side (20 × 2), so the picture is made again.
    EXPECT_EQ(cursor.picture()->width, 40);
}

// Above 256 pixels a side, no picture is made, and the outline diameter is size times zoom. For
// example, 200 × 1.5 = 300 and 317 × 4 = 1268, while 317 × 0.5 = 158.5 still fits as 158.
TEST(BrushCursorTest, DabsTooLargeForACursorGiveTheOutline) {
    BrushCursorPicture cursor;
    struct Case {
        float size, zoom;
        int side;       // picture side, 0 for the outline
        int outline;
    } cases[] = {{256.0f, 1.0f, 256, 0}, {257.0f, 1.0f, 0, 257}, {128.0f, 2.0f, 256, 0},
                 {200.0f, 1.5f, 0, 300}, {317.0f, 0.5f, 158, 0}, {317.0f, 4.0f, 0, 1268}};
    for (const Case& k : cases) {
        auto brush = RoundBrush(k.size);
        const BrushCursorShape shape = cursor.Make(brush.get(), k.zoom);
        if (k.side) {
            EXPECT_EQ(shape.picture.size(), QSize(k.side, k.side)) << k.size << " at " << k.zoom;
            EXPECT_EQ(shape.outlineDiameter, 0);
        } else {
            EXPECT_TRUE(shape.picture.isNull()) << k.size << " at " << k.zoom;
            EXPECT_EQ(shape.outlineDiameter, k.outline);
            // The scaled dab is either never built or no wider than the cursor limit.
            EXPECT_TRUE(brush->scaledImage == nullptr || brush->scaledImage->width <= kBrushCursorMaxSide)
                << "the large dab is never made";
        }
    }
}

}  // namespace
