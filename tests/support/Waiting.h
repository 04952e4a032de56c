#pragma once
// Waiting for work on other threads, up to a minute, so that a loaded
// machine (two busy cores, the sanitizers) slows a test down without failing
// it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// How long a wait lasts at most.
inline constexpr std::chrono::seconds kWaitLimit(60);

// Waits until `ready` holds; false when it still does not after kWaitLimit.
template <class Condition>
bool Eventually(Condition ready) {
    const auto until = std::chrono::steady_clock::now() + kWaitLimit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts arrivals; Arrive waits until `count` have arrived (false after
// kWaitLimit): only work that really runs at once all gets past it.
class Meeting {
public:
    explicit Meeting(int count) : count_(count) {}
    bool Arrive() {
        std::unique_lock<std::mutex> hold(lock_);
        if (++arrived_ >= count_) all_.notify_all();
        return all_.wait_for(hold, kWaitLimit, [this] { return arrived_ >= count_; });
    }

private:
    std::mutex lock_;
    std::condition_variable all_;
    int count_;
    int arrived_ = 0;
};
