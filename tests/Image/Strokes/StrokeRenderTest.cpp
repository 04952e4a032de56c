// The stroke renderers, their per-dab stamps, the alpha textures and the
// sketch layer. The renderers' shuffle draws from the unseeded source, which
// the tests script.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Strokes/SxBrush.h"
#include "Image/Strokes/SxDabStamp.h"
#include "Image/Strokes/SxStroke.h"
#include "Image/Strokes/SxStrokeRender.h"
#include "support/ScriptedRandom.h"
#include "support/TestBrushes.h"
#include "support/TestImages.h"

namespace {

// Non-finite values used as hostile angles, opacities, sizes, scales and points.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The first argument is the alpha, as the later cases that pass alpha first show. Both colours are
// opaque.
constexpr SxColorWord kRed = SxMakeColorWord(255, 200, 0, 0);
constexpr SxColorWord kBlue = SxMakeColorWord(255, 0, 0, 200);

// A draw of the unseeded source that gives SxRandom01() = v / 65535.
constexpr uint32_t Draw(uint32_t v) { return v; }

// A uniform alpha image, used both as a texture and as a mask.
std::unique_ptr<SxImageAlphaByte> GreyFilled(int w, int h, int value) {
    auto image = std::make_unique<SxImageAlphaByte>(w, h);
    std::fill_n(image->data, image->PixelCount(), SxAlphaByte(value));
    return image;
}

// One alpha per pixel in row order, so whole images compare as a vector.
std::vector<int> Alphas(const SxImageRgbaBytes& image) {
    std::vector<int> out;
    for (int64_t i = 0; i < image.PixelCount(); ++i) out.push_back(image.pixels[i].alpha);
    return out;
}

// A stroke through the centres of the pixels given as (column, row) pairs.
SxStroke ThroughPixels(std::initializer_list<std::pair<int, int>> pixels, SxColorWord colour, float opacity) {
    std::vector<SxPoint> points;
    // The half-pixel offset puts each dab centre in the middle of the named pixel.
    for (auto [x, y] : pixels) points.emplace_back(float(x) + 0.5f, float(y) + 0.5f);
    return SxStroke(points, colour, opacity);
}

// The alpha of pixel (x, y).
int AlphaAt(const SxImageRgbaBytes& image, int x, int y) { return image.GetRow(y)[x].alpha; }

// ---- Directions ----

TEST(DabDegreeIndex, TruncatesWrapsOnceThenClamps) {
    // The angle is in radians, and the index is taken in whole degrees after truncation. For
    // example, −0.1 rad = −5.7° gives −5, and adding 360 once gives 355. 7 rad = 401.1° gives 41,
    // and −7 rad = −401° still lies below 0 after one wrap, so it clamps to 0. 13 rad = 744.8°
    // clamps to 359. Non-finite angles and 1e30 give 0.
    const struct {
        float angle;
        int index;
    } cases[] = {
        {0.0f, 0},       {-0.1f, 355},   {7.0f, 41},    {6.2831855f, 0}, {3.1415927f, 180},
        {-6.2831855f, 0}, {-7.0f, 0},    {13.0f, 359},  {kNaN, 0},       {kInf, 0},
        {-kInf, 0},      {1.0e30f, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SxDabDegreeIndex(c.angle), c.index) << c.angle;
}

// ---- One dab ----

TEST(StampTexturedDab, CoverageOverATransparentPixel) {
    // Alpha left on a transparent pixel: the coverage a itself.
    const struct {
        int dab;
        float opacity;
        int colourAlpha;
        int alpha;
    } cases[] = {
        {255, 1.0f, 255, 255}, {128, 1.0f, 255, 127}, {255, 0.5f, 255, 127}, {128, 0.5f, 255, 63},
        {255, 1.0f, 0, 0},     {255, 0.0f, 255, 0},   {255, -1.0f, 255, 0},  {255, kNaN, 255, 0},
        // Opacities above 1 saturate at 255 instead of wrapping round a byte.
        {255, 4.0f, 255, 255}, {255, 2.0f, 200, 255}, {128, 3.0f, 100, 150}, {255, kInf, 255, 255},
    };
    // The expected alpha follows trunc(dab × opacity × colour alpha / 255), capped at 255. For
    // example, 128 × 3 × 100 / 255 = 150.6 gives 150, and 255 × 2 × 200 / 255 = 400 caps at 255.
    // Zero, negative and NaN opacity give 0. The 128 cases land one below the exact product (127
    // and 63).
    for (const auto& c : cases) {
        FixedDabBrush brush = MakeConstantBrush(1, 1, c.dab);
        SxImageRgbaBytes target(3, 3);
        const SxPoint centre(1.5f, 1.5f);
        // The 1 × 1 dab centred at (1.5, 1.5) covers only the middle pixel of the 3 × 3 target,
        // index 4.
        SxStampTexturedDab(&target, &centre, SxMakeColorWord(uint8_t(c.colourAlpha), 10, 20, 30), &brush, nullptr,
                           c.opacity, 0.0f);
        std::vector<int> expect(9, 0);
        expect[4] = c.alpha;
        EXPECT_EQ(Alphas(target), expect) << c.dab << " " << c.opacity << " " << c.colourAlpha;
        // Only at full coverage must the colour come through unchanged.
        if (c.alpha == 255) {
            EXPECT_EQ(target.GetPixel(1, 1), SxMakeColorWord(255, 10, 20, 30));
        }
    }
}

TEST(StampTexturedDab, OverAnOpaquePixel) {
    FixedDabBrush brush = MakeConstantBrush(1, 1, 128);
    // An opaque target stays opaque. Only its colour mixes toward the stamp.
    auto target = MakeFilled(1, 1, SxMakeColorWord(255, 100, 0, 0));
    const SxPoint centre(0.5f, 0.5f);
    SxStampTexturedDab(target.get(), &centre, kRed, &brush, nullptr, 1.0f, 0.0f);
    // a = 127, da = 128: red = trunc((200 * 127 + 100 * 128) / 255) = 149.
    EXPECT_EQ(Describe(target->GetPixel(0, 0)), Describe(SxMakeColorWord(255, 149, 0, 0)));
}

TEST(StampTexturedDab, TextureIsTiledByTargetPixelAndLimited) {
    // A 4 x 1 dab over a 4 x 1 target; the texture 2 x 1 repeats every two pixels.
    FixedDabBrush brush = MakeConstantBrush(4, 1, 255);
    const auto texture = MakeGrey(2, 1, {100, 200});
    const SxPoint centre(2.0f, 0.5f);
    const struct {
        float gain;
        std::vector<int> alphas;
    } cases[] = {
        {0.85f, {100, 200, 100, 200}},  // tv = t
        {-0.15f, {0, 0, 0, 0}},         // tv = 0
        {1.85f, {200, 255, 200, 255}},  // tv = 2t, limited to 255
    };
    // The texture value follows t × (gain + 0.15), capped at 255, and with a full dab it becomes
    // the alpha. The texture is read at the target pixel's column modulo 2, not the dab's.
    for (const auto& c : cases) {
        SxImageRgbaBytes target(4, 1);
        SxStampTexturedDab(&target, &centre, kRed, &brush, texture.get(), 1.0f, c.gain);
        EXPECT_EQ(Alphas(target), c.alphas) << c.gain;
    }
}

// A varied target and a large ramp dab, so that every pixel takes the over
// rule with its own coverage and the rows run past four pixels.
std::unique_ptr<SxImageRgbaBytes> VariedTarget(int w, int h) {
    auto image = std::make_unique<SxImageRgbaBytes>(w, h);
    // The alpha and each channel vary with x and y, each truncated to a byte, so a wrong coverage
    // or channel shows as a byte difference.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->SetPixel(SxMakeColorWord(uint8_t((x * 41 + y * 13) % 256), uint8_t(x * 9), uint8_t(y * 11),
                                            uint8_t(x * y)),
                            x, y);
    return image;
}

TEST(StampTexturedDab, FullTextureGivesTheBytesOfNoTexture) {
    // tv = trunc(255 * (0.85 + 0.15)) = 255 everywhere: the per-pixel texture
    // path and the per-value path must agree byte for byte.
    FixedDabBrush brush = MakeRampBrush(15, 13);
    const auto full = GreyFilled(3, 2, 255);
    // An opacity of 2.5 exercises saturation. The centres near (1, 2) and (19.7, 14.9) push the 15
    // × 13 dab past the target's top-left and bottom-right corners, so clipping is covered too.
    for (float opacity : {1.0f, 0.37f, 2.5f}) {
        for (SxPoint centre : {SxPoint(9.3f, 8.1f), SxPoint(1.0f, 2.0f), SxPoint(19.7f, 14.9f)}) {
            auto plain = VariedTarget(21, 17);
            auto textured = CopyOf(*plain);
            const SxColorWord colour = SxMakeColorWord(200, 250, 128, 3);
            SxStampTexturedDab(plain.get(), &centre, colour, &brush, nullptr, opacity, 0.0f);
            SxStampTexturedDab(textured.get(), &centre, colour, &brush, full.get(), opacity, 0.85f);
            EXPECT_EQ(FirstDifference(*plain, *textured), "") << opacity << " " << centre.x;
        }
    }
}

TEST(StampRotatedDab, FullOpacityLaysTheDabLikeTheColourStamp) {
    // Colour alpha 255, opacity 1: a = trunc(255 * (d / 255)) = d, the
    // coverage of the painting stamp.
    FixedDabBrush brush = MakeRampBrush(15, 13);
    // The centre at (−2, 3) puts part of the dab left of the image on both paths.
    for (SxPoint centre : {SxPoint(9.3f, 8.1f), SxPoint(-2.0f, 3.0f), SxPoint(19.7f, 14.9f)}) {
        auto rotated = VariedTarget(21, 17);
        auto painted = CopyOf(*rotated);
        const SxColorWord colour = SxMakeColorWord(255, 17, 99, 230);
        SxStampRotatedDab(rotated.get(), &centre, &colour, &brush, nullptr, 0.0f, 1.0f);
        SxStampBrushColor(painted.get(), nullptr, &centre, colour, &brush);
        EXPECT_EQ(FirstDifference(*rotated, *painted), "") << centre.x;
    }
}

TEST(StampRotatedDab, TableEntryByDirectionOrTheBrushDab) {
    // The table has one entry per degree, chosen by SxDabDegreeIndex. Entries left empty stamp
    // nothing.
    SxRotatedDabTable table(360);
    table[355] = MakeGrey(1, 1, {255});
    table[41] = MakeGrey(1, 1, {128});
    FixedDabBrush brush = MakeConstantBrush(1, 1, 64);
    const SxPoint centre(0.5f, 0.5f);
    const SxColorWord half = SxMakeColorWord(128, 10, 20, 30);
    const struct {
        const SxRotatedDabTable* table;
        float angle;
        SxColorWord colour;
        float opacity;
        int alpha;
    } cases[] = {
        {&table, -0.1f, kRed, 1.0f, 255},
        {&table, 7.0f, kRed, 1.0f, 128},
        {&table, 0.0f, kRed, 1.0f, 0},     // no entry for 0 degrees
        {nullptr, 0.0f, kRed, 1.0f, 64},   // the brush's dab
        {nullptr, 0.0f, half, 1.0f, 32},   // trunc(128 * 64 / 255)
        {nullptr, 0.0f, kRed, 8.0f, 255},  // saturates
        {&table, -0.1f, kRed, kNaN, 0},
    };
    // −0.1 rad picks entry 355 and 7 rad picks entry 41. With no table, the brush's own dab of 64
    // is used and scaled by colour alpha and opacity.
    for (const auto& c : cases) {
        SxImageRgbaBytes target(1, 1);
        const SxColorWord colour = c.colour;
        SxStampRotatedDab(&target, &centre, &colour, &brush, c.table, c.angle, c.opacity);
        EXPECT_EQ(target.pixels[0].alpha, c.alpha) << c.angle << " " << c.opacity;
    }
    // A table shorter than the direction's index stamps nothing.
    SxRotatedDabTable shortTable(10, table[355]);
    // −0.1 rad maps to 355, past the ten entries, so the pixel keeps alpha 0.
    SxImageRgbaBytes target(1, 1);
    SxStampRotatedDab(&target, &centre, &kRed, &brush, &shortTable, -0.1f, 1.0f);
    EXPECT_EQ(target.pixels[0].alpha, 0);
}

// ---- Renderers ----

TEST(RenderStrokes, SinglePointsRepeatsAndTheFadeAfterTheMiddle) {
    FixedDabBrush brush = MakeConstantBrush(1, 1, 255);
    // One point: one dab at the stroke's opacity.
    {
        SxImageRgbaBytes image(5, 5);
        std::vector<SxStroke> strokes{ThroughPixels({{3, 1}}, kRed, 0.5f)};
        // Resampling is off, so the single point is stamped where it is: 255 × 0.5 = 127.5 gives
        // 127 at column 3 of row 1.
        SxRenderStrokes(&image, &image, &strokes, &brush, nullptr, false, 0.0f, 0.0f, 1.0f);
        std::vector<int> expect(25, 0);
        expect[1 * 5 + 3] = 127;
        EXPECT_EQ(Alphas(image), expect);
    }
    // Two identical points: nothing.
    {
        SxImageRgbaBytes image(5, 5);
        // Point 0 is never stamped and point 1 repeats it, so nothing lands.
        std::vector<SxStroke> strokes{ThroughPixels({{2, 2}, {2, 2}}, kRed, 1.0f)};
        SxRenderStrokes(&image, &image, &strokes, &brush, nullptr, false, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(Alphas(image), std::vector<int>(25, 0));
    }
    // Ten points along the diagonal (half = 5): point 0 is not stamped, 1 to 5
    // at full opacity, 6 to 9 at 0.64, 0.36, 0.16 and 0.04 of it.
    {
        SxImageRgbaBytes image(10, 10);
        std::vector<SxStroke> strokes{ThroughPixels(
            {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}, kRed, 1.0f)};
        SxRenderStrokes(&image, &image, &strokes, &brush, nullptr, false, 0.0f, 0.0f, 1.0f);
        // The fade is (1 − (k − half) / (n − half))² applied to 255. For k = 6 this is 255 × 0.64
        // = 163.2, giving 163, and for k = 9 it is 255 × 0.04 = 10.2, giving 10.
        const int expect[10] = {0, 255, 255, 255, 255, 255, 163, 91, 40, 10};
        for (int k = 0; k < 10; ++k) EXPECT_EQ(AlphaAt(image, k, k), expect[k]) << k;
        // Inside the full-strength part the stamp is the colour itself.
        EXPECT_EQ(image.GetPixel(3, 3), kRed);
    }
}

TEST(RenderStrokes, StrokesAlongOneAxisAreStampedAndOnlyExactRepeatsSkipped) {
    FixedDabBrush brush = MakeConstantBrush(1, 1, 255);
    const struct {
        SxStroke stroke;
        std::vector<int> alphas;  // row 2 of a 6 x 5 image, or column 2 for the vertical stroke
        bool vertical;
    } cases[] = {
        // n = 4, half = 2: point 3 at (1 - 1/2)^2 = 0.25.
        {ThroughPixels({{0, 2}, {1, 2}, {2, 2}, {3, 2}}, kRed, 1.0f), {0, 255, 255, 63, 0, 0}, false},
        {ThroughPixels({{2, 0}, {2, 1}, {2, 2}, {2, 3}}, kRed, 1.0f), {0, 255, 255, 63, 0}, true},
        // A repeat in the middle (k = 2 = half) is skipped; the points after it
        // fade by (1 - 1/3)^2 and (1 - 2/3)^2.
        {ThroughPixels({{0, 2}, {1, 2}, {1, 2}, {2, 2}, {3, 2}}, kRed, 1.0f), {0, 255, 113, 28, 0, 0}, false},
    };
    // The same fade rule holds with n = 5 and half = 2. For k = 3 it is 255 × (2/3)² = 113.3,
    // giving 113, and for k = 4 it is 255 × (1/3)² = 28.3, giving 28.
    for (const auto& c : cases) {
        SxImageRgbaBytes image(6, 5);
        std::vector<SxStroke> strokes{c.stroke};
        SxRenderStrokes(&image, &image, &strokes, &brush, nullptr, false, 0.0f, 0.0f, 1.0f);
        std::vector<int> line;
        if (c.vertical)
            for (int y = 0; y < 5; ++y) line.push_back(AlphaAt(image, 2, y));
        else
            for (int x = 0; x < 6; ++x) line.push_back(AlphaAt(image, x, 2));
        EXPECT_EQ(line, c.alphas);
    }
}

TEST(RenderStrokes, ShuffleDrawsFromTheUnseededSourceAndDecidesTheOrder) {
    FixedDabBrush brush = MakeConstantBrush(1, 1, 255);
    // Strokes 0 and 1 paint the same pixel; the one painted last shows.
    auto makeList = [] {
        std::vector<SxStroke> list{ThroughPixels({{1, 1}}, kRed, 1.0f), ThroughPixels({{1, 1}}, kBlue, 1.0f),
                                   ThroughPixels({{0, 0}}, kBlue, 1.0f)};
        // extra records each stroke's starting position, so the order after the shuffle can be
        // read back.
        for (int i = 0; i < 3; ++i) list[size_t(i)].extra = float(i);
        return list;
    };
    {
        // r = 0.9: i = 0 swaps with trunc(0.9 * 3 - 1) = 1; i = 1 then swaps with itself.
        ScriptedRandom random({Draw(58982), Draw(58982)});
        SxImageRgbaBytes image(3, 3);
        auto list = makeList();
        SxRenderStrokes(&image, &image, &list, &brush, nullptr, false, 0.0f, 0.0f, 1.0f);
        // Two draws for three strokes: one for each step i = 0 and 1, and none for the last.
        EXPECT_EQ(ScriptedRandom::DrawCount(), 2u);
        EXPECT_EQ(list[0].extra, 1.0f);
        EXPECT_EQ(list[1].extra, 0.0f);
        EXPECT_EQ(list[2].extra, 2.0f);
        // The order 1, 0, 2 paints blue then red at (1, 1), so red shows.
        EXPECT_EQ(image.GetPixel(1, 1), kRed);
    }
    {
        // r = 0: j is 0 at every step, so i = 1 swaps with 0 (1 0 2); the
        // last stroke never moves.
        ScriptedRandom random({Draw(0)});
        SxImageRgbaBytes image(3, 3);
        auto list = makeList();
        // The plain renderer shuffles in the same way. The one scripted value serves both draws
        // here.
        SxRenderStrokesPlain(&image, &image, &list, &brush, false);
        EXPECT_EQ(ScriptedRandom::DrawCount(), 2u);
        EXPECT_EQ(list[0].extra, 1.0f);
        EXPECT_EQ(list[2].extra, 2.0f);
        EXPECT_EQ(image.GetPixel(1, 1), kRed);
    }
    {
        // One stroke: no draw.
        ScriptedRandom random({Draw(0)});
        SxImageRgbaBytes image(3, 3);
        std::vector<SxStroke> list{ThroughPixels({{1, 1}}, kRed, 1.0f)};
        SxRenderStrokes(&image, &image, &list, &brush, nullptr, false, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(ScriptedRandom::DrawCount(), 0u);
    }
}

TEST(RenderStrokes, ResamplingAtTheBrushSpacing) {
    // Brush size 20: spacing 2.7; (0, 0) to (54, 0) is 20 spacings.
    auto brush = MakeBrush(20.0f, 1.0f, 1.0f);
    SxImageRgbaBytes image(64, 8);
    std::vector<SxStroke> strokes{SxStroke({{0, 4}, {54, 4}}, kRed, 1.0f), SxStroke({{30, 2}}, kRed, 1.0f)};
    // Two strokes need one draw. r = 0 keeps the shuffle's draws scripted.
    ScriptedRandom random({Draw(0)});
    SxRenderStrokes(&image, &image, &strokes, brush.get(), nullptr, true, 0.0f, 0.0f, 1.0f);
    // 54 / 2.7 = 20 spacings give points at 0 to 20 spacings plus the end point: 22.
    ASSERT_EQ(strokes[0].points.size(), 22u);
    for (size_t k = 1; k + 1 < strokes[0].points.size(); ++k)
        EXPECT_NEAR(strokes[0].points[k].x - strokes[0].points[k - 1].x, 2.7f, 1e-4f) << k;
    EXPECT_EQ(strokes[0].points.back().x, 54.0f);
    ASSERT_EQ(strokes[1].points.size(), 2u);  // one point, given twice
    EXPECT_EQ(strokes[1].points[1].x, 30.0f);
}

TEST(RenderStrokes, SpacingThatIsNotAboveZeroPaintsNothingAndKeepsThePoints) {
    // The spacing comes from the brush size, so these sizes give a spacing that is not above zero.
    for (float size : {0.0f, -5.0f, kNaN, -kInf}) {
        FixedDabBrush brush = MakeConstantBrush(1, 1, 255);
        brush.size = size;
        SxImageRgbaBytes image(6, 6);
        std::vector<SxStroke> strokes{ThroughPixels({{1, 1}, {4, 4}}, kRed, 1.0f), ThroughPixels({{2, 3}}, kRed, 1.0f)};
        const auto before = strokes;
        SxRenderStrokes(&image, &image, &strokes, &brush, nullptr, true, 0.0f, 0.0f, 1.0f);
        SxRenderStrokesPlain(&image, &image, &strokes, &brush, true);
        EXPECT_EQ(Alphas(image), std::vector<int>(36, 0)) << size;
        // No draws are scripted, so the strokes' order is unknown. Each stroke is matched by point
        // count and first x, not by index.
        for (const SxStroke& s : strokes) {
            bool found = false;
            for (const SxStroke& b : before)
                if (b.points.size() == s.points.size() && b.points[0].x == s.points[0].x) found = true;
            EXPECT_TRUE(found) << size;
        }
    }
}

TEST(RenderStrokes, TextureEatsIntoThePaintOnly) {
    FixedDabBrush brush = MakeConstantBrush(3, 3, 255);
    const auto photo = MakeFilled(8, 8, SxMakeColorWord(255, 40, 80, 120));
    std::vector<SxStroke> strokes{ThroughPixels({{2, 2}, {3, 3}, {4, 4}, {5, 5}}, kRed, 1.0f)};

    auto untextured = CopyOf(*photo);
    auto list = strokes;
    // With no texture, the gain has nothing to scale and the red paint changes the photo.
    SxRenderStrokes(untextured.get(), untextured.get(), &list, &brush, nullptr, false, 0.0f, 1.0f, 1.0f);
    EXPECT_NE(FirstDifference(*untextured, *photo), "");

    // A texture of zeros takes all the paint's alpha away: the photo shows.
    auto hidden = CopyOf(*photo);
    list = strokes;
    const auto zeros = GreyFilled(3, 3, 0);
    // The strokes must still be painted, but with zero alpha every pixel keeps the photo's bytes.
    SxRenderStrokes(hidden.get(), hidden.get(), &list, &brush, zeros.get(), false, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(FirstDifference(*hidden, *photo), "");

    // A full texture at gain 1 gives texture value 255 (255 * (0.75 + 0.25)): no change.
    auto full = CopyOf(*photo);
    list = strokes;
    const auto ones = GreyFilled(3, 3, 255);
    SxRenderStrokes(full.get(), full.get(), &list, &brush, ones.get(), false, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(FirstDifference(*full, *untextured), "");
}

TEST(RenderStrokesPlain, FullCoverageWithoutFadeOrStrokeOpacity) {
    FixedDabBrush brush = MakeConstantBrush(1, 1, 255);
    SxImageRgbaBytes image(6, 6);
    // The stroke opacity of 0.1 and the fade are both ignored. Only point 0 stays unstamped.
    std::vector<SxStroke> strokes{ThroughPixels({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, kRed, 0.1f)};
    SxRenderStrokesPlain(&image, &image, &strokes, &brush, false);
    const int expect[6] = {0, 255, 255, 255, 255, 255};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(AlphaAt(image, k, k), expect[k]) << k;
}

TEST(RenderStrokes, HostileArgumentsChangeNothingAndReturn) {
    FixedDabBrush brush = MakeConstantBrush(2, 2, 255);
    const auto photo = MakeFilled(4, 4, SxMakeColorWord(255, 1, 2, 3));
    // NaN and infinite points, points at ±1e30 and a stroke with no points must paint nothing and
    // must not crash, with and without resampling.
    std::vector<SxStroke> hostile{SxStroke({{kNaN, 1}, {2, kNaN}, {kInf, -kInf}}, kRed, 1.0f),
                                  SxStroke({{1.0e30f, 1.0e30f}, {-1.0e30f, 2}}, kRed, 1.0f),
                                  SxStroke()};
    auto image = CopyOf(*photo);
    for (bool resample : {false, true}) {
        auto list = hostile;
        SxRenderStrokesPlain(image.get(), image.get(), &list, &brush, resample);
        // The textured renderer also reads the opacity.
        list = hostile;
        // A NaN opacity must give zero coverage.
        list.push_back(SxStroke({{1, 1}, {2, 2}}, kRed, kNaN));
        SxRenderStrokes(image.get(), image.get(), &list, &brush, nullptr, resample, 0.0f, 0.0f, 1.0f);
    }
    // The huge stroke lies far outside; NaN points and the NaN opacity paint nothing.
    EXPECT_EQ(FirstDifference(*image, *photo), "");

    std::vector<SxStroke> none;
    SxRenderStrokes(image.get(), image.get(), &none, &brush, nullptr, false, 0.0f, 0.0f, 1.0f);
    SxRenderStrokesPlain(image.get(), image.get(), &none, &brush, true);
    std::vector<SxStroke> list{ThroughPixels({{1, 1}}, kRed, 1.0f)};
    // A null list, null brush, null source or empty image must return without writing.
    SxRenderStrokes(image.get(), image.get(), nullptr, &brush, nullptr, false, 0.0f, 0.0f, 1.0f);
    SxRenderStrokes(image.get(), image.get(), &list, nullptr, nullptr, false, 0.0f, 0.0f, 1.0f);
    SxRenderStrokesPlain(image.get(), nullptr, &list, &brush, false);
    SxImageRgbaBytes empty;
    SxRenderStrokes(&empty, &empty, &list, &brush, nullptr, false, 0.0f, 0.0f, 1.0f);
    SxRenderStrokesPlain(&empty, &empty, &list, &brush, false);
    EXPECT_EQ(FirstDifference(*image, *photo), "");
    // The empty target must not be resized.
    EXPECT_EQ(empty.width, 0);
}

// ---- Alpha textures ----

TEST(ApplyTextureToAlpha, AmountMovesAlphaTowardTheTextureValue) {
    const auto texture = MakeGrey(2, 1, {255, 128});
    // Each column pair reads texture bytes 255 and 128 in turn. The four alphas 255, 100, 200 and
    // 0 show how the rule scales.
    const auto source = MakeImage(4, 2,
                                  {SxMakeColorWord(255, 1, 2, 3), SxMakeColorWord(255, 4, 5, 6),
                                   SxMakeColorWord(100, 7, 8, 9), SxMakeColorWord(100, 10, 11, 12),
                                   SxMakeColorWord(200, 1, 1, 1), SxMakeColorWord(200, 2, 2, 2),
                                   SxMakeColorWord(0, 3, 3, 3), SxMakeColorWord(0, 4, 4, 4)});
    const struct {
        float amount;
        float gain;
        std::vector<int> alphas;
    } cases[] = {
        {0.0f, 0.75f, {255, 255, 100, 100, 200, 200, 0, 0}},
        // Gain 0.75: the texture value is the texture byte itself.
        {1.0f, 0.75f, {255, 128, 100, 50, 200, 100, 0, 0}},
        {0.5f, 0.75f, {255, 191, 100, 75, 200, 150, 0, 0}},
        // Amounts outside 0..1 stay within a byte.
        {-1.0f, -0.25f, {255, 255, 200, 200, 255, 255, 0, 0}},
        {3.0f, -0.25f, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SxImageRgbaBytes dest(4, 2);
        SxApplyTextureToAlpha(source.get(), &dest, texture.get(), true, 1.0f, c.gain, c.amount);
        EXPECT_EQ(Alphas(dest), c.alphas) << c.amount;
        for (int64_t i = 0; i < dest.PixelCount(); ++i)
            EXPECT_EQ(dest.pixels[i].red, source->pixels[i].red);  // colours from the source
    }
}

TEST(ApplyTextureToAlpha, InPlaceAndDestinationLargerThanTheSource) {
    const auto texture = MakeGrey(1, 1, {128});
    auto image = MakeFilled(3, 3, SxMakeColorWord(255, 9, 9, 9));
    // Source and destination are the same image. 255 × 128 / 255 = 128 at every pixel.
    SxApplyTextureToAlpha(image.get(), image.get(), texture.get(), true, 1.0f, 0.75f, 1.0f);
    EXPECT_EQ(Alphas(*image), std::vector<int>(9, 128));
    // Pixels outside the source read as 0.
    const auto small = MakeFilled(2, 1, SxMakeColorWord(255, 9, 9, 9));
    auto big = MakeFilled(3, 2, 0xFFFFFFFFu);
    // Destination pixels past the source's 2 × 1 area come out as the all-zero word, not as the
    // old white.
    SxApplyTextureToAlpha(small.get(), big.get(), texture.get(), true, 1.0f, 0.75f, 1.0f);
    EXPECT_EQ(Words(*big), (std::vector<SxColorWord>{SxMakeColorWord(128, 9, 9, 9), SxMakeColorWord(128, 9, 9, 9), 0,
                                                     0, 0, 0}));
}

TEST(ApplyTextureToAlpha, ScaledTextureMatchesTheWholeResizedTexture) {
    const auto texture = MakeGrey(4, 3, {0, 50, 100, 150, 200, 250, 30, 60, 90, 120, 180, 240});
    // Scale 3 gives a 12 x 9 tile; the 5 x 20 destination reads only part of its width.
    SxImageAlphaByte resized(*texture);
    // A scale of 3 turns the 4 × 3 texture into a 12 × 9 bilinear tile, which repeats at x mod 12
    // and y mod 9.
    resized.Resize(12, 9, SxSampleMode::Bilinear);
    const auto source = MakeFilled(5, 20, 0xFFFFFFFFu);
    SxImageRgbaBytes dest(5, 20);
    SxApplyTextureToAlpha(source.get(), &dest, texture.get(), true, 3.0f, 0.75f, 1.0f);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(AlphaAt(dest, x, y), resized.GetRow(y % 9)[x % 12]) << x << "," << y;
}

TEST(ApplyTextureToAlpha, TextureScaledToNothingOrBeyondReason) {
    const auto texture = MakeGrey(3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90});
    const auto source = MakeFilled(4, 4, 0xFFFFFFFFu);
    // Tiny, zero, negative and NaN scales all give one texture value for every pixel, so every
    // alpha equals the first.
    for (float scale : {0.01f, 0.0f, -2.0f, kNaN}) {
        // At least 1 x 1: one texture value for every pixel.
        SxImageRgbaBytes dest(4, 4);
        SxApplyTextureToAlpha(source.get(), &dest, texture.get(), true, scale, 0.75f, 1.0f);
        const auto alphas = Alphas(dest);
        EXPECT_EQ(alphas, std::vector<int>(16, alphas[0])) << scale;
    }
    for (float scale : {1.0e7f, kInf}) {
        // Only the part of the enlarged texture that the image reads is made.
        SxImageRgbaBytes dest(4, 4);
        // A huge or infinite scale still reads the texture's top-left byte, 10, at pixel (0, 0).
        SxApplyTextureToAlpha(source.get(), &dest, texture.get(), true, scale, 0.75f, 1.0f);
        EXPECT_EQ(AlphaAt(dest, 0, 0), 10) << scale;
    }
    // A texture without pixels, a NaN amount or no destination change nothing.
    auto dest = MakeFilled(4, 4, 0x80808080u);
    SxImageAlphaByte none;
    SxApplyTextureToAlpha(source.get(), dest.get(), &none, true, 1.0f, 0.75f, 1.0f);
    SxApplyTextureToAlpha(source.get(), dest.get(), nullptr, true, 1.0f, 0.75f, 1.0f);
    SxApplyTextureToAlpha(source.get(), dest.get(), texture.get(), true, 1.0f, 0.75f, kNaN);
    SxApplyTextureToAlpha(source.get(), nullptr, texture.get(), true, 1.0f, 0.75f, 1.0f);
    EXPECT_EQ(Words(*dest), std::vector<SxColorWord>(16, 0x80808080u));
}

TEST(ApplyTextureToAlpha, CurveModeDarkensAndStaysOrdered) {
    // Without `mode` the texture goes through a brightness and contrast curve:
    // a darker byte never gives a larger alpha, and black stays below white.
    SxImageAlphaByte ramp(256, 1);
    for (int i = 0; i < 256; ++i) ramp.data[i] = SxAlphaByte(i);
    const auto source = MakeFilled(256, 1, 0xFFFFFFFFu);
    SxImageRgbaBytes dest(256, 1);
    // Gain 0 with the curve mode. The check is only that the order is kept, not the exact values.
    SxApplyTextureToAlpha(source.get(), &dest, &ramp, false, 1.0f, 0.0f, 1.0f);
    for (int i = 1; i < 256; ++i) EXPECT_LE(AlphaAt(dest, i - 1, 0), AlphaAt(dest, i, 0)) << i;
    EXPECT_LT(AlphaAt(dest, 0, 0), AlphaAt(dest, 255, 0));
}

TEST(ApplyTextureToAlphaImage, GreyValuesStandForTheAlpha) {
    const auto texture = MakeGrey(2, 1, {255, 128});
    auto image = MakeGrey(4, 1, {255, 255, 100, 100});
    // Grey bytes take the place of the alpha: 100 × 128 / 255 = 50.2 gives 50.
    SxApplyTextureToAlphaImage(image.get(), texture.get(), true, 1.0f, 0.75f, 1.0f);
    EXPECT_EQ(Bytes(*image), (std::vector<int>{255, 128, 100, 50}));
    SxApplyTextureToAlphaImage(image.get(), texture.get(), true, 0.0f, 0.75f, 0.0f);  // amount 0
    EXPECT_EQ(Bytes(*image), (std::vector<int>{255, 128, 100, 50}));
    SxImageAlphaByte empty;
    // An empty image and a null texture must both return, leaving the earlier bytes as they were.
    SxApplyTextureToAlphaImage(&empty, texture.get(), true, 1.0f, 0.75f, 1.0f);
    SxApplyTextureToAlphaImage(image.get(), nullptr, true, 1.0f, 0.75f, 1.0f);
    EXPECT_EQ(Bytes(*image), (std::vector<int>{255, 128, 100, 50}));
}

// ---- Sketch layer ----

TEST(RenderSketchLayer, PaintsOnlyTheColourAndOnlyThroughTheMask) {
    // A photo with a dark square on light grey.
    auto photo = MakeFilled(24, 24, SxMakeColorWord(255, 200, 200, 200));
    // An 8 × 8 dark square in the middle gives the photo edges to sketch.
    for (int y = 8; y < 16; ++y)
        for (int x = 8; x < 16; ++x) photo->SetPixel(SxMakeColorWord(255, 30, 30, 30), x, y);
    const SxColorWord ink = SxMakeColorWord(255, 0, 0, 0);
    const auto white = MakeFilled(24, 24, 0xFFFFFFFFu);

    auto drawn = CopyOf(*white);
    SxRenderSketchLayer(photo.get(), drawn.get(), nullptr, ink, 2.0f, 0.5f, 0.5f, 1.0f);
    EXPECT_NE(FirstDifference(*drawn, *white), "");
    // Black ink laid over opaque white can only give opaque greys.
    for (SxColorWord w : Words(*drawn)) {
        // Black laid over white: grey, opaque.
        EXPECT_EQ(SxWordAlpha(w), 255);
        EXPECT_EQ(SxWordRed(w), SxWordGreen(w));
        EXPECT_EQ(SxWordRed(w), SxWordBlue(w));
    }

    auto masked = CopyOf(*white);
    const auto zeros = GreyFilled(24, 24, 0);
    // A mask of zeros must block every stroke.
    SxRenderSketchLayer(photo.get(), masked.get(), zeros.get(), ink, 2.0f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(FirstDifference(*masked, *white), "");
}

TEST(RenderSketchLayer, MismatchedSizesAndBadSettingsChangeNothing) {
    const auto photo = MakeFilled(10, 10, SxMakeColorWord(255, 90, 90, 90));
    const auto white = MakeFilled(10, 10, 0xFFFFFFFFu);
    auto target = CopyOf(*white);
    const auto smallPhoto = MakeFilled(9, 10, SxMakeColorWord(255, 90, 90, 90));
    const auto smallMask = GreyFilled(10, 9, 255);
    // A photo one column short and a mask one row short of the target must change nothing. So must
    // a NaN in the fifth argument, an infinite last argument and a null photo or target.
    SxRenderSketchLayer(smallPhoto.get(), target.get(), nullptr, 0x000000FFu, 2.0f, 0.5f, 0.5f, 1.0f);
    SxRenderSketchLayer(photo.get(), target.get(), smallMask.get(), 0x000000FFu, 2.0f, 0.5f, 0.5f, 1.0f);
    SxRenderSketchLayer(photo.get(), target.get(), nullptr, 0x000000FFu, kNaN, 0.5f, 0.5f, 1.0f);
    SxRenderSketchLayer(photo.get(), target.get(), nullptr, 0x000000FFu, 2.0f, 0.5f, 0.5f, kInf);
    SxRenderSketchLayer(nullptr, target.get(), nullptr, 0x000000FFu, 2.0f, 0.5f, 0.5f, 1.0f);
    SxRenderSketchLayer(photo.get(), nullptr, nullptr, 0x000000FFu, 2.0f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(FirstDifference(*target, *white), "");
}

}  // namespace
