/*
 * Drives SxGeneratePatternStrokes through Make, which spreads a Settings record over the long
 * argument list and returns a new vector of strokes. The cases check the grid count worked out
 * from image size and length, stroke lengths under jitter, direction on a uniform grey photo,
 * colour from the photo, and mask gating and opacity. They also cover template shapes sampled into
 * fixed point counts, repeatability for a given seed, brush set-up once per call, and replacement
 * of the output list. The last case feeds null or empty photos, NaN settings and extreme counts or
 * lengths, which must yield no strokes. CountingBrush wraps the base brush build so the number of
 * rebuilds can be observed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "Image/Strokes/SxPatternStrokes.h"
#include "GeneratorFixtures.h"
#include "support/TestBrushes.h"
#include "support/TestImages.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr SxColorWord kWhite = 0xFFFFFFFFu;

// A brush that counts its builds.
class CountingBrush : public SxBrush {
public:
    // Runs the normal build first and then counts it, so the brush stays usable while rebuilds are
    // tallied.
    void BuildBrushImage() override {
        SxBrush::BuildBrushImage();
        ++builds;
    }
    int builds = 0;
};

// The defaults are the grid pattern, 100 strokes, length 20, jitter 0.5, size 4, a full 360 range
// and colour from the photo.
struct Settings {
    int pattern = SxStrokePatternGrid;
    int count = 100;
    int seed = 0;
    float length = 20.0f, jitter = 0.5f, size = 4.0f, angleBase = 0.0f, angleRange = 360.0f;
    bool maskOpacity = false, photoColour = true;
    SxColorWord colour = kWhite;
};

std::vector<SxStroke> Make(const SxImageRgbaBytes* photo, const Settings& s, const SxImageAlphaByte* mask = nullptr,
                           SxBrush* brush = nullptr) {
    std::vector<SxStroke> strokes;
    SxGeneratePatternStrokes(photo, mask, s.pattern, s.count, s.seed, brush, s.length, s.jitter, s.size, s.angleBase,
                             s.angleRange, strokes, s.maskOpacity, s.photoColour, s.colour);
    return strokes;
}

// The straight distance between the end points, which is the true length for two-point strokes.
float Length(const SxStroke& s) { return SxPointDistance(s.points.front(), s.points.back()); }

TEST(PatternStrokes, GridCountOfTheWorkedExample) {
    // 400 x 300, count 100, length 20: 13 x 7 steps give 14 columns and 8 rows.
    const auto photo = MakeFilled(400, 300, 0xFF808080u);
    Settings s;
    s.photoColour = false;
    // The 14 columns by 8 rows give 112 strokes.
    EXPECT_EQ(Make(photo.get(), s).size(), 112u);
    // Coloured from the photo, the first column and row start outside it
    // (colour 0, jitter at most 2.2) and are dropped; every kept stroke has
    // the photo's colour at its first point.
    s.photoColour = true;
    const auto strokes = Make(photo.get(), s);
    // The dropped first column holds 8 strokes and the dropped first row holds 14. They share one
    // stroke, so 21 go and 91 remain.
    EXPECT_EQ(strokes.size(), 112u - 14 - 8 + 1);
    for (const SxStroke& st : strokes) {
        ASSERT_EQ(st.points.size(), 2u);
        // The colour is read at the first point truncated to whole pixels.
        EXPECT_EQ(st.color, photo->GetPixel(int(st.points[0].x), int(st.points[0].y)));
        EXPECT_GE(st.points[0].x, 0.0f);
        EXPECT_GE(st.points[0].y, 0.0f);
        EXPECT_EQ(st.size, 4.0f);
        EXPECT_EQ(st.opacity, 1.0f);
    }
}

TEST(PatternStrokes, LengthsFollowTheJitter) {
    const auto photo = MakeFilled(200, 200, 0xFF808080u);
    struct Case {
        float jitter, shortest;
    };
    // Jitter 1 allows strokes as short as 0.1 * 20 = 2 pixels, and jitter 0 as short as 0.8 * 20 =
    // 16. No stroke may exceed the length of 20.
    for (const Case c : {Case{1.0f, 0.1f}, Case{0.0f, 0.8f}}) {
        for (int pattern : {0, 1}) {
            Settings s;
            s.pattern = pattern;
            s.jitter = c.jitter;
            s.photoColour = false;
            const auto strokes = Make(photo.get(), s);
            ASSERT_FALSE(strokes.empty());
            for (const SxStroke& st : strokes) {
                EXPECT_GE(Length(st), c.shortest * 20.0f - 1e-3f) << c.jitter;
                EXPECT_LE(Length(st), 20.0f + 1e-3f) << c.jitter;
            }
        }
    }
}

TEST(PatternStrokes, UniformGreyGivesOneDirection) {
    const auto photo = MakeFilled(100, 100, 0xFF505050u);
    Settings s;
    s.angleBase = 90.0f;
    s.angleRange = 0.0f;
    s.photoColour = false;
    const auto strokes = Make(photo.get(), s);
    ASSERT_FALSE(strokes.empty());
    for (const SxStroke& st : strokes) {
        const float dx = st.points[1].x - st.points[0].x, dy = st.points[1].y - st.points[0].y;
        // With a range of 0 and a base of 90, every stroke must point at atan2 = pi/4.
        EXPECT_NEAR(std::atan2(dy, dx), std::numbers::pi_v<float> / 4.0f, 1e-4f);
    }
}

TEST(PatternStrokes, RandomPatternMakesCountStrokesInsideThePhoto) {
    const auto photo = ShapesPhoto(80, 60);
    Settings s;
    s.pattern = SxStrokePatternRandom;
    s.count = 300;
    const auto strokes = Make(photo.get(), s);
    // An opaque photo drops nothing, so exactly count strokes come back, each starting on an
    // integer column.
    EXPECT_EQ(strokes.size(), 300u);  // every pixel is opaque
    for (const SxStroke& st : strokes) {
        const SxPoint p0 = st.points[0];
        EXPECT_EQ(p0.x, std::trunc(p0.x));
        EXPECT_GE(p0.x, 0.0f);
        EXPECT_LT(p0.x, 80.0f);
        EXPECT_GE(p0.y, 0.0f);
        EXPECT_LT(p0.y, 60.0f);
        const SxPoint mid((p0.x + st.points[1].x) / 2, (p0.y + st.points[1].y) / 2);
        // The colour comes from the midpoint when it lies inside the 80 x 60 box with edges
        // included, and from the first point otherwise.
        const bool midInside = mid.x >= 0 && mid.x <= 80 && mid.y >= 0 && mid.y <= 60;
        const SxPoint at = midInside ? mid : p0;
        EXPECT_EQ(st.color, photo->GetPixel(int(at.x), int(at.y)));
    }
    // A count of zero or below gives an empty list.
    s.count = 0;
    EXPECT_TRUE(Make(photo.get(), s).empty());
    s.count = -5;
    EXPECT_TRUE(Make(photo.get(), s).empty());
}

TEST(PatternStrokes, MaskLimitsAndSetsOpacity) {
    const auto photo = MakeFilled(100, 80, 0xFF808080u);
    const auto zero = MaskOf(100, 80, [](int, int) { return 0; });
    const auto full = MaskOf(100, 80, [](int, int) { return 255; });
    const auto mid = MaskOf(100, 80, [](int, int) { return 200; });
    const auto small = MaskOf(10, 10, [](int, int) { return 255; });  // reads outside give 0
    for (int pattern : {0, 1}) {
        Settings s;
        s.pattern = pattern;
        s.photoColour = false;
        // An all-zero mask gates out every stroke. The 10 x 10 mask admits only strokes near the
        // corner, so fewer come back.
        EXPECT_TRUE(Make(photo.get(), s, zero.get()).empty()) << pattern;
        const auto all = Make(photo.get(), s, full.get());
        EXPECT_FALSE(all.empty());
        const auto limited = Make(photo.get(), s, small.get());
        EXPECT_LT(limited.size(), all.size());
        s.maskOpacity = true;
        for (const SxStroke& st : Make(photo.get(), s, mid.get()))
            EXPECT_EQ(st.opacity, pattern == 0 ? 0.0f : 200.0f / 255.0f);
        // With mask opacity on, a full mask gives opacity 1. Pattern 1 on a mask of 200 gives
        // 200/255, about 0.784.
        for (const SxStroke& st : Make(photo.get(), s, full.get())) EXPECT_EQ(st.opacity, 1.0f);
    }
    // The template patterns read no mask.
    Settings s;
    s.pattern = SxStrokePatternShapeA;
    s.photoColour = false;
    // Even an all-zero mask still leaves the template pattern with strokes.
    EXPECT_FALSE(Make(photo.get(), s, zero.get()).empty());
}

TEST(PatternStrokes, TemplateShapesAreSampledCurves) {
    const auto photo = ShapesPhoto(200, 150);
    for (int pattern : {SxStrokePatternShapeA, SxStrokePatternShapeB}) {
        Settings s;
        s.pattern = pattern;
        s.count = 30;
        s.length = 40.0f;
        s.photoColour = false;
        const auto strokes = Make(photo.get(), s);
        ASSERT_FALSE(strokes.empty());
        const size_t points = pattern == SxStrokePatternShapeA ? 42u : 21u;  // 21 per segment
        for (const SxStroke& st : strokes) {
            // Shape A has two segments and so 42 points, and shape B has one segment and so 21.
            EXPECT_EQ(st.points.size(), points);
            // With photo colour off, every stroke takes the given colour kWhite.
            EXPECT_EQ(st.color, kWhite);
            EXPECT_EQ(st.opacity, 1.0f);
        }
    }
}

TEST(PatternStrokes, SameArgumentsSameStrokes) {
    const auto photo = ShapesPhoto();
    for (int pattern : {0, 1, 7, 9}) {
        Settings s;
        s.pattern = pattern;
        s.seed = 17;
        const auto a = Make(photo.get(), s), b = Make(photo.get(), s);
        ASSERT_FALSE(a.empty());
        ExpectSameStrokes(a, b);
        s.seed = 18;
        const auto c = Make(photo.get(), s);
        ASSERT_FALSE(c.empty());
        // Changing the seed from 17 to 18 must move the first stroke's first point for every
        // pattern listed.
        EXPECT_FALSE(SamePoint(a[0].points[0], c[0].points[0])) << pattern;
    }
}

TEST(PatternStrokes, BrushIsSetUpOncePerCall) {
    const auto photo = MakeFilled(60, 40, 0x80808000u);  // transparent: every stroke is dropped
    CountingBrush brush;
    Settings s;
    s.size = 7.0f;
    s.maskOpacity = true;
    EXPECT_TRUE(Make(photo.get(), s, nullptr, &brush).empty());
    // The brush is built once even though every stroke is dropped afterwards.
    EXPECT_EQ(brush.builds, 1);
    EXPECT_EQ(brush.size, 7.0f);
    EXPECT_EQ(brush.softness, 1.0f);
    EXPECT_EQ(brush.opacity, 1.0f);
    ASSERT_NE(brush.brushImage, nullptr);
    // The brush is set to the stroke size, with softness and opacity 1, and its image is 7 pixels
    // wide.
    EXPECT_EQ(brush.brushImage->width, 7);

    const auto mid = MaskOf(60, 40, [](int, int) { return 100; });
    s.pattern = SxStrokePatternRandom;
    Make(photo.get(), s, mid.get(), &brush);
    EXPECT_EQ(brush.builds, 2);
    // With mask opacity on, the brush takes the mask's 100/255, about 0.392, after a second build.
    EXPECT_EQ(brush.opacity, 100.0f / 255.0f);

    s.pattern = 3;  // no candidate, no set-up
    Make(photo.get(), s, nullptr, &brush);
    EXPECT_EQ(brush.builds, 2);
}

TEST(PatternStrokes, ListIsReplaced) {
    const auto photo = MakeFilled(50, 50, 0xFF808080u);
    std::vector<SxStroke> strokes(3);
    // Three existing strokes are cleared even though pattern 3 adds none.
    SxGeneratePatternStrokes(photo.get(), nullptr, 3, 100, 0, nullptr, 20, 0.5f, 4, 0, 360, strokes, false, true,
                             kWhite);
    EXPECT_TRUE(strokes.empty());  // unknown pattern
    strokes.resize(5);
    SxGeneratePatternStrokes(photo.get(), nullptr, 1, 2, 0, nullptr, 20, 0.5f, 4, 0, 360, strokes, false, true,
                             kWhite);
    // The five old strokes give way to exactly the 2 requested.
    EXPECT_EQ(strokes.size(), 2u);
}

TEST(PatternStrokes, HostileArgumentsMakeNothingAndEndQuickly) {
    const auto photo = MakeFilled(64, 48, 0xFF808080u);
    SxImageRgbaBytes empty;
    SxImageRgbaBytes zeroWide(0, 48);
    for (int pattern : {0, 1, 7, 9}) {
        Settings s;
        s.pattern = pattern;
        EXPECT_TRUE(Make(nullptr, s).empty());
        EXPECT_TRUE(Make(&empty, s).empty());
        EXPECT_TRUE(Make(&zeroWide, s).empty());
        // Member pointers set one float field at a time to NaN, so each is rejected on its own.
        for (float Settings::*field :
             {&Settings::length, &Settings::jitter, &Settings::size, &Settings::angleBase, &Settings::angleRange}) {
            Settings bad = s;
            bad.*field = kNaN;
            EXPECT_TRUE(Make(photo.get(), bad).empty());
        }
        Settings huge = s;
        huge.count = INT_MAX;
        // A count of INT_MAX must yield nothing rather than run for a long time.
        EXPECT_TRUE(Make(photo.get(), huge).empty()) << pattern;
        // A length so long that the grid's float steps no longer advance.
        if (pattern != SxStrokePatternRandom) {
            Settings far = s;
            far.length = 1e30f;
            EXPECT_TRUE(Make(photo.get(), far).empty()) << pattern;
        }
        Settings negative = s;
        negative.count = INT_MIN;
        // The result is not checked: the call only has to return.
        Make(photo.get(), negative);
    }
}

}  // namespace
