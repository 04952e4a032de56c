/*
 * Runs a row kernel over a range of rows, split into bands that a TBB arena sized to the
 * platform's thread count works in parallel. Band height comes from a global pixel grain divided
 * by the row width. A thread-local flag is set while a band runs, or under SxSerialScope, so that
 * a parallel call made from inside a kernel runs inline instead of entering TBB again. The slot
 * functions give the running thread's index within the arena, and 0 outside one.
 */
#include "Image/Core/SxParallel.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "Foundation/SxSystem.h"

namespace {

constexpr int64_t kDefaultGrainPixels = 16384;
std::atomic<int64_t> gGrainPixels{kDefaultGrainPixels};

// Set while this thread runs a band: calls from inside a kernel run inline.
thread_local bool tInsideBand = false;

// Saves the previous flag and restores it on exit, so nested scopes unwind to the state that was
// there before.
struct BandScope {
    bool outer;
    BandScope() : outer(tInsideBand) { tInsideBand = true; }
    ~BandScope() { tInsideBand = outer; }
    BandScope(const BandScope&) = delete;
    BandScope& operator=(const BandScope&) = delete;
};

// The arena of the current thread count, made again when the count changes.
// A caller holds its own reference, so a change never ends an arena in use.
std::shared_ptr<tbb::task_arena> ArenaFor(int threads) {
    static std::mutex mutex;
    static std::shared_ptr<tbb::task_arena> arena;
    std::lock_guard<std::mutex> lock(mutex);
    // Replacing the shared pointer leaves any caller still holding the old arena running on it;
    // the old arena ends with its last holder.
    if (!arena || arena->max_concurrency() != threads) arena = std::make_shared<tbb::task_arena>(threads);
    return arena;
}

}  // namespace

int SxParallelBandRows(int64_t pixelsPerRow) {
    const int64_t grain = gGrainPixels.load(std::memory_order_relaxed);
    if (pixelsPerRow <= 0) return 1;
    // Rounds up, so each band covers at least the grain: with a grain of 16384 and 1000-pixel
    // rows, 17 rows.
    const int64_t rows = (grain + pixelsPerRow - 1) / pixelsPerRow;
    return int(std::clamp<int64_t>(rows, 1, INT32_MAX));
}

namespace SxParallelDetail {

void Run(int rowBegin, int rowEnd, int grainRows, BandFn fn, void* context) {
    const int threads = SxPlatform::ThreadCount();
    const int rows = rowEnd - rowBegin;
    // Nested calls, a single thread, or a range no taller than one band all run inline on the
    // calling thread.
    if (tInsideBand || threads <= 1 || rows <= grainRows) {
        BandScope scope;
        fn(context, rowBegin, rowEnd);
        return;
    }
    const std::shared_ptr<tbb::task_arena> arena = ArenaFor(threads);
    arena->execute([&] {
        // grainRows is the range's grain size; TBB does not split a range of grainRows rows or
        // fewer.
        tbb::parallel_for(tbb::blocked_range<int>(rowBegin, rowEnd, size_t(grainRows)),
                          [&](const tbb::blocked_range<int>& band) {
                              // Marks this worker as inside a band, so that the kernel's own
                              // parallel calls run inline.
                              BandScope scope;
                              fn(context, band.begin(), band.end());
                          });
    });
}

}  // namespace SxParallelDetail

SxSerialScope::SxSerialScope() : outer_(tInsideBand) { tInsideBand = true; }
SxSerialScope::~SxSerialScope() { tInsideBand = outer_; }

int SxParallelSlotCount() { return std::max(1, SxPlatform::ThreadCount()); }

int SxParallelSlot() {
    const int i = tbb::this_task_arena::current_thread_index();
    // A thread outside any arena gets a negative index, which is reported as slot 0.
    return i >= 0 ? i : 0;
}

void SxSetParallelGrainPixels(int64_t pixels) {
    // A zero or negative grain restores the default of 16384 pixels.
    gGrainPixels.store(pixels > 0 ? pixels : kDefaultGrainPixels, std::memory_order_relaxed);
}
