// Copying, over compositing, alpha operations and blends of the colour image.

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Image/Core/SxImage.h"
#include "support/TestImages.h"

namespace {

// Packs alpha, red, green and blue ints into a colour word; each argument is narrowed with
// uint8_t, so callers that pass expressions such as x * 7 must mask them to 0..255 first or they
// wrap.
constexpr SxColorWord W(int a, int r, int g, int b) {
    return SxMakeColorWord(uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b));
}

// The over rule written out step by step, with a real division for the reciprocal.
SxColorWord ReferenceOver(SxColorWord d, SxColorWord c, uint32_t a, SxColorWord atFull) {
    // A hidden source leaves the destination word exactly as it was, with no arithmetic and no
    // rounding.
    if (a == 0) return d;
    // At full coverage the caller decides what is written: the tests pass the source word, a
    // colour with its alpha forced to 255, or 0 when the alpha can never reach 255.
    if (a == 255) return atFull;
    const uint32_t dA = SxWordAlpha(d);
    // k is the destination's remaining weight, its alpha scaled by the source's transparency; the
    // result alpha is k + a, which is at least a, so s is never zero on this path.
    const uint32_t k = SxMulDiv255(dA, 255 - a);
    const float s = float(k + a);
    // Each channel is multiplied by a single-precision reciprocal instead of divided, because that
    // changes some results: white at alpha 41 onto transparent gives 10455 * (1 / 41.0f), which
    // truncates to 254 rather than 255.
    const float r = 1.0f / s;
    // Each colour channel is the weighted mean of destination and source, dX * k + cX * a, times
    // the reciprocal and truncated toward zero.
    auto ch = [&](uint32_t dX, uint32_t cX) { return uint8_t(uint32_t(float(dX * k + cX * a) * r)); };
    return SxMakeColorWord(uint8_t(k + a), ch(SxWordRed(d), SxWordRed(c)), ch(SxWordGreen(d), SxWordGreen(c)),
                           ch(SxWordBlue(d), SxWordBlue(c)));
}

// The double-precision masked rule, no shortcuts.
SxColorWord ReferenceMaskedOver(SxColorWord d, SxColorWord c, int a) {
    // The result alpha o is dA + (255 - dA) * a / 255 in double, and k = o - a is the weight left
    // to the destination; with dA = 255 and a = 128, o = 255 and k = 127.
    const int dA = SxWordAlpha(d);
    const double o = (255 - dA) * a / 255.0 + dA;
    const double k = o - a;
    auto ch = [&](int dX, int cX) -> uint8_t {
        // o is zero only when both the destination alpha and the effective alpha are zero; the
        // colour is then cleared to 0, which the masked rule examples expect for a transparent
        // pixel under a zero mask.
        if (o == 0.0) return 0;
        // Rounded to nearest by adding 0.5 before truncating: white at 128 onto opaque black gives
        // 255 * 128 / 255 + 0.5 = 128.5, stored as 128.
        return uint8_t(int((cX * a + dX * k) * (1.0 / o) + 0.5));
    };
    // The alpha byte is truncated, not rounded, unlike the colour channels.
    return SxMakeColorWord(uint8_t(int(o)), ch(SxWordRed(d), SxWordRed(c)), ch(SxWordGreen(d), SxWordGreen(c)),
                           ch(SxWordBlue(d), SxWordBlue(c)));
}

// An image of random pixels whose alpha is 0, 255 or anything, in runs, as in photos with cut-outs.
std::unique_ptr<SxImageRgbaBytes> RandomImage(int w, int h, uint32_t seed) {
    // The same seed always gives the same image, so a failing case can be reproduced.
    std::mt19937 rng(seed);
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    int kind = 0;
    for (int64_t i = 0; i < img->PixelCount(); ++i) {
        // About one pixel in five picks a new kind, so fully hidden, fully opaque and mixed alphas
        // come in runs.
        if (rng() % 5 == 0) kind = int(rng() % 3);
        const uint32_t v = rng();
        const uint32_t a = kind == 0 ? 0u : kind == 1 ? 255u : (v & 0xFFu);
        // The low byte of the word is the alpha here; the upper three bytes keep the random
        // colour.
        SxStoreWord(img->pixels + i, (v & 0xFFFFFF00u) | a);
    }
    return img;
}

// Grey image of random bytes: the two low bits of each draw pick 0 (one time in four), 255 (one in
// four) or a byte from bits 8 to 15 (the other half).
std::unique_ptr<SxImageAlphaByte> RandomGrey(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i) {
        const uint32_t v = rng();
        img->data[i] = SxAlphaByte((v & 3) == 0 ? 0 : (v & 3) == 1 ? 255 : (v >> 8) & 0xFF);
    }
    return img;
}

// Composites one source pixel over one destination pixel with the plain CompositeOver and returns
// the resulting word.
SxColorWord Over1x1(SxColorWord dst, SxColorWord src) {
    auto d = MakeImage(1, 1, {dst});
    auto s = MakeImage(1, 1, {src});
    d->CompositeOver(*s);
    return d->GetPixel(0, 0);
}

}  // namespace

// ---- Pixel arithmetic ----

TEST(PixelArithmetic, MulDiv255IsRoundedProduct) {
    // 128 * 128 = 16384, and 16384 / 255 = 64.25 rounds to 64.
    EXPECT_EQ(SxMulDiv255(255, 255), 255u);
    EXPECT_EQ(SxMulDiv255(128, 128), 64u);
    EXPECT_EQ(SxMulDiv255(255, 1), 1u);
    // All 65536 pairs of bytes are checked against round-half-up of the exact quotient.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t b = 0; b < 256; ++b)
            ASSERT_EQ(SxMulDiv255(a, b), uint32_t(std::floor(a * b / 255.0 + 0.5))) << a << " * " << b;
}

TEST(PixelArithmetic, LerpPixel) {
    struct Case {
        SxRgbaBytes pixel;
        SxColorWord colour;
        float t;
        SxRgbaBytes expected;
    };
    // From 0 to 255 at t = 0.5 every byte becomes 127, so 127.5 is truncated, not rounded up.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0xFFFFFFFFu, 0.5f, {127, 127, 127, 127}},
        {{10, 20, 30, 40}, W(200, 100, 50, 0), 0.0f, {10, 20, 30, 40}},
        {{10, 20, 30, 40}, W(200, 100, 50, 0), 1.0f, {200, 100, 50, 0}},
        // Beyond 0..1 the channels are clamped, not wrapped.
        {{10, 20, 30, 40}, W(255, 255, 255, 255), 2.0f, {255, 255, 255, 255}},
        {{10, 20, 30, 40}, W(255, 255, 255, 255), -1.0f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SxRgbaBytes p = c.pixel;
        // SxLerpPixel changes the pixel in place and returns its new alpha, so both the return
        // value and the whole pixel are checked.
        EXPECT_EQ(SxLerpPixel(&p, c.colour, c.t), c.expected.alpha);
        EXPECT_EQ(p, c.expected) << "t=" << c.t;
    }
}

// ---- Over ----

TEST(Over, RuleExamples) {
    struct Case {
        const char* what;
        SxColorWord dst;
        SxColorWord src;
        SxColorWord expected;
    };
    // The last case takes its expectation from ReferenceOver; its full-coverage argument is 0
    // because alpha 100 never reaches that branch.
    const Case cases[] = {
        {"white at 128 onto opaque black", W(255, 0, 0, 0), W(128, 255, 255, 255), W(255, 128, 128, 128)},
        {"200 at 128 onto transparent", W(0, 0, 0, 0), W(128, 200, 200, 200), W(128, 200, 200, 200)},
        {"single-precision reciprocal: white at 41 onto transparent gives 254", W(0, 0, 0, 0),
         W(41, 255, 255, 255), W(41, 254, 254, 254)},
        {"alpha 0 leaves the destination byte for byte", W(0x12, 0x34, 0x56, 0x78), W(0, 255, 255, 255),
         W(0x12, 0x34, 0x56, 0x78)},
        {"alpha 255 copies all four bytes", W(0x12, 0x34, 0x56, 0x78), W(255, 1, 2, 3), W(255, 1, 2, 3)},
        {"half-transparent destination", W(100, 10, 20, 30), W(100, 250, 150, 50),
         ReferenceOver(W(100, 10, 20, 30), W(100, 250, 150, 50), 100, 0)},
    };
    // Over1x1 runs a second time only to print the word that was actually produced.
    for (const Case& c : cases)
        EXPECT_EQ(Over1x1(c.dst, c.src), c.expected)
            << c.what << ": got " << Describe(Over1x1(c.dst, c.src)) << ", want " << Describe(c.expected);
}

TEST(Over, EveryAlphaAgainstEveryDestinationAlpha) {
    // One row per source alpha and one column per destination alpha.
    SxImageRgbaBytes dst(256, 256), src(256, 256);
    // Column x sets the destination alpha and row y the source alpha, so each of the 256 × 256
    // alpha pairs occurs exactly once, with colours that differ from column to column and row to
    // row.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            dst.SetPixel(W(x, (x * 7) & 255, (x * 13) & 255, 255 - x), x, y);
            src.SetPixel(W(y, 255 - y, (y * 3) & 255, (y * 11) & 255), x, y);
        }
    SxImageRgbaBytes expected(dst);
    // The expected image applies the reference rule with the row's source alpha y, and the source
    // word itself for the opaque row.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            expected.SetPixel(ReferenceOver(dst.GetPixel(x, y), src.GetPixel(x, y), uint32_t(y), src.GetPixel(x, y)),
                              x, y);
    // One whole-image call must agree with the per-pixel reference on every word.
    dst.CompositeOver(src);
    EXPECT_EQ(Words(dst), Words(expected));
}

TEST(Over, CompositeOverMatchesRuleOnMixedImages) {
    auto dst = RandomImage(97, 31, 1);
    auto src = RandomImage(97, 31, 2);
    SxImageRgbaBytes expected(*dst);
    for (int64_t i = 0; i < dst->PixelCount(); ++i) {
        const SxColorWord s = SxLoadWord(src->pixels + i);
        SxStoreWord(expected.pixels + i, ReferenceOver(SxLoadWord(dst->pixels + i), s, SxWordAlpha(s), s));
    }
    dst->CompositeOver(*src);
    EXPECT_EQ(Words(*dst), Words(expected));
}

TEST(Over, CompositeOverWalksInclusiveRectangle) {
    struct Case {
        SxRect rect;
        int x0, y0, x1, y1;  // expected changed area, inclusive
    };
    // The rectangle is inclusive on all sides: columns run from trunc(left) while x <= right,
    // parts beyond the image are clipped, and a rectangle with right < left or bottom < top
    // changes nothing (its expected area is empty).
    const Case cases[] = {
        {SxRect(1, 1, 2, 2), 1, 1, 2, 2},
        {SxRect(0.5f, 0.5f, 2.7f, 1.2f), 0, 0, 2, 1},  // from trunc(left) while <= right
        {SxRect(3, 2, 3, 2), 3, 2, 3, 2},
        {SxRect(-2, -2, 1, 0), 0, 0, 1, 0},  // clipped to the image
        {SxRect(2, 0, 9, 9), 2, 0, 4, 3},
        {SxRect(3, 3, 2, 2), 0, 0, -1, -1},  // nothing
    };
    for (const Case& c : cases) {
        // Opaque source over opaque black makes every covered pixel exactly the source, so the
        // changed area can be read off directly.
        auto dst = MakeFilled(5, 4, W(255, 0, 0, 0));
        auto src = MakeFilled(5, 4, W(255, 9, 9, 9));
        dst->CompositeOver(*src, &c.rect);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                EXPECT_EQ(dst->GetPixel(x, y), inside ? W(255, 9, 9, 9) : W(255, 0, 0, 0))
                    << "rect {" << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom
                    << "} at " << x << "," << y;
            }
    }
}

TEST(Over, CompositeOverReadsSourceAtSamePosition) {
    // A larger source is read with its own row length.
    auto dst = MakeFilled(2, 2, W(255, 0, 0, 0));
    // The source is read at the same (x, y) with its own row length: the 2 × 2 destination gets
    // source words 1, 2, 4 and 5, not 1 to 4.
    auto src = MakeImage(3, 2, {W(255, 1, 0, 0), W(255, 2, 0, 0), W(255, 3, 0, 0),  //
                                W(255, 4, 0, 0), W(255, 5, 0, 0), W(255, 6, 0, 0)});
    dst->CompositeOver(*src);
    EXPECT_EQ(Words(*dst), (std::vector<SxColorWord>{W(255, 1, 0, 0), W(255, 2, 0, 0), W(255, 4, 0, 0),
                                                     W(255, 5, 0, 0)}));
    // A smaller source only covers its own area.
    auto big = MakeFilled(3, 3, W(255, 0, 0, 0));
    auto small = MakeFilled(2, 2, W(255, 7, 7, 7));
    big->CompositeOver(*small);
    // Only the overlap of the two images is composited; pixels beyond the smaller source keep
    // their colour.
    EXPECT_EQ(big->GetPixel(1, 1), W(255, 7, 7, 7));
    EXPECT_EQ(big->GetPixel(2, 1), W(255, 0, 0, 0));
    EXPECT_EQ(big->GetPixel(1, 2), W(255, 0, 0, 0));
}

TEST(OverWithOpacity, HalfOpacityCompositesOpaqueSourceAt127) {
    // Opacity 0.5 becomes 127 by truncating 127.5; opaque white at effective alpha 127 over black
    // gives k = 128, s = 255 and channels of 127.
    auto dst = MakeImage(1, 1, {W(255, 0, 0, 0)});
    auto src = MakeImage(1, 1, {W(255, 255, 255, 255)});
    dst->CompositeOverWithOpacity(*src, 0.5f);
    EXPECT_EQ(dst->GetPixel(0, 0), ReferenceOver(W(255, 0, 0, 0), W(255, 255, 255, 255), 127, 0));
    EXPECT_EQ(dst->GetPixel(0, 0), W(255, 127, 127, 127));
}

TEST(OverWithOpacity, MatchesRuleForOpacities) {
    for (float opacity : {0.0f, 0.1f, 0.5f, 0.75f, 0.999f, 1.0f}) {
        auto dst = RandomImage(41, 17, 3);
        auto src = RandomImage(41, 17, 4);
        // Opacity is turned into a byte by truncation and then combined with each source alpha
        // through SxMulDiv255; at opacity 1 the byte is 255 and alphas are unchanged.
        const uint32_t o = uint32_t(opacity * 255.0f);
        SxImageRgbaBytes expected(*dst);
        for (int64_t i = 0; i < dst->PixelCount(); ++i) {
            const SxColorWord s = SxLoadWord(src->pixels + i);
            SxStoreWord(expected.pixels + i,
                        ReferenceOver(SxLoadWord(dst->pixels + i), s, SxMulDiv255(SxWordAlpha(s), o), s));
        }
        dst->CompositeOverWithOpacity(*src, opacity);
        EXPECT_EQ(Words(*dst), Words(expected)) << "opacity " << opacity;
    }
}

TEST(OverWithOpacity, OpacityOutsideZeroToOneIsLimited) {
    auto dst = MakeImage(1, 2, {W(255, 0, 0, 0), W(255, 0, 0, 0)});
    auto src = MakeImage(1, 2, {W(128, 255, 255, 255), W(128, 255, 255, 255)});
    // The expectation is one plain CompositeOver, so an opacity of 3 must behave exactly as
    // opacity 1.
    SxImageRgbaBytes once(*dst);
    once.CompositeOver(*src);
    dst->CompositeOverWithOpacity(*src, 3.0f);
    EXPECT_EQ(Words(*dst), Words(once));
    // Taken after the opacity-3 call: negative and NaN opacities must then leave every word
    // unchanged.
    SxImageRgbaBytes untouched(*dst);
    dst->CompositeOverWithOpacity(*src, -2.0f);
    dst->CompositeOverWithOpacity(*src, std::nanf(""));
    EXPECT_EQ(Words(*dst), Words(untouched));
}

TEST(OverWithOpacity, InStepSourceOfOtherShape) {
    // In step: the source is walked with the destination's row length.
    auto dst = MakeFilled(2, 2, W(255, 0, 0, 0));
    // Unlike CompositeOver, this variant walks source and destination by pixel index, so a 4 × 1
    // source fills the 2 × 2 destination in row order.
    auto src = MakeImage(4, 1, {W(255, 1, 0, 0), W(255, 2, 0, 0), W(255, 3, 0, 0), W(255, 4, 0, 0)});
    dst->CompositeOverWithOpacity(*src, 1.0f);
    EXPECT_EQ(Words(*dst),
              (std::vector<SxColorWord>{W(255, 1, 0, 0), W(255, 2, 0, 0), W(255, 3, 0, 0), W(255, 4, 0, 0)}));
    // A source with fewer pixels is walked only as far as it reaches.
    auto big = MakeFilled(2, 2, W(255, 0, 0, 0));
    auto small = MakeFilled(3, 1, W(255, 5, 5, 5));
    big->CompositeOverWithOpacity(*small, 1.0f);
    // The 3 × 1 source reaches pixel index 2, which is (0, 1); index 3, at (1, 1), has no source
    // pixel and stays black.
    EXPECT_EQ(big->GetPixel(0, 1), W(255, 5, 5, 5));
    EXPECT_EQ(big->GetPixel(1, 1), W(255, 0, 0, 0));
}

TEST(OverWithOpacity, RectVariant) {
    auto dst = MakeFilled(3, 3, W(255, 0, 0, 0));
    auto src = MakeFilled(3, 3, W(255, 255, 255, 255));
    // Inclusive rectangle covering row 1, columns 1 and 2; opacity 0.5 gives 127 over black as
    // above.
    const SxRect rect(1, 1, 2, 1);
    dst->CompositeOverRectWithOpacity(*src, &rect, 0.5f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(dst->GetPixel(x, y), (y == 1 && x >= 1) ? W(255, 127, 127, 127) : W(255, 0, 0, 0));
    // The rectangle is required: without one nothing is drawn.
    dst->CompositeOverRectWithOpacity(*src, nullptr, 1.0f);
    // After a null rectangle at opacity 1 the pixel outside the rectangle is still black.
    EXPECT_EQ(dst->GetPixel(0, 0), W(255, 0, 0, 0));
}

// ---- Colour through a mask ----

TEST(ColourMask, EffectiveAlphaAndFullCoverage) {
    struct Case {
        const char* what;
        SxColorWord dst;
        SxColorWord colour;
        int mask;
        SxColorWord expected;
    };
    // The effective alpha is the colour alpha scaled by the mask byte; when it reaches 255 the
    // colour is written with alpha 255 whatever the destination alpha was.
    const Case cases[] = {
        {"mask 255, opaque colour writes the colour", W(255, 1, 2, 3), W(255, 10, 20, 30), 255, W(255, 10, 20, 30)},
        {"mask 0 leaves the pixel", W(7, 1, 2, 3), W(255, 10, 20, 30), 0, W(7, 1, 2, 3)},
        {"at full coverage alpha becomes 255 whatever the destination", W(0, 1, 2, 3), W(255, 10, 20, 30), 255,
         W(255, 10, 20, 30)},
        {"colour alpha scales the mask", W(0, 0, 0, 0), W(102, 200, 100, 50), 255,
         ReferenceOver(W(0, 0, 0, 0), W(102, 200, 100, 50), 102, 0)},
        {"partial mask over opaque", W(255, 0, 0, 0), W(255, 255, 255, 255), 128, W(255, 128, 128, 128)},
    };
    for (const Case& c : cases) {
        auto img = MakeImage(1, 1, {c.dst});
        auto mask = MakeGrey(1, 1, {c.mask});
        img->CompositeColorWithMask(c.colour, *mask);
        EXPECT_EQ(img->GetPixel(0, 0), c.expected) << c.what << ": got " << Describe(img->GetPixel(0, 0));
    }
}

TEST(ColourMask, MatchesRuleOnEveryMaskValue) {
    for (int colourAlpha : {255, 200, 51, 1, 0}) {
        const SxColorWord colour = W(colourAlpha, 250, 120, 3);
        SxImageRgbaBytes img(256, 4);
        SxImageAlphaByte mask(256, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 256; ++x) {
                // Rows carry destination alphas 0, 85, 170 and 255, and the mask byte equals the
                // column, so every mask value meets each of the four destination alphas.
                img.SetPixel(W(y * 85, x, 255 - x, 99), x, y);
                mask.GetRow(y)[x] = SxAlphaByte(x);
            }
        SxImageRgbaBytes expected(img);
        SxImageRgbaBytes inverted(img);
        SxImageRgbaBytes expectedInverted(img);
        // The effective alpha is float(mask) times colourAlpha / 255, truncated: with colour alpha
        // 51 and mask 200 it is 200 * 0.2 = 40; with colour alpha 0 it is always 0 and nothing
        // changes.
        const float q = float(colourAlpha) / 255.0f;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 256; ++x) {
                // At full coverage the colour's own alpha is replaced by 255 before writing.
                const SxColorWord full = (colour & 0xFFFFFF00u) | 0xFFu;
                expected.SetPixel(ReferenceOver(img.GetPixel(x, y), colour, uint32_t(float(x) * q), full), x, y);
                expectedInverted.SetPixel(
                    ReferenceOver(img.GetPixel(x, y), colour, uint32_t(float(255 - x) * q), full), x, y);
            }
        img.CompositeColorWithMask(colour, mask);
        // The inverted variant uses 255 - mask in place of the mask byte; both are checked against
        // the same reference.
        inverted.CompositeColorWithInvertedMask(colour, mask);
        EXPECT_EQ(Words(img), Words(expected)) << "colour alpha " << colourAlpha;
        EXPECT_EQ(Words(inverted), Words(expectedInverted)) << "colour alpha " << colourAlpha;
    }
}

TEST(ColourMask, RectangleLimitsTheArea) {
    auto img = MakeFilled(3, 3, W(255, 0, 0, 0));
    auto mask = MakeGrey(3, 3, {255, 255, 255, 255, 255, 255, 255, 255, 255});
    // Inclusive rectangle of column 1, rows 0 to 2; the full mask makes those pixels exactly the
    // opaque colour.
    const SxRect rect(1, 0, 1, 2);
    img->CompositeColorWithMask(W(255, 50, 50, 50), *mask, &rect);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(img->GetPixel(x, y), x == 1 ? W(255, 50, 50, 50) : W(255, 0, 0, 0));
}

TEST(ColourMask, OffsetPlacesMaskAndSkipsOutside) {
    const SxColorWord colour = W(255, 90, 80, 70);
    const SxColorWord bg = W(255, 0, 0, 0);
    // Mask pixel (mx, my) lands on destination (mx + dx, my + dy); only the diagonal (0, 0) and
    // (1, 1) is opaque, and mask pixels landing outside the 3 × 3 image are skipped.
    auto mask = MakeGrey(2, 2, {255, 0, 0, 255});
    struct Case {
        int dx, dy;
        const SxRect* rect;
        std::vector<SxColorWord> expected;
    };
    const SxRect firstColumn(0, 0, 0, 1);
    // With offset (2, 2) mask (1, 1) would land on (3, 3), outside; with (5, 0) nothing lands
    // inside; the last case's rectangle selects mask column 0, so mask (1, 1) is left out.
    const Case cases[] = {
        {1, 1, nullptr, {bg, bg, bg, bg, colour, bg, bg, bg, colour}},
        {-1, -1, nullptr, {colour, bg, bg, bg, bg, bg, bg, bg, bg}},  // only mask (1, 1) lands inside
        {2, 2, nullptr, {bg, bg, bg, bg, bg, bg, bg, bg, colour}},
        {5, 0, nullptr, {bg, bg, bg, bg, bg, bg, bg, bg, bg}},
        {1, 0, &firstColumn, {bg, colour, bg, bg, bg, bg, bg, bg, bg}},  // rectangle in mask coordinates
    };
    for (const Case& c : cases) {
        auto img = MakeFilled(3, 3, bg);
        img->CompositeColorWithMaskOffset(colour, *mask, c.dx, c.dy, c.rect);
        EXPECT_EQ(Words(*img), c.expected) << "offset " << c.dx << "," << c.dy;
    }
}

// ---- Masked compositing (double precision, no shortcuts) ----

TEST(Masked, RuleExamples) {
    struct Case {
        const char* what;
        SxColorWord dst;
        SxColorWord src;
        int mask;
        SxColorWord expected;
    };
    // Unlike the plain over rule, a zero mask is not a shortcut here: it still recomputes the
    // pixel, which clears the colour of a transparent destination.
    const Case cases[] = {
        {"both alphas 0 give alpha 0 and colour 0", W(0, 50, 60, 70), W(0, 255, 255, 255), 255, W(0, 0, 0, 0)},
        {"mask 0 onto a transparent pixel clears its colour", W(0, 50, 60, 70), W(255, 9, 9, 9), 0, W(0, 0, 0, 0)},
        {"mask 0 keeps a visible pixel", W(100, 50, 60, 70), W(255, 9, 9, 9), 0, W(100, 50, 60, 70)},
        {"half mask of white onto opaque black rounds", W(255, 0, 0, 0), W(255, 255, 255, 255), 128,
         W(255, 128, 128, 128)},
        {"onto transparent keeps the colour", W(0, 0, 0, 0), W(100, 200, 10, 0), 255, W(100, 200, 10, 0)},
    };
    for (const Case& c : cases) {
        auto img = MakeImage(1, 1, {c.dst});
        auto src = MakeImage(1, 1, {c.src});
        auto mask = MakeGrey(1, 1, {c.mask});
        img->CompositeMasked(*src, *mask);
        EXPECT_EQ(img->GetPixel(0, 0), c.expected) << c.what << ": got " << Describe(img->GetPixel(0, 0));
    }
}

TEST(Masked, ThreeVariantsMatchRule) {
    auto dst = RandomImage(23, 11, 5);
    auto src = RandomImage(23, 11, 6);
    auto mask = RandomGrey(23, 11, 7);
    const float opacity = 0.6f;
    SxImageRgbaBytes plain(*dst), rectOnly(*dst), withOpacity(*dst);
    SxImageRgbaBytes expPlain(*dst), expRect(*dst), expOpacity(*dst);
    // A right edge of 10.5 still includes column 10, since the walk runs while x <= right.
    const SxRect rect(2, 3, 10.5f, 8);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 23; ++x) {
            const SxColorWord d = dst->GetPixel(x, y), s = src->GetPixel(x, y);
            const int m = mask->GetRow(y)[x];
            // Without opacity the effective alpha is the integer product mask * source alpha /
            // 255, truncated.
            expPlain.SetPixel(ReferenceMaskedOver(d, s, m * SxWordAlpha(s) / 255), x, y);
            if (x >= 2 && x <= 10 && y >= 3 && y <= 8)
                expRect.SetPixel(ReferenceMaskedOver(d, s, m * SxWordAlpha(s) / 255), x, y);
            // With opacity the product is taken in float and truncated, which can differ by one
            // from the integer form.
            const int a = int(float(m) * opacity * float(SxWordAlpha(s)) / 255.0f);
            expOpacity.SetPixel(ReferenceMaskedOver(d, s, a), x, y);
        }
    plain.CompositeMasked(*src, *mask);
    rectOnly.CompositeMaskedRect(*src, *mask, &rect);
    withOpacity.CompositeMaskedWithOpacity(*src, *mask, opacity);
    EXPECT_EQ(Words(plain), Words(expPlain));
    EXPECT_EQ(Words(rectOnly), Words(expRect));
    EXPECT_EQ(Words(withOpacity), Words(expOpacity));
}

// ---- Alpha operations ----

TEST(AlphaOps, SinglePrecisionFactors) {
    // 51 * (155 / 255) is 31 with a single-precision quotient (30 in double).
    struct Case {
        int alpha;
        int other;
        int expected;
    };
    // 200 * (128 / 255) is 100.39, stored as 100; an alpha of 255 with a factor of 0 gives 0.
    const Case cases[] = {{51, 155, 31}, {75, 187, 55}, {255, 255, 255}, {255, 0, 0}, {200, 128, 100}};
    for (const Case& c : cases) {
        auto img = MakeImage(1, 1, {W(c.alpha, 1, 2, 3)});
        auto mask = MakeGrey(1, 1, {c.other});
        // Only the alpha byte changes; the colour bytes 1, 2, 3 must survive.
        img->MultiplyAlphaByMask(*mask);
        EXPECT_EQ(img->GetPixel(0, 0), W(c.expected, 1, 2, 3)) << c.alpha << " x " << c.other;

        auto img2 = MakeImage(1, 1, {W(c.alpha, 1, 2, 3)});
        auto other = MakeImage(1, 1, {W(c.other, 9, 9, 9)});
        // The other image's alpha acts as the factor and its colour bytes are ignored, giving the
        // same result as the grey mask.
        img2->MultiplyAlphaByImageAlpha(*other);
        EXPECT_EQ(img2->GetPixel(0, 0), W(c.expected, 1, 2, 3)) << c.alpha << " x " << c.other;
    }
}

TEST(AlphaOps, FadeScaleAndCopy) {
    struct Case {
        const char* op;
        float t;
        int alpha;
        int expected;
    };
    // Fade gives alpha * (1 - t) truncated (100 at 0.25 becomes 75, 255 at 0.5 becomes 127); scale
    // gives alpha * t truncated (255 at 0.1 becomes 25).
    const Case cases[] = {
        {"fade", 1.0f, 255, 0}, {"fade", 0.5f, 255, 127}, {"fade", 0.0f, 77, 77}, {"fade", 0.25f, 100, 75},
        {"scale", 0.5f, 255, 127}, {"scale", 1.0f, 200, 200}, {"scale", 0.0f, 200, 0}, {"scale", 0.1f, 255, 25},
    };
    for (const Case& c : cases) {
        auto img = MakeImage(2, 1, {W(c.alpha, 10, 20, 30), W(c.alpha, 40, 50, 60)});
        if (std::string(c.op) == "fade")
            img->FadeAlpha(c.t);
        else
            img->ScaleAlpha(c.t);
        EXPECT_EQ(Words(*img), (std::vector<SxColorWord>{W(c.expected, 10, 20, 30), W(c.expected, 40, 50, 60)}))
            << c.op << " " << c.t << " of " << c.alpha;
    }
    auto img = MakeImage(2, 1, {W(1, 10, 20, 30), W(2, 40, 50, 60)});
    auto other = MakeImage(2, 1, {W(200, 0, 0, 0), W(0, 1, 1, 1)});
    // CopyAlphaFrom takes each pixel's alpha from the other image and keeps its own colour bytes.
    img->CopyAlphaFrom(*other);
    EXPECT_EQ(Words(*img), (std::vector<SxColorWord>{W(200, 10, 20, 30), W(0, 40, 50, 60)}));
}

TEST(AlphaOps, GreyFade) {
    // Fading a grey image by 0.5 truncates too: 3 becomes 1 and 255 becomes 127.
    auto grey = MakeGrey(4, 1, {0, 255, 100, 3});
    SxFadeAlpha(*grey, 0.5f);
    EXPECT_EQ(Bytes(*grey), (std::vector<int>{0, 127, 50, 1}));
    SxFadeAlpha(*grey, 1.0f);
    EXPECT_EQ(Bytes(*grey), (std::vector<int>{0, 0, 0, 0}));
}

// ---- Blends ----

TEST(Blends, TowardColourAndImageAreLerpPerPixel) {
    // Factors outside 0..1 and NaN check that the vector path clamps like the scalar one.
    for (float t : {0.0f, 0.3f, 0.5f, 0.731f, 1.0f, 1.5f, -0.25f, std::numeric_limits<float>::quiet_NaN()}) {
        auto img = RandomImage(13, 7, 8);
        auto other = RandomImage(13, 7, 9);
        const SxColorWord colour = W(180, 20, 240, 99);
        SxImageRgbaBytes towardColour(*img), towardImage(*img), expColour(*img), expImage(*img);
        for (int64_t i = 0; i < img->PixelCount(); ++i) {
            SxLerpPixel(expColour.pixels + i, colour, t);
            SxLerpPixel(expImage.pixels + i, SxLoadWord(other->pixels + i), t);
        }
        towardColour.BlendTowardColor(colour, t);
        towardImage.BlendTowardImage(*other, t);
        EXPECT_EQ(Words(towardColour), Words(expColour)) << "t=" << t;
        EXPECT_EQ(Words(towardImage), Words(expImage)) << "t=" << t;
    }
    // Blending transparent black halfway toward white gives 127 in all four bytes, as SxLerpPixel
    // does.
    auto img = MakeImage(1, 1, {W(0, 0, 0, 0)});
    img->BlendTowardColor(0xFFFFFFFFu, 0.5f);
    EXPECT_EQ(img->GetPixel(0, 0), W(127, 127, 127, 127));
}

TEST(Blends, TowardColourGivesTheLerpOfEveryByte) {
    // Each pixel (v, v, v, v) for v = 0..255 and a few odd widths: every byte
    // value in every position, through the vector path and the tail.
    for (int width : {256, 259}) {
        SxImageRgbaBytes img(width, 1);
        // Multiplying by 0x01010101 repeats the byte in all four positions; width 259 adds three
        // pixels after the first 256.
        for (int x = 0; x < width; ++x) SxStoreWord(img.pixels + x, uint32_t(x & 255) * 0x01010101u);
        // Infinity as well as 2 and -1 must clamp exactly as SxLerpPixel does.
        for (float t : {0.1275f, 0.5f, 0.999f, 2.0f, -1.0f, std::numeric_limits<float>::infinity()}) {
            for (SxColorWord colour : {W(255, 181, 159, 137), W(0, 255, 1, 128)}) {
                SxImageRgbaBytes got(img), want(img);
                got.BlendTowardColor(colour, t);
                for (int x = 0; x < width; ++x) SxLerpPixel(want.pixels + x, colour, t);
                EXPECT_EQ(Words(got), Words(want)) << "t=" << t << " width " << width;
            }
        }
    }
}

// ---- Copying ----

TEST(Copy, CopyPixelsFromSharedArea) {
    SxImageRgbaBytes src(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.SetPixel(W(255, x, y, 1), x, y);
    // Only the area shared by both images is copied: the 2 × 6 destination takes columns 0 and 1
    // of the 4 × 4 source for rows 0 to 3, and rows 4 and 5 keep their fill.
    auto dst = MakeFilled(2, 6, W(9, 9, 9, 9));
    dst->CopyPixelsFrom(src);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(dst->GetPixel(x, y), y < 4 ? W(255, x, y, 1) : W(9, 9, 9, 9));
    SxImageRgbaBytes same(4, 4);
    same.CopyPixelsFrom(src);
    EXPECT_EQ(Words(same), Words(src));
}

TEST(Copy, CopyRectOffsetsAndClipping) {
    SxImageRgbaBytes src(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src.SetPixel(W(255, x, y, 7), x, y);
    const SxColorWord bg = W(1, 1, 1, 1);
    struct Case {
        const char* what;
        SxRect rect;
        SxPoint point;
        int x0, y0, x1, y1;  // expected destination area, inclusive
        int sx0, sy0;        // source pixel landing on (x0, y0)
    };
    // The rectangle is inclusive in source coordinates and the point is where its top-left lands;
    // clipping moves the source start too: at point x = -1, source column 2 would land at -1, so
    // column 0 receives column 3.
    const Case cases[] = {
        {"block to origin", SxRect(2, 2, 5, 5), SxPoint(0, 0), 0, 0, 3, 3, 2, 2},
        {"left column clipped", SxRect(2, 2, 5, 5), SxPoint(-1, 0), 0, 0, 2, 3, 3, 2},
        {"top row clipped", SxRect(2, 2, 5, 5), SxPoint(1, -2), 1, 0, 4, 1, 2, 4},
        {"right and bottom clipped by destination", SxRect(0, 0, 5, 5), SxPoint(4, 3), 4, 3, 5, 5, 0, 0},
        {"source edge clips", SxRect(6, 6, 12, 12), SxPoint(0, 0), 0, 0, 1, 1, 6, 6},
        {"fractional point truncates", SxRect(1, 1, 2, 2), SxPoint(2.9f, 0.5f), 2, 0, 3, 1, 1, 1},
        {"outside destination", SxRect(0, 0, 3, 3), SxPoint(6, 0), 0, 0, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        auto dst = MakeFilled(6, 6, bg);
        dst->CopyRect(src, c.rect, c.point);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                // Inside the expected area the destination pixel must be the source pixel at the
                // same offset from (sx0, sy0).
                const SxColorWord want = inside ? src.GetPixel(c.sx0 + x - c.x0, c.sy0 + y - c.y0) : bg;
                ASSERT_EQ(dst->GetPixel(x, y), want) << c.what << " at " << x << "," << y;
            }
    }
    // Same size, whole image: one block.
    SxImageRgbaBytes whole(8, 8);
    // Rectangle (0, 0, 7, 7) is inclusive, so it is the whole 8 × 8 image.
    whole.CopyRect(src, SxRect(0, 0, 7, 7), SxPoint(0, 0));
    EXPECT_EQ(Words(whole), Words(src));
}

TEST(Copy, GreyCopyRect) {
    SxImageAlphaByte src(5, 5);
    for (int i = 0; i < 25; ++i) src.data[i] = SxAlphaByte(i + 1);
    // Source byte at (x, y) is y * 5 + x + 1, so source row 2 columns 3 and 4 are 14 and 15;
    // source row 4 would land on row 3, outside the 3 × 3 destination.
    auto dst = MakeGrey(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    dst->CopyRect(src, SxRect(2, 2, 4, 4), SxPoint(-1, 1));
    // Destination column -1 is clipped: columns 0..1 receive source columns 3..4.
    EXPECT_EQ(Bytes(*dst), (std::vector<int>{0, 0, 0, 14, 15, 0, 19, 20, 0}));
}

TEST(Copy, SwappedAndFromAlpha) {
    auto src = MakeImage(3, 2, {W(1, 2, 3, 4), W(5, 6, 7, 8), W(9, 10, 11, 12),  //
                                W(13, 14, 15, 16), W(17, 18, 19, 20), W(21, 22, 23, 24)});
    auto dst = MakeFilled(4, 3, 0);
    // Each copied word has its four bytes reversed; the inclusive rectangle is 2 × 2 and lands at
    // (2, 1), so (1, 1) stays 0.
    dst->CopyRectSwapped(*src, SxRect(1, 0, 2, 1), SxPoint(2, 1));
    EXPECT_EQ(dst->GetPixel(2, 1), W(8, 7, 6, 5));
    EXPECT_EQ(dst->GetPixel(3, 1), W(12, 11, 10, 9));
    EXPECT_EQ(dst->GetPixel(2, 2), W(20, 19, 18, 17));
    EXPECT_EQ(dst->GetPixel(3, 2), W(24, 23, 22, 21));
    EXPECT_EQ(dst->GetPixel(1, 1), 0u);

    auto grey = MakeGrey(2, 2, {10, 20, 30, 40});
    auto out = MakeFilled(3, 3, W(1, 1, 1, 1));
    // Each grey byte v becomes the word W(v, v, v, v).
    out->CopyRectFromAlpha(*grey, SxRect(0, 0, 1, 1), SxPoint(1, 0));
    EXPECT_EQ(Words(*out), (std::vector<SxColorWord>{W(1, 1, 1, 1), W(10, 10, 10, 10), W(20, 20, 20, 20),  //
                                                     W(1, 1, 1, 1), W(30, 30, 30, 30), W(40, 40, 40, 40),  //
                                                     W(1, 1, 1, 1), W(1, 1, 1, 1), W(1, 1, 1, 1)}));
    // The destination row is trunc(row - top + point.y); positions past the edge are skipped.
    auto edge = MakeFilled(2, 2, 0);
    // Source column 1 would land on column 2 and source row 1 on row trunc(2.5) = 2, both outside
    // the 2 × 2 image, so only (1, 1) is written.
    edge->CopyRectFromAlpha(*grey, SxRect(0, 0, 1, 1), SxPoint(1, 1.5f));
    EXPECT_EQ(Words(*edge), (std::vector<SxColorWord>{0, 0, 0, W(10, 10, 10, 10)}));
}

TEST(Copy, SetFromAlphaImageSwapInvert) {
    auto grey = MakeGrey(2, 1, {10, 200});
    auto img = MakeFilled(3, 1, W(5, 5, 5, 5));
    // Each grey byte becomes an opaque pixel with that byte in all three colour channels; the
    // third pixel, outside the grey image, keeps its value.
    img->SetFromAlphaImage(*grey);
    EXPECT_EQ(Words(*img), (std::vector<SxColorWord>{W(255, 10, 10, 10), W(255, 200, 200, 200), W(5, 5, 5, 5)}));

    auto swap = MakeImage(1, 1, {W(1, 2, 3, 4)});
    // Swapping reverses the four bytes of the word.
    swap->SwapByteOrder();
    EXPECT_EQ(swap->GetPixel(0, 0), W(4, 3, 2, 1));

    auto inv = MakeImage(1, 1, {W(77, 0, 100, 255)});
    // Inverting replaces each colour byte c with 255 - c and keeps the alpha.
    inv->InvertColors();
    EXPECT_EQ(inv->GetPixel(0, 0), W(77, 255, 155, 0));
}

TEST(Copy, EmptyImagesAreLeftAlone) {
    // A default-constructed image has no pixels; every call below, with it as source or as
    // destination, must leave the filled image as it was.
    SxImageRgbaBytes empty;
    auto img = MakeFilled(2, 2, W(1, 2, 3, 4));
    img->CopyPixelsFrom(empty);
    img->CompositeOver(empty);
    img->CopyRect(empty, SxRect(0, 0, 1, 1), SxPoint(0, 0));
    empty.CompositeOver(*img);
    empty.CopyPixelsFrom(*img);
    EXPECT_EQ(Words(*img), std::vector<SxColorWord>(4, W(1, 2, 3, 4)));
}
