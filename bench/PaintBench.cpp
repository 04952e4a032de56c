// Painting and export on the 6000 x 4000 bench photo.
//
// BM_PaintEvent: one mouse drag of two dab spacings with the application's
// brush (473 pixels across on this photo): the dabs, the composite of the
// touched rectangle over eight layers covered with half-transparent paint
// (all in the normal mode, or in the seven blend modes in turn), and the
// refresh of the view's copy at the fitted zoom. Beside it a memcpy of the
// bytes of that rectangle in all eight layers.
//
// BM_ExportJpeg: the export's work on the full-size picture (the private
// copy, JPEG encoding at the default quality and the atomic write with its
// flush to disk); BM_ExportPrivateCopy the copy alone and
// BM_ExportJpegEncodeAndWrite the rest; beside them
// QImage::save of the same pixels at the same quality and a memcpy of the
// picture's bytes.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <vector>

#include "App/DocumentDisplay.h"
#include "App/PictureExport.h"
#include "BenchImages.h"
#include "Document/Document.h"
#include "Platform/SxQtImage.h"

namespace {

constexpr int kLayers = 8;
constexpr float kFittedZoom = 0.25f;

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// The document with the bench photo rendered as it is, eight layers with
// paint on them and the view's copy at the fitted zoom.
struct PaintScene : DocumentObserver {
    Document document;
    DocumentDisplay display;
    SxRect lastRect;
    bool ready = false;

    PaintScene() {
        document.setObserver(this);
        std::unique_ptr<SxImageRgbaBytes> photo(BenchPhoto().Clone());
        if (!document.openPhoto(std::move(photo)).ok() || !document.RenderEffect(nullptr).ok()) return;
        LayerManager& layers = document.layerManager();
        for (int i = 1; i < kLayers; ++i) {
            // Half-transparent paint over the whole layer, as after many strokes.
            auto image = MakeBenchImage(kBenchWidth, kBenchHeight, true);
            layers.AddLayer(image.release());
        }
        display.SetImage(document.paintPreviewImage());
        display.SetZoom(kFittedZoom);
        ready = document.dirtyAllLayers().ok() && layers.LayerCount() == kLayers;
    }

    void paintPreviewChanged(const SxRect& rect) override {
        lastRect = rect;
        display.Refresh(document.paintPreviewImage(), rect);
    }
};

PaintScene& ThePaintScene() {
    static PaintScene* scene = new PaintScene;
    return *scene;
}

double Spacing(Document& document) {
    return document.currentBrush()->GetScaledBrushImage(1.0f, 0.0f)->width / 5.0;
}

void BM_PaintEvent(benchmark::State& state) {
    PaintScene& scene = ThePaintScene();
    if (!scene.ready) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    Document& doc = scene.document;
    // Argument 0: every layer in the normal mode; 1: the modes 0 to 6 in turn.
    LayerManager& layers = doc.layerManager();
    for (int i = 0; i < layers.LayerCount(); ++i) layers.LayerAt(i)->setMode(state.range(0) ? i % 7 : 0);
    const double step = 2.0 * Spacing(doc) + 1.0;
    double x = 1000.0, dx = step;
    if (!doc.BeginStroke(x, 2000.0).ok()) {
        state.SkipWithError("the stroke did not start");
        return;
    }
    for (auto _ : state) {
        x += dx;
        if (x > 5000.0 || x < 1000.0) dx = -dx;
        benchmark::DoNotOptimize(doc.ContinueStroke(x, 2000.0).ok());
    }
    (void)doc.EndStroke();
    const SxRect r = scene.lastRect;
    state.counters["rect_w"] = double(r.right - r.left + 1);
    state.counters["rect_h"] = double(r.bottom - r.top + 1);
}
BENCHMARK(BM_PaintEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes of one paint event's rectangle in all layers.
void BM_MemcpyPaintRect(benchmark::State& state) {
    PaintScene& scene = ThePaintScene();
    Document& doc = scene.document;
    const int dab = doc.currentBrush()->GetScaledBrushImage(1.0f, 0.0f)->width;
    const int width = int(2.0 * Spacing(doc) + 1.0) + 2 * (dab / 2 + 1) + 1, height = 2 * (dab / 2 + 1) + 1;
    RunMemcpyReference(state, size_t(width) * size_t(height) * 4 * kLayers);
}
BENCHMARK(BM_MemcpyPaintRect)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Export ----

struct ExportScene {
    QTemporaryDir temp;
    QImage picture;
    ExportScene() {
        EnsureApplication();
        picture = CreateCGImage(BenchPhoto(), true);
        // The image plugins load on the first write: not measured.
        const QImage small = picture.copy(0, 0, 64, 64);
        (void)WriteExportedPicture(small, temp.filePath("warm.jpg"), ExportOptions{});
        (void)small.save(temp.filePath("warm2.jpg"), "JPEG", ExportOptions::kDefaultJpegQuality);
    }
};

ExportScene& TheExportScene() {
    static ExportScene* scene = new ExportScene;
    return *scene;
}

int64_t PictureBytes() { return int64_t(kBenchWidth) * kBenchHeight * 4; }

void BM_ExportJpeg(benchmark::State& state) {
    ExportScene& scene = TheExportScene();
    const QString path = scene.temp.filePath("export.jpg");
    for (auto _ : state) {
        const QImage copy = CreateCGImage(BenchPhoto(), true);
        if (!WriteExportedPicture(copy, path, ExportOptions{}).ok()) state.SkipWithError("the write failed");
    }
    SetBenchBytes(state, PictureBytes());
}
BENCHMARK(BM_ExportJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// The private copy alone (a fresh buffer each time, as each export makes).
void BM_ExportPrivateCopy(benchmark::State& state) {
    for (auto _ : state) {
        const QImage copy = CreateCGImage(BenchPhoto(), true);
        benchmark::DoNotOptimize(copy.constBits());
    }
    SetBenchBytes(state, PictureBytes());
}
BENCHMARK(BM_ExportPrivateCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its reference: a memcpy of the same bytes into a fresh buffer each time
// (the first touch of new memory is part of both).
void BM_MemcpyFreshBuffer(benchmark::State& state) {
    const SxImageRgbaBytes& photo = BenchPhoto();
    const size_t bytes = size_t(PictureBytes());
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes]);
        std::memcpy(copy.get(), photo.pixels, bytes);
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    SetBenchBytes(state, PictureBytes());
}
BENCHMARK(BM_MemcpyFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportJpegEncodeAndWrite(benchmark::State& state) {
    ExportScene& scene = TheExportScene();
    const QString path = scene.temp.filePath("export2.jpg");
    for (auto _ : state) {
        if (!WriteExportedPicture(scene.picture, path, ExportOptions{}).ok()) state.SkipWithError("the write failed");
    }
    SetBenchBytes(state, PictureBytes());
}
BENCHMARK(BM_ExportJpegEncodeAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QImageSaveJpeg(benchmark::State& state) {
    ExportScene& scene = TheExportScene();
    const QString path = scene.temp.filePath("reference.jpg");
    for (auto _ : state) {
        if (!scene.picture.save(path, "JPEG", ExportOptions::kDefaultJpegQuality)) state.SkipWithError("the save failed");
    }
    SetBenchBytes(state, PictureBytes());
}
BENCHMARK(BM_QImageSaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK(BM_MemcpyColour)->Unit(benchmark::kMillisecond)->UseRealTime();
