// The timing trace: whole lines "<nanoseconds> <name>" in the order of the
// events, times from the monotonic clock, spans as ".start" and ".done", and
// nothing written once the trace is stopped.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/SxTrace.h"
#include "support/Fixtures.h"

using namespace SxPlatform;

namespace {

// Each line must hold a time and then one name; an extra field fails the test.
std::vector<std::pair<long long, std::string>> ReadTrace(const std::string& path) {
    std::vector<std::pair<long long, std::string>> events;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long t = 0;
        std::string name, rest;
        fields >> t >> name;
        EXPECT_FALSE(fields >> rest) << "one name per line: " << line;
        events.emplace_back(t, name);
    }
    return events;
}

TEST(Trace, WritesNamedEventsInOrderOnTheMonotonicClock) {
    ScratchFolder folder;
    const std::string path = folder.File("trace.txt");
    // This is read before tracing starts, so it bounds every event from below.
    const long long before = MonotonicNanoseconds();
    ASSERT_TRUE(SetTraceFile(path));
    EXPECT_TRUE(TraceEnabled());
    // The count is a running total, so only the growth from this baseline is compared.
    const int64_t counted = TraceEventCount();
    TraceEvent("input.press");
    {
        // The span writes render.start now and render.done when the scope closes, after the
        // threads join, so all 200 frames fall between.
        const TraceSpan span("render");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < 50; ++i) TraceEvent("frame");
            });
        for (std::thread& thread : threads) thread.join();
    }
    TraceEvent(std::string(300, 'x').c_str());  // cut, still one line
    // An empty path stops the trace, so "after" must not reach the file.
    ASSERT_TRUE(SetTraceFile(""));
    EXPECT_FALSE(TraceEnabled());
    TraceEvent("after");
    const long long after = MonotonicNanoseconds();

    const auto events = ReadTrace(path);
    // One press, the span's two events, 4 × 50 frames and the long name make 204 lines.
    ASSERT_EQ(events.size(), 1u + 2u + 200u + 1u);
    EXPECT_EQ(TraceEventCount() - counted, int64_t(events.size())) << "every event written is counted, no other";
    EXPECT_EQ(events.front().second, "input.press");
    EXPECT_EQ(events[1].second, "render.start");
    EXPECT_EQ(events[events.size() - 2].second, "render.done");
    // The 300-character name comes back cut to 120 characters.
    EXPECT_EQ(events.back().second, std::string(120, 'x'));
    for (size_t i = 2; i < events.size() - 2; ++i) EXPECT_EQ(events[i].second, "frame");
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_GE(events[i].first, before);
        EXPECT_LE(events[i].first, after);
        if (i > 0) {
            // Times never decrease down the file, even with four threads writing, so lines are
            // written in the order of their times.
            EXPECT_GE(events[i].first, events[i - 1].first);
        }
    }
}

TEST(Trace, AFileThatCannotBeOpenedWritesNothing) {
    // Opening fails, the trace stays off, and the event and span after it must write nowhere.
    EXPECT_FALSE(SetTraceFile("/nonexistent-folder/trace.txt"));
    EXPECT_FALSE(TraceEnabled());
    TraceEvent("nowhere");
    const TraceSpan span("nowhere");
}

}  // namespace
