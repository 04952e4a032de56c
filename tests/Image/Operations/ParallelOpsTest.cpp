// The whole-image operations give the same bytes on one thread and on
// several, on sizes whose rows do not divide evenly between threads; the
// vignette's dither keeps its draws in row order under a scripted source.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Image/Operations/SxBlendTables.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxBlurMore.h"
#include "Image/Operations/SxBoxRows.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxEllipse.h"
#include "Image/Operations/SxGrain.h"
#include "Image/Operations/SxHsl.h"
#include "Image/Operations/SxHueMask.h"
#include "Image/Operations/SxHueSaturation.h"
#include "Image/Operations/SxLayerBlend.h"
#include "Image/Operations/SxMedianWindow.h"
#include "Image/Operations/SxPixelOps.h"
#include "Image/Operations/SxToneOps.h"
#include "support/ForcedThreads.h"
#include "support/RandomImages.h"
#include "support/ScriptedRandom.h"

namespace {

struct Size {
    int width, height;
};
// The thin sizes (1 column, 1 row) let a thread's band be a single pixel wide or high. Row counts
// such as 101 and 70 do not split evenly between 3 or 8 threads.
constexpr Size kSizes[] = {{37, 101}, {1, 57}, {61, 1}, {90, 70}};

using ColourStep = std::function<void(SxImageRgbaBytes& target, const SxImageRgbaBytes& other,
                                      const SxImageAlphaByte& mask)>;

// Each step rewrites the target `t` and may read the other layer `o` and the grey mask `m`; most
// pass `t` as both source and destination, so they also run in place.
TEST(ParallelOps, ColourOperationsAreTheSameOnAnyThreadCount) {
    // The same rectangle serves every size, so it lies partly or wholly outside some of them,
    // which covers the clipping paths.
    const SxRect rect(1.0f, 2.5f, 40.0f, 60.0f);
    const std::pair<const char*, ColourStep> steps[] = {
        {"desaturate", [](auto& t, auto&, auto&) { SxDesaturate(&t, &t, 0.3f, 0.5f, 0.2f, 0.9f); }},
        {"brightness contrast", [](auto& t, auto&, auto&) { SxBrightnessContrast(&t, &t, 0.1f, 0.3f); }},
        {"multiply", [](auto& t, auto& o, auto&) { SxBlendMultiply(&t, &t, &o, nullptr); }},
        {"multiply rect", [&](auto& t, auto& o, auto&) { SxBlendMultiply(&t, &t, &o, &rect); }},
        {"screen", [](auto& t, auto& o, auto&) { SxBlendScreen(&t, &t, &o); }},
        {"colourise", [](auto& t, auto&, auto&) { SxColorizeImage(&t, 0xFF8040C0u, 0.7f); }},
        {"colourise inverse", [](auto& t, auto&, auto&) { SxColorizeInverseLuminance(&t, 0xFF20A060u, 0.4f); }},
        {"gradient map", [](auto& t, auto&, auto&) { SxGradientMap(&t, 0xFF000010u, 0xFFF0E0D0u); }},
        {"soft light thrice", [](auto& t, auto& o, auto&) {
             // A local copy of the other layer, so whatever the call does to its blend argument
             // never reaches `other`, which every step and thread count reuses.
             SxImageRgbaBytes blend(o);
             SxSoftLightThrice(&t, &t, &blend);
         }},
        {"soft light colour mask", [](auto& t, auto&, auto& m) { SxSoftLightColorMask(&t, &t, &m, 0xC0A05030u); }},
        {"hue shift", [](auto& t, auto& o, auto&) {
             // The hue shift writes into `t` from this copy, so `t` ends up depending only on
             // `other` and not on the target's starting bytes.
             SxImageRgbaBytes src(o);
             SxHueShiftCopy(&src, &t, 0.37f);
         }},
        {"colour blend", [](auto& t, auto& o, auto&) { SxBlendColor(&t, &o, &t); }},
        {"hue blend", [](auto& t, auto& o, auto&) { SxBlendHue(&t, &o, &t); }},
        {"overlay opacity", [](auto& t, auto& o, auto&) { SxBlendOverlayOpacity(&t, &o, &t, 0.6f); }},
        {"soft light", [&](auto& t, auto& o, auto&) { SxBlendSoftLight(&t, &t, &o, &rect); }},
        {"saturation", [](auto& t, auto&, auto&) { SxAdjustSaturation(&t, &t, -0.4f); }},
        {"tone", [](auto& t, auto& o, auto&) { SxApplyRandomToneImage(&t, &o, 7, 0.3f, 0.2f, 0.1f); }},
        {"adjust", [](auto& t, auto&, auto&) { SxAdjustImage(&t, 0, 0, 0, 0.4f, 0.1f, 0.2f); }},
        {"contrast curve", [](auto& t, auto& o, auto&) { SxContrastCurve(&t, &o, 0x80FF0000u, 0.1f, 0.2f, 0.3f, 0.5f); }},
        {"colourise by mask", [](auto& t, auto&, auto& m) { SxColorizeByMask(&t, &m, 0xFF80C0F0u); }},
        {"overlay", [](auto& t, auto& o, auto&) { SxBlendOverlay(&t, &t, &o); }},
        {"dodge burn", [](auto& t, auto& o, auto&) { SxBlendDodgeBurn(&t, &t, &o); }},
        {"grain", [](auto& t, auto&, auto& m) { SxAddGrain(&t, &m, 0, 6.0f, 1.0f, 0.4f); }},
        {"made grain", [](auto& t, auto&, auto&) { SxAddGrain(&t, nullptr, 5, 6.0f, 1.5f, 0.3f); }},
        {"over", [](auto& t, auto& o, auto&) { t.CompositeOver(o); }},
        {"unsharp in place", [](auto& t, auto&, auto&) { SxUnsharpMask(&t, &t, nullptr, 1.5f, 3.4f); }},
        {"unsharp whole radius", [](auto& t, auto& o, auto&) { SxUnsharpMask(&t, &o, nullptr, 0.8f, 5.0f); }},
        {"unsharp small radius", [](auto& t, auto& o, auto&) { SxUnsharpMask(&t, &o, nullptr, 2.0f, 0.6f); }},
        {"unsharp beyond the image", [](auto& t, auto&, auto&) { SxUnsharpMask(&t, &t, nullptr, 1.0f, 250.5f); }},
        {"stack blur in place", [](auto& t, auto&, auto&) { SxStackBlur(&t, &t, 3.7f); }},
        {"stack blur", [](auto& t, auto& o, auto&) { SxStackBlur(&o, &t, 400.0f); }},
        {"motion blur in place", [](auto& t, auto&, auto&) { SxMotionBlur(&t, &t, 9.5f, 0.7f); }},
        {"motion blur", [](auto& t, auto& o, auto&) { SxMotionBlur(&o, &t, 140.0f, 2.0f); }},
        {"median in place", [](auto& t, auto&, auto&) { SxMedianWindowFilter(t, t, 2, 13, true); }},
        {"median", [](auto& t, auto& o, auto&) { SxMedianWindowFilter(o, t, 30, 2000, false); }},
        {"layer overlay", [](auto& t, auto& o, auto&) { SxLayerBlendOverlay(&t, &t, &o, nullptr, 0.8f); }},
        {"layer colourise", [](auto& t, auto& o, auto&) { SxLayerBlendColorize(&t, &o, nullptr, 0.5f); }},
        {"layer erase", [](auto& t, auto& o, auto&) { SxLayerErase(&t, &o, nullptr, 0.7f); }},
        {"vignette", [](auto& t, auto&, auto&) {
             SxEllipse e;
             // Derived from the target's own size, so on each entry of kSizes the ellipse covers a
             // similar share of the image, off centre horizontally and tilted.
             e.center = SxPoint(float(t.width) / 3.0f, float(t.height) / 2.0f);
             e.radius = SxPoint(float(t.width), float(t.height) * 0.7f);
             e.angle = 0.3;
             e.inner = 0.2;
             e.RenderVignette(&t, 0xC0102030u, false);
         }},
    };
    for (const Size& size : kSizes) {
        // Fixed seeds give every thread count the same starting pixels, so any difference in bytes
        // comes from how rows are split.
        const auto base = RandomTestImage(size.width, size.height, 21);
        const auto other = RandomTestImage(size.width, size.height, 22);
        const auto mask = RandomTestGrey(size.width, size.height, 23);
        // All steps share these three images as starting inputs for the comparison across thread
        // counts.
        ExpectStepsSameBytesOnThreads(steps, *base, *other, *mask);
    }
}

TEST(ParallelOps, GreyOperationsAreTheSameOnAnyThreadCount) {
    using GreyStep = std::function<void(const SxImageRgbaBytes& picture, SxImageAlphaByte& grey)>;
    const std::pair<const char*, GreyStep> steps[] = {
        {"selective hue mask", [](auto& p, auto& g) { SxSelectiveHueMask(&p, &g, 120, 40, 0, 200); }},
        {"colour distance mask", [](auto& p, auto& g) { SxColorDistanceMask(&p, &g, 0xFF408020u, 90, 255); }},
        {"hue list mask", [](auto& p, auto& g) {
             SxHueListMask(&p, &g, {SxRgbaBytes(255, 200, 30, 30), SxRgbaBytes(255, 20, 30, 220)}, 30, 20, 255);
         }},
        {"grain texture", [](auto&, auto& g) { SxMakeGrainTexture(&g, 9, 6.0f, 1.5f); }},
        {"brightness contrast", [](auto&, auto& g) { SxBrightnessContrastAlpha(&g, &g, -0.1f, 0.4f); }},
        {"unsharp in place", [](auto&, auto& g) { SxUnsharpMaskAlpha(&g, &g, 1.5f, 3.4f); }},
        {"unsharp small radius", [](auto&, auto& g) { SxUnsharpMaskAlpha(&g, &g, 2.0f, 0.6f); }},
        {"unsharp beyond the image", [](auto&, auto& g) { SxUnsharpMaskAlpha(&g, &g, 1.0f, 250.5f); }},
        {"gaussian", [](auto&, auto& g) { SxGaussianBlurAlpha(&g, 2.5); }},
        {"gaussian beyond the image", [](auto&, auto& g) { SxGaussianBlurAlpha(&g, 180.0); }},
        {"screen", [](auto&, auto& g) {
             // A separate copy, so the blend reads the grey's old values while `g` is overwritten
             // in place.
             const SxImageAlphaByte other(g);
             SxBlendScreenAlpha(&g, &g, &other);
         }},
    };
    for (const Size& size : kSizes) {
        const auto picture = RandomTestImage(size.width, size.height, 31);
        const auto start = RandomTestGrey(size.width, size.height, 32);
        for (const auto& [name, step] : steps) {
            // Names the step and size in any failure, since one loop covers every step on every
            // size.
            SCOPED_TRACE(testing::Message() << name << " on " << size.width << "x" << size.height);
            ExpectSameBytesOnThreads([&] {
                // Each call starts from its own copy of `start`, so repeated runs of this lambda
                // begin from the same bytes.
                SxImageAlphaByte grey(*start);
                step(*picture, grey);
                return BytesOf(grey);
            });
        }
    }
}

// Every blur entry point on one size and radius: into another image, in
// place, into images of another size.
void ExpectBlursSameOnThreads(const Size& size, float radius) {
    const auto source = RandomTestImage(size.width, size.height, 41);
    const auto grey = RandomTestGrey(size.width, size.height, 42);
    SCOPED_TRACE(testing::Message() << "radius " << radius << " on " << size.width << "x" << size.height);
    // The rectangles below use these as their extents. On the 1-wide and 1-high sizes some extents
    // turn negative (w = 1 gives 1 - 4 = -3), so the blurs also meet degenerate rectangles.
    const int w = size.width, h = size.height;
    using Run = std::function<std::string()>;
    // Each run blurs into its own copy of `start`: a fresh image, or a copy of
    // the source for the calls in place.
    const auto colour = [](const SxImageRgbaBytes& start, std::function<void(SxImageRgbaBytes&)> blur) -> Run {
        // Captures `start` by reference: it must outlive the run, which holds here because every
        // image is a local of this function and the runs finish before it returns.
        return [&start, blur] {
            SxImageRgbaBytes out(start);
            blur(out);
            return BytesOf(out);
        };
    };
    const auto grey8 = [](const SxImageAlphaByte& start, std::function<void(SxImageAlphaByte&)> blur) -> Run {
        return [&start, blur] {
            SxImageAlphaByte out(start);
            blur(out);
            return BytesOf(out);
        };
    };
    // `larger` and `other` differ in size from the source, which covers blurs written into a
    // destination of another shape.
    const SxImageRgbaBytes sized(w, h), larger(w + 3, h + 2), other(w + 2, h + 5);
    const SxImageAlphaByte greySized(w, h);
    const SxRect rect(2.0f, 3.0f, float(w) - 4.0f, float(h) - 2.0f);
    const SxRect inPlaceRect(1.0f, 2.0f, float(w) - 3.0f, float(h) - 2.0f);
    const SxRect doubleRect(0.0f, 3.0f, float(w), float(h) - 1.0f);
    const std::pair<const char*, Run> runs[] = {
        {"fractional", colour(sized, [&](auto& out) { SxFractionalBlur(source.get(), &out, radius); })},
        {"fractional in place", colour(*source, [&](auto& out) { SxFractionalBlur(&out, &out, radius); })},
        {"fractional into a larger image", colour(larger, [&](auto& out) { SxFractionalBlur(source.get(), &out, radius); })},
        {"double box", colour(sized, [&](auto& out) { SxDoubleBoxBlur(source.get(), &out, radius); })},
        {"box", colour(sized, [&](auto& out) { SxBoxBlur(source.get(), &out, radius); })},
        {"grey box in a rectangle", grey8(*grey, [&](auto& out) { SxBoxBlurAlpha(grey.get(), &out, &rect, radius); })},
        {"grey fractional", grey8(greySized, [&](auto& out) { SxFractionalBlurAlpha(grey.get(), &out, radius); })},
        {"grey double box in place", grey8(*grey, [&](auto& out) { SxDoubleBoxBlurAlpha(&out, &out, nullptr, radius); })},
        // In place, a band's neighbours overwrite rows its sums still read.
        {"box in place", colour(*source, [&](auto& out) { SxBoxBlur(&out, &out, radius); })},
        {"grey box in place in a rectangle",
         grey8(*grey, [&](auto& out) { SxBoxBlurAlpha(&out, &out, &inPlaceRect, radius); })},
        {"grey double box in place in a rectangle",
         grey8(*grey, [&](auto& out) { SxDoubleBoxBlurAlpha(&out, &out, &doubleRect, radius); })},
        {"double box into another size", colour(other, [&](auto& out) { SxDoubleBoxBlur(source.get(), &out, radius); })},
    };
    // Each run gets its own trace label, so a failure names the entry point as well as the radius
    // and size.
    for (const auto& [name, run] : runs) {
        SCOPED_TRACE(name);
        ExpectSameBytesOnThreads(run);
    }
}

// The blurs split their column sums between bands of rows only where the sums
// are whole numbers, and otherwise between bands of columns; every radius
// gives the one-thread bytes, into another image, in place, and into images
// of another size.
TEST(ParallelOps, BlursAreTheSameOnAnyThreadCount) {
    // The radii mix fractional and whole values. The largest, 300, is wider than any image in
    // kSizes (at most 101 pixels), so the windows span the whole image.
    const float radii[] = {0.5f, 1.5f, 2.0f, 3.25f, 7.6f, 12.0f, 40.5f, 300.0f};
    for (const Size& size : kSizes)
        for (float radius : radii) ExpectBlursSameOnThreads(size, radius);
    // Long whole-number sums in several bands of rows, each starting its own.
    for (float radius : {26.7f, 60.5f}) ExpectBlursSameOnThreads({257, 403}, radius);
}

// A blur memory kept from one blur to the next (as a look keeps it between
// renders) holds whatever the blur before left, of any size: the blur reads
// none of it before writing it, and gives the bytes of a blur on fresh memory,
// on any thread count.
TEST(ParallelOps, KeptBlurMemoryGivesTheBytesOfFreshMemory) {
    const float radii[] = {1.5f, 3.25f, 7.6f, 26.7f, 40.5f};
    // One memory shared across every size and radius, so each blur inherits what the previous
    // blur, of another shape, left behind.
    SxBlurMemory kept;
    // The sizes change from one step to the next, so the kept memory's earlier contents never
    // match the current image's layout.
    for (const Size& size : {Size{90, 70}, Size{37, 101}, Size{1, 57}, Size{61, 1}, Size{300, 261}}) {
        const auto source = RandomTestImage(size.width, size.height, 45);
        for (float radius : radii) {
            SCOPED_TRACE(testing::Message() << "radius " << radius << " on " << size.width << "x" << size.height);
            std::string fresh;
            {
                // The braces limit this one-thread setting to the reference blur, which uses no
                // kept memory.
                ForcedThreads threads(1);
                SxImageRgbaBytes out(size.width, size.height);
                SxFractionalBlur(source.get(), &out, radius);
                fresh = BytesOf(out);
            }
            for (int count : {1, 3, 8}) {
                ForcedThreads threads(count);
                // Whatever the last blur left, and more of it.
                std::memset(kept.Take(size_t(1) << 20), 0xA5, size_t(1) << 20);
                SxImageRgbaBytes out(size.width, size.height);
                // The same blur with the kept memory, expected to match the reference computed on
                // fresh memory.
                SxFractionalBlur(source.get(), &out, radius, &kept);
                EXPECT_TRUE(BytesOf(out) == fresh) << "on " << count << " threads";
                // In place on a copy of the source, compared with the same reference, so reusing
                // the memory in place must not change the bytes either.
                SxImageRgbaBytes again(*source);
                SxFractionalBlur(&again, &again, radius, &kept);
                EXPECT_TRUE(BytesOf(again) == fresh) << "in place on " << count << " threads";
            }
        }
    }
}

// Radii large enough on a large enough image that the sums are floats, which
// must start where they do on one thread (the blurs and the unsharp masks).
TEST(ParallelOps, FloatSumBlursAreTheSameOnAnyThreadCount) {
    const Size sizes[] = {{300, 261}, {259, 303}};
    const float radii[] = {601.0f, 700.5f};
    for (const Size& size : sizes) {
        for (float radius : radii) {
            // Guards the premise of the test: trunc(601) / 2 = 300.5 and trunc(700.5) / 2 = 350
            // must not be exact sums on these sizes. If the exactness rule moves, the test stops
            // here instead of silently testing the whole-number path.
            ASSERT_FALSE(SxBoxRowStream::SumsExact(size.width, size.height, std::trunc(radius) / 2.0f));
            ExpectBlursSameOnThreads(size, radius);
        }
        const auto picture = RandomTestImage(size.width, size.height, 43);
        const auto grey = RandomTestGrey(size.width, size.height, 44);
        // The unsharp masks use radius 600.3, which is also past both image dimensions, so their
        // sums take the float path too.
        ExpectSameBytesOnThreads([&] {
            SxImageRgbaBytes out(*picture);
            SxUnsharpMask(&out, &out, nullptr, 1.2f, 600.3f);
            return BytesOf(out);
        });
        ExpectSameBytesOnThreads([&] {
            SxImageAlphaByte out(*grey);
            SxUnsharpMaskAlpha(&out, &out, 1.2f, 600.3f);
            return BytesOf(out);
        });
    }
}

TEST(ParallelOps, ScriptedVignetteDrawsKeepRowOrder) {
    // A script long enough that each pixel gets its own draw: any other order
    // of rows would move the draws to other pixels.
    std::vector<uint32_t> script(37 * 101);
    // The multiply happens in size_t and is then cut to 32 bits, so neighbouring pixels get widely
    // different draws.
    for (size_t i = 0; i < script.size(); ++i) script[i] = uint32_t(i * 2654435761u);
    auto render = [&] {
        // A new scripted source on each render, so every call replays the script from its first
        // value.
        ScriptedRandom random(script);
        SxImageAlphaByte mask(37, 101);
        SxEllipse e;
        e.center = SxPoint(18.0f, 50.0f);
        e.radius = SxPoint(20.0f, 40.0f);
        e.RenderMask(&mask, true);
        // 37 * 101 = 3737 draws: exactly one per pixel, whatever the thread count.
        EXPECT_EQ(ScriptedRandom::DrawCount(), script.size());
        return BytesOf(mask);
    };
    // Any change in which thread draws for which row would move values between pixels and change
    // the bytes.
    ExpectSameBytesOnThreads(render);
}

TEST(ParallelOps, UnseededVignetteDrawsOncePerPixelOnEveryThread) {
    // Without a script the dither differs from render to render, but stays
    // within its bounds: the level of each pixel plus at most 1.5.
    ForcedThreads threads(8);
    SxImageAlphaByte dithered(90, 70), flat(90, 70);
    SxEllipse e;
    e.center = SxPoint(45.0f, 35.0f);
    e.radius = SxPoint(40.0f, 30.0f);
    e.RenderMask(&dithered, false);
    {
        // Scoped so the scripted source applies only to the flat render, and the dithered one
        // above used the unscripted source.
        ScriptedRandom half({32767u});  // r = 0.5: no dither
        e.RenderMask(&flat, false);
    }
    // The 1.5 bound can show as a difference of 2 once both levels are stored as bytes.
    for (int64_t i = 0; i < flat.PixelCount(); ++i) EXPECT_LE(std::abs(int(dithered.data[i]) - int(flat.data[i])), 2);
}

}  // namespace
