// The two-thread effect base passes the render message on to its hooks; the
// splitting itself is tested with the Qt-free driver in tests/Looks.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Effects/DualCoreEffect.h"
#include "Image/Core/SxImage.h"
#include "support/ForcedProcessors.h"
#include "support/QtTestApp.h"

namespace {


// Records each hook call as "hook height scale" plus " hi" for high resolution, so the test can
// check both the order of the calls and what each one received.
class RecordingEffect : public DualCoreEffect {
public:
    // Starts at 120, the base's own answer; each case sets its own value before rendering.
    int overlap = 120;
    // Guards calls, because the part hook can run on two threads at the same time.
    std::mutex mutex;
    std::vector<std::string> calls;

    int getOverlap() override { return overlap; }
    void PreRenderThreadedEffect(SxImageRgbaBytes* target, SxImageRgbaBytes*, float docScale, bool isHiRes) override {
        // Logs the target's height, so the pre hook is seen to get the whole picture rather than
        // one part.
        Log("pre", target->height, docScale, isHiRes);
    }
    void RenderThreadedEffect(SxImageRgbaBytes* target, SxImageRgbaBytes* input, float docScale,
                              bool isHiRes) override {
        // Logs the input's height, which is the strip the base hands this call; filling the target
        // lets the test confirm the parts together cover every pixel.
        Log("part", input->height, docScale, isHiRes);
        target->Fill(SxMakeColorWord(255, 1, 2, 3));
    }
    void PostProcessRenderThreadedEffect(SxImageRgbaBytes* target, SxImageRgbaBytes*, float docScale,
                                         bool isHiRes) override {
        Log("post", target->height, docScale, isHiRes);
    }

private:
    void Log(const char* hook, int height, float docScale, bool isHiRes) {
        std::lock_guard<std::mutex> lock(mutex);
        // std::to_string prints a float with six decimals, so 0.5f appears as "0.500000" in the
        // expected strings.
        calls.push_back(std::string(hook) + " " + std::to_string(height) + " " + std::to_string(docScale) +
                        (isHiRes ? " hi" : ""));
    }
};

TEST(DualCoreEffect, RenderMessageDrivesTheHooks) {
    TestApplication();
    // The expected part heights trace as half the rows plus half the overlap: 200 / 2 + 120 / 2 =
    // 160 and 200 / 2 + 10 / 2 = 105; with one processor the single part is all 200 rows.
    struct Case {
        int processors, overlap;
        std::vector<std::string> parts;
    } cases[] = {
        {1, 120, {"part 200 0.500000 hi"}},
        {2, 120, {"part 160 0.500000 hi", "part 160 0.500000 hi"}},  // half 100, overlap 60
        {2, 10, {"part 105 0.500000 hi", "part 105 0.500000 hi"}},   // the subclass's overlap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processors);
        // Fixes the processor count the base splits by for this case only, so the cases do not
        // affect one another.
        ForcedProcessors forced(c.processors);
        RecordingEffect effect;
        effect.overlap = c.overlap;
        // Width 3 and height 200, which matches the QSizeF passed to RenderEffect and the 200 in
        // the pre and post entries.
        SxImageRgbaBytes target(3, 200), original(3, 200);
        effect.RenderEffect(&target, &original, 0.5f, SxEllipse(), 1, 1, true, QSizeF(3, 200));
        // Exactly one pre and one post call, with only the part calls between them.
        ASSERT_EQ(effect.calls.size(), c.parts.size() + 2);
        EXPECT_EQ(effect.calls.front(), "pre 200 0.500000 hi");
        EXPECT_EQ(effect.calls.back(), "post 200 0.500000 hi");
        // Both parts log identical strings, so the comparison holds whichever thread finishes
        // first.
        EXPECT_EQ(std::vector<std::string>(effect.calls.begin() + 1, effect.calls.end() - 1), c.parts);
        for (int64_t i = 0; i < target.PixelCount(); ++i) ASSERT_EQ(SxLoadWord(target.pixels + i), SxMakeColorWord(255, 1, 2, 3));
    }
}

TEST(DualCoreEffect, BaseAnswers) {
    TestApplication();
    DualCoreEffect effect;
    // The base's overlap, which RecordingEffect mirrors as its default.
    EXPECT_EQ(effect.getOverlap(), 120);
    // The base hooks do nothing: the target keeps its pixels.
    ForcedProcessors two(2);
    // The target also serves as the input, and two forced processors make the split path run;
    // unchanged pixels show that the base part hook writes nothing.
    SxImageRgbaBytes target(2, 50);
    target.Fill(0x11223344u);
    effect.RenderEffect(&target, &target, 1.0f, SxEllipse(), 1, 1, false, QSizeF(2, 50));
    for (int64_t i = 0; i < target.PixelCount(); ++i) ASSERT_EQ(SxLoadWord(target.pixels + i), 0x11223344u);
}

}  // namespace
