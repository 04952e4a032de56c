// Stroke rendering on a 6000 x 4000 photo: 20,000 short strokes (two to five
// points each, 40 to 160 pixels long, as a hatch or contour generator makes
// them) painted with a 12-pixel brush, resampled at the brush spacing; the
// same list under a tiled paper texture; the plain renderer; and a wet-paint
// render of 20,000 strokes of six to ten points with a 19-pixel brush.
// Reference: a memcpy of the photo's bytes in the same run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchImages.h"
#include "Image/Strokes/SxBrush.h"
#include "Image/Strokes/SxStroke.h"
#include "Image/Strokes/SxStrokeRender.h"
#include "Image/Strokes/SxWetPaint.h"

namespace {

constexpr int kStrokes = 20000;

uint32_t Next(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

float Uniform(uint32_t& seed) { return float(Next(seed) % 100000u) / 100000.0f; }

// Strokes that wander from a random start in a direction of their own,
// coloured from the photo under their start.
std::vector<SxStroke> MakeStrokes(int minPoints, int maxPoints, float step) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    std::vector<SxStroke> strokes;
    strokes.reserve(kStrokes);
    uint32_t seed = 2024;
    for (int i = 0; i < kStrokes; ++i) {
        const int n = minPoints + int(Next(seed) % uint32_t(maxPoints - minPoints + 1));
        float x = Uniform(seed) * float(kBenchWidth);
        float y = Uniform(seed) * float(kBenchHeight);
        float angle = Uniform(seed) * 6.2831853f;
        std::vector<SxPoint> points;
        for (int k = 0; k < n; ++k) {
            points.emplace_back(x, y);
            angle += (Uniform(seed) - 0.5f) * 0.6f;
            x += std::cos(angle) * step;
            y += std::sin(angle) * step;
        }
        const SxColorWord colour = photo.GetPixel(int(points[0].x), int(points[0].y)) | 0xFFu;
        strokes.emplace_back(points, colour, 0.4f + 0.6f * Uniform(seed));
    }
    return strokes;
}

std::unique_ptr<SxBrush> Brush(float size) {
    auto brush = std::make_unique<SxBrush>();
    brush->size = size;
    brush->softness = 1.0f;
    brush->opacity = 1.0f;
    brush->BuildBrushImage();
    return brush;
}

// A 512 x 512 grain-like paper texture.
const SxImageAlphaByte& Paper() {
    static const std::unique_ptr<SxImageAlphaByte> paper = [] {
        auto p = std::make_unique<SxImageAlphaByte>(512, 512);
        uint32_t seed = 7;
        for (int64_t i = 0; i < p->PixelCount(); ++i) p->data[i] = SxAlphaByte(160 + Next(seed) % 96u);
        return p;
    }();
    return *paper;
}

// Runs render(image, strokes) on a fresh copy of the list each iteration
// (the renderers shuffle and resample the caller's list); the copy and the
// photo's first touch are outside the timing.
template <typename RenderFn>
void RunRender(benchmark::State& state, const std::vector<SxStroke>& strokes, RenderFn&& render) {
    auto image = MakeBenchImage();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SxStroke> list = strokes;
        state.ResumeTiming();
        render(image.get(), &list);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStrokes);
    SetBenchBytes(state, image->PixelCount() * 4);
}

void BM_RenderStrokes(benchmark::State& state) {
    const auto strokes = MakeStrokes(2, 5, 40.0f);
    auto brush = Brush(12.0f);
    RunRender(state, strokes, [&](SxImageRgbaBytes* image, std::vector<SxStroke>* list) {
        SxRenderStrokes(image, image, list, brush.get(), nullptr, true, 0.0f, 0.8f, 1.0f);
    });
}
BENCHMARK(BM_RenderStrokes)->Unit(benchmark::kMillisecond);

void BM_RenderStrokesTextured(benchmark::State& state) {
    const auto strokes = MakeStrokes(2, 5, 40.0f);
    auto brush = Brush(12.0f);
    const SxImageAlphaByte& paper = Paper();
    RunRender(state, strokes, [&](SxImageRgbaBytes* image, std::vector<SxStroke>* list) {
        SxRenderStrokes(image, image, list, brush.get(), &paper, true, 0.0f, 0.8f, 1.5f);
    });
}
BENCHMARK(BM_RenderStrokesTextured)->Unit(benchmark::kMillisecond);

void BM_RenderStrokesPlain(benchmark::State& state) {
    const auto strokes = MakeStrokes(2, 5, 40.0f);
    auto brush = Brush(12.0f);
    RunRender(state, strokes, [&](SxImageRgbaBytes* image, std::vector<SxStroke>* list) {
        SxRenderStrokesPlain(image, image, list, brush.get(), true);
    });
}
BENCHMARK(BM_RenderStrokesPlain)->Unit(benchmark::kMillisecond);

void BM_RenderWetStrokes(benchmark::State& state) {
    const auto strokes = MakeStrokes(6, 10, 12.0f);
    auto brush = Brush(19.0f);
    RunRender(state, strokes, [&](SxImageRgbaBytes* image, std::vector<SxStroke>* list) {
        SxRenderWetStrokes(image, list, brush.get(), 11, true, 1.0f, 0.35f);
    });
}
BENCHMARK(BM_RenderWetStrokes)->Unit(benchmark::kMillisecond);

// The alpha texture alone over the whole photo (the textured render's extra pass).
void BM_ApplyTextureToAlpha(benchmark::State& state) {
    const SxImageAlphaByte& paper = Paper();
    auto image = MakeBenchImage();
    RunWarmedUp(state, image->PixelCount() * 4,
                [&] { SxApplyTextureToAlpha(image.get(), image.get(), &paper, true, 1.5f, 0.6f, 1.0f); });
}
BENCHMARK(BM_ApplyTextureToAlpha)->Unit(benchmark::kMillisecond);

}  // namespace

VELORA_BENCH_MEMCPY_REFERENCES();
