#pragma once
// Forces the processor count that the threaded code sees (SxGetCpuCount) for
// the life of the object, so a test runs the one- or the two-thread path on
// any machine.

#include "Foundation/SxSystem.h"

struct ForcedProcessors {
    explicit ForcedProcessors(int count) { SxPlatform::SetCpuCountOverride(count); }
    ~ForcedProcessors() { SxPlatform::SetCpuCountOverride(0); }
    ForcedProcessors(const ForcedProcessors&) = delete;
    ForcedProcessors& operator=(const ForcedProcessors&) = delete;
};
