// The application controller on a decoded 6000 x 4000 photo: redrawPreview
// per effect (the effect's render into a fresh copy of the photo plus the
// full composite), and one undo of a stroke (the layer stack rebuilt from the
// state before plus the full recomposition 0.05 s later), each beside a memcpy
// of the photo's bytes. The controller runs headless with stand-ins for the
// window and a hand-moved clock.

#include <benchmark/benchmark.h>

#include <QFile>

#include "Effects/GenericEffectController.h"
#include "HeadlessController.h"

namespace {

// One controller with the bench photo opened and rendered, made once.
struct Scene : BenchController::Headless {
    Scene() {
        // The photo goes through a file and the decoder, as a user's would.
        const QString path = temp.filePath("photo.png");
        BenchController::BenchPhotoImage().save(path, "PNG", 100);
        controller->loadImage(path);
        clock.runAll();
    }
};

Scene& TheScene() {
    static Scene* scene = new Scene;
    return *scene;
}

int64_t PhotoBytes() { return int64_t(kBenchWidth) * kBenchHeight * 4; }

void BM_RedrawPreview(benchmark::State& state) {
    Scene& scene = TheScene();
    Velora_MacAppDelegate& c = *scene.controller;
    if (!c.document().hasPhoto()) {
        state.SkipWithError("the photo did not open");
        return;
    }
    c.setActiveEffect(c.effects()[size_t(state.range(0))]);
    state.SetLabel(c.effects()[size_t(state.range(0))]->getEffectName().toStdString());
    RunWarmedUp(state, PhotoBytes(), [&] { c.redrawPreview(); });
}
BENCHMARK(BM_RedrawPreview)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UndoStroke(benchmark::State& state) {
    Scene& scene = TheScene();
    Velora_MacAppDelegate& c = *scene.controller;
    if (!c.document().paintPreviewImage()) {
        state.SkipWithError("the photo did not render");
        return;
    }
    c.mouseClick(QPointF(1000, 1000));
    c.mouseDrag(QPointF(3000, 2000));
    c.mouseRelease(QPointF(3000, 2000));
    for (auto _ : state) {
        c.undo();
        scene.clock.runAll();
        state.PauseTiming();
        c.redo();
        scene.clock.runAll();
        state.ResumeTiming();
    }
    SetBenchBytes(state, PhotoBytes());
}
BENCHMARK(BM_UndoStroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 6000 x 4000 JPEG from loadImage to the end of its first render: reading
// and decoding the file, the new document, the palette, the render and the
// composite (the deferred steps run at once on the hand-moved clock), for each
// look (the argument is its index).
void BM_OpenJpegToFirstRender(benchmark::State& state) {
    Scene& scene = TheScene();
    Velora_MacAppDelegate& c = *scene.controller;
    const QString path = scene.temp.filePath("photo.jpg");
    if (!QFile::exists(path)) BenchController::BenchPhotoImage().save(path, "JPEG", 90);
    if (state.range(0) >= int64_t(c.effects().size())) {
        state.SkipWithError("no such look");
        return;
    }
    c.setActiveEffect(c.effects()[size_t(state.range(0))]);
    for (auto _ : state) {
        c.loadImage(path);
        scene.clock.runAll();
        if (!c.document().paintPreviewImage()) {
            state.SkipWithError("the JPEG did not open");
            return;
        }
    }
    SetBenchBytes(state, PhotoBytes());
}
BENCHMARK(BM_OpenJpegToFirstRender)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyPhoto(benchmark::State& state) { RunMemcpyReference(state, size_t(PhotoBytes())); }
BENCHMARK(BM_MemcpyPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
