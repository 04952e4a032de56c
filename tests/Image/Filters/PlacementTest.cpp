/*
 * Tests the drawing and placement routines. SxDrawImageAt composites a source over a destination
 * at a float position and a given size, scaling the source and clipping it to the destination.
 * SxDrawColoredMaskAt blends one colour through a grey coverage mask. SxPlaceOverlay and
 * SxPlaceOverlayAlpha put an overlay at a numbered corner relative to a reference size, and
 * SxQuadrantOffset computes the shift for a corner. The first value given to SxRgbaBytes and
 * SxMakeColorWord is the alpha, as the transparent-destination and zero-alpha cases show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Image/Filters/SxPlacement.h"
#include "support/TestImages.h"

namespace {

TEST(Placement, DrawImageAtCompositesOver) {
    struct Case {
        SxRgbaBytes dest, source, expected;
    };
    // Tracing the first case: source alpha 128 over an opaque 100 gives 100 + (200 - 100) * 128 /
    // 255 = 150.2, truncated to 150, and the alpha stays 255. A source alpha of 0 leaves the
    // destination as it was, and an opaque source replaces it, alpha included.
    const Case cases[] = {
        {SxRgbaBytes(255, 100, 100, 100), SxRgbaBytes(128, 200, 200, 200), SxRgbaBytes(255, 150, 150, 150)},
        {SxRgbaBytes(255, 100, 0, 0), SxRgbaBytes(0, 200, 200, 200), SxRgbaBytes(255, 100, 0, 0)},
        {SxRgbaBytes(10, 100, 0, 0), SxRgbaBytes(255, 1, 2, 3), SxRgbaBytes(255, 1, 2, 3)},
        // k = 0 for a transparent destination: the source colour at its own alpha.
        {SxRgbaBytes(0, 9, 9, 9), SxRgbaBytes(41, 255, 255, 255), SxRgbaBytes(41, 255, 255, 255)},
    };
    for (const Case& c : cases) {
        SxImageRgbaBytes dst(1, 1), src(1, 1);
        dst.pixels[0] = c.dest;
        src.pixels[0] = c.source;
        const SxPoint at(0, 0);
        // A 1 x 1 size matches both images, so each case draws one unscaled pixel.
        SxDrawImageAt(&dst, &src, 1, 1, &at);
        EXPECT_EQ(dst.pixels[0], c.expected) << Describe(SxColorWordOf(c.source));
    }
}

TEST(Placement, FractionalPositionsAndClipping) {
    auto src = MakeImage(2, 2, {0x010101FFu, 0x020202FFu, 0x030303FFu, 0x040404FFu});
    SxImageRgbaBytes dst(4, 4);
    const SxPoint half(0.5f, 0.5f);
    SxDrawImageAt(&dst, src.get(), 2, 2, &half);
    // Rows and columns 0, 1, 2 (c < 0.5 + 2); source index trunc(c - 0.5).
    EXPECT_EQ(Words(dst), (std::vector<SxColorWord>{0x010101FFu, 0x010101FFu, 0x020202FFu, 0,   //
                                                    0x010101FFu, 0x010101FFu, 0x020202FFu, 0,   //
                                                    0x030303FFu, 0x030303FFu, 0x040404FFu, 0,   //
                                                    0, 0, 0, 0}));
    SxImageRgbaBytes clipped(2, 2);
    const SxPoint offLeft(-1.0f, 1.0f);
    // Drawn from (-1, 1) at 2 x 2, only destination column 0 of row 1 is covered. It maps to
    // source (1, 0), the second word, and every other pixel stays zero.
    SxDrawImageAt(&clipped, src.get(), 2, 2, &offLeft);
    EXPECT_EQ(Words(clipped), (std::vector<SxColorWord>{0, 0, 0x020202FFu, 0}));
    // A NaN position and positions far beyond int range must draw nothing; the check below finds
    // the image unchanged.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), 3e9f, -3e9f}) {
        const SxPoint p(bad, 0);
        SxDrawImageAt(&clipped, src.get(), 2, 2, &p);
    }
    // A zero or negative draw width must likewise draw nothing.
    SxDrawImageAt(&clipped, src.get(), 0, 2, &offLeft);
    SxDrawImageAt(&clipped, src.get(), -2, 2, &offLeft);
    EXPECT_EQ(Words(clipped), (std::vector<SxColorWord>{0, 0, 0x020202FFu, 0}));
}

TEST(Placement, DrawImageAtScalesASourceOfAnotherSize) {
    auto src = MakeFilled(1, 1, 0x804020FFu);
    SxImageRgbaBytes dst(3, 3);
    const SxPoint at(1, 1);
    // The 1 x 1 source is stretched to 2 x 2 at (1, 1), covering pixels (1, 1) through (2, 2) and
    // leaving (0, 0) empty.
    SxDrawImageAt(&dst, src.get(), 2, 2, &at);
    EXPECT_EQ(dst.GetPixel(1, 1), SxColorWordOf(src->pixels[0]));
    EXPECT_EQ(dst.GetPixel(2, 2), SxColorWordOf(src->pixels[0]));
    EXPECT_EQ(dst.GetPixel(0, 0), 0u);
    EXPECT_EQ(src->width, 1) << "the caller's source is not resized";
}

TEST(Placement, ColouredMask) {
    auto mask = MakeGrey(2, 1, {255, 128});
    SxImageRgbaBytes dst(2, 1);
    dst.Fill(SxMakeColorWord(255, 0, 0, 0));
    const SxPoint at(0, 0);
    SxDrawColoredMaskAt(&dst, mask.get(), SxMakeColorWord(0, 200, 100, 50), 2, 1, &at);
    EXPECT_EQ(Words(dst), std::vector<SxColorWord>(2, SxMakeColorWord(255, 0, 0, 0))) << "colour alpha 0 draws nothing";
    SxDrawColoredMaskAt(&dst, mask.get(), SxMakeColorWord(255, 200, 100, 50), 2, 1, &at);
    // Full coverage with an opaque colour writes the colour itself.
    EXPECT_EQ(dst.pixels[0], SxRgbaBytes(255, 200, 100, 50));
    // Coverage 128 over opaque black: (0 * 127 + 200 * 128) / 255.
    EXPECT_EQ(dst.pixels[1], SxRgbaBytes(255, 100, 50, 25));
}

TEST(Placement, OverlayCornersAtTheReferenceSizeCopyTheWholeOverlay) {
    auto overlay = MakeImage(2, 2, {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u});
    for (int corner = 1; corner <= 4; ++corner) {
        SxImageRgbaBytes dst(2, 2);
        // With the reference size equal to the 2 x 2 destination, the overlay fills the
        // destination whatever the corner.
        SxPlaceOverlay(&dst, overlay.get(), corner, 4, 2.0, 2.0);
        EXPECT_EQ(Words(dst), Words(*overlay)) << corner;
    }
    SxImageRgbaBytes stretched(2, 2);
    // Corner 0 with mode 1 and zero reference sizes still draws, unlike corner 0 with mode 4 in
    // the next test.
    SxPlaceOverlay(&stretched, overlay.get(), 0, 1, 0.0, 0.0);
    EXPECT_EQ(Words(stretched), Words(*overlay));
}

TEST(Placement, OverlayArgumentsThatDrawNothing) {
    auto overlay = MakeFilled(4, 4, 0xFFFFFFFFu);
    struct Case {
        int corner;
        uint32_t mode;
        double refW, refH;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case has one bad argument: corner 0, 5 or -1, mode 2 or 0, or a reference size that is
    // zero, negative, NaN or infinite. Every one must leave the destination empty.
    const Case cases[] = {{0, 4, 4, 4},   {5, 4, 4, 4},  {-1, 4, 4, 4}, {1, 2, 4, 4},   {1, 0, 4, 4},
                          {1, 4, 0, 4},   {1, 4, 4, 0},  {1, 4, -4, 4}, {1, 4, nan, 4}, {1, 4, 4, HUGE_VAL}};
    for (const Case& c : cases) {
        SxImageRgbaBytes dst(4, 4);
        SxPlaceOverlay(&dst, overlay.get(), c.corner, c.mode, c.refW, c.refH);
        EXPECT_EQ(Words(dst), std::vector<SxColorWord>(16, 0u)) << c.corner << " " << c.mode << " " << c.refW;
        SxImageAlphaByte grey(4, 4), greyOverlay(4, 4);
        std::fill(greyOverlay.data, greyOverlay.data + 16, 255);
        // The grey variant takes no mode, so only the mode-4 cases are repeated for it.
        if (c.mode == 4) {
            SxPlaceOverlayAlpha(&grey, &greyOverlay, c.corner, c.refW, c.refH);
            EXPECT_EQ(Bytes(grey), std::vector<int>(16, 0));
        }
    }
}

TEST(Placement, GreyOverlayCornerKeepsItsCorner) {
    auto overlay = MakeGrey(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    SxImageAlphaByte same(4, 4);
    // Corner 4 at the destination's own size copies every byte in place.
    SxPlaceOverlayAlpha(&same, overlay.get(), 4, 4.0, 4.0);
    EXPECT_EQ(Bytes(same), Bytes(*overlay));
}

TEST(Placement, QuadrantOffset) {
    struct Case {
        int corner;
        uint32_t mode;
        double x, y, w, h;
        float ox, oy;
    };
    // With corner 4 and mode 4 the offset is (w - x, h - y) = (1000 - 800, 1000 - 600) = (200,
    // 400). Corner 2 keeps only the x part, corner 3 only the y part and corner 1 neither. Mode 1
    // or a zero width gives (0, 0).
    const Case cases[] = {
        {4, 4, 800, 600, 1000, 1000, 200, 400}, {2, 4, 800, 600, 1000, 1000, 200, 0},
        {3, 4, 800, 600, 1000, 1000, 0, 400},   {1, 4, 800, 600, 1000, 1000, 0, 0},
        {4, 1, 800, 600, 1000, 1000, 0, 0},     {4, 4, 800, 600, 0, 1000, 0, 0},
        {4, 4, 1000, 1000, 1000, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        const SxPoint p = SxQuadrantOffset(c.corner, c.mode, c.x, c.y, c.w, c.h);
        EXPECT_EQ(p.x, c.ox) << c.corner << " " << c.mode;
        EXPECT_EQ(p.y, c.oy) << c.corner << " " << c.mode;
    }
}

}  // namespace
