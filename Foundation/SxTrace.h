#pragma once
// A timing trace of what the user waits for. When the environment variable
// VELORA_TRACE names a file when the program starts (or SetTraceFile names
// one), every TraceEvent appends the line "<nanoseconds> <name>" to it, the
// time read from the monotonic clock (CLOCK_MONOTONIC, the same for every
// process of the machine, so a driving program can set its own times beside
// them). Without a file the events cost one test of a flag. No Qt.
//
// The names the program writes: "input.press", "input.release", "input.key"
// (input received), "input.shortcut" (a key that completes a shortcut, which
// arrives as no key press), "<work>.start" and "<work>.done" around the work
// it does, "frame" when the document view has painted and "overlay.frame"
// when the progress overlay has (over the picture), "idle" when the main
// thread is about to wait for events with no deferred call pending (what the
// input so far asked for is done and painted). The work includes
// the parts of a project's save ("save.settings", "save.layers",
// "save.encode", then the file's "file.write", "file.flush", "file.rename"
// and, on a job after the save, "file.late-close") and of its open
// ("load.read", "load.layers", "load.colours", "load.shown"), and the work
// behind the user's back that can run beside them ("ready.soon",
// "ready.idle": the ready store's jobs, "ready.held" where the idle one
// stands still for the user's action; "panels.hidden").

#include <cstdint>
#include <string>

namespace SxPlatform {

// Nanoseconds of the monotonic clock.
int64_t MonotonicNanoseconds();

// Whether events are being written.
bool TraceEnabled();
// Appends one event (a name without spaces or line breaks); nothing when no
// trace is written. Safe from any thread; each line is written whole.
void TraceEvent(const char* name);
// How many events have been written so far.
int64_t TraceEventCount();
// Starts writing the trace to the file at path (created or appended to);
// an empty path stops it. False when the file cannot be opened.
bool SetTraceFile(const std::string& path);

// Writes "<work>.start" when made and "<work>.done" when it goes out of scope.
class TraceSpan {
public:
    explicit TraceSpan(const char* work);
    ~TraceSpan();
    TraceSpan(const TraceSpan&) = delete;
    TraceSpan& operator=(const TraceSpan&) = delete;

private:
    const char* work_;
};

}  // namespace SxPlatform
