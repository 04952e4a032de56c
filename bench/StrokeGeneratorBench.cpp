// Outline tracing of a 6000 x 4000 mask through potrace, and the stroke
// generators end to end on the 6000 x 4000 bench photo. References: a memcpy
// of the mask's bytes and of the photo's bytes in the same run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "BenchImages.h"
#include "Image/Strokes/SxContourStrokes.h"
#include "Image/Strokes/SxHatchStrokes.h"
#include "Image/Strokes/SxOutlineTrace.h"
#include "Image/Strokes/SxPatternStrokes.h"

namespace {

// Discs of varied size on a 100-pixel grid, each with a hole, and a wavy band
// through them: curved outlines, holes and a few long ones.
const SxImageAlphaByte& TraceMask() {
    static const std::unique_ptr<SxImageAlphaByte> mask = [] {
        auto m = std::make_unique<SxImageAlphaByte>(kBenchWidth, kBenchHeight);
        for (int y = 0; y < kBenchHeight; ++y) {
            SxAlphaByte* row = m->GetRow(y);
            for (int x = 0; x < kBenchWidth; ++x) {
                const int cx = x / 100 * 100 + 50, cy = y / 100 * 100 + 50;
                const float r = 20.0f + float((x / 100 * 7 + y / 100 * 13) % 25);
                const float d = std::hypot(float(x - cx), float(y - cy));
                const bool disc = d < r && d > r * 0.4f;
                const bool band = std::abs(float(y) - 2000.0f - 600.0f * std::sin(float(x) / 400.0f)) < 30.0f;
                row[x] = disc || band ? 200 : 10;
            }
        }
        return m;
    }();
    return *mask;
}

// Each runs once before the timing: the first trace of a process pays for
// growing the allocator's heap, which is not the tracing.
void BM_TraceMaskClosed(benchmark::State& state) {
    const SxImageAlphaByte& mask = TraceMask();
    size_t outlines = 0;
    RunWarmedUp(state, mask.PixelCount(), [&] {
        std::vector<SxTracedPath*> paths;
        SxTraceMaskToClosedPaths(paths, &mask, 5, -1, -1);
        outlines = paths.size();
        for (SxTracedPath* p : paths) delete p;
    });
    state.counters["outlines"] = double(outlines);
}

void BM_TraceMaskStrokes(benchmark::State& state) {
    const SxImageAlphaByte& mask = TraceMask();
    size_t pieces = 0;
    RunWarmedUp(state, mask.PixelCount(), [&] {
        SxOwnedPaths paths;
        SxTraceMaskToOwnedStrokes(paths, &mask, 20, 5, -1, -1);
        pieces = paths.size();
    });
    state.counters["pieces"] = double(pieces);
}

void BM_HatchStrokes(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    SxBrush brush;
    brush.size = 6.0f;
    size_t made = 0;
    for (auto _ : state) {
        std::vector<SxStroke> strokes;
        SxGenerateHatchStrokes(&photo, strokes, 100, 0, &brush, 4.0f);
        made = strokes.size();
    }
    state.counters["strokes"] = double(made);
    SetBenchBytes(state, photo.PixelCount() * 4);
}

void BM_PatternStrokesGrid(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    SxBrush brush;
    size_t made = 0;
    for (auto _ : state) {
        std::vector<SxStroke> strokes;
        SxGeneratePatternStrokes(&photo, nullptr, SxStrokePatternGrid, 200000, 0, &brush, 40.0f, 0.5f, 8.0f, 0.0f,
                                 360.0f, strokes, false, true, 0xFFFFFFFFu);
        made = strokes.size();
    }
    state.counters["strokes"] = double(made);
    SetBenchBytes(state, photo.PixelCount() * 4);
}

void BM_TracedImageStrokes(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    const SxImageAlphaByte& mask = TraceMask();
    size_t made = 0;
    for (auto _ : state) {
        std::vector<SxStroke> strokes;
        SxGenerateStrokesFromTracedImage(&photo, &mask, strokes, 1.0f, 0.5f, 10.0f);
        made = strokes.size();
    }
    state.counters["strokes"] = double(made);
    SetBenchBytes(state, photo.PixelCount() * 4);
}

}  // namespace

VELORA_BENCH_MEMCPY_REFERENCES();
BENCHMARK(BM_TraceMaskClosed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceMaskStrokes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracedImageStrokes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternStrokesGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HatchStrokes)->Unit(benchmark::kMillisecond);
