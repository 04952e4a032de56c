// Numeric, random, geometry, curve and digest helpers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Foundation/SxSystem.h"

namespace {

// The largest value a unit-interval draw can return: the expected values below divide a remainder
// of at most 65534 by 65535, so every range check uses this bound rather than 1.
constexpr float kLargest = float(65534 / 65535.0);

// A predictable unseeded source for one test; restored afterwards.
class FixedRandomSource : public ::testing::Test {
protected:
    // Static so its address can be handed to SetRandomSource as a plain function pointer. It
    // cycles through the loaded values, and count starts at 1 so that a call before Use reads
    // values[0] instead of taking a remainder by zero.
    static uint32_t Next() { return values[index++ % count]; }
    // Fills the first slots of values in list order, rewinds to the first one and installs Next.
    // The n-th draw afterwards returns the n-th listed value, wrapping round once the list runs
    // out.
    void Use(std::initializer_list<uint32_t> list) {
        count = 0;
        for (uint32_t v : list) values[count++] = v;
        index = 0;
        SxPlatform::SetRandomSource(&Next);
    }
    // Passing nullptr puts the default generator back, so later tests in the process never read
    // these fixed values.
    void TearDown() override { SxPlatform::SetRandomSource(nullptr); }

    static inline uint32_t values[16] = {};
    static inline size_t count = 1;
    static inline size_t index = 0;
};

}  // namespace

TEST(MinMax, IntsFloatsDoublesAndNaN) {
    EXPECT_EQ(SxMinInt(3, 3), 3);
    EXPECT_EQ(SxMaxInt(3, 3), 3);
    EXPECT_EQ(SxMinInt(-4, 2), -4);
    EXPECT_EQ(SxMaxInt(-4, 2), 2);
    const float nan = std::nanf("");
    // A comparison with NaN is false, so the second argument comes back.
    EXPECT_EQ(SxMinFloat(nan, 1.0f), 1.0f);
    // Swapping the order gives NaN back. With a NaN argument, the result depends on which side it
    // is passed, for minimum and maximum alike.
    EXPECT_TRUE(std::isnan(SxMinFloat(1.0f, nan)));
    EXPECT_EQ(SxMaxFloat(nan, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(SxMaxFloat(1.0f, nan)));
    // The double versions follow the same rule: a NaN first argument yields the second, and a NaN
    // second argument is returned as is.
    EXPECT_EQ(SxMinDouble(std::nan(""), 2.0), 2.0);
    EXPECT_TRUE(std::isnan(SxMaxDouble(2.0, std::nan(""))));
    EXPECT_EQ(SxMinDouble(1.5, -1.5), -1.5);
    EXPECT_EQ(SxMaxFloat(1.5f, -1.5f), 1.5f);
}

// Only a lower bound is checked, since the count depends on the machine.
TEST(System, CpuCountIsPositive) { EXPECT_GE(SxGetCpuCount(), 1); }

TEST_F(FixedRandomSource, Random01MapsDrawsIntoUnitInterval) {
    struct Case {
        uint32_t draw;
        float expected;
    };
    // Each expected value is (draw % 65535) / 65535. For example, 65536 leaves 1, and 0xFFFFFFFE,
    // one below a multiple of 65535, leaves 65534 and so reaches kLargest.
    const Case cases[] = {
        {0, 0.0f},
        {1, float(1 / 65535.0)},
        {65534, kLargest},
        {65535, 0.0f},  // r % 65535
        {65536, float(1 / 65535.0)},
        {0xFFFFFFFFu, 0.0f},  // 2^32 - 1 is a multiple of 65535
        {0xFFFFFFFEu, kLargest},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh one-value source, so each SxRandom01 call sees exactly its listed
        // draw.
        Use({c.draw});
        EXPECT_EQ(SxRandom01(), c.expected) << c.draw;
    }
    EXPECT_LT(kLargest, 1.0f);
}

TEST_F(FixedRandomSource, SeedingDoesNotAffectUnseededSource) {
    // Reseeding the seeded generator between draws neither rewinds nor changes the replaced
    // source, which moves on from 100 to 200.
    Use({100, 200});
    SxSeedRandom(1);
    EXPECT_EQ(SxRandom01(), float(100 / 65535.0));
    SxSeedRandom(1);
    EXPECT_EQ(SxRandom01(), float(200 / 65535.0));
}

TEST(Random, DefaultSourceStaysInRange) {
    SxPlatform::SetRandomSource(nullptr);
    float lo = 1.0f, hi = 0.0f;
    // Every one of the 100000 draws must stay within [0, kLargest]. The tracked minimum and
    // maximum must also reach below 0.01 and above 0.99, so the values span nearly the whole
    // range.
    for (int i = 0; i < 100000; ++i) {
        const float v = SxRandom01();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, kLargest);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 0.01f);
    EXPECT_GT(hi, 0.99f);
}

TEST(Random, SeededSequence) {
    SxSeedRandom(7);
    const float first = SxNextRandom01();
    const float second = SxNextRandom01();
    // SxRandomFromSeed(2, 5) matches the first draw after seeding with 7, which fits a seed formed
    // from the sum 2 + 5; swapping the arguments below gives the same value.
    EXPECT_EQ(SxRandomFromSeed(2, 5), first);
    EXPECT_EQ(SxNextRandom01(), second);  // left positioned after the first draw
    EXPECT_EQ(SxRandomFromSeed(5, 2), first);
    // Two calls with the same pair give equal values, since each call reseeds before drawing.
    EXPECT_EQ(SxRandomFromSeed(3, 4), SxRandomFromSeed(3, 4));
    for (int i = 0; i < 10000; ++i) {
        const float v = SxNextRandom01();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, kLargest);
    }
}

namespace {

// A replaced source whose draws run through the remainder's edge cases
// (multiples of 65535, 65534 past them, the top of the range) and then
// scatter; it counts its calls.
uint32_t gRowDraws = 0;
// Returns the 13 entries of kEdges in order, then a scattered value. gRowDraws is both its
// position and the call count the row test checks.
uint32_t RowSource() {
    // 0xFFFF0000 is 65535 × 65536 and reduces to 0, while 0xFFFEFFFF, one below it, reduces to
    // 65534. 131070 is 2 × 65535, so its neighbours reduce to 65534 and 1.
    static const uint32_t kEdges[] = {0u, 1u, 65534u, 65535u, 65536u, 131069u, 131070u, 131071u,
                                      0xFFFEFFFFu, 0xFFFF0000u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x80000000u};
    const uint32_t i = gRowDraws++;
    if (i < std::size(kEdges)) return kEdges[i];
    return i * 2654435761u ^ (i >> 3);
}

}  // namespace

// A row of draws is the same as the same number of single draws: the same
// source, called once per value, in order; across blocks and with tails.
TEST(Random, RowEqualsSingleDrawsFromTheReplacedSource) {
    SxPlatform::SetRandomSource(&RowSource);
    for (const int n : {0, 1, 3, 4, 13, 255, 256, 257, 1000}) {
        // Both vectors carry one extra slot. The row's extra slot is preset to -1, so a write past
        // n shows up in the last check.
        std::vector<float> single(size_t(n) + 1), row(size_t(n) + 1, -1.0f);
        // Zeroing the counter restarts the source from its first edge value, so the single draws
        // and the row see the same sequence.
        gRowDraws = 0;
        for (int i = 0; i < n; ++i) single[size_t(i)] = SxRandom01();
        EXPECT_EQ(gRowDraws, uint32_t(n));
        gRowDraws = 0;
        SxRandom01Row(row.data(), n);
        // The row must call the source exactly n times, and not at all for n = 0, so it neither
        // reads ahead nor drops draws.
        EXPECT_EQ(gRowDraws, uint32_t(n)) << n;
        for (int i = 0; i < n; ++i) ASSERT_EQ(row[size_t(i)], single[size_t(i)]) << n << " at " << i;
        EXPECT_EQ(row[size_t(n)], -1.0f) << "written past the row, n = " << n;
    }
    // Puts the default generator back for later tests.
    SxPlatform::SetRandomSource(nullptr);
}

TEST(Random, RowOfTheDefaultSourceContinuesTheSequence) {
    SxPlatform::SetRandomSource(nullptr);
    std::vector<uint32_t> a(300), b(300);
    // Two consecutive rows of 300 raw 32-bit draws from the default generator; they are compared
    // below.
    SxPlatform::Random32Row(a.data(), 300);
    SxPlatform::Random32Row(b.data(), 300);
    EXPECT_NE(a, b);  // the generator moved on
    // The float row from the default generator must keep every one of its 1000 values within [0,
    // kLargest].
    std::vector<float> v(1000);
    SxRandom01Row(v.data(), 1000);
    for (const float x : v) {
        ASSERT_GE(x, 0.0f);
        ASSERT_LE(x, kLargest);
    }
}

TEST(Random, SeedSumsWrapInsteadOfOverflowing) {
    struct Case {
        int a, b;
        uint32_t seed;
    };
    // Each seed is the two ints summed with 32-bit wraparound: INT_MAX + 1 gives 0x80000000,
    // INT_MIN + (-1) wraps to 0x7FFFFFFF, and -5 reads as 0xFFFFFFFB.
    const Case cases[] = {
        {INT_MAX, 1, 0x80000000u},
        {INT_MAX, INT_MAX, 0xFFFFFFFEu},
        {INT_MIN, -1, 0x7FFFFFFFu},
        {-1, 1, 0u},
        {-5, 0, 0xFFFFFFFBu},
    };
    for (const Case& c : cases) {
        // The reference draw comes from seeding directly with the wrapped value, so equality shows
        // that SxRandomFromSeed used that same seed.
        SxSeedRandom(c.seed);
        const float expected = SxNextRandom01();
        EXPECT_EQ(SxRandomFromSeed(c.a, c.b), expected) << c.a << " + " << c.b;
    }
}

TEST(Geometry, DistancesAndLength) {
    // Points (1, 1) and (4, 5) differ by 3 and 4, giving distance 5 and squared distance 25. Both
    // are exact in float, so EXPECT_EQ holds.
    EXPECT_EQ(SxPointDistance(SxPoint(1, 1), SxPoint(4, 5)), 5.0f);
    EXPECT_EQ(SxPointDistanceSquared(SxPoint(1, 1), SxPoint(4, 5)), 25.0f);
    EXPECT_EQ(SxPointLength(SxPoint(-3, 4)), 5.0f);
    EXPECT_EQ(SxSquare(-1.5f), 2.25f);
}

TEST(Geometry, LineDistanceTruncatesCrossProduct) {
    struct Case {
        SxPoint p, a, b;
        float expected;
    };
    // The result is |trunc(cross product)| divided by the length of b - a. For example, (0, 2)
    // against a line of length 4 along x gives a cross product of 8, and 8 / 4 = 2.
    const Case cases[] = {
        {SxPoint(0.5f, 3), SxPoint(0, 0), SxPoint(0, 10), 0.5f},   // cross product 5
        {SxPoint(0.05f, 3), SxPoint(0, 0), SxPoint(0, 10), 0.0f},  // 0.5 truncates to 0
        {SxPoint(-0.5f, 3), SxPoint(0, 0), SxPoint(0, 10), 0.5f},  // either side
        {SxPoint(0, 2), SxPoint(0, 0), SxPoint(4, 0), 2.0f},
        {SxPoint(7, 0), SxPoint(0, 0), SxPoint(4, 0), 0.0f},  // on the line beyond b
    };
    // The distance is to the whole line through a and b, not the segment: (7, 0) lies beyond b yet
    // gives 0.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SxPointLineDistance(c.p, c.a, c.b), c.expected) << c.p.x << "," << c.p.y;
}

TEST(Geometry, PerpendicularAndRotation) {
    // With true, (x, y) turns to (y, -x); with false, to (-y, x). So (1, 2) gives (2, -1) and (-2,
    // 1).
    const SxPoint right = SxPointPerpendicular(SxPoint(1, 2), true);
    const SxPoint left = SxPointPerpendicular(SxPoint(1, 2), false);
    EXPECT_EQ(right.x, 2.0f);
    EXPECT_EQ(right.y, -1.0f);
    EXPECT_EQ(left.x, -2.0f);
    EXPECT_EQ(left.y, 1.0f);

    // (x c + y s, y c - x s): a quarter turn takes (1, 0) to (0, -1).
    SxPoint p(1, 0);
    SxPointRotate(p, float(M_PI / 2));
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, -1.0f, 1e-6f);
    SxPoint q(3, 2);
    // Rotating about (2, 2) turns the offset (1, 0) into (0, -1), which added back gives (2, 1).
    SxPointRotateAbout(q, SxPoint(2, 2), float(M_PI / 2));
    EXPECT_NEAR(q.x, 2.0f, 1e-6f);
    EXPECT_NEAR(q.y, 1.0f, 1e-6f);
    // A zero angle has cosine 1 and sine 0 exactly, so the point comes back bit for bit.
    SxPoint unchanged(5, -7);
    SxPointRotate(unchanged, 0.0f);
    EXPECT_EQ(unchanged.x, 5.0f);
    EXPECT_EQ(unchanged.y, -7.0f);
}

TEST(Geometry, TransformScaleAlongX) {
    // The result is the length of (a, c). Here sqrt(3)² + 1² = 4 gives 2, while a = 3 gives 3
    // whatever d is.
    EXPECT_EQ(SxRotateTransformToVector(SxAffineTransform{}), 1.0f);
    SxAffineTransform t;
    t.a = std::sqrt(3.0);
    t.c = 1.0;  // a vector of length 2 at 30 degrees
    EXPECT_NEAR(SxRotateTransformToVector(t), 2.0f, 1e-6f);
    SxAffineTransform scaled;
    scaled.a = 3.0;
    scaled.d = 5.0;
    EXPECT_NEAR(SxRotateTransformToVector(scaled), 3.0f, 1e-6f);
}

TEST(Geometry, FitScaleModes) {
    struct Case {
        int mode;
        float x, y;
    };
    // Point (100, 100) is mapped from a 100 x 100 source to a 200 x 100 target. Mode 1 scales each
    // axis by its own ratio (2 and 1), and mode 2 uses the larger ratio 2 on both. Mode 4 uses the
    // smaller ratio 1 and shifts x by (200 - 100) / 2 = 50. Modes 3, 5 and 0 all leave this point
    // at (100, 100).
    const Case cases[] = {{1, 200, 100}, {2, 200, 200}, {3, 100, 100}, {4, 150, 100}, {5, 100, 100}, {0, 100, 100}};
    for (const Case& c : cases) {
        SxPoint p(100, 100);
        SxFitScalePoint(p, SxPoint(200, 100), SxPoint(100, 100), c.mode);
        EXPECT_EQ(p.x, c.x) << "mode " << c.mode;
        EXPECT_EQ(p.y, c.y) << "mode " << c.mode;
    }
    // Fit and centre of a tall source into a wide target.
    SxPoint origin(0, 0);
    // The smaller ratio is min(300 / 50, 100 / 100) = 1, so the 50-wide source is centred with
    // (300 - 50) / 2 = 125 on x and no shift on y.
    SxFitScalePoint(origin, SxPoint(300, 100), SxPoint(50, 100), 4);
    EXPECT_EQ(origin.x, 125.0f);
    EXPECT_EQ(origin.y, 0.0f);
}

TEST(Curves, SplinePoint) {
    // The result 0.59375 is exactly representable in float, so EXPECT_EQ is used rather than a
    // tolerance.
    EXPECT_EQ(SxSplineValue(0, 0, 1, 0, 0.5f), 0.59375f);
    struct Case {
        float t;
        float x, y;
    };
    const SxPoint p0(0, 10), p1(1, 20), p2(2, 40), p3(3, 30);
    // For these points, t = 0 returns p1 and t = 1 returns p2, so the curve passes through the two
    // inner points.
    const Case cases[] = {{0.0f, 1, 20}, {1.0f, 2, 40}};
    for (const Case& c : cases) {
        SxPoint out;
        SxSplinePoint(out, p0, p1, p2, p3, c.t);
        EXPECT_FLOAT_EQ(out.x, c.x) << c.t;
        EXPECT_FLOAT_EQ(out.y, c.y) << c.t;
    }
    SxPoint mid;
    // Both axes get the control values of the scalar call above, so each coordinate equals that
    // same 0.59375.
    SxSplinePoint(mid, SxPoint(0, 0), SxPoint(0, 0), SxPoint(1, 1), SxPoint(0, 0), 0.5f);
    EXPECT_EQ(mid.x, 0.59375f);
    EXPECT_EQ(mid.y, 0.59375f);
}

TEST(Curves, Normalize3) {
    float v[3] = {3, 0, 4};
    // (3, 0, 4) has length 5, so each component is divided by 5 in place.
    SxNormalize3(v);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[2], 0.8f);
}

TEST(Curves, BrightnessContrast) {
    struct Case {
        int v;
        float brightness, contrast;
        int expected;
    };
    // The cases pin down fixed points. Contrast 0.5 keeps 128 and 255, spreads 64 down to 32 and
    // 200 up to 231, while -0.5 pulls 64 up to 90. Brightness 0.5 lifts 0 to 127 and -1 drops 100
    // to 0.
    const Case cases[] = {
        {0, 0, 0, 0},        {77, 0, 0, 77},       {255, 0, 0, 255},     {64, 0, 0.5f, 32},
        {128, 0, 0.5f, 128}, {200, 0, 0.5f, 231},  {255, 0, 0.5f, 255},  {64, 0, -0.5f, 90},
        {0, 0.5f, 0, 127},   {64, 0.5f, 0, 159},   {128, -0.5f, 0, 64},  {255, 1.0f, 0, 255},
        {100, -1.0f, 0, 0},  {0, 0, 5.0f, 0},      {255, 0, -5.0f, 255},  // contrast limited to +-0.99
    };
    for (const Case& c : cases)
        EXPECT_EQ(SxAdjustChannelBrightnessContrast(uint8_t(c.v), c.brightness, c.contrast), c.expected)
            << c.v << " b=" << c.brightness << " c=" << c.contrast;
}

TEST(Digests, Sha1AndMd5) {
    struct Case {
        const char* text;
        const char* sha1;
        const char* md5;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
    };
    // Both helpers return their digest as lowercase hexadecimal text, compared as a whole string.
    for (const Case& c : cases) {
        EXPECT_EQ(SxSha1HexString(c.text), c.sha1) << '"' << c.text << '"';
        EXPECT_EQ(SxMd5HexString(c.text), c.md5) << '"' << c.text << '"';
    }
    // UTF-8 bytes, not characters.
    EXPECT_EQ(SxMd5HexString("\xC3\xA9").size(), 32u);
    EXPECT_NE(SxMd5HexString("\xC3\xA9"), SxMd5HexString("e"));
}

TEST(Timer, LogsElapsedSeconds) {
    // The timer starts before capture begins; only the two log lines written while stderr is
    // captured are matched.
    SxTimerStart();
    testing::internal::CaptureStderr();
    SxTimerLog("step");
    SxTimerLog(nullptr);
    const std::string out = testing::internal::GetCapturedStderr();
    // MatchesRegex must match the whole output. Each line is seconds with exactly six decimals,
    // followed by " = step" when a label is given and by nothing for nullptr.
    EXPECT_THAT(out, testing::MatchesRegex("[0-9]+\\.[0-9]{6} = step\n[0-9]+\\.[0-9]{6}\n"));
}
