#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GeneratorFixtures.h"
#include "Image/Core/SxHelpers.h"
#include "Image/Strokes/SxHatchStrokes.h"
#include "Image/Strokes/SxPatternStrokes.h"
#include "Image/Strokes/SxPencilBrush.h"
#include "Image/Strokes/SxPencilSketch.h"
#include "Image/Strokes/SxStrokeRender.h"
#include "support/ScriptedRandom.h"
#include "support/TestImages.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr SxColorWord kWhite = 0xFFFFFFFFu;
constexpr SxColorWord kBlack = 0x000000FFu;  // opaque black: alpha is the low byte

// Shuffle draws for the renderer: varied, so that the order is not the list's.
const std::vector<uint32_t> kShuffle = {1234, 40000, 65000, 7, 23456, 51000, 300, 61234};

// A tiled paper grain.
std::unique_ptr<SxImageAlphaByte> Paper() {
    return MaskOf(16, 16, [](int x, int y) { return 120 + (x * 37 + y * 91) % 136; });
}

struct Settings {
    int count = 200;  // count, or density in percent
    int seed = 3;
    bool texture = false;
    float length = 12.0f, jitter = 0.5f, size = 3.0f, angleBase = 30.0f, gain = 1.0f, textureScale = 1.0f;
    float strength = 0.5f;
    SxColorWord colour = kBlack;
};

enum class Driver { Render, Simple, Fitted };
const char* Name(Driver d) { return d == Driver::Render ? "render" : d == Driver::Simple ? "simple" : "fitted"; }

void Sketch(Driver d, const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, const Settings& s) {
    const auto paper = Paper();
    const SxImageAlphaByte* texture = s.texture ? paper.get() : nullptr;
    switch (d) {
    case Driver::Render:
        SxPencilSketchRender(source, destination, s.count, s.seed, texture, s.length, s.jitter, s.size, s.angleBase,
                             s.gain, s.textureScale);
        break;
    case Driver::Simple:
        SxPencilSketchRenderSimple(source, destination, s.count, s.seed, texture, s.size, s.gain, s.textureScale);
        break;
    case Driver::Fitted:
        SxPencilSketchRenderFitted(source, destination, s.count, s.seed, texture, s.colour, s.size, s.gain,
                                   s.textureScale, s.strength);
        break;
    }
}

// The driver's sketch of the shapes photo on white, with the scripted shuffle.
std::unique_ptr<SxImageRgbaBytes> SketchOnWhite(Driver d, const Settings& s) {
    const auto photo = ShapesPhoto();
    auto paper = MakeFilled(photo->width, photo->height, kWhite);
    ScriptedRandom random(kShuffle);
    Sketch(d, photo.get(), paper.get(), s);
    return paper;
}

int Channel(SxColorWord w, int shift) { return int((w >> shift) & 0xFF); }

std::vector<SxStroke> Generate(const SxImageRgbaBytes* photo, int density, int seed, SxColorWord colour, float size,
                               float strength) {
    std::vector<SxStroke> strokes;
    SxPencilGenerateStrokes(photo, &strokes, density, seed, colour, size, strength);
    return strokes;
}

}  // namespace

TEST(PencilSketch, WorkingSizeFitsInto1500) {
    struct Case {
        int w, h;
        bool ok;
        int nw, nh;
    };
    for (const Case c : {
             Case{3000, 2000, true, 1500, 1000},
             Case{1000, 2000, true, 750, 1500},
             Case{1500, 1500, true, 1500, 1500},
             Case{120, 90, true, 1500, 1125},        // small photos are enlarged
             Case{1, 3000, true, 0, 1500},           // the work image is then one column wide
             Case{3, 2000000000, true, 0, 1500},     // h * 1500 passes the int range
             Case{2000000000, 3, true, 1500, 0},
             Case{0, 10, false, 0, 0},
             Case{10, 0, false, 0, 0},
             Case{-5, 10, false, 0, 0},
         }) {
        int nw = -1, nh = -1;
        EXPECT_EQ(SxPencilWorkingSize(c.w, c.h, &nw, &nh), c.ok) << c.w << "x" << c.h;
        EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h;
        EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h;
    }
}

TEST(PencilSketch, GeneratedStrokesAreTheWorkImagesMappedBack) {
    // The same chain built by hand: the photo resampled into the 1501 x 1126
    // work image, edge hatching with a pencil of size trunc(3.7), each point
    // stretched back by photo size / work size, the colour set.
    const auto photo = ShapesPhoto();
    SxImageRgbaBytes work(1501, 1126);
    const SxRect whole(0, 0, float(photo->width - 1), float(photo->height - 1));
    const SxRect into(0, 0, 1500, 1125);
    work.ResampleRect(*photo, &whole, &into, SxSampleMode::Bilinear);
    SxPencilBrush brush;
    brush.size = 3.0f;
    std::vector<SxStroke> expected;
    SxGenerateEdgeHatchStrokes(&work, expected, 50, 7, &brush, 0.4f);
    ASSERT_FALSE(expected.empty());
    for (SxStroke& s : expected) {
        for (SxPoint& p : s.points) SxFitScalePoint(p, {120.0f, 90.0f}, {1501.0f, 1126.0f}, 1);
        s.color = 0x204060FFu;
    }

    const auto strokes = Generate(photo.get(), 50, 7, 0x204060FFu, 3.7f, 0.4f);
    ExpectSameStrokes(strokes, expected);
    for (const SxStroke& s : strokes) {
        EXPECT_EQ(s.size, 3.0f);
        for (const SxPoint& p : s.points) {
            EXPECT_GT(p.x, -2.0f);
            EXPECT_GT(p.y, -2.0f);
            EXPECT_LT(p.x, 122.0f);
            EXPECT_LT(p.y, 92.0f);
        }
    }
    // Reproducible from the seed.
    ExpectSameStrokes(Generate(photo.get(), 50, 7, 0x204060FFu, 3.7f, 0.4f), strokes);

    // The far corner of a 1501 x 1001 work image lands on the far corner of a
    // 3000 x 2000 photo.
    SxPoint corner(1501.0f, 1001.0f);
    SxFitScalePoint(corner, {3000.0f, 2000.0f}, {1501.0f, 1001.0f}, 1);
    EXPECT_EQ(corner.x, 3000.0f);
    EXPECT_EQ(corner.y, 2000.0f);
}

TEST(PencilSketch, GeneratedStrokesAreAppendedAndEarlierOnesKept) {
    const auto photo = ShapesPhoto();
    SxStroke earlier({{10.0f, 20.0f}, {30.0f, 40.0f}}, 0x11223344u, 0.5f);
    std::vector<SxStroke> strokes = {earlier};
    SxPencilGenerateStrokes(photo.get(), &strokes, 50, 7, kBlack, 3.0f, 0.4f);
    ASSERT_GT(strokes.size(), 1u);
    ExpectSameStrokes({strokes.front()}, {earlier});
    std::vector<SxStroke> fresh(strokes.begin() + 1, strokes.end());
    ExpectSameStrokes(fresh, Generate(photo.get(), 50, 7, kBlack, 3.0f, 0.4f));
}

TEST(PencilSketch, ThinPhotosWorkInOneColumn) {
    // 1 x 300 works at 0 x 1500 (an image 1 x 1501): whatever is found maps
    // back inside the photo's column.
    const auto photo = MaskOf(1, 300, [](int, int y) { return y < 150 ? 30 : 220; });
    SxImageRgbaBytes colour(1, 300);
    colour.SetFromAlphaImage(*photo);
    for (const SxStroke& s : Generate(&colour, 10, 1, kBlack, 2.0f, 0.5f))
        for (const SxPoint& p : s.points) EXPECT_LT(std::fabs(p.x), 3.0f);
}

TEST(PencilSketch, DriversOnlyDarkenWhitePaperAndKeepItOpaque) {
    // Every stroke colour is a photo colour (or the chosen one), so over
    // white paper the sketch can only take brightness away; the paper stays
    // opaque and keeps its size. The texture lowers the paint, never the paper.
    for (const Driver d : {Driver::Render, Driver::Simple, Driver::Fitted})
        for (const bool texture : {false, true}) {
            Settings s;
            s.texture = texture;
            const auto sketch = SketchOnWhite(d, s);
            ASSERT_EQ(sketch->width, 120);
            ASSERT_EQ(sketch->height, 90);
            int changed = 0;
            for (const SxColorWord w : Words(*sketch)) {
                ASSERT_EQ(Channel(w, 0), 255) << Name(d) << " " << Describe(w);
                if (w != kWhite) ++changed;
                if (d == Driver::Fitted) {
                    // Black over white: greys only.
                    ASSERT_EQ(Channel(w, 8), Channel(w, 16)) << Describe(w);
                    ASSERT_EQ(Channel(w, 8), Channel(w, 24)) << Describe(w);
                }
            }
            EXPECT_GT(changed, 50) << Name(d) << " texture " << texture;
        }
}

TEST(PencilSketch, DriversAreReproducibleWithSeedAndShuffle) {
    for (const Driver d : {Driver::Render, Driver::Simple, Driver::Fitted}) {
        Settings s;
        s.texture = true;
        const auto first = SketchOnWhite(d, s);
        const auto second = SketchOnWhite(d, s);
        EXPECT_EQ(FirstDifference(*first, *second), "") << Name(d);
    }
}

TEST(PencilSketch, SourceMayBeTheDestination) {
    // All strokes are generated before the first dab lands.
    for (const Driver d : {Driver::Render, Driver::Simple, Driver::Fitted}) {
        const Settings s;
        const auto photo = ShapesPhoto();
        auto separate = CopyOf(*photo);
        {
            ScriptedRandom random(kShuffle);
            Sketch(d, photo.get(), separate.get(), s);
        }
        auto inPlace = CopyOf(*photo);
        {
            ScriptedRandom random(kShuffle);
            Sketch(d, inPlace.get(), inPlace.get(), s);
        }
        EXPECT_EQ(FirstDifference(*inPlace, *separate), "") << Name(d);
        EXPECT_NE(FirstDifference(*inPlace, *photo), "") << Name(d);
    }
}

TEST(PencilSketch, DriversChainGeneratorsAndRenderer) {
    // Each driver against the same chain built by hand: the pencil set up by
    // the pattern strokes (grid, seed 0, full circle, photo colours) before
    // the hatching (line setting 10) reads it, or a pencil of trunc(size),
    // and the textured renderer with resampling.
    const auto photo = ShapesPhoto();
    const auto paper = Paper();
    Settings s;
    s.size = 3.6f;
    s.texture = true;
    for (const Driver d : {Driver::Render, Driver::Simple, Driver::Fitted}) {
        std::vector<SxStroke> strokes;
        SxPencilBrush brush;
        brush.size = 3.0f;
        brush.softness = 1.0f;
        brush.opacity = 1.0f;
        brush.BuildBrushImage();
        if (d == Driver::Render) {
            SxGeneratePatternStrokes(photo.get(), nullptr, 0, s.count, 0, &brush, s.length, s.jitter, s.size,
                                     s.angleBase, 360.0f, strokes, false, true, kWhite);
            EXPECT_EQ(brush.size, 3.6f);
        }
        if (d == Driver::Fitted)
            SxPencilGenerateStrokes(photo.get(), &strokes, s.count, s.seed, s.colour, s.size, s.strength);
        else
            SxGenerateHatchStrokes(photo.get(), strokes, s.count, s.seed, &brush, 10.0f);
        ASSERT_FALSE(strokes.empty()) << Name(d);
        auto expected = MakeFilled(photo->width, photo->height, kWhite);
        {
            ScriptedRandom random(kShuffle);
            SxRenderStrokes(expected.get(), expected.get(), &strokes, &brush, paper.get(), true, 0.0f, s.gain,
                            s.textureScale);
        }
        auto got = MakeFilled(photo->width, photo->height, kWhite);
        {
            ScriptedRandom random(kShuffle);
            Sketch(d, photo.get(), got.get(), s);
        }
        EXPECT_EQ(FirstDifference(*got, *expected), "") << Name(d);
    }
}

TEST(PencilSketch, FittedColourWithoutAlphaPaintsNothing) {
    // Every coverage is scaled by the colour's alpha.
    Settings s;
    s.colour = 0x20406000u;
    const auto sketch = SketchOnWhite(Driver::Fitted, s);
    for (const SxColorWord w : Words(*sketch)) ASSERT_EQ(w, kWhite);
}

TEST(PencilSketch, HostileArgumentsLeaveTheDestination) {
    const auto photo = ShapesPhoto(40, 30);
    SxImageRgbaBytes empty;
    SxImageRgbaBytes zeroWide(0, 30);
    struct Case {
        std::string what;
        std::function<void(Settings&)> change;
        bool onlyRender = false;  // a setting the pattern strokes take
        bool onlyFitted = false;  // a setting the fitted strokes take
    };
    const std::vector<Case> settings = {
        {"NaN size", [](Settings& s) { s.size = kNaN; }},
        {"huge size", [](Settings& s) { s.size = 1e9f; }},
        {"size past the limit", [](Settings& s) { s.size = kSxMaxPencilSize + 1.0f; }},
        {"negative size", [](Settings& s) { s.size = -3.0f; }},
        {"infinite gain", [](Settings& s) { s.gain = kInf; }},
        {"NaN gain", [](Settings& s) { s.gain = kNaN; }},
        {"NaN texture scale", [](Settings& s) { s.textureScale = kNaN; s.texture = true; }},
        {"NaN length", [](Settings& s) { s.length = kNaN; }, true},
        {"infinite jitter", [](Settings& s) { s.jitter = -kInf; }, true},
        {"NaN angle", [](Settings& s) { s.angleBase = kNaN; }, true},
        {"NaN strength", [](Settings& s) { s.strength = kNaN; }, false, true},
    };
    for (const Driver d : {Driver::Render, Driver::Simple, Driver::Fitted}) {
        for (const Case& c : settings) {
            if ((c.onlyRender && d != Driver::Render) || (c.onlyFitted && d != Driver::Fitted)) continue;
            Settings s;
            c.change(s);
            auto paper = MakeFilled(40, 30, kWhite);
            Sketch(d, photo.get(), paper.get(), s);
            EXPECT_EQ(FirstDifference(*paper, *MakeFilled(40, 30, kWhite)), "") << Name(d) << ": " << c.what;
        }
        // Missing or empty images on either side.
        const Settings s;
        auto paper = MakeFilled(40, 30, kWhite);
        for (const SxImageRgbaBytes* source : std::vector<const SxImageRgbaBytes*>{nullptr, &empty, &zeroWide})
            Sketch(d, source, paper.get(), s);
        EXPECT_EQ(FirstDifference(*paper, *MakeFilled(40, 30, kWhite)), "") << Name(d);
        Sketch(d, photo.get(), nullptr, s);
        Sketch(d, photo.get(), &empty, s);
        Sketch(d, photo.get(), &zeroWide, s);
    }
}

TEST(PencilSketch, ExtremeCountsAndScalesStayBounded) {
    // Counts and densities of any value, an empty texture, extreme texture
    // scales and gains: the sketch finishes and keeps the paper opaque.
    const auto photo = ShapesPhoto(40, 30);
    SxImageAlphaByte emptyTexture;
    for (const Driver d : {Driver::Render, Driver::Simple, Driver::Fitted})
        for (const int count : {INT_MIN, -1, 0, 1, INT_MAX})
            for (const float scale : {0.0f, 1e-30f, 1e30f}) {
                Settings s;
                s.count = count;
                s.texture = true;
                s.textureScale = scale;
                s.gain = count == 1 ? 1e30f : 0.0f;
                auto paper = MakeFilled(40, 30, kWhite);
                ScriptedRandom random(kShuffle);
                Sketch(d, photo.get(), paper.get(), s);
                for (const SxColorWord w : Words(*paper)) ASSERT_EQ(Channel(w, 0), 255) << Name(d) << " " << count;
            }
    auto paper = MakeFilled(40, 30, kWhite);
    SxPencilSketchRenderSimple(photo.get(), paper.get(), 100, 0, &emptyTexture, 3.0f, 1.0f, 1.0f);
    SxPencilSketchRender(photo.get(), paper.get(), 100, 0, &emptyTexture, 12.0f, 0.5f, 3.0f, 0.0f, 1.0f, 1.0f);
}

TEST(PencilSketch, HostileStrokeGeneration) {
    const auto photo = ShapesPhoto(40, 30);
    SxImageRgbaBytes empty;
    SxImageRgbaBytes zeroHigh(40, 0);
    SxPencilGenerateStrokes(photo.get(), nullptr, 50, 1, kBlack, 3.0f, 0.5f);
    for (const SxImageRgbaBytes* p : std::vector<const SxImageRgbaBytes*>{nullptr, &empty, &zeroHigh})
        EXPECT_TRUE(Generate(p, 50, 1, kBlack, 3.0f, 0.5f).empty());
    for (const float size : {kNaN, -kInf, 1e9f, -1.0f}) EXPECT_TRUE(Generate(photo.get(), 50, 1, kBlack, size, 0.5f).empty());
    for (const float strength : {kNaN, kInf}) EXPECT_TRUE(Generate(photo.get(), 50, 1, kBlack, 3.0f, strength).empty());
    for (const int density : {INT_MIN, INT_MAX}) Generate(photo.get(), density, INT_MIN, kBlack, 3.0f, 1e30f);
}
