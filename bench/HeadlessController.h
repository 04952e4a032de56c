#pragma once
// The application controller without a window, for the benchmarks: stand-ins
// for the settings, the folders, the view and the window, a hand-moved clock
// (deferred steps run when the benchmark runs them) and a preset folder of
// its own.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "App/Velora_MacAppDelegate.h"
#include "BenchImages.h"
#include "Platform/SxQtDecoder.h"

namespace BenchController {

class NoSettings : public AppSettings {
public:
    // Every key reads back as an empty QVariant, so each setting looks unset; stored values and
    // defaults are dropped.
    QVariant value(const QString&) const override { return {}; }
    void setValue(const QString&, const QVariant&) override {}
    void registerDefault(const QString&, const QVariant&) override {}
};

class TempPaths : public AppPaths {
public:
    QString presetRootFolder() const override { return root; }
    QString homeFolder() const override { return QDir::homePath(); }
    // Set by Headless to a folder inside its temporary folder.
    QString root;
};

class NoChooser : public FileChooser {
public:
    void choosePhoto(const QString&, const QStringList&, Chosen) override {}
};

class PlainView : public DocumentViewTarget {
public:
    const SxImageRgbaBytes* image() const override { return image_; }
    // Only the pointer is kept, not a copy, so the caller must keep the image alive while the view
    // holds it.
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
inline QImage BenchPhotoImage() {
    const SxImageRgbaBytes& photo = BenchPhoto();
    // Format_RGB32 with qRgb gives every pixel alpha 255, so the photo's own alpha is dropped.
    QImage image(photo.width, photo.height, QImage::Format_RGB32);
    for (int y = 0; y < photo.height; ++y) {
        const SxRgbaBytes* row = photo.GetRow(y);
        // Each 32-bit pixel of the row is written as a QRgb.
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < photo.width; ++x) out[x] = qRgb(row[x].red, row[x].green, row[x].blue);
    }
    return image;
}

// A controller with its services and a temporary folder for its files.
struct Headless {
    QTemporaryDir temp;
    ManualScheduler clock;
    NoSettings settings;
    TempPaths paths;
    NoChooser chooser;
    PlainView view;
    QuietWindow window;
    std::unique_ptr<Velora_MacAppDelegate> controller;

    Headless() {
        // Kept static because QCoreApplication holds argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        // Made only when none exists, so several Headless objects share one application, which is
        // never deleted.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        // Set before the controller is built, so data the platform puts under XDG_DATA_HOME lands
        // in the temporary folder, and the preset root below lies in the same tree.
        qputenv("XDG_DATA_HOME", temp.filePath("data").toUtf8());
        paths.root = temp.filePath("data/Velora/EffectPresets");
        Velora_MacAppDelegate::Services services{&clock, &settings, &paths, &chooser, &view, &window};
        controller = std::make_unique<Velora_MacAppDelegate>(services);
    }
};

}  // namespace BenchController
