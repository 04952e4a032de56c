// The vignette mask and the coloured vignette on a 6000 x 4000 picture,
// beside a memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include "BenchImages.h"
#include "Image/Operations/SxEllipse.h"

namespace {

// Kept in int64_t so the product cannot overflow int: 6000 x 4000 = 24,000,000 pixels, counted as
// one byte each for the mask.
constexpr int64_t kPixels = int64_t(kBenchWidth) * kBenchHeight;

SxEllipse Vignette(double angle) {
    SxEllipse e;
    e.center = SxPoint(kBenchWidth / 2.0f, kBenchHeight / 2.0f);
    e.radius = SxPoint(kBenchWidth * 0.72f, kBenchHeight * 0.72f);
    e.angle = angle;
    e.inner = 0.0;
    return e;
}

VELORA_BENCH_MEMCPY_REFERENCES();

void BM_RenderMask(benchmark::State& state) {
    SxImageAlphaByte mask(kBenchWidth, kBenchHeight);
    // Argument 0 gives an angle of 0.0 and argument 1 gives 0.25, so the second case times a
    // turned ellipse.
    SxEllipse e = Vignette(double(state.range(0)) * 0.25);
    for (auto _ : state) {
        e.RenderMask(&mask, true);
        benchmark::DoNotOptimize(mask.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_RenderMask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RenderVignette(benchmark::State& state) {
    auto pic = MakeBenchImage();
    SxEllipse e = Vignette(0.0);
    for (auto _ : state) {
        // The same picture is vignetted again on every iteration, so each pass after the first
        // works on pixels already darkened.
        e.RenderVignette(pic.get(), SxMakeColorWord(180, 20, 10, 5), false);
        benchmark::DoNotOptimize(pic->pixels);
    }
    // Four bytes a pixel for the RGBA picture, against one a pixel for the mask above.
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4);
}
BENCHMARK(BM_RenderVignette)->Unit(benchmark::kMillisecond);

}  // namespace
