// Where a whole render and each quarter put the vignette and the overlay.

#include <gtest/gtest.h>

#include "Looks/SxRenderPlacement.h"

namespace {

void ExpectRect(const SxRect& r, float l, float t, float rt, float b) {
    EXPECT_FLOAT_EQ(r.left, l);
    EXPECT_FLOAT_EQ(r.top, t);
    EXPECT_FLOAT_EQ(r.right, rt);
    EXPECT_FLOAT_EQ(r.bottom, b);
}

TEST(RenderPlacement, WholeRenderUsesTheTarget) {
    const SxRenderPlacement p = SxPlaceRender(1, 1, 101, 60, 5000, 5000, 0.9625f, 2000, 1334);
    ASSERT_TRUE(p.valid);
    EXPECT_FLOAT_EQ(p.center.x, 50.5f);
    EXPECT_FLOAT_EQ(p.center.y, 30.0f);
    EXPECT_FLOAT_EQ(p.radius.x, float(101 * double(0.9625f)));
    EXPECT_FLOAT_EQ(p.radius.y, float(60 * double(0.9625f)));
    ExpectRect(p.overlaySource, 0, 0, 2000, 1334);
}

// A 1000 x 800 picture in quarters of 560 x 460 (half plus a 60-row overlap),
// vignette factor 0.5, a 200 x 100 overlay: dx = 0.2 * 60 = 12, dy = 0.125 * 60 = 7.5.
TEST(RenderPlacement, QuarterTable) {
    struct Case {
        int piece;
        float cx, cy;
        float l, t, r, b;
    } cases[] = {
        {1, 500, 400, 0, 0, 112, 57.5f},
        {2, 60, 400, 88, 0, 200, 57.5f},
        {3, 500, 60, 0, 42.5f, 112, 100},
        {4, 60, 60, 88, 42.5f, 200, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        const SxRenderPlacement p = SxPlaceRender(c.piece, 4, 560, 460, 1000, 800, 0.5f, 200, 100);
        ASSERT_TRUE(p.valid);
        EXPECT_FLOAT_EQ(p.center.x, c.cx);
        EXPECT_FLOAT_EQ(p.center.y, c.cy);
        EXPECT_FLOAT_EQ(p.radius.x, 500.0f);  // W f and H f for every piece
        EXPECT_FLOAT_EQ(p.radius.y, 400.0f);
        ExpectRect(p.overlaySource, c.l, c.t, c.r, c.b);
    }
}

// The overlap is taken as a whole number of pixels before scaling.
TEST(RenderPlacement, OverlapIsTruncated) {
    const SxRenderPlacement p = SxPlaceRender(1, 4, 561, 400, 1001, 800, 1.0f, 1001, 800);
    ASSERT_TRUE(p.valid);
    // int(561 - 500.5) = 60, times 1001 / 1001.
    EXPECT_FLOAT_EQ(p.overlaySource.right, 500.5f + 60.0f);
    EXPECT_FLOAT_EQ(p.overlaySource.bottom, 400.0f);
}

TEST(RenderPlacement, RefusesWhatCannotBePlaced) {
    EXPECT_FALSE(SxPlaceRender(0, 4, 10, 10, 20, 20, 1, 5, 5).valid);
    EXPECT_FALSE(SxPlaceRender(5, 4, 10, 10, 20, 20, 1, 5, 5).valid);
    EXPECT_FALSE(SxPlaceRender(2, 1, 10, 10, 20, 20, 1, 5, 5).valid);
    EXPECT_FALSE(SxPlaceRender(1, 2, 10, 10, 20, 20, 1, 5, 5).valid);
    EXPECT_FALSE(SxPlaceRender(1, 4, 10, 10, 0, 20, 1, 5, 5).valid);
    EXPECT_FALSE(SxPlaceRender(1, 4, 10, 10, 20, -1, 1, 5, 5).valid);
    EXPECT_FALSE(SxPlaceRender(1, 4, 10, 10, 1.0 / 0.0, 20, 1, 5, 5).valid);
    EXPECT_FALSE(SxPlaceRender(1, 1, -1, 10, 20, 20, 1, 5, 5).valid);
    // Without an overlay picture the source rectangle is empty but the vignette is placed.
    const SxRenderPlacement p = SxPlaceRender(3, 4, 10, 12, 20, 20, 1, 0, 0);
    ASSERT_TRUE(p.valid);
    ExpectRect(p.overlaySource, 0, 0, 0, 0);
}

}  // namespace
