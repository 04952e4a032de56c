#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Image/Strokes/SxPencilBrush.h"
#include "support/TestBrushes.h"
#include "support/TestImages.h"

namespace {

int At(const SxImageAlphaByte& image, int x, int y) { return image.GetRow(y)[x]; }

std::unique_ptr<SxPencilBrush> MakePencil(float size, float softness = 1.0f, float opacity = 1.0f) {
    return MakeBrush<SxPencilBrush>(size, softness, opacity);
}

}  // namespace

TEST(PencilBrush, WorkedDabValues) {
    struct Case {
        float size;
        int x, y;
        int pencil, plain;  // the pencil's byte and the plain brush's
    };
    for (const Case c : {
             Case{9.0f, 4, 4, 128, 238},   // d = 0.707, t = 0.843: 255 x 0.505 against the smoothstep
             Case{10.0f, 5, 5, 255, 255},  // the centre of an even width: t = 1
             Case{20.0f, 15, 10, 15, 127}, // half the radius: trunc(255 / 16)
             Case{20.0f, 10, 0, 0, 0},     // on the rim
             Case{20.0f, 0, 0, 0, 0},      // beyond it
         }) {
        const auto pencil = MakePencil(c.size);
        const auto plain = MakeBrush(c.size, 1.0f, 1.0f);
        EXPECT_EQ(At(*pencil->brushImage, c.x, c.y), c.pencil) << c.size << " " << c.x << "," << c.y;
        EXPECT_EQ(At(*plain->brushImage, c.x, c.y), c.plain) << c.size << " " << c.x << "," << c.y;
    }
}

TEST(PencilBrush, DabSizesFollowTheBrush) {
    for (const float size : {0.0f, 0.5f, 1.0f, 9.0f, 10.0f, 10.01f, 37.5f}) {
        const auto pencil = MakePencil(size);
        const auto plain = MakeBrush(size, 1.0f, 1.0f);
        EXPECT_EQ(pencil->brushImage->width, plain->brushImage->width) << size;
        EXPECT_EQ(pencil->brushImage->height, plain->brushImage->height) << size;
    }
    EXPECT_EQ(At(*MakePencil(0.0f)->brushImage, 0, 0), 0);
}

TEST(PencilBrush, EveryPixelIsTheQuarticOfItsDistance) {
    // Softness 1, opacity 1: trunc(255 t^4) with t = (R - d) / R, never above
    // the plain brush's smoothstep and equal to it only where both are 0 or 255.
    for (const float size : {7.0f, 16.0f, 25.0f}) {
        const auto pencil = MakePencil(size);
        const auto plain = MakeBrush(size, 1.0f, 1.0f);
        const int w = pencil->brushImage->width;
        const float r = 0.5f * size, c = 0.5f * float(w);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x) {
                const float d = std::sqrt((float(x) - c) * (float(x) - c) + (float(y) - c) * (float(y) - c));
                const float t = (r - d) * (1.0f / r);
                const int expected = d < r ? int(t * t * t * t * 255.0f) : 0;
                const int got = At(*pencil->brushImage, x, y);
                const int soft = At(*plain->brushImage, x, y);
                ASSERT_EQ(got, expected) << size << " " << x << "," << y;
                EXPECT_LE(got, soft) << size << " " << x << "," << y;
                if (soft > 0 && soft < 255) {
                    EXPECT_LT(got, soft) << size << " " << x << "," << y;
                }
            }
    }
}

TEST(PencilBrush, InnerDiscAndOpacityAsThePlainBrush) {
    // Softness 0.5, opacity 0.5: inside the inner radius both hold
    // trunc(0.5 x 255); in the feather the pencil is the darker-edged one.
    const auto pencil = MakePencil(20.0f, 0.5f, 0.5f);
    const auto plain = MakeBrush(20.0f, 0.5f, 0.5f);
    EXPECT_EQ(At(*pencil->brushImage, 10, 10), 127);
    EXPECT_EQ(At(*pencil->brushImage, 13, 10), 127);  // d = 3 < I = 5
    // d = 7: t = (10 - 7) / 5 = 0.6, trunc(0.6^4 x 0.5 x 255) = 16 against
    // trunc(0.648 x 0.5 x 255) = 82.
    EXPECT_EQ(At(*pencil->brushImage, 10, 17), 16);
    EXPECT_EQ(At(*plain->brushImage, 10, 17), 82);
}

TEST(PencilBrush, ShapedDabKeepsTheSmoothstep) {
    auto shapeFor = [] { return MakeGrey(2, 4, {200, 100, 255, 50, 10, 255, 128, 64}); };
    SxPencilBrush pencil;
    SxBrush plain;
    for (SxBrush* b : {static_cast<SxBrush*>(&pencil), &plain}) {
        b->size = 12.0f;
        b->softness = 1.0f;
        b->opacity = 1.0f;
        b->shapeImage = shapeFor().release();
        b->BuildBrushImage();
    }
    EXPECT_EQ(Bytes(*pencil.brushImage), Bytes(*plain.brushImage));
}

TEST(PencilBrush, ScaledDabComesFromThePencilsOwnBuild) {
    // Unbuilt, the scaled request builds through the virtual call; a rebuild
    // after a size change discards the scaled dab.
    auto pencil = std::make_unique<SxPencilBrush>();
    pencil->size = 9.0f;
    pencil->softness = 1.0f;
    pencil->opacity = 1.0f;
    SxBrush* asBase = pencil.get();
    const SxImageAlphaByte* scaled = asBase->GetScaledBrushImage(1.0f, 0.0f);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(Bytes(*scaled), Bytes(*MakePencil(9.0f)->brushImage));
    pencil->size = 10.0f;
    asBase->BuildBrushImage();
    EXPECT_EQ(pencil->scaledImage, nullptr);
    EXPECT_EQ(Bytes(*pencil->brushImage), Bytes(*MakePencil(10.0f)->brushImage));
}
