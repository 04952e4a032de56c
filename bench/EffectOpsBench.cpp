// The effects' per-pixel operations on a 6000 x 4000 picture, beside a
// memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchImages.h"
#include "Image/Core/SxImage.h"
#include "Image/Operations/SxEffectOps.h"

namespace {

const SxImageRgbaBytes& Photo() {
    static const std::unique_ptr<SxImageRgbaBytes> photo = MakeBenchImage();
    return *photo;
}

// An overlay with mixed alpha, as the Aldermoor texture has.
const SxImageRgbaBytes& Overlay() {
    static const std::unique_ptr<SxImageRgbaBytes> overlay = MakeBenchImage(kBenchWidth, kBenchHeight, true);
    return *overlay;
}

const SxImageAlphaByte& GreyPhoto() {
    static const std::unique_ptr<SxImageAlphaByte> grey = std::make_unique<SxImageAlphaByte>(Photo());
    return *grey;
}

void SetBytes(benchmark::State& state, int64_t bytes) { state.SetBytesProcessed(int64_t(state.iterations()) * bytes); }

void BM_MemcpyColour(benchmark::State& state) {
    const int64_t bytes = Photo().PixelCount() * 4;
    std::vector<uint8_t> src(size_t(bytes), 1);
    std::vector<uint8_t> dst(size_t(bytes), 0);
    for (auto _ : state) {
        BenchMemcpy(dst, src);
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}
BENCHMARK(BM_MemcpyColour)->Unit(benchmark::kMillisecond);

void BM_MemcpyGrey(benchmark::State& state) {
    const int64_t bytes = GreyPhoto().PixelCount();
    std::vector<uint8_t> src(size_t(bytes), 1);
    std::vector<uint8_t> dst(size_t(bytes), 0);
    for (auto _ : state) {
        BenchMemcpy(dst, src);
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}
BENCHMARK(BM_MemcpyGrey)->Unit(benchmark::kMillisecond);

// As the Aldermoor effect calls it: (image, image, overlay).
void BM_BlendMultiply(benchmark::State& state) {
    SxImageRgbaBytes img(Photo());
    const SxImageRgbaBytes& overlay = Overlay();
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxBlendMultiply(&img, &img, &overlay);
    for (auto _ : state) {
        SxBlendMultiply(&img, &img, &overlay);
        benchmark::ClobberMemory();
    }
    SetBytes(state, img.PixelCount() * 4);
}
BENCHMARK(BM_BlendMultiply)->Unit(benchmark::kMillisecond);

void BM_Desaturate(benchmark::State& state) {
    const SxImageRgbaBytes& photo = Photo();
    SxImageRgbaBytes dst(photo.width, photo.height);
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxDesaturate(&dst, &photo, 0.3f, 0.59f, 0.11f, 0.8f);
    for (auto _ : state) {
        SxDesaturate(&dst, &photo, 0.3f, 0.59f, 0.11f, 0.8f);
        benchmark::ClobberMemory();
    }
    SetBytes(state, dst.PixelCount() * 4);
}
BENCHMARK(BM_Desaturate)->Unit(benchmark::kMillisecond);

void BM_BrightnessContrast(benchmark::State& state) {
    const SxImageRgbaBytes& photo = Photo();
    SxImageRgbaBytes dst(photo.width, photo.height);
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxBrightnessContrast(&dst, &photo, 0.0f, 0.3f);
    for (auto _ : state) {
        SxBrightnessContrast(&dst, &photo, 0.0f, 0.3f);
        benchmark::ClobberMemory();
    }
    SetBytes(state, dst.PixelCount() * 4);
}
BENCHMARK(BM_BrightnessContrast)->Unit(benchmark::kMillisecond);

void BM_BrightnessContrastAlpha(benchmark::State& state) {
    const SxImageAlphaByte& grey = GreyPhoto();
    SxImageAlphaByte dst(grey.width, grey.height);
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxBrightnessContrastAlpha(&dst, &grey, 0.4f, 0.95f);
    for (auto _ : state) {
        SxBrightnessContrastAlpha(&dst, &grey, 0.4f, 0.95f);
        benchmark::ClobberMemory();
    }
    SetBytes(state, dst.PixelCount());
}
BENCHMARK(BM_BrightnessContrastAlpha)->Unit(benchmark::kMillisecond);

// Argument: radius x 10 (10 is the selective-colour sample's whole radius 1).
void BM_UnsharpMaskInPlace(benchmark::State& state) {
    SxImageRgbaBytes img(Photo());
    const float radius = float(state.range(0)) / 10.0f;
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxUnsharpMask(&img, &img, nullptr, 0.65f, radius);
    for (auto _ : state) {
        SxUnsharpMask(&img, &img, nullptr, 0.65f, radius);
        benchmark::ClobberMemory();
    }
    SetBytes(state, img.PixelCount() * 4);
}
BENCHMARK(BM_UnsharpMaskInPlace)->Arg(10)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_UnsharpMaskAlphaInPlace(benchmark::State& state) {
    SxImageAlphaByte img(GreyPhoto());
    const float radius = float(state.range(0)) / 10.0f;
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxUnsharpMaskAlpha(&img, &img, 2.2f, radius);
    for (auto _ : state) {
        SxUnsharpMaskAlpha(&img, &img, 2.2f, radius);
        benchmark::ClobberMemory();
    }
    SetBytes(state, img.PixelCount());
}
BENCHMARK(BM_UnsharpMaskAlphaInPlace)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
