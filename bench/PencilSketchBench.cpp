// Pencil sketches of the 6000 x 4000 bench photo end to end, each driver onto
// a white sheet of the photo's size. Reference: a memcpy of the photo's bytes
// in the same run. The renderer shuffles with the unseeded random source, so
// the order of the dabs differs between runs; the work does not.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchImages.h"
#include "Image/Strokes/SxPencilSketch.h"

namespace {

// A tiled paper grain.
const SxImageAlphaByte& Paper() {
    static const std::unique_ptr<SxImageAlphaByte> paper = [] {
        auto p = std::make_unique<SxImageAlphaByte>(128, 128);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) p->GetRow(y)[x] = SxAlphaByte(120 + (x * 37 + y * 91) % 136);
        return p;
    }();
    return *paper;
}

// Times `draw` onto a fresh white sheet; the sheet's filling is not timed.
template <class Draw>
void RunOnSheet(benchmark::State& state, Draw draw) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    SxImageRgbaBytes sheet(photo.width, photo.height);
    for (auto _ : state) {
        state.PauseTiming();
        sheet.Fill(0xFFFFFFFFu);
        state.ResumeTiming();
        draw(photo, sheet);
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, photo.PixelCount() * 4);
}

void BM_PencilSketchRender(benchmark::State& state) {
    RunOnSheet(state, [](const SxImageRgbaBytes& photo, SxImageRgbaBytes& sheet) {
        SxPencilSketchRender(&photo, &sheet, 100, 1, &Paper(), 30.0f, 0.5f, 4.0f, 30.0f, 1.0f, 1.0f);
    });
}

void BM_PencilSketchRenderSimple(benchmark::State& state) {
    RunOnSheet(state, [](const SxImageRgbaBytes& photo, SxImageRgbaBytes& sheet) {
        SxPencilSketchRenderSimple(&photo, &sheet, 100, 1, &Paper(), 4.0f, 1.0f, 1.0f);
    });
}

void BM_PencilSketchRenderFitted(benchmark::State& state) {
    RunOnSheet(state, [](const SxImageRgbaBytes& photo, SxImageRgbaBytes& sheet) {
        SxPencilSketchRenderFitted(&photo, &sheet, 100, 1, &Paper(), 0x303030FFu, 4.0f, 1.0f, 1.0f, 0.5f);
    });
}

void BM_PencilGenerateStrokes(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    size_t made = 0;
    for (auto _ : state) {
        std::vector<SxStroke> strokes;
        SxPencilGenerateStrokes(&photo, &strokes, 100, 1, 0x303030FFu, 4.0f, 0.5f);
        made = strokes.size();
    }
    state.counters["strokes"] = double(made);
    SetBenchBytes(state, photo.PixelCount() * 4);
}

}  // namespace

VELORA_BENCH_MEMCPY_REFERENCES();
BENCHMARK(BM_PencilGenerateStrokes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PencilSketchRenderFitted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PencilSketchRenderSimple)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PencilSketchRender)->Unit(benchmark::kMillisecond);
