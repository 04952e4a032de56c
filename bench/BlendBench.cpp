// Blend tables and pixel blends on a 6000 x 4000 picture, beside a memcpy of
// the same bytes.

#include <benchmark/benchmark.h>

#include "BenchImages.h"
#include "Image/Operations/SxBlendTables.h"

namespace {

// The images the benchmarks share. The photo and the work image are opaque default images, the
// layer has the mixed alpha bands, and the mask is the layer's grey copy. Benchmarks write into
// the work image in place and it is never reset, so each run starts from what the earlier runs
// left there.
struct Fixture {
    std::unique_ptr<SxImageRgbaBytes> photo = MakeBenchImage();
    std::unique_ptr<SxImageRgbaBytes> layer = MakeBenchImage(kBenchWidth, kBenchHeight, true);
    std::unique_ptr<SxImageRgbaBytes> work = MakeBenchImage();
    std::unique_ptr<SxImageAlphaByte> mask = std::make_unique<SxImageAlphaByte>(*layer);
};

// The fixture is a function-local static, so its four 6000 x 4000 images are built on the first
// call, before that benchmark's timed loop starts.
Fixture& Images() {
    static Fixture f;
    return f;
}

// Each iteration counts 6000 x 4000 x 4 = 96,000,000 bytes, the same figure as BM_Memcpy, so the
// throughputs can be compared directly.
void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight * 4);
}

void BM_Memcpy(benchmark::State& state) { RunMemcpyReference(state, size_t(kBenchWidth) * kBenchHeight * 4); }
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The layer compositor's colourise step: one table over blend per pixel.
void BM_BlendPixelOver(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) {
        // Both images are 6000 x 4000, so one index walks the layer and the work image together.
        const int64_t n = f.work->PixelCount();
        SxRgbaBytes* d = f.work->pixels;
        const SxRgbaBytes* s = f.layer->pixels;
        for (int64_t i = 0; i < n; ++i) SxBlendPixelOver(&d[i], s[i]);
        // DoNotOptimize on the destination keeps the compiler from dropping the stores of the
        // loop.
        benchmark::DoNotOptimize(d);
    }
    SetBytes(state);
}
BENCHMARK(BM_BlendPixelOver)->Unit(benchmark::kMillisecond);

void BM_OverlayPixel(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) {
        const int64_t n = f.work->PixelCount();
        SxRgbaBytes* d = f.work->pixels;
        const SxRgbaBytes* s = f.layer->pixels;
        for (int64_t i = 0; i < n; ++i) SxOverlayPixel(&d[i], s[i]);
        benchmark::DoNotOptimize(d);
    }
    SetBytes(state);
}
BENCHMARK(BM_OverlayPixel)->Unit(benchmark::kMillisecond);

void BM_ColorizeImage(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) SxColorizeImage(f.work.get(), SxMakeColorWord(255, 200, 160, 110), 0.7f);
    SetBytes(state);
}
BENCHMARK(BM_ColorizeImage)->Unit(benchmark::kMillisecond);

void BM_ColorizeInverseLuminance(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) SxColorizeInverseLuminance(f.work.get(), SxMakeColorWord(255, 200, 160, 110), 0.7f);
    SetBytes(state);
}
BENCHMARK(BM_ColorizeInverseLuminance)->Unit(benchmark::kMillisecond);

void BM_GradientMap(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state)
        SxGradientMap(f.work.get(), SxMakeColorWord(255, 20, 10, 40), SxMakeColorWord(255, 250, 230, 180));
    SetBytes(state);
}
BENCHMARK(BM_GradientMap)->Unit(benchmark::kMillisecond);

void BM_OverlayColorImage(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state)
        SxOverlayColorImage(f.work.get(), f.layer.get(), nullptr, SxMakeColorWord(255, 200, 160, 110), 0.3f, 0.5f);
    SetBytes(state);
}
BENCHMARK(BM_OverlayColorImage)->Unit(benchmark::kMillisecond);

void BM_SoftLightThrice(benchmark::State& state) {
    Fixture& f = Images();
    // The work image is the destination, and the photo and the layer are the two sources.
    for (auto _ : state) SxSoftLightThrice(f.work.get(), f.photo.get(), f.layer.get());
    SetBytes(state);
}
BENCHMARK(BM_SoftLightThrice)->Unit(benchmark::kMillisecond);

void BM_SoftLightColorMask(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state)
        SxSoftLightColorMask(f.work.get(), f.photo.get(), f.mask.get(), SxMakeColorWord(200, 90, 140, 220));
    SetBytes(state);
}
BENCHMARK(BM_SoftLightColorMask)->Unit(benchmark::kMillisecond);

}  // namespace
