/*
 * Picks the vector level the image library runs at: the processor's level, asked once, lowered to
 * a process-wide cap that starts at Avx2 and so limits nothing until lowered.
 */
#include "Image/Core/SxSimd.h"

#include <atomic>

namespace {

std::atomic<int> gCap{int(SxVectorLevel::Avx2)};

}  // namespace

SxVectorLevel SxProcessorVectorLevel() {
#if SX_HAVE_AVX2
    // libgcc's check covers the system's support for the wide registers too.
    static const SxVectorLevel level = __builtin_cpu_supports("avx2") ? SxVectorLevel::Avx2 : SxVectorLevel::Sse2;
    return level;
#else
    return SxVectorLevel::Sse2;
#endif
}

SxVectorLevel SxVectorLevelInUse() {
    const int cap = gCap.load(std::memory_order_relaxed);
    const int cpu = int(SxProcessorVectorLevel());
    // The lower of cap and processor: cap Sse2 (1) on an AVX2 processor (2) gives Sse2.
    return SxVectorLevel(cap < cpu ? cap : cpu);
}

void SxSetVectorLevelCap(SxVectorLevel cap) { gCap.store(int(cap), std::memory_order_relaxed); }
