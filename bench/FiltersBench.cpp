// Filters of the filter collection on a 6000 x 4000 picture: the local
// histogram equalisation (default settings) and the round-kernel morphology
// at radius 10, each beside a memcpy of the same bytes and (when built with
// the comparison libraries) OpenCV's CLAHE and cv::dilate with an elliptic
// element of the same radius; and the oil paint through a round mask on one
// thread and split over two, beside the memcpy of the photo.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchImages.h"
#include "Image/Core/SxImage.h"
#include "Image/Filters/SxLocalEqualize.h"
#include "Image/Filters/SxMorphology.h"
#include "Image/Filters/SxOilPaint.h"

#ifdef VELORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

VELORA_BENCH_MEMCPY_REFERENCES();

// Window 60 * 6000 / 1024 = 351 pixels, 45 terms (fewer after the tolerance cut).
void BM_LocalHistogramEqualize(benchmark::State& state) {
    const SxImageRgbaBytes& src = BenchPhoto();
    SxImageRgbaBytes dst(src.width, src.height);
    RunWarmedUp(state, src.PixelCount() * 4,
                [&] { SxLocalHistogramEqualize(&dst, &src, 0.5f, 1.0f, 3.0f, 0.0f, 0.45f); });
}
BENCHMARK(BM_LocalHistogramEqualize)->Unit(benchmark::kMillisecond)->Iterations(2);

// Argument: 1 dilation, 0 erosion.
void BM_MorphologyRadius10(benchmark::State& state) {
    const SxImageAlphaByte& src = BenchGreyPhoto();
    SxImageAlphaByte dst(src.width, src.height);
    const bool dilate = state.range(0) != 0;
    RunWarmedUp(state, src.PixelCount(), [&] { SxMorphologyAlpha(&src, &dst, 10, dilate, nullptr); });
}
BENCHMARK(BM_MorphologyRadius10)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Oil paint of size 7 through a round 15 x 15 mask. Argument: 1 split over a
// worker thread and the calling thread, 0 on one thread. Each iteration
// filters a fresh copy of the photo (the copy is not timed).
void BM_OilPaintMasked(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    SxImageAlphaByte mask(15, 15);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) mask.data[y * 15 + x] = (x - 7) * (x - 7) + (y - 7) * (y - 7) <= 49 ? 255 : 0;
    SxImageRgbaBytes image(photo.width, photo.height);
    const bool threaded = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        image.CopyPixelsFrom(photo);
        state.ResumeTiming();
        if (threaded)
            SxOilifyWithMaskThreaded(&image, &mask, 7.0f);
        else
            SxOilifyWithMask(&image, &mask, 7.0f);
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, photo.PixelCount() * 4);
}
BENCHMARK(BM_OilPaintMasked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

#ifdef VELORA_HAVE_OPENCV
// CLAHE on the luminance of the same photo, tiles of about the same window.
void BM_OpenCvClahe(benchmark::State& state) {
    const SxImageAlphaByte& src = BenchGreyPhoto();
    const cv::Mat in(src.height, src.width, CV_8UC1, static_cast<void*>(src.data));
    cv::Mat out(src.height, src.width, CV_8UC1);
    cv::setNumThreads(1);
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(src.width / 351, src.height / 351));
    clahe->apply(in, out);
    for (auto _ : state) {
        clahe->apply(in, out);
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, src.PixelCount());
}
BENCHMARK(BM_OpenCvClahe)->Unit(benchmark::kMillisecond);

void BM_OpenCvDilateEllipse10(benchmark::State& state) {
    const SxImageAlphaByte& src = BenchGreyPhoto();
    const cv::Mat in(src.height, src.width, CV_8UC1, static_cast<void*>(src.data));
    cv::Mat out(src.height, src.width, CV_8UC1);
    cv::setNumThreads(1);
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(21, 21));
    cv::dilate(in, out, element);
    for (auto _ : state) {
        cv::dilate(in, out, element);
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, src.PixelCount());
}
BENCHMARK(BM_OpenCvDilateEllipse10)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
