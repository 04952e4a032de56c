// The pixel allocator: the huge-page mappings of the largest pixel buffers
// (made and given back through the one door, Foundation/SxSystem.h), and the
// buffers made ready ahead of need with the workers that make them
// (SxReadyPixels.h).

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxReadyPixels.h"
#include "Foundation/SxTrace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr uintptr_t kHugePage = kSxHugePageBytes;

size_t RoundedLength(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// The ready buffers (SxPrepareReadyPixels), each by its start: their lengths
// are the mapping door's (SxHugePageMappingLength). Never destroyed, like
// the door's record.
struct Ready {
    std::mutex lock;
    std::vector<void*> buffers;
    size_t bytes = 0;
    // Counts SxDropReadyPixels calls: a preparation that sees it change keeps nothing more.
    uint64_t generation = 0;
    std::atomic<size_t> count{0};
};

Ready& TheReady() {
    static Ready* ready = new Ready;
    return *ready;
}

// The lengths whose mappings without a ready buffer are counted
// (SxCountReadyMissesOf). Never destroyed, like the store.
struct Misses {
    std::atomic<bool> counting{false};
    std::mutex lock;
    std::vector<size_t> lengths;
    std::atomic<int64_t> count{0};
};

Misses& TheMisses() {
    static Misses* misses = new Misses;
    return *misses;
}

void CountMiss(size_t length) {
    Misses& m = TheMisses();
    std::lock_guard<std::mutex> hold(m.lock);
    if (std::find(m.lengths.begin(), m.lengths.end(), length) != m.lengths.end())
        m.count.fetch_add(1, std::memory_order_relaxed);
}

// A ready buffer of exactly `length` bytes, taken out of the kept ones; null without one.
void* TakeReady(size_t length) {
    Ready& r = TheReady();
    if (r.count.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard<std::mutex> hold(r.lock);
    for (auto it = r.buffers.begin(); it != r.buffers.end(); ++it) {
        if (SxHugePageMappingLength(*it) != length) continue;
        void* p = *it;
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
// Idle work (`held` given) stands still before each huge page while the
// user's actions hold it (SxReadyHold), until `held` says to go on; it gives
// up the rest of the buffer when `held` says to stop (false).
void MapInPages(void* p, size_t length, const std::function<bool()>& held = {}) {
    volatile unsigned char* bytes = static_cast<unsigned char*>(p);
    const size_t page = size_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    for (size_t offset = 0; offset < length; offset += page) {
        if (held && offset % kHugePage == 0 && !held()) return;
        bytes[offset] = 0;
    }
}

// The user's actions that hold the idle work (SxReadyHold).
struct Holds {
    std::atomic<int> count{0};
    std::mutex lock;
    std::condition_variable released;
};

Holds& TheHolds() {
    static Holds* holds = new Holds;  // never destroyed: a job may outlive the statics
    return *holds;
}

// Waits while an action holds the idle work; false when `stop` says to stop
// meanwhile (polled: the job's stop flag and the drops have no signal).
bool WaitWhileHeld(const std::function<bool()>& stop) {
    Holds& h = TheHolds();
    if (h.count.load(std::memory_order_acquire) == 0) return true;
    const SxPlatform::TraceSpan trace("ready.held");
    std::unique_lock<std::mutex> lock(h.lock);
    while (h.count.load(std::memory_order_acquire) > 0) {
        if (stop()) return false;
        h.released.wait_for(lock, std::chrono::milliseconds(5));
    }
    return !stop();
}

// Allocations still allowed while refusing, and the refusals left after them.
std::atomic<int64_t> gAllowed{0};
std::atomic<int64_t> gRefusals{0};
// Large allocations counted.
std::atomic<int64_t> gCounted{0};

// One try at memory for `bytes`: a mapping of its own (or a ready buffer)
// for a large buffer, calloc for a small one; null without it.
void* TryPixels(size_t bytes) {
    if (SxAllocDetail::gRefusing.load(std::memory_order_relaxed) && SxAllocDetail::Refuse()) return nullptr;
    void* p = bytes >= kSxOwnMappingBytes ? SxMapPixels(bytes) : std::calloc(bytes, 1);
    if (p && bytes < kSxOwnMappingBytes) SxAdviseLargeBuffer(p, bytes);
    return p;
}

// Memory kept ready is memory the system could give: when `attempt` finds
// none and some is kept ready, that goes back and one more attempt is made
// before memory has run out.
template <class Attempt>
void* WithReadyGivenBack(Attempt attempt) {
    void* p = attempt();
    if (!p && SxReadyPixelBytes() != 0) {
        SxDropReadyPixels();
        p = attempt();
    }
    return p;
}

}  // namespace

namespace SxAllocDetail {
std::atomic<bool> gRefusing{false};
bool Refuse() {
    if (gAllowed.fetch_sub(1, std::memory_order_relaxed) > 0) return false;
    return gRefusals.fetch_sub(1, std::memory_order_relaxed) > 0;
}
std::atomic<size_t> gCountFrom{0};
void Count(size_t bytes) {
    const size_t from = gCountFrom.load(std::memory_order_relaxed);
    if (from != 0 && bytes >= from) gCounted.fetch_add(1, std::memory_order_relaxed);
}
void* Allocate(size_t bytes) {
    void* p = WithReadyGivenBack([bytes] { return TryPixels(bytes); });
    if (!p) throw std::bad_alloc();
    if (gCountFrom.load(std::memory_order_relaxed) != 0) Count(bytes);
    return p;
}
}  // namespace SxAllocDetail

void SxCountPixelAllocationsFrom(size_t bytes) {
    SxAllocDetail::gCountFrom.store(0, std::memory_order_relaxed);
    gCounted.store(0, std::memory_order_relaxed);
    SxAllocDetail::gCountFrom.store(bytes, std::memory_order_relaxed);
}

int64_t SxCountedPixelAllocations() { return gCounted.load(std::memory_order_relaxed); }

void SxRefusePixelAllocationsAfter(int64_t count, int64_t refusals) {
    gAllowed.store(count, std::memory_order_relaxed);
    gRefusals.store(refusals, std::memory_order_relaxed);
    SxAllocDetail::gRefusing.store(count >= 0, std::memory_order_relaxed);
}

void* SxMapPixels(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* p = TakeReady(length);
    if (p) return p;
    if (TheMisses().counting.load(std::memory_order_relaxed)) CountMiss(length);
    return SxMapAtHugePage(length, PROT_READ | PROT_WRITE, false);
}

bool SxUnmapPixels(void* p) { return SxUnmapHugePage(p); }

void* SxMapPixelPages(size_t length) {
    return WithReadyGivenBack([length] { return SxMapPixels(length); });
}

namespace {

uint64_t ReadyGeneration() {
    Ready& r = TheReady();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.generation;
}

// SxPrepareReadyPixels for work asked for while the drops counted
// `generation`: a drop since then keeps it from making anything.
int PrepareReady(size_t bytes, int count, uint64_t generation, const SxJobStop* stop = nullptr, bool idle = false) {
    if (bytes < kSxOwnMappingBytes || bytes > kSxReadyPixelLimit) return 0;
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    Ready& r = TheReady();
    int kept = 0;
    for (; kept < count; ++kept) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        {
            std::lock_guard<std::mutex> hold(r.lock);
            if (r.generation != generation || r.bytes + length > kSxReadyPixelLimit) break;
        }
        void* p = SxMapAtHugePage(length, PROT_READ | PROT_WRITE, false);
        if (!p) break;
        if (idle) {
            // Stands still while the user's actions hold it; stops as the job does, or on a drop.
            MapInPages(p, length, [&] {
                return WaitWhileHeld([&] {
                    if (stop && stop->load(std::memory_order_relaxed)) return true;
                    std::lock_guard<std::mutex> hold(r.lock);
                    return r.generation != generation;
                });
            });
        } else {
            MapInPages(p, length);
        }
        bool added = false;
        {
            std::lock_guard<std::mutex> hold(r.lock);
            if (r.generation == generation && r.bytes + length <= kSxReadyPixelLimit) {
                try {
                    r.buffers.push_back(p);
                    r.bytes += length;
                    r.count.fetch_add(1, std::memory_order_relaxed);
                    added = true;
                } catch (...) {
                }
            }
        }
        if (!added) {
            SxUnmapHugePage(p);
            break;
        }
    }
    return kept;
}

}  // namespace

SxReadyHold::SxReadyHold() { TheHolds().count.fetch_add(1, std::memory_order_acq_rel); }

SxReadyHold::~SxReadyHold() {
    Holds& h = TheHolds();
    if (h.count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::lock_guard<std::mutex> lock(h.lock);  // a waiter between its test and its wait is woken too
    h.released.notify_all();
}

int SxPrepareReadyPixels(size_t bytes, int count) { return PrepareReady(bytes, count, ReadyGeneration()); }

void SxDropReadyPixels() {
    Ready& r = TheReady();
    std::vector<void*> dropped;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        ++r.generation;
        dropped.swap(r.buffers);
        r.bytes = 0;
        r.count.store(0, std::memory_order_relaxed);
    }
    for (void* p : dropped) SxUnmapHugePage(p);
}

int SxReadyPixelBuffers(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - kHugePage) return 0;
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    Ready& r = TheReady();
    std::lock_guard<std::mutex> hold(r.lock);
    return int(std::count_if(r.buffers.begin(), r.buffers.end(),
                             [length](void* p) { return SxHugePageMappingLength(p) == length; }));
}

size_t SxReadyPixelBytes() {
    Ready& r = TheReady();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.bytes;
}

void SxCountReadyMissesOf(const SxReadyPlan& plan) {
    Misses& m = TheMisses();
    std::lock_guard<std::mutex> hold(m.lock);
    m.counting.store(false, std::memory_order_relaxed);
    m.lengths.clear();
    m.count.store(0, std::memory_order_relaxed);
    for (const SxReadyBuffers& entry : plan)
        if (entry.bytes >= kSxOwnMappingBytes && entry.bytes <= SIZE_MAX - kHugePage)
            m.lengths.push_back(RoundedLength(entry.bytes));
    m.counting.store(!m.lengths.empty(), std::memory_order_relaxed);
}

int64_t SxCountedReadyMisses() { return TheMisses().count.load(std::memory_order_relaxed); }

// ---- The store's workers ----

namespace {

// For each length of a plan, how many buffers of it are still to be made.
std::vector<std::pair<size_t, int>> Missing(const SxReadyPlan& plan) {
    // The buffers ready now count for the first entries of their length;
    // what is missing is made in the plan's order.
    std::vector<std::pair<size_t, int>> ready;  // length, ready buffers not yet counted
    std::vector<std::pair<size_t, int>> missing;
    for (const SxReadyBuffers& entry : plan) {
        if (entry.bytes < kSxOwnMappingBytes || entry.bytes > kSxReadyPixelLimit || entry.count <= 0) continue;
        const size_t length = RoundedLength(entry.bytes);
        auto it = std::find_if(ready.begin(), ready.end(), [length](const auto& r) { return r.first == length; });
        if (it == ready.end()) it = ready.insert(ready.end(), {length, SxReadyPixelBuffers(length)});
        const int counted = std::min(it->second, entry.count);
        it->second -= counted;
        if (entry.count > counted) missing.emplace_back(length, entry.count - counted);
    }
    return missing;
}

// The ended jobs of `jobs` go (their handles end at once).
void Prune(std::vector<SxJob>& jobs) {
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [](const SxJob& job) { return job.Done(); }), jobs.end());
}

}  // namespace

SxReadyWork::~SxReadyWork() { End(); }

void SxReadyWork::Make(const SxReadyPlan& plan, SxReadyWhen when, Scheduler* reportTo, std::function<void()> done) {
    // A drop after this call keeps its work from making anything.
    const uint64_t generation = ReadyGeneration();
    try {
        Prune(soon_);
        Prune(replaced_);
        if (when == SxReadyWhen::Idle) {
            if (!idle_.Done()) {
                idle_.Cancel();
                idleReplaced_->store(true);
                replaced_.push_back(std::move(idle_));
            }
            auto replaced = std::make_shared<std::atomic<bool>>(false);
            std::function<void()> report;
            if (reportTo && done)
                report = [replaced, done = std::move(done)] {
                    if (!replaced->load()) done();
                };
            idleReplaced_ = replaced;
            Scheduler* const reportThrough = report ? reportTo : nullptr;
            idle_ = SxStartJob(
                "sx-ready-idle", SxJobPriority::Idle,
                [plan, generation](const SxJobStop& stop) {
                    const SxPlatform::TraceSpan trace("ready.idle");
                    try {
                        for (const auto& [length, count] : Missing(plan)) {
                            if (stop.load(std::memory_order_relaxed)) break;
                            PrepareReady(length, count, generation, &stop, true);
                        }
                    } catch (const std::bad_alloc&) {  // nothing more is made ready
                    }
                },
                reportThrough, std::move(report));
            return;
        }
        if (!soon_.empty()) return;  // earlier work still at it is left to end
        for (const auto& [length, count] : Missing(plan))
            for (int i = 0; i < count; ++i)
                soon_.push_back(SxStartJob("sx-ready-soon", SxJobPriority::Normal,
                                           [length = length, generation](const SxJobStop& stop) {
                                               const SxPlatform::TraceSpan trace("ready.soon");
                                               PrepareReady(length, 1, generation, &stop);
                                           }));
    } catch (const std::bad_alloc&) {  // fewer buffers are made ready
    }
}

bool SxReadyWork::Making(SxReadyWhen when) const {
    if (when == SxReadyWhen::Idle) return !idle_.Done();
    return std::any_of(soon_.begin(), soon_.end(), [](const SxJob& job) { return !job.Done(); });
}

void SxReadyWork::Wait() {
    for (SxJob& job : soon_) job.Wait();
    for (SxJob& job : replaced_) job.Wait();
    idle_.Wait();
}

void SxReadyWork::End() {
    if (idleReplaced_) idleReplaced_->store(true);
    for (SxJob& job : soon_) job.Cancel();
    for (SxJob& job : replaced_) job.Cancel();
    idle_.Cancel();
    soon_.clear();  // each waits
    replaced_.clear();
    idle_.End();
    idleReplaced_.reset();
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

SxPagesAheadOfWriter::SxPagesAheadOfWriter(void* buffer, size_t window)
    : buffer_(static_cast<unsigned char*>(buffer)), window_(window) {
#ifdef MADV_POPULATE_WRITE
    if (!buffer_ || reinterpret_cast<uintptr_t>(buffer_) % kHugePage != 0 || window_ < 2 * kHugePage) return;
    // The writer's own work on a page costs about a third of mapping it in.
    constexpr int kThreads = 3;
    try {
        jobs_.reserve(kThreads);
        for (int i = 0; i < kThreads; ++i)
            jobs_.push_back(SxStartJob("sx-pages-ahead", SxJobPriority::Normal,
                                       [this](const SxJobStop& stop) { Run(stop); }));
    } catch (const std::bad_alloc&) {  // fewer jobs: the writer maps in what they leave
    }
#endif
}

SxPagesAheadOfWriter::~SxPagesAheadOfWriter() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    jobs_.clear();  // waits for each
}

void SxPagesAheadOfWriter::Advance(size_t reached, size_t writable) {
    if (jobs_.empty()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        reached_ = reached;
        writable_ = writable;
    }
    wake_.notify_all();
}

void SxPagesAheadOfWriter::Run(const SxJobStop& stop) {
#ifdef MADV_POPULATE_WRITE
    for (;;) {
        size_t from = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The huge page after the one being written is the first worth
            // taking; the writer meets the one it is in itself.
            const auto next = [this] { return std::max(next_, (reached_ / kHugePage + 1) * kHugePage); };
            wake_.wait(lock, [&] {
                const size_t at = next();
                return ending_ || stop.load(std::memory_order_relaxed) ||
                       (at + kHugePage <= writable_ && at + kHugePage <= reached_ + window_);
            });
            if (ending_ || stop.load(std::memory_order_relaxed)) return;
            from = next();
            next_ = from + kHugePage;
        }
        if (madvise(buffer_ + from, kHugePage, MADV_POPULATE_WRITE) != 0) return;
    }
#else
    (void)stop;
#endif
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
