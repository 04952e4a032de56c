#pragma once
// The one row-parallel driver of the image library. Every whole-image
// operation is a row kernel, kernel(rowBegin, rowEnd), that works rows
// [rowBegin, rowEnd) and touches nothing any other row writes; the driver
// splits an operation's rows into bands and runs the kernel on them on up to
// SxPlatform::ThreadCount() threads. The bytes never depend on the number of
// threads: a kernel is only ever given whole rows, every row exactly once.
//
// - A call from inside a kernel (an operation that calls another one for its
//   band) runs the inner one on the calling thread: the outer call already
//   spreads the work.
// - An exception thrown by a kernel (std::bad_alloc) reaches the caller of the
//   driver like one thrown on its own thread, after every band has stopped.
//   Kernels get their buffers before they write, so an operation that must
//   leave its destination untouched when memory runs out takes its working
//   memory before it calls the driver.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// The fewest rows a band of the driver holds when a row has `pixelsPerRow`
// pixels (at least 1): an operation that plans bands of its own (column
// sums that start at a band's first row, copies of a neighbour's rows) sizes
// them with this, so that it splits where the driver would. One-row bands
// when tests set the grain to 1 (SxSetParallelGrainPixels).
int SxParallelBandRows(int64_t pixelsPerRow);

namespace SxParallelDetail {
using BandFn = void (*)(void* context, int rowBegin, int rowEnd);
void Run(int rowBegin, int rowEnd, int grainRows, BandFn fn, void* context);
}  // namespace SxParallelDetail

// Runs kernel(rowBegin, rowEnd) over the rows [rowBegin, rowEnd), in bands of
// at least enough rows of `pixelsPerRow` pixels to be worth a task.
template <typename Kernel>
void SxParallelRows(int rowBegin, int rowEnd, int64_t pixelsPerRow, Kernel&& kernel) {
    if (rowEnd <= rowBegin) return;
    // The hand-over of the rows to the bands and back, in this (instrumented)
    // code as well as inside the task library: ThreadSanitizer does not see
    // the library's own synchronisation.
    // The caller releases before the bands and acquires after them; each band
    // acquires at its start and releases at its end, also when it throws.
    struct HandOver {
        std::atomic<unsigned>& counter;
        explicit HandOver(std::atomic<unsigned>& c) : counter(c) { (void)counter.load(std::memory_order_acquire); }
        ~HandOver() { counter.fetch_add(1, std::memory_order_acq_rel); }
        HandOver(const HandOver&) = delete;
        HandOver& operator=(const HandOver&) = delete;
    };
    struct Context {
        std::remove_reference_t<Kernel>* kernel;
        std::atomic<unsigned> handOver{0};
    } context{&kernel};
    context.handOver.store(1, std::memory_order_release);
    HandOver caller(context.handOver);
    SxParallelDetail::Run(
        rowBegin, rowEnd, SxParallelBandRows(pixelsPerRow),
        [](void* c, int b, int e) {
            Context& self = *static_cast<Context*>(c);
            HandOver band(self.handOver);
            (*self.kernel)(b, e);
        },
        &context);
}

// The one door for operations that split a picture into two halves which
// overlap across the middle (each half sees its neighbourhood there), where
// bands of rows would not give the same bytes. Runs upper() and lower() at
// once, each as a background job on a thread of its own (Foundation/SxJobs.h),
// and returns when both have ended; a half whose thread cannot be had runs on
// the calling thread. An exception
// from either half (std::bad_alloc) reaches the caller after both have
// ended, the upper half's when both throw. The caller takes the halves'
// memory before and writes its destination only after, so a half that
// throws leaves the destination as it was.
void SxRunTwoHalves(const std::function<void()>& upper, const std::function<void()>& lower);

// While one lives, every operation the calling thread starts runs on that
// thread alone (for work whose order matters, such as scripted random draws).
class SxSerialScope {
public:
    SxSerialScope();
    ~SxSerialScope();
    SxSerialScope(const SxSerialScope&) = delete;
    SxSerialScope& operator=(const SxSerialScope&) = delete;

private:
    bool outer_;
};

// memcpy of `bytes` bytes between buffers that do not overlap, in bands on
// the driver's threads (so that the fresh pages of a new buffer are first
// touched by several threads).
void SxParallelCopy(void* dst, const void* src, size_t bytes);

// The fewest pixels a band holds (the grain); small operations run on the
// calling thread alone. Tests set 1 so that even a small image is split into
// one-row bands; 0 or below restores the default.
void SxSetParallelGrainPixels(int64_t pixels);

// Calls row(y) for every y in [rowBegin, rowEnd) through SxParallelRows.
template <typename RowFn>
void SxParallelEachRow(int rowBegin, int rowEnd, int64_t pixelsPerRow, RowFn&& row) {
    SxParallelRows(rowBegin, rowEnd, pixelsPerRow, [&row](int b, int e) {
        for (int y = b; y < e; ++y) row(y);
    });
}

// Working memory of one operation, one item per thread that may run its
// bands, all made before the driver starts (so running out of memory throws
// before anything is written). Local() is the item of the band's thread; no
// two bands running at once share one. The thread count is set between
// operations, never during one.
int SxParallelSlotCount();
int SxParallelSlot();

template <typename T>
class SxPerThread {
public:
    template <typename Make>
    explicit SxPerThread(Make&& make) {
        const int n = SxParallelSlotCount();
        items_.reserve(size_t(n));
        for (int i = 0; i < n; ++i) items_.push_back(std::unique_ptr<T>(make()));
    }
    T& Local() { return *items_.at(size_t(SxParallelSlot())); }

private:
    std::vector<std::unique_ptr<T>> items_;
};
