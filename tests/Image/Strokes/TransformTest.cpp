/*
 * Checks the rectangle transform, given by centre, angle and size, and the four-corner quad
 * transform, both mapping between image coordinates and a unit (s, t) square. Every rectangle here
 * has Update called after construction and before its corners, frame or maps are read. The tests
 * trace round trips through ForwardMap and InverseMap, coverage with and without antialiasing, the
 * integer bounding rectangle, rescaling, and degenerate shapes whose frame is invalid. A last test
 * covers the helper that expresses a point in a segment's frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "Image/Strokes/SxTransform.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 100 x 100 upright square centred at (50, 50), so it spans 0..100 on both axes.
SxTransform Square100() {
    SxTransform t(SxPoint(50, 50), 0.0, SxPoint(100, 100));
    t.Update();
    return t;
}

// Forward then inverse over a 3 x 3 grid of (s, t) gives the grid back.
template <typename T>
void ExpectRoundTrip(const T& transform) {
    // Works for any type whose maps take coordinate pointers, so rectangle and quad share it; the
    // 1e-5 tolerance allows for float rounding.
    for (float s : {0.0f, 0.3f, 1.0f})
        for (float u : {0.0f, 0.6f, 1.0f}) {
            float x = s, y = u;
            transform.ForwardMap(&x, &y);
            transform.InverseMap(&x, &y);
            EXPECT_NEAR(x, s, 1e-5f);
            EXPECT_NEAR(y, u, 1e-5f);
        }
}

TEST(Transform, UprightCornersAndMaps) {
    const SxTransform t = Square100();
    // Corner i takes its x from bit 1 and its y from bit 0: corner 1 is (0, 100), corner 2 is
    // (100, 0).
    const float expect[4][2] = {{0, 0}, {0, 100}, {100, 0}, {100, 100}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t.Corner(i).x, expect[i][0]) << i;
        EXPECT_EQ(t.Corner(i).y, expect[i][1]) << i;
    }
    // Indices 4 and -1 lie outside 0..3; the test expects 0 in the coordinate it reads.
    EXPECT_EQ(t.Corner(4).x, 0.0f);
    EXPECT_EQ(t.Corner(-1).y, 0.0f);
    // An upright rectangle has no shear and no bend in its frame.
    EXPECT_EQ(t.Frame().shear, 0.0f);
    EXPECT_EQ(t.Frame().bendS, 0.0f);
    EXPECT_EQ(t.Frame().bendT, 0.0f);

    float x = 25, y = 75;
    // (25, 75) in a 100-square at the origin maps to s = 0.25, t = 0.75.
    t.InverseMap(&x, &y);
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(y, 0.75f);
    t.ForwardMap(&x, &y);
    EXPECT_FLOAT_EQ(x, 25.0f);
    EXPECT_FLOAT_EQ(y, 75.0f);
}

TEST(Transform, RotatedRoundTrip) {
    SxTransform t(SxPoint(40, 30), 0.7, SxPoint(60, 20));
    t.Update();
    ExpectRoundTrip(t);
    // Positive angles turn counter-clockwise on a y-down image: the top edge
    // (c0 to c2) rises to the right.
    EXPECT_LT(t.Corner(2).y, t.Corner(0).y);
}

TEST(Transform, Coverage) {
    const SxTransform t = Square100();
    struct Case {
        bool antialias;
        float x, y, expect;
    } cases[] = {
        {false, 100.0f, 100.0f, 1.0f},  // borders are inside
        {false, 100.5f, 50.0f, 0.0f},
        {true, 99.5f, 50.0f, 7.0f / 9.0f},
        {true, 50.0f, 50.0f, 1.0f},
        {false, kNaN, 50.0f, 0.0f},
        {true, kNaN, kNaN, 0.0f},
    };
    // Without antialiasing the far corner (100, 100) counts as inside and half a pixel past the
    // edge as outside. Antialiasing gives a fraction, 7/9 half a pixel inside the right edge, and
    // NaN coordinates give 0.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(t.Coverage(c.antialias, c.x, c.y), c.expect) << c.x;
}

TEST(Transform, BoundingRectAndFitScale) {
    SxTransform t(SxPoint(3.6f, 13), 0.0, SxPoint(14.6f, 15.6f));
    t.Update();
    // Corner 0 is the centre minus half the size: 3.6 - 7.3 = -3.7; corner 3's y is 13 + 7.8 =
    // 20.8.
    EXPECT_FLOAT_EQ(t.Corner(0).x, -3.7f);
    EXPECT_FLOAT_EQ(t.Corner(3).y, 20.8f);
    const SxRect r = t.BoundingRect();
    // Each edge is the corner extreme truncated toward zero: -3.7 to -3, 5.2 to 5, 10.9 to 10 and
    // 20.8 to 20.
    EXPECT_EQ(r.left, -3.0f);
    EXPECT_EQ(r.top, 5.0f);
    EXPECT_EQ(r.right, 10.0f);
    EXPECT_EQ(r.bottom, 20.0f);

    struct Case {
        int mode;
        float cx, cy, w, h;
    } cases[] = {
        {1, 25, 50, 50, 100}, {2, 50, 50, 100, 100}, {3, 25, 25, 50, 50}, {4, 25, 50, 50, 50}, {9, 50, 50, 100, 100},
    };
    for (const Case& c : cases) {
        SxTransform f = Square100();
        // Old size (200, 100) against new (100, 100) gives factors 0.5 in x and 1 in y. Mode 1
        // scales centre and size per axis and mode 3 scales both by 0.5. Mode 4 scales the centre
        // per axis but the size by 0.5 on both axes. Mode 2 and the unknown mode 9 leave the
        // square unchanged with these sizes.
        f.FitScale(SxPoint(100, 100), SxPoint(200, 100), c.mode);
        EXPECT_EQ(f.center.x, c.cx) << c.mode;
        EXPECT_EQ(f.center.y, c.cy) << c.mode;
        EXPECT_EQ(f.size.x, c.w) << c.mode;
        EXPECT_EQ(f.size.y, c.h) << c.mode;
    }
    for (SxPoint old : {SxPoint(0, 100), SxPoint(100, 0), SxPoint(kNaN, 1)}) {
        SxTransform f = Square100();
        // An old size with a zero or NaN component must leave the size at 100.
        f.FitScale(SxPoint(100, 100), old, 1);
        EXPECT_EQ(f.size.x, 100.0f);
    }
}

TEST(Transform, DegenerateShapesHaveNoInverse) {
    // A zero or NaN dimension makes the frame invalid; then InverseMap leaves the point as it was
    // and Coverage returns 0.
    for (SxPoint size : {SxPoint(0, 10), SxPoint(10, 0), SxPoint(0, 0), SxPoint(kNaN, 5)}) {
        SxTransform t(SxPoint(5, 5), 0.0, size);
        t.Update();
        EXPECT_FALSE(t.Frame().valid);
        float x = 3, y = 4;
        t.InverseMap(&x, &y);
        EXPECT_EQ(x, 3.0f);
        EXPECT_EQ(y, 4.0f);
        EXPECT_EQ(t.Coverage(true, 5, 5), 0.0f);
    }
    // Destroyed through the base pointer.
    std::unique_ptr<SxTransform> owned = std::make_unique<SxTransform>();
    // A default-constructed transform has a valid frame after Update.
    owned->Update();
    EXPECT_TRUE(owned->Frame().valid);
}

TEST(QuadTransform, MapsScaleAndCorners) {
    // Corners come in the same order as the rectangle's: c0 (0, 0), c1 (0, 10), c2 (20, 0), c3
    // (30, 10). The quad is valid right after construction, with no Update call.
    SxQuadTransform q(SxPoint(0, 0), SxPoint(0, 10), SxPoint(20, 0), SxPoint(30, 10));
    EXPECT_TRUE(q.Frame().valid);
    ExpectRoundTrip(q);
    float x = 20, y = 0;
    q.InverseMap(&x, &y);
    EXPECT_FLOAT_EQ(x, 1.0f);
    // outputScale multiplies the (s, t) that InverseMap returns, so c3 maps to (2, 4) instead of
    // (1, 1), and ForwardMap takes those scaled values back to 30.
    q.outputScale = SxPoint(2, 4);
    x = 30, y = 10;
    q.InverseMap(&x, &y);
    EXPECT_FLOAT_EQ(x, 2.0f);
    EXPECT_FLOAT_EQ(y, 4.0f);
    q.ForwardMap(&x, &y);
    EXPECT_FLOAT_EQ(x, 30.0f);

    // Center is the mean of the corners: (0 + 0 + 20 + 30) / 4 = 12.5.
    EXPECT_EQ(q.Center().x, 12.5f);
    EXPECT_EQ(q.Corner(2).x, 20.0f);
    q.SetCorner(7, SxPoint(1, 1));
    q.SetCorner(1, SxPoint(-1, 10));
    EXPECT_EQ(q.Corner(1).x, -1.0f);
    const SxPoint in(10, 5), out(25, 5);
    EXPECT_TRUE(q.ContainsBounds(&in));
    // (25, 5) lies on the edge from c2 (20, 0) to c3 (30, 10) and is expected outside.
    EXPECT_FALSE(q.ContainsBounds(&out));
    EXPECT_FALSE(q.ContainsBounds(nullptr));

    // All four corners lie on y = 0, so the quad has no area and no inverse.
    SxQuadTransform flat(SxPoint(0, 0), SxPoint(5, 0), SxPoint(10, 0), SxPoint(15, 0));
    EXPECT_FALSE(flat.Frame().valid);
    x = 1, y = 2;
    flat.InverseMap(&x, &y);
    EXPECT_EQ(x, 1.0f);
}

TEST(SegmentFrame, FractionAndSignedDistance) {
    struct Case {
        SxPoint p, a, b, expect;
    } cases[] = {
        {{5, 5}, {0, 0}, {10, 0}, {0.5f, 0.5f}},
        {{5, -5}, {0, 0}, {10, 0}, {0.5f, -0.5f}},
        {{0, 20}, {0, 0}, {0, 10}, {2.0f, 0.0f}},
        {{3, 3}, {1, 1}, {1, 1}, {3, 3}},  // zero-length segment: unchanged
    };
    for (Case& c : cases) {
        // p becomes (fraction along a to b, signed perpendicular offset), both in units of the
        // segment length: (5, 5) against a 10-long segment gives (0.5, 0.5), and (5, -5) flips the
        // sign.
        SxPointInSegmentFrame(&c.p, c.a, c.b);
        EXPECT_FLOAT_EQ(c.p.x, c.expect.x);
        EXPECT_FLOAT_EQ(c.p.y, c.expect.y);
    }
    // A null point must be accepted and ignored.
    SxPointInSegmentFrame(nullptr, SxPoint(0, 0), SxPoint(1, 0));
}

}  // namespace
