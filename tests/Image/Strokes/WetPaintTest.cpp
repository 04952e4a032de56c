// Wet-paint rendering: the blend tables, the rotated-dab table, one wet dab
// with the arithmetic worked by hand, and whole renders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Strokes/SxBrush.h"
#include "Image/Strokes/SxStroke.h"
#include "Image/Strokes/SxStrokeRender.h"
#include "Image/Strokes/SxWetPaint.h"
#include "support/TestBrushes.h"
#include "support/TestImages.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr SxColorWord kRed = SxMakeColorWord(255, 200, 0, 0);
constexpr SxColorWord kBlue = SxMakeColorWord(255, 0, 0, 255);

// A brush whose 1 x 1 dab depends on the direction it is asked for, so that
// the rotated-dab table holds different entries and the drift shows.
class DirectionBrush : public SxBrush {
public:
    DirectionBrush() { size = 1.0f; }
    SxImageAlphaByte* GetScaledBrushImage(float, float angle) override {
        delete scaledImage;
        scaledImage = new SxImageAlphaByte(1, 1);
        scaledImage->data[0] = SxAlphaByte(1 + SxDabDegreeIndex(angle) % 250);
        return scaledImage;
    }
};

// A stroke along row 0 through the pixel centres of columns first..first+n-1.
SxStroke Row(int first, int n, SxColorWord colour) {
    std::vector<SxPoint> points;
    for (int i = 0; i < n; ++i) points.emplace_back(float(first + i) + 0.5f, 0.5f);
    return SxStroke(points, colour, 1.0f);
}

// A 1 x 1 dab of 255 on a brush of size 1 (entries and buffer fit it).
struct UnitBrush : FixedDabBrush {
    UnitBrush() : FixedDabBrush(1, 1, {255}) { size = 1.0f; }
};

// ---- Tables ----

TEST(DabBlendTables, EdgeValues) {
    const SxDabBlendTables& t = SxGetDabBlendTables();
    for (int j = 0; j < 256; ++j) {
        EXPECT_EQ(t.multiply[255][j], j);
        EXPECT_EQ(t.multiply[j][0], 0);
        EXPECT_EQ(t.divide[0][j], 0);
        EXPECT_EQ(t.divide[j][0], 0);
        if (j > 0) {
            EXPECT_EQ(t.divide[j][j], 255);
        }
        EXPECT_EQ(t.over[0][j], j);
        EXPECT_EQ(t.over[255][j], 255);
    }
    EXPECT_EQ(t.divide[1][2], 128);    // 127.5 rounds up
    EXPECT_EQ(t.divide[200][100], 255);  // 510, limited
    EXPECT_EQ(t.multiply[200][151], 118);
    EXPECT_EQ(t.over[100][100], 160);  // trunc(100 * 155 / 255 + 100)
}

TEST(DabBlendTables, TheTwoWeightedColoursNeverLeaveAByte) {
    const SxDabBlendTables& t = SxGetDabBlendTables();
    // The multiply table grows with its row, so the largest sum for a weight
    // is that of row 255 on both sides.
    for (int wt = 0; wt < 256; ++wt) {
        EXPECT_EQ(t.multiply[255][wt] + t.multiply[255][255 - wt], 255) << wt;
        for (int i = 1; i < 256; ++i) ASSERT_LE(t.multiply[i - 1][wt], t.multiply[i][wt]) << i << " " << wt;
    }
}

TEST(DabBlendTables, FirstUseFromManyThreadsGivesOneTable) {
    std::vector<const SxDabBlendTables*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &SxGetDabBlendTables(); });
    for (std::thread& th : threads) th.join();
    for (const SxDabBlendTables* t : seen) {
        ASSERT_EQ(t, seen[0]);
        EXPECT_EQ(t->divide[1][2], 128);
        EXPECT_EQ(t->over[255][7], 255);
    }
    SxInitDabBlendTables();  // again: nothing changes
    EXPECT_EQ(&SxGetDabBlendTables(), seen[0]);
}

// ---- Rotated-dab table ----

TEST(RotatedDabTable, CopiesWhatTheDabHasAndZeroesTheRest) {
    // Size 10.005: the dab is 10 x 10, the entries ceil(10.005) = 11 square.
    auto brush = MakeBrush(10.005f, 1.0f, 1.0f);
    const auto dab = CopyOf(*brush->GetScaledBrushImage(1.0f, 0.0f));
    ASSERT_EQ(dab->width, 10);
    const SxRotatedDabTable table = SxBuildRotatedDabTable(brush.get());
    ASSERT_EQ(table.size(), 360u);
    EXPECT_EQ(brush->scaledImage, nullptr);  // the cached dab is discarded
    const SxImageAlphaByte& entry = *table[0];
    ASSERT_EQ(entry.width, 11);
    ASSERT_EQ(entry.height, 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            const int expect = x < 10 && y < 10 ? dab->GetRow(y)[x] : 0;
            EXPECT_EQ(entry.GetRow(y)[x], expect) << x << "," << y;
        }
    // The round brush ignores the direction: one image serves every entry.
    for (const auto& e : table) EXPECT_EQ(e.get(), table[0].get());

    // A brush that answers by direction gets entries of its own.
    DirectionBrush turning;
    const SxRotatedDabTable own = SxBuildRotatedDabTable(&turning);
    ASSERT_EQ(own.size(), 360u);
    EXPECT_NE(own[10]->data[0], own[200]->data[0]);
}

TEST(RotatedDabTable, SizesThatAreNoUsableNumber) {
    for (float size : {kNaN, -1.0f, -kInf, kInf, 1.0e9f, 16385.0f}) {
        FixedDabBrush brush = MakeConstantBrush(1, 1, 255);
        brush.size = size;
        EXPECT_TRUE(SxBuildRotatedDabTable(&brush).empty()) << size;
    }
    FixedDabBrush zero = MakeConstantBrush(1, 1, 255);
    zero.size = 0.0f;
    const SxRotatedDabTable table = SxBuildRotatedDabTable(&zero);
    ASSERT_EQ(table.size(), 360u);
    EXPECT_EQ(table[0]->width, 0);  // empty dabs paint nothing
    EXPECT_TRUE(SxBuildRotatedDabTable(nullptr).empty());
}

// ---- One wet dab ----

TEST(StampWetDab, PickUpThenDepositWorkedByHand) {
    FixedDabBrush brush = MakeConstantBrush(1, 1, 255);
    const SxPoint centre(0.5f, 0.5f);
    const struct {
        SxColorWord target;
        float pickup;
        SxColorWord buffer;  // afterwards
        SxColorWord result;
    } cases[] = {
        // Pick-up 0: the buffer stays; w = trunc(0.6 * 255) = 153, k = (255 * 255 * 153) >> 16 = 151,
        // wt = D[151][255] = 151, red = M[200][151] = 118.
        {SxMakeColorWord(255, 0, 0, 0), 0.0f, kRed, SxMakeColorWord(255, 118, 0, 0)},
        // Over a transparent pixel: alpha O[0][151] = 151, wt = 255, the buffer's colour.
        {0, 0.5f, kRed, SxMakeColorWord(151, 200, 0, 0)},
        // u = 127, k = (255 * 127) >> 8 = 126: the buffer takes M[200][129] = 101 red and
        // M[255][126] = 126 blue, then lays 60 red and M[126][151] + 104 = 179 blue.
        {kBlue, 0.5f, SxMakeColorWord(255, 101, 0, 126), SxMakeColorWord(255, 60, 0, 179)},
        // Pick-up above 1 is limited to 255: k = 254.
        {kBlue, 7.0f, SxMakeColorWord(255, 1, 0, 254), SxMakeColorWord(255, 1, 0, 254)},
        {kBlue, kNaN, kRed, SxMakeColorWord(255, 118, 0, 104)},
    };
    for (const auto& c : cases) {
        auto target = MakeFilled(1, 1, c.target);
        auto buffer = MakeFilled(1, 1, kRed);
        SxStampWetDab(target.get(), buffer.get(), &centre, &brush, nullptr, 0.6f, 0.0f, c.pickup);
        EXPECT_EQ(Describe(buffer->GetPixel(0, 0)), Describe(c.buffer)) << c.pickup;
        EXPECT_EQ(Describe(target->GetPixel(0, 0)), Describe(c.result)) << c.pickup;
    }
}

TEST(StampWetDab, DepositLimitsAndTheBufferEdge) {
    const SxPoint centre(1.5f, 1.5f);
    // Deposit 0 (or NaN) and dab bytes of 0 change nothing.
    {
        FixedDabBrush brush = MakeConstantBrush(3, 3, 255);
        for (float deposit : {0.0f, -1.0f, kNaN}) {
            SxImageRgbaBytes target(3, 3);
            auto buffer = MakeFilled(3, 3, kRed);
            SxStampWetDab(&target, buffer.get(), &centre, &brush, nullptr, deposit, 0.0f, 0.0f);
            EXPECT_EQ(Words(target), std::vector<SxColorWord>(9, 0)) << deposit;
        }
        // Deposit above 1 is limited to 255: k = (255 * 255 * 255) >> 16 = 253.
        SxImageRgbaBytes target(3, 3);
        auto buffer = MakeFilled(3, 3, kRed);
        SxStampWetDab(&target, buffer.get(), &centre, &brush, nullptr, 9.0f, 0.0f, 0.0f);
        EXPECT_EQ(target.pixels[4].alpha, 253);
    }
    // A buffer smaller than the dab: only the dab pixels that meet the buffer are stamped.
    {
        FixedDabBrush brush = MakeConstantBrush(3, 3, 255);
        SxImageRgbaBytes target(3, 3);
        auto buffer = MakeFilled(2, 2, kRed);
        SxStampWetDab(&target, buffer.get(), &centre, &brush, nullptr, 1.0f, 0.0f, 0.0f);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(target.GetRow(y)[x].alpha != 0, x < 2 && y < 2) << x << "," << y;
    }
    // The table's entry for the direction replaces the brush's dab.
    {
        SxRotatedDabTable table(360);
        table[90] = MakeGrey(1, 1, {255});
        FixedDabBrush brush = MakeConstantBrush(1, 1, 255);
        const SxPoint one(0.5f, 0.5f);
        SxImageRgbaBytes target(1, 1);
        auto buffer = MakeFilled(1, 1, kRed);
        SxStampWetDab(&target, buffer.get(), &one, &brush, &table, 0.6f, 0.0f, 0.0f);  // entry 0: none
        EXPECT_EQ(target.GetPixel(0, 0), 0u);
        SxStampWetDab(&target, buffer.get(), &one, &brush, &table, 0.6f, 1.5707964f, 0.0f);
        EXPECT_EQ(target.GetPixel(0, 0), SxMakeColorWord(151, 200, 0, 0));
    }
}

TEST(StampWetDab, HostileArgumentsChangeNothing) {
    FixedDabBrush brush = MakeConstantBrush(2, 2, 255);
    auto target = MakeFilled(4, 4, kBlue);
    auto buffer = MakeFilled(3, 3, kRed);
    SxImageRgbaBytes empty;
    for (SxPoint centre : {SxPoint(kNaN, 1), SxPoint(1, kInf), SxPoint(-1.0e30f, 2), SxPoint(100, 100)})
        SxStampWetDab(target.get(), buffer.get(), &centre, &brush, nullptr, 1.0f, 0.0f, 1.0f);
    const SxPoint inside(2, 2);
    SxStampWetDab(target.get(), nullptr, &inside, &brush, nullptr, 1.0f, 0.0f, 1.0f);
    SxStampWetDab(target.get(), &empty, &inside, &brush, nullptr, 1.0f, 0.0f, 1.0f);
    SxStampWetDab(target.get(), buffer.get(), nullptr, &brush, nullptr, 1.0f, 0.0f, 1.0f);
    SxStampWetDab(target.get(), buffer.get(), &inside, nullptr, nullptr, 1.0f, 0.0f, 1.0f);
    SxStampWetDab(&empty, buffer.get(), &inside, &brush, nullptr, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(Words(*target), std::vector<SxColorWord>(16, kBlue));
    EXPECT_EQ(Words(*buffer), std::vector<SxColorWord>(9, kRed));
}

// ---- Renders ----

TEST(RenderWetStrokes, StrokesOfFewerThanSixPointsDrawNothing) {
    UnitBrush brush;
    const struct {
        int points;
        int stamped;
    } cases[] = {{1, 0}, {5, 0}, {6, 6}, {9, 9}};
    for (const auto& c : cases) {
        SxImageRgbaBytes target(10, 1);
        std::vector<SxStroke> strokes{Row(0, c.points, kRed)};
        SxRenderWetStrokes(&target, &strokes, &brush, 1, false, 1.0f, 0.0f);
        int stamped = 0;
        for (SxColorWord w : Words(target)) {
            if (w == 0) continue;
            ++stamped;
            EXPECT_EQ(w, SxMakeColorWord(151, 200, 0, 0));  // coverage (255 * 255 * 153) >> 16
        }
        EXPECT_EQ(stamped, c.stamped) << c.points;
    }
}

TEST(RenderWetStrokes, PickUpDirtiesTheBrushAlongTheStroke) {
    UnitBrush brush;
    // Pick-up 0: the brush stays clean, every dab lays the same paint.
    auto clean = MakeFilled(8, 1, kBlue);
    std::vector<SxStroke> strokes{Row(0, 8, kRed)};
    SxRenderWetStrokes(clean.get(), &strokes, &brush, 3, false, 1.0f, 0.0f);
    EXPECT_EQ(Words(*clean), std::vector<SxColorWord>(8, SxMakeColorWord(255, 118, 0, 104)));
    // With pick-up the brush carries blue along: red falls, blue rises.
    auto dirty = MakeFilled(6, 1, kBlue);
    strokes = {Row(0, 6, kRed)};
    SxRenderWetStrokes(dirty.get(), &strokes, &brush, 3, false, 1.0f, 0.5f);
    for (int x = 1; x < 6; ++x) {
        EXPECT_LT(dirty->pixels[x].red, dirty->pixels[x - 1].red) << x;
        EXPECT_GT(dirty->pixels[x].blue, dirty->pixels[x - 1].blue) << x;
    }
    // Each stroke starts with a clean brush: a second stroke's first dab is
    // the first stroke's first dab.
    auto two = MakeFilled(6, 2, kBlue);
    std::vector<SxStroke> pair{Row(0, 6, kRed), Row(0, 6, kRed)};
    for (SxPoint& p : pair[1].points) p.y = 1.5f;
    SxRenderWetStrokes(two.get(), &pair, &brush, 3, false, 1.0f, 0.5f);
    EXPECT_EQ(two->GetPixel(0, 1), two->GetPixel(0, 0));
    EXPECT_EQ(two->GetPixel(0, 0), dirty->GetPixel(0, 0));
}

TEST(RenderWetStrokes, DriftIsAFunctionOfStrokeIndexPlusSeed) {
    DirectionBrush brush;
    auto render = [&](std::vector<SxStroke> strokes, int seed) {
        auto target = MakeFilled(40, 1, kBlue);
        SxRenderWetStrokes(target.get(), &strokes, &brush, seed, false, 1.0f, 0.3f);
        return target;
    };
    const SxStroke stroke = Row(0, 40, kRed);
    const auto a = render({stroke}, 5);
    EXPECT_EQ(FirstDifference(*a, *render({stroke}, 5)), "");
    // Stroke 1 with seed 4 drifts like stroke 0 with seed 5 (the empty stroke still draws).
    EXPECT_EQ(FirstDifference(*a, *render({SxStroke(), stroke}, 4)), "");
    EXPECT_NE(FirstDifference(*a, *render({stroke}, 6)), "");
}

TEST(RenderWetStrokes, ResamplingSpacing) {
    const struct {
        float size;
        size_t points;
    } cases[] = {
        {19.0f, 12},  // spacing 4.5: 45 / 4.5 = 10 steps, plus the first and the repeated last point
        {3.0f, 182},  // spacing 0.25: 180 steps
        {35.0f, 7},   // spacing 9
    };
    for (const auto& c : cases) {
        auto brush = MakeBrush(c.size, 1.0f, 1.0f);
        SxImageRgbaBytes target(60, 4);
        std::vector<SxStroke> strokes{SxStroke({{0, 2}, {45, 2}}, kRed, 1.0f)};
        SxRenderWetStrokes(&target, &strokes, brush.get(), 0, true, 1.0f, 0.0f);
        EXPECT_EQ(strokes[0].points.size(), c.points) << c.size;
        EXPECT_EQ(strokes[0].points.back().x, 45.0f);
    }
}

TEST(RenderWetStrokes, HostileArgumentsChangeNothing) {
    const auto blue = MakeFilled(6, 6, kBlue);
    auto target = CopyOf(*blue);
    std::vector<SxStroke> strokes{Row(0, 6, kRed)};
    for (float size : {kNaN, -3.0f, 1.0e9f, kInf, 0.0f}) {
        auto brush = MakeBrush(2.0f, 1.0f, 1.0f);
        brush->size = size;
        for (bool resample : {false, true}) {
            auto list = strokes;
            SxRenderWetStrokes(target.get(), &list, brush.get(), 1, resample, 1.0f, 0.5f);
        }
    }
    UnitBrush brush;
    // NaN points are not placed; a NaN deposit and pick-up move no paint.
    std::vector<SxStroke> nan{SxStroke({{kNaN, 0}, {1, kNaN}, {kInf, 2}, {3, 3}, {4, 4}, {5, -kInf}}, kRed, kNaN)};
    SxRenderWetStrokes(target.get(), &nan, &brush, 1, false, kNaN, kNaN);
    SxRenderWetStrokes(target.get(), nullptr, &brush, 1, false, 1.0f, 0.5f);
    SxRenderWetStrokes(target.get(), &strokes, nullptr, 1, false, 1.0f, 0.5f);
    SxImageRgbaBytes empty;
    SxRenderWetStrokes(&empty, &strokes, &brush, 1, false, 1.0f, 0.5f);
    EXPECT_EQ(FirstDifference(*target, *blue), "");
}

}  // namespace
