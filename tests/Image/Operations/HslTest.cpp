// Byte HLS conversions, the hue shift and the HLS, screen, overlay and soft
// light blend modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "Image/Operations/SxHsl.h"
#include "support/TestImages.h"

namespace {

// Packs the four ints as a colour word in alpha, red, green, blue order; each is narrowed to
// uint8_t first, so an out-of-range argument wraps modulo 256 instead of clamping.
constexpr SxColorWord Argb(int a, int r, int g, int b) {
    return SxMakeColorWord(uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b));
}

// One row of the conversion table: an RGB input, the byte hue, lightness and saturation SxRgbToHsl
// must leave in the red, green and blue slots, and the RGB SxHslToRgb then gives back.
struct ConvertCase {
    int r, g, b;
    int h, l, s;     // byte HLS (truncated)
    int r2, g2, b2;  // converted back
};

// Round trips lose a little: every step truncates.
const ConvertCase kConvert[] = {
    {255, 0, 0, 0, 127, 255, 254, 0, 0},
    {0, 255, 0, 85, 127, 255, 0, 254, 0},
    {0, 0, 255, 170, 127, 255, 0, 0, 254},
    {255, 255, 0, 42, 127, 255, 254, 251, 0},
    {200, 100, 50, 14, 125, 153, 200, 99, 49},
    {10, 20, 30, 148, 20, 127, 10, 20, 29},
    {12, 200, 130, 111, 106, 226, 12, 199, 126},
    {255, 128, 128, 0, 191, 253, 254, 127, 127},
    {250, 5, 128, 233, 127, 245, 249, 4, 131},
    {90, 90, 90, 0, 90, 0, 90, 90, 90},
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {255, 255, 255, 0, 255, 0, 255, 255, 255},
};

// Each row goes through both conversions in place on one pixel. Alpha 77 is checked after each
// step, so neither conversion may change alpha.
TEST(ByteHls, ConvertsAndConvertsBack) {
    for (const ConvertCase& c : kConvert) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        SxRgbaBytes p(77, uint8_t(c.r), uint8_t(c.g), uint8_t(c.b));
        SxRgbToHsl(&p);
        EXPECT_EQ(p, SxRgbaBytes(77, uint8_t(c.h), uint8_t(c.l), uint8_t(c.s)));
        SxHslToRgb(&p);
        EXPECT_EQ(p, SxRgbaBytes(77, uint8_t(c.r2), uint8_t(c.g2), uint8_t(c.b2)));
    }
}

// For a grey, max equals min, so hue and saturation must be 0 and lightness (k+k)/2 is exactly k.
// All 256 levels must then come back unchanged, unlike the coloured rows, which lose a step.
TEST(ByteHls, EveryGreyRoundTripsExactly) {
    for (int k = 0; k < 256; ++k) {
        SxRgbaBytes p(255, uint8_t(k), uint8_t(k), uint8_t(k));
        SxRgbToHsl(&p);
        ASSERT_EQ(p, SxRgbaBytes(255, 0, uint8_t(k), 0));
        SxHslToRgb(&p);
        ASSERT_EQ(p, SxRgbaBytes(255, uint8_t(k), uint8_t(k), uint8_t(k)));
    }
}

// The forward conversion written plainly from its definition.
SxRgbaBytes ReferenceRgbToHsl(SxRgbaBytes p) {
    const int r = p.red, g = p.green, b = p.blue;
    const int max = std::max({r, g, b}), min = std::min({r, g, b});
    // Lightness stays fractional so the saturation branch compares it before truncation; for
    // example max 200 and min 50 give 125.0.
    const float l = float(max + min) * 0.5f;
    double h = 0, s = 0;
    if (max != min) {
        const double d = max - min;
        // Below mid lightness the chroma is divided by max+min, otherwise by 511-max-min. For
        // (200,100,50): d=150 and l=125, so s=255*150/250=153, which matches the table.
        s = l < 128 ? 255.0 * d / (max + min) : 255.0 * d / (511 - max - min);
        // The hue is measured in sixths of a turn from whichever channel is largest, with red
        // tested first, so yellow (255,255,0) takes the red formula: (255-0)/255 = 1 sixth.
        const double sixths = r == max ? (g - b) / d : g == max ? 2 + (b - r) / d : 4 + (r - g) / d;
        // One sixth is 42.5 hue bytes, so a full turn spans 255 rather than 360 degrees; yellow
        // gives 42.5 and is stored as 42.
        h = sixths * 42.5;
        // A red-dominant colour with blue above green gives a negative hue, which wraps by 255.
        // For (250,5,128): (5-128)/245*42.5 is about -21.34, plus 255 is 233.66, stored as 233.
        if (h < 0) h += 255;
        if (h > 255) h -= 255;
    }
    // int() truncates toward zero before narrowing, so every fractional result rounds down; alpha
    // passes through.
    return SxRgbaBytes(p.alpha, uint8_t(int(h)), uint8_t(int(l)), uint8_t(int(s)));
}

// Covers all 16.7 million RGB values with alpha 9; the library must agree with the plain
// definition byte for byte, truncations included.
TEST(ByteHls, EveryColourMatchesThePlainDefinition) {
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                SxRgbaBytes p(9, uint8_t(r), uint8_t(g), uint8_t(b));
                const SxRgbaBytes expected = ReferenceRgbToHsl(p);
                SxRgbToHsl(&p);
                ASSERT_EQ(p, expected) << r << "," << g << "," << b;
            }
}

TEST(ByteHls, HueToChannelAndLightness) {
    // m1 = 0, m2 = 1: the ramps of a fully saturated mid-lightness colour.
    EXPECT_EQ(SxHueToChannel(0.0, 1.0, 0.0), 0);
    EXPECT_EQ(SxHueToChannel(0.0, 1.0, 21.25), 127);   // halfway up the ramp, truncated
    EXPECT_EQ(SxHueToChannel(0.0, 1.0, 85.0), 255);
    EXPECT_EQ(SxHueToChannel(0.0, 1.0, 148.75), 127);  // halfway down
    // The ramp falls to m1 at 170 (two thirds of 255), so 200 gives 0.
    EXPECT_EQ(SxHueToChannel(0.0, 1.0, 200.0), 0);
    EXPECT_EQ(SxHueToChannel(0.0, 1.0, 340.0), 255) << "one turn is brought back: 85";
    EXPECT_EQ(SxHueToChannel(0.0, 1.0, -170.0), 255) << "one turn is brought back: 85";
    // (200+51)/2 = 125.5, truncated to 125.
    EXPECT_EQ(SxGetPixelLightness(Argb(0, 200, 100, 51)), 125);
    EXPECT_EQ(SxGetPixelLightness(Argb(9, 7, 7, 7)), 7);
}

// An amount passed to SxHueShiftCopy, with the colour word before and after the shift.
struct ShiftCase {
    float amount;
    SxColorWord in, out;
};

// The cases show the amount times 100, computed in float, added to the hue byte with truncation
// toward zero, the sum wrapping modulo 256.
TEST(HueShiftCopy, ShiftsTheHueByteWrappingModulo256) {
    const ShiftCase cases[] = {
        // 1.27 x 100 is 127 in single precision (126.99999... in double would truncate to 126).
        {1.27f, Argb(255, 255, 0, 0), Argb(255, 0, 254, 251)},     // hue 0 -> 127
        {1.27f, Argb(10, 0, 0, 255), Argb(10, 254, 245, 0)},       // hue 170 -> 297 -> 41 (not 42)
        {1.27f, Argb(255, 200, 100, 50), Argb(255, 49, 152, 200)},  // hue 14 -> 141
        {1.27f, Argb(255, 90, 90, 90), Argb(255, 90, 90, 90)},      // grey stays grey
        {-2.0f, Argb(255, 255, 0, 0), Argb(255, 173, 254, 0)},      // hue 0 -> -200 -> 56
        {-2.0f, Argb(255, 12, 200, 130), Argb(255, 12, 25, 199)},   // hue 111 -> -89 -> 167
        {0.005f, Argb(255, 12, 200, 130), Argb(255, 12, 199, 126)},  // +0.5 truncates to no shift
        {-0.005f, Argb(255, 255, 0, 0), Argb(255, 254, 0, 0)},       // 0 - 0.5 truncates toward zero: 0, not 255
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(Describe(c.in) + " by " + std::to_string(c.amount));
        auto src = MakeImage(1, 1, {c.in});
        // dst starts at 0, so an unwritten pixel would show as 0.
        auto dst = MakeFilled(1, 1, 0);
        SxHueShiftCopy(src.get(), dst.get(), c.amount);
        EXPECT_EQ(Describe(Words(*dst)[0]), Describe(c.out));
        // The source pixel also ends up holding the shifted colour; callers cannot rely on src
        // being preserved.
        EXPECT_EQ(Describe(Words(*src)[0]), Describe(c.out)) << "the source is rewritten too";
    }
}

TEST(HueShiftCopy, SameImageAndMismatchedSizes) {
    auto img = MakeImage(2, 1, {Argb(255, 255, 0, 0), Argb(3, 0, 0, 255)});
    // Passing the same image as src and dst gives the same words as separate images; the second
    // pixel keeps its alpha of 3.
    SxHueShiftCopy(img.get(), img.get(), 1.27f);
    EXPECT_EQ(Words(*img), (std::vector<SxColorWord>{Argb(255, 0, 254, 251), Argb(3, 254, 245, 0)}));

    // Only the common area is visited.
    auto src = MakeFilled(3, 2, Argb(255, 255, 0, 0));
    // src is 3x2 and dst is 2x3, so only the 2x2 overlap is visited. In row-major order, src words
    // 2 and 5 (third column) stay red and dst words 4 and 5 (third row) stay 0.
    auto dst = MakeFilled(2, 3, 0);
    SxHueShiftCopy(src.get(), dst.get(), 1.27f);
    const SxColorWord s = Argb(255, 0, 254, 251), r = Argb(255, 255, 0, 0);
    EXPECT_EQ(Words(*src), (std::vector<SxColorWord>{s, s, r, s, s, r}));
    EXPECT_EQ(Words(*dst), (std::vector<SxColorWord>{s, s, s, s, 0, 0}));

    // Non-finite amounts leave the hue.
    auto nan = MakeImage(1, 1, {Argb(255, 12, 200, 130)});
    SxHueShiftCopy(nan.get(), nan.get(), std::numeric_limits<float>::quiet_NaN());
    // The NaN result equals the plain round trip, so the pixel is still converted and written
    // back; only the hue offset is dropped.
    EXPECT_EQ(Words(*nan)[0], Argb(255, 12, 199, 126));
}

// Most pixels share one RGB but have alpha i mod 256, and every seventh pixel has its own colour.
// Each pixel must match shifting it alone, so a repeated colour must never carry one pixel's alpha
// to another.
TEST(HueShiftCopy, RepeatedColoursKeepTheirOwnAlpha) {
    auto img = std::make_unique<SxImageRgbaBytes>(64, 64);
    for (int i = 0; i < 64 * 64; ++i)
        img->pixels[i] = (i % 7 == 3) ? SxRgbaBytes(uint8_t(i), uint8_t(i * 5), uint8_t(i * 11), uint8_t(i * 3))
                                      : SxRgbaBytes(uint8_t(i), 250, 219, 191);
    const auto before = Words(*img);
    auto dst = std::make_unique<SxImageRgbaBytes>(64, 64);
    SxHueShiftCopy(img.get(), dst.get(), 0.37f);
    const auto shifted = Words(*dst);
    for (size_t i = 0; i < before.size(); ++i) {
        auto one = MakeImage(1, 1, {before[i]});
        SxHueShiftCopy(one.get(), one.get(), 0.37f);
        ASSERT_EQ(shifted[i], Words(*one)[0]) << i;
    }
    // The source ends up identical to dst, as in the single-pixel cases.
    EXPECT_EQ(Words(*img), Words(*dst));
}

// The starting dst, the layer and base inputs, and the expected dst after SxBlendColor,
// SxBlendColorOntoDst and SxBlendHue.
struct BlendCase {
    const char* name;
    SxColorWord dst, layer, base;
    SxColorWord color, colorOntoDst, hue;
};

// In these cases SxBlendColor's result alpha follows the base (200, 255, 0) whatever dst holds.
// When layer and base are fully transparent, it writes the base colour with alpha 0, while the
// other two blends leave dst exactly as it was.
TEST(HlsBlends, ColorColorOntoDstAndHue) {
    const BlendCase cases[] = {
        {"half-transparent red layer over a translucent base", Argb(100, 10, 20, 30), Argb(128, 255, 0, 0),
         Argb(200, 90, 120, 60), Argb(200, 135, 59, 29), Argb(121, 143, 4, 6), Argb(121, 96, 51, 53)},
        {"opaque layer and base", Argb(100, 10, 20, 30), Argb(255, 12, 200, 130), Argb(255, 200, 100, 50),
         Argb(255, 14, 235, 149), Argb(255, 14, 235, 149), Argb(255, 49, 200, 141)},
        {"transparent layer and base", Argb(100, 10, 20, 30), Argb(0, 12, 200, 130), Argb(0, 200, 100, 50),
         Argb(0, 200, 100, 50), Argb(100, 10, 20, 30), Argb(100, 10, 20, 30)},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = MakeImage(1, 1, {c.layer});
        auto base = MakeImage(1, 1, {c.base});
        auto dst = MakeImage(1, 1, {c.dst});
        SxBlendColor(dst.get(), layer.get(), base.get());
        EXPECT_EQ(Describe(Words(*dst)[0]), Describe(c.color)) << "color";
        // dst is rebuilt before each blend because every blend writes into it.
        dst = MakeImage(1, 1, {c.dst});
        SxBlendColorOntoDst(dst.get(), layer.get(), base.get());
        EXPECT_EQ(Describe(Words(*dst)[0]), Describe(c.colorOntoDst)) << "color onto dst";
        dst = MakeImage(1, 1, {c.dst});
        SxBlendHue(dst.get(), layer.get(), base.get());
        EXPECT_EQ(Describe(Words(*dst)[0]), Describe(c.hue)) << "hue";
    }
}

// With an opaque bottom the pure screen is written: red 255-(155*55)/255 = 221.57 becomes 221 and
// green 255-127*127/255 = 191.75 becomes 191. A bottom alpha of 0 leaves dst untouched.
TEST(BlendScreen, MixesTheScreenByTheBottomAlpha) {
    const SxColorWord top = Argb(255, 100, 128, 0);
    auto dst = MakeFilled(3, 1, Argb(50, 10, 20, 30));
    auto topImage = MakeFilled(3, 1, top);
    auto bottom = MakeImage(3, 1, {Argb(255, 200, 128, 255), Argb(100, 200, 128, 255), Argb(0, 200, 128, 255)});
    SxBlendScreen(dst.get(), topImage.get(), bottom.get());
    EXPECT_EQ(Words(*dst), (std::vector<SxColorWord>{Argb(255, 221, 191, 255), Argb(69, 92, 87, 118),
                                                     Argb(50, 10, 20, 30)}));

    // dst may be the top image (the glow of an effect screens onto its target).
    SxBlendScreen(topImage.get(), topImage.get(), bottom.get());
    // With dst aliased to the top image, the opaque pixel gives the same word as writing to a
    // separate dst.
    EXPECT_EQ(Words(*topImage)[0], Argb(255, 221, 191, 255));
}

TEST(BlendScreen, AlphaImages) {
    auto a = MakeGrey(5, 1, {0, 100, 128, 255, 1});
    auto b = MakeGrey(5, 1, {0, 200, 128, 3, 1});
    SxImageAlphaByte dst(5, 1);
    // The same screen formula is applied per byte of alpha images: 100 and 200 give 221, 0 and 0
    // give 0, and 1 and 1 give 255-254*254/255, truncated to 1.
    SxBlendScreenAlpha(&dst, a.get(), b.get());
    EXPECT_EQ(Bytes(dst), (std::vector<int>{0, 221, 191, 255, 1}));
}

// A base below 128 gives 2bt/255, truncated. A base of 128 or more gives 255 minus the truncated
// 2(255-b)(255-t)/255; for example b=200 and t=100 give 66.9, so 255-66 = 189. The cases 127 and
// 128 sit on either side of this switch.
TEST(Overlay, ChannelFormula) {
    struct {
        int b, t, out;
    } cases[] = {{127, 255, 254}, {128, 0, 1}, {0, 255, 0}, {255, 0, 255}, {64, 64, 32}, {200, 100, 189},
                 {100, 200, 156}};
    for (const auto& c : cases) EXPECT_EQ(SxOverlayChannel(c.b, c.t), c.out) << c.b << " " << c.t;

    auto top = MakeGrey(4, 1, {255, 0, 64, 100});
    auto base = MakeGrey(4, 1, {127, 128, 64, 200});
    SxImageAlphaByte dst(4, 1);
    // The argument order is top, then base; each byte follows SxOverlayChannel, reproducing the
    // first four rows.
    SxBlendOverlayAlphaWhole(&dst, top.get(), base.get());
    EXPECT_EQ(Bytes(dst), (std::vector<int>{254, 1, 32, 189}));
}

// Opacity 0 leaves each dst pixel as it was. Opacity 7 is limited to 255, so even the third pixel,
// whose top alpha is only 9, gets the plain overlay colour (156,167,129) fully opaque.
TEST(Overlay, OpacityImage) {
    auto top = MakeImage(3, 1, {Argb(255, 200, 50, 128), Argb(255, 200, 50, 128), Argb(9, 200, 50, 128)});
    auto base = MakeImage(3, 1, {Argb(255, 100, 200, 128), Argb(255, 100, 200, 128), Argb(200, 100, 200, 128)});
    struct {
        float opacity;
        std::vector<SxColorWord> expected;
    } cases[] = {
        {1.0f, {Argb(255, 156, 167, 129), Argb(255, 156, 167, 129), Argb(217, 144, 173, 121)}},
        {0.5f, {Argb(255, 77, 83, 64), Argb(255, 77, 83, 64), Argb(149, 107, 194, 96)}},
        {0.0f, {Argb(255, 0, 0, 0), Argb(255, 0, 0, 0), Argb(80, 10, 250, 30)}},
        {7.0f, {Argb(255, 156, 167, 129), Argb(255, 156, 167, 129), Argb(255, 156, 167, 129)}},  // limited to 255
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        auto dst = MakeImage(3, 1, {Argb(255, 0, 0, 0), Argb(255, 0, 0, 0), Argb(80, 10, 250, 30)});
        SxBlendOverlayOpacity(dst.get(), top.get(), base.get(), c.opacity);
        // Comparing whole rows as strings makes a failure list all three pixels.
        std::vector<std::string> got, want;
        for (SxColorWord w : Words(*dst)) got.push_back(Describe(w));
        for (SxColorWord w : c.expected) want.push_back(Describe(w));
        EXPECT_EQ(got, want);
    }
}

TEST(Overlay, Pixels) {
    SxRgbaBytes d(100, 10, 20, 30);
    SxBlendOverlayPixel(&d, SxRgbaBytes(200, 100, 200, 128), SxRgbaBytes(128, 50, 60, 255));
    EXPECT_EQ(Describe(SxColorWordOf(d)), Describe(Argb(161, 28, 113, 169)));

    d = SxRgbaBytes(100, 10, 20, 30);
    SxBlendOverlayPixel(&d, SxRgbaBytes(200, 100, 200, 128), SxRgbaBytes(1, 50, 60, 255));
    EXPECT_EQ(d, SxRgbaBytes(100, 10, 20, 30)) << "effective alpha 200 x 1 / 255 is 0";

    d = SxRgbaBytes(100, 10, 20, 30);
    // This variant takes an int amount in place of a second pixel.
    SxBlendOverlayPixelAmount(&d, SxRgbaBytes(200, 100, 200, 128), 90);
    EXPECT_EQ(Describe(SxColorWordOf(d)), Describe(Argb(222, 64, 167, 84)));

    d = SxRgbaBytes(100, 10, 20, 30);
    SxBlendOverlayPixelAmount(&d, SxRgbaBytes(255, 100, 200, 128), 90);
    EXPECT_EQ(d, SxRgbaBytes(255, 70, 184, 91)) << "alpha 255 writes the overlay colour opaque";
    // A source with alpha 0 leaves the pixel unchanged.
    SxBlendOverlayPixelAmount(&d, SxRgbaBytes(0, 1, 2, 3), 90);
    EXPECT_EQ(d, SxRgbaBytes(255, 70, 184, 91));
}

// The table shows a black layer darkening base 128 to 64, a white layer lightening it to 192, and
// a mid layer of 128 leaving 128 unchanged; the extremes 0 and 255 stay put under a black layer.
TEST(SoftLight, ChannelFormula) {
    struct {
        int b, l, out;
    } cases[] = {{0, 0, 0}, {255, 0, 255}, {128, 0, 64}, {128, 255, 192}, {100, 200, 134}, {200, 100, 191},
                 {128, 128, 128}};
    for (const auto& c : cases) EXPECT_EQ(SxSoftLightChannel(c.b, c.l), c.out) << c.b << " " << c.l;
}

// Written pixels keep the base's alpha of 77. The layer's alpha sets the mix: 255 gives the full
// soft light, 128 gives about half, and 0 copies the base unchanged.
TEST(SoftLight, ImageMixedByLayerAlphaWithinTheRectangle) {
    const SxColorWord b = Argb(77, 100, 200, 128);
    auto base = MakeFilled(3, 2, b);
    auto layer = MakeImage(3, 2, {Argb(255, 50, 60, 70), Argb(128, 50, 60, 70), Argb(0, 50, 60, 70),
                                  Argb(255, 50, 60, 70), Argb(128, 50, 60, 70), Argb(0, 50, 60, 70)});
    const SxColorWord full = Argb(77, 63, 177, 99), half = Argb(77, 81, 188, 113);

    auto dst = MakeFilled(3, 2, 0);
    SxBlendSoftLight(dst.get(), base.get(), layer.get(), nullptr);
    // A null rectangle covers the whole image.
    EXPECT_EQ(Words(*dst), (std::vector<SxColorWord>{full, half, b, full, half, b}));

    dst = MakeFilled(3, 2, 0);
    const SxRect rect(0.5f, 1.0f, 1.9f, 7.0f);  // columns 0..1 of row 1 (the rest clipped)
    SxBlendSoftLight(dst.get(), base.get(), layer.get(), &rect);
    // Pixels outside the rectangle stay 0; the base is not even copied there.
    EXPECT_EQ(Words(*dst), (std::vector<SxColorWord>{0, 0, 0, full, half, 0}));

    dst = MakeFilled(3, 2, 0);
    const SxRect outside(5.0f, 0.0f, 9.0f, 1.0f);
    SxBlendSoftLight(dst.get(), base.get(), layer.get(), &outside);
    const SxRect nanRect(std::numeric_limits<float>::quiet_NaN(), 0.0f, 2.0f, 1.0f);
    // A rectangle wholly outside the image, or one with a NaN coordinate, writes nothing.
    SxBlendSoftLight(dst.get(), base.get(), layer.get(), &nanRect);
    EXPECT_EQ(Words(*dst), std::vector<SxColorWord>(6, 0));
}

// The 3x3 dst, 2x3 top and 3x1 bottom overlap only in the first two pixels of row 0, so only those
// become white (white screened over black); the rest keep dst.
TEST(Blends, SmallerImagesLimitTheVisitedArea) {
    auto dst = MakeFilled(3, 3, Argb(1, 2, 3, 4));
    auto top = MakeFilled(2, 3, Argb(255, 255, 255, 255));
    auto bottom = MakeFilled(3, 1, Argb(255, 0, 0, 0));
    SxBlendScreen(dst.get(), top.get(), bottom.get());
    const SxColorWord w = Argb(255, 255, 255, 255), o = Argb(1, 2, 3, 4);
    EXPECT_EQ(Words(*dst), (std::vector<SxColorWord>{w, w, o, o, o, o, o, o, o}));
    // A null layer or a null dst makes the call do nothing, leaving the words unchanged.
    SxBlendColor(dst.get(), nullptr, bottom.get());
    SxBlendSoftLight(nullptr, bottom.get(), bottom.get(), nullptr);
    EXPECT_EQ(Words(*dst), (std::vector<SxColorWord>{w, w, o, o, o, o, o, o, o}));
}

}  // namespace
