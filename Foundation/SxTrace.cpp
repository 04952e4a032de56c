// The timing trace: one line per event, written straight to the file.

#include "Foundation/SxTrace.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace SxPlatform {

namespace {

struct TraceFile {
    std::mutex mutex;
    int fd = -1;
    std::atomic<bool> enabled{false};
    std::atomic<int64_t> written{0};

    TraceFile() {
        const char* path = std::getenv("VELORA_TRACE");
        if (path && *path) Open(path);
    }
    ~TraceFile() {
        if (fd >= 0) ::close(fd);
    }
    bool Open(const char* path) {
        std::lock_guard<std::mutex> lock(mutex);
        if (fd >= 0) ::close(fd);
        fd = *path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
        enabled = fd >= 0;
        return fd >= 0 || !*path;
    }
};

TraceFile& Trace() {
    static TraceFile trace;
    return trace;
}

}  // namespace

int64_t MonotonicNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool TraceEnabled() { return Trace().enabled.load(std::memory_order_relaxed); }

void TraceEvent(const char* name) {
    TraceFile& trace = Trace();
    if (!trace.enabled.load(std::memory_order_relaxed) || !name) return;
    // The time is read under the lock, so that the lines stand in the order of their times.
    std::lock_guard<std::mutex> lock(trace.mutex);
    if (trace.fd < 0) return;
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%lld %.120s\n", static_cast<long long>(MonotonicNanoseconds()), name);
    if (n <= 0) return;
    const size_t length = std::strlen(line);  // the name may have been cut
    (void)!::write(trace.fd, line, length);   // one write: the line stays whole
    trace.written.fetch_add(1, std::memory_order_relaxed);
}

int64_t TraceEventCount() { return Trace().written.load(std::memory_order_relaxed); }

bool SetTraceFile(const std::string& path) { return Trace().Open(path.c_str()); }

namespace {

void TraceWork(const char* work, const char* step) {
    if (!TraceEnabled() || !work) return;
    char name[128];
    std::snprintf(name, sizeof name, "%.100s.%s", work, step);
    TraceEvent(name);
}

}  // namespace

TraceSpan::TraceSpan(const char* work) : work_(work) { TraceWork(work_, "start"); }

TraceSpan::~TraceSpan() { TraceWork(work_, "done"); }

}  // namespace SxPlatform
