// The Aldermoor settings, preset layouts, random settings, grain picture and
// render (no Qt).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/ScriptedRandom.h"
#include "Looks/SxAldermoorEffect.h"
#include "Looks/SxPresetText.h"
#include "Image/Core/SxImage.h"
#include "Image/Operations/SxBlendTables.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxEllipse.h"
#include "Foundation/SxSystem.h"
#include "support/TestImages.h"

namespace {

using Lines = std::vector<std::string>;

constexpr SxColorWord Opaque(uint8_t r, uint8_t g, uint8_t b) { return SxMakeColorWord(255, r, g, b); }

float R01(uint32_t draw) { return float((draw % 65535u) / 65535.0); }
// A draw of 32768 makes the vignette's dither +0.00002: no mask byte moves.
constexpr uint32_t kNoDither = 32768;

// The pixel rule of a blend toward a colour: trunc(c * t + p * (1 - t)).
uint8_t Lerp(int p, int c, float t) { return uint8_t(float(c) * t + float(p) * (1.0f - t)); }

Lines TwentyLines() {
    return {"0.5", "0.6", "0.7", "0.8", "0.9", "0.4", "paper-01.jpg", "1", "2", "3", "4",
            "5", "6", "7", "8", "9", "10", "11", "12", "1"};
}

// ---- Preset text ----

TEST(AldermoorPreset, DefaultsAndLayout) {
    EXPECT_EQ(SxAldermoorPresetLines(SxAldermoorSettings()),
              (Lines{"0.85", "1", "0.85", "0.75", "0.25", "0.75", "grunge-02.png", "181", "159", "137", "255", "181",
                     "159", "137", "255", "0", "0", "0", "255", "0"}));
}

TEST(AldermoorPreset, RoundTrip) {
    SxAldermoorSettings s;
    s.strength = 0.7777f;
    s.paperStrength = 0.0f;
    s.textureStrength = 1.0f;
    s.imageFadeOut = 0.123456f;
    s.outlineStrength = 0.5f;
    s.imageFade = 0.01f;
    s.ageColor = SxRgbaBytes(255, 170, 172, 110);
    s.paperColorUnused = SxRgbaBytes(1, 2, 3, 4);
    s.paperColor = SxRgbaBytes(200, 100, 50, 25);
    s.mergeStyle = 1;
    for (const char* name : {"old-paper-02.jpg", ""}) {
        s.backGroundFileName = name;
        const std::string text = SxPresetJoinLines(SxAldermoorPresetLines(s));
        SxAldermoorSettings back;
        ASSERT_TRUE(SxReadAldermoorPreset(SxPresetSplitLines(text), &back));
        EXPECT_EQ(back, s) << text;
    }
}

TEST(AldermoorPreset, EveryLength) {
    SxAldermoorSettings current;
    current.paperColor = SxRgbaBytes(99, 98, 97, 96);
    current.mergeStyle = 7;
    const Lines full = TwentyLines();
    for (size_t n = 0; n <= 24; ++n) {
        Lines lines(full.begin(), full.begin() + long(std::min(n, full.size())));
        while (lines.size() < n) lines.push_back("5");  // lines past the 20th
        SxAldermoorSettings s = current;
        const bool read = SxReadAldermoorPreset(lines, &s);
        if (n < 15) {
            EXPECT_FALSE(read) << n;
            EXPECT_EQ(s, current) << n;
            continue;
        }
        ASSERT_TRUE(read) << n;
        EXPECT_EQ(s.strength, 0.5f);
        EXPECT_EQ(s.imageFade, 0.4f);
        EXPECT_EQ(s.backGroundFileName, "paper-01.jpg");
        EXPECT_EQ(s.ageColor, SxRgbaBytes(4, 1, 2, 3));          // red, green, blue, alpha
        EXPECT_EQ(s.paperColorUnused, SxRgbaBytes(8, 5, 6, 7));
        // 15 to 18 lines keep the paper colour; 19 and more read it.
        EXPECT_EQ(s.paperColor, n >= 19 ? SxRgbaBytes(12, 9, 10, 11) : current.paperColor) << n;
        // The merge style is line 20 when there is one, else 0.
        EXPECT_EQ(s.mergeStyle, n >= 20 ? 1 : 0) << n;
    }
}

TEST(AldermoorPreset, EmptyOverlayLineShiftsNothing) {
    Lines lines = TwentyLines();
    lines[6] = "";
    SxAldermoorSettings s;
    ASSERT_TRUE(SxReadAldermoorPreset(lines, &s));
    EXPECT_EQ(s.backGroundFileName, "");
    EXPECT_EQ(s.ageColor, SxRgbaBytes(4, 1, 2, 3));
    EXPECT_EQ(s.mergeStyle, 1);
}

TEST(AldermoorPreset, OutOfRangeValuesAreLimited) {
    Lines lines = TwentyLines();
    lines[0] = "7";
    lines[2] = "-3";
    lines[3] = "1e38";
    lines[7] = "511";
    lines[19] = "-2";
    SxAldermoorSettings s;
    ASSERT_TRUE(SxReadAldermoorPreset(lines, &s));
    EXPECT_EQ(s.strength, 1.0f);
    EXPECT_EQ(s.textureStrength, 0.0f);
    EXPECT_EQ(s.imageFadeOut, 1.0f);
    EXPECT_EQ(s.ageColor.red, 255);
    EXPECT_EQ(s.mergeStyle, -2);  // any style but 0 multiplies
}

// ---- Random settings ----

TEST(AldermoorRandom, DrawsInOrder) {
    const std::vector<uint32_t> draws{65534, 0, 32767, 13107, 39321};
    ScriptedRandom random(draws);
    SxAldermoorSettings s;
    s.paperStrength = 0.3f;
    SxRandomizeAldermoor(&s);
    EXPECT_EQ(s.strength, 0.75f + 0.25f * R01(draws[0]));
    EXPECT_EQ(s.imageFadeOut, 0.75f);
    EXPECT_EQ(s.imageFade, 0.75f + 0.25f * R01(draws[2]));
    EXPECT_EQ(s.textureStrength, 0.75f + 0.25f * R01(draws[3]));
    EXPECT_EQ(s.ageColor, kSxAldermoorAgeColors[6]);  // 39321 / 65535 = 0.6
    EXPECT_EQ(s.ageColor, SxRgbaBytes(255, 152, 172, 162));
    EXPECT_EQ(s.paperStrength, 0.3f);
    EXPECT_EQ(ScriptedRandom::DrawCount(), 5u);
}

TEST(AldermoorRandom, RangesAndEveryAgeColour) {
    {
        ScriptedRandom lowest({0});
        SxAldermoorSettings s;
        SxRandomizeAldermoor(&s);
        EXPECT_EQ(s.ageColor, SxRgbaBytes(255, 139, 180, 146));
    }
    {
        ScriptedRandom highest({65534});
        SxAldermoorSettings s;
        SxRandomizeAldermoor(&s);
        EXPECT_EQ(s.ageColor, SxRgbaBytes(255, 162, 172, 129));  // row 9
    }
    bool seen[10] = {};
    for (int i = 0; i < 3000; ++i) {
        SxAldermoorSettings s;
        SxRandomizeAldermoor(&s);
        for (float v : {s.strength, s.imageFadeOut, s.imageFade, s.textureStrength}) {
            ASSERT_GE(v, 0.75f);
            ASSERT_LT(v, 1.0f);
        }
        for (int row = 0; row < 10; ++row)
            if (s.ageColor == kSxAldermoorAgeColors[row]) seen[row] = true;
    }
    for (int row = 0; row < 10; ++row) EXPECT_TRUE(seen[row]) << row;
}

// ---- Grain picture ----

TEST(AldermoorGrain, ResizedOncePerSize) {
    auto picture = std::make_unique<SxImageAlphaByte>(5, 4);
    for (int i = 0; i < 20; ++i) picture->data[i] = uint8_t(i * 13);
    SxImageAlphaByte expected(*picture);
    expected.Resize(17, 9, SxSampleMode::Bilinear);

    SxGrainPicture grain(std::move(picture));
    const SxImageAlphaByte* a = grain.Resized(17, 9);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Bytes(*a), Bytes(expected));
    EXPECT_EQ(grain.Resized(17, 9), a);  // kept
    const SxImageAlphaByte* b = grain.Resized(3, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 3);
    EXPECT_EQ(Bytes(*grain.Picture()).size(), 20u);  // the picture itself is untouched
    grain.DropResized();
    EXPECT_EQ(Bytes(*grain.Resized(17, 9)), Bytes(expected));

    EXPECT_EQ(grain.Resized(0, 9), nullptr);
    SxGrainPicture none(nullptr);
    EXPECT_EQ(none.Resized(4, 4), nullptr);
}

// ---- Render ----

struct AldermoorRender : ::testing::Test {
    ScriptedRandom random{{kNoDither}};
};

SxAldermoorSettings SmallVignette() {
    SxAldermoorSettings s;
    s.imageFadeOut = 0.0f;  // f = 0.25: an oval of half the picture in each direction
    return s;
}

TEST_F(AldermoorRender, WithoutOverlayThePaperIsTheAgeColour) {
    // Outside the oval the photo layer is fully transparent.
    for (int merge : {0, 1}) {
        SxAldermoorSettings s = SmallVignette();
        s.mergeStyle = merge;
        auto target = MakeFilled(41, 31, Opaque(10, 200, 30));
        SxRenderAldermoor(target.get(), s, nullptr, nullptr, 1.0f);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{40, 0}, std::pair{0, 30}, std::pair{40, 30}})
            EXPECT_EQ(target->GetPixel(x, y), Opaque(181, 159, 137)) << merge;
    }
}

TEST_F(AldermoorRender, OverlayPaper) {
    // A black overlay colourised with the age colour is black; then it moves
    // toward the age colour by (1 - textureStrength) * 0.85.
    for (float texture : {0.85f, 0.0f, 1.0f}) {
        SxAldermoorSettings s = SmallVignette();
        s.textureStrength = texture;
        const float t = (1.0f - texture) * 0.85f;
        auto overlay = MakeFilled(9, 7, Opaque(0, 0, 0));
        auto target = MakeFilled(41, 31, Opaque(10, 200, 30));
        SxRenderAldermoor(target.get(), s, overlay.get(), nullptr, 1.0f);
        EXPECT_EQ(target->GetPixel(0, 0),
                  SxMakeColorWord(Lerp(255, 255, t), Lerp(0, 181, t), Lerp(0, 159, t), Lerp(0, 137, t)))
            << Describe(target->GetPixel(0, 0)) << " texture " << texture;
    }
    EXPECT_EQ(Lerp(0, 181, (1.0f - 0.85f) * 0.85f), 23);
}

TEST_F(AldermoorRender, OverlayIsResampledWithWholeSizeRectangles) {
    // The colour resampler measures (0, 0, w, h) as w + 1 pixels: a 2 x 1
    // overlay over a 4 x 1 target samples at x * 3 / 5 (column 1 at 0.6, where
    // inclusive rectangles would sample at 0.5).
    auto overlay = MakeImage(2, 1, {Opaque(0, 0, 0), Opaque(250, 250, 250)});
    SxImageRgbaBytes drawn(4, 1);
    const SxRect src(0, 0, 2, 1), dst(0, 0, 4, 1);
    drawn.ResampleRect(*overlay, &src, &dst, SxSampleMode::Bilinear);
    EXPECT_EQ(SxWordRed(drawn.GetPixel(1, 0)), 150);

    // The render's paper is that resample, colourised and blended.
    SxAldermoorSettings s = SmallVignette();
    s.textureStrength = 1.0f;
    SxColorizeImage(&drawn, SxColorWordOf(s.ageColor), 1.0f);
    auto target = MakeFilled(4, 1, Opaque(1, 2, 3));
    s.imageFade = 1.0f;
    SxRenderAldermoor(target.get(), s, overlay.get(), nullptr, 1.0f, SxRenderPiece{});
    // Columns 0 and 3 lie outside the oval (radius 1 around x = 2).
    EXPECT_EQ(target->GetPixel(0, 0), drawn.GetPixel(0, 0));
    EXPECT_EQ(target->GetPixel(3, 0), drawn.GetPixel(3, 0));

    // Equal sizes take the copy path: the overlay's own pixels.
    auto same = MakeImage(4, 1, {Opaque(9, 9, 9), Opaque(90, 90, 90), Opaque(180, 180, 180), Opaque(250, 250, 250)});
    SxImageRgbaBytes copied(4, 1);
    copied.CopyPixelsFrom(*same);
    SxColorizeImage(&copied, SxColorWordOf(s.ageColor), 1.0f);
    auto target2 = MakeFilled(4, 1, Opaque(1, 2, 3));
    SxRenderAldermoor(target2.get(), s, same.get(), nullptr, 1.0f);
    EXPECT_EQ(target2->GetPixel(0, 0), copied.GetPixel(0, 0));
    EXPECT_EQ(target2->GetPixel(3, 0), copied.GetPixel(3, 0));
}

TEST_F(AldermoorRender, PhotoLayerAtTheCentre) {
    // The centre pixel worked through the steps one by one: colourise by
    // strength * 0.75 + 0.25, fade alpha by (1 - imageFade) * 0.65 + 0.05,
    // multiply by the vignette, composite over the age-colour paper; the
    // multiply merge halves alpha first and multiplies afterwards.
    const int w = 41, h = 31;
    for (int merge : {0, 1}) {
        SxAldermoorSettings s;
        s.mergeStyle = merge;
        s.strength = 0.6f;
        s.imageFade = 0.3f;
        const SxColorWord photoColour = Opaque(60, 120, 90);
        auto target = MakeFilled(w, h, photoColour);
        SxRenderAldermoor(target.get(), s, nullptr, nullptr, 1.0f);

        SxImageAlphaByte mask(w, h);
        SxEllipse e;
        e.center = SxPoint(w / 2.0f, h / 2.0f);
        const float f = s.imageFadeOut * 0.95f + 0.25f;
        e.radius = SxPoint(float(w * double(f)), float(h * double(f)));
        e.RenderMask(&mask, true);
        const uint8_t m = mask.data[15 * w + 20];
        EXPECT_GT(m, 240);

        auto photo = MakeFilled(1, 1, photoColour);
        SxColorizeImage(photo.get(), SxColorWordOf(s.ageColor), s.strength * 0.75f + 0.25f);
        photo->FadeAlpha((1.0f - s.imageFade) * 0.65f + 0.05f);
        SxImageAlphaByte m1(1, 1);
        m1.data[0] = m;
        photo->MultiplyAlphaByMask(m1);
        auto paper = MakeFilled(1, 1, Opaque(181, 159, 137));
        if (merge == 0) {
            paper->CompositeOver(*photo);
        } else {
            photo->FadeAlpha(0.5f);
            paper->CompositeOver(*photo);
            SxBlendMultiply(paper.get(), paper.get(), photo.get(), nullptr);
        }
        EXPECT_EQ(target->GetPixel(20, 15), paper->GetPixel(0, 0))
            << Describe(target->GetPixel(20, 15)) << " vs " << Describe(paper->GetPixel(0, 0));
        EXPECT_NE(target->GetPixel(20, 15), Opaque(181, 159, 137));
    }
}

TEST_F(AldermoorRender, GrainAtTheTargetSize) {
    // A uniform grain of 200 resizes to 200 everywhere and adds
    // (200 - 127) * 0.125 to each colour.
    auto picture = std::make_unique<SxImageAlphaByte>(3, 3);
    std::fill_n(picture->data, 9, SxAlphaByte(200));
    SxGrainPicture grain(std::move(picture));
    auto target = MakeFilled(41, 31, Opaque(10, 200, 30));
    SxRenderAldermoor(target.get(), SmallVignette(), nullptr, &grain, 1.0f);
    const float add = float(200 - 127) * 0.125f;
    EXPECT_EQ(target->GetPixel(0, 0),
              Opaque(uint8_t(181.0f + add), uint8_t(159.0f + add), uint8_t(137.0f + add)));
    ASSERT_NE(grain.Resized(41, 31), nullptr);
}

TEST_F(AldermoorRender, QuartersAndBadPieces) {
    // A quarter places the vignette at the whole picture's centre: in the
    // top-left quarter of a 82 x 62 picture that is the bottom-right corner.
    SxAldermoorSettings s = SmallVignette();
    auto quarter = MakeFilled(41, 31, Opaque(10, 200, 30));
    SxRenderAldermoor(quarter.get(), s, nullptr, nullptr, 1.0f, SxRenderPiece{1, 4, 82.0, 62.0});
    EXPECT_EQ(quarter->GetPixel(0, 0), Opaque(181, 159, 137));
    EXPECT_NE(quarter->GetPixel(40, 30), Opaque(181, 159, 137));

    for (SxRenderPiece bad : {SxRenderPiece{0, 4, 82, 62}, SxRenderPiece{1, 3, 82, 62}, SxRenderPiece{4, 4, -1, 62}}) {
        auto target = MakeFilled(5, 4, Opaque(10, 200, 30));
        SxRenderAldermoor(target.get(), s, nullptr, nullptr, 1.0f, bad);
        for (SxColorWord w : Words(*target)) EXPECT_EQ(w, Opaque(10, 200, 30));
    }
    SxImageRgbaBytes empty;
    SxRenderAldermoor(&empty, s, nullptr, nullptr, 1.0f);
    SxRenderAldermoor(nullptr, s, nullptr, nullptr, 1.0f);
}

}  // namespace
