// The adjustment sheets on a full-size 6000 x 4000 paint layer: one hue-shift
// and one saturation slider step (the layer recomputed from the kept copy,
// then the whole picture composited again), and building the full-size
// selective-colour mask of the photo; beside memcpy of the photo's colour
// bytes (the layer's size) and of its grey bytes (the mask's size).

#include <benchmark/benchmark.h>

#include <memory>

#include "BenchImages.h"
#include "Document/Document.h"
#include "Document/LayerAdjustmentSheet.h"

namespace {

void NoLook(SxImageRgbaBytes*, const SxImageRgbaBytes*, float) {}

// A rendered document of the bench photo whose one layer holds paint of
// mixed alpha (a shared undo state holds the same image, as after a stroke).
struct Scene {
    Document doc;
    ManualScheduler clock;
    bool ready = false;
    Scene() {
        auto photo = std::make_unique<SxImageRgbaBytes>(kBenchWidth, kBenchHeight);
        photo->CopyPixelsFrom(BenchPhoto());
        ready = doc.openPhoto(std::move(photo)).ok() && doc.RenderEffect(NoLook).ok();
        if (!ready) return;
        doc.layerManager().CurrentLayer()->WritableImage()->CopyPixelsFrom(
            *MakeBenchImage(kBenchWidth, kBenchHeight, true));
        ready = doc.cacheUndoData(false, false).ok();
    }
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

void SliderStep(benchmark::State& state, LayerAdjustment kind) {
    Scene& s = GetScene();
    if (!s.ready) {
        state.SkipWithError("no document");
        return;
    }
    LayerAdjustmentSheet::Hooks hooks;
    hooks.recomposite = [&s] { (void)s.doc.dirtyAllLayers(); };
    LayerAdjustmentSheet sheet(kind, s.doc, s.clock, hooks);
    if (!sheet.open().ok()) {
        state.SkipWithError("the sheet did not open");
        return;
    }
    float value = 0.25f;
    for (auto _ : state) {
        sheet.sliderChanged(value);
        s.clock.runAll();  // the deferred step: adjust, then composite
        value = -value;
        benchmark::ClobberMemory();
    }
    (void)sheet.close();
    SetBenchBytes(state, int64_t(kBenchWidth) * kBenchHeight * 4);
}

void BM_HueShiftSliderStep(benchmark::State& state) { SliderStep(state, LayerAdjustment::HueShift); }
BENCHMARK(BM_HueShiftSliderStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaturationSliderStep(benchmark::State& state) { SliderStep(state, LayerAdjustment::Saturation); }
BENCHMARK(BM_SaturationSliderStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SelectiveColorFullMask(benchmark::State& state) {
    Scene& s = GetScene();
    if (!s.ready) {
        state.SkipWithError("no document");
        return;
    }
    s.doc.setSelectiveColorHue(0.1f);
    s.doc.setSelectiveColorThreadhold(0.6f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.doc.renderThresholdImage(nullptr));
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, int64_t(kBenchWidth) * kBenchHeight * 4);
}
BENCHMARK(BM_SelectiveColorFullMask)->Unit(benchmark::kMillisecond)->UseRealTime();

VELORA_BENCH_MEMCPY_REFERENCES();

}  // namespace
