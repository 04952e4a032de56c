#pragma once
// Background jobs: every piece of work that runs behind the caller's back
// (a photo read while the program starts, pages mapped in ahead of a decoder,
// a file read in parts, a file freed after a save, an export) runs here, on
// one set of threads. A thread whose job has ended is kept and takes the
// next job, so a job starts as soon as a fresh thread would (sooner, when a
// kept thread waits). Whole-image operations are not jobs: they run on the
// row driver (Image/Core/SxParallel.h).
//
// A job is started with a name (the thread carries it while the job runs,
// as the system's tools show it), a priority, and its work. Its handle
// (SxJob) asks it to stop (Cancel: a flag the work polls where it can stop
// early), waits for it (Wait), and says whether it has ended (Done) without
// waiting. A job may report back: its report is posted through a Scheduler
// once the job has ended, so that it runs on the thread that owns that
// scheduler (the program's main thread) and never has to poll.
//
// The one rule: whatever a job reads or writes belongs to the job until its
// handle has waited for it. Before anything a job touches may change or go
// away, its handle is cancelled (when the job should stop early) and waited
// for; destroying the handle or assigning another job to it does both. So
// the owner of the data holds the handle, and the handle is ended before the
// data (declared after it, or ended first). A job's results are read only
// after Wait (or in its report, which runs after the job has ended).
//
// Any thread may start a job. The work must not throw (an exception ending a
// job ends the program); SxValueJob carries a value or an exception back.
// When no thread can be had, the work runs on the caller's thread before
// SxStartJob returns, as it would with a thread that is very quick. A child
// process made by fork starts jobs on threads of its own; the parent's jobs
// do not run in it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class Scheduler;

enum class SxJobPriority {
    Normal,  // as the program's own threads
    Idle,    // behind everything else the program and the system do
};

// The flag a job's work polls; set by Cancel.
using SxJobStop = std::atomic<bool>;

class SxJob {
public:
    SxJob() = default;
    SxJob(SxJob&& other) noexcept = default;
    // Ends the job held (cancels and waits for it), then takes other's.
    SxJob& operator=(SxJob&& other) noexcept;
    // Cancels and waits.
    ~SxJob();

    // Whether the handle holds a job (started, not yet ended by End).
    bool Valid() const { return state_ != nullptr; }
    // Asks the job to stop: its work sees the flag set. Never waits.
    void Cancel();
    // Waits until the job has ended (its work has returned). Returns at once
    // when it has ended already or the handle holds none.
    void Wait();
    // Whether the job has ended; true when the handle holds none.
    bool Done() const;
    // Cancel and Wait, then let go of the job: the handle holds none.
    void End();

    struct State;

private:
    friend SxJob SxStartJob(const char*, SxJobPriority, std::function<void(const SxJobStop&)>, Scheduler*,
                            std::function<void()>);
    std::shared_ptr<State> state_;
};

// Starts `work` as a job named `name` (a string literal: the thread shows
// its first 15 characters) at `priority`. When `reportTo` and `report` are
// given, `report` is posted through reportTo (Scheduler::postFromAnyThread)
// once the job has ended, cancelled or not; reportTo must outlive the job.
SxJob SxStartJob(const char* name, SxJobPriority priority, std::function<void(const SxJobStop& stop)> work,
                 Scheduler* reportTo = nullptr, std::function<void()> report = {});

// A job that makes a value. Take waits for it and hands over the value, or
// throws what the work threw. The same rule holds: the work's inputs stay
// as they are until Take (or the handle's end).
template <class T>
class SxValueJob {
public:
    SxValueJob() = default;
    SxValueJob(const char* name, SxJobPriority priority, std::function<T()> make, Scheduler* reportTo = nullptr,
               std::function<void()> report = {})
        : slot_(std::make_shared<Slot>()) {
        job_ = SxStartJob(
            name, priority,
            [slot = slot_, make = std::move(make)](const SxJobStop&) {
                try {
                    slot->value.emplace(make());
                } catch (...) {
                    slot->thrown = std::current_exception();
                }
            },
            reportTo, std::move(report));
    }

    // Whether a value is still to be taken.
    bool Valid() const { return slot_ != nullptr; }
    bool Done() const { return job_.Done(); }
    void Wait() { job_.Wait(); }
    // Waits, then hands over the value (or throws what made it threw); the
    // handle holds none after.
    T Take() {
        job_.End();
        std::shared_ptr<Slot> slot = std::move(slot_);
        if (slot->thrown) std::rethrow_exception(slot->thrown);
        return std::move(*slot->value);
    }

private:
    struct Slot {
        std::optional<T> value;
        std::exception_ptr thrown;
    };
    std::shared_ptr<Slot> slot_;
    SxJob job_;
};

// Work run one piece after the other, in the order it was added, by one job
// at a time (started when work is added and none runs; it ends when it finds
// none left). Any thread may add work and wait; the pieces must not throw and
// must not wait for the queue. Destroying the queue waits for every piece:
// what the pieces touch stays until then.
class SxJobQueue {
public:
    explicit SxJobQueue(const char* name, SxJobPriority priority = SxJobPriority::Normal)
        : name_(name), priority_(priority) {}
    ~SxJobQueue();
    SxJobQueue(const SxJobQueue&) = delete;
    SxJobQueue& operator=(const SxJobQueue&) = delete;

    // Queues `piece` (nothing for none). Throws std::bad_alloc when there is
    // no memory to queue it.
    void Add(std::function<void()> piece);
    // The pieces added that have not yet run to their end.
    int Pending() const;
    // Waits until every piece added has run.
    void Wait();

private:
    void RunQueued();

    const char* const name_;
    const SxJobPriority priority_;
    mutable std::mutex lock_;
    std::condition_variable ran_;
    std::deque<std::function<void()>> queued_;
    int pending_ = 0;
    bool running_ = false;  // a job takes queued_ until it finds it empty
    SxJob job_;             // the latest job; under lock_
};

// How many threads are kept waiting for jobs now (for tests).
int SxKeptJobThreads();
