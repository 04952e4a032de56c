// Showing a changed rectangle of a 6000 x 4000 picture: one updateDisplay of
// 300 x 300 pixels (copy into the view's display image, bring the reduced
// copy up to date when zoomed out, mark the area), alone and followed by the
// paint event it causes, at zoom 1 and fitted into a 1200 x 800 area; beside
// a memcpy of the same bytes. The whole reduction that fitting costs once is
// measured beside a memcpy of the whole picture, and so is what a fresh
// display pays when a photo opens: the fitted photo shown, then the rendered
// picture of its size in its place, both drawn (BM_OpenPhotoThenRender).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <memory>

#include "App/DocumentView.h"
#include "BenchImages.h"

namespace {

constexpr int kRectSize = 300;
const SxRect kRect(1000, 1000, 1000 + kRectSize - 1, 1000 + kRectSize - 1);

QApplication& BenchApplication() {
    // Widgets need a platform; the offscreen one needs no display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct ViewScene {
    std::unique_ptr<SxImageRgbaBytes> photo = MakeBenchImage();
    QScrollArea area;
    DocumentView* view;
    ViewScene() : view(nullptr) {
        area.resize(1200, 800);
        view = new DocumentView(&area);
        area.show();
        QApplication::processEvents();
    }
    // zoom 0: fitted into the area; else that zoom with the rectangle in sight.
    void Show(int zoom) {
        if (zoom == 0) {
            view->setImageAndFitInWindow(photo.get());
        } else {
            view->setImage(photo.get());
            view->setZoomFactor(float(zoom));
            view->resizeWithOldSuperviewSize();
            area.horizontalScrollBar()->setValue(900);
            area.verticalScrollBar()->setValue(900);
        }
        // The first paint makes the reduced copy when zoomed out.
        view->repaint();
        QApplication::processEvents();
    }
};

ViewScene& Scene() {
    BenchApplication();
    static ViewScene* scene = new ViewScene;
    return *scene;
}

void BM_UpdateDisplay(benchmark::State& state) {
    ViewScene& s = Scene();
    s.Show(int(state.range(0)));
    for (auto _ : state) {
        s.view->updateDisplay(kRect);
        benchmark::ClobberMemory();
    }
    QApplication::processEvents();
    SetBenchBytes(state, int64_t(kRectSize) * kRectSize * 4);
    state.counters["zoom"] = s.view->zoomFactor();
}
BENCHMARK(BM_UpdateDisplay)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_UpdateDisplayAndPaint(benchmark::State& state) {
    ViewScene& s = Scene();
    s.Show(int(state.range(0)));
    for (auto _ : state) {
        s.view->updateDisplay(kRect);
        s.view->repaint(s.view->lastUpdateRect());
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, int64_t(kRectSize) * kRectSize * 4);
    state.counters["zoom"] = s.view->zoomFactor();
}
BENCHMARK(BM_UpdateDisplayAndPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemcpyRect(benchmark::State& state) { RunMemcpyReference(state, size_t(kRectSize) * kRectSize * 4); }
BENCHMARK(BM_MemcpyRect)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What fitting the picture costs once: the display copy of the whole photo
// and its reduction to the fitted zoom (0.2).
void BM_ShowFittedWholePhoto(benchmark::State& state) {
    BenchApplication();
    const SxImageRgbaBytes& photo = BenchPhoto();
    DocumentDisplay display;
    QImage target(1200, 800, QImage::Format_ARGB32_Premultiplied);
    // Warmed up: a render gives the view a new picture of the same size,
    // whose copy reuses the memory of the last one.
    RunWarmedUp(state, int64_t(kBenchWidth) * kBenchHeight * 4, [&] {
        display.SetImage(&photo);
        display.SetZoom(1.0f);
        display.SetZoom(0.2f);
        QPainter painter(&target);
        display.Draw(painter, target.rect(), QPoint(0, 0));
    });
}
BENCHMARK(BM_ShowFittedWholePhoto)->Unit(benchmark::kMillisecond)->UseRealTime();


// A display that has drawn nothing yet: the opened photo fitted into a
// 1200 x 800 area (zoom 0.2) and drawn, then the first render's picture
// shown in its place and drawn.
void BM_OpenPhotoThenRender(benchmark::State& state) {
    BenchApplication();
    const SxImageRgbaBytes& photo = BenchPhoto();
    static const std::unique_ptr<SxImageRgbaBytes> render = MakeBenchImage();
    QImage target(1200, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        DocumentDisplay display;
        display.SetZoom(0.2f);
        for (const SxImageRgbaBytes* picture : {&photo, static_cast<const SxImageRgbaBytes*>(render.get())}) {
            display.SetImage(picture);
            QPainter painter(&target);
            display.Draw(painter, target.rect(), QPoint(0, 0));
        }
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, int64_t(kBenchWidth) * kBenchHeight * 4);
}
BENCHMARK(BM_OpenPhotoThenRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyWhole(benchmark::State& state) { RunMemcpyReference(state, size_t(kBenchWidth) * kBenchHeight * 4); }
BENCHMARK(BM_MemcpyWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
