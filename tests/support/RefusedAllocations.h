#pragma once
// Runs out of pixel memory on request: for the life of the object the pixel
// allocator grants the next `allowed` allocations and refuses every later one
// with std::bad_alloc. ExpectUntouchedOrDone runs an operation with 0, 1, 2,
// ... allocations granted until it has all it needs: each run must either
// throw std::bad_alloc with the output as it was, or finish with the bytes of
// a run with all the memory it wants.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "Image/Core/SxAlloc.h"
#include "support/TestImages.h"

struct RefusedPixelAllocations {
    explicit RefusedPixelAllocations(int64_t allowed) { SxRefusePixelAllocationsAfter(allowed); }
    ~RefusedPixelAllocations() { SxRefusePixelAllocationsAfter(-1); }
    RefusedPixelAllocations(const RefusedPixelAllocations&) = delete;
    RefusedPixelAllocations& operator=(const RefusedPixelAllocations&) = delete;
};

// `step` changes the image it is given; `input` is what every run starts from.
// Returns how many runs ran out of memory.
template <typename Image, typename Step>
int ExpectUntouchedOrDone(const Image& input, const Step& step) {
    const auto expected = CopyOf(input);
    step(*expected);
    constexpr int64_t kMostAllocations = 400;
    int refused = 0;
    for (int64_t allowed = 0; allowed <= kMostAllocations; ++allowed) {
        const auto work = CopyOf(input);
        bool threw = false;
        {
            RefusedPixelAllocations limit(allowed);
            try {
                step(*work);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        }
        if (!threw) {
            EXPECT_EQ(FirstDifference(*work, *expected), "")
                << "finished without an error but not as with all its memory, " << allowed << " allocations granted";
            return refused;
        }
        ++refused;
        EXPECT_EQ(FirstDifference(*work, input), "")
            << "ran out of memory and changed its output, " << allowed << " allocations granted";
    }
    ADD_FAILURE() << "still out of memory with " << kMostAllocations << " allocations granted";
    return refused;
}
