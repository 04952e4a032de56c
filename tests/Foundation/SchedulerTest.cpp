// The hand-moved clock behind the deferred-call tests: calls run when they
// fall due, earliest first, equal due times in posting order.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Scheduler.h"

namespace {

TEST(ManualScheduler, RunsDueCallsInTimeOrderAndEqualDelaysInPostingOrder) {
    ManualScheduler clock;
    std::vector<std::string> log;
    auto note = [&](std::string what) {
        // Each note stamps its name with the clock's time in whole milliseconds, rounded, so a
        // call run at 0.125 s logs "first@125".
        return [&log, &clock, what] { log.push_back(what + "@" + std::to_string(int(std::lround(clock.now() * 1000)))); };
    };
    // The delays of opening a photo: the overlay's render at 0.175 s (a
    // widened float) after the 0.125 s steps.
    clock.post(double(0.175f), note("render"));
    // This is posted after the render but falls due earlier, so it runs first.
    clock.post(0.125, note("first"));
    clock.post(double(0.175f), note("enable"));
    clock.post(0.125, note("second"));
    EXPECT_EQ(clock.pending(), 4u);
    // The earliest due time counts, whatever the posting order.
    EXPECT_DOUBLE_EQ(clock.nextDueTime(), 0.125);

    // 0.1 s stops short of the earliest due time of 0.125 s, so nothing runs yet.
    clock.advance(0.1);
    EXPECT_TRUE(log.empty());
    EXPECT_DOUBLE_EQ(clock.now(), 0.1);

    // The clock passes 0.125 s here, yet both calls log 125 rather than 150: while a call runs,
    // now() reads its due time, and the clock reaches 0.15 only after them.
    clock.advance(0.05);
    EXPECT_EQ(log, (std::vector<std::string>{"first@125", "second@125"}));
    EXPECT_DOUBLE_EQ(clock.now(), 0.15);

    clock.advance(1.0);
    // The render runs before the enable because it was posted first, and both fall due at the
    // widened 0.175f, which rounds to 175.
    EXPECT_EQ(log, (std::vector<std::string>{"first@125", "second@125", "render@175", "enable@175"}));
    EXPECT_EQ(clock.pending(), 0u);
    // The clock ends at the time it was moved to (0.15 + 1.0), not at the last due time.
    EXPECT_DOUBLE_EQ(clock.now(), 1.15);
}

TEST(ManualScheduler, CallsPostedWhileRunningJoinTheQueue) {
    ManualScheduler clock;
    std::vector<std::string> log;
    // Delays posted inside a call count from that call's due time of 0.125: zero at 0.125,
    // composite at 0.175, late at 5.125.
    clock.post(0.125, [&] {
        log.push_back("overlay");
        // A zero delay runs after the calls already due at this moment.
        clock.post(0.0, [&] { log.push_back("zero"); });
        clock.post(0.05, [&] { log.push_back("composite"); });
        clock.post(5.0, [&] { log.push_back("late"); });
    });
    clock.post(0.125, [&] { log.push_back("same time"); });
    // Moving to 0.2 runs zero after "same time", which shares its due time but was posted earlier.
    // Composite runs at 0.175, and late stays queued.
    clock.advance(0.2);
    EXPECT_EQ(log, (std::vector<std::string>{"overlay", "same time", "zero", "composite"}));
    EXPECT_EQ(clock.pending(), 1u);
    // runAll returns how many calls it ran and moves the clock up to the last due time, 5.125.
    EXPECT_EQ(clock.runAll(), 1u);
    EXPECT_EQ(log.back(), "late");
    EXPECT_DOUBLE_EQ(clock.now(), 5.125);
}

TEST(ManualScheduler, BadDelaysCountAsZeroAndTheClockNeverRunsBackwards) {
    struct Case {
        const char* what;
        double delay;
    } cases[] = {
        {"negative", -1.0},
        {"nan", std::nan("")},
        {"infinite", std::numeric_limits<double>::infinity()},
        {"negative infinite", -std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualScheduler clock;
        // With the clock at 2.0, a delay that counts as zero falls due at 2.0.
        clock.advance(2.0);
        int runs = 0;
        clock.post(c.delay, [&] { ++runs; });
        EXPECT_DOUBLE_EQ(clock.nextDueTime(), 2.0);
        clock.advance(c.delay);  // a bad step moves nothing but runs what is due now
        EXPECT_EQ(runs, 1);
        EXPECT_DOUBLE_EQ(clock.now(), 2.0);
    }
    ManualScheduler clock;
    clock.post(1.0, Scheduler::Callback());  // an empty call is dropped
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_EQ(clock.runAll(), 0u);
}

TEST(ManualScheduler, CallsPostedFromOtherThreadsRunOnTheOwnersThreadWhenItNextRuns) {
    ManualScheduler clock;
    clock.advance(1.5);
    std::vector<std::string> log;
    std::vector<std::thread::id> ranOn;
    clock.post(0.0, [&] { log.push_back("posted here first"); });
    clock.post(0.5, [&] { log.push_back("later"); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&clock, &log, &ranOn] {
            for (int i = 0; i < 25; ++i)
                clock.postFromAnyThread([&log, &ranOn] {
                    log.push_back("from a thread");
                    ranOn.push_back(std::this_thread::get_id());
                });
        });
    for (std::thread& thread : threads) thread.join();
    clock.postFromAnyThread(Scheduler::Callback());  // an empty call is dropped
    // 2 posts here plus 4 threads × 25 gives 102; the empty call adds nothing.
    EXPECT_EQ(clock.pending(), 102u);
    EXPECT_DOUBLE_EQ(clock.nextDueTime(), 1.5);  // due at once
    // Everything due at 1.5 runs: the first post and the 100 from threads make 101. "later" waits
    // for 2.0.
    clock.advance(0.0);
    ASSERT_EQ(log.size(), 101u);
    EXPECT_EQ(log.front(), "posted here first");
    // The vectors need no lock because every call, whoever posted it, runs on this thread.
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(100, std::this_thread::get_id()));
    clock.advance(0.5);
    EXPECT_EQ(log.back(), "later");
}

}  // namespace
