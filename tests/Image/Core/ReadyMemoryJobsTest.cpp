// Memory made ready by background jobs while other threads work: the ready
// store filled by several jobs at once (an idle one among them) while
// pictures take its buffers and it is dropped, idle work that takes the
// place of running idle work (whose report is then not made), and a layer's
// pages mapped in by a job while the render reads the layer and the painter
// writes it, until the render stops the job. Every picture still comes
// zeroed, and every byte written stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Foundation/Scheduler.h"
#include "Foundation/SxJobs.h"
#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxImage.h"
#include "Image/Core/SxReadyPixels.h"

namespace {

bool AllZero(const uint8_t* p, size_t bytes) { return std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; }); }

TEST(ReadyMemoryJobs, TheStoreIsFilledByJobsWhilePicturesTakeItsBuffersAndItIsDropped) {
    SxDropReadyPixels();
    const int width = 2048, height = 2048;  // 16 MiB a picture: the store's smallest
    const size_t bytes = size_t(width) * height * 4;
    std::atomic<int> made{0};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<SxJob> jobs;
        jobs.push_back(SxStartJob("sx-test-ahead", SxJobPriority::Idle,
                                  [&](const SxJobStop&) { made += SxPrepareReadyPixels(bytes, 3); }));
        for (int i = 0; i < 2; ++i)
            jobs.push_back(SxStartJob("sx-test-render", SxJobPriority::Normal,
                                      [&](const SxJobStop&) { made += SxPrepareReadyPixels(bytes, 1); }));
        // Meanwhile pictures of that size come and go, and the store is
        // dropped once (an open of another photo).
        for (int i = 0; i < 6; ++i) {
            SxImageRgbaBytes picture(width, height);
            ASSERT_NE(picture.pixels, nullptr);
            EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(picture.pixels), bytes)) << i;
            picture.SetPixel(SxMakeColorWord(255, 1, 2, 3), i, i);  // dirtied before it goes
            EXPECT_LE(SxReadyPixelBytes(), kSxReadyPixelLimit);
            if (i == 3) SxDropReadyPixels();
        }
        jobs.clear();  // waits for each
        EXPECT_LE(SxReadyPixelBuffers(bytes), 5);
        // What the jobs kept comes zeroed too.
        std::vector<std::unique_ptr<SxImageRgbaBytes>> kept;
        for (int i = SxReadyPixelBuffers(bytes); i > 0; --i) {
            kept.push_back(std::make_unique<SxImageRgbaBytes>(width, height));
            EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(kept.back()->pixels), bytes));
        }
        EXPECT_EQ(SxReadyPixelBuffers(bytes), 0);
    }
    EXPECT_GT(made.load(), 0);
    SxDropReadyPixels();
}

// Idle work asked for while earlier idle work runs takes its place: the
// earlier work stops at its next buffer and its report, posted when it
// ends, does nothing; the later work's report is made, once.
TEST(ReadyMemoryJobs, IdleWorkTakesThePlaceOfRunningIdleWorkWhoseReportIsNotMade) {
    const size_t bytes = size_t(16) << 20;
    ManualScheduler scheduler;
    SxReadyWork work;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        SxDropReadyPixels();
        int first = 0, second = 0;
        work.Make({{bytes, 6}}, SxReadyWhen::Idle, &scheduler, [&first] { ++first; });
        ASSERT_TRUE(work.Making(SxReadyWhen::Idle)) << "six fresh buffers take a while";
        work.Make({{bytes, 2}}, SxReadyWhen::Idle, &scheduler, [&second] { ++second; });
        work.Wait();
        EXPECT_FALSE(work.Making(SxReadyWhen::Idle));
        EXPECT_EQ(scheduler.runAll(), 2u) << "both have ended";
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 1);
        EXPECT_GE(SxReadyPixelBuffers(bytes), 2) << "the later work made what it asks for";
    }
    SxDropReadyPixels();
}

TEST(ReadyMemoryJobs, ALayersPagesAreMappedInByAJobWhileOthersReadAndWriteIt) {
    const size_t bytes = size_t(48) << 20;
    auto* buffer = static_cast<uint8_t*>(SxMapPixels(bytes));
    ASSERT_NE(buffer, nullptr);
    std::atomic<bool> began{false};
    SxJob pages = SxStartJob("sx-test-pages", SxJobPriority::Normal, [&](const SxJobStop& stop) {
        began.store(true);
        SxMapInPagesOf(buffer, bytes, stop);
    });
    while (!began.load()) {
    }
    // The render reads the whole layer while the painter writes its start.
    const size_t painted = (size_t(5) << 20) + 77;
    SxJob painter = SxStartJob("sx-test-paint", SxJobPriority::Normal, [&](const SxJobStop&) {
        for (size_t i = 0; i < painted; ++i) buffer[i] = uint8_t(1 + i % 253);
    });
    EXPECT_TRUE(AllZero(buffer + painted, bytes - painted));
    painter.Wait();
    pages.Cancel();  // the render has read it
    pages.Wait();
    for (size_t i = 0; i < painted; ++i) ASSERT_EQ(buffer[i], 1 + i % 253) << i;
    EXPECT_TRUE(AllZero(buffer + painted, bytes - painted));
    pages.End();
    EXPECT_TRUE(SxUnmapPixels(buffer));
}

}  // namespace
