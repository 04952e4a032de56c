// The per-pixel kernels the looks and the sheets spend their time in, each on
// the 6000 x 4000 bench photo on one thread, beside a memcpy of the same
// bytes in the same run: the ratio of a kernel's time to the memcpy's is the
// figure to compare between machines and runs.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchImages.h"
#include "Image/Core/SxImage.h"
#include "Image/Core/SxSimd.h"
#include "Image/Operations/SxBlendTables.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxHsl.h"
#include "Image/Operations/SxHsv.h"
#include "Image/Operations/SxHueSaturation.h"

namespace {

constexpr int64_t kPhotoBytes = int64_t(kBenchWidth) * kBenchHeight * 4;

// A layer with cut-outs: a third opaque, a third transparent, a third in between.
const SxImageRgbaBytes& Layer() {
    static const std::unique_ptr<SxImageRgbaBytes> layer = MakeBenchImage(kBenchWidth, kBenchHeight, true);
    return *layer;
}

// A destination the size of the photo, its pages touched before any timing.
SxImageRgbaBytes& Work() {
    static const std::unique_ptr<SxImageRgbaBytes> work = MakeBenchImage();
    return *work;
}

// For the kernels that change the image in place: each run starts from the
// photo again (copied outside the timing), so every run sees the same pixels.
template <class Op>
void RunOnFreshPhoto(benchmark::State& state, Op op) {
    SxImageRgbaBytes& work = Work();
    work.CopyPixelsFrom(BenchPhoto());
    op(work);
    for (auto _ : state) {
        state.PauseTiming();
        work.CopyPixelsFrom(BenchPhoto());
        state.ResumeTiming();
        op(work);
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, kPhotoBytes);
}

void BM_Memcpy(benchmark::State& state) { RunMemcpyReference(state, size_t(kPhotoBytes)); }
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_BlendTowardColor(benchmark::State& state) {
    RunOnFreshPhoto(state, [](SxImageRgbaBytes& work) { work.BlendTowardColor(SxMakeColorWord(255, 181, 159, 137), 0.1275f); });
}
BENCHMARK(BM_BlendTowardColor)->Unit(benchmark::kMillisecond);

void BM_CompositeOver(benchmark::State& state) {
    const SxImageRgbaBytes& layer = Layer();
    RunOnFreshPhoto(state, [&](SxImageRgbaBytes& work) { work.CompositeOver(layer); });
}
BENCHMARK(BM_CompositeOver)->Unit(benchmark::kMillisecond);

void BM_Clone(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    RunWarmedUp(state, kPhotoBytes, [&] {
        std::unique_ptr<SxImageRgbaBytes> copy(photo.Clone());
        benchmark::DoNotOptimize(copy->pixels);
    });
}
BENCHMARK(BM_Clone)->Unit(benchmark::kMillisecond);

void BM_Contrast(benchmark::State& state) {
    SxImageRgbaBytes& work = Work();
    const SxImageRgbaBytes& photo = BenchPhoto();
    RunWarmedUp(state, kPhotoBytes, [&] { SxBrightnessContrast(&work, &photo, 0.0f, 0.1f); });
}
BENCHMARK(BM_Contrast)->Unit(benchmark::kMillisecond);

void BM_Colorize(benchmark::State& state) {
    RunOnFreshPhoto(state, [](SxImageRgbaBytes& work) {
        SxColorizeImage(&work, SxMakeColorWord(255, 181, 159, 137), 0.8875f);
    });
}
BENCHMARK(BM_Colorize)->Unit(benchmark::kMillisecond);

void BM_Desaturate(benchmark::State& state) {
    SxImageRgbaBytes& work = Work();
    const SxImageRgbaBytes& photo = BenchPhoto();
    RunWarmedUp(state, kPhotoBytes, [&] { SxDesaturate(&work, &photo, 0.25f, 0.5f, 0.25f, 1.0f); });
}
BENCHMARK(BM_Desaturate)->Unit(benchmark::kMillisecond);

// As the Aldermoor look calls it: (image, image, overlay).
void BM_Multiply(benchmark::State& state) {
    const SxImageRgbaBytes& layer = Layer();
    RunOnFreshPhoto(state, [&](SxImageRgbaBytes& work) { SxBlendMultiply(&work, &work, &layer); });
}
BENCHMARK(BM_Multiply)->Unit(benchmark::kMillisecond);

// Hue as 16 bits, saturation and value as bytes: four bytes a pixel, as the
// whole-image loops convert.
void BM_RgbToHsv(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    std::vector<SxHsvPixel> out(size_t(photo.PixelCount()));
    RunWarmedUp(state, kPhotoBytes, [&] {
        SxRgbToHsvRow(photo.pixels, int(photo.PixelCount()), out.data());
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_RgbToHsv)->Unit(benchmark::kMillisecond);

// The same through the one-pixel conversion.
void BM_RgbToHsvPerPixel(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    std::vector<SxHsvPixel> out(size_t(photo.PixelCount()));
    RunWarmedUp(state, kPhotoBytes, [&] {
        const SxRgbaBytes* p = photo.pixels;
        for (int64_t i = 0; i < photo.PixelCount(); ++i) {
            int h = p[i].red, s = p[i].green, v = p[i].blue;
            SxRgbToHsv(&h, &s, &v);
            out[size_t(i)] = SxHsvPixel{uint16_t(h), uint8_t(s), uint8_t(v)};
        }
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_RgbToHsvPerPixel)->Unit(benchmark::kMillisecond);

// The first call builds the conversion tables, outside the timing. As the
// hue-shift sheet applies it: the layer image as source and destination.
void BM_HueShiftCopy(benchmark::State& state) {
    RunOnFreshPhoto(state, [](SxImageRgbaBytes& work) { SxHueShiftCopy(&work, &work, 0.37f); });
}
BENCHMARK(BM_HueShiftCopy)->Unit(benchmark::kMillisecond);

void BM_AdjustSaturation(benchmark::State& state) {
    SxImageRgbaBytes& work = Work();
    const SxImageRgbaBytes& photo = BenchPhoto();
    RunWarmedUp(state, kPhotoBytes, [&] { SxAdjustSaturation(&photo, &work, 0.5f); });
}
BENCHMARK(BM_AdjustSaturation)->Unit(benchmark::kMillisecond);

// The same kernels held to the SSE2 paths, to show what the AVX2 paths gain
// on a processor that has them.
template <void (*Kernel)(benchmark::State&)>
void CappedToSse2(benchmark::State& state) {
    SxSetVectorLevelCap(SxVectorLevel::Sse2);
    Kernel(state);
    SxSetVectorLevelCap(SxVectorLevel::Avx2);
}
BENCHMARK(CappedToSse2<BM_BlendTowardColor>)->Name("BM_BlendTowardColor_SSE2")->Unit(benchmark::kMillisecond);
BENCHMARK(CappedToSse2<BM_CompositeOver>)->Name("BM_CompositeOver_SSE2")->Unit(benchmark::kMillisecond);
BENCHMARK(CappedToSse2<BM_Contrast>)->Name("BM_Contrast_SSE2")->Unit(benchmark::kMillisecond);
BENCHMARK(CappedToSse2<BM_Colorize>)->Name("BM_Colorize_SSE2")->Unit(benchmark::kMillisecond);
BENCHMARK(CappedToSse2<BM_Desaturate>)->Name("BM_Desaturate_SSE2")->Unit(benchmark::kMillisecond);
BENCHMARK(CappedToSse2<BM_Multiply>)->Name("BM_Multiply_SSE2")->Unit(benchmark::kMillisecond);
BENCHMARK(CappedToSse2<BM_RgbToHsv>)->Name("BM_RgbToHsv_SSE2")->Unit(benchmark::kMillisecond);
BENCHMARK(CappedToSse2<BM_HueShiftCopy>)->Name("BM_HueShiftCopy_SSE2")->Unit(benchmark::kMillisecond);
BENCHMARK(CappedToSse2<BM_AdjustSaturation>)->Name("BM_AdjustSaturation_SSE2")->Unit(benchmark::kMillisecond);

}  // namespace
