// Box, double box and fractional blurs on a 6000 x 4000 picture, beside a
// memcpy of the same bytes and (when built with the comparison libraries)
// OpenCV's cv::blur with the same window size.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchImages.h"
#include "Image/Core/SxImage.h"
#include "Image/Operations/SxBlur.h"

#ifdef VELORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

VELORA_BENCH_MEMCPY_REFERENCES();

// Argument: the radius R (box radius r = R).
void BM_BoxBlur(benchmark::State& state) {
    const SxImageRgbaBytes& src = BenchPhoto();
    SxImageRgbaBytes dst(src.width, src.height);
    RunWarmedUp(state, src.PixelCount() * 4, [&] { SxBoxBlur(&src, &dst, float(state.range(0))); });
}
BENCHMARK(BM_BoxBlur)->Arg(1)->Arg(10)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_BoxBlurInPlace(benchmark::State& state) {
    SxImageRgbaBytes img(BenchPhoto());
    RunWarmedUp(state, img.PixelCount() * 4, [&] { SxBoxBlur(&img, &img, float(state.range(0))); });
}
BENCHMARK(BM_BoxBlurInPlace)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_BoxBlurAlpha(benchmark::State& state) {
    const SxImageAlphaByte& src = BenchGreyPhoto();
    SxImageAlphaByte dst(src.width, src.height);
    RunWarmedUp(state, src.PixelCount(), [&] { SxBoxBlurAlpha(&src, &dst, nullptr, float(state.range(0))); });
}
BENCHMARK(BM_BoxBlurAlpha)->Arg(10)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

// The effects' form: in place, radius = slider x document scale (about 3 here).
void BM_DoubleBoxBlurInPlace(benchmark::State& state) {
    SxImageRgbaBytes img(BenchPhoto());
    RunWarmedUp(state, img.PixelCount() * 4, [&] { SxDoubleBoxBlur(&img, &img, float(state.range(0))); });
}
BENCHMARK(BM_DoubleBoxBlurInPlace)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_FractionalBlurInPlace(benchmark::State& state) {
    SxImageRgbaBytes img(BenchPhoto());
    const float radius = float(state.range(0)) + 0.5f;
    RunWarmedUp(state, img.PixelCount() * 4, [&] { SxFractionalBlur(&img, &img, radius); });
}
BENCHMARK(BM_FractionalBlurInPlace)->Arg(20)->Arg(21)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_FractionalBlurAlphaInPlace(benchmark::State& state) {
    SxImageAlphaByte img(BenchGreyPhoto());
    const float radius = float(state.range(0)) + 0.5f;
    RunWarmedUp(state, img.PixelCount(), [&] { SxFractionalBlurAlpha(&img, &img, radius); });
}
BENCHMARK(BM_FractionalBlurAlphaInPlace)->Arg(20)->Arg(21)->Arg(80)->Unit(benchmark::kMillisecond);

#ifdef VELORA_HAVE_OPENCV
// cv::blur with a 2r x 2r window (the same number of pixels per window).
void BM_OpenCvBlurColour(benchmark::State& state) {
    const SxImageRgbaBytes& src = BenchPhoto();
    const cv::Mat in(src.height, src.width, CV_8UC4, static_cast<void*>(src.pixels));
    cv::Mat out(src.height, src.width, CV_8UC4);
    const int r = int(state.range(0));
    cv::setNumThreads(1);
    // One call outside the timing: OpenCV sets itself up and faults the output in.
    cv::blur(in, out, cv::Size(2 * r, 2 * r), cv::Point(r - 1, r - 1), cv::BORDER_REPLICATE);
    for (auto _ : state) {
        cv::blur(in, out, cv::Size(2 * r, 2 * r), cv::Point(r - 1, r - 1), cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, src.PixelCount() * 4);
}
BENCHMARK(BM_OpenCvBlurColour)->Arg(1)->Arg(10)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_OpenCvBlurGrey(benchmark::State& state) {
    const SxImageAlphaByte& src = BenchGreyPhoto();
    const cv::Mat in(src.height, src.width, CV_8UC1, static_cast<void*>(src.data));
    cv::Mat out(src.height, src.width, CV_8UC1);
    const int r = int(state.range(0));
    cv::setNumThreads(1);
    // One call outside the timing: OpenCV sets itself up and faults the output in.
    cv::blur(in, out, cv::Size(2 * r, 2 * r), cv::Point(r - 1, r - 1), cv::BORDER_REPLICATE);
    for (auto _ : state) {
        cv::blur(in, out, cv::Size(2 * r, 2 * r), cv::Point(r - 1, r - 1), cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, src.PixelCount());
}
BENCHMARK(BM_OpenCvBlurGrey)->Arg(10)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
