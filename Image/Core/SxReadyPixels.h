#pragma once
// Fresh memory made ready ahead of need. The first write to each page of a
// fresh mapping costs far more than any later one (the system clears the
// page and maps it in then), so the first action that needs a photo-sized
// buffer would pay for that while the user waits. The store's jobs make such
// buffers ready beforehand: mappings as SxMapPixels makes them
// (Image/Core/SxAlloc.h), every page already mapped in (written with the
// zero it holds), kept until SxMapPixels is asked for one of the same length
// and takes it instead of mapping afresh. They hold only zeros, as a fresh
// mapping does. Any thread. When an allocation finds no memory, the buffers
// kept ready go back to the system and it tries once more (SxAlloc.h).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/SxJobs.h"

class Scheduler;

// The most bytes kept ready at once.
constexpr size_t kSxReadyPixelLimit = size_t(640) << 20;

// What the next actions of a document take fresh: for each entry, `count`
// buffers of `bytes` each (entries of one length add up), made in the plan's
// order (the buffers ready now count for the first entries of their length). The document says
// it (Document::firstRenderPlan, nextActionsPlan); the store makes it.
struct SxReadyBuffers {
    size_t bytes = 0;
    int count = 0;
};
using SxReadyPlan = std::vector<SxReadyBuffers>;

// Whose time the store's work takes.
enum class SxReadyWhen {
    // A pause the user waits through anyway (before an open's first render):
    // a job of normal priority for each buffer.
    Soon,
    // The program is idle: one job at the idle priority, behind everything
    // else the program and the system do.
    Idle,
};
// The store's work for one owner (a document): the jobs (Foundation/SxJobs.h)
// that make ready what its plans ask for. The owner holds it, and its end
// ends that work: the jobs are cancelled and waited for, and a report of
// idle work not yet run is not made. Used by one thread at a time (the
// owner's), as a job's handle is.
class SxReadyWork {
public:
    SxReadyWork() = default;
    // End().
    ~SxReadyWork();
    SxReadyWork(const SxReadyWork&) = delete;
    SxReadyWork& operator=(const SxReadyWork&) = delete;

    // Starts jobs on what `plan` asks for that is not ready already: buffers
    // of each length until as many as the plan names are ready (those ready
    // count; lengths below kSxOwnMappingBytes are left out), within the
    // limit above. Returns at once. Soon work while earlier Soon work runs
    // starts nothing (that is left to end); Idle work while earlier idle work
    // runs takes its place (that stops at its next buffer). A
    // SxDropReadyPixels call after this one keeps its work from keeping
    // anything more. Idle work reports its end: `done` is posted through
    // `reportTo` (to the thread that owns it, which must outlive this) once
    // the work has ended, and runs unless later idle work took its place or
    // this work has ended meanwhile.
    void Make(const SxReadyPlan& plan, SxReadyWhen when, Scheduler* reportTo = nullptr,
              std::function<void()> done = {});
    // Whether the jobs of that kind are still at it.
    bool Making(SxReadyWhen when) const;
    // Waits until every job has ended.
    void Wait();
    // Cancels every job and waits for it; the report of idle work is not
    // made, whether it is posted already or not. The work can be asked for
    // again after.
    void End();

private:
    std::vector<SxJob> soon_;
    SxJob idle_;
    // Set when later idle work takes the place of idle_'s, or the work ends:
    // its report is not made.
    std::shared_ptr<std::atomic<bool>> idleReplaced_;
    // Idle jobs whose place later work took, left to end.
    std::vector<SxJob> replaced_;
};
// Held while the user waits for an action (a save, an open, a render): the
// store's idle work stands still meanwhile (before its next huge page), so
// that it takes neither a core nor the first touch of fresh memory from the
// action, which nice does not govern (the system's page clearing, the memory
// bandwidth). It goes on once no hold is left; a job stopped or a drop
// meanwhile ends it as before. Soon work is never held: the user waits for
// it. Any thread; holds may nest. SxReadyWork::Wait under a hold waits
// for held work too: only a drop or the jobs' stop ends that.
class SxReadyHold {
public:
    SxReadyHold();
    ~SxReadyHold();
    SxReadyHold(const SxReadyHold&) = delete;
    SxReadyHold& operator=(const SxReadyHold&) = delete;
};

// Maps up to `count` buffers for `bytes` each (from kSxOwnMappingBytes up),
// maps in all their pages and keeps them; returns how many it kept. It stops
// when memory runs out, when the kept buffers would exceed kSxReadyPixelLimit
// bytes in all, or when SxDropReadyPixels is called meanwhile.
int SxPrepareReadyPixels(size_t bytes, int count);
// Unmaps every kept ready buffer; a preparation in progress keeps no more.
void SxDropReadyPixels();
// The bytes of the ready buffers kept now.
size_t SxReadyPixelBytes();
// How many ready buffers an allocation of `bytes` could take now.
int SxReadyPixelBuffers(size_t bytes);

// Counting the buffers a plan missed, for tests that a plan still names what
// the actions after it take: after SxCountReadyMissesOf(plan) every pixel
// mapping (SxMapPixels, from any thread) of the length of one of the plan's
// entries that finds no ready buffer of its length is counted, until
// SxCountReadyMissesOf({}) stops counting. The count starts at 0 with each
// call.
void SxCountReadyMissesOf(const SxReadyPlan& plan);
int64_t SxCountedReadyMisses();

// Maps in every page of a buffer that exists (a fresh layer that is read
// before anything is written to it), whole huge pages a call, from its start,
// until `stop` is set. It only maps pages in (madvise), it never reads or
// writes them: the contents stay as they are and other threads may use the
// buffer meanwhile. The buffer must stay mapped until it returns. Nothing
// where the system cannot.
void SxMapInPagesOf(const void* buffer, size_t bytes, const std::atomic<bool>& stop);

// Maps in the pages of a fresh buffer that the caller fills from its start
// (a decoder writing rows top down), on threads of their own, from the
// buffer's end toward the caller, so that the caller meets pages already in
// memory for most of the way: a fresh page can cost far more than the
// decoder's work on it, and several threads map them in several times as
// fast. The caller tells how far it has written
// (Reached); the threads stop short of that, and at destruction, which
// waits for them (background jobs, Foundation/SxJobs.h). It only
// maps pages in (madvise), it never writes: the buffer's contents are the
// caller's alone. For buffers smaller than kSxOwnMappingBytes it does
// nothing.
class SxPagesAhead {
public:
    SxPagesAhead(void* buffer, size_t bytes);
    ~SxPagesAhead();
    SxPagesAhead(const SxPagesAhead&) = delete;
    SxPagesAhead& operator=(const SxPagesAhead&) = delete;
    void Reached(size_t bytes) { reached_.store(bytes, std::memory_order_relaxed); }

private:
    // The jobs take turns from the end: the nth takes the huge pages n,
    // n + count, n + 2 count, ... counted from the end.
    void Run(int nth, int count, const SxJobStop& stop);
    unsigned char* buffer_;
    size_t bytes_;
    std::atomic<size_t> reached_{0};
    std::vector<SxJob> jobs_;  // last: they end before the rest goes
};

// Maps in the pages just ahead of a writer that fills a buffer from its start
// without knowing where it ends (a data element decoded as its text is
// read): at most `window` bytes beyond what it has written, and never beyond
// what it may write. The writer tells both as it goes (Advance); the threads
// (background jobs) wait when they are that far ahead, and end at
// destruction, which waits for them. As SxPagesAhead, it only maps pages in,
// it never writes, and the writer may meet a page before they do.
class SxPagesAheadOfWriter {
public:
    SxPagesAheadOfWriter(void* buffer, size_t window);
    ~SxPagesAheadOfWriter();
    SxPagesAheadOfWriter(const SxPagesAheadOfWriter&) = delete;
    SxPagesAheadOfWriter& operator=(const SxPagesAheadOfWriter&) = delete;
    // `reached` bytes are written, and up to `writable` bytes may be.
    void Advance(size_t reached, size_t writable);

private:
    void Run(const SxJobStop& stop);
    unsigned char* buffer_;
    size_t window_;
    std::mutex mutex_;
    std::condition_variable wake_;
    size_t reached_ = 0, writable_ = 0;
    size_t next_ = 0;  // the first byte no thread has taken yet
    bool ending_ = false;
    std::vector<SxJob> jobs_;  // last: they end before the rest goes
};
