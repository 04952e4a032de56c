#include <gtest/gtest.h>

#include "Foundation/SxSystem.h"

#if defined(__linux__)
#include <sched.h>
#endif

using namespace SxPlatform;

TEST(System, CpuCountOverrideAndRestore) {
    const int system = CpuCount();
    EXPECT_GE(system, 1);
    for (int forced : {1, 2, 64}) {
        SetCpuCountOverride(forced);
        EXPECT_EQ(CpuCount(), forced);
    }
    // 0 and negative counts restore the system's count.
    for (int restore : {0, -5}) {
        SetCpuCountOverride(3);
        SetCpuCountOverride(restore);
        EXPECT_EQ(CpuCount(), system);
    }
}

TEST(System, ThreadCountOverrideAndRestore) {
    const int system = ThreadCount();
    EXPECT_GE(system, 1);
    for (int forced : {1, 3, 64}) {
        SetThreadCountOverride(forced);
        EXPECT_EQ(ThreadCount(), forced);
    }
    for (int restore : {0, -2}) {
        SetThreadCountOverride(5);
        SetThreadCountOverride(restore);
        EXPECT_EQ(ThreadCount(), system);
    }
}

#if defined(__linux__)
// Under taskset or a container's processor limit, the usable processors are
// those the process may use, not the machine's.
TEST(System, UsableProcessorsFollowTheAffinity) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    EXPECT_EQ(UsableProcessorCount(), CPU_COUNT(&before));
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &before)) ++first;
    ASSERT_LT(first, CPU_SETSIZE);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(UsableProcessorCount(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
}
#endif

TEST(System, HasRandomSourceFollowsTheReplacement) {
    EXPECT_FALSE(HasRandomSource());
    SetRandomSource([]() -> uint32_t { return 7; });
    EXPECT_TRUE(HasRandomSource());
    SetRandomSource(nullptr);
    EXPECT_FALSE(HasRandomSource());
}
