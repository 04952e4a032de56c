// Film grain and value noise on a 6000 x 4000 picture, beside a memcpy of the
// same bytes (colour or grey).

#include <benchmark/benchmark.h>

#include "BenchImages.h"
#include "Image/Operations/SxGrain.h"
#include "Image/Operations/SxNoise.h"

namespace {

struct Fixture {
    std::unique_ptr<SxImageRgbaBytes> photo = MakeBenchImage();
    std::unique_ptr<SxImageAlphaByte> grey = std::make_unique<SxImageAlphaByte>(*photo);
    std::unique_ptr<SxImageAlphaByte> texture = std::make_unique<SxImageAlphaByte>(kBenchWidth, kBenchHeight);
    Fixture() { SxMakeGrainTexture(texture.get(), 0, 6.0f, 2.96f); }
};

Fixture& Images() {
    static Fixture f;
    return f;
}

constexpr int64_t kPixels = int64_t(kBenchWidth) * kBenchHeight;

VELORA_BENCH_MEMCPY_REFERENCES();

// The effects' road: a texture of the picture's size is always given.
void BM_AddGrainWithTexture(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) SxAddGrain(f.photo.get(), f.texture.get(), 0, 6.0f, 2.96f, 0.1f);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4);
}
BENCHMARK(BM_AddGrainWithTexture)->Unit(benchmark::kMillisecond);

void BM_MakeGrainTexture(benchmark::State& state) {
    Fixture& f = Images();
    SxImageAlphaByte tex(kBenchWidth, kBenchHeight);
    for (auto _ : state) SxMakeGrainTexture(&tex, 0, 6.0f, 2.96f);
    benchmark::DoNotOptimize(tex.data);
    (void)f;
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_MakeGrainTexture)->Unit(benchmark::kMillisecond);

// Without a texture: make, blur and apply one.
void BM_AddGrainWithoutTexture(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) SxAddGrain(f.photo.get(), nullptr, 0, 6.0f, 2.96f, 0.1f);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4);
}
BENCHMARK(BM_AddGrainWithoutTexture)->Unit(benchmark::kMillisecond);

void BM_AddGrainAlpha(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) SxAddGrainAlpha(f.grey.get(), f.texture.get(), 0, 6.0f, 2.96f, 0.5f);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_AddGrainAlpha)->Unit(benchmark::kMillisecond);

// A grey picture filled with 2-D fractal noise, one sample per pixel.
void BM_FractalNoiseFill(benchmark::State& state) {
    Fixture& f = Images();
    SxNoise noise;
    SxNoiseInit(&noise, 3);
    SxNoiseSetScale(&noise, 4.0f);
    for (auto _ : state) {
        for (int y = 0; y < kBenchHeight; ++y) {
            SxAlphaByte* row = f.grey->GetRow(y);
            for (int x = 0; x < kBenchWidth; ++x) row[x] = SxAlphaByte(SxFractalNoise2D(&noise, float(x), float(y)) * 255.0f);
        }
        benchmark::DoNotOptimize(f.grey->data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_FractalNoiseFill)->Unit(benchmark::kMillisecond);

}  // namespace
