#pragma once
// Counts the pixel allocations of at least `bytes` bytes made (on any thread)
// during the life of the object: a repeated action that keeps its buffers
// makes none of the photo's size.

#include <cstddef>
#include <cstdint>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxReadyPixels.h"

struct CountedPixelAllocations {
    explicit CountedPixelAllocations(size_t bytes) { SxCountPixelAllocationsFrom(bytes); }
    ~CountedPixelAllocations() { SxCountPixelAllocationsFrom(0); }
    CountedPixelAllocations(const CountedPixelAllocations&) = delete;
    CountedPixelAllocations& operator=(const CountedPixelAllocations&) = delete;
    int64_t count() const { return SxCountedPixelAllocations(); }
};

// Counts the pixel mappings (on any thread) of a length `plan` names that
// found no ready buffer of that length, during the life of the object: a plan
// made ready that still names what the actions after it take leaves none.
struct MissedReadyBuffers {
    explicit MissedReadyBuffers(const SxReadyPlan& plan) { SxCountReadyMissesOf(plan); }
    ~MissedReadyBuffers() { SxCountReadyMissesOf({}); }
    MissedReadyBuffers(const MissedReadyBuffers&) = delete;
    MissedReadyBuffers& operator=(const MissedReadyBuffers&) = delete;
    int64_t count() const { return SxCountedReadyMisses(); }
};
