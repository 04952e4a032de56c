// The effects' per-pixel operations on a 6000 x 4000 picture, beside a
// memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchImages.h"
#include "Image/Core/SxImage.h"
#include "Image/Operations/SxEffectOps.h"

namespace {

// An overlay with mixed alpha, as the Aldermoor texture has.
const SxImageRgbaBytes& Overlay() {
    // Built on the first call and kept for the whole run, so making the overlay never falls inside
    // a timing and every benchmark that asks for it blends the same pixels.
    static const std::unique_ptr<SxImageRgbaBytes> overlay = MakeBenchImage(kBenchWidth, kBenchHeight, true);
    return *overlay;
}

VELORA_BENCH_MEMCPY_REFERENCES();

// As the Aldermoor effect calls it: (image, image, overlay).
void BM_BlendMultiply(benchmark::State& state) {
    // A private copy of the shared photo, because the blend is given img twice and so writes over
    // its own input; each iteration then blends the previous iteration's result again, while
    // BenchPhoto stays untouched for the other benchmarks.
    SxImageRgbaBytes img(BenchPhoto());
    const SxImageRgbaBytes& overlay = Overlay();
    RunWarmedUp(state, img.PixelCount() * 4, [&] { SxBlendMultiply(&img, &img, &overlay); });
}
BENCHMARK(BM_BlendMultiply)->Unit(benchmark::kMillisecond);

void BM_Desaturate(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    // A separate destination leaves the photo unchanged, so every iteration reads the same source
    // pixels.
    SxImageRgbaBytes dst(photo.width, photo.height);
    RunWarmedUp(state, dst.PixelCount() * 4, [&] { SxDesaturate(&dst, &photo, 0.3f, 0.59f, 0.11f, 0.8f); });
}
BENCHMARK(BM_Desaturate)->Unit(benchmark::kMillisecond);

void BM_BrightnessContrast(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    SxImageRgbaBytes dst(photo.width, photo.height);
    RunWarmedUp(state, dst.PixelCount() * 4, [&] { SxBrightnessContrast(&dst, &photo, 0.0f, 0.3f); });
}
BENCHMARK(BM_BrightnessContrast)->Unit(benchmark::kMillisecond);

void BM_BrightnessContrastAlpha(benchmark::State& state) {
    const SxImageAlphaByte& grey = BenchGreyPhoto();
    SxImageAlphaByte dst(grey.width, grey.height);
    // The byte count is PixelCount alone, one byte per pixel, where the colour benchmarks count
    // four.
    RunWarmedUp(state, dst.PixelCount(), [&] { SxBrightnessContrastAlpha(&dst, &grey, 0.4f, 0.95f); });
}
BENCHMARK(BM_BrightnessContrastAlpha)->Unit(benchmark::kMillisecond);

// Argument: radius x 10 (10 is the selective-colour sample's whole radius 1).
void BM_UnsharpMaskInPlace(benchmark::State& state) {
    SxImageRgbaBytes img(BenchPhoto());
    // The argument is divided by 10, so Arg(10) gives radius 1.0 and Arg(15) gives 1.5.
    const float radius = float(state.range(0)) / 10.0f;
    RunWarmedUp(state, img.PixelCount() * 4, [&] { SxUnsharpMask(&img, &img, nullptr, 0.65f, radius); });
}
BENCHMARK(BM_UnsharpMaskInPlace)->Arg(10)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_UnsharpMaskAlphaInPlace(benchmark::State& state) {
    SxImageAlphaByte img(BenchGreyPhoto());
    // Arg(8) gives radius 0.8 and Arg(10) gives 1.0.
    const float radius = float(state.range(0)) / 10.0f;
    RunWarmedUp(state, img.PixelCount(), [&] { SxUnsharpMaskAlpha(&img, &img, 2.2f, radius); });
}
BENCHMARK(BM_UnsharpMaskAlphaInPlace)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
