// The application controller on a decoded 6000 x 4000 photo: redrawPreview
// per effect (the effect's render into a fresh copy of the photo plus the
// full composite), and one undo of a stroke (the layer stack rebuilt from the
// state before plus the full recomposition 0.05 s later), each beside a memcpy
// of the photo's bytes. The controller runs headless with stand-ins for the
// window and a hand-moved clock.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "App/Velora_MacAppDelegate.h"
#include "BenchImages.h"
#include "Effects/GenericEffectController.h"
#include "Platform/SxQtDecoder.h"

namespace {

class NoSettings : public AppSettings {
public:
    QVariant value(const QString&) const override { return {}; }
    void setValue(const QString&, const QVariant&) override {}
    void registerDefault(const QString&, const QVariant&) override {}
};

class TempPaths : public AppPaths {
public:
    QString presetRootFolder() const override { return root; }
    QString homeFolder() const override { return QDir::homePath(); }
    QString root;
};

class NoChooser : public FileChooser {
public:
    void choosePhoto(const QString&, const QStringList&, Chosen) override {}
};

class PlainView : public DocumentViewTarget {
public:
    const SxImageRgbaBytes* image() const override { return image_; }
    void setImage(const SxImageRgbaBytes* image) override { image_ = image; }
    void setImageAndFitInWindow(const SxImageRgbaBytes* image) override { image_ = image; }
    void updateDisplay(const SxRect&) override {}
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool enabled() const override { return enabled_; }

private:
    const SxImageRgbaBytes* image_ = nullptr;
    bool enabled_ = false;
};

class QuietWindow : public MainWindowTarget {
public:
    void setControlEnabled(MainControl, bool) override {}
    void setLayerControlsEnabled(bool) override {}
    void showTab(PanelTab) override {}
    void showHUD(const QString&) override {}
    void killHUD() override {}
    void loadEffectViews(GenericEffectController*) override {}
    void setActiveEffectName(const QString&) override {}
    void setColorList(const std::vector<SxRgbaBytes>&) override {}
    void addColorToHistory(SxRgbaBytes) override {}
    void showBrushColor(SxRgbaBytes) override {}
    void showBrushSize(int) override {}
    void showPaintOpacity(int) override {}
    void showBrushMode(int) override {}
    void setRepresentedFile(const QString&) override {}
    void showMessage(const QString&, const QString&) override {}
    void showAboutBox() override {}
    void openUrl(const QString&) override {}
};

// The bench photo as an opaque QImage, to be saved as a photo file.
QImage BenchPhotoImage() {
    const SxImageRgbaBytes& photo = BenchPhoto();
    QImage image(photo.width, photo.height, QImage::Format_RGB32);
    for (int y = 0; y < photo.height; ++y) {
        const SxRgbaBytes* row = photo.GetRow(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < photo.width; ++x) out[x] = qRgb(row[x].red, row[x].green, row[x].blue);
    }
    return image;
}

// One controller with the bench photo opened and rendered, made once.
struct Scene {
    QTemporaryDir temp;
    ManualScheduler clock;
    NoSettings settings;
    TempPaths paths;
    NoChooser chooser;
    PlainView view;
    QuietWindow window;
    std::unique_ptr<Velora_MacAppDelegate> controller;

    Scene() {
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        SxInstallQtPictureDecoder();
        qputenv("XDG_DATA_HOME", temp.filePath("data").toUtf8());
        paths.root = temp.filePath("data/Velora/EffectPresets");
        Velora_MacAppDelegate::Services services{&clock, &settings, &paths, &chooser, &view, &window};
        controller = std::make_unique<Velora_MacAppDelegate>(services);

        // The photo goes through a file and the decoder, as a user's would.
        const QString path = temp.filePath("photo.png");
        BenchPhotoImage().save(path, "PNG", 100);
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
    if (!QFile::exists(path)) BenchPhotoImage().save(path, "JPEG", 90);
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
