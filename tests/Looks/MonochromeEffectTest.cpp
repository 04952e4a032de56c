// The Black and White and Zavidezezav settings, preset text, weights, random
// settings and renders (no Qt).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "support/ScriptedRandom.h"
#include "Looks/SxAldermoorEffect.h"
#include "Image/Core/SxDrawRgbaScaled.h"
#include "Looks/SxMonochromeEffect.h"
#include "Looks/SxPresetText.h"
#include "Image/Core/SxImage.h"
#include "Foundation/SxSystem.h"
#include "support/TestImages.h"

namespace {

using Lines = std::vector<std::string>;

constexpr SxColorWord Opaque(uint8_t r, uint8_t g, uint8_t b) { return SxMakeColorWord(255, r, g, b); }
constexpr SxColorWord GreyWord(uint8_t v, uint8_t a = 255) { return SxMakeColorWord(a, v, v, v); }

float R01(uint32_t draw) { return float((draw % 65535u) / 65535.0); }

SxMonochromeSettings Plain(SxMonochromeLook look = SxMonochromeLook::BlackAndWhite) {
    SxMonochromeSettings s = SxMonochromeSettings::Defaults(look);
    s.backGroundFileName.clear();
    return s;
}

// ---- Preset text ----

TEST(MonochromePreset, DefaultsAndLayout) {
    EXPECT_EQ(SxMonochromeSettings::Defaults(SxMonochromeLook::BlackAndWhite).softness, 0.0f);
    EXPECT_EQ(SxMonochromeSettings::Defaults(SxMonochromeLook::Zavidezezav).softness, 0.5f);

    SxMonochromeSettings s;
    EXPECT_EQ(SxMonochromePresetLines(s), (Lines{"1", "0.25", "0.5", "0.25", "0", "0.5", "0", "grunge-02.png", "154",
                                                 "154", "100", "255", "0.5"}));
    // Colours go red, green, blue, alpha; no overlay is an empty line.
    s.ageColor = SxRgbaBytes(200, 1, 2, 3);
    s.backGroundFileName.clear();
    s.contrast = 0.625f;
    const Lines lines = SxMonochromePresetLines(s);
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ((Lines{lines[8], lines[9], lines[10], lines[11], lines[12]}), (Lines{"1", "2", "3", "200", "0.625"}));
}

TEST(MonochromePreset, RoundTrip) {
    SxMonochromeSettings s;
    s.strength = 0.912345f;
    s.red = 1.0f / 3.0f;
    s.green = 0.0001f;
    s.blue = 0.6665667f;
    s.textureStrength = 0.65f;
    s.imageFadeOut = 0.0f;
    s.softness = 0.05f;
    s.contrast = 0.375f;
    s.ageColor = SxRgbaBytes(17, 250, 0, 9);
    for (const char* name : {"light-leak-01.jpg", ""}) {
        s.backGroundFileName = name;
        // Through the text a file holds, with the platform's line split.
        const std::string text = SxPresetJoinLines(SxMonochromePresetLines(s));
        SxMonochromeSettings back = SxMonochromeSettings::Defaults(SxMonochromeLook::Zavidezezav);
        ASSERT_TRUE(SxReadMonochromePreset(SxPresetSplitLines(text), &back));
        EXPECT_EQ(back, s) << text;
    }
}

TEST(MonochromePreset, OlderAndLongerLayouts) {
    SxMonochromeSettings current;
    current.contrast = 0.9f;
    Lines twelve{"0.5", "0.2", "0.3", "0.5", "0.1", "0.4", "0.6", "", "10", "20", "30", "40"};

    // 12 lines: an older preset; contrast becomes 0.5, an empty line 8 is no overlay.
    SxMonochromeSettings s = current;
    ASSERT_TRUE(SxReadMonochromePreset(twelve, &s));
    EXPECT_EQ(s.contrast, 0.5f);
    EXPECT_EQ(s.backGroundFileName, "");
    EXPECT_EQ(s.ageColor, SxRgbaBytes(40, 10, 20, 30));  // the empty line shifted nothing
    EXPECT_EQ(s.softness, 0.6f);

    // 13 and more lines: contrast from line 13, the rest ignored.
    Lines longer = twelve;
    longer.insert(longer.end(), {"0.7", "junk", "", "0.1"});
    s = current;
    ASSERT_TRUE(SxReadMonochromePreset(longer, &s));
    EXPECT_EQ(s.contrast, 0.7f);

    // A text saved with a line end after line 12 has an empty 13th line: 0.
    Lines trailing = twelve;
    trailing.push_back("");
    ASSERT_TRUE(SxReadMonochromePreset(trailing, &s));
    EXPECT_EQ(s.contrast, 0.0f);

    // Fewer than 12 lines are not a preset of these effects: nothing changes.
    for (size_t n : {size_t(0), size_t(1), size_t(8), size_t(11)}) {
        s = current;
        EXPECT_FALSE(SxReadMonochromePreset(Lines(twelve.begin(), twelve.begin() + long(n)), &s)) << n;
        EXPECT_EQ(s, current);
    }
}

TEST(MonochromePreset, OutOfRangeValuesAreLimited) {
    Lines lines{"1e30", "-5", "2", " 0.25xyz", "1e99", "nan", "inf", "a.png", "256", "-1", "300", "x", "-0.5"};
    SxMonochromeSettings s;
    ASSERT_TRUE(SxReadMonochromePreset(lines, &s));
    EXPECT_EQ(s.strength, 1.0f);
    EXPECT_EQ(s.red, 0.0f);
    EXPECT_EQ(s.green, 1.0f);
    EXPECT_EQ(s.blue, 0.25f);
    EXPECT_EQ(s.textureStrength, 0.0f);  // beyond the float range reads as 0
    EXPECT_EQ(s.imageFadeOut, 0.0f);     // no number
    EXPECT_EQ(s.softness, 0.0f);
    EXPECT_EQ(s.ageColor, SxRgbaBytes(0, 0, 255, 44));  // low 8 bits: alpha "x", red 256, green -1, blue 300
    EXPECT_EQ(s.contrast, 0.0f);
}

// ---- Weights ----

TEST(MonochromeWeights, Rebalance) {
    struct Case {
        float r, g, b;
        SxGreyWeight moved;
        float value;
        float er, eg, eb;
    } cases[] = {
        // The remaining 0.5 shared 2 : 1 as green and blue were.
        {0.25f, 0.5f, 0.25f, SxGreyWeight::Red, 0.5f, 0.5f, 1.0f / 3.0f, 1.0f / 6.0f},
        // Both partners 0: each takes the floor share, then they are equal.
        {0.6f, 0.0f, 0.0f, SxGreyWeight::Red, 0.4f, 0.4f, 0.3f, 0.3f},
        // The floor keeps blue alive and the sum ends just above 1.
        {0.0f, 1.0f, 0.0f, SxGreyWeight::Red, 0.2f, 0.2f, 0.8f * (0.8f / 0.808f), 0.8f * 0.01f},
        // Green moved: red and blue share.
        {0.25f, 0.5f, 0.25f, SxGreyWeight::Green, 0.0f, 0.5f, 0.0f, 0.5f},
        // Blue moved to everything: the partners go to 0.
        {0.3f, 0.3f, 0.4f, SxGreyWeight::Blue, 1.0f, 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SxMonochromeSettings s;
        s.red = c.r;
        s.green = c.g;
        s.blue = c.b;
        SxRebalanceWeights(&s, c.moved, c.value);
        EXPECT_NEAR(s.red, c.er, 2e-6f);
        EXPECT_NEAR(s.green, c.eg, 2e-6f);
        EXPECT_NEAR(s.blue, c.eb, 2e-6f);
    }
    SxMonochromeSettings s;
    s.green = 1.0f;
    s.blue = 0.0f;
    SxRebalanceWeights(&s, SxGreyWeight::Red, 0.2f);
    EXPECT_EQ(s.blue, 0.8f * 0.01f);  // the second pass raises 0.0099 to the floor again
    EXPECT_NEAR(s.red + s.green + s.blue, 1.00008f, 1e-6f);
}

// ---- Random settings ----

TEST(MonochromeRandom, DrawsInOrder) {
    const std::vector<uint32_t> draws{65534, 0, 32767, 13107, 6553, 50000};
    {
        ScriptedRandom random(draws);
        SxMonochromeSettings s = Plain();
        SxRandomizeMonochrome(&s, SxMonochromeLook::BlackAndWhite);
        EXPECT_EQ(s.strength, 0.875f + 0.125f * R01(draws[0]));
        EXPECT_EQ(s.textureStrength, 0.0f);
        EXPECT_EQ(s.red, 0.6f * R01(draws[2]));
        EXPECT_EQ(s.green, (1.0f - s.red) * R01(draws[3]));
        EXPECT_EQ(s.blue, 1.0f - (s.green + s.red));
        EXPECT_EQ(s.softness, R01(draws[4]));
        EXPECT_EQ(s.contrast, 0.375f + 0.25f * R01(draws[5]));
        EXPECT_EQ(ScriptedRandom::DrawCount(), 6u);
    }
    {
        // Zavidezezav keeps its softness and draws one value fewer.
        ScriptedRandom random(draws);
        SxMonochromeSettings s = Plain(SxMonochromeLook::Zavidezezav);
        s.softness = 0.123f;
        SxRandomizeMonochrome(&s, SxMonochromeLook::Zavidezezav);
        EXPECT_EQ(s.softness, 0.123f);
        EXPECT_EQ(s.contrast, 0.375f + 0.25f * R01(draws[4]));
        EXPECT_EQ(ScriptedRandom::DrawCount(), 5u);
    }
}

TEST(MonochromeRandom, Ranges) {
    for (SxMonochromeLook look : {SxMonochromeLook::BlackAndWhite, SxMonochromeLook::Zavidezezav}) {
        for (int i = 0; i < 2000; ++i) {
            SxMonochromeSettings s = Plain(look);
            SxRandomizeMonochrome(&s, look);
            ASSERT_GE(s.strength, 0.875f);
            ASSERT_LE(s.strength, 1.0f);
            ASSERT_GE(s.textureStrength, 0.0f);
            ASSERT_LT(s.textureStrength, 0.65f);
            ASSERT_GE(s.red, 0.0f);
            ASSERT_LT(s.red, 0.6f);
            ASSERT_GE(s.green, 0.0f);
            ASSERT_LE(s.green, 1.0f - s.red);
            ASSERT_GE(s.blue, 0.0f);
            ASSERT_NEAR(s.red + s.green + s.blue, 1.0f, 1e-6f);
            ASSERT_GE(s.softness, 0.0f);
            ASSERT_LT(s.softness, 1.0f);
            ASSERT_GE(s.contrast, 0.375f);
            ASSERT_LT(s.contrast, 0.625f);
        }
    }
}

// ---- Black and White render ----

TEST(BlackAndWhiteRender, GreyAndStrength) {
    // Weights 0.25, 0.5, 0.25 of (200, 100, 50): 50 + 50 + 12.5 = 112; alpha kept.
    auto target = MakeFilled(3, 2, SxMakeColorWord(77, 200, 100, 50));
    SxRenderBlackAndWhite(target.get(), Plain(), nullptr, 1.0f);
    for (SxColorWord w : Words(*target)) EXPECT_EQ(w, GreyWord(112, 77)) << Describe(w);

    // Strength 0: amount 0.65, each colour c * (1 - 0.65) + 112 * (1 - (1 - 0.65)).
    SxMonochromeSettings s = Plain();
    s.strength = 0.0f;
    const float amount = 0.0f * 0.35f + 0.65f;
    auto mix = [&](int c) { return uint8_t(float(c) * (1.0f - amount) + 112.0f * (1.0f - (1.0f - amount))); };
    auto colour = MakeFilled(1, 1, Opaque(200, 100, 50));
    SxRenderBlackAndWhite(colour.get(), s, nullptr, 1.0f);
    EXPECT_EQ(Words(*colour)[0], Opaque(mix(200), mix(100), mix(50))) << Describe(Words(*colour)[0]);
    EXPECT_EQ(Words(*colour)[0], Opaque(142, 107, 90));
}

TEST(BlackAndWhiteRender, ContrastCurve) {
    // Contrast 1 is the curve at +0.5, contrast 0 the curve at -0.5.
    struct Case {
        float contrast;
        uint8_t in, out;
    } cases[] = {{1.0f, 0, 0},    {1.0f, 64, 32},   {1.0f, 127, 126}, {1.0f, 128, 128}, {1.0f, 191, 222},
                 {1.0f, 255, 255}, {0.0f, 64, 90},  {0.0f, 200, 171}, {0.5f, 64, 64},   {0.5f, 200, 200}};
    for (const Case& c : cases) {
        SxMonochromeSettings s = Plain();
        s.contrast = c.contrast;
        auto target = MakeFilled(2, 1, GreyWord(c.in));
        SxRenderBlackAndWhite(target.get(), s, nullptr, 1.0f);
        EXPECT_EQ(Words(*target)[1], GreyWord(c.out)) << int(c.in) << " at contrast " << c.contrast;
    }
}

TEST(BlackAndWhiteRender, Glow) {
    // Radius softness * 18 * docScale = 18: the double box blur of two pixels
    // is their mean 127 for both; the target moves 0.45 toward it.
    auto lerp = [](int c, int t) { return uint8_t(float(t) * 0.45f + float(c) * (1.0f - 0.45f)); };
    SxMonochromeSettings s = Plain();
    s.softness = 1.0f;
    auto target = MakeImage(2, 1, {GreyWord(0), GreyWord(255)});
    SxRenderBlackAndWhite(target.get(), s, nullptr, 1.0f);
    EXPECT_EQ(Words(*target), (std::vector<SxColorWord>{GreyWord(lerp(0, 127)), GreyWord(lerp(255, 127))}));
    EXPECT_EQ(Words(*target), (std::vector<SxColorWord>{GreyWord(57), GreyWord(197)}));

    // Below 0.05 no glow; at 0.05 the radius 0.9 is too small to blur.
    for (float softness : {0.04f, 0.05f}) {
        s.softness = softness;
        auto plain = MakeImage(2, 1, {GreyWord(0), GreyWord(255)});
        SxRenderBlackAndWhite(plain.get(), s, nullptr, 1.0f);
        EXPECT_EQ(Words(*plain), (std::vector<SxColorWord>{GreyWord(0), GreyWord(255)}));
    }
    // The radius follows the document scale: 0.05 at docScale 4 (radius 3.6) blurs.
    s.softness = 0.05f;
    auto scaled = MakeImage(2, 1, {GreyWord(0), GreyWord(255)});
    SxRenderBlackAndWhite(scaled.get(), s, nullptr, 4.0f);
    EXPECT_NE(Words(*scaled)[0], GreyWord(0));
}

TEST(BlackAndWhiteRender, OverlayGrain) {
    // An overlay of the target's size is drawn unscaled; its grey 227 adds
    // (227 - 127) * textureStrength * 0.75 to each colour, clamped.
    auto overlay = MakeFilled(3, 2, Opaque(227, 227, 227));
    SxMonochromeSettings s = Plain();
    s.textureStrength = 1.0f;
    auto target = MakeImage(3, 2, {GreyWord(112), GreyWord(0), GreyWord(200), GreyWord(10), GreyWord(255),
                                   SxMakeColorWord(9, 100, 100, 100)});
    SxRenderBlackAndWhite(target.get(), s, overlay.get(), 1.0f);
    EXPECT_EQ(Words(*target), (std::vector<SxColorWord>{GreyWord(187), GreyWord(75), GreyWord(255), GreyWord(85),
                                                        GreyWord(255), SxMakeColorWord(9, 175, 175, 175)}));

    // A dark overlay subtracts; textureStrength 0.5 gives amount 0.375.
    auto dark = MakeFilled(3, 2, Opaque(27, 27, 27));
    s.textureStrength = 0.5f;
    auto second = MakeFilled(3, 2, GreyWord(112));
    SxRenderBlackAndWhite(second.get(), s, dark.get(), 1.0f);
    EXPECT_EQ(Words(*second)[0], GreyWord(uint8_t(112.0f + float(27 - 127) * 0.375f)));

    // Texture strength 0 changes nothing.
    s.textureStrength = 0.0f;
    auto untouched = MakeFilled(3, 2, GreyWord(112));
    SxRenderBlackAndWhite(untouched.get(), s, dark.get(), 1.0f);
    for (SxColorWord w : Words(*untouched)) EXPECT_EQ(w, GreyWord(112));
}

TEST(BlackAndWhiteRender, ScaledOverlayIsTheBilinearGrey) {
    // An overlay of another size goes through the grey blit in mode 1.
    auto overlay = std::make_unique<SxImageRgbaBytes>(7, 5);
    std::mt19937 rng(7);
    for (int64_t i = 0; i < overlay->PixelCount(); ++i) SxStoreWord(overlay->pixels + i, rng() | 0xFFu);
    SxMonochromeSettings s = Plain();
    s.textureStrength = 0.8f;
    auto target = MakeFilled(16, 11, GreyWord(128));
    SxRenderBlackAndWhite(target.get(), s, overlay.get(), 1.0f);

    SxImageAlphaByte grey(16, 11);
    SxDrawRgbaScaled(&grey, overlay.get(), SxRect(0, 0, 7, 5), SxRect(0, 0, 16, 11), SxSampleMode::Bilinear);
    const std::vector<SxColorWord> words = Words(*target);
    for (size_t i = 0; i < words.size(); ++i) {
        const float v = 128.0f + float(int(grey.data[i]) - 127) * (0.8f * 0.75f);
        const uint8_t e = uint8_t(std::clamp(int(v), 0, 255));
        ASSERT_EQ(words[i], GreyWord(e)) << i;
    }
}

TEST(BlackAndWhiteRender, QuartersDrawTheirPartOfTheOverlay) {
    // Overlay: left half black, right half white. A 3 x 2 quarter of a 6 x 4
    // picture: piece 1 draws from the left half, piece 2 from the right.
    const SxColorWord b = Opaque(0, 0, 0), w = Opaque(255, 255, 255);
    auto overlay = MakeImage(8, 2, {b, b, b, b, w, w, w, w, b, b, b, b, w, w, w, w});
    SxMonochromeSettings s = Plain();
    s.textureStrength = 1.0f;
    for (int piece : {1, 2}) {
        auto target = MakeFilled(3, 2, GreyWord(128));
        SxRenderBlackAndWhite(target.get(), s, overlay.get(), 1.0f, SxRenderPiece{piece, 4, 6.0, 4.0});
        for (SxColorWord word : Words(*target)) {
            if (piece == 1)
                EXPECT_EQ(word, GreyWord(uint8_t(128.0f + float(0 - 127) * 0.75f))) << Describe(word);
            else
                EXPECT_GE(SxWordRed(word), 220) << Describe(word);
        }
    }
    // A piece that cannot be placed leaves the picture as it was.
    for (SxRenderPiece bad : {SxRenderPiece{5, 4, 6, 4}, SxRenderPiece{1, 2, 6, 4}, SxRenderPiece{1, 4, 0, 4},
                              SxRenderPiece{2, 1, 0, 0}}) {
        auto target = MakeFilled(3, 2, Opaque(200, 100, 50));
        SxRenderBlackAndWhite(target.get(), s, overlay.get(), 1.0f, bad);
        SxRenderZavidezezav(target.get(), s, overlay.get(), 1.0f, bad);
        for (SxColorWord w : Words(*target)) EXPECT_EQ(w, Opaque(200, 100, 50));
    }
}

TEST(BlackAndWhiteRender, EmptyPicturesAreLeftAlone) {
    SxImageRgbaBytes empty;
    SxRenderBlackAndWhite(&empty, Plain(), nullptr, 1.0f);
    SxRenderZavidezezav(&empty, Plain(), nullptr, 1.0f);
    SxRenderBlackAndWhite(nullptr, Plain(), nullptr, 1.0f);
    SxApplyOverlayGrain(nullptr, nullptr, 1.0f, 1.0f);
}

// ---- Zavidezezav render ----

// Screen of a with b: 255 - (255 - a)(255 - b) / 255, truncated.
uint8_t Screen(int a, int b) { return uint8_t(255.0f - float((255 - a) * (255 - b)) / 255.0f); }

TEST(ZavidezezavRender, ScreensTheGreyOverItself) {
    // Neutral contrast, no blur: g becomes 255 - (255 - g)^2 / 255.
    for (SxMonochromeLook look : {SxMonochromeLook::Zavidezezav}) {
        SxMonochromeSettings s = Plain(look);
        s.softness = 0.0f;
        for (int g : {0, 64, 128, 200, 255}) {
            auto target = MakeFilled(2, 2, GreyWord(uint8_t(g)));
            SxRenderZavidezezav(target.get(), s, nullptr, 1.0f);
            EXPECT_EQ(Words(*target)[3], GreyWord(Screen(g, g))) << g;
        }
    }
    EXPECT_EQ(Screen(128, 128), 191);

    // The default softness blurs, which a uniform or one-pixel picture does not show.
    auto one = MakeFilled(1, 1, GreyWord(128));
    SxRenderZavidezezav(one.get(), Plain(SxMonochromeLook::Zavidezezav), nullptr, 4.0f);
    EXPECT_EQ(Words(*one)[0], GreyWord(191));
}

TEST(ZavidezezavRender, GlowKeepsTheGreyBeforeTheContrast) {
    // Grey 64 at contrast 1: the target becomes 32, the glow stays 64.
    SxMonochromeSettings s = Plain(SxMonochromeLook::Zavidezezav);
    s.softness = 0.0f;
    s.contrast = 1.0f;
    auto target = MakeFilled(1, 1, GreyWord(64));
    SxRenderZavidezezav(target.get(), s, nullptr, 1.0f);
    EXPECT_EQ(Words(*target)[0], GreyWord(Screen(32, 64)));
    EXPECT_EQ(Words(*target)[0], GreyWord(87));

    // A transparent glow (from a transparent photo) leaves the contrasted grey.
    auto clear = MakeFilled(1, 1, SxMakeColorWord(0, 64, 64, 64));
    SxRenderZavidezezav(clear.get(), s, nullptr, 1.0f);
    EXPECT_EQ(Words(*clear)[0], SxMakeColorWord(0, 32, 32, 32));
}

TEST(ZavidezezavRender, BlurredGlow) {
    // Radius softness * 20 * docScale = 20: the glow of (0, 255) is (127, 127).
    SxMonochromeSettings s = Plain(SxMonochromeLook::Zavidezezav);
    s.softness = 1.0f;
    auto target = MakeImage(2, 1, {GreyWord(0), GreyWord(255)});
    SxRenderZavidezezav(target.get(), s, nullptr, 1.0f);
    EXPECT_EQ(Words(*target), (std::vector<SxColorWord>{GreyWord(Screen(0, 127)), GreyWord(255)}));
}

TEST(ZavidezezavRender, WithoutBlurStillBrightens) {
    // Every channel ends at least as bright as the contrasted grey, which is
    // what Black and White gives without a glow.
    std::mt19937 rng(3);
    auto photo = std::make_unique<SxImageRgbaBytes>(9, 7);
    for (int64_t i = 0; i < photo->PixelCount(); ++i) SxStoreWord(photo->pixels + i, rng() | 0xFFu);
    SxMonochromeSettings s = Plain(SxMonochromeLook::Zavidezezav);
    s.softness = 0.04f;
    s.contrast = 0.8f;
    std::unique_ptr<SxImageRgbaBytes> zav(photo->Clone()), bw(photo->Clone());
    SxRenderZavidezezav(zav.get(), s, nullptr, 1.0f);
    SxRenderBlackAndWhite(bw.get(), s, nullptr, 1.0f);
    const auto a = Words(*zav), b = Words(*bw);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_GE(SxWordRed(a[i]), SxWordRed(b[i]));
        EXPECT_GE(SxWordBlue(a[i]), SxWordBlue(b[i]));
    }
}

TEST(ZavidezezavRender, OverlayGrainAsBlackAndWhite) {
    auto overlay = MakeFilled(2, 2, Opaque(227, 227, 227));
    SxMonochromeSettings s = Plain(SxMonochromeLook::Zavidezezav);
    s.softness = 0.0f;
    s.textureStrength = 1.0f;
    auto target = MakeFilled(2, 2, GreyWord(0));
    SxRenderZavidezezav(target.get(), s, overlay.get(), 1.0f);
    EXPECT_EQ(Words(*target)[0], GreyWord(75));
}

// ---- Working images kept between renders ----

std::unique_ptr<SxImageRgbaBytes> Noise(int w, int h, unsigned seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    std::mt19937 rng(seed);
    for (int64_t i = 0; i < img->PixelCount(); ++i) SxStoreWord(img->pixels + i, rng() | 0x80u);
    return img;
}

TEST(RenderScratch, KeptImagesNeverReachAResult) {
    // One scratch through renders of every effect, sizes and pieces: each
    // result equals the same render with fresh working images.
    struct NoDither {
        NoDither() { SxPlatform::SetRandomSource([] { return 32768u; }); }
        ~NoDither() { SxPlatform::SetRandomSource(nullptr); }
    } pinned;
    SxRenderScratch scratch;
    auto overlay = Noise(11, 7, 1);
    SxMonochromeSettings mono = Plain();
    mono.softness = 0.6f;
    mono.textureStrength = 0.9f;
    SxAldermoorSettings aged;
    aged.mergeStyle = 1;
    SxGrainPicture grain(std::make_unique<SxImageAlphaByte>(5, 5));
    const SxRenderPiece quarter{3, 4, 60.0, 40.0};
    unsigned seed = 2;
    for (int round = 0; round < 2; ++round) {
        for (auto [w, h, piece] : {std::tuple{37, 23, SxRenderPiece{}}, std::tuple{30, 20, quarter},
                                   std::tuple{37, 23, SxRenderPiece{}}, std::tuple{37, 23, quarter}}) {
            auto photo = Noise(w, h, seed++);
            for (int effect = 0; effect < 3; ++effect) {
                std::unique_ptr<SxImageRgbaBytes> kept(photo->Clone()), fresh(photo->Clone());
                if (effect == 0) {
                    SxRenderBlackAndWhite(kept.get(), mono, overlay.get(), 0.2f, piece, &scratch);
                    SxRenderBlackAndWhite(fresh.get(), mono, overlay.get(), 0.2f, piece);
                } else if (effect == 1) {
                    SxRenderZavidezezav(kept.get(), mono, overlay.get(), 0.2f, piece, &scratch);
                    SxRenderZavidezezav(fresh.get(), mono, overlay.get(), 0.2f, piece);
                } else {
                    SxRenderAldermoor(kept.get(), aged, overlay.get(), &grain, 0.2f, piece, &scratch);
                    SxRenderAldermoor(fresh.get(), aged, overlay.get(), &grain, 0.2f, piece);
                }
                ASSERT_EQ(Words(*kept), Words(*fresh)) << "effect " << effect << " size " << w;
                ASSERT_NE(Words(*kept), Words(*photo));
            }
        }
        scratch.Clear();
    }
}

}  // namespace
