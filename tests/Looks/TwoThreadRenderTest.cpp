#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Looks/SxTwoThreadRender.h"
#include "support/ForcedProcessors.h"
#include "support/TestImages.h"

namespace {


// A picture whose every pixel names its own row: red and green hold the row
// number, blue the column, alpha 255.
std::unique_ptr<SxImageRgbaBytes> RowNumbered(int w, int h) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img->GetRow(y)[x] = SxRgbaBytes(255, uint8_t(y), uint8_t(y >> 8), uint8_t(x));
    }
    return img;
}
int RowOf(const SxRgbaBytes& p) { return p.red | (p.green << 8); }

// Records every hook call. The part hook copies its input into its target
// with alpha set to a number for the call, so the joined picture shows which
// call each row came from and which input row it was rendered from.
class RecordingHooks : public SxTwoThreadRenderHooks {
public:
    struct Call {
        std::string hook;
        SxImageRgbaBytes* target;
        SxImageRgbaBytes* input;
        const SxRgbaBytes* inputPixels;
        int targetHeight;
        int inputHeight;
        bool inputOwnsPixels;
        std::thread::id thread;
        uint8_t tag;
    };
    std::vector<Call> calls;
    std::mutex mutex;
    bool throwInPart = false;

    void PreRender(SxImageRgbaBytes* target, SxImageRgbaBytes* original, float, bool) override {
        Record("pre", target, original);
    }
    void RenderPart(SxImageRgbaBytes* target, SxImageRgbaBytes* input, float, bool) override {
        const uint8_t tag = Record("part", target, input);
        if (throwInPart) throw std::runtime_error("part failed");
        for (int64_t i = 0; i < target->PixelCount(); ++i) {
            SxRgbaBytes p = input->pixels[i];
            p.alpha = tag;
            target->pixels[i] = p;
        }
    }
    void PostRender(SxImageRgbaBytes* target, SxImageRgbaBytes* original, float, bool) override {
        Record("post", target, original);
    }

    std::vector<Call> Parts() const {
        std::vector<Call> parts;
        for (const Call& c : calls)
            if (c.hook == "part") parts.push_back(c);
        return parts;
    }

private:
    uint8_t Record(const char* hook, SxImageRgbaBytes* target, SxImageRgbaBytes* input) {
        std::lock_guard<std::mutex> lock(mutex);
        const uint8_t tag = uint8_t(calls.size() + 1);
        calls.push_back({hook, target, input, input ? input->pixels : nullptr, target->height,
                         input ? input->height : -1, input ? input->ownsData : false, std::this_thread::get_id(),
                         tag});
        return tag;
    }
};

TEST(TwoThreadSplit, Table) {
    struct Case {
        int height, overlapAtOne;
        float scale;
        int half, overlap, upperHeight, lowerStart, lowerHeight;
    } cases[] = {
        {1000, 120, 1.0f, 500, 120, 620, 380, 620},
        {1000, 120, 0.5f, 500, 60, 560, 440, 560},
        {1001, 120, 1.0f, 500, 120, 620, 380, 621},
        {1000, 120, 0.33f, 500, 39, 539, 461, 539},  // 39.6 truncated
        // An overlap beyond the half is held at the half.
        {100, 120, 1.0f, 50, 50, 100, 0, 100},
        {101, 120, 1.0f, 50, 50, 100, 0, 101},
        {3, 120, 1.0f, 1, 1, 2, 0, 3},
        // Scales from hostile documents.
        {1000, 120, std::numeric_limits<float>::quiet_NaN(), 500, 0, 500, 500, 500},
        {1000, 120, std::numeric_limits<float>::infinity(), 500, 500, 1000, 0, 1000},
        {1000, 120, -2.0f, 500, 0, 500, 500, 500},
        {1000, -120, 1.0f, 500, 0, 500, 500, 500},
        {0, 120, 1.0f, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " rows at " + std::to_string(c.scale));
        const SxTwoThreadSplit s = SxSplitForTwoThreads(c.height, c.overlapAtOne, c.scale);
        EXPECT_EQ(s.half, c.half);
        EXPECT_EQ(s.overlap, c.overlap);
        EXPECT_EQ(s.upperHeight, c.upperHeight);
        EXPECT_EQ(s.lowerStart, c.lowerStart);
        EXPECT_EQ(s.lowerHeight, c.lowerHeight);
    }
}

// Two processors: the parts run on two other threads, from views of the
// target's rows, and the joined target takes rows 0 .. half - 1 from the
// upper part and the rest from the lower one, each from its own source row.
TEST(TwoThreadRender, TwoProcessorsSplitAndJoin) {
    struct Case {
        int height;
        float scale;
        int upperHeight, lowerStart, half;
    } cases[] = {
        {1000, 1.0f, 620, 380, 500},
        {1000, 0.5f, 560, 440, 500},
        {1001, 1.0f, 620, 380, 500},
        {100, 1.0f, 100, 0, 50},  // overlap held at the half: stays inside the picture
        {2, 1.0f, 2, 0, 1},
    };
    ForcedProcessors two(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " rows at " + std::to_string(c.scale));
        auto target = RowNumbered(7, c.height);
        const SxRgbaBytes* const targetPixels = target->pixels;
        auto original = RowNumbered(7, c.height);
        RecordingHooks hooks;
        SxRenderInTwoThreads(hooks, target.get(), original.get(), c.scale, false, 120);

        ASSERT_EQ(hooks.calls.size(), 4u);
        EXPECT_EQ(hooks.calls.front().hook, "pre");
        EXPECT_EQ(hooks.calls.back().hook, "post");
        for (const auto* edge : {&hooks.calls.front(), &hooks.calls.back()}) {
            EXPECT_EQ(edge->target, target.get());
            EXPECT_EQ(edge->input, original.get());
            EXPECT_EQ(edge->thread, std::this_thread::get_id());
        }
        const auto parts = hooks.Parts();
        ASSERT_EQ(parts.size(), 2u);
        // The upper part reads from the target's first row; where both do (an
        // overlap of the whole half) the parts are alike and row 0 tells.
        const bool firstIsUpper = c.lowerStart == 0 ? parts[0].tag == target->GetRow(0)[0].alpha
                                                    : parts[0].inputPixels == targetPixels;
        const auto& upper = firstIsUpper ? parts[0] : parts[1];
        const auto& lower = &upper == &parts[0] ? parts[1] : parts[0];
        EXPECT_EQ(upper.inputHeight, c.upperHeight);
        EXPECT_EQ(upper.targetHeight, c.upperHeight);
        EXPECT_EQ(lower.inputPixels, targetPixels + int64_t(c.lowerStart) * 7);
        EXPECT_EQ(lower.inputHeight, c.height - c.lowerStart);
        EXPECT_EQ(lower.targetHeight, c.height - c.lowerStart);
        for (const auto* part : {&upper, &lower}) {
            EXPECT_FALSE(part->inputOwnsPixels);
            EXPECT_NE(part->target, target.get());
            EXPECT_NE(part->thread, std::this_thread::get_id());
        }
        for (int y = 0; y < c.height; ++y) {
            const SxRgbaBytes p = target->GetRow(y)[3];
            ASSERT_EQ(RowOf(p), y) << "row " << y;
            ASSERT_EQ(p.alpha, y < c.half ? upper.tag : lower.tag) << "row " << y;
        }
    }
}

// One processor: one part call with the whole target on the calling thread,
// between the pre- and post-processing. Its input holds the target's pixels
// (as on two processors), in a copy, so the hook may write the target while
// reading its input.
TEST(TwoThreadRender, OneProcessorRendersTheWholePictureFromACopyOfTheTarget) {
    ForcedProcessors one(1);
    auto target = RowNumbered(5, 40);
    const auto before = CopyOf(*target);
    auto original = std::make_unique<SxImageRgbaBytes>(5, 40);  // differs from the target
    RecordingHooks hooks;
    SxRenderInTwoThreads(hooks, target.get(), original.get(), 1.0f, true, 120);
    ASSERT_EQ(hooks.calls.size(), 3u);
    EXPECT_EQ(hooks.calls[0].hook, "pre");
    EXPECT_EQ(hooks.calls[1].hook, "part");
    EXPECT_EQ(hooks.calls[2].hook, "post");
    const auto& part = hooks.calls[1];
    EXPECT_EQ(part.target, target.get());
    EXPECT_NE(part.input, original.get());
    EXPECT_NE(part.inputPixels, target->pixels);
    EXPECT_EQ(part.inputHeight, 40);
    EXPECT_EQ(part.thread, std::this_thread::get_id());
    for (int64_t i = 0; i < target->PixelCount(); ++i) {
        SxRgbaBytes expected = before->pixels[i];
        expected.alpha = part.tag;
        ASSERT_EQ(target->pixels[i], expected) << i;
    }
}

// A one-row picture cannot be split: the one-thread path on any machine.
TEST(TwoThreadRender, OneRowPictureOnOneThread) {
    ForcedProcessors two(2);
    auto target = RowNumbered(9, 1);
    RecordingHooks hooks;
    SxRenderInTwoThreads(hooks, target.get(), nullptr, 1.0f, false, 120);
    ASSERT_EQ(hooks.Parts().size(), 1u);
    EXPECT_EQ(hooks.Parts()[0].target, target.get());
}

TEST(TwoThreadRender, EmptyTargetsCallNoHook) {
    ForcedProcessors two(2);
    RecordingHooks hooks;
    SxRenderInTwoThreads(hooks, nullptr, nullptr, 1.0f, false, 120);
    SxImageRgbaBytes empty;
    SxRenderInTwoThreads(hooks, &empty, nullptr, 1.0f, false, 120);
    SxImageRgbaBytes flat(0, 10);
    SxRenderInTwoThreads(hooks, &flat, nullptr, 1.0f, false, 120);
    EXPECT_TRUE(hooks.calls.empty());
}

// A hook that throws on a worker thread: both threads end, the caller gets
// the exception and the target is left as it was.
TEST(TwoThreadRender, PartFailureReachesTheCaller) {
    ForcedProcessors two(2);
    auto target = RowNumbered(4, 30);
    const auto before = CopyOf(*target);
    RecordingHooks hooks;
    hooks.throwInPart = true;
    EXPECT_THROW(SxRenderInTwoThreads(hooks, target.get(), nullptr, 1.0f, false, 120), std::runtime_error);
    EXPECT_EQ(hooks.Parts().size(), 2u);
    EXPECT_EQ(FirstDifference(*target, *before), "");
}

}  // namespace
