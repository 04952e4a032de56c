/*
 * ManualScheduler keeps one queue of entries, each with a due time and a post order; calls from
 * other threads wait in a locked side list until the queue is next read. Each look at the queue
 * first moves them in, due now. RunNext takes the earliest (due, order) entry within a limit,
 * moves the clock to it and runs it; advance and runAll repeat it.
 */
#include "Foundation/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>

double Scheduler::SanitizedDelay(double delaySeconds) {
    // NaN fails isfinite, so -1, NaN and infinity all give 0; 2.5 stays 2.5.
    return std::isfinite(delaySeconds) && delaySeconds > 0.0 ? delaySeconds : 0.0;
}

void ManualScheduler::post(double delaySeconds, Callback callback) {
    if (!callback) return;
    // The rising order breaks ties, so equal due times run in post order.
    queue_.push_back(Entry{now_ + SanitizedDelay(delaySeconds), nextOrder_++, std::move(callback)});
}

void ManualScheduler::postFromAnyThread(Callback callback) {
    if (!callback) return;
    std::lock_guard<std::mutex> hold(postedLock_);
    posted_.push_back(std::move(callback));
}

void ManualScheduler::TakePostedFromAnyThread() const {
    std::vector<Callback> posted;
    {
        std::lock_guard<std::mutex> hold(postedLock_);
        // The lock is held only for the swap.
        posted.swap(posted_);
    }
    for (Callback& callback : posted) queue_.push_back(Entry{now_, nextOrder_++, std::move(callback)});
}

size_t ManualScheduler::pending() const {
    TakePostedFromAnyThread();
    return queue_.size();
}

double ManualScheduler::nextDueTime() const {
    TakePostedFromAnyThread();
    double due = std::numeric_limits<double>::infinity();
    for (const Entry& e : queue_) due = std::min(due, e.due);
    return due;
}

bool ManualScheduler::RunNext(double limit) {
    TakePostedFromAnyThread();
    // The queue stays short (a handful of deferred steps): a linear search
    // for the earliest (due, order) pair is enough.
    auto best = queue_.end();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->due > limit) continue;
        if (best == queue_.end() || it->due < best->due || (it->due == best->due && it->order < best->order)) best = it;
    }
    if (best == queue_.end()) return false;
    // Moved out and erased before the call, so a callback that posts cannot invalidate it.
    Entry entry = std::move(*best);
    queue_.erase(best);
    // max keeps the clock from moving back.
    now_ = std::max(now_, entry.due);
    entry.callback();
    return true;
}

void ManualScheduler::advance(double seconds) {
    const double target = now_ + SanitizedDelay(seconds);
    while (RunNext(target)) {
    }
    // Runs even when nothing fell due.
    now_ = std::max(now_, target);
}

size_t ManualScheduler::runAll() {
    size_t count = 0;
    while (RunNext(std::numeric_limits<double>::infinity())) ++count;
    return count;
}
