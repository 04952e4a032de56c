// The two-halves door of the row driver (SxParallel.h). Kept apart from the
// driver's own file, which ThreadSanitizer builds leave uninstrumented.

#include <exception>
#include <thread>

#include "Image/Core/SxParallel.h"

namespace {

// One half: its work, the exception it ended with, and its thread.
struct Half {
    const std::function<void()>& work;
    std::exception_ptr failure;
    std::thread thread;

    void Run() {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();  // passed on after both halves have ended
        }
    }
    void Start() {
        try {
            thread = std::thread([this] { Run(); });
        } catch (...) {
            // No thread to be had (std::system_error, or no memory for its
            // state): this half on the calling thread.
            Run();
        }
    }
    void Join() {
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

void SxRunTwoHalves(const std::function<void()>& upper, const std::function<void()>& lower) {
    Half halves[2] = {{upper, {}, {}}, {lower, {}, {}}};
    halves[0].Start();
    halves[1].Start();
    halves[0].Join();
    halves[1].Join();
    for (const Half& half : halves)
        if (half.failure) std::rethrow_exception(half.failure);
}
