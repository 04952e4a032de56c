/*
 * Runs callbacks later on the scheduler's thread: post waits on a precise single-shot timer owned
 * by the scheduler, and postFromAnyThread queues the call to the thread the scheduler lives on.
 * Both count the call in pending_ until it runs or is dropped, and drop it when a context given at
 * construction has been destroyed in the meantime.
 */
#include "App/QtScheduler.h"

#include <QTimer>

#include <cmath>
#include <limits>

QtScheduler::QtScheduler(QObject* context, QObject* parent) : QObject(parent), context_(context) {}

int QtScheduler::DelayMilliseconds(double delaySeconds) {
    // Rounded to the nearest millisecond, so 1.2345 s gives 1235 ms; a delay too large for an int
    // is clamped to the int maximum instead of overflowing the cast.
    const double ms = std::round(SanitizedDelay(delaySeconds) * 1000.0);
    return ms >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms);
}

void QtScheduler::post(double delaySeconds, Callback callback) {
    if (!callback) return;
    QPointer<QObject> context = context_;
    const bool hasContext = !context.isNull();
    ++pending_;
    QTimer::singleShot(DelayMilliseconds(delaySeconds), Qt::PreciseTimer, this,
                       [this, context, hasContext, callback = std::move(callback)] {
                           --pending_;
                           if (hasContext && context.isNull()) return;
                           callback();
                       });
}

void QtScheduler::postFromAnyThread(Callback callback) {
    if (!callback) return;
    // context_ is set once, at construction; a copy of it is safe anywhere.
    QPointer<QObject> context = context_;
    const bool hasContext = !context.isNull();
    ++pending_;
    QMetaObject::invokeMethod(
        this,
        [this, context, hasContext, callback = std::move(callback)] {
            --pending_;
            if (hasContext && context.isNull()) return;
            callback();
        },
        Qt::QueuedConnection);
}
