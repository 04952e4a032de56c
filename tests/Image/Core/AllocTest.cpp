// The largest pixel buffers have mappings of their own on huge-page
// boundaries: they still come zeroed, copy like any other, and go back to the
// system when freed; every other buffer stays with calloc and free.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxImage.h"
#include "Image/Core/SxPagesInPlace.h"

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
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePage == 0, c.ownMapping);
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

// Ranges of a mapping taken over as buffers of their own: the bytes are
// where the returned pointer says (at the same place within a page), the
// bytes around the range, also those sharing its first and last page, stay
// as they were, and the buffer is freed like any other.
TEST(Allocation, TakenOverPagesHoldTheSameBytesAndLeaveTheirNeighboursAlone) {
    constexpr size_t kMapped = 2 * kSxOwnMappingBytes + 4 * kHugePage;
    void* source = mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(source, MAP_FAILED);
    auto* bytes = static_cast<uint8_t*>(source);
    const auto value = [](size_t i) { return uint8_t((i * 131) ^ (i >> 13)); };
    for (size_t i = 0; i < kMapped; ++i) bytes[i] = value(i);
    struct Case {
        size_t offset, size;
    };
    // Unaligned at both ends; aligned at both ends; too small.
    for (const Case c : {Case{1234, kSxOwnMappingBytes + 77}, Case{kSxOwnMappingBytes + kHugePage, kSxOwnMappingBytes},
                         Case{2 * kSxOwnMappingBytes + 2 * kHugePage + 5, kHugePage + 5}}) {
        SCOPED_TRACE(c.offset);
        void* taken = nullptr;
        if (c.size >= kSxOwnMappingBytes) {
            taken = SxTakeOverPages(bytes + c.offset, c.size);
            ASSERT_NE(taken, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(taken) % 4096, (reinterpret_cast<uintptr_t>(bytes) + c.offset) % 4096);
            const auto* t = static_cast<const uint8_t*>(taken);
            size_t wrong = 0;
            for (size_t i = 0; i < c.size; ++i) wrong += t[i] != value(c.offset + i);
            EXPECT_EQ(wrong, 0u);
            EXPECT_TRUE(SxUnmapPixels(taken));
        } else {
            EXPECT_EQ(SxTakeOverPages(bytes + c.offset, c.size), nullptr);  // too small: copied instead
        }
        // The neighbours in the shared pages.
        for (size_t i = c.offset & ~size_t(4095); i < c.offset; ++i) ASSERT_EQ(bytes[i], value(i)) << i;
        const size_t end = c.offset + c.size;
        for (size_t i = end; i < std::min(kMapped, (end + 4095) & ~size_t(4095)); ++i) ASSERT_EQ(bytes[i], value(i)) << i;
    }
    // While allocations are refused, taking over is one of them.
    SxRefusePixelAllocationsAfter(0);
    EXPECT_THROW(SxTakeOverPages(bytes + kHugePage, kSxOwnMappingBytes), std::bad_alloc);
    SxRefusePixelAllocationsAfter(-1);
    munmap(source, kMapped);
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

}  // namespace
