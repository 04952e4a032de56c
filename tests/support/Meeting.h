#pragma once
// Counts arrivals; Arrive waits until `count` have arrived (false after ten
// seconds): only work that really runs at once all gets past it.

#include <chrono>
#include <condition_variable>
#include <mutex>

class Meeting {
public:
    explicit Meeting(int count) : count_(count) {}
    bool Arrive() {
        std::unique_lock<std::mutex> hold(lock_);
        if (++arrived_ >= count_) all_.notify_all();
        return all_.wait_for(hold, std::chrono::seconds(10), [this] { return arrived_ >= count_; });
    }

private:
    std::mutex lock_;
    std::condition_variable all_;
    int count_;
    int arrived_ = 0;
};
