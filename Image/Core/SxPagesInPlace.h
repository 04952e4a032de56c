#pragma once
// Large pictures read where they were decoded: the pages holding their pixels
// are handed over by the kernel to a buffer of their own instead of copied
// into fresh memory.

#include <cstddef>
#include <string_view>

// Moves the `bytes` bytes at `p` into a buffer of their own without copying
// them: the whole pages inside the range are handed over by the kernel, and
// only the first and last page, which the range may share with other bytes,
// are copied. `p` must lie in a private anonymous mapping whose pages in the
// range are not read again (they read as zeros afterwards); the bytes around
// the range stay as they were. Returns where the same bytes now are (at the
// same place within a page, so not necessarily aligned), to be freed with
// SxFreePixels; null when the range is smaller than kSxOwnMappingBytes or the
// pages cannot be moved (nothing changed: the caller copies instead). While
// pixel allocations are refused (SxRefusePixelAllocationsAfter), this counts
// as one and throws std::bad_alloc.
void* SxTakeOverPages(void* p, size_t bytes);
