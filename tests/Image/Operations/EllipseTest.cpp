/*
 * Checks SxEllipse's soft mask, its vignette blend and its geometry helpers. The mask fixture
 * installs a fixed or counter-based draw through SxPlatform::SetRandomSource, so the dither added
 * to each pixel is known, and TearDown restores the real source. Reference values are recomputed
 * pixel by pixel from NormalizedDistance, the inner ellipse and a smoothstep, and the same draws
 * are replayed in row-major order. The vignette checks rebuild the alpha-weighted blend of the
 * colour over each pixel. The geometry checks cover the cached rotation and inverse radii, control
 * and corner points, the unit-circle mapping, RadiusAtAngle and the FitToSize modes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>

#include "Image/Core/SxHelpers.h"
#include "Image/Operations/SxEllipse.h"
#include "Foundation/SxSystem.h"
#include "support/TestImages.h"

namespace {

// These feed the degenerate radius cases and the FitToSize sizes that are not finite.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A fixed draw r gives SxRandom01() = r / 65535: 32768 is just above one half
// (dither +0.00002), 0 the lowest (-1.5), 65534 the highest (+1.49995).
std::atomic<uint32_t> gFixedDraw{32768};
// Every call is counted, so one case can require exactly one draw per pixel and another can
// require none.
std::atomic<int64_t> gDrawCount{0};
// It returns the same draw on every call; the atomics keep the count exact even if calls come from
// several threads.
uint32_t FixedSource() {
    ++gDrawCount;
    return gFixedDraw.load();
}

class EllipseMask : public testing::Test {
protected:
    void SetUp() override {
        // These are reset before each test because the parameterised cases change gFixedDraw.
        gFixedDraw = 32768;
        gDrawCount = 0;
        SxPlatform::SetRandomSource(&FixedSource);
    }
    // nullptr restores the real random source for the tests that follow.
    void TearDown() override { SxPlatform::SetRandomSource(nullptr); }

    // The ellipse of a 100 x 60 picture: centre (50, 30), radii (50, 30).
    static SxEllipse Centred(double inner = 0.0) {
        SxEllipse e;
        e.center = SxPoint(50.0f, 30.0f);
        e.radius = SxPoint(50.0f, 30.0f);
        e.angle = 0.0;
        e.inner = inner;
        return e;
    }

    static std::vector<int> Render(SxEllipse e, bool invert, int w = 100, int h = 60) {
        SxImageAlphaByte mask(w, h);
        e.RenderMask(&mask, invert);
        // The bytes are returned as ints, so differences between two renders can be taken without
        // unsigned wrap-around.
        return Bytes(mask);
    }

    // The index is row-major, y * w + x, and w must match the width the mask was rendered at.
    static int At(const std::vector<int>& m, int x, int y, int w = 100) { return m[size_t(y * w + x)]; }
};

}  // namespace

// ---- Mask ----

struct FalloffCase {
    uint32_t draw;
    bool invert;
    int centre;   // d = 0
    int half;     // d = 0.5, at (75, 30)
    int outline;  // d = 1, at (50, 0)
    int outside;  // (0, 0)
};

class EllipseMaskFalloff : public EllipseMask, public testing::WithParamInterface<FalloffCase> {};

// With draw 32768, the dither is +0.00002: the centre gives 255 inverted, and at d = 0.5 the
// smoothstep gives 0.5, so 127.5 truncates to 127. Draw 0 subtracts 1.5, giving 253.5 → 253 and
// 126. Draw 65534 adds 1.49995, giving 128.99 → 128, and lifts a zero to 1. Outside, t is clamped
// to 1, so (0, 0) matches the outline.
TEST_P(EllipseMaskFalloff, SmoothstepPlusDither) {
    const FalloffCase& c = GetParam();
    gFixedDraw = c.draw;
    const auto m = Render(Centred(), c.invert);
    EXPECT_EQ(At(m, 50, 30), c.centre);
    EXPECT_EQ(At(m, 75, 30), c.half);
    EXPECT_EQ(At(m, 50, 0), c.outline);
    EXPECT_EQ(At(m, 0, 0), c.outside);
}

INSTANTIATE_TEST_SUITE_P(Draws, EllipseMaskFalloff,
                         testing::Values(FalloffCase{32768, true, 255, 127, 0, 0},
                                         FalloffCase{0, true, 253, 126, 0, 0},
                                         FalloffCase{65534, true, 255, 128, 1, 1},
                                         FalloffCase{32768, false, 0, 127, 255, 255},
                                         FalloffCase{0, false, 0, 126, 253, 253},
                                         FalloffCase{65534, false, 1, 128, 255, 255}));

TEST_F(EllipseMask, OneDrawPerPixel) {
    Render(Centred(), true, 37, 23);
    // 37 x 23 = 851 draws, one for each pixel and none extra.
    EXPECT_EQ(gDrawCount.load(), 37 * 23);
}

namespace {

// Draws that differ from pixel to pixel, so that a value taken from the
// wrong pixel's draw shows.
std::atomic<uint32_t> gVaryingDraw{0};
// Each call returns a different value from a running counter, so a pixel that took another pixel's
// draw gives different bytes.
uint32_t VaryingSource() { return gVaryingDraw.fetch_add(1) * 2654435761u; }

}  // namespace

// Every pixel, rotated or not, with and without an inner ellipse, inverted or
// not, on a narrow mask and on one wider than the chunks the rows are worked in.
TEST_F(EllipseMask, EveryPixelFollowsTheFormula) {
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{37, 23}, Size{301, 5}}) {
        for (const double angle : {0.0, 0.4}) {
            for (const double inner : {0.0, 0.3}) {
                for (const bool invert : {false, true}) {
                    SxEllipse e;
                    e.center = SxPoint(float(size.w) * 0.45f, float(size.h) * 0.55f);
                    e.radius = SxPoint(float(size.w) * 0.4f, float(size.h) * 0.4f);
                    e.angle = angle;
                    e.inner = inner;
                    // The source is set and the counter reset before rendering and again before
                    // checking. The loop's SxRandom01 calls then replay the renderer's draws,
                    // which matches only if the mask draws once per pixel in row-major order.
                    SxPlatform::SetRandomSource(&VaryingSource);
                    gVaryingDraw = 0;
                    SxImageAlphaByte mask(size.w, size.h);
                    e.RenderMask(&mask, invert);
                    gVaryingDraw = 0;
                    for (int y = 0; y < size.h; ++y) {
                        for (int x = 0; x < size.w; ++x) {
                            const float r = SxRandom01();
                            // t maps the distance from the inner ellipse (d = inner) out to the
                            // outline (d = 1) onto 0..1; the next lines apply the smoothstep 3t² −
                            // 2t³.
                            double t = (e.NormalizedDistance(SxPoint(float(x), float(y))) - inner) / (1.0 - inner);
                            t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
                            const float tf = float(t);
                            float s = (3.0f - 2.0f * tf) * tf * tf;
                            if (invert) s = 1.0f - s;
                            // The dither spans ±1.5, and int(v) truncates after the clamp, exactly
                            // as the mask is expected to.
                            float v = 255.0f * s + 3.0f * (r - 0.5f);
                            v = v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
                            ASSERT_EQ(int(mask.GetRow(y)[x]), int(v))
                                << x << "," << y << " size " << size.w << " angle " << angle << " inner " << inner
                                << " invert " << invert;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(EllipseMask, FullValueInsideTheInnerEllipse) {
    // Distances up to inner map to t = 0, so the inverted mask is full out to d = 0.5 and only
    // falls off beyond it.
    const auto m = Render(Centred(0.5), true);
    EXPECT_EQ(At(m, 50, 30), 255);
    EXPECT_EQ(At(m, 70, 30), 255);  // d = 0.4
    EXPECT_EQ(At(m, 75, 30), 255);  // d = 0.5
    EXPECT_EQ(At(m, 80, 30), 228);  // d = 0.6: t = 0.2, 255 (1 - 0.104)
    EXPECT_EQ(At(m, 50, 0), 0);
}

TEST_F(EllipseMask, MonotoneFallOffAlongTheAxis) {
    const auto m = Render(Centred(), true);
    // Less-or-equal allows equal neighbours, because with one fixed draw the truncation can leave
    // steps flat.
    for (int x = 51; x < 100; ++x) EXPECT_LE(At(m, x, 30), At(m, x - 1, 30)) << x;
}

TEST_F(EllipseMask, QuarterTurnEqualsSwappedRadii) {
    SxEllipse turned = Centred();
    turned.radius = SxPoint(30.0f, 50.0f);
    turned.angle = std::numbers::pi / 2;
    const auto a = Render(Centred(), true);
    const auto b = Render(turned, true);
    // A difference of one is allowed for rounding in the rotated coordinates.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_LE(std::abs(a[i] - b[i]), 1) << i;
}

// With the real source, each render dithers independently within ±1.5, so two renders can differ
// by up to 3. At least one pixel must differ, which shows the source is really used.
TEST_F(EllipseMask, TwoRendersWithTheRealSourceDifferByTheDitherOnly) {
    SxPlatform::SetRandomSource(nullptr);
    const auto a = Render(Centred(), true);
    const auto b = Render(Centred(), true);
    int differ = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_LE(std::abs(a[i] - b[i]), 3) << i;
        if (a[i] != b[i]) ++differ;
    }
    EXPECT_GT(differ, 0);
}

struct DegenerateCase {
    const char* name;
    float rx;
    float ry;
    double inner;
    int centre;  // (50, 30)
    int half;    // (75, 30)
    int outside; // (0, 0)
};

class EllipseMaskDegenerate : public EllipseMask, public testing::WithParamInterface<DegenerateCase> {};

TEST_P(EllipseMaskDegenerate, DefinedValues) {
    const DegenerateCase& c = GetParam();
    SxEllipse e = Centred(c.inner);
    e.radius = SxPoint(c.rx, c.ry);
    const auto m = Render(e, true);
    EXPECT_EQ(At(m, 50, 30), c.centre) << c.name;
    EXPECT_EQ(At(m, 75, 30), c.half) << c.name;
    EXPECT_EQ(At(m, 0, 0), c.outside) << c.name;
}

// For inner −1, t = (d + 1) / 2: the centre gives t = 0.5, so 127. At d = 0.5, t = 0.75, s =
// 0.84375, and the inverted value is 0.15625 × 255 = 39.8, which truncates to 39. Negative radii
// give the same values as positive ones, and infinite radii put every pixel at d = 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, EllipseMaskDegenerate,
    testing::Values(DegenerateCase{"zero radii", 0.0f, 0.0f, 0.0, 0, 0, 0},
                    DegenerateCase{"zero x radius", 0.0f, 30.0f, 0.0, 0, 0, 0},
                    DegenerateCase{"NaN radius", kNaN, 30.0f, 0.0, 0, 0, 0},
                    DegenerateCase{"infinite radii", kInf, kInf, 0.0, 255, 255, 255},
                    DegenerateCase{"negative radii", -50.0f, -30.0f, 0.0, 255, 127, 0},
                    DegenerateCase{"inner 1: hard edge", 50.0f, 30.0f, 1.0, 255, 255, 0},
                    DegenerateCase{"inner 2: hard edge", 50.0f, 30.0f, 2.0, 255, 255, 0},
                    DegenerateCase{"inner NaN counts as 0", 50.0f, 30.0f, std::nan(""), 255, 127, 0},
                    DegenerateCase{"inner -1 is softer", 50.0f, 30.0f, -1.0, 127, 39, 0}),
    [](const testing::TestParamInfo<DegenerateCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(EllipseMask, HardEdgeAtTheOutlineForInnerOne) {
    const auto m = Render(Centred(1.0), true);
    // (99, 30) lies 49 of 50 along the x radius, so d = 0.98 is still inside the hard edge.
    EXPECT_EQ(At(m, 99, 30), 255);  // d = 0.98
    EXPECT_EQ(At(m, 50, 0), 0);     // d = 1: on the outline is outside
}

TEST_F(EllipseMask, NullAndEmptyMasksAreIgnored) {
    SxEllipse e = Centred();
    e.RenderMask(nullptr, true);
    SxImageAlphaByte empty;
    e.RenderMask(&empty, true);
    // Null and empty masks return before any draw, so the count stays zero.
    EXPECT_EQ(gDrawCount.load(), 0);
}

// ---- Vignette ----

TEST(EllipseVignette, BlendsTheColourByTheMaskValue) {
    SxEllipse e;
    e.center = SxPoint(50.0f, 30.0f);
    e.radius = SxPoint(50.0f, 30.0f);
    auto pic = MakeFilled(100, 60, SxMakeColorWord(255, 0, 0, 0));
    pic->SetPixel(SxMakeColorWord(0, 9, 9, 9), 75, 29);  // d = 0.5003, transparent
    e.RenderVignette(pic.get(), SxMakeColorWord(200, 255, 255, 255), false);
    EXPECT_EQ(pic->GetPixel(50, 30), SxMakeColorWord(255, 0, 0, 0));          // a = 0 leaves
    // At d = 0.5 the smoothstep gives 0.5, so a = 100. Then k = 155 × 255 / 255 = 155, sum = 255,
    // and red = 255 × 100 / 255 = 100.
    EXPECT_EQ(pic->GetPixel(75, 30), SxMakeColorWord(255, 100, 100, 100));    // a = 100, k = 155
    EXPECT_EQ(pic->GetPixel(0, 0), SxMakeColorWord(255, 200, 200, 200));      // a = 200, k = 55
    // A transparent pixel gives k = 0, so every channel is the colour's own and the alpha becomes
    // a, about 100.
    EXPECT_EQ(pic->GetPixel(75, 29), SxMakeColorWord(100, 255, 255, 255));    // k = 0: the colour
    // Inverted, opaque colour: a = 255 at the centre sets the colour.
    e.RenderVignette(pic.get(), SxMakeColorWord(255, 10, 20, 30), true);
    EXPECT_EQ(pic->GetPixel(50, 30), SxMakeColorWord(255, 10, 20, 30));
    // Inverted, the corner gets a = 0 and keeps the 200s from the first pass.
    EXPECT_EQ(pic->GetPixel(0, 0), SxMakeColorWord(255, 200, 200, 200));
}

TEST(EllipseVignette, EveryPixelFollowsTheFormula) {
    for (const double inner : {0.0, 0.3}) {
        SxEllipse e;
        e.center = SxPoint(18.0f, 11.0f);
        e.radius = SxPoint(15.0f, 9.0f);
        e.angle = 0.4;
        e.inner = inner;
        const SxColorWord colour = SxMakeColorWord(200, 250, 120, 7);
        auto pic = std::make_unique<SxImageRgbaBytes>(37, 23);
        uint32_t seed = 5;
        for (int64_t i = 0; i < pic->PixelCount(); ++i) {
            // The pseudo-random fill also varies alpha, so k takes many values across the image.
            seed = seed * 1664525u + 1013904223u;
            SxStoreWord(&pic->pixels[i], seed ^ (seed >> 9));
        }
        SxImageRgbaBytes before(*pic);
        e.RenderVignette(pic.get(), colour, false);
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                double t = (e.NormalizedDistance(SxPoint(float(x), float(y))) - inner) / (1.0 - inner);
                t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
                const float tf = float(t);
                const float s = (3.0f - 2.0f * tf) * tf * tf;
                const uint32_t a = uint32_t(s * 200.0f) & 0xFFu;
                SxRgbaBytes want = before.GetRow(y)[x];
                if (a != 0) {
                    // k is the pixel's alpha scaled by what the colour leaves, 255 − a. The sum
                    // becomes the new alpha and divides each channel, and it is at least one
                    // because a is non-zero here.
                    const uint32_t k = SxMulDiv255(255u - a, want.alpha);
                    const uint32_t sum = k + a;
                    want = SxRgbaBytes(uint8_t(sum), uint8_t((want.red * k + 250u * a) / sum),
                                       uint8_t((want.green * k + 120u * a) / sum),
                                       uint8_t((want.blue * k + 7u * a) / sum));
                }
                ASSERT_EQ(pic->GetRow(y)[x], want) << x << "," << y << " inner " << inner;
            }
        }
    }
}

// ---- Geometry ----

namespace {

SxEllipse Geometry(double angle) {
    SxEllipse e;
    e.center = SxPoint(60.0f, 40.0f);
    e.radius = SxPoint(50.0f, 30.0f);
    e.angle = angle;
    // This fills the rotation and inverse-radius cache that the geometry calls below are checked
    // against.
    e.UpdateCache();
    return e;
}

void ExpectPoint(SxPoint p, float x, float y) {
    EXPECT_NEAR(p.x, x, 1e-4f);
    EXPECT_NEAR(p.y, y, 1e-4f);
}

}  // namespace

TEST(EllipseGeometry, CacheFollowsAngleAndRadius) {
    const SxEllipse e = Geometry(0.5);
    // The rotation holds cos, sin, cos and −sin of the angle, and invRadius holds 1 / rx and 1 /
    // ry.
    EXPECT_DOUBLE_EQ(e.rotation[0], std::cos(0.5));
    EXPECT_DOUBLE_EQ(e.rotation[1], std::sin(0.5));
    EXPECT_DOUBLE_EQ(e.rotation[2], std::cos(0.5));
    EXPECT_DOUBLE_EQ(e.rotation[3], -std::sin(0.5));
    EXPECT_DOUBLE_EQ(e.invRadius[0], 1.0 / 50.0);
    EXPECT_DOUBLE_EQ(e.invRadius[1], 1.0 / 30.0);
}

TEST(EllipseGeometry, ContainsIsStrictlyInside) {
    const SxEllipse e = Geometry(0.0);
    EXPECT_TRUE(e.Contains(SxPoint(60.0f, 40.0f)));
    // (109.9, 40) is at d = 0.998, while (60, 71) lies 31 below the centre against a y radius of
    // 30.
    EXPECT_TRUE(e.Contains(SxPoint(109.9f, 40.0f)));
    EXPECT_FALSE(e.Contains(SxPoint(110.0f, 40.0f)));  // on the outline
    EXPECT_FALSE(e.Contains(SxPoint(60.0f, 71.0f)));
    SxEllipse hard = e;
    hard.inner = 1.0;
    // With inner 1, the same strict bound still holds at the outline.
    EXPECT_TRUE(hard.Contains(SxPoint(109.0f, 40.0f)));
    EXPECT_FALSE(hard.Contains(SxPoint(110.0f, 40.0f)));
}

TEST(EllipseGeometry, ControlAndCornerPoints) {
    const SxEllipse e = Geometry(0.0);
    // Indices 0 to 3 are the top, right, bottom and left ends of the axes, for example 40 − 30 =
    // 10 for the top. Any other index returns (0, 0), and CornerPoint does the same outside 0 to
    // 3.
    ExpectPoint(e.ControlPoint(0), 60.0f, 10.0f);
    ExpectPoint(e.ControlPoint(1), 110.0f, 40.0f);
    ExpectPoint(e.ControlPoint(2), 60.0f, 70.0f);
    ExpectPoint(e.ControlPoint(3), 10.0f, 40.0f);
    ExpectPoint(e.ControlPoint(4), 0.0f, 0.0f);
    ExpectPoint(e.ControlPoint(1000), 0.0f, 0.0f);
    // The corners run top-left, top-right, bottom-left, bottom-right over the box spanning x from
    // 10 to 110 and y from 10 to 70.
    ExpectPoint(e.CornerPoint(0), 10.0f, 10.0f);
    ExpectPoint(e.CornerPoint(1), 110.0f, 10.0f);
    ExpectPoint(e.CornerPoint(2), 10.0f, 70.0f);
    ExpectPoint(e.CornerPoint(3), 110.0f, 70.0f);
    ExpectPoint(e.CornerPoint(4), 0.0f, 0.0f);
    ExpectPoint(e.CornerPoint(-1), 0.0f, 0.0f);
}

TEST(EllipseGeometry, QuarterTurnMovesTheRightAxisEndDown) {
    const SxEllipse e = Geometry(std::numbers::pi / 2);
    // A quarter turn carries the right end (110, 40) to (60, 40 + 50). With y pointing down, a
    // positive angle turns clockwise on screen.
    ExpectPoint(e.ControlPoint(1), 60.0f, 90.0f);
    ExpectPoint(e.PointAtAngle(0.0), 60.0f, 90.0f);
    EXPECT_NEAR(e.NormalizedDistance(SxPoint(60.0f, 90.0f)), 1.0, 1e-9);
    // (90, 40) is 30 from the centre along x, where the y radius now lies, so d = 1.
    EXPECT_NEAR(e.NormalizedDistance(SxPoint(90.0f, 40.0f)), 1.0, 1e-9);
}

TEST(EllipseGeometry, UnitCircleRoundTrip) {
    const SxEllipse e = Geometry(0.3);
    for (SxPoint p : {SxPoint(0.3f, -0.7f), SxPoint(1.0f, 0.0f), SxPoint(-2.0f, 0.5f)}) {
        SxPoint q = p;
        e.FromUnit(q);
        // FromUnit maps unit-circle coordinates onto the ellipse, so the normalised distance
        // equals the original length; ToUnit must undo it.
        EXPECT_NEAR(e.NormalizedDistance(q), std::hypot(double(p.x), double(p.y)), 1e-5);
        e.ToUnit(q);
        ExpectPoint(q, p.x, p.y);
    }
    // The angle is measured from the ellipse's own axis: although the ellipse is turned by 0.3,
    // angle 0 gives the x radius and π/2 the y radius.
    EXPECT_DOUBLE_EQ(e.RadiusAtAngle(0.0), 50.0);
    EXPECT_NEAR(e.RadiusAtAngle(std::numbers::pi / 2), 30.0, 1e-9);
    const SxEllipse straight = Geometry(0.0);
    ExpectPoint(straight.PointAtAngle(0.0), 110.0f, 40.0f);
}

struct FitCase {
    int mode;
    SxPoint newSize;
    SxPoint oldSize;
    SxPoint center;
    SxPoint radius;
};

class EllipseFitToSize : public testing::TestWithParam<FitCase> {};

TEST_P(EllipseFitToSize, MovesAndScales) {
    const FitCase& c = GetParam();
    SxEllipse e;
    e.center = SxPoint(50.0f, 50.0f);
    e.radius = SxPoint(20.0f, 10.0f);
    e.FitToSize(c.newSize, c.oldSize, c.mode);
    ExpectPoint(e.center, c.center.x, c.center.y);
    ExpectPoint(e.radius, c.radius.x, c.radius.y);
}

// Mode 1 scales each axis by its own ratio, here 2 and 1; mode 2 scales both by 2. Mode 4 scales
// by the smaller ratio and centres: for 50 x 100, the scale is 0.5, so y = 25 + (100 − 50) / 2 =
// 50. Modes 0, 3 and 5 leave the ellipse as it was.
INSTANTIATE_TEST_SUITE_P(
    Modes, EllipseFitToSize,
    testing::Values(FitCase{1, SxPoint(200, 100), SxPoint(100, 100), SxPoint(100, 50), SxPoint(40, 10)},
                    FitCase{2, SxPoint(200, 100), SxPoint(100, 100), SxPoint(100, 100), SxPoint(40, 20)},
                    FitCase{3, SxPoint(200, 100), SxPoint(100, 100), SxPoint(50, 50), SxPoint(20, 10)},
                    // Scale 1, centre moved (200 - 100) / 2 to the right, radii stay.
                    FitCase{4, SxPoint(200, 100), SxPoint(100, 100), SxPoint(100, 50), SxPoint(20, 10)},
                    FitCase{4, SxPoint(50, 100), SxPoint(100, 100), SxPoint(25, 50), SxPoint(10, 5)},
                    FitCase{0, SxPoint(200, 100), SxPoint(100, 100), SxPoint(50, 50), SxPoint(20, 10)},
                    FitCase{5, SxPoint(200, 100), SxPoint(100, 100), SxPoint(50, 50), SxPoint(20, 10)},
                    // An old size that cannot divide leaves the ellipse.
                    FitCase{1, SxPoint(200, 100), SxPoint(0, 100), SxPoint(50, 50), SxPoint(20, 10)},
                    FitCase{4, SxPoint(200, 100), SxPoint(100, kNaN), SxPoint(50, 50), SxPoint(20, 10)},
                    FitCase{2, SxPoint(kInf, 100), SxPoint(100, 100), SxPoint(50, 50), SxPoint(20, 10)}));
