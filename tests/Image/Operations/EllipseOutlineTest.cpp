#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Operations/SxEllipse.h"
#include "support/ProcessorTime.h"
#include "support/TestImages.h"

namespace {

SxEllipse MakeEllipse(float cx, float cy, float rx, float ry, double angle) {
    SxEllipse e;
    e.center = SxPoint(cx, cy);
    e.radius = SxPoint(rx, ry);
    e.angle = angle;
    return e;
}

// True when a 4-connected fill from `seed` over the pixels equal to
// `background` never reaches the image's border: the outline is closed.
template <typename Get>
bool Enclosed(int w, int h, int sx, int sy, Get&& isBackground) {
    std::vector<char> seen(size_t(w) * h, 0);
    std::vector<std::pair<int, int>> stack{{sx, sy}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        if (seen[size_t(y) * w + x] || !isBackground(x, y)) continue;
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return false;
        seen[size_t(y) * w + x] = 1;
        stack.push_back({x + 1, y});
        stack.push_back({x - 1, y});
        stack.push_back({x, y + 1});
        stack.push_back({x, y - 1});
    }
    return true;
}

struct OutlineCase {
    float rx, ry;
    double angle;
};

// The first chord starts at the point for 2 pi - step while the last ends at
// the last whole step below 2 pi: the two chords cross, so the outline has no
// gap even where they do not meet end to end.
TEST(EllipseOutline, ClosedWithoutAGapInBothClasses) {
    for (OutlineCase c : {OutlineCase{20, 12, 0.0}, {7, 5, 0.0}, {30, 9, 0.7}, {3, 3, 0.0}, {45, 40, 2.1},
                          {11, 4, -0.4}}) {
        SxEllipse e = MakeEllipse(50, 50, c.rx, c.ry, c.angle);
        SxImageAlphaByte grey(100, 100);
        e.DrawOutline(&grey, false);
        EXPECT_TRUE(Enclosed(100, 100, 50, 50, [&](int x, int y) { return grey.data[y * 100 + x] == 0; }))
            << c.rx << " " << c.ry << " " << c.angle;
        SxImageRgbaBytes rgba(100, 100);
        e.DrawOutlineRgba(&rgba, false);
        EXPECT_TRUE(Enclosed(100, 100, 50, 50, [&](int x, int y) { return rgba.GetPixel(x, y) == 0u; }))
            << "rgba " << c.rx << " " << c.ry << " " << c.angle;
    }
}

TEST(EllipseOutline, PointsLieOnTheEllipseAndDarkDrawsZero) {
    SxEllipse e = MakeEllipse(20, 20, 10, 6, 0.0);
    SxImageAlphaByte grey(40, 40);
    e.DrawOutline(&grey, false);
    EXPECT_EQ(grey.data[20 * 40 + 30], 255);  // angle 0: (30, 20)
    EXPECT_EQ(grey.data[20 * 40 + 20], 0);    // the centre is not drawn
    std::fill(grey.data, grey.data + 1600, uint8_t(9));
    e.DrawOutline(&grey, true);
    EXPECT_EQ(grey.data[20 * 40 + 30], 0);
    auto rgba = MakeFilled(40, 40, 0x12345678u);
    e.DrawOutlineRgba(rgba.get(), true);
    EXPECT_EQ(rgba->GetPixel(30, 20), 0u);
    e.DrawOutlineRgba(rgba.get(), false);
    EXPECT_EQ(rgba->GetPixel(30, 20), 0xFFFFFFFFu);
}

TEST(EllipseOutline, DegenerateEllipsesDrawNothingAndHugeOnesFinish) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SxImageAlphaByte grey(20, 20);
    SxImageRgbaBytes rgba(20, 20);
    for (SxEllipse e : {MakeEllipse(10, 10, 0, 0, 0.0), MakeEllipse(nan, 10, 4, 4, 0.0), MakeEllipse(10, 10, nan, 4, 0.0),
                        MakeEllipse(10, 10, 4, 4, std::numeric_limits<double>::infinity())}) {
        e.DrawOutline(&grey, false);
        e.DrawOutlineRgba(&rgba, false);
        e.DrawControls(&rgba, false, 2, 3, true);
    }
    EXPECT_EQ(grey.GetBoundingBox(0), SxRect(20, 20, 0, 0));
    SxEllipse huge = MakeEllipse(10, 10, 1e30f, 1e30f, 0.0);
    const double seconds = ProcessorSeconds([&] {
        huge.DrawOutline(&grey, false);
        huge.DrawOutlineRgba(&rgba, false);
    });
    EXPECT_LT(seconds, 2.0);
    huge.DrawOutline(nullptr, false);
    huge.DrawControls(nullptr, false, 1, 1, false);
}

TEST(EllipseControls, CrossRingAndControlPoints) {
    SxEllipse e = MakeEllipse(20, 20, 10, 6, 0.0);
    SxImageRgbaBytes img(40, 40);
    e.DrawControls(&img, false, 1, 4, true);
    EXPECT_EQ(img.GetPixel(20, 16), 0xFFFFFFFFu);  // cross, vertical arm
    EXPECT_EQ(img.GetPixel(24, 20), 0xFFFFFFFFu);  // horizontal arm
    EXPECT_EQ(img.GetPixel(20, 20), 0xFFFFFFFFu);  // the inner disc over the ring
    EXPECT_EQ(img.GetPixel(20, 22), 0x000000FFu);  // the ring's edge (radius 2) stays opaque black
    for (auto [x, y] : {std::pair{20, 14}, {30, 20}, {20, 26}, {10, 20}})  // the four control points
        EXPECT_EQ(img.GetPixel(x, y), 0xFFFFFFFFu) << x << "," << y;

    SxImageRgbaBytes bare(40, 40);
    e.DrawControls(&bare, false, 1, 0, false);  // no cross, no ring: only the control discs
    EXPECT_EQ(bare.GetPixel(20, 20), 0u);
    EXPECT_EQ(bare.GetPixel(20, 17), 0u);
    EXPECT_EQ(bare.GetPixel(30, 20), 0xFFFFFFFFu);

    auto dark = MakeFilled(40, 40, 0x80808080u);
    e.DrawControls(dark.get(), true, 1, 4, true);
    EXPECT_EQ(dark->GetPixel(20, 16), 0u);
    EXPECT_EQ(dark->GetPixel(20, 22), 0u);  // the ring is all zero when dark
    EXPECT_EQ(dark->GetPixel(30, 20), 0u);
}

}  // namespace
