// Stack blur (colour) and run-length Gaussian (grey) on a 6000 x 4000
// picture, beside a memcpy of the same bytes and (when built with the
// comparison libraries) OpenCV's cv::GaussianBlur with a kernel of the same
// reach.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "BenchImages.h"
#include "Image/Core/SxImage.h"
#include "Image/Operations/SxBlurMore.h"

#ifdef VELORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

VELORA_BENCH_MEMCPY_REFERENCES();

// Argument: the radius r (samples -r..r in each pass).
void BM_StackBlur(benchmark::State& state) {
    const SxImageRgbaBytes& src = BenchPhoto();
    SxImageRgbaBytes dst(src.width, src.height);
    RunWarmedUp(state, src.PixelCount() * 4, [&] { SxStackBlur(&src, &dst, float(state.range(0))); });
}
BENCHMARK(BM_StackBlur)->Arg(2)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// In place on a copy of the grey photo (blurring an already blurred picture
// has longer runs, as masks do); argument: the radius.
void BM_GaussianBlurAlpha(benchmark::State& state) {
    SxImageAlphaByte img(BenchGreyPhoto());
    RunWarmedUp(state, img.PixelCount(), [&] { SxGaussianBlurAlpha(&img, double(state.range(0))); });
}
BENCHMARK(BM_GaussianBlurAlpha)->Arg(2)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// A flat mask with a few shapes: the case the run-length sums are for.
void BM_GaussianBlurAlphaFlatMask(benchmark::State& state) {
    SxImageAlphaByte img(kBenchWidth, kBenchHeight);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) img.data[int64_t(y) * img.width + x] = ((x / 500 + y / 400) % 2) ? 255 : 0;
    const SxImageAlphaByte mask(img);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(img.data, mask.data, size_t(img.PixelCount()));
        state.ResumeTiming();
        SxGaussianBlurAlpha(&img, double(state.range(0)));
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, img.PixelCount());
}
BENCHMARK(BM_GaussianBlurAlphaFlatMask)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

#ifdef VELORA_HAVE_OPENCV
// A Gaussian kernel over the stack blur's reach (2r + 1 taps).
void BM_OpenCvGaussianColour(benchmark::State& state) {
    const SxImageRgbaBytes& src = BenchPhoto();
    const cv::Mat in(src.height, src.width, CV_8UC4, static_cast<void*>(src.pixels));
    cv::Mat out(src.height, src.width, CV_8UC4);
    const int r = int(state.range(0));
    cv::setNumThreads(1);
    cv::GaussianBlur(in, out, cv::Size(2 * r + 1, 2 * r + 1), 0, 0, cv::BORDER_REPLICATE);
    for (auto _ : state) {
        cv::GaussianBlur(in, out, cv::Size(2 * r + 1, 2 * r + 1), 0, 0, cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, src.PixelCount() * 4);
}
BENCHMARK(BM_OpenCvGaussianColour)->Arg(2)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// The grey Gaussian's spread: sigma = (1.35 r + 1) / sqrt(2 ln 255), 2L + 1 taps.
void BM_OpenCvGaussianGrey(benchmark::State& state) {
    const SxImageAlphaByte& src = BenchGreyPhoto();
    const cv::Mat in(src.height, src.width, CV_8UC1, static_cast<void*>(src.data));
    cv::Mat out(src.height, src.width, CV_8UC1);
    const double e = 1.35 * double(state.range(0)) + 1.0;
    const double sigma = e / std::sqrt(2.0 * std::log(255.0));
    const int k = 2 * int(std::ceil(e)) + 1;
    cv::setNumThreads(1);
    cv::GaussianBlur(in, out, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
    for (auto _ : state) {
        cv::GaussianBlur(in, out, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, src.PixelCount());
}
BENCHMARK(BM_OpenCvGaussianGrey)->Arg(2)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
