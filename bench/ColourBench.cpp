// Colour operations on a 6000 x 4000 picture: RGB to HSV, the saturation
// adjustment, the hue shift and the photo palette, beside a memcpy of the
// same bytes and (when built with the comparisons) OpenCV's RGB to HSV.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchImages.h"
#include "Image/Operations/SxHsl.h"
#include "Image/Operations/SxHsv.h"
#include "Image/Operations/SxHueSaturation.h"
#include "Image/Operations/SxPalette.h"

#ifdef VELORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// A paint layer as the hue and saturation sheets meet it: mostly transparent,
// with soft strokes of a few brush colours (one colour, varying alpha).
std::unique_ptr<SxImageRgbaBytes> MakePaintLayer() {
    auto img = std::make_unique<SxImageRgbaBytes>(kBenchWidth, kBenchHeight);
    const SxRgbaBytes colours[] = {{0, 250, 219, 191}, {0, 40, 90, 200}, {0, 200, 30, 60}, {0, 20, 160, 70}};
    for (int y = 0; y < kBenchHeight; ++y) {
        SxRgbaBytes* row = img->GetRow(y);
        for (int x = 0; x < kBenchWidth; ++x) {
            const int band = (x + 2 * y) % 600;
            if (band >= 160) continue;  // untouched: transparent black
            SxRgbaBytes p = colours[((x + 2 * y) / 600) % 4];
            p.alpha = uint8_t(255 - std::abs(band - 80) * 3);
            row[x] = p;
        }
    }
    return img;
}

struct Fixture {
    std::unique_ptr<SxImageRgbaBytes> photo = MakeBenchImage();
    std::unique_ptr<SxImageRgbaBytes> work = MakeBenchImage();
    std::unique_ptr<SxImageRgbaBytes> layer = MakePaintLayer();
};

Fixture& Images() {
    static Fixture f;
    return f;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight * 4);
}

void BM_Memcpy(benchmark::State& state) { RunMemcpyReference(state, size_t(kBenchWidth) * kBenchHeight * 4); }
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Hue (0..359) as 16 bits, saturation and value as bytes: four bytes a pixel.
struct Hsv16 {
    uint16_t h;
    uint8_t s, v;
};

void BM_RgbToHsv(benchmark::State& state) {
    Fixture& f = Images();
    const int64_t n = f.photo->PixelCount();
    std::vector<Hsv16> out(static_cast<size_t>(n));
    for (auto _ : state) {
        const SxRgbaBytes* p = f.photo->pixels;
        for (int64_t i = 0; i < n; ++i) {
            int h = p[i].red, s = p[i].green, v = p[i].blue;
            SxRgbToHsv(&h, &s, &v);
            out[size_t(i)] = Hsv16{uint16_t(h), uint8_t(s), uint8_t(v)};
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_RgbToHsv)->Unit(benchmark::kMillisecond);

#ifdef VELORA_HAVE_OPENCV
// OpenCV on one thread (our operations are single-threaded), 8-bit RGBA in,
// 8-bit HSV out (hue halved to 0..179).
void BM_OpenCvRgbToHsv(benchmark::State& state) {
    Fixture& f = Images();
    const int threads = cv::getNumThreads();
    cv::setNumThreads(int(state.range(0)));
    cv::Mat src(kBenchHeight, kBenchWidth, CV_8UC4, f.photo->pixels);
    cv::Mat dst(kBenchHeight, kBenchWidth, CV_8UC3);
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_RGB2HSV);
        benchmark::DoNotOptimize(dst.data);
    }
    cv::setNumThreads(threads);
    SetBytes(state);
}
BENCHMARK(BM_OpenCvRgbToHsv)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond);
#endif

void BM_AdjustSaturation(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) {
        SxAdjustSaturation(f.photo.get(), f.work.get(), 0.5f);
        benchmark::DoNotOptimize(f.work->pixels);
    }
    SetBytes(state);
}
BENCHMARK(BM_AdjustSaturation)->Unit(benchmark::kMillisecond);

// As the hue-shift sheet applies it: the layer image as source and destination.
void BM_HueShiftCopy(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) {
        SxHueShiftCopy(f.work.get(), f.work.get(), 0.37f);
        benchmark::DoNotOptimize(f.work->pixels);
    }
    SetBytes(state);
}
BENCHMARK(BM_HueShiftCopy)->Unit(benchmark::kMillisecond);

void BM_AdjustSaturationPaintLayer(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) {
        SxAdjustSaturation(f.layer.get(), f.layer.get(), 0.05f);
        benchmark::DoNotOptimize(f.layer->pixels);
    }
    SetBytes(state);
}
BENCHMARK(BM_AdjustSaturationPaintLayer)->Unit(benchmark::kMillisecond);

void BM_HueShiftCopyPaintLayer(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) {
        SxHueShiftCopy(f.layer.get(), f.layer.get(), 0.37f);
        benchmark::DoNotOptimize(f.layer->pixels);
    }
    SetBytes(state);
}
BENCHMARK(BM_HueShiftCopyPaintLayer)->Unit(benchmark::kMillisecond);

// Clone, shrink to 200 x 200, posterise, quantize through ImageMagick, list.
void BM_ExtractPalette(benchmark::State& state) {
    Fixture& f = Images();
    for (auto _ : state) {
        SxPaletteResult palette = SxExtractPalette(f.photo.get(), 12, true, false);
        if (!palette.status.ok() || palette.palette.empty()) state.SkipWithError("no palette");
        benchmark::DoNotOptimize(palette);
    }
    SetBytes(state);
}
BENCHMARK(BM_ExtractPalette)->Unit(benchmark::kMillisecond);

}  // namespace
