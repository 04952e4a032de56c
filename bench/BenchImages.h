#pragma once
// Shared fixtures for the benchmarks: a photo-sized image with varied content.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Image/Core/SxImage.h"

constexpr int kBenchWidth = 6000;
constexpr int kBenchHeight = 4000;

// A deterministic photo-like image: smooth gradients with some texture and a
// mix of alpha values (about a third opaque, a third transparent).
inline std::unique_ptr<SxImageRgbaBytes> MakeBenchImage(int w = kBenchWidth, int h = kBenchHeight, bool mixedAlpha = false) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        SxRgbaBytes* row = img->GetRow(y);
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t noise = uint8_t(seed >> 27);
            uint8_t a = 255;
            if (mixedAlpha) {
                const int band = (x / 64 + y / 64) % 3;
                a = band == 0 ? 255 : band == 1 ? 0 : uint8_t(seed >> 24);
            }
            row[x] = SxRgbaBytes(a, uint8_t(x * 255 / w + noise), uint8_t(y * 255 / h), uint8_t((x + y) & 255));
        }
    }
    return img;
}

// The photo the benchmarks share: MakeBenchImage's default, made once.
inline const SxImageRgbaBytes& BenchPhoto() {
    static const std::unique_ptr<SxImageRgbaBytes> photo = MakeBenchImage();
    return *photo;
}

// BenchPhoto's grey copy, made once.
inline const SxImageAlphaByte& BenchGreyPhoto() {
    static const std::unique_ptr<SxImageAlphaByte> grey = std::make_unique<SxImageAlphaByte>(BenchPhoto());
    return *grey;
}

// Reports `bytes` processed per iteration.
inline void SetBenchBytes(benchmark::State& state, int64_t bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// Runs `op` once outside the timing, so that first-touch page faults of its
// output are not measured, then as the timed body; reports `bytes` processed
// per iteration.
template <class Op>
void RunWarmedUp(benchmark::State& state, int64_t bytes, Op op) {
    op();
    for (auto _ : state) {
        op();
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, bytes);
}

// The reference every image benchmark reports beside: copying the same bytes.
inline void BenchMemcpy(std::vector<uint8_t>& dst, const std::vector<uint8_t>& src) {
    std::memcpy(dst.data(), src.data(), src.size());
}

// The memcpy reference as a benchmark body: `bytes` copied per iteration, the
// bytes processed reported the same way as the operations beside it.
inline void RunMemcpyReference(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> src(bytes, 1), dst(bytes);
    for (auto _ : state) {
        BenchMemcpy(dst, src);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The two references most programs run beside: a memcpy of the bench photo's
// colour bytes and of its grey bytes (6000 x 4000 either way). Used once, at
// namespace scope, in a program's source.
inline void BM_MemcpyColour(benchmark::State& state) {
    RunMemcpyReference(state, size_t(kBenchWidth) * kBenchHeight * 4);
}
inline void BM_MemcpyGrey(benchmark::State& state) { RunMemcpyReference(state, size_t(kBenchWidth) * kBenchHeight); }
#define VELORA_BENCH_MEMCPY_REFERENCES()                                 \
    BENCHMARK(BM_MemcpyColour)->Unit(benchmark::kMillisecond); \
    BENCHMARK(BM_MemcpyGrey)->Unit(benchmark::kMillisecond)
