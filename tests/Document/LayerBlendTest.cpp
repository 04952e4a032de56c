// The blend modes of the paint layers, the layer eraser and the compositor's
// rectangle handling, on worked pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Document/LayerManager.h"
#include "Image/Operations/SxLayerBlend.h"
#include "support/TestImages.h"

namespace {

// Checks the blend kernels and the compositor on worked pixels. Stack wraps a LayerManager over an
// owned background and renders into a fresh target filled with a chosen word. The rendered pixels
// are compared against tables from an independent model, against another render, or against that
// fill outside a rectangle. The per-mode functions and SxLayerBlendColorizePixel are also called
// directly, with target, base and layer kept apart. SxLayerErase is checked for its alpha
// arithmetic and its rectangle, and SxRectSpan for how a float rectangle becomes an inclusive
// pixel span clipped to the image.
struct Px {
    int a, r, g, b;
};
// Packs a Px into a colour word, channels in the alpha, red, green, blue order that
// SxMakeColorWord takes.
SxColorWord W(Px p) { return SxMakeColorWord(uint8_t(p.a), uint8_t(p.r), uint8_t(p.g), uint8_t(p.b)); }
// The same channels as an SxRgbaBytes, for the per-pixel colourise function.
SxRgbaBytes P(Px p) { return SxRgbaBytes(uint8_t(p.a), uint8_t(p.r), uint8_t(p.g), uint8_t(p.b)); }

// One expected result: the layer composited over the target at the given mode and opacity.
struct BlendCase {
    int mode;
    float opacity;
    Px target, layer, expected;
};

// Expected values from an independent single-precision model of the modes
// (fixtures/blend_reference.py), seven targets x five layers x two opacities.
const BlendCase kBlendCases[] = {
#include "Document/fixtures/blend_cases.inc"
};
// The same model on seeded random pixels and opacities, 150 per mode.
const BlendCase kRandomCases[] = {
#include "Document/fixtures/blend_random.inc"
};

// A stack over a background, compositing into its own target image.
struct Stack {
    // Declared before manager, so it is built first and destroyed after the manager that borrows
    // its pointer.
    std::unique_ptr<SxImageRgbaBytes> background;
    LayerManager manager;
    explicit Stack(std::unique_ptr<SxImageRgbaBytes> bg) : background(std::move(bg)) {
        manager.setBackgroundLayer(background.get());
    }
    // Hands the image to the manager and applies mode, opacity and visibility; the returned layer
    // belongs to the manager.
    Layer* Add(std::unique_ptr<SxImageRgbaBytes> image, int mode, float opacity, bool visible = true) {
        Layer* layer = manager.AddLayer(image.release());
        layer->setMode(mode);
        layer->setOpacity(opacity);
        layer->setVisible(visible);
        return layer;
    }
    // The target starts filled with fill, so pixels outside rect keep that word. With no rect, the
    // whole image from (0, 0) to (width - 1, height - 1) is rendered, because a rectangle's right
    // and bottom are inclusive.
    std::unique_ptr<SxImageRgbaBytes> Composite(const SxRect* rect = nullptr, SxColorWord fill = 0) {
        auto target = MakeFilled(background->width, background->height, fill);
        const SxRect whole(0, 0, float(background->width - 1), float(background->height - 1));
        manager.Render(target.get(), rect ? rect : &whole);
        return target;
    }
};

// Each case alone: a 1 x 1 background with one 1 x 1 layer through the compositor.
template <size_t N>
void ExpectEachCaseAlone(const BlendCase (&cases)[N]) {
    for (const BlendCase& c : cases) {
        // A new stack for each case, so no case reads pixels left by another.
        Stack s(MakeFilled(1, 1, W(c.target)));
        s.Add(MakeFilled(1, 1, W(c.layer)), c.mode, c.opacity);
        const SxColorWord got = s.Composite()->GetPixel(0, 0);
        EXPECT_EQ(Describe(got), Describe(W(c.expected)))
            << "mode " << c.mode << " opacity " << c.opacity << " target " << Describe(W(c.target)) << " layer "
            << Describe(W(c.layer));
    }
}

TEST(LayerBlend, EveryModeOnWorkedPixelsThroughTheCompositor) { ExpectEachCaseAlone(kBlendCases); }

TEST(LayerBlend, EveryModeOnRandomPixelsInOneRow) {
    // One row per mode, so that the row kernels see neighbouring pixels of every kind.
    for (int mode = 0; mode <= 6; ++mode) {
        // Picks out this mode's cases from the random table.
        std::vector<const BlendCase*> cases;
        for (const BlendCase& c : kRandomCases)
            if (c.mode == mode) cases.push_back(&c);
        ASSERT_FALSE(cases.empty());
        // The opacity belongs to the layer, so group the row by opacity.
        std::vector<float> opacities;
        for (const BlendCase* c : cases)
            if (std::find(opacities.begin(), opacities.end(), c->opacity) == opacities.end()) opacities.push_back(c->opacity);
        for (float op : opacities) {
            std::vector<const BlendCase*> row;
            for (const BlendCase* c : cases)
                if (c->opacity == op) row.push_back(c);
            // n cases share this mode and opacity; they become one n x 1 row, with target and
            // layer pixels placed side by side.
            const int n = int(row.size());
            auto bg = std::make_unique<SxImageRgbaBytes>(n, 1);
            auto layer = std::make_unique<SxImageRgbaBytes>(n, 1);
            for (int i = 0; i < n; ++i) {
                bg->SetPixel(W(row[size_t(i)]->target), i, 0);
                layer->SetPixel(W(row[size_t(i)]->layer), i, 0);
            }
            Stack s(std::move(bg));
            s.Add(std::move(layer), mode, op);
            const auto out = s.Composite();
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(Describe(out->GetPixel(i, 0)), Describe(W(row[size_t(i)]->expected)))
                    << "mode " << mode << " opacity " << op << " target " << Describe(W(row[size_t(i)]->target))
                    << " layer " << Describe(W(row[size_t(i)]->layer));
        }
    }
}

TEST(LayerBlend, RandomPixelsOneByOne) { ExpectEachCaseAlone(kRandomCases); }

TEST(LayerBlend, ModesThatReadTargetAndBaseSeparately) {
    // Base and target differ: overlay composites over the target, then mixes with the base.
    const Px base{255, 200, 100, 30}, target{128, 10, 20, 30}, layer{128, 255, 0, 64};
    struct Case {
        const char* name;
        void (*op)(SxImageRgbaBytes*, const SxImageRgbaBytes*, const SxImageRgbaBytes*, const SxRect*, float);
        Px expected;
    } cases[] = {
        {"overlay", SxLayerBlendOverlay, {192, 173, 6, 20}},
        {"multiply", SxLayerBlendMultiply, {207, 128, 31, 21}},
        {"soft light", SxLayerBlendSoftLight, {255, 221, 69, 23}},
    };
    for (const Case& c : cases) {
        auto t = MakeFilled(1, 1, W(target));
        auto b = MakeFilled(1, 1, W(base));
        auto l = MakeFilled(1, 1, W(layer));
        // With no rectangle and opacity 1, the function writes into t and only reads b and l; the
        // second check confirms that the base is left alone.
        c.op(t.get(), b.get(), l.get(), nullptr, 1.0f);
        EXPECT_EQ(Describe(t->GetPixel(0, 0)), Describe(W(c.expected))) << c.name;
        EXPECT_EQ(b->GetPixel(0, 0), W(base)) << c.name << " changed its base";
    }
}

TEST(LayerBlend, ColorizeKeepsBlackAndWhiteOnlyAtFullOpacity) {
    SxRgbaBytes layer = P({255, 10, 220, 130});
    SxRgbaBytes white = P({255, 255, 255, 255});
    // At full opacity, white stays white.
    SxLayerBlendColorizePixel(1.0f, &white, &layer);
    EXPECT_EQ(SxColorWordOf(white), 0xFFFFFFFFu);
    // At half opacity the tables give 127 + 127: white becomes 254.
    white = P({255, 255, 255, 255});
    SxLayerBlendColorizePixel(0.5f, &white, &layer);
    EXPECT_EQ(Describe(SxColorWordOf(white)), Describe(W({255, 254, 254, 254})));
    // Black stays black at both opacities.
    for (float op : {1.0f, 0.5f}) {
        SxRgbaBytes black = P({255, 0, 0, 0});
        SxLayerBlendColorizePixel(op, &black, &layer);
        EXPECT_EQ(SxColorWordOf(black), W({255, 0, 0, 0}));
    }
    // The target's alpha is kept.
    SxRgbaBytes half = P({77, 128, 128, 128});
    SxLayerBlendColorizePixel(1.0f, &half, &layer);
    EXPECT_EQ(half.alpha, 77);
}

TEST(LayerBlend, ColorizeLuminanceBranches) {
    // R + G + B = 382 is the dark branch (k = 764/765), 383 the light one.
    const SxRgbaBytes layer = P({255, 200, 100, 50});
    SxRgbaBytes dark = P({255, 127, 127, 128});
    SxLayerBlendColorizePixel(1.0f, &dark, &layer);
    SxRgbaBytes light = P({255, 127, 128, 128});
    SxLayerBlendColorizePixel(1.0f, &light, &layer);
    // Dark: k = 764/765, 200 * k = 199.74 -> 199. Light: k = 764/765 too but
    // add = (1 - k) * 255 = 0.33, 200 * k + add = 200.07 -> 200.
    EXPECT_EQ(Describe(SxColorWordOf(dark)), Describe(W({255, 199, 99, 49})));
    EXPECT_EQ(Describe(SxColorWordOf(light)), Describe(W({255, 200, 100, 50})));
}

// Black multiplied over white still leaves 63 per channel, a quarter of 255 rounded down (63.75).
TEST(LayerBlend, MultiplyAtFullOpacityKeepsAQuarterOfTheBase) {
    Stack s(MakeFilled(1, 1, W({255, 255, 255, 255})));
    s.Add(MakeFilled(1, 1, W({255, 0, 0, 0})), LayerModeMultiply, 1.0f);
    EXPECT_EQ(Describe(s.Composite()->GetPixel(0, 0)), Describe(W({255, 63, 63, 63})));
}

// Half normal at opacity 1 must give the same words as normal at 0.5, over transparent, half-alpha
// and opaque pixels alike.
TEST(LayerBlend, HalfNormalAtFullOpacityEqualsNormalAtHalf) {
    const std::initializer_list<SxColorWord> bg = {W({255, 200, 100, 30}), W({128, 40, 90, 160}), W({0, 0, 0, 0}),
                                                   W({255, 9, 9, 9})};
    const std::initializer_list<SxColorWord> paint = {W({255, 10, 220, 130}), W({128, 255, 0, 64}),
                                                      W({200, 1, 2, 3}), W({3, 250, 250, 250})};
    Stack half(MakeImage(2, 2, bg));
    half.Add(MakeImage(2, 2, paint), LayerModeHalfNormal, 1.0f);
    Stack normal(MakeImage(2, 2, bg));
    normal.Add(MakeImage(2, 2, paint), LayerModeNormal, 0.5f);
    EXPECT_EQ(Words(*half.Composite()), Words(*normal.Composite()));
}

TEST(LayerBlend, OverlayWhereTheBaseIsTransparentOnlyMixesWithTheBase) {
    // Product alpha 0: the over step leaves the target, and the mix of the
    // base with itself is all that remains.
    Stack s(MakeFilled(1, 1, W({0, 200, 50, 10})));
    s.Add(MakeFilled(1, 1, W({255, 10, 220, 130})), LayerModeOverlay, 0.37f);
    EXPECT_EQ(Describe(s.Composite()->GetPixel(0, 0)), Describe(W({0, 200, 50, 10})));
}

// Each case must leave the background words unchanged: hidden layers, opacity 0, negative or NaN
// opacity, and modes outside 0..6.
TEST(LayerBlend, LayersThatShowNothing) {
    const SxColorWord bg = W({255, 120, 60, 30});
    struct Case {
        const char* name;
        int mode;
        float opacity;
        bool visible;
    } cases[] = {
        {"hidden", LayerModeNormal, 1.0f, false},  {"hidden colourise", LayerModeColorize, 1.0f, false},
        {"opacity 0", LayerModeNormal, 0.0f, true}, {"opacity 0 multiply", LayerModeMultiply, 0.0f, true},
        {"negative opacity", LayerModeOverlay, -0.5f, true}, {"NaN opacity", LayerModeSoftLight, NAN, true},
        {"mode 7", 7, 1.0f, true},                  {"mode -1", -1, 1.0f, true},
    };
    for (const Case& c : cases) {
        Stack s(MakeFilled(3, 2, bg));
        s.Add(MakeFilled(3, 2, W({255, 0, 255, 0})), c.mode, c.opacity, c.visible);
        EXPECT_EQ(Words(*s.Composite()), std::vector<SxColorWord>(6, bg)) << c.name;
    }
}

// A layer pixel with alpha 0 leaves the target as it was in every mode, even though its colour is
// white.
TEST(LayerBlend, LayerPixelsWithoutAlphaLeaveTheTarget) {
    for (int mode = 0; mode <= 6; ++mode) {
        Stack s(MakeFilled(2, 1, W({200, 17, 133, 250})));
        s.Add(MakeFilled(2, 1, W({0, 255, 255, 255})), mode, 0.8f);
        EXPECT_EQ(Words(*s.Composite()), std::vector<SxColorWord>(2, W({200, 17, 133, 250}))) << "mode " << mode;
    }
}

// The layer alpha loses paint alpha x 0.95 x opacity, truncated and clamped at 0; the colour
// channels are untouched.
TEST(LayerErase, LowersAlphaByPaintAlphaTimesMinus095TimesOpacity) {
    struct Case {
        int layerAlpha, paintAlpha;
        float opacity;
        int expected;
    } cases[] = {
        {255, 255, 1.0f, 12},  // 255 - 242.25 = 12.75
        {200, 255, 0.5f, 78},  // 200 - 121.125 = 78.875
        {100, 255, 1.0f, 0},   // clamped at 0
        {90, 0, 1.0f, 90},     // no paint
        {0, 128, 1.0f, 0},
        {255, 1, 1.0f, 254},   // 255 - 0.95 = 254.05
    };
    for (const Case& c : cases) {
        auto layer = MakeFilled(1, 1, W({c.layerAlpha, 11, 22, 33}));
        auto paint = MakeFilled(1, 1, W({c.paintAlpha, 255, 255, 255}));
        SxLayerErase(layer.get(), paint.get(), nullptr, c.opacity);
        EXPECT_EQ(Describe(layer->GetPixel(0, 0)), Describe(W({c.expected, 11, 22, 33})))
            << c.layerAlpha << " erased by " << c.paintAlpha << " at " << c.opacity;
    }
}

TEST(LayerErase, OnlyInsideTheRectangle) {
    auto layer = MakeFilled(4, 3, W({255, 1, 2, 3}));
    auto paint = MakeFilled(4, 3, W({255, 0, 0, 0}));
    // Truncation turns 1.6 and 2.5 into columns 1 and 2; bottom 7 is clipped to the last row.
    const SxRect r(1.6f, 1.0f, 2.5f, 7.0f);  // columns 1..2, rows 1..2 (clipped)
    SxLayerErase(layer.get(), paint.get(), &r, 1.0f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inside = x >= 1 && x <= 2 && y >= 1;
            // Erased pixels end at 12 (255 - 242.25, truncated); the others keep 255.
            EXPECT_EQ(SxWordAlpha(layer->GetPixel(x, y)), inside ? 12 : 255) << x << "," << y;
        }
}

TEST(LayerBlend, RectangleSpanWalksFromTruncatedStartToInclusiveEnd) {
    struct Case {
        SxRect rect;
        int x0, x1, y0, y1;
        bool empty;
    } cases[] = {
        {{1.7f, 0.2f, 3.5f, 2.9f}, 1, 3, 0, 2, false},
        {{-0.5f, -3.0f, 100.0f, 100.0f}, 0, 9, 0, 4, false},
        {{2.0f, 2.0f, 2.0f, 2.0f}, 2, 2, 2, 2, false},
        {{3.0f, 0.0f, 2.0f, 4.0f}, 0, 0, 0, 0, true},
        {{0.0f, 0.0f, -0.5f, 4.0f}, 0, 0, 0, 0, true},
        {{10.0f, 0.0f, 12.0f, 4.0f}, 0, 0, 0, 0, true},
        {{NAN, 0.0f, 5.0f, 4.0f}, 0, 0, 0, 0, true},
        {SxRect(), 0, 0, 0, 0, true},  // the empty sentinel
    };
    // Spans for a 10 x 5 image: the bounds truncate and clamp to 0..9 and 0..4, so 1.7..3.5 gives
    // columns 1..3 and 0.2..2.9 gives rows 0..2. A start past the end, an end below 0, a start
    // past the image or a NaN bound gives an empty span.
    for (const Case& c : cases) {
        const SxPixelSpan s = SxRectSpan(c.rect, 10, 5);
        EXPECT_EQ(s.IsEmpty(), c.empty) << c.rect.left << "," << c.rect.top;
        if (!c.empty) {
            EXPECT_EQ(s.x0, c.x0);
            EXPECT_EQ(s.x1, c.x1);
            EXPECT_EQ(s.y0, c.y0);
            EXPECT_EQ(s.y1, c.y1);
        }
    }
}

// A varied image: every pixel differs, alphas include 0 and 255.
std::unique_ptr<SxImageRgbaBytes> Varied(int w, int h, uint32_t seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A linear congruential step for each pixel, so the same seed always gives the same
            // image.
            seed = seed * 1664525u + 1013904223u;
            // band walks 0..3 along diagonals, forcing alpha 0 in a quarter of the pixels and 255
            // in another quarter; the rest take the seed's top byte.
            const int band = (x + 2 * y) % 4;
            const uint8_t a = band == 0 ? 0 : band == 1 ? 255 : uint8_t(seed >> 24);
            img->SetPixel(SxMakeColorWord(a, uint8_t(seed >> 8), uint8_t(seed >> 14), uint8_t(seed >> 19)), x, y);
        }
    return img;
}

TEST(LayerCompositor, PartialRectanglesEqualTheSameRectangleOfAFullComposite) {
    const int w = 23, h = 17;
    for (bool painting : {false, true})
        for (bool erasing : {false, true}) {
            // Three setups: no painting, painting, and painting with the eraser; erasing without
            // painting is skipped.
            if (!painting && erasing) continue;
            Stack s(Varied(w, h, 1));
            // Eight layers cover every mode, with colourise both at the bottom and at the top;
            // opacities alternate between 1 and 0.37.
            const int modes[] = {6, 0, 1, 2, 3, 4, 5, 6};
            for (int i = 0; i < 8; ++i) s.Add(Varied(w, h, 100 + i), modes[i], i % 2 ? 0.37f : 1.0f);
            // Selecting a middle layer puts layers on both sides of the active one.
            s.manager.selectLayer(s.manager.LayerAt(3));
            if (painting) {
                // The paint buffer gets its own varied pixels, then painting starts at opacity
                // 0.6, with or without erasing.
                s.manager.getPaintLayer()->CopyPixelsFrom(*Varied(w, h, 999));
                s.manager.startPainting(0.6f, erasing);
            }
            const auto full = s.Composite();
            // A corner, fractional bounds, rectangles hanging off the top left and the bottom
            // right, a single pixel, and the whole image.
            const SxRect rects[] = {{0, 0, 4, 3}, {5.5f, 2.2f, 11.9f, 15.0f}, {-4, -4, 3, 2},
                                    {20, 10, 40, 40}, {7, 7, 7, 7}, {0, 0, float(w - 1), float(h - 1)}};
            for (const SxRect& r : rects) {
                // Pixels outside the span must still hold this fill, showing that the partial
                // render wrote nothing there.
                const SxColorWord sentinel = 0x5A5A5A5Au;
                const auto part = s.Composite(&r, sentinel);
                const SxPixelSpan span = SxRectSpan(r, w, h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Inside is decided by the same span rule that the compositor uses, with
                        // inclusive ends.
                        const bool inside = x >= span.x0 && x <= span.x1 && y >= span.y0 && y <= span.y1;
                        ASSERT_EQ(part->GetPixel(x, y), inside ? full->GetPixel(x, y) : sentinel)
                            << "painting " << painting << " erasing " << erasing << " at " << x << "," << y;
                    }
            }
        }
}

// Without a background, or with a null target or rectangle, Render must change nothing and return
// normally.
TEST(LayerCompositor, NothingWithoutBackgroundOrTarget) {
    LayerManager m;
    m.AddLayer(MakeFilled(2, 2, 0xFFFFFFFFu).release());
    auto target = MakeFilled(2, 2, 0x11223344u);
    const SxRect r(0, 0, 1, 1);
    m.Render(target.get(), &r);
    EXPECT_EQ(Words(*target), std::vector<SxColorWord>(4, 0x11223344u));
    m.Render(nullptr, &r);
    m.Render(target.get(), nullptr);
}

// Pixels the 2 x 1 layer covers take its colour; pixels outside it keep the background.
TEST(LayerCompositor, LayerSmallerThanTheBackgroundIsCompositedWhereItExists) {
    Stack s(MakeFilled(3, 3, W({255, 0, 0, 0})));
    s.Add(MakeFilled(2, 1, W({255, 9, 9, 9})), LayerModeNormal, 1.0f);
    const auto out = s.Composite();
    EXPECT_EQ(out->GetPixel(1, 0), W({255, 9, 9, 9}));
    EXPECT_EQ(out->GetPixel(2, 0), W({255, 0, 0, 0}));
    EXPECT_EQ(out->GetPixel(0, 1), W({255, 0, 0, 0}));
}

}  // namespace
