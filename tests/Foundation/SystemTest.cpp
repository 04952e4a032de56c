#include <gtest/gtest.h>

#include "Foundation/SxSystem.h"

#include <cstdint>

#include <sys/mman.h>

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

// The one pair of mapping doors: the map door records each mapping's length
// and the unmap door gives the whole mapping back by its start alone; any
// other pointer (null, inside a mapping, one given back already, one the
// door did not make) is left alone.
TEST(System, MappingsAreGivenBackByTheirStartAlone) {
    for (const size_t length : {kSxHugePageBytes, 5 * kSxHugePageBytes}) {
        SCOPED_TRACE(length);
        auto* p = static_cast<unsigned char*>(SxMapAtHugePage(length, PROT_READ | PROT_WRITE, false));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kSxHugePageBytes, 0u);
        EXPECT_EQ(SxHugePageMappingLength(p), length);
        EXPECT_EQ(SxHugePageMappingLength(p + 4096), 0u);
        EXPECT_FALSE(SxUnmapHugePage(p + 4096)) << "not a mapping's start";
        p[0] = 1;
        p[length - 1] = 2;  // the whole length is there
        EXPECT_TRUE(SxUnmapHugePage(p));
        unsigned char resident = 0;
        EXPECT_EQ(mincore(p + length - 4096, 4096, &resident), -1) << "the whole mapping went back";
        EXPECT_EQ(SxHugePageMappingLength(p), 0u);
        EXPECT_FALSE(SxUnmapHugePage(p)) << "given back already";
    }
    // Address space set aside goes back the same way.
    void* reserved = SxMapAtHugePage(4 * kSxHugePageBytes, PROT_NONE, true);
    ASSERT_NE(reserved, nullptr);
    EXPECT_TRUE(SxUnmapHugePage(reserved));
    int onStack = 0;
    EXPECT_FALSE(SxUnmapHugePage(&onStack));
    EXPECT_FALSE(SxUnmapHugePage(nullptr));
    EXPECT_EQ(SxMapAtHugePage(kSxHugePageBytes + 1, PROT_READ, false), nullptr) << "whole huge pages only";
}
