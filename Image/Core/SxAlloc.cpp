// The huge-page mappings of the largest pixel buffers, those of pages taken
// over in place, and the record of them that tells SxFreePixels to unmap
// rather than free.

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxPagesInPlace.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MREMAP_DONTUNMAP
#define MREMAP_DONTUNMAP 4
#endif

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

// Each mapping by the start of its pixels: where it begins and its length.
// Never destroyed, so that images freed during the program's exit still find it.
struct Mapping {
    uintptr_t base;
    size_t length;
};
struct Mappings {
    std::mutex lock;
    std::unordered_map<uintptr_t, Mapping> lengths;
    std::atomic<size_t> count{0};
};

Mappings& TheMappings() {
    static Mappings* mappings = new Mappings;
    return *mappings;
}

// Records a mapping; false (and nothing recorded) without the memory.
bool Record(uintptr_t pixels, uintptr_t base, size_t length) {
    Mappings& m = TheMappings();
    try {
        std::lock_guard<std::mutex> hold(m.lock);
        m.lengths.emplace(pixels, Mapping{base, length});
        m.count.fetch_add(1, std::memory_order_relaxed);
    } catch (...) {
        return false;
    }
    return true;
}

// Allocations still allowed while refusing.
std::atomic<int64_t> gAllowed{0};
// Large allocations counted.
std::atomic<int64_t> gCounted{0};

}  // namespace

namespace SxAllocDetail {
std::atomic<bool> gRefusing{false};
bool Refuse() { return gAllowed.fetch_sub(1, std::memory_order_relaxed) <= 0; }
std::atomic<size_t> gCountFrom{0};
void Count(size_t bytes) {
    const size_t from = gCountFrom.load(std::memory_order_relaxed);
    if (from != 0 && bytes >= from) gCounted.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace SxAllocDetail

void SxCountPixelAllocationsFrom(size_t bytes) {
    SxAllocDetail::gCountFrom.store(0, std::memory_order_relaxed);
    gCounted.store(0, std::memory_order_relaxed);
    SxAllocDetail::gCountFrom.store(bytes, std::memory_order_relaxed);
}

int64_t SxCountedPixelAllocations() { return gCounted.load(std::memory_order_relaxed); }

void SxRefusePixelAllocationsAfter(int64_t count) {
    gAllowed.store(count, std::memory_order_relaxed);
    SxAllocDetail::gRefusing.store(count >= 0, std::memory_order_relaxed);
}

void* SxMapPixels(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    // One huge page more than needed, so that an aligned start lies inside; the ends are given back.
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (base + kHugePage - 1) & ~(kHugePage - 1);
    if (start > base) munmap(raw, start - base);
    const uintptr_t end = base + length + kHugePage;
    if (end > start + length) munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    void* p = reinterpret_cast<void*>(start);
    madvise(p, length, MADV_HUGEPAGE);  // only a hint: without it the pages are simply small
    if (!Record(start, start, length)) {
        munmap(p, length);
        return nullptr;
    }
    return p;
}

bool SxUnmapPixels(void* p) {
    Mappings& m = TheMappings();
    if (m.count.load(std::memory_order_relaxed) == 0) return false;
    Mapping mapping{};
    {
        std::lock_guard<std::mutex> hold(m.lock);
        const auto found = m.lengths.find(reinterpret_cast<uintptr_t>(p));
        if (found == m.lengths.end()) return false;
        mapping = found->second;
        m.lengths.erase(found);
        m.count.fetch_sub(1, std::memory_order_relaxed);
    }
    munmap(reinterpret_cast<void*>(mapping.base), mapping.length);
    return true;
}

void* SxTakeOverPages(void* p, size_t bytes) {
    if (!p || bytes < kSxOwnMappingBytes || bytes > SIZE_MAX / 2) return nullptr;
    if (SxAllocDetail::gRefusing.load(std::memory_order_relaxed) && SxAllocDetail::Refuse()) throw std::bad_alloc();
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = from & ~(page - 1);                        // page of the first byte
    const uintptr_t end = (from + bytes + page - 1) & ~(page - 1);     // after the page of the last byte
    const size_t span = end - first;
    // The pages shared with bytes outside the range are copied; the rest move.
    const uintptr_t moveBegin = from == first ? first : first + page;
    const uintptr_t moveEnd = (from + bytes) == end ? end : end - page;

    // Room placed like the source within a huge page, so that whole huge
    // pages move as they are.
    void* raw = mmap(nullptr, span + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t rawBase = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t to = rawBase + ((first - rawBase) & (kHugePage - 1));
    if (to > rawBase) munmap(raw, to - rawBase);
    if (rawBase + span + kHugePage > to + span)
        munmap(reinterpret_cast<void*>(to + span), rawBase + span + kHugePage - (to + span));
    madvise(reinterpret_cast<void*>(to), span, MADV_HUGEPAGE);

    // The source stays mapped (its pages read as zeros), so that nothing
    // else is placed inside the caller's mapping.
    void* moved = mremap(reinterpret_cast<void*>(moveBegin), moveEnd - moveBegin, moveEnd - moveBegin,
                         MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP,
                         reinterpret_cast<void*>(to + (moveBegin - first)));
    if (moved == MAP_FAILED) {
        munmap(reinterpret_cast<void*>(to), span);
        return nullptr;
    }
    if (moveBegin > first) std::memcpy(reinterpret_cast<void*>(to), reinterpret_cast<const void*>(first), page);
    if (end > moveEnd)
        std::memcpy(reinterpret_cast<void*>(to + (moveEnd - first)), reinterpret_cast<const void*>(moveEnd), page);
    const uintptr_t pixels = to + (from - first);
    if (!Record(pixels, to, span)) {
        // The moved pages go back where they were.
        mremap(reinterpret_cast<void*>(to + (moveBegin - first)), moveEnd - moveBegin, moveEnd - moveBegin,
               MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(moveBegin));
        munmap(reinterpret_cast<void*>(to), span);
        return nullptr;
    }
    return reinterpret_cast<void*>(pixels);
}
