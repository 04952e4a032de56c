/*
 * Tests the contour stroke generators, which trace a mask or a photo into outline pieces and turn
 * each piece into a stroke. The tests check how long the pieces are, which photo pixel gives each
 * stroke its colour, how the length filter and the band limits work, that strokes are appended to
 * the list, that repeated calls give the same strokes, and that null, empty or NaN inputs add
 * nothing. Two local helpers rebuild what a stroke should measure and which colour it should
 * carry. Fixture helpers supply the masks, the photos and the stroke comparisons.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "Image/Strokes/SxContourStrokes.h"
#include "GeneratorFixtures.h"
#include "support/TestImages.h"

namespace {

// A quiet NaN passed as a float setting, to check that the generators then produce nothing.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Adds up the distances between consecutive points. The loop starts at index 1, so an empty list
// or a single point gives 0.
float PolylineLength(const std::vector<SxPoint>& points) {
    float length = 0.0f;
    for (size_t i = 1; i < points.size(); ++i) length += SxPointDistance(points[i - 1], points[i]);
    return length;
}

// The clamped middle-point colour of the traced-mask generators.
SxColorWord ClampedMiddleColour(const SxImageRgbaBytes& photo, const SxStroke& s) {
    // The middle index is trunc(size * 0.5): 5 points give index 2, and 4 points also give index
    // 2, the later of the two middle points. The coordinates are truncated and then clamped into
    // the photo, so a point lying just past an edge still reads the nearest border pixel.
    const SxPoint p = s.points[size_t(float(s.points.size()) * 0.5f)];
    const int x = std::clamp(int(p.x), 0, photo.width - 1), y = std::clamp(int(p.y), 0, photo.height - 1);
    return photo.GetPixel(x, y);
}

// The square spans 10..30 on each side. Every piece must be longer than 20 and shorter than 30, so
// the 80-pixel outline cannot stay as one stroke.
TEST(TracedMaskStrokes, SquareIsCutIntoPiecesLongerThanTwenty) {
    const auto mask = SquareMask(40, 40, 10, 10, 30, 30);  // outline of 80 pixels
    const auto photo = ShapesPhoto(40, 40);
    std::vector<SxStroke> strokes;
    SxGenerateStrokesFromTracedImage(photo.get(), mask.get(), strokes, 0, 0, 0);
    ASSERT_GE(strokes.size(), 2u);
    for (const SxStroke& s : strokes) {
        EXPECT_GT(PolylineLength(s.points), 20.0f);
        EXPECT_LT(PolylineLength(s.points), 30.0f);
        EXPECT_EQ(s.color, ClampedMiddleColour(*photo, s));
        EXPECT_EQ(s.opacity, 1.0f);
        EXPECT_EQ(s.size, 10.0f);
        for (const SxPoint& p : s.points) {
            // Every point stays within the square's own columns, allowing a small float tolerance.
            EXPECT_GE(p.x, 10.0f - 1e-3f);
            EXPECT_LE(p.x, 30.0f + 1e-3f);
        }
    }
    // Strokes are appended after what the list held.
    std::vector<SxStroke> more(2);
    // The list starts with two default strokes. The band 200..255 on this mask yields as many
    // strokes as the traced-image call did, and they are counted on top of the two already held.
    SxGenerateStrokesFromTracedBand(photo.get(), mask.get(), 200, 255, more);
    EXPECT_EQ(more.size(), strokes.size() + 2);
}

TEST(TracedMaskStrokes, ShortOutlinesAndLengthFilter) {
    const auto photo = ShapesPhoto(40, 40);
    // A 3 x 3 square: traced (area 9 is above turdsize 5) but its curve is no
    // longer than 20 pixels.
    const auto tiny = SquareMask(20, 20, 5, 5, 8, 8);
    std::vector<SxStroke> strokes;
    SxGenerateStrokesFromTracedImage(photo.get(), tiny.get(), strokes, 0, 0, 0);
    // The tiny square survives the area cut but yields no piece longer than 20, so no stroke is
    // added.
    EXPECT_TRUE(strokes.empty());

    const auto square = SquareMask(40, 40, 10, 10, 30, 30);
    // The list is still empty from the call above, so this emptiness check proves the 1000 minimum
    // removed every piece.
    SxGenerateStrokesFromTracedImage(photo.get(), square.get(), strokes, 0, 0, 1000.0f);
    EXPECT_TRUE(strokes.empty());  // every outline piece is shorter than the minimum
    // Non-zero values for the first two settings still produce pieces once the minimum length is
    // back at 0.
    SxGenerateStrokesFromTracedImage(photo.get(), square.get(), strokes, 2.0f, 0.5f, 0);
    EXPECT_FALSE(strokes.empty());
}

TEST(TracedMaskStrokes, BandWithoutValuesMakesNothing) {
    const auto photo = ShapesPhoto(40, 40);
    // The seventh argument draws the square with value 90. A band of 100..150 misses that value,
    // and a band of 80..95 contains it.
    const auto mask = SquareMask(40, 40, 10, 10, 30, 30, 90);
    std::vector<SxStroke> strokes;
    SxGenerateStrokesFromTracedBand(photo.get(), mask.get(), 100, 150, strokes);
    EXPECT_TRUE(strokes.empty());
    SxGenerateStrokesFromTracedBand(photo.get(), mask.get(), 80, 95, strokes);
    EXPECT_FALSE(strokes.empty());
}

TEST(TracedMaskStrokes, EmptyPhotoKeepsTheDefaultColour) {
    const auto mask = SquareMask(40, 40, 10, 10, 30, 30);
    SxImageRgbaBytes empty;
    std::vector<SxStroke> strokes;
    // An empty photo and a null photo leave every stroke with the default colour 0xFFFFFFFF, and
    // the traced strokes are still made.
    SxGenerateStrokesFromTracedImage(&empty, mask.get(), strokes, 0, 0, 0);
    SxGenerateStrokesFromTracedBand(nullptr, mask.get(), 1, 255, strokes);
    ASSERT_FALSE(strokes.empty());
    for (const SxStroke& s : strokes) EXPECT_EQ(s.color, 0xFFFFFFFFu);
}

TEST(ContourGenerators, DeterministicWithColoursFromThePhoto) {
    const auto photo = ShapesPhoto();
    // Without smoothing the curves keep close to their traced outlines.
    std::vector<SxStroke> a, b;
    // Running the same inputs twice must give equal strokes, with the third setting at 0 and at
    // 0.5 alike.
    SxGenerateContourStrokes(photo.get(), a, 1.0f, 0.0f, 5.0f);
    SxGenerateContourStrokes(photo.get(), b, 1.0f, 0.0f, 5.0f);
    ASSERT_FALSE(a.empty());
    ExpectSameStrokes(a, b);
    std::vector<SxStroke> c, d;
    SxGenerateTwoPassContourStrokes(photo.get(), c, 5.0f, 1.0f, 0.0f, 5.0f);
    SxGenerateTwoPassContourStrokes(photo.get(), d, 5.0f, 1.0f, 0.0f, 5.0f);
    ASSERT_FALSE(c.empty());
    ExpectSameStrokes(c, d);
    std::vector<SxStroke> e, f;
    SxGenerateContourStrokes(photo.get(), e, 1.0f, 0.5f, 5.0f);
    SxGenerateContourStrokes(photo.get(), f, 1.0f, 0.5f, 5.0f);
    ExpectSameStrokes(e, f);
    // The 4.0 tolerance allows roughly one pixel of curve bulge plus the 2.5 that a jittered copy
    // may move.
    for (const auto* list : {&a, &c}) {
        // Outlines lie on the photo (their curves may bulge a pixel past the
        // edge); the jittered copies move at most 2.5 more.
        ExpectStrokesOnPhoto(*photo, *list, 4.0f);
        for (const SxStroke& s : *list) EXPECT_EQ(s.opacity, 1.0f);
    }
}

TEST(ContourGenerators, EachPieceIsDrawnSeveralTimes) {
    // Without cleaning every piece of the split comes with 1 to 10 jittered
    // copies: between 2 and 11 strokes per piece, each copy as many points as
    // its piece.
    const auto photo = ShapesPhoto();
    std::vector<SxStroke> strokes;
    SxGenerateContourStrokes(photo.get(), strokes, 0, 0, 0);
    ASSERT_FALSE(strokes.empty());
    size_t i = 0, pieces = 0;
    // Stroke i counts as a piece. The strokes after it that have the same point count and a first
    // point within 2.5 * 1.4143 (a shift of 2.5 on both axes) count as its copies. The index then
    // advances by 1 + max(copies, 1), so a piece with no copies still moves the loop on while its
    // EXPECT fails.
    while (i < strokes.size()) {
        size_t copies = 0;
        while (i + 1 + copies < strokes.size() &&
               strokes[i + 1 + copies].points.size() == strokes[i].points.size() &&
               SxPointDistance(strokes[i + 1 + copies].points[0], strokes[i].points[0]) <= 2.5f * 1.4143f)
            ++copies;
        EXPECT_GE(copies, 1u) << i;
        i += 1 + std::max<size_t>(copies, 1);
        ++pieces;
    }
    // With 1 to 10 copies, each piece accounts for 2 to 11 strokes.
    EXPECT_GE(strokes.size(), 2 * pieces);
    EXPECT_LE(strokes.size(), 11 * pieces);
}

TEST(ContourGenerators, HostileArgumentsMakeNothing) {
    const auto photo = ShapesPhoto(40, 30);
    const auto mask = SquareMask(40, 30, 5, 5, 25, 25);
    SxImageRgbaBytes empty;
    SxImageAlphaByte noMask;
    std::vector<SxStroke> strokes;
    // Each of these calls has a null, empty or NaN input, and the list must still be empty after
    // all of them.
    SxGenerateContourStrokes(nullptr, strokes, 0, 0, 0);
    SxGenerateContourStrokes(&empty, strokes, 0, 0, 0);
    SxGenerateContourStrokes(photo.get(), strokes, kNaN, 0, 0);
    SxGenerateTwoPassContourStrokes(&empty, strokes, 5, 0, 0, 0);
    SxGenerateTwoPassContourStrokes(photo.get(), strokes, kNaN, 0, 0, 0);
    SxGenerateTwoPassContourStrokes(photo.get(), strokes, 5, 0, kNaN, 0);
    SxGenerateStrokesFromTracedImage(photo.get(), nullptr, strokes, 0, 0, 0);
    SxGenerateStrokesFromTracedImage(photo.get(), &noMask, strokes, 0, 0, 0);
    SxGenerateStrokesFromTracedImage(photo.get(), mask.get(), strokes, 0, 0, kNaN);
    SxGenerateStrokesFromTracedBand(photo.get(), nullptr, 0, 255, strokes);
    EXPECT_TRUE(strokes.empty());
    // Negative settings are numbers like any other.
    SxGenerateStrokesFromTracedImage(photo.get(), mask.get(), strokes, -3, -1, -10);
    SxGenerateContourStrokes(photo.get(), strokes, -1, 2, -5);
}

}  // namespace
