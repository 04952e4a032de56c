// The two-halves door of the row driver (SxParallel.h). Kept apart from the
// driver's own file, which ThreadSanitizer builds leave uninstrumented. The
// halves run as background jobs (Foundation/SxJobs.h), on kept threads.

#include <exception>

#include "Foundation/SxJobs.h"
#include "Image/Core/SxParallel.h"

namespace {

// One half: its work and the exception it ended with.
struct Half {
    const std::function<void()>& work;
    std::exception_ptr failure;

    void Run() {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();  // passed on after both halves have ended
        }
    }
};

}  // namespace

void SxRunTwoHalves(const std::function<void()>& upper, const std::function<void()>& lower) {
    Half halves[2] = {{upper, {}}, {lower, {}}};
    {
        // Both handles wait before the failures are looked at.
        SxJob jobs[2];
        for (int i = 0; i < 2; ++i)
            jobs[i] = SxStartJob("sx-two-halves", SxJobPriority::Normal, [half = &halves[i]](const SxJobStop&) { half->Run(); });
    }
    for (const Half& half : halves)
        if (half.failure) std::rethrow_exception(half.failure);
}
