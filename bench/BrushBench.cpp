// One painting stroke: 200 dabs of a 300-pixel brush on a 6000 x 4000 layer,
// spaced a fifth of the dab apart as the painting input spaces them. The time
// per dab is what the painting latency is made of. Reference: copying the
// same dab-sized rectangles (300 rows of 1200 bytes) with memcpy.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchImages.h"
#include "Image/Strokes/SxBrush.h"
#include "Image/Strokes/SxDabStamp.h"

namespace {

constexpr int kDabs = 200;
constexpr float kBrushSize = 300.0f;

// The stroke: left to right at a spacing of one fifth of the dab, wrapping
// to a new line before the right edge.
std::vector<SxPoint> StrokePoints() {
    std::vector<SxPoint> points;
    const float spacing = kBrushSize / 5.0f;
    for (int i = 0; i < kDabs; ++i)
        points.emplace_back(400.0f + float(i % 90) * spacing, 1000.0f + float(i / 90) * 400.0f);
    return points;
}

std::unique_ptr<SxBrush> MakeBrush(float softness, float opacity) {
    auto brush = std::make_unique<SxBrush>();
    brush->size = kBrushSize;
    brush->softness = softness;
    brush->opacity = opacity;
    brush->BuildBrushImage();
    return brush;
}

// The images are made on first use, before a benchmark's timed loop.
SxImageRgbaBytes& Layer() {
    static SxImageRgbaBytes layer(kBenchWidth, kBenchHeight);  // transparent, like the paint buffer
    return layer;
}

SxImageRgbaBytes& Photo() {
    static std::unique_ptr<SxImageRgbaBytes> photo = MakeBenchImage();
    return *photo;
}

SxImageAlphaByte& Mask() {
    static std::unique_ptr<SxImageAlphaByte> mask = [] {
        auto m = std::make_unique<SxImageAlphaByte>(kBenchWidth, kBenchHeight);
        for (int y = 0; y < kBenchHeight; ++y)
            for (int x = 0; x < kBenchWidth; ++x) m->GetRow(y)[x] = SxAlphaByte((x / 16 + y / 16) % 3 == 0 ? 0 : 200);
        return m;
    }();
    return *mask;
}

void ReportPerDab(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kDabs);
    state.counters["time_per_dab"] =
        benchmark::Counter(kDabs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Stamps the whole stroke once per iteration; stamp(p) lays one dab at p.
template <typename StampFn>
void RunStroke(benchmark::State& state, StampFn&& stamp) {
    const auto points = StrokePoints();
    for (auto _ : state) {
        for (const SxPoint& p : points) stamp(p);
        benchmark::ClobberMemory();
    }
    ReportPerDab(state);
}

constexpr SxColorWord kPaint = SxMakeColorWord(255, 250, 219, 191);

void BM_StampColor_StartUpBrush(benchmark::State& state) {
    auto brush = MakeBrush(1.0f, 0.5f);
    SxImageRgbaBytes& layer = Layer();
    RunStroke(state, [&](const SxPoint& p) { SxStampBrushColor(&layer, nullptr, &p, kPaint, brush.get()); });
}
BENCHMARK(BM_StampColor_StartUpBrush)->Unit(benchmark::kMicrosecond);

void BM_StampColor_HardBrush(benchmark::State& state) {
    auto brush = MakeBrush(0.0f, 1.0f);
    SxImageRgbaBytes& layer = Layer();
    RunStroke(state, [&](const SxPoint& p) { SxStampBrushColor(&layer, nullptr, &p, kPaint, brush.get()); });
}
BENCHMARK(BM_StampColor_HardBrush)->Unit(benchmark::kMicrosecond);

void BM_StampColor_Masked(benchmark::State& state) {
    auto brush = MakeBrush(1.0f, 0.5f);
    SxImageRgbaBytes& layer = Layer();
    SxImageAlphaByte& mask = Mask();
    RunStroke(state, [&](const SxPoint& p) { SxStampBrushColor(&layer, &mask, &p, kPaint, brush.get()); });
}
BENCHMARK(BM_StampColor_Masked)->Unit(benchmark::kMicrosecond);

void BM_StampImage_Restore(benchmark::State& state) {
    auto brush = MakeBrush(1.0f, 0.5f);
    SxImageRgbaBytes& layer = Layer();
    SxImageRgbaBytes& photo = Photo();
    RunStroke(state, [&](const SxPoint& p) { SxStampBrushImage(&layer, &photo, nullptr, &p, brush.get()); });
}
BENCHMARK(BM_StampImage_Restore)->Unit(benchmark::kMicrosecond);

void BM_EraseBrush(benchmark::State& state) {
    auto brush = MakeBrush(1.0f, 0.5f);
    SxImageRgbaBytes& layer = Layer();
    RunStroke(state, [&](const SxPoint& p) { SxEraseBrush(&layer, nullptr, &p, brush.get()); });
}
BENCHMARK(BM_EraseBrush)->Unit(benchmark::kMicrosecond);

// Reference: copy each dab's 300 x 300 rectangle of the layer, row by row.
void BM_Reference_MemcpyDabRects(benchmark::State& state) {
    auto brush = MakeBrush(1.0f, 0.5f);
    const int dw = brush->brushImage->width;
    const auto points = StrokePoints();
    SxImageRgbaBytes& layer = Layer();
    SxImageRgbaBytes& photo = Photo();
    for (auto _ : state) {
        for (const SxPoint& p : points) {
            SxDabPlacement place;
            if (!SxPlaceDab(p, dw, dw, layer.width, layer.height, &place)) continue;
            const size_t bytes = size_t(place.right - place.left) * 4;
            for (int y = place.top; y < place.bottom; ++y)
                std::memcpy(layer.GetRow(y) + place.left, photo.GetRow(y) + place.left, bytes);
        }
        benchmark::ClobberMemory();
    }
    ReportPerDab(state);
}
BENCHMARK(BM_Reference_MemcpyDabRects)->Unit(benchmark::kMicrosecond);

// Building the 300-pixel dab (done when a brush is made or the size changes).
void BM_BuildBrush300(benchmark::State& state) {
    SxBrush brush;
    brush.size = kBrushSize;
    brush.softness = 1.0f;
    brush.opacity = 0.5f;
    for (auto _ : state) {
        brush.BuildBrushImage();
        benchmark::DoNotOptimize(brush.brushImage->data);
    }
}
BENCHMARK(BM_BuildBrush300)->Unit(benchmark::kMicrosecond);

}  // namespace
