#pragma once
// Caps the image library's vector paths for the life of the object.
// ExpectSameBytesOnVectorLevels runs an operation on every level this
// processor has and expects the bytes of the narrowest.

#include <gtest/gtest.h>

#include <string>

#include "Image/Core/SxSimd.h"

struct ForcedVectorLevel {
    explicit ForcedVectorLevel(SxVectorLevel cap) { SxSetVectorLevelCap(cap); }
    ~ForcedVectorLevel() { SxSetVectorLevelCap(SxVectorLevel::Avx2); }
    ForcedVectorLevel(const ForcedVectorLevel&) = delete;
    ForcedVectorLevel& operator=(const ForcedVectorLevel&) = delete;
};

inline const char* VectorLevelName(SxVectorLevel level) { return level == SxVectorLevel::Avx2 ? "AVX2" : "SSE2"; }

// run() returns the bytes of a result; they must not depend on the level.
template <typename Run>
void ExpectSameBytesOnVectorLevels(Run&& run) {
    std::string narrow;
    {
        ForcedVectorLevel level(SxVectorLevel::Sse2);
        narrow = run();
    }
    if (SxProcessorVectorLevel() < SxVectorLevel::Avx2) return;  // nothing wider here
    ForcedVectorLevel level(SxVectorLevel::Avx2);
    const std::string wide = run();
    EXPECT_TRUE(wide == narrow) << "the " << VectorLevelName(SxVectorLevel::Avx2)
                                << " path gives other bytes than the narrower one";
}
