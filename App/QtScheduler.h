#pragma once
// Deferred calls on the Qt event loop: precise single-shot timers, so that
// steps with the same delay run in the order they were posted and the
// progress overlay is drawn before the work that follows it.

#include <QObject>
#include <QPointer>

#include <atomic>

#include "Foundation/Scheduler.h"

class QtScheduler : public QObject, public Scheduler {
    Q_OBJECT
public:
    // Pending calls are dropped when the scheduler or `context` (when given)
    // is destroyed.
    explicit QtScheduler(QObject* context = nullptr, QObject* parent = nullptr);

    // The delay in whole milliseconds, rounded (0.175f widened is 175 ms).
    void post(double delaySeconds, Callback callback) override;
    // Queued to the scheduler's thread (the main thread).
    void postFromAnyThread(Callback callback) override;

    static int DelayMilliseconds(double delaySeconds);

    // The calls posted and not yet run (or dropped).
    int pending() const { return pending_.load(std::memory_order_relaxed); }

private:
    QPointer<QObject> context_;
    std::atomic<int> pending_{0};
};
