#pragma once
// Forces the number of threads of the image library's whole-image operations
// for the life of the object, with bands of a single row so that even a small
// image is split between them. ExpectSameBytesOnThreads runs an operation on
// one thread and on several and expects the same bytes.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

#include "Foundation/SxSystem.h"
#include "Image/Core/SxImage.h"
#include "Image/Core/SxParallel.h"

struct ForcedThreads {
    explicit ForcedThreads(int count) { Apply(count); }
    ~ForcedThreads() { Apply(0); }
    ForcedThreads(const ForcedThreads&) = delete;
    ForcedThreads& operator=(const ForcedThreads&) = delete;

    // count > 0: that many threads and one-row bands; 0: the defaults.
    static void Apply(int count) {
        SxPlatform::SetThreadCountOverride(count);
        SxSetParallelGrainPixels(count > 0 ? 1 : 0);
    }
};

inline std::string BytesOf(const SxImageRgbaBytes& image) {
    if (!image.pixels || image.PixelCount() <= 0) return {};
    return std::string(reinterpret_cast<const char*>(image.pixels), size_t(image.PixelCount()) * 4);
}
inline std::string BytesOf(const SxImageAlphaByte& image) {
    if (!image.data || image.PixelCount() <= 0) return {};
    return std::string(reinterpret_cast<const char*>(image.data), size_t(image.PixelCount()));
}

// run() returns the bytes of a result; they must not depend on the thread count.
template <typename Run>
void ExpectSameBytesOnThreads(Run&& run) {
    std::string one;
    {
        ForcedThreads threads(1);
        one = run();
    }
    for (int count : {3, 8}) {
        ForcedThreads threads(count);
        const std::string many = run();
        EXPECT_TRUE(many == one) << "the result on " << count << " threads differs from the one on one thread";
    }
}

// Each named step changes a copy of `base`, with `other` and `mask` beside it;
// the copy's bytes must not depend on the thread count.
template <typename Step, size_t N>
void ExpectStepsSameBytesOnThreads(const std::pair<const char*, Step> (&steps)[N], const SxImageRgbaBytes& base,
                                   const SxImageRgbaBytes& other, const SxImageAlphaByte& mask) {
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(testing::Message() << name << " on " << base.width << "x" << base.height);
        ExpectSameBytesOnThreads([&] {
            SxImageRgbaBytes target(base);
            step(target, other, mask);
            return BytesOf(target);
        });
    }
}
