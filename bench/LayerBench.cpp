// Compositing the paint layers over the background: eight visible layers of
// 6000 x 4000, the whole picture (after a render or an undo) and one
// brush-sized rectangle (each mouse move while painting), beside memcpy of
// the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchLayerScene.h"

namespace {

constexpr int kRectSize = kBenchRectSize;

using Scene = BenchLayerScene;
Scene& GetScene() { return BenchLayerScene::Get(); }

const SxRect kFull(0, 0, kBenchWidth - 1, kBenchHeight - 1);
const SxRect kBrush = kBenchBrushRect;

void BM_CompositeFull(benchmark::State& state) {
    Scene& s = GetScene();
    s.SetModes(int(state.range(0)));
    for (auto _ : state) {
        s.stack.Render(s.target.get(), &kFull);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kBenchWidth) * kBenchHeight * 4);
}
BENCHMARK(BM_CompositeFull)->Arg(-1)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompositeBrushRect(benchmark::State& state) {
    Scene& s = GetScene();
    s.SetModes(int(state.range(0)));
    const bool painting = state.range(1) != 0;
    if (painting) s.stack.startPainting(0.5f, false);
    for (auto _ : state) {
        s.stack.Render(s.target.get(), &kBrush);
        benchmark::ClobberMemory();
    }
    if (painting) {
        // End the stroke without committing it, so the scene stays the same.
        SxRect nothing(-1, -1, -1, -1);
        s.stack.completePainting(&nothing);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kRectSize) * kRectSize * 4);
}
BENCHMARK(BM_CompositeBrushRect)
    ->Args({-1, 0})
    ->Args({-1, 1})
    ->Args({0, 0})
    ->Args({6, 0})
    ->Args({6, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Every blend mode alone, one layer visible, over the whole picture.
void BM_CompositeOneModeFull(benchmark::State& state) {
    Scene& s = GetScene();
    s.SetModes(int(state.range(0)));
    for (int i = 1; i < s.stack.LayerCount(); ++i) s.stack.LayerAt(i)->setVisible(false);
    for (auto _ : state) {
        s.stack.Render(s.target.get(), &kFull);
        benchmark::ClobberMemory();
    }
    for (int i = 1; i < s.stack.LayerCount(); ++i) s.stack.LayerAt(i)->setVisible(true);
    state.SetBytesProcessed(state.iterations() * int64_t(kBenchWidth) * kBenchHeight * 4);
}
BENCHMARK(BM_CompositeOneModeFull)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyFull(benchmark::State& state) { RunMemcpyReference(state, size_t(kBenchWidth) * kBenchHeight * 4); }
BENCHMARK(BM_MemcpyFull)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rectangle's rows copied between two photo-sized images.
void BM_MemcpyBrushRect(benchmark::State& state) {
    Scene& s = GetScene();
    for (auto _ : state) {
        for (int y = 1000; y < 1000 + kRectSize; ++y)
            std::memcpy(static_cast<void*>(s.target->GetRow(y) + 1000), s.background->GetRow(y) + 1000, kRectSize * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kRectSize) * kRectSize * 4);
}
BENCHMARK(BM_MemcpyBrushRect)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
