// Background jobs: they run at once on threads of their own (several at a
// time), carry their name and priority, stop when cancelled, are waited for
// by their handle (also when it goes or takes another job), report back
// through the owner's scheduler once they have ended, and leave their
// threads kept for the next job.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Scheduler.h"
#include "Foundation/SxJobs.h"
#include "support/Waiting.h"

namespace {

using namespace std::chrono_literals;

int ThreadNice() { return getpriority(PRIO_PROCESS, id_t(gettid())); }

TEST(Jobs, RunAtOnceOnThreadsOfTheirOwnNamedAsTheJob) {
    constexpr int kJobs = 4;
    Meeting meeting(kJobs);
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::vector<std::string> names;
    std::atomic<int> met{0};
    std::vector<SxJob> jobs;
    for (int i = 0; i < kJobs; ++i) {
        jobs.push_back(SxStartJob("sx-test-job-long-name", SxJobPriority::Normal, [&](const SxJobStop&) {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            {
                std::lock_guard<std::mutex> hold(lock);
                threads.insert(std::this_thread::get_id());
                names.emplace_back(name);
            }
            if (meeting.Arrive()) met.fetch_add(1);
        }));
    }
    for (SxJob& job : jobs) {
        job.Wait();
        EXPECT_TRUE(job.Done());
    }
    EXPECT_EQ(met.load(), kJobs) << "every job ran while the others ran";
    EXPECT_EQ(threads.size(), size_t(kJobs));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    for (const std::string& name : names) EXPECT_EQ(name, "sx-test-job-lon");  // the system's 15 characters
}

TEST(Jobs, CancelSetsTheFlagTheWorkPollsAndTheHandleWaitsWhenItGoes) {
    std::atomic<bool> started{false};
    int rounds = 0;  // the job's own until its handle has waited
    bool stopped = false;
    {
        SxJob job = SxStartJob("sx-poll", SxJobPriority::Normal, [&](const SxJobStop& stop) {
            started.store(true);
            while (!stop.load(std::memory_order_relaxed)) {
                ++rounds;
                std::this_thread::sleep_for(100us);
            }
            std::this_thread::sleep_for(20ms);  // still at it when the handle goes
            stopped = true;
        });
        ASSERT_TRUE(Eventually([&] { return started.load(); }));
        EXPECT_FALSE(job.Done());
    }  // cancels and waits
    EXPECT_TRUE(stopped);
    EXPECT_GT(rounds, 0);

    // Cancel alone only asks; Wait then sees the job end.
    std::atomic<bool> going{false};
    SxJob job = SxStartJob("sx-poll", SxJobPriority::Normal, [&](const SxJobStop& stop) {
        going.store(true);
        while (!stop.load(std::memory_order_relaxed)) std::this_thread::sleep_for(100us);
    });
    ASSERT_TRUE(Eventually([&] { return going.load(); }));
    job.Cancel();
    job.Wait();
    EXPECT_TRUE(job.Done());
    EXPECT_TRUE(job.Valid());
    job.End();
    EXPECT_FALSE(job.Valid());
    EXPECT_TRUE(job.Done());
}

TEST(Jobs, TakingAnotherJobEndsTheOneHeld) {
    std::atomic<bool> firstGoing{false};
    bool firstEnded = false;
    SxJob job = SxStartJob("sx-first", SxJobPriority::Normal, [&](const SxJobStop& stop) {
        firstGoing.store(true);
        while (!stop.load(std::memory_order_relaxed)) std::this_thread::sleep_for(100us);
        firstEnded = true;
    });
    ASSERT_TRUE(Eventually([&] { return firstGoing.load(); }));
    bool secondRan = false;
    job = SxStartJob("sx-second", SxJobPriority::Normal, [&](const SxJobStop&) { secondRan = true; });
    EXPECT_TRUE(firstEnded);
    job.Wait();
    EXPECT_TRUE(secondRan);

    // A handle that holds none, and work that is none.
    SxJob none;
    EXPECT_FALSE(none.Valid());
    EXPECT_TRUE(none.Done());
    none.Cancel();
    none.Wait();
    EXPECT_FALSE(SxStartJob("sx-none", SxJobPriority::Normal, nullptr).Valid());
}

TEST(Jobs, ReportRunsOnTheSchedulersThreadOnceTheJobHasEndedCancelledOrNot) {
    ManualScheduler clock;
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "run to its end");
        std::atomic<bool> going{false};
        bool workDone = false;
        std::thread::id reportedOn;
        bool sawWorkDone = false;
        SxJob job;
        job = SxStartJob(
            "sx-report", SxJobPriority::Normal,
            [&, cancel](const SxJobStop& stop) {
                going.store(true);
                while (cancel && !stop.load(std::memory_order_relaxed)) std::this_thread::sleep_for(100us);
                workDone = true;
            },
            &clock,
            [&] {
                reportedOn = std::this_thread::get_id();
                sawWorkDone = workDone;
            });
        ASSERT_TRUE(Eventually([&] { return going.load(); }));
        if (cancel) job.Cancel();
        // Nothing runs on the scheduler's thread before its owner runs it;
        // then the report runs there, the job as good as ended.
        ASSERT_TRUE(Eventually([&] { return clock.pending() == 1; }));
        EXPECT_EQ(clock.runAll(), 1u);
        EXPECT_EQ(reportedOn, std::this_thread::get_id());
        EXPECT_TRUE(sawWorkDone);
        job.Wait();
        EXPECT_TRUE(job.Done());
    }
}

TEST(Jobs, IdleJobsRunAtTheLowestPriorityAndNormalJobsNeverOnTheirThreads) {
    const int normal = ThreadNice();
    if (normal >= 19) GTEST_SKIP() << "the tests already run at the lowest priority";
    for (int round = 0; round < 3; ++round) {
        int idleNice = -100, normalNice = -100;
        SxJob idle = SxStartJob("sx-idle", SxJobPriority::Idle, [&](const SxJobStop&) { idleNice = ThreadNice(); });
        idle.Wait();
        EXPECT_EQ(idleNice, 19);
        ASSERT_TRUE(Eventually([] { return SxKeptJobThreads() >= 1; }));
        SxJob job = SxStartJob("sx-normal", SxJobPriority::Normal, [&](const SxJobStop&) { normalNice = ThreadNice(); });
        job.Wait();
        EXPECT_EQ(normalNice, normal) << "a kept idle thread cannot take a normal job";
    }
}

TEST(Jobs, EndedJobsLeaveTheirThreadsForTheNext) {
    std::set<std::thread::id> threads;
    SxStartJob("sx-kept", SxJobPriority::Normal, [](const SxJobStop&) {}).Wait();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Eventually([] { return SxKeptJobThreads() >= 1; }));
        const int kept = SxKeptJobThreads();
        std::thread::id ranOn;
        SxJob job = SxStartJob("sx-kept", SxJobPriority::Normal,
                               [&](const SxJobStop&) { ranOn = std::this_thread::get_id(); });
        job.Wait();
        threads.insert(ranOn);
        EXPECT_LE(threads.size(), size_t(kept) + 1);
    }
    EXPECT_LT(threads.size(), 20u);
}

TEST(Jobs, ValueJobsHandOverTheirValueOrWhatTheyThrew) {
    SxValueJob<std::unique_ptr<int>> made("sx-value", SxJobPriority::Normal, [] { return std::make_unique<int>(7); });
    EXPECT_TRUE(made.Valid());
    std::unique_ptr<int> value = made.Take();
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);
    EXPECT_FALSE(made.Valid());

    SxValueJob<int> failed("sx-value", SxJobPriority::Normal, []() -> int { throw std::runtime_error("no"); });
    EXPECT_THROW(failed.Take(), std::runtime_error);

    // Reported through the scheduler as well.
    ManualScheduler clock;
    bool reported = false;
    SxValueJob<int> told("sx-value", SxJobPriority::Normal, [] { return 3; }, &clock, [&] { reported = true; });
    told.Wait();
    EXPECT_EQ(clock.runAll(), 1u);
    EXPECT_TRUE(reported);
    EXPECT_EQ(told.Take(), 3);
}

// A child made by fork (a benchmark's fresh process) has none of the kept
// threads: its jobs run on threads of its own instead of waiting for ever.
TEST(Jobs, AForkedChildRunsItsJobsOnThreadsOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer ends a child of a threaded process that starts threads";
#else
    SxStartJob("sx-before-fork", SxJobPriority::Normal, [](const SxJobStop&) {}).Wait();
    ASSERT_TRUE(Eventually([] { return SxKeptJobThreads() >= 1; }));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);  // a job that never runs ends the child here
        std::atomic<bool> ran{false};
        SxStartJob("sx-in-child", SxJobPriority::Normal, [&](const SxJobStop&) { ran.store(true); }).Wait();
        _exit(ran.load() && SxKeptJobThreads() <= 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

// A queue runs its pieces one at a time in the order they were added (from
// several threads at once: each thread's pieces in its order), on a job of
// its own; Wait (a quit waiting for the writes) returns once every piece has
// run to its end, and so does the queue's end.
TEST(JobQueue, RunsPiecesInOrderOneAtATimeAndWaitsForThemAll) {
    constexpr int kAdders = 3, kPieces = 40;
    std::vector<std::pair<int, int>> ran;  // (adder, piece); the queue's pieces' own
    std::atomic<int> running{0}, most{0};
    std::atomic<bool> onCaller{false};
    const std::thread::id caller = std::this_thread::get_id();
    {
        SxJobQueue queue("sx-queue");
        EXPECT_EQ(queue.Pending(), 0);
        queue.Wait();  // nothing to wait for
        queue.Add(nullptr);
        EXPECT_EQ(queue.Pending(), 0);
        auto piece = [&](int adder, int i) {
            return [&, adder, i] {
                most.store(std::max(most.load(), running.fetch_add(1) + 1));
                if (std::this_thread::get_id() == caller) onCaller.store(true);
                if (i % 8 == 0) std::this_thread::sleep_for(200us);
                ran.emplace_back(adder, i);
                running.fetch_sub(1);
            };
        };
        std::vector<std::thread> adders;
        for (int a = 0; a < kAdders; ++a)
            adders.emplace_back([&, a] {
                for (int i = 0; i < kPieces; ++i) queue.Add(piece(a, i));
            });
        for (std::thread& adder : adders) adder.join();
        queue.Wait();
        EXPECT_EQ(queue.Pending(), 0);
        ASSERT_EQ(ran.size(), size_t(kAdders * kPieces));

        // Added after a wait: a new job runs them, and the queue's end waits.
        for (int i = 0; i < kPieces; ++i) queue.Add(piece(kAdders, i));
    }
    ASSERT_EQ(ran.size(), size_t((kAdders + 1) * kPieces));
    EXPECT_EQ(most.load(), 1) << "one piece at a time";
    EXPECT_FALSE(onCaller.load());
    std::vector<int> next(kAdders + 1, 0);
    for (const auto& [adder, i] : ran) EXPECT_EQ(i, next[size_t(adder)]++) << "adder " << adder;
}

}  // namespace
