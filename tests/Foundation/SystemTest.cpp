#include <gtest/gtest.h>

#include "Foundation/SxSystem.h"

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

TEST(System, HasRandomSourceFollowsTheReplacement) {
    EXPECT_FALSE(HasRandomSource());
    SetRandomSource([]() -> uint32_t { return 7; });
    EXPECT_TRUE(HasRandomSource());
    SetRandomSource(nullptr);
    EXPECT_FALSE(HasRandomSource());
}
