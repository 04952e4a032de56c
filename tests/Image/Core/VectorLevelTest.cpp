/*
 * Checks the vector-level controls: a ForcedVectorLevel cap lowers the level reported in use and
 * disables AVX2 while it lives, and the processor's level returns when it ends.
 * ExpectSameBytesOnVectorLevels must record one non-fatal failure for a result that differs on the
 * AVX2 path.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "support/ForcedVectorLevel.h"

TEST(VectorLevel, CapLowersTheLevelInUseAndLiftingItRestoresTheProcessors) {
    const SxVectorLevel processor = SxProcessorVectorLevel();
    EXPECT_EQ(SxVectorLevelInUse(), processor);
    {
        ForcedVectorLevel cap(SxVectorLevel::Sse2);
        EXPECT_EQ(SxVectorLevelInUse(), SxVectorLevel::Sse2);
        EXPECT_FALSE(SxUseAvx2());
    }
    EXPECT_EQ(SxVectorLevelInUse(), processor);
    EXPECT_EQ(SxUseAvx2(), SX_HAVE_AVX2 && processor == SxVectorLevel::Avx2);
}

TEST(VectorLevel, ComparisonReportsAWiderPathThatDiffers) {
    if (SxProcessorVectorLevel() < SxVectorLevel::Avx2) GTEST_SKIP() << "this processor has no AVX2";
    // A result that depends on the level must be reported, once.
    EXPECT_NONFATAL_FAILURE(ExpectSameBytesOnVectorLevels([] { return std::string(SxUseAvx2() ? "wide" : "narrow"); }),
                            "AVX2 path gives other bytes");
}
