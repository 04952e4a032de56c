// Compositing, resampling and turning upright of a 24-megapixel photo, beside
// a memcpy of the photo's bytes (the bandwidth bound such an operation can
// approach) and, for the turns, OpenCV's rotation of the same pixels.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchImages.h"
#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxImage.h"
#include "Image/Core/SxOrient.h"

#ifdef VELORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

const SxImageRgbaBytes& Photo() {
    static const std::unique_ptr<SxImageRgbaBytes> img = MakeBenchImage();
    return *img;
}

// A layer with cut-outs: a third opaque, a third transparent, a third in between.
const SxImageRgbaBytes& Layer() {
    static const std::unique_ptr<SxImageRgbaBytes> img = MakeBenchImage(kBenchWidth, kBenchHeight, true);
    return *img;
}

const SxImageRgbaBytes& HalfPhoto() {
    static const std::unique_ptr<SxImageRgbaBytes> img = MakeBenchImage(kBenchWidth / 2, kBenchHeight / 2);
    return *img;
}

void SetPhotoBytes(benchmark::State& state, int64_t bytes) { state.SetBytesProcessed(int64_t(state.iterations()) * bytes); }

constexpr int64_t kPhotoBytes = int64_t(kBenchWidth) * kBenchHeight * 4;

void BM_Memcpy(benchmark::State& state) { RunMemcpyReference(state, size_t(kPhotoBytes)); }
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_CompositeOver(benchmark::State& state) {
    SxImageRgbaBytes dst(Photo());
    const SxImageRgbaBytes& layer = Layer();
    for (auto _ : state) {
        dst.CompositeOver(layer);
        benchmark::ClobberMemory();
    }
    SetPhotoBytes(state, kPhotoBytes);
}
BENCHMARK(BM_CompositeOver)->Unit(benchmark::kMillisecond);

void BM_CompositeOverOpaque(benchmark::State& state) {
    SxImageRgbaBytes dst(Layer());
    const SxImageRgbaBytes& photo = Photo();
    for (auto _ : state) {
        dst.CompositeOver(photo);
        benchmark::ClobberMemory();
    }
    SetPhotoBytes(state, kPhotoBytes);
}
BENCHMARK(BM_CompositeOverOpaque)->Unit(benchmark::kMillisecond);

void BM_CompositeOverWithOpacity(benchmark::State& state) {
    SxImageRgbaBytes dst(Photo());
    const SxImageRgbaBytes& layer = Layer();
    for (auto _ : state) {
        dst.CompositeOverWithOpacity(layer, 0.5f);
        benchmark::ClobberMemory();
    }
    SetPhotoBytes(state, kPhotoBytes);
}
BENCHMARK(BM_CompositeOverWithOpacity)->Unit(benchmark::kMillisecond);

// ResampleRect from the photo (or the half-size photo) into a destination of
// the given size; the bytes are those of the larger image of the two.
void ResampleBench(benchmark::State& state, const SxImageRgbaBytes& src, int dw, int dh, SxSampleMode mode) {
    SxImageRgbaBytes dst(dw, dh);
    const SxRect s(0, 0, float(src.width - 1), float(src.height - 1));
    const SxRect d(0, 0, float(dw - 1), float(dh - 1));
    for (auto _ : state) {
        dst.ResampleRect(src, &s, &d, mode);
        benchmark::ClobberMemory();
    }
    SetPhotoBytes(state, kPhotoBytes);
}

void BM_ResampleShrinkBilinear(benchmark::State& state) { ResampleBench(state, Photo(), 3000, 2000, SxSampleMode::Bilinear); }
void BM_ResampleShrinkBox(benchmark::State& state) { ResampleBench(state, Photo(), 3000, 2000, SxSampleMode::Box); }
// A factor of 1.5: every position fractional, footprints of one and two samples.
void BM_ResampleShrink15Bilinear(benchmark::State& state) { ResampleBench(state, Photo(), 4000, 2667, SxSampleMode::Bilinear); }
void BM_ResampleShrink15Box(benchmark::State& state) { ResampleBench(state, Photo(), 4000, 2667, SxSampleMode::Box); }
void BM_ResampleEnlargeBilinear(benchmark::State& state) { ResampleBench(state, HalfPhoto(), 6000, 4000, SxSampleMode::Bilinear); }
void BM_ResampleEnlargeBox(benchmark::State& state) { ResampleBench(state, HalfPhoto(), 6000, 4000, SxSampleMode::Box); }
void BM_ResampleThumbnailBox(benchmark::State& state) { ResampleBench(state, Photo(), 200, 133, SxSampleMode::Box); }
BENCHMARK(BM_ResampleShrinkBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleShrinkBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleShrink15Bilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleShrink15Box)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleEnlargeBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleEnlargeBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleThumbnailBox)->Unit(benchmark::kMillisecond);

// Resize of a wrapper: the photo's buffer stays untouched, the new buffer is
// allocated, resampled into and freed in every iteration.
void ResizeBench(benchmark::State& state, const SxImageRgbaBytes& src, int nw, int nh) {
    for (auto _ : state) {
        SxImageRgbaBytes img(src.width, src.height, src.pixels);
        img.Resize(nw, nh, SxSampleMode::Automatic);
        benchmark::DoNotOptimize(img.pixels);
    }
    SetPhotoBytes(state, kPhotoBytes);
}
// What Resize pays before resampling: a new zeroed buffer from the checked
// allocator (fresh pages from the system for a photo-sized buffer), freed again.
void AllocBench(benchmark::State& state, int w, int h) {
    for (auto _ : state) {
        SxImageRgbaBytes img(w, h);
        benchmark::DoNotOptimize(img.pixels);
    }
    SetPhotoBytes(state, kPhotoBytes);
}
void BM_AllocZeroedHalf(benchmark::State& state) { AllocBench(state, 3000, 2000); }
void BM_AllocZeroedFull(benchmark::State& state) { AllocBench(state, 6000, 4000); }
BENCHMARK(BM_AllocZeroedHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocZeroedFull)->Unit(benchmark::kMillisecond);

void BM_ResizeShrink(benchmark::State& state) { ResizeBench(state, Photo(), 3000, 2000); }
void BM_ResizeEnlarge(benchmark::State& state) { ResizeBench(state, HalfPhoto(), 6000, 4000); }
BENCHMARK(BM_ResizeShrink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeEnlarge)->Unit(benchmark::kMillisecond);

// Turning a photo upright as its open does: a new buffer is taken, written
// and made the picture's own in every iteration (the photo itself is only
// read, through a wrapper). Upside down keeps rows, the quarter turn works in
// tiles across them.
void TurnBench(benchmark::State& state, SxOrientation stored) {
    const SxImageRgbaBytes& src = Photo();
    for (auto _ : state) {
        SxImageRgbaBytes img(src.width, src.height, src.pixels);
        SxTurnUpright(img, stored);
        benchmark::DoNotOptimize(img.pixels);
    }
    SetPhotoBytes(state, kPhotoBytes);
}
// The same work without the turn: a new buffer taken and the photo copied
// into it (the driver's parallel copy), freed in every iteration.
void BM_CopyIntoNewBuffer(benchmark::State& state) {
    const SxImageRgbaBytes& src = Photo();
    for (auto _ : state) {
        SxImageRgbaBytes img(src);
        benchmark::DoNotOptimize(img.pixels);
    }
    SetPhotoBytes(state, kPhotoBytes);
}
BENCHMARK(BM_CopyIntoNewBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnUprightRotated180(benchmark::State& state) { TurnBench(state, SxOrientation::Rotated180); }
void BM_TurnUprightRotated90(benchmark::State& state) { TurnBench(state, SxOrientation::Rotated90); }
void BM_TurnUprightTransversed(benchmark::State& state) { TurnBench(state, SxOrientation::Transversed); }
BENCHMARK(BM_TurnUprightRotated180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurnUprightRotated90)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurnUprightTransversed)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VELORA_HAVE_OPENCV
// OpenCV's quarter turn of the same pixels into a buffer it keeps.
void BM_OpenCvRotate90(benchmark::State& state) {
    const SxImageRgbaBytes& src = Photo();
    const cv::Mat in(src.height, src.width, CV_8UC4, src.pixels);
    cv::Mat out;
    for (auto _ : state) {
        cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
        benchmark::DoNotOptimize(out.data);
    }
    SetPhotoBytes(state, kPhotoBytes);
}
BENCHMARK(BM_OpenCvRotate90)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
