// The constant-time median on a 6000 x 4000 picture at radius 5 and 20,
// beside a memcpy of the same bytes and (when built with the comparison
// libraries) OpenCV's cv::medianBlur with the same (2r + 1)^2 window.

#include <benchmark/benchmark.h>

#include "BenchImages.h"
#include "Image/Core/SxImage.h"
#include "Image/Operations/SxMedian.h"

#ifdef VELORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

VELORA_BENCH_MEMCPY_REFERENCES();

// Argument: the radius.
void BM_MedianGrey(benchmark::State& state) {
    const SxImageAlphaByte& src = BenchGreyPhoto();
    SxImageAlphaByte dst(src.width, src.height);
    const int r = int(state.range(0));
    RunWarmedUp(state, src.PixelCount(), [&] { SxMedianFilterAlpha(&src, &dst, r); });
}
BENCHMARK(BM_MedianGrey)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_MedianGreyTwoThreads(benchmark::State& state) {
    SxImageAlphaByte img(BenchGreyPhoto());
    const int r = int(state.range(0));
    RunWarmedUp(state, img.PixelCount(), [&] { SxMedianFilterAlphaTwoThreads(&img, r); });
}
BENCHMARK(BM_MedianGreyTwoThreads)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MedianColour(benchmark::State& state) {
    const SxImageRgbaBytes& src = BenchPhoto();
    SxImageRgbaBytes dst(src.width, src.height);
    const int r = int(state.range(0));
    RunWarmedUp(state, src.PixelCount() * 4, [&] { SxMedianFilterColor(&src, &dst, r); });
}
BENCHMARK(BM_MedianColour)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

#ifdef VELORA_HAVE_OPENCV
// cv::medianBlur with the (2r + 1)^2 window on one thread; one call outside
// the timing, so that OpenCV sets itself up and faults the output in.
void RunOpenCvMedian(benchmark::State& state, const cv::Mat& in, int64_t bytes) {
    cv::Mat out(in.rows, in.cols, in.type());
    const int k = 2 * int(state.range(0)) + 1;
    cv::setNumThreads(1);
    cv::medianBlur(in, out, k);
    for (auto _ : state) {
        cv::medianBlur(in, out, k);
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, bytes);
}

void BM_OpenCvMedianGrey(benchmark::State& state) {
    const SxImageAlphaByte& src = BenchGreyPhoto();
    RunOpenCvMedian(state, cv::Mat(src.height, src.width, CV_8UC1, static_cast<void*>(src.data)), src.PixelCount());
}
BENCHMARK(BM_OpenCvMedianGrey)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

// OpenCV filters the four interleaved channels (alpha included); ours three planes.
void BM_OpenCvMedianColour(benchmark::State& state) {
    const SxImageRgbaBytes& src = BenchPhoto();
    RunOpenCvMedian(state, cv::Mat(src.height, src.width, CV_8UC4, static_cast<void*>(src.pixels)),
                    src.PixelCount() * 4);
}
BENCHMARK(BM_OpenCvMedianColour)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
