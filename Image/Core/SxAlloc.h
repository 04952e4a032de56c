#pragma once
// The one allocator behind every pixel buffer. Sizes often come from files, so
// a negative size or a pixel count that overflows is refused with
// std::bad_alloc instead of producing a short buffer.
//
// Errors in the image library (Image/Core, Image/Operations, Image/Strokes,
// Image/Filters):
// - Out of memory is std::bad_alloc, and the library lets it propagate to its
//   caller: nothing inside catches it, falls back or returns quietly (CImg's
//   own out-of-memory exceptions become std::bad_alloc, see SxCImgWork; the
//   halves of a two-thread operation pass theirs on after both have ended,
//   see SxRunTwoHalves). An operation gets every buffer it needs before it
//   writes its output, so one that throws leaves its destination as it was,
//   never half written.
// - Invalid arguments (null or empty images, non-finite numbers, rectangles
//   outside the image, unknown modes) make an operation return without effect
//   (or with the result its comment gives for them); they never throw.
// - Only the readers of outside input (picture files, image archives, the
//   temporary image cache) turn a size too large to hold into their documented
//   failure (null, false, SxPictureError::TooLarge), as they do for any other
//   bad file.
// Callers that must survive running out of memory catch std::bad_alloc at
// their own command boundary.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include <sys/mman.h>

#include "Foundation/SxSystem.h"  // SxMapAtHugePage

// Largest pixel count any image may hold (the product must fit a signed 32-bit int).
constexpr int64_t kSxMaxPixelCount = INT32_MAX;

// Pixel count of a width x height image, or -1 when the size is negative or
// the count does not fit a signed 32-bit product.
constexpr int64_t SxCheckedPixelCount(int64_t width, int64_t height) {
    if (width < 0 || height < 0) return -1;
    if (width != 0 && height > kSxMaxPixelCount / width) return -1;
    return width * height;
}

// Asks the kernel to back a photo-sized buffer with huge pages: first touch of
// fresh memory otherwise costs a page fault per 4 KiB, which dominates making a
// new full-size image. Only a hint; smaller buffers are left alone.
inline void SxAdviseLargeBuffer(void* p, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (bytes < 2 * kHuge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Buffers of at least this many bytes (a photo's layers and working images)
// get a mapping of their own that starts on a huge-page boundary, so that all
// of it can be backed by huge pages: calloc's mapping starts 16 bytes into a
// page, and the ends it leaves outside the advised range fault in 4 KiB at a
// time. The mapping is rounded up to whole huge pages (at most 2 MiB more, an
// eighth at worst) and returned to the system when the buffer is freed, as
// calloc's is.
constexpr size_t kSxOwnMappingBytes = size_t(16) << 20;
// A zeroed, huge-page-aligned mapping of at least `bytes` (a ready one when
// one of its length is kept, SxReadyPixels.h), advised to use huge pages;
// null when none can be had.
void* SxMapPixels(size_t bytes);
// Unmaps `p` when it came from SxMapPixels (or the mapping door,
// SxMapAtHugePage); false (and nothing done) for any other pointer.
bool SxUnmapPixels(void* p);
// A zeroed mapping of `length` bytes (whole huge pages) for pixels that a
// pool of the caller's own divides (undo tiles): a ready one when one of its
// length is kept, otherwise by the allocator's rules below: when the system
// has none, the buffers kept ready go back and it is tried once more. Null when none can be had; given back with
// SxUnmapHugePage. (The pool refuses its slots on request itself.)
void* SxMapPixelPages(size_t length);

// Running out of memory on request, for tests of the rule above: after
// SxRefusePixelAllocationsAfter(n) the next n pixel allocations (from any
// thread) succeed and every later one throws std::bad_alloc, until
// SxRefusePixelAllocationsAfter(-1) lets them all succeed again. With
// `refusals`, only that many are refused after the n, as a system that is
// short of memory for a moment refuses them, and every later one succeeds.
//
// A refused allocation is a refused try: when the allocator holds buffers
// made ready (SxReadyPixels.h), it gives them back and tries once more (a
// second refusal) before it throws.
void SxRefusePixelAllocationsAfter(int64_t count, int64_t refusals = INT64_MAX);
namespace SxAllocDetail {
extern std::atomic<bool> gRefusing;
bool Refuse();
extern std::atomic<size_t> gCountFrom;
void Count(size_t bytes);
// The memory of SxAllocPixels: `bytes` zeroed, or std::bad_alloc.
void* Allocate(size_t bytes);
}  // namespace SxAllocDetail

// Counting large allocations, for tests that a repeated action takes no fresh
// photo-sized memory: after SxCountPixelAllocationsFrom(bytes) every pixel
// allocation of at least `bytes` bytes (from any thread) is counted, until
// SxCountPixelAllocationsFrom(0) stops counting. The count starts at 0 with
// each call.
void SxCountPixelAllocationsFrom(size_t bytes);
int64_t SxCountedPixelAllocations();

// Allocates width x height zeroed pixels; throws std::bad_alloc for a size
// that is negative, out of range or cannot be had (after the buffers kept
// ready have gone back, see above). Pixel types are plain
// bytes whose all-zero value is transparent black (or 0.0f), so the buffer
// comes zeroed from calloc or a fresh mapping: a photo-sized buffer arrives as
// fresh pages instead of being written twice.
template <typename T>
T* SxAllocPixels(int64_t width, int64_t height) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    const int64_t count = SxCheckedPixelCount(width, height);
    if (count < 0 || uint64_t(count) > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(SxAllocDetail::Allocate((count == 0 ? 1 : size_t(count)) * sizeof(T)));
}

// Releases a buffer from SxAllocPixels; null is allowed.
template <typename T>
void SxFreePixels(T* p) {
    if (p && !SxUnmapPixels(static_cast<void*>(p))) std::free(static_cast<void*>(p));
}

// Owns a buffer from SxAllocPixels until it is handed on with release(), and
// frees it with SxFreePixels: the buffer comes from calloc, so neither delete
// nor delete[] may release it.
struct SxPixelsDeleter {
    template <typename T>
    void operator()(T* p) const {
        SxFreePixels(p);
    }
};
template <typename T>
using SxPixelBuffer = std::unique_ptr<T, SxPixelsDeleter>;
