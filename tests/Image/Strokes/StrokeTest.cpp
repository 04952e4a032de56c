/*
 * Checks the stroke record, the seeded stroke shuffle and the sampling of stroke colours from an
 * image. A helper tags each stroke through its extra field and another reads the tags back in list
 * order, so a shuffle can be compared as a plain list of integers. The colour test paints a 10 x
 * 10 image whose pixel words encode their own coordinates, so each expected colour names the pixel
 * that was read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Strokes/SxStroke.h"

namespace {

// Tags stroke i with extra = i so its position can be traced after a shuffle; the other fields
// keep their defaults.
std::vector<SxStroke> Numbered(int n) {
    std::vector<SxStroke> list(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) list[size_t(i)].extra = float(i);
    return list;
}

// Reads the tags back in list order, the inverse of Numbered.
std::vector<int> Order(const std::vector<SxStroke>& list) {
    std::vector<int> out;
    for (const SxStroke& s : list) out.push_back(int(s.extra));
    return out;
}

TEST(StrokeRecord, DefaultsAndConstructorAndCopy) {
    SxStroke s;
    EXPECT_TRUE(s.points.empty());
    EXPECT_EQ(s.GetColor(), 0xFFFFFFFFu);
    EXPECT_EQ(s.GetOpacity(), 1.0f);
    EXPECT_EQ(s.GetSize(), 10.0f);
    EXPECT_EQ(s.GetExtra(), 1.0f);

    SxStroke t({{1, 2}, {3, 4}}, 0x11223344u, 0.25f);
    EXPECT_EQ(t.points.size(), 2u);
    EXPECT_EQ(t.GetColor(), 0x11223344u);
    EXPECT_EQ(t.GetOpacity(), 0.25f);
    EXPECT_EQ(t.GetSize(), 10.0f);
    SxStroke u = t;
    u.points[0].x = 9;
    EXPECT_EQ(t.points[0].x, 1.0f);  // the copy owns its points
}

TEST(StrokeShuffle, SmallListsAndLastStrokeStay) {
    for (int n : {0, 1, 2}) {
        auto list = Numbered(n);
        // Lists of fewer than three strokes come back in their original order with this seed.
        SxShuffleStrokes(&list, 1234u);
        std::vector<int> expect;
        for (int i = 0; i < n; ++i) expect.push_back(i);
        EXPECT_EQ(Order(list), expect) << n;
    }
    // A null list must be accepted and leave nothing changed.
    SxShuffleStrokes(nullptr, 1u);
    for (unsigned seed : {0u, 7u, 99999u}) {
        auto list = Numbered(9);
        SxShuffleStrokes(&list, seed);
        // For every seed tried, the final stroke keeps its place.
        EXPECT_EQ(int(list.back().extra), 8) << seed;
    }
}

TEST(StrokeShuffle, SameSeedSameOrderAndAPermutation) {
    auto a = Numbered(20);
    auto b = Numbered(20);
    SxShuffleStrokes(&a, 42u);
    SxShuffleStrokes(&b, 42u);
    EXPECT_EQ(Order(a), Order(b));
    auto sorted = Order(a);
    std::sort(sorted.begin(), sorted.end());
    // Sorting the shuffled tags must give 0..19 back, so no stroke is lost or duplicated.
    EXPECT_EQ(sorted, Order(Numbered(20)));
    // The swap moves all the stroke's fields and its points together.
    std::vector<SxStroke> c(5);
    // Stroke i gets colour word i, opacity i and a first point at x = i, so a stroke whose fields
    // disagree after the shuffle was only partly moved.
    for (int i = 0; i < 5; ++i) c[size_t(i)] = SxStroke({{float(i), 0}}, SxColorWord(i), float(i));
    SxShuffleStrokes(&c, 3u);
    for (const SxStroke& s : c) {
        EXPECT_EQ(s.points[0].x, float(s.color));
        EXPECT_EQ(s.opacity, float(s.color));
    }
}

TEST(StrokeColors, MiddlePointClampedAndHostileInputs) {
    SxImageRgbaBytes image(10, 10);
    // Pixel (x, y) gets the word (y * 10 + x) << 8 | 0xFF, so (3, 4) reads as 43 << 8 | 0xFF; the
    // expected colours below decode to coordinates this way.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) image.SetPixel(SxColorWord(y * 10 + x) << 8 | 0xFF, x, y);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<SxPoint> points;
        SxColorWord expect;
    } cases[] = {
        {{{0, 0}, {3, 4}, {9, 9}}, (43u << 8) | 0xFF},           // three points: point 1
        {{{0, 0}, {0, 0}, {5, 6}, {9, 9}}, (65u << 8) | 0xFF},   // four points: point 2
        {{{-3.7f, 10.2f}}, (90u << 8) | 0xFF},                   // clamped to (0, 9)
        {{{1e30f, -1e30f}}, (9u << 8) | 0xFF},                   // clamped to (9, 0)
        {{}, 0x12345678u},                                       // no points: kept
        {{{nan, 2}}, 0x12345678u},                               // NaN: kept
    };
    // The sampled point is the one at index size / 2 (1 of three points, 2 of four), and its
    // coordinates are clamped into 0..9 before the pixel is read.
    for (const Case& c : cases) {
        std::vector<SxStroke> list{SxStroke(c.points, 0x12345678u, 1.0f)};
        SxSampleStrokeColors(&image, &list);
        EXPECT_EQ(list[0].color, c.expect);
    }
    std::vector<SxStroke> list{SxStroke({{1, 1}}, 0x12345678u, 1.0f)};
    SxImageRgbaBytes empty;
    SxSampleStrokeColors(&empty, &list);
    SxSampleStrokeColors(nullptr, &list);
    SxSampleStrokeColors(&image, nullptr);
    // None of the calls with an empty image, a null image or a null list may touch the stroke, so
    // its colour stays the constructor's word.
    EXPECT_EQ(list[0].color, 0x12345678u);
}

}  // namespace
