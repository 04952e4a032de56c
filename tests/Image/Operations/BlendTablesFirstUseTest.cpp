// The blend tables, the luminance ramps and the noise hash tables are built
// on first use. Nothing here calls an init function first: every reader must
// build what it reads, also when several threads read at the same time.
// (ctest runs each test in a process of its own, so each test is a first use.)

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Image/Operations/SxBlendTables.h"
#include "Image/Operations/SxNoise.h"

namespace {

template <typename Fn>
void OnThreads(int n, Fn fn) {
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back(fn);
    for (auto& t : threads) t.join();
}

}  // namespace

TEST(FirstUse, OverlayPixelBuildsTheRampsItReads) {
    SxRgbaBytes d(77, 200, 200, 200);
    SxOverlayPixel(&d, SxRgbaBytes(255, 200, 100, 0));
    EXPECT_EQ(d, SxRgbaBytes(255, 230, 187, 145));
}

TEST(FirstUse, OverlayPixelOpacityBuildsTheRampsItReads) {
    SxRgbaBytes d(77, 200, 200, 200);
    SxOverlayPixelOpacity(&d, SxRgbaBytes(255, 200, 100, 0), 1.0f);
    EXPECT_EQ(d, SxRgbaBytes(77, 230, 187, 145));
}

TEST(FirstUse, BlendPixelOverBuildsTheTables) {
    SxRgbaBytes d(255, 255, 255, 255);
    SxBlendPixelOver(&d, SxRgbaBytes(43, 0, 0, 0));
    EXPECT_EQ(d, SxRgbaBytes(255, 212, 212, 212));
}

TEST(FirstUse, ConcurrentFirstReadersSeeCompleteTables) {
    std::atomic<int> wrong{0};
    OnThreads(8, [&] {
        for (int i = 0; i < 200; ++i) {
            SxRgbaBytes d(77, 200, 200, 200);
            SxOverlayPixel(&d, SxRgbaBytes(255, 200, 100, 0));
            SxRgbaBytes e(255, 255, 255, 255);
            SxBlendPixelOver(&e, SxRgbaBytes(43, 0, 0, 0));
            if (!(d == SxRgbaBytes(255, 230, 187, 145)) || !(e == SxRgbaBytes(255, 212, 212, 212))) ++wrong;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

TEST(FirstUse, ConcurrentFirstHashesAgree) {
    std::vector<uint32_t> seen(8);
    int slot = 0;
    std::mutex m;
    OnThreads(8, [&] {
        const uint32_t h = SxNoiseHash(12345, 678);
        std::lock_guard<std::mutex> lock(m);
        seen[size_t(slot++)] = h;
    });
    for (uint32_t h : seen) EXPECT_EQ(h, seen[0]);
    EXPECT_EQ(SxNoiseHash(12345, 678), seen[0]);
}
