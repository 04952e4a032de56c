// The largest pixel buffers have mappings of their own on huge-page
// boundaries: they still come zeroed, copy like any other, and go back to the
// system when freed; every other buffer stays with calloc and free.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "Foundation/SxSystem.h"
#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxReadyPixels.h"
#include "Image/Core/SxImage.h"
#include "support/Waiting.h"

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

bool Mapped(const void* p) {
    unsigned char resident = 0;
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(4095));
    return mincore(page, 1, &resident) == 0 || errno != ENOMEM;
}

bool AllZero(const uint8_t* p, size_t bytes) { return std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; }); }

TEST(Allocation, BuffersFromTheThresholdUpHaveAlignedMappingsOfTheirOwn) {
    struct Case {
        int width, height;
        bool ownMapping;
    };
    // 2048 x 2048 colour pixels are exactly the threshold's 16 MiB.
    const Case cases[] = {{2048, 2048, true}, {2047, 2048, false}, {2049, 2048, true}, {6000, 4000, true}, {64, 64, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const size_t bytes = size_t(c.width) * size_t(c.height) * 4;
        SxImageRgbaBytes image(c.width, c.height);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(image.pixels);
        EXPECT_TRUE(AllZero(p, bytes));
        // Whether the buffer is a mapping of its own is asked of the door that
        // made it: a buffer from calloc may land on a huge-page boundary by
        // chance (the race detector's allocator maps large blocks itself).
        EXPECT_EQ(SxHugePageMappingLength(p) != 0, c.ownMapping);
        if (c.ownMapping) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePage, 0u);
        }
        // A copy of the buffer holds the same bytes, and writing it leaves the original alone.
        image.pixels[image.PixelCount() - 1] = SxRgbaBytes(1, 2, 3, 4);
        image.pixels[0] = SxRgbaBytes(5, 6, 7, 8);
        std::unique_ptr<SxImageRgbaBytes> copy(image.Clone());
        EXPECT_NE(copy->pixels, image.pixels);
        EXPECT_EQ(std::memcmp(copy->pixels, image.pixels, bytes), 0);
        copy->pixels[1] = SxRgbaBytes(9, 9, 9, 9);
        EXPECT_EQ(SxLoadWord(image.pixels + 1), 0u);
    }
}

TEST(Allocation, FreeingAnOwnMappingGivesItBackAndOtherPointersAreNotUnmapped) {
    uint8_t* big = SxAllocPixels<uint8_t>(kSxOwnMappingBytes, 1);
    ASSERT_TRUE(Mapped(big));
    big[kSxOwnMappingBytes - 1] = 1;
    SxFreePixels(big);
    EXPECT_FALSE(Mapped(big));
    EXPECT_FALSE(SxUnmapPixels(big));  // already gone: not unmapped twice

    uint8_t* small = SxAllocPixels<uint8_t>(100, 1);
    EXPECT_FALSE(SxUnmapPixels(small));
    int onStack = 0;
    EXPECT_FALSE(SxUnmapPixels(&onStack));
    SxFreePixels(small);
    SxFreePixels<uint8_t>(nullptr);
}

TEST(Allocation, OwnMappingsMayBeTakenAndFreedOnSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int round = 0; round < 8; ++round) {
                SxImageAlphaByte a(int(kSxOwnMappingBytes) + t * 4096 + round, 1);
                SxImageAlphaByte b(a);
                a.data[round] = uint8_t(t + 1);
                EXPECT_EQ(b.data[round], 0);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}


// The pages of [p, p + bytes) that are mapped in.
size_t ResidentPages(const void* p, size_t bytes) {
    const size_t page = 4096;
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(p), bytes, resident.data()) != 0) return 0;
    return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }));
}

// Buffers made ready ahead are handed out, zeroed and mapped in, by the next
// allocations of their length; other lengths map afresh, and dropping them
// gives them back.
TEST(Allocation, ReadyBuffersAreTakenByAllocationsOfTheirLength) {
    SxDropReadyPixels();
    const int width = 3000, height = 2000;  // 24 000 000 bytes: 12 huge pages rounded up
    const size_t bytes = size_t(width) * height * 4;
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    const size_t pages = length / 4096;
    EXPECT_EQ(SxPrepareReadyPixels(bytes, 2), 2);
    EXPECT_EQ(SxReadyPixelBytes(), 2 * length);
    // Any byte count that rounds to their length finds them.
    EXPECT_EQ(SxReadyPixelBuffers(bytes), 2);
    EXPECT_EQ(SxReadyPixelBuffers(length), 2);
    EXPECT_EQ(SxReadyPixelBuffers(length + 1), 0);
    EXPECT_EQ(SxReadyPixelBuffers(0), 0);
    EXPECT_EQ(SxPrepareReadyPixels(kSxOwnMappingBytes - 1, 1), 0) << "small buffers stay with calloc";
    EXPECT_EQ(SxPrepareReadyPixels(kSxReadyPixelLimit + 1, 1), 0);

    {
        SxImageRgbaBytes first(width, height), second(width, height);
        EXPECT_EQ(SxReadyPixelBytes(), 0u);
        EXPECT_EQ(SxReadyPixelBuffers(bytes), 0);
        for (const SxImageRgbaBytes* image : {&first, &second}) {
            EXPECT_EQ(ResidentPages(image->pixels, length), pages) << "mapped in beforehand";
            EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(image->pixels), bytes));
        }
        SxImageRgbaBytes fresh(width, height);
        EXPECT_EQ(ResidentPages(fresh.pixels, length), 0u) << "none left: a fresh mapping";
    }

    // Another length leaves them kept; the limit caps what is kept.
    ASSERT_EQ(SxPrepareReadyPixels(bytes, 1), 1);
    {
        SxImageRgbaBytes other(width, height + 300);
        EXPECT_EQ(ResidentPages(other.pixels, size_t(width) * (height + 300) * 4), 0u);
        EXPECT_EQ(SxReadyPixelBytes(), length);
    }
    EXPECT_EQ(SxPrepareReadyPixels(bytes, 1000), int(kSxReadyPixelLimit / length) - 1);
    EXPECT_LE(SxReadyPixelBytes(), kSxReadyPixelLimit);
    SxDropReadyPixels();
    EXPECT_EQ(SxReadyPixelBytes(), 0u);
    SxImageRgbaBytes after(width, height);
    EXPECT_EQ(ResidentPages(after.pixels, length), 0u);
}

// When the system has no memory for an allocation, the buffers kept ready go
// back to it and the allocation is tried once more; memory has run out only
// when that try fails too, or when nothing was ready to give back.
TEST(Allocation, ARefusedAllocationGivesTheReadyBuffersBackAndTriesOnceMore) {
    struct Case {
        const char* name;
        bool ready;
        int64_t refusals;
        int width, height;
        bool succeeds;
    };
    const Case cases[] = {
        {"small, ready buffers, refused once", true, 1, 64, 64, true},
        {"own mapping, ready buffers of another length, refused once", true, 1, 4096, 2048, true},
        {"nothing ready, refused once", false, 1, 64, 64, false},
        {"ready buffers, refused twice", true, 2, 64, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SxDropReadyPixels();
        if (c.ready) {
            ASSERT_EQ(SxPrepareReadyPixels(kSxOwnMappingBytes, 2), 2);
        }
        bool threw = false;
        SxRefusePixelAllocationsAfter(0, c.refusals);
        try {
            SxImageRgbaBytes image(c.width, c.height);
            EXPECT_TRUE(AllZero(reinterpret_cast<const uint8_t*>(image.pixels), size_t(image.PixelCount()) * 4));
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        SxRefusePixelAllocationsAfter(-1);
        EXPECT_EQ(threw, !c.succeeds);
        EXPECT_EQ(SxReadyPixelBytes(), 0u) << "given back";
    }
}

// The store's workers make ready what a plan asks for beyond what is ready
// already (entries of one length add up; small lengths stay with calloc),
// both soon and while idle; work asked for before a drop keeps nothing.
TEST(Allocation, TheStoreMakesReadyWhatAPlanAsksForBeyondWhatIsReady) {
    SxDropReadyPixels();
    const size_t bytes = size_t(3000) * 2000 * 4;
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    ASSERT_EQ(SxPrepareReadyPixels(bytes, 1), 1);
    SxReadyWork work;
    work.Make({{bytes, 2}, {kSxOwnMappingBytes - 1, 3}, {bytes, 1}}, SxReadyWhen::Soon);
    work.Wait();
    EXPECT_EQ(SxReadyPixelBuffers(bytes), 3);
    EXPECT_EQ(SxReadyPixelBytes(), 3 * length);
    work.Make({{bytes, 4}, {kSxOwnMappingBytes, 1}}, SxReadyWhen::Idle);
    work.Wait();
    EXPECT_FALSE(work.Making(SxReadyWhen::Idle));
    EXPECT_EQ(SxReadyPixelBuffers(bytes), 4);
    EXPECT_EQ(SxReadyPixelBuffers(kSxOwnMappingBytes), 1);
    {
        SxImageRgbaBytes taken(3000, 2000);
        EXPECT_EQ(ResidentPages(taken.pixels, length), length / 4096);
    }
    for (const SxReadyWhen when : {SxReadyWhen::Soon, SxReadyWhen::Idle}) {
        SxDropReadyPixels();
        work.Make({{bytes, 2}}, when);
        SxDropReadyPixels();
        work.Wait();
        EXPECT_EQ(SxReadyPixelBytes(), 0u);
    }
}

// While the user waits for an action, the idle work stands still and makes
// nothing ready; it goes on once the last hold goes. Soon work is never
// held, and a drop ends held work as it ends any.
TEST(Allocation, IdleWorkStandsStillWhileAnActionHoldsIt) {
    using namespace std::chrono_literals;
    SxDropReadyPixels();
    const size_t bytes = kSxOwnMappingBytes;
    SxReadyWork work;
    {
        const SxReadyHold action;
        work.Make({{bytes, 1}}, SxReadyWhen::Soon);
        work.Wait();
        EXPECT_EQ(SxReadyPixelBuffers(bytes), 1);
        work.Make({{bytes, 3}}, SxReadyWhen::Idle);
        {
            const SxReadyHold nested;
            std::this_thread::sleep_for(300ms);
        }
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(work.Making(SxReadyWhen::Idle));
        EXPECT_EQ(SxReadyPixelBuffers(bytes), 1);
    }
    work.Wait();
    EXPECT_EQ(SxReadyPixelBuffers(bytes), 3);
    {
        const SxReadyHold action;
        SxDropReadyPixels();
        work.Make({{bytes, 2}}, SxReadyWhen::Idle);
        std::this_thread::sleep_for(50ms);
        SxDropReadyPixels();
        work.Wait();
        EXPECT_EQ(SxReadyPixelBytes(), 0u);
    }
}

}  // namespace

// Pages mapped in ahead of a writer filling a fresh buffer from its start:
// what the writer wrote stays as written wherever the two meet, and the end
// of the buffer, which the writer reaches last, is in memory by then.
TEST(Allocation, PagesMappedAheadOfAWriterKeepWhatItWrites) {
    const size_t bytes = size_t(64) << 20;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (const bool slowWriter : {false, true}) {
        SCOPED_TRACE(slowWriter ? "slow writer" : "fast writer");
        auto* buffer = static_cast<unsigned char*>(SxMapPixels(bytes));
        ASSERT_NE(buffer, nullptr);
        {
            SxPagesAhead ahead(buffer, bytes);
            const size_t row = size_t(1) << 20;
            for (size_t y = 0; y < bytes / row; ++y) {
                ahead.Reached((y + 1) * row);
                std::memset(buffer + y * row, int(1 + y % 251), row);
                if (slowWriter && y == 8) {
                    // The pages far ahead are mapped in while the writer
                    // waits (their job may wait a while for a core on a
                    // loaded machine).
                    const size_t tail = size_t(8) << 20;
                    std::vector<unsigned char> resident(tail / page);
                    const auto mapped = [](unsigned char r) { return (r & 1) != 0; };
                    EXPECT_TRUE(Eventually([&] {
                        return mincore(buffer + bytes - tail, tail, resident.data()) == 0 &&
                               std::all_of(resident.begin(), resident.end(), mapped);
                    })) << "the pages far ahead are mapped in";
                }
            }
        }
        for (size_t y = 0; y < bytes / (size_t(1) << 20); ++y) {
            const unsigned char* r = buffer + y * (size_t(1) << 20);
            ASSERT_TRUE(std::all_of(r, r + (size_t(1) << 20), [&](unsigned char b) { return b == 1 + y % 251; })) << y;
        }
        EXPECT_TRUE(SxUnmapPixels(buffer));
    }
}

// Pages mapped in just ahead of a writer that does not know where it ends:
// never more than the window beyond what it wrote, never beyond what it may
// write, and what it wrote stays as written wherever the two meet.
TEST(Allocation, PagesMappedAheadOfAWriterStayWithinItsWindow) {
    const size_t bytes = size_t(64) << 20, window = size_t(8) << 20, mb = size_t(1) << 20;
    auto* buffer = static_cast<unsigned char*>(SxMapPixels(bytes));
    ASSERT_NE(buffer, nullptr);
    // Resident bytes of the buffer, once the threads have had time to map in
    // what they will.
    const auto settled = [&] {
        size_t last = SIZE_MAX, now = ResidentPages(buffer, bytes) * 4096;
        for (int i = 0; i < 50 && now != last; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            last = now;
            now = ResidentPages(buffer, bytes) * 4096;
        }
        return now;
    };
    {
        SxPagesAheadOfWriter ahead(buffer, window);
        ahead.Advance(0, 4 * mb);  // room for only 4 MB so far
        EXPECT_LE(settled(), 4 * mb);
        ahead.Advance(0, bytes);
#ifdef MADV_POPULATE_WRITE
        // The jobs may wait a while for a core on a loaded machine: the
        // window ahead is mapped in once they have run.
        const size_t least = window - 2 * kSxHugePageBytes;
        EXPECT_TRUE(Eventually([&] { return ResidentPages(buffer, bytes) * 4096 >= least; }))
            << "the window ahead is mapped in";
#endif
        EXPECT_LE(settled(), window);
        for (size_t y = 0; y < 40; ++y) {
            std::memset(buffer + y * mb, int(1 + y % 251), mb);
            ahead.Advance((y + 1) * mb, bytes);
        }
        EXPECT_LE(settled(), 40 * mb + window);
    }
    for (size_t y = 0; y < 40; ++y) {
        const unsigned char* r = buffer + y * mb;
        ASSERT_TRUE(std::all_of(r, r + mb, [&](unsigned char b) { return b == 1 + y % 251; })) << y;
    }
    EXPECT_TRUE(std::all_of(buffer + 40 * mb, buffer + bytes, [](unsigned char b) { return b == 0; }));
    EXPECT_TRUE(SxUnmapPixels(buffer));
}

// The pages of a buffer that exists are mapped in without a byte of it
// changing (one painted in part, from an address inside a page); a stop
// already given maps nothing in, and an empty range does nothing.
TEST(Allocation, MappingInTheRestOfABufferKeepsItsBytes) {
    const size_t bytes = size_t(40) << 20;
    auto* buffer = static_cast<unsigned char*>(SxMapPixels(bytes));
    ASSERT_NE(buffer, nullptr);
    const size_t painted = (size_t(3) << 20) + 123;
    for (size_t i = 0; i < painted; ++i) buffer[i] = static_cast<unsigned char>(1 + i % 253);
    const std::atomic<bool> stopped{true}, going{false};
    SxMapInPagesOf(buffer + painted, bytes - painted, stopped);
    EXPECT_EQ(ResidentPages(buffer + (size_t(8) << 20), size_t(32) << 20), 0u);
    SxMapInPagesOf(nullptr, bytes, going);
    SxMapInPagesOf(buffer, 0, going);
    SxMapInPagesOf(buffer + 100, bytes - 100, going);
    EXPECT_EQ(ResidentPages(buffer, bytes), bytes / 4096);
    for (size_t i = 0; i < painted; ++i) ASSERT_EQ(buffer[i], 1 + i % 253) << i;
    EXPECT_TRUE(AllZero(buffer + painted, bytes - painted));
    EXPECT_TRUE(SxUnmapPixels(buffer));
}
