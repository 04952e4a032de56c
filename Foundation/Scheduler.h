#pragma once
// Deferred calls. Long work is started a moment after the progress overlay is
// shown so that the overlay is drawn first, and a few steps wait fixed delays
// on which the order of the work rests. The application posts its deferred
// calls through this interface: on the event loop in the program
// (QtScheduler), on a clock that the tests move by hand here
// (ManualScheduler).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class Scheduler {
public:
    using Callback = std::function<void()>;

    virtual ~Scheduler() = default;

    // Runs `callback` once, `delaySeconds` from now, on the caller's thread.
    // Calls due at the same moment run in the order they were posted. A
    // negative or non-finite delay counts as zero.
    virtual void post(double delaySeconds, Callback callback) = 0;
    // Posts `callback` from any thread to run as soon as may be on the
    // thread that owns the scheduler, after the calls due now: how a
    // background job (Foundation/SxJobs.h) reports back.
    virtual void postFromAnyThread(Callback callback) = 0;

    // The delay a post really waits: `delaySeconds`, or zero when it is
    // negative or not a finite number.
    static double SanitizedDelay(double delaySeconds);
};

// A clock that moves only when told. Nothing runs inside post(); advance()
// runs the calls that fall due, earliest first, with now() set to each call's
// due time while it runs. A call posted by a running call joins the queue and
// runs in the same advance() when it falls due within it.
class ManualScheduler : public Scheduler {
public:
    void post(double delaySeconds, Callback callback) override;
    // Kept aside until the clock's owner next advances, runs or looks at
    // the queue; then due at once.
    void postFromAnyThread(Callback callback) override;

    // Moves the clock by `seconds` (negative or non-finite: by zero) and runs
    // every call due by then.
    void advance(double seconds);
    // Runs every pending call, also those posted meanwhile, moving the clock
    // to each due time. Returns how many calls ran.
    size_t runAll();

    double now() const { return now_; }
    size_t pending() const;
    // The due time of the next call; only meaningful when pending() > 0.
    double nextDueTime() const;

private:
    struct Entry {
        double due;
        uint64_t order;
        Callback callback;
    };
    // Removes and runs the earliest entry due by `limit`; false when none is.
    bool RunNext(double limit);
    // Moves the calls posted from other threads into the queue, due now.
    void TakePostedFromAnyThread() const;

    double now_ = 0.0;
    mutable uint64_t nextOrder_ = 0;
    mutable std::vector<Entry> queue_;
    mutable std::mutex postedLock_;
    mutable std::vector<Callback> posted_;  // from other threads
};
