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

const SxImageRgbaBytes& Photo() {
    static const std::unique_ptr<SxImageRgbaBytes> photo = MakeBenchImage();
    return *photo;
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

// Argument: the radius R (box radius r = R).
void BM_BoxBlur(benchmark::State& state) {
    const SxImageRgbaBytes& src = Photo();
    SxImageRgbaBytes dst(src.width, src.height);
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxBoxBlur(&src, &dst, float(state.range(0)));
    for (auto _ : state) {
        SxBoxBlur(&src, &dst, float(state.range(0)));
        benchmark::ClobberMemory();
    }
    SetBytes(state, src.PixelCount() * 4);
}
BENCHMARK(BM_BoxBlur)->Arg(1)->Arg(10)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_BoxBlurInPlace(benchmark::State& state) {
    SxImageRgbaBytes img(Photo());
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxBoxBlur(&img, &img, float(state.range(0)));
    for (auto _ : state) {
        SxBoxBlur(&img, &img, float(state.range(0)));
        benchmark::ClobberMemory();
    }
    SetBytes(state, img.PixelCount() * 4);
}
BENCHMARK(BM_BoxBlurInPlace)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_BoxBlurAlpha(benchmark::State& state) {
    const SxImageAlphaByte& src = GreyPhoto();
    SxImageAlphaByte dst(src.width, src.height);
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxBoxBlurAlpha(&src, &dst, nullptr, float(state.range(0)));
    for (auto _ : state) {
        SxBoxBlurAlpha(&src, &dst, nullptr, float(state.range(0)));
        benchmark::ClobberMemory();
    }
    SetBytes(state, src.PixelCount());
}
BENCHMARK(BM_BoxBlurAlpha)->Arg(10)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

// The effects' form: in place, radius = slider x document scale (about 3 here).
void BM_DoubleBoxBlurInPlace(benchmark::State& state) {
    SxImageRgbaBytes img(Photo());
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxDoubleBoxBlur(&img, &img, float(state.range(0)));
    for (auto _ : state) {
        SxDoubleBoxBlur(&img, &img, float(state.range(0)));
        benchmark::ClobberMemory();
    }
    SetBytes(state, img.PixelCount() * 4);
}
BENCHMARK(BM_DoubleBoxBlurInPlace)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_FractionalBlurInPlace(benchmark::State& state) {
    SxImageRgbaBytes img(Photo());
    const float radius = float(state.range(0)) + 0.5f;
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxFractionalBlur(&img, &img, radius);
    for (auto _ : state) {
        SxFractionalBlur(&img, &img, radius);
        benchmark::ClobberMemory();
    }
    SetBytes(state, img.PixelCount() * 4);
}
BENCHMARK(BM_FractionalBlurInPlace)->Arg(20)->Arg(21)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_FractionalBlurAlphaInPlace(benchmark::State& state) {
    SxImageAlphaByte img(GreyPhoto());
    const float radius = float(state.range(0)) + 0.5f;
    // Once outside the timing, so that first-touch page faults of the output are not measured.
    SxFractionalBlurAlpha(&img, &img, radius);
    for (auto _ : state) {
        SxFractionalBlurAlpha(&img, &img, radius);
        benchmark::ClobberMemory();
    }
    SetBytes(state, img.PixelCount());
}
BENCHMARK(BM_FractionalBlurAlphaInPlace)->Arg(20)->Arg(21)->Arg(80)->Unit(benchmark::kMillisecond);

#ifdef VELORA_HAVE_OPENCV
// cv::blur with a 2r x 2r window (the same number of pixels per window).
void BM_OpenCvBlurColour(benchmark::State& state) {
    const SxImageRgbaBytes& src = Photo();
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
    SetBytes(state, src.PixelCount() * 4);
}
BENCHMARK(BM_OpenCvBlurColour)->Arg(1)->Arg(10)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_OpenCvBlurGrey(benchmark::State& state) {
    const SxImageAlphaByte& src = GreyPhoto();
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
    SetBytes(state, src.PixelCount());
}
BENCHMARK(BM_OpenCvBlurGrey)->Arg(10)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
