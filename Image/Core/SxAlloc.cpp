// The huge-page mappings of the largest pixel buffers, the record of them
// that tells SxFreePixels to unmap rather than free, and the buffers made
// ready ahead of need (SxReadyPixels.h).

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxReadyPixels.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr uintptr_t kHugePage = kSxHugePageBytes;

// Each mapping by the start of its pixels: its length.
// Never destroyed, so that images freed during the program's exit still find it.
struct Mappings {
    std::mutex lock;
    std::unordered_map<uintptr_t, size_t> lengths;
    std::atomic<size_t> count{0};
};

Mappings& TheMappings() {
    static Mappings* mappings = new Mappings;
    return *mappings;
}

// Records a mapping; false (and nothing recorded) without the memory.
bool Record(uintptr_t start, size_t length) {
    Mappings& m = TheMappings();
    try {
        std::lock_guard<std::mutex> hold(m.lock);
        m.lengths.emplace(start, length);
        m.count.fetch_add(1, std::memory_order_relaxed);
    } catch (...) {
        return false;
    }
    return true;
}

// The ready buffers (SxPrepareReadyPixels): each its start and length.
// Never destroyed, like the mappings.
struct Ready {
    std::mutex lock;
    std::vector<std::pair<void*, size_t>> buffers;
    size_t bytes = 0;
    // Counts SxDropReadyPixels calls: a preparation that sees it change keeps nothing more.
    uint64_t generation = 0;
    std::atomic<size_t> count{0};
};

Ready& TheReady() {
    static Ready* ready = new Ready;
    return *ready;
}

// A ready buffer of exactly `length` bytes, taken out of the kept ones; null without one.
void* TakeReady(size_t length) {
    Ready& r = TheReady();
    if (r.count.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard<std::mutex> hold(r.lock);
    for (auto it = r.buffers.begin(); it != r.buffers.end(); ++it) {
        if (it->second != length) continue;
        void* p = it->first;
        r.buffers.erase(it);
        r.bytes -= length;
        r.count.fetch_sub(1, std::memory_order_relaxed);
        return p;
    }
    return nullptr;
}

// Maps in every page of a fresh mapping for writing, leaving its zeros: one
// write of zero per page. Not madvise(MADV_POPULATE_WRITE), which holds the
// process's memory-map lock while it runs: a worker of low priority that the
// system leaves waiting with the lock held would hold up every mapping the
// program makes meanwhile (measured: seconds under load). A page fault
// locks only the mapping it falls in.
void MapInPages(void* p, size_t length) {
    volatile unsigned char* bytes = static_cast<unsigned char*>(p);
    const size_t page = size_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    for (size_t offset = 0; offset < length; offset += page) bytes[offset] = 0;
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
    void* p = TakeReady(length);
    if (!p) p = SxMapAtHugePage(length, PROT_READ | PROT_WRITE, false);
    if (!p) return nullptr;
    if (!Record(reinterpret_cast<uintptr_t>(p), length)) {
        munmap(p, length);
        return nullptr;
    }
    return p;
}

bool SxUnmapPixels(void* p) {
    Mappings& m = TheMappings();
    if (m.count.load(std::memory_order_relaxed) == 0) return false;
    size_t length = 0;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        const auto found = m.lengths.find(reinterpret_cast<uintptr_t>(p));
        if (found == m.lengths.end()) return false;
        length = found->second;
        m.lengths.erase(found);
        m.count.fetch_sub(1, std::memory_order_relaxed);
    }
    munmap(p, length);
    return true;
}

int SxPrepareReadyPixels(size_t bytes, int count) {
    if (bytes < kSxOwnMappingBytes || bytes > kSxReadyPixelLimit) return 0;
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    Ready& r = TheReady();
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        generation = r.generation;
    }
    int kept = 0;
    for (; kept < count; ++kept) {
        {
            std::lock_guard<std::mutex> hold(r.lock);
            if (r.generation != generation || r.bytes + length > kSxReadyPixelLimit) break;
        }
        void* p = SxMapAtHugePage(length, PROT_READ | PROT_WRITE, false);
        if (!p) break;
        MapInPages(p, length);
        bool added = false;
        {
            std::lock_guard<std::mutex> hold(r.lock);
            if (r.generation == generation && r.bytes + length <= kSxReadyPixelLimit) {
                try {
                    r.buffers.emplace_back(p, length);
                    r.bytes += length;
                    r.count.fetch_add(1, std::memory_order_relaxed);
                    added = true;
                } catch (...) {
                }
            }
        }
        if (!added) {
            munmap(p, length);
            break;
        }
    }
    return kept;
}

void SxDropReadyPixels() {
    Ready& r = TheReady();
    std::vector<std::pair<void*, size_t>> dropped;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        ++r.generation;
        dropped.swap(r.buffers);
        r.bytes = 0;
        r.count.store(0, std::memory_order_relaxed);
    }
    for (const auto& [p, length] : dropped) munmap(p, length);
}

int SxReadyPixelBuffers(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - kHugePage) return 0;
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    Ready& r = TheReady();
    std::lock_guard<std::mutex> hold(r.lock);
    return int(std::count_if(r.buffers.begin(), r.buffers.end(),
                             [length](const std::pair<void*, size_t>& b) { return b.second == length; }));
}

size_t SxReadyPixelBytes() {
    Ready& r = TheReady();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.bytes;
}

SxPagesAhead::SxPagesAhead(void* buffer, size_t bytes) : buffer_(static_cast<unsigned char*>(buffer)), bytes_(bytes) {
    if (!buffer_ || bytes_ < kSxOwnMappingBytes) return;
    constexpr int kThreads = 3;
    try {
        jobs_.reserve(kThreads);
        for (int i = 0; i < kThreads; ++i)
            jobs_.push_back(SxStartJob("sx-pages-ahead", SxJobPriority::Normal,
                                       [this, i](const SxJobStop& stop) { Run(i, kThreads, stop); }));
    } catch (const std::bad_alloc&) {  // fewer jobs: the caller maps in what they leave
    }
}

SxPagesAhead::~SxPagesAhead() {
    for (SxJob& job : jobs_) job.Cancel();
    jobs_.clear();  // waits for each
}

void SxMapInPagesOf(const void* buffer, size_t bytes, const std::atomic<bool>& stop) {
#ifdef MADV_POPULATE_WRITE
    // Page-aligned steps up to the next huge-page boundary: each call holds
    // the process's memory-map lock only that long.
    const size_t page = size_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
    if (!buffer || bytes == 0 || start > UINTPTR_MAX - bytes) return;
    const uintptr_t end = start + bytes;
    for (uintptr_t from = start & ~(page - 1); from < end && !stop.load(std::memory_order_relaxed);) {
        const uintptr_t to = std::min<uintptr_t>((from + kHugePage) & ~(kHugePage - 1), end);
        if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0) return;
        from = to;
    }
#else
    (void)buffer;
    (void)bytes;
    (void)stop;
#endif
}

void SxPagesAhead::Run(int nth, int count, const SxJobStop& stop) {
#ifdef MADV_POPULATE_WRITE
    // Whole huge pages from the end, one call each: the call holds the
    // process's memory-map lock only that long. A margin ahead of the caller
    // leaves it the pages it is about to write.
    constexpr size_t kStep = kHugePage;
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer_);
    const uintptr_t end = (start + bytes_) & ~(kStep - 1);
    for (uintptr_t back = (uintptr_t(nth) + 1) * kStep; back <= end - start && !stop.load(std::memory_order_relaxed);
         back += uintptr_t(count) * kStep) {
        const uintptr_t from = end - back;
        if (from < start + reached_.load(std::memory_order_relaxed) + 2 * kStep) break;
        if (madvise(reinterpret_cast<void*>(from), kStep, MADV_POPULATE_WRITE) != 0) break;
    }
#else
    (void)nth;
    (void)count;
    (void)stop;
#endif
}
