// Running out of memory anywhere in an operation of the image library,
// threaded ones included: std::bad_alloc reaches the caller (after both
// halves of a two-thread operation have ended) and the image is as it was,
// never half processed and never silently left alone.

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "Image/Filters/SxMaskSmooth.h"
#include "Image/Filters/SxOilPaint.h"
#include "Image/Filters/SxTensorSmooth.h"
#include "Image/Filters/SxWatershedColor.h"
#include "Image/Operations/SxBlurMore.h"
#include "Image/Operations/SxMedian.h"
#include "Image/Operations/SxMedianWindow.h"
#include "Image/Operations/SxTextureOps.h"
#include "Image/Operations/SxToneOps.h"
#include "support/ForcedProcessors.h"
#include "support/ForcedThreads.h"
#include "support/RandomImages.h"
#include "support/RefusedAllocations.h"

namespace {

// Each step is handed to ExpectUntouchedOrDone together with the input. The count it returns must
// be positive, because zero is reported as the step never needing pixel memory.
TEST(OutOfMemory, ColourOperationsThrowWithTheImageAsItWas) {
    // This grey mask is captured by reference in the masked oil paint step and outlives the loops
    // that use it.
    const auto mask = RandomTestGrey(9, 9, 7);
    using Step = std::function<void(SxImageRgbaBytes&)>;
    const std::pair<const char*, Step> steps[] = {
        {"soft glow", [](auto& t) { SxSoftGlow(&t, 0xFF2080C0u, 0.4f, 6.0f, 0.3f, 0.8f); }},
        {"soft glow, wide", [](auto& t) { SxSoftGlow(&t, 0xFF2080C0u, 0.4f, 40.0f, 0.3f, 0.8f); }},
        {"highlight glow", [](auto& t) { SxHighlightGlow(nullptr, &t, 0xFFFFE0C0u, 0.3f, 8.0f, 0.7f); }},
        {"motion blur in place", [](auto& t) { SxMotionBlur(&t, &t, 9.0f, 30.0f); }},
        {"median window in place", [](auto& t) { SxMedianWindowFilter(t, t, 2, 128, true); }},
        {"colour median", [](auto& t) { SxMedianFilterColor(&t, &t, 3); }},
        {"colour median on two threads", [](auto& t) { SxMedianFilterColorTwoThreads(&t, 3); }},
        {"oil paint", [](auto& t) { SxOilify(&t, 5.0f); }},
        {"oil paint with a mask on two threads",
         [&](auto& t) {
             // The forced processor count lives only for this call, so the other steps run without
             // it.
             ForcedProcessors two(2);
             SxOilifyWithMaskThreaded(&t, mask.get(), 5.0f);
         }},
        {"watershed on two threads", [](auto& t) { SxWatershedColorSegment(&t, true, 0.05f, 0.5f); }},
        {"oriented smoothing", [](auto& t) { SxOrientedSmoothRgba(&t, 0.5f); }},
        {"canvas", [](auto& t) { SxCanvasEffect(&t, &t, 4.0f); }},
    };
    // The odd, unequal sides make rows and columns split unevenly between threads.
    const auto input = RandomTestImage(83, 97, 11);
    // Every step runs once with one forced thread and once with three, and SCOPED_TRACE names the
    // step and the count in any failure.
    for (int threads : {1, 3}) {
        ForcedThreads forced(threads);
        for (const auto& [name, step] : steps) {
            SCOPED_TRACE(testing::Message() << name << " on " << threads << " threads");
            EXPECT_GT(ExpectUntouchedOrDone(*input, step), 0) << "never needed pixel memory";
        }
    }
}

// The same check applied to operations on grey masks.
TEST(OutOfMemory, GreyOperationsThrowWithTheMaskAsItWas) {
    using Step = std::function<void(SxImageAlphaByte&)>;
    const std::pair<const char*, Step> steps[] = {
        {"grey median on two threads", [](auto& t) { SxMedianFilterAlphaTwoThreads(&t, 2); }},
        {"mask smoothing with a median", [](auto& t) { SxSmoothMask(&t, true, 1, 2, 0.5f, 1.0f); }},
    };
    // The grey input uses its own odd sides and seed.
    const auto input = RandomTestGrey(71, 89, 13);
    for (int threads : {1, 3}) {
        ForcedThreads forced(threads);
        for (const auto& [name, step] : steps) {
            SCOPED_TRACE(testing::Message() << name << " on " << threads << " threads");
            EXPECT_GT(ExpectUntouchedOrDone(*input, step), 0) << "never needed pixel memory";
        }
    }
}

}  // namespace
