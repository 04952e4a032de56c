#pragma once
// Counts the pixel allocations of at least `bytes` bytes made (on any thread)
// during the life of the object: a repeated action that keeps its buffers
// makes none of the photo's size.

#include <cstddef>
#include <cstdint>

#include "Image/Core/SxAlloc.h"

struct CountedPixelAllocations {
    explicit CountedPixelAllocations(size_t bytes) { SxCountPixelAllocationsFrom(bytes); }
    ~CountedPixelAllocations() { SxCountPixelAllocationsFrom(0); }
    CountedPixelAllocations(const CountedPixelAllocations&) = delete;
    CountedPixelAllocations& operator=(const CountedPixelAllocations&) = delete;
    int64_t count() const { return SxCountedPixelAllocations(); }
};
