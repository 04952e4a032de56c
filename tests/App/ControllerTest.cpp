// The application controller driven headless: recording stand-ins for the
// window, the document view, the open panel, the user defaults and the
// folders, and a clock moved by hand. The tests check what the controller
// asks of them and in which order.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "App/ProgressOverlay.h"
#include "App/Velora_MacAppDelegate.h"
#include "Effects/GenericEffectController.h"
#include "Effects/PresetLocations.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"
#include "support/ScriptedRandom.h"

namespace {

using Log = std::vector<std::string>;

std::string ControlName(MainControl control) {
    static const char* names[kMainControlCount] = {
        "GetPhotoButton", "StyleButton",      "LayersButton",   "AdjustButton",          "BordersButton",
        "OverlaysButton", "SaveButton",       "OriginalButton", "RandomizeButton",       "ColorChip",
        "PaintBrushStyleSegment", "BrushSizeSlider", "OpacitySlider", "SelectiveColorButton",
        "SelectiveColorClearButton"};
    return names[int(control)];
}

class FakeSettings : public AppSettings {
public:
    QVariant value(const QString& key) const override {
        if (auto it = values.find(key); it != values.end()) return it->second;
        if (auto it = defaults.find(key); it != defaults.end()) return it->second;
        return {};
    }
    void setValue(const QString& key, const QVariant& value) override { values[key] = value; }
    void registerDefault(const QString& key, const QVariant& value) override { defaults[key] = value; }
    std::map<QString, QVariant> values, defaults;
};

class FakePaths : public AppPaths {
public:
    QString presetRootFolder() const override { return root; }
    QString homeFolder() const override { return QStringLiteral("/home/tester"); }
    QString root;
};

class FakeChooser : public FileChooser {
public:
    void choosePhoto(const QString& startFolder, const QStringList& types, Chosen chosen) override {
        this->startFolder = startFolder;
        this->types = types;
        this->chosen = std::move(chosen);
    }
    QString startFolder;
    QStringList types;
    Chosen chosen;
};

class FakeView : public DocumentViewTarget {
public:
    explicit FakeView(Log* log) : log_(log) {}
    const SxImageRgbaBytes* image() const override { return image_; }
    void setImage(const SxImageRgbaBytes* image) override {
        image_ = image;
        log_->push_back("view.setImage");
    }
    void setImageAndFitInWindow(const SxImageRgbaBytes* image) override {
        image_ = image;
        log_->push_back("view.setImageAndFitInWindow");
    }
    void updateDisplay(const SxRect& rect) override {
        updates.push_back(rect);
        log_->push_back("view.updateDisplay");
    }
    void setEnabled(bool enabled) override {
        enabled_ = enabled;
        log_->push_back(enabled ? "view.enabled" : "view.disabled");
    }
    bool enabled() const override { return enabled_; }
    std::vector<SxRect> updates;

private:
    Log* log_;
    const SxImageRgbaBytes* image_ = nullptr;
    bool enabled_ = false;
};

class FakeWindow : public MainWindowTarget {
public:
    explicit FakeWindow(Log* log) : log_(log) {}
    void setControlEnabled(MainControl control, bool enabled) override {
        log_->push_back("control." + ControlName(control) + (enabled ? "=on" : "=off"));
    }
    void setLayerControlsEnabled(bool enabled) override { log_->push_back(enabled ? "layers=on" : "layers=off"); }
    void showTab(PanelTab tab) override {
        tabs.push_back(tab);
        log_->push_back("tab");
    }
    void showHUD(const QString& text) override { log_->push_back("hud " + text.toStdString()); }
    void killHUD() override { log_->push_back("killHUD"); }
    void loadEffectViews(GenericEffectController* effect) override {
        loadedEffect = effect;
        log_->push_back("loadEffectViews");
    }
    void setActiveEffectName(const QString& name) override { effectName = name; }
    void setColorList(const std::vector<SxRgbaBytes>& colors) override { colorList = colors; }
    void addColorToHistory(SxRgbaBytes color) override { history.push_back(color); }
    void showBrushColor(SxRgbaBytes color) override { brushColor = color; }
    void showBrushSize(int percent) override { brushSize = percent; }
    void showPaintOpacity(int percent) override { opacity = percent; }
    void showBrushMode(int mode) override { brushMode = mode; }
    void setRepresentedFile(const QString& path) override { representedFile = path; }
    void showMessage(const QString& title, const QString& text) override {
        messages.push_back(title + ": " + text);
        log_->push_back("message");
    }
    void showAboutBox() override { log_->push_back("about"); }
    void openUrl(const QString& url) override { urls.push_back(url); }

    std::vector<PanelTab> tabs;
    GenericEffectController* loadedEffect = nullptr;
    QString effectName;
    std::vector<SxRgbaBytes> colorList;
    std::vector<SxRgbaBytes> history;
    SxRgbaBytes brushColor{};
    int brushSize = -1, opacity = -1, brushMode = -1;
    QString representedFile;
    QStringList messages;
    QStringList urls;

private:
    Log* log_;
};

// Index of the first entry equal to `entry` at or after `from`; -1 if none.
int Find(const Log& log, const std::string& entry, int from = 0) {
    for (size_t i = size_t(from); i < log.size(); ++i) {
        if (log[i] == entry) return int(i);
    }
    return -1;
}

class ControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApplication();
        SxInstallQtPictureDecoder();
    }

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // The effects copy their presets under the data folder and read the
        // stored version from the settings: both go to the temporary folder.
        RedirectUserFolders(temp.path());
        paths.root = temp.filePath("data/Velora/EffectPresets");
    }

    Velora_MacAppDelegate& Make() {
        Velora_MacAppDelegate::Services services;
        services.scheduler = &clock;
        services.settings = &settings;
        services.paths = &paths;
        services.fileChooser = &chooser;
        services.view = &view;
        services.window = &window;
        services.presets = presetPanel;
        controller = std::make_unique<Velora_MacAppDelegate>(services);
        return *controller;
    }

    // A photo file of the given size: a colour ramp.
    QString WritePhoto(const QString& name, int width = 64, int height = 48) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
        }
        const QString path = temp.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Opens a photo and runs the clock until its first render is done.
    void OpenAndRender(Velora_MacAppDelegate& c, const QString& path) {
        c.loadImage(path);
        clock.runAll();
        ASSERT_TRUE(c.document().paintPreviewImage());
        ASSERT_FALSE(c.documentBusy());
    }

    void Stroke(Velora_MacAppDelegate& c, double x, double y) {
        c.mouseClick(QPointF(x, y));
        c.mouseDrag(QPointF(x + 20, y + 5));
        c.mouseRelease(QPointF(x + 20, y + 5));
    }

    QTemporaryDir temp;
    Log log;
    ManualScheduler clock;
    FakeSettings settings;
    FakePaths paths;
    FakeChooser chooser;
    FakeView view{&log};
    FakeWindow window{&log};
    PresetPanelTarget* presetPanel = nullptr;  // the Style panel, when a test gives one
    std::unique_ptr<Velora_MacAppDelegate> controller;
};

// ---- Start-up ----

TEST_F(ControllerTest, StartUpBuildsTheEffectsInOrderAndTheDefaults) {
    Velora_MacAppDelegate& c = Make();
    ASSERT_EQ(c.effects().size(), 3u);
    const QString names[] = {"Black and White", "Aldermoor", "Zavidezezav"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.effects()[i]->getEffectName(), names[i]);
        EXPECT_EQ(c.effects()[i]->delegate(), static_cast<GenericEffectViewProtocol*>(&c));
    }
    EXPECT_EQ(c.currentEffect(), 0);
    EXPECT_FALSE(c.document().hasPhoto());
    EXPECT_EQ(c.document().undoHistory().current(), -1);
    EXPECT_EQ(c.document().undoHistory().count(), 0);

    const DocumentPaintSettings& paint = c.document().paintSettings();
    EXPECT_EQ(paint.brushSize, 0.5f);
    EXPECT_EQ(paint.brushOpacity, 0.5f);
    EXPECT_EQ(paint.eraserBrushOpacity, 1.0f);
    EXPECT_EQ(paint.brushColor.alpha, 255);
    EXPECT_EQ(paint.brushColor.red, 250);
    EXPECT_EQ(paint.brushColor.green, 219);
    EXPECT_EQ(paint.brushColor.blue, 191);
    EXPECT_EQ(paint.brushMode, 0);
    ASSERT_TRUE(c.document().currentBrush());
    EXPECT_EQ(c.document().selectiveColorHue(), 0.5f);
    EXPECT_EQ(c.document().selectiveColorThreadhold(), 0.5f);
    EXPECT_EQ(c.document().thresholdImage(), nullptr);

    // The bundle version is stored after the presets were copied; the
    // character palette default is registered, not stored.
    EXPECT_EQ(settings.values.at("PresetVersion").toString(), QStringLiteral("1"));
    EXPECT_EQ(settings.defaults.at("NSDisabledCharacterPaletteMenuItem").toBool(), true);
    EXPECT_EQ(settings.values.count("NSDisabledCharacterPaletteMenuItem"), 0u);
    EXPECT_FALSE(QDir(paths.root + "/Aldermoor").entryList({"*.pre"}, QDir::Files).isEmpty());
    // Nothing is deferred before launching finishes.
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(ControllerTest, OldPresetFolderIsRenamedBelowVersionTwo) {
    struct Case {
        const char* name;
        const char* stored;  // null: nothing stored
        bool oldFolder, newFolder;
        bool expectMoved;
    } cases[] = {
        {"first run without old folder", nullptr, false, false, false},
        {"first run with old folder", nullptr, true, false, true},
        {"stored 1.5", "1.5", true, false, true},
        {"stored 2", "2", true, false, false},
        {"stored 2.5", "2.5", true, false, false},
        {"target exists", "1", true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir folder;
        paths.root = folder.filePath("EffectPresets");
        settings.values.clear();
        if (k.stored) settings.values["PresetVersion"] = QString::fromLatin1(k.stored);
        const QString oldPath = paths.root + "/BlackAndWhite";
        const QString newPath = paths.root + "/Black and White";
        if (k.oldFolder) {
            ASSERT_TRUE(QDir().mkpath(oldPath));
            QFile marker(oldPath + "/Mine.pre");
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
        if (k.newFolder) {
            ASSERT_TRUE(QDir().mkpath(newPath));
        }
        controller.reset();
        Make();
        EXPECT_EQ(QFileInfo::exists(newPath + "/Mine.pre"), k.expectMoved);
        EXPECT_EQ(QFileInfo::exists(oldPath), k.oldFolder && !k.expectMoved);
        EXPECT_EQ(settings.values.at("PresetVersion").toString(), QStringLiteral("1"));
    }
}

TEST_F(ControllerTest, LaunchShowsTheStartPictureActivatesTheEffectAndOpensLayersLater) {
    Velora_MacAppDelegate& c = Make();
    c.applicationDidFinishLaunching();
    ASSERT_TRUE(c.startPicture());
    EXPECT_EQ(view.image(), c.startPicture());
    EXPECT_EQ(window.loadedEffect, c.effects()[0]);
    EXPECT_EQ(window.effectName, QStringLiteral("Black and White"));
    EXPECT_TRUE(window.tabs.empty());
    clock.advance(0.124);
    EXPECT_TRUE(window.tabs.empty());
    clock.advance(0.001);
    ASSERT_EQ(window.tabs.size(), 1u);
    EXPECT_EQ(window.tabs[0], PanelTab::Layers);
}

TEST_F(ControllerTest, LaunchKeepsAPictureTheViewAlreadyShows) {
    Velora_MacAppDelegate& c = Make();
    SxImageRgbaBytes shown(4, 4);
    view.setImage(&shown);
    c.applicationDidFinishLaunching();
    EXPECT_EQ(c.startPicture(), nullptr);
    EXPECT_EQ(view.image(), &shown);
}

TEST_F(ControllerTest, EnableAndDisableSwitchTheFifteenControlsInOrder) {
    Velora_MacAppDelegate& c = Make();
    for (bool enable : {true, false}) {
        log.clear();
        enable ? c.enableMainButtons() : c.disableMainButtons();
        const char* order[] = {"GetPhotoButton", "StyleButton", "LayersButton", "AdjustButton", "BordersButton",
                               "OverlaysButton", "SaveButton", "OriginalButton", "RandomizeButton", "ColorChip",
                               "PaintBrushStyleSegment", "BrushSizeSlider", "OpacitySlider",
                               "SelectiveColorButton", "SelectiveColorClearButton"};
        ASSERT_EQ(log.size(), 15u);
        for (size_t i = 0; i < 15; ++i) {
            EXPECT_EQ(log[i], std::string("control.") + order[i] + (enable ? "=on" : "=off"));
        }
    }
}

TEST_F(ControllerTest, TabActionsChooseTheirTab) {
    Velora_MacAppDelegate& c = Make();
    const struct {
        void (Velora_MacAppDelegate::*action)();
        PanelTab tab;
    } cases[] = {
        {&Velora_MacAppDelegate::layersButtonPressed, PanelTab::Layers},
        {&Velora_MacAppDelegate::effectPresetsButton, PanelTab::Style},
        {&Velora_MacAppDelegate::effectControlsButton, PanelTab::Adjust},
        {&Velora_MacAppDelegate::overlayPanelButton, PanelTab::Overlay},
        {&Velora_MacAppDelegate::borderPanelButton, PanelTab::Borders},
    };
    for (const auto& k : cases) {
        window.tabs.clear();
        (c.*k.action)();
        ASSERT_EQ(window.tabs.size(), 1u);
        EXPECT_EQ(window.tabs[0], k.tab);
    }
}

TEST_F(ControllerTest, WebButtonsOpenTheBuildsAddresses) {
    Velora_MacAppDelegate& c = Make();
    c.aldermoorInfoButton();
    c.ombrelleProductsWebsiteButton();
    ASSERT_EQ(window.urls.size(), 2);
    EXPECT_EQ(window.urls[0], VeloraProductUrl());
    EXPECT_EQ(window.urls[1], VeloraMakerUrl());
    EXPECT_FALSE(VeloraProductUrl().isEmpty());
}

// ---- Opening ----

TEST_F(ControllerTest, OpenPanelStartsInTheLastFolderAndStoresTheChosenOne) {
    Velora_MacAppDelegate& c = Make();
    c.getPhotoButton();
    EXPECT_EQ(chooser.startFolder, QStringLiteral("/home/tester"));
    EXPECT_EQ(chooser.types, QStringList({"NEF", "CR2", "jpg", "png", "tiff", "tif", "psd"}));
    ASSERT_TRUE(chooser.chosen);
    const QString photo = WritePhoto("chosen.png");
    chooser.chosen(photo, temp.path());
    EXPECT_EQ(settings.values.at("LastDirectory").toString(), temp.path());
    EXPECT_EQ(c.imagePath(), photo);
    clock.runAll();
    c.getPhotoButton();
    EXPECT_EQ(chooser.startFolder, temp.path());
}

TEST_F(ControllerTest, FileTypesAreToldByExtensionInAnyCase) {
    EXPECT_TRUE(Velora_MacAppDelegate::isCameraRawPath("/a/b.nef"));
    EXPECT_TRUE(Velora_MacAppDelegate::isCameraRawPath("/a/b.CR2"));
    EXPECT_FALSE(Velora_MacAppDelegate::isCameraRawPath("/a/b.JPG"));
    EXPECT_FALSE(Velora_MacAppDelegate::isCameraRawPath("/a/nef"));
    EXPECT_TRUE(Velora_MacAppDelegate::isProjectPath("/a/b.vlx"));
    EXPECT_FALSE(Velora_MacAppDelegate::isProjectPath("/a/b.vlx.jpg"));
}

TEST_F(ControllerTest, OpeningRunsItsStepsInOrderAndKeepsTheDocumentBusyUntilTheFirstRender) {
    Velora_MacAppDelegate& c = Make();
    const QString photo = WritePhoto("photo.png", 80, 60);
    c.loadImage(photo);
    EXPECT_TRUE(c.documentBusy());
    EXPECT_EQ(window.representedFile, photo);
    // Busy at once: view, main controls and layer controls off.
    EXPECT_EQ(log.front(), "view.disabled");
    EXPECT_NE(Find(log, "control.GetPhotoButton=off"), -1);
    EXPECT_NE(Find(log, "layers=off"), -1);
    EXPECT_EQ(Find(log, "control.GetPhotoButton=on"), -1);
    log.clear();

    clock.advance(0.124);
    EXPECT_FALSE(c.document().hasPhoto());
    clock.advance(0.001);  // finishPickingImage
    ASSERT_TRUE(c.document().hasPhoto());
    EXPECT_EQ(view.image(), c.document().origPhoto());
    EXPECT_EQ(c.document().undoHistory().count(), 1);
    EXPECT_EQ(c.document().undoHistory().current(), 0);
    EXPECT_EQ(c.document().layerManager().LayerCount(), 1);
    EXPECT_FALSE(window.colorList.empty());
    EXPECT_LE(window.colorList.size(), 12u);
    EXPECT_NE(Find(log, "hud Rendering Velora..."), -1);
    EXPECT_EQ(c.document().paintPreviewImage(), nullptr);

    // Both steps are due 0.175f later; the render runs first.
    clock.advance(0.1749);
    EXPECT_EQ(c.document().paintPreviewImage(), nullptr);
    EXPECT_TRUE(c.documentBusy());
    clock.advance(0.0002);
    EXPECT_EQ(clock.pending(), 0u);
    ASSERT_TRUE(c.document().paintPreviewImage());
    EXPECT_EQ(view.image(), c.document().paintPreviewImage());
    EXPECT_FALSE(c.documentBusy());
    const int hud = Find(log, "hud Rendering Velora...");
    const int shown = Find(log, "view.setImage", hud);
    const int killed = Find(log, "killHUD", shown);
    const int enabled = Find(log, "view.enabled", killed);
    const int buttons = Find(log, "control.GetPhotoButton=on", killed);
    const int layers = Find(log, "layers=on", killed);
    EXPECT_LT(hud, shown);
    EXPECT_LT(shown, killed);
    EXPECT_LT(killed, enabled);
    EXPECT_NE(buttons, -1);
    EXPECT_NE(layers, -1);
    EXPECT_TRUE(view.enabled());
}

TEST_F(ControllerTest, WhileBusyTheDocumentTakesNoInput) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("first.png"));
    Stroke(c, 10, 10);
    ASSERT_EQ(c.document().undoHistory().count(), 2);
    const QString second = WritePhoto("second.png", 40, 30);
    c.loadImage(second);
    ASSERT_TRUE(c.documentBusy());
    const size_t pending = clock.pending();
    c.undo();
    c.redo();
    c.mouseClick(QPointF(5, 5));
    c.mouseRelease(QPointF(5, 5));
    c.getPhotoButton();
    c.loadImage(WritePhoto("third.png"));
    c.showOriginal();
    c.randomPreset();
    EXPECT_EQ(clock.pending(), pending);
    EXPECT_FALSE(chooser.chosen);
    EXPECT_EQ(c.document().undoHistory().count(), 2);
    EXPECT_FALSE(c.document().isStroking());
    clock.runAll();
    EXPECT_EQ(c.document().origPhoto()->width, 40);
    EXPECT_EQ(c.imagePath(), second);
}

TEST_F(ControllerTest, AFileThatDoesNotDecodeLeavesTheWorkAndSaysSo) {
    Velora_MacAppDelegate& c = Make();
    const QString good = WritePhoto("good.png");
    OpenAndRender(c, good);
    Stroke(c, 10, 10);
    const SxImageRgbaBytes* photo = c.document().origPhoto();
    const SxImageRgbaBytes* picture = c.document().paintPreviewImage();

    struct Case {
        const char* name;
        QByteArray bytes;  // empty: no file at all
    } cases[] = {{"junk.jpg", QByteArray("not a picture at all")},
                 {"truncated.png", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)},
                 {"missing.png", QByteArray()},
                 {"junk.nef", QByteArray("raw?")}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = temp.filePath(k.name);
        if (!k.bytes.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(k.bytes);
        }
        window.messages.clear();
        c.loadImage(path);
        ASSERT_EQ(window.messages.size(), 1);
        EXPECT_TRUE(window.messages[0].contains(k.name));
        EXPECT_FALSE(c.documentBusy());
        EXPECT_EQ(clock.pending(), 0u);
        EXPECT_EQ(c.imagePath(), good);
        EXPECT_EQ(c.document().origPhoto(), photo);
        EXPECT_EQ(c.document().paintPreviewImage(), picture);
        EXPECT_EQ(view.image(), picture);
        EXPECT_EQ(c.document().undoHistory().count(), 2);
    }
}

TEST_F(ControllerTest, DropsAndTheCommandLineOpenTheFirstFile) {
    Velora_MacAppDelegate& c = Make();
    c.handleDragDropFiles({});
    EXPECT_EQ(clock.pending(), 0u);
    const QString photo = WritePhoto("dropped.png");
    c.handleDragDropFiles({photo, WritePhoto("other.png")});
    EXPECT_EQ(c.imagePath(), photo);
    clock.runAll();
    // A project document is not opened by this version: a message, no change.
    EXPECT_TRUE(c.application(temp.filePath("work.VLX")));
    EXPECT_EQ(window.messages.size(), 1);
    EXPECT_EQ(c.imagePath(), photo);
    EXPECT_EQ(clock.pending(), 0u);
    // The open panel's folder is only stored for the panel.
    EXPECT_EQ(settings.values.count("LastDirectory"), 0u);
}

TEST_F(ControllerTest, ASecondPhotoStartsOverWithOneEmptyLayer) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("a.png"));
    Stroke(c, 10, 10);
    c.document().layerManager().addLayerButton();
    ASSERT_EQ(c.document().layerManager().LayerCount(), 2);
    OpenAndRender(c, WritePhoto("b.png", 30, 20));
    EXPECT_EQ(c.document().layerManager().LayerCount(), 1);
    EXPECT_EQ(c.document().undoHistory().count(), 1);
    EXPECT_EQ(c.document().undoHistory().current(), 0);
    EXPECT_EQ(view.image(), c.document().paintPreviewImage());
}

// ---- Rendering ----

TEST_F(ControllerTest, RedrawWithoutAPhotoOnlyHidesTheOverlay) {
    Velora_MacAppDelegate& c = Make();
    log.clear();
    c.redrawPreview();
    EXPECT_EQ(log, Log({"killHUD"}));
    // Composites and layer-panel changes before a render do nothing.
    c.compositePaint(SxRect(0, 0, 10, 10));
    c.dirtyLayers(SxRect(0, 0, 10, 10));
    c.showOriginal();
    c.increaseBrushSize();
    c.brushSizeSliderChanged(80);
    c.opacitySliderChanged(20);
    c.resetPaint();
    EXPECT_EQ(log, Log({"killHUD"}));
    EXPECT_TRUE(window.messages.isEmpty());
}

TEST_F(ControllerTest, EffectRequestsShowTheOverlayThenRender) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("p.png"));
    const SxImageRgbaBytes* before = c.document().paintPreviewImage();
    log.clear();
    c.renderControls(c.effects()[0]);
    EXPECT_EQ(log, Log({"hud Rendering Velora..."}));
    clock.advance(0.124);
    EXPECT_EQ(log.size(), 1u);
    clock.advance(0.001);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.back(), "killHUD");
    EXPECT_EQ(view.image(), c.document().paintPreviewImage());
    (void)before;
}

TEST_F(ControllerTest, PartialCompositeIsClampedAndRedrawsOnlyThatRectangle) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("p.png", 64, 48));
    struct Case {
        SxRect in, out;
    } cases[] = {
        {SxRect(5, 6, 20, 30), SxRect(5, 6, 20, 30)},
        {SxRect(-10, -5, 100, 100), SxRect(0, 0, 63, 47)},
        {SxRect(200, 300, 400, 500), SxRect(63, 47, 63, 47)},
    };
    for (const Case& k : cases) {
        view.updates.clear();
        c.compositePaint(k.in);
        ASSERT_EQ(view.updates.size(), 1u);
        EXPECT_EQ(view.updates[0].left, k.out.left);
        EXPECT_EQ(view.updates[0].top, k.out.top);
        EXPECT_EQ(view.updates[0].right, k.out.right);
        EXPECT_EQ(view.updates[0].bottom, k.out.bottom);
    }
    // A stroke redraws rectangles around its dabs, not the whole picture.
    view.updates.clear();
    c.mouseClick(QPointF(30, 20));
    ASSERT_EQ(view.updates.size(), 1u);
    EXPECT_LE(view.updates[0].left, 30);
    EXPECT_GE(view.updates[0].right, 30);
    EXPECT_LT(view.updates[0].right - view.updates[0].left, 63);
    c.mouseRelease(QPointF(30, 20));
}

TEST_F(ControllerTest, OriginalButtonShowsThePhotoWhileHeld) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("p.png"));
    c.showOriginal();
    EXPECT_EQ(view.image(), c.document().origPhoto());
    c.hideOriginal();
    EXPECT_EQ(view.image(), c.document().paintPreviewImage());
    // A composite while it is held shows the composed picture again.
    c.showOriginal();
    c.compositePaint(SxRect(0, 0, 3, 3));
    EXPECT_EQ(view.image(), c.document().paintPreviewImage());
}

// ---- Undo ----

TEST_F(ControllerTest, UndoKeepsFiveEarlierStatesAndRecompositesLater) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("p.png", 64, 48));
    for (int i = 0; i < 7; ++i) Stroke(c, 5 + i * 7, 10);
    const UndoHistory& history = c.document().undoHistory();
    EXPECT_EQ(history.count(), 6);
    EXPECT_EQ(history.current(), 5);

    log.clear();
    c.undo();
    EXPECT_EQ(log, Log({"hud Rendering Velora..."}));
    clock.advance(0.0499);
    EXPECT_EQ(log.size(), 1u);
    clock.advance(0.0002);
    EXPECT_EQ(log.back(), "killHUD");
    EXPECT_NE(Find(log, "view.updateDisplay"), -1);

    for (int i = 0; i < 4; ++i) {
        c.undo();
        clock.runAll();
    }
    EXPECT_EQ(history.current(), 0);
    log.clear();
    c.undo();  // at the oldest state: nothing
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(clock.pending(), 0u);

    // Redo to the newest, then nothing more.
    for (int i = 0; i < 5; ++i) c.redo();
    clock.runAll();
    EXPECT_EQ(history.current(), 5);
    log.clear();
    c.redo();
    EXPECT_TRUE(log.empty());
}

TEST_F(ControllerTest, UndoRestoresPixelsAlsoAfterALayerChangeBetweenStrokes) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("p.png", 64, 48));
    auto layerPixels = [&](int index) {
        const SxImageRgbaBytes* image = c.document().layerManager().LayerAt(index)->image();
        return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(image->pixels),
                                    reinterpret_cast<const uint8_t*>(image->pixels) + size_t(image->width) *
                                                                                          size_t(image->height) * 4);
    };
    Stroke(c, 10, 10);
    const std::vector<uint8_t> afterFirst = layerPixels(0);
    c.document().layerManager().SetLayerOpacity(0, 0.25f);  // a row change records a state
    Stroke(c, 40, 30);
    ASSERT_NE(layerPixels(0), afterFirst);
    c.undo();
    clock.runAll();
    EXPECT_EQ(layerPixels(0), afterFirst);
    EXPECT_EQ(c.document().layerManager().LayerAt(0)->opacity(), 0.25f);
    c.undo();
    clock.runAll();
    EXPECT_EQ(layerPixels(0), afterFirst);
    EXPECT_EQ(c.document().layerManager().LayerAt(0)->opacity(), 1.0f);
    // The picture shown is the recomposed one.
    EXPECT_EQ(view.image(), c.document().paintPreviewImage());
}

TEST_F(ControllerTest, UndoTwiceThenPaintDropsTheRedoStates) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("p.png"));
    for (int i = 0; i < 3; ++i) Stroke(c, 5 + i * 10, 10);
    c.undo();
    c.undo();
    clock.runAll();
    Stroke(c, 30, 30);
    EXPECT_EQ(c.document().undoHistory().count(), 3);
    log.clear();
    c.redo();
    EXPECT_TRUE(log.empty());
}

// ---- Painting input ----

TEST_F(ControllerTest, KeysChooseTheModeAndColoursGoToTheHistory) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("p.png"));
    c.docKeyPressed("e");
    EXPECT_EQ(c.document().paintSettings().brushMode, 2);
    EXPECT_EQ(window.brushMode, 2);
    EXPECT_EQ(window.opacity, 100);
    c.docKeyPressed("O");
    EXPECT_EQ(window.brushMode, 1);
    c.docKeyPressed("x");
    EXPECT_EQ(window.brushMode, 1);

    const SxRgbaBytes start = c.document().paintSettings().brushColor;
    c.colorSelected(start, nullptr);  // same colour: no history entry, mode 0
    EXPECT_EQ(window.brushMode, 0);
    EXPECT_TRUE(window.history.empty());
    SxRgbaBytes alphaOnly = start;
    alphaOnly.alpha = 10;
    c.colorSelected(alphaOnly, nullptr);
    EXPECT_TRUE(window.history.empty());
    const SxRgbaBytes red{255, 200, 0, 0};
    c.colorChipPressed(red);
    ASSERT_EQ(window.history.size(), 1u);
    EXPECT_EQ(window.history[0].red, 200);
    EXPECT_EQ(window.brushColor.red, 200);

    const float size = c.document().paintSettings().brushSize;
    c.increaseBrushSize();
    EXPECT_FLOAT_EQ(c.document().paintSettings().brushSize, size + 0.05f);
    EXPECT_EQ(window.brushSize, 55);
    for (int i = 0; i < 30; ++i) c.decreaseBrushSize();
    EXPECT_EQ(c.document().paintSettings().brushSize, 0.0f);
}

// ---- Effect switching and preset commands ----

class FakePresetPanel : public PresetPanelTarget {
public:
    explicit FakePresetPanel(Log* log) : log_(log) {}
    void selectPresetCategory(int index) override { log_->push_back("presets.select " + std::to_string(index)); }
    void rebuildPresetList() override { log_->push_back("presets.rebuild"); }
    void beginSavePresetSheet() override { log_->push_back("sheet.begin"); }
    void endSavePresetSheet() override { log_->push_back("sheet.end"); }
    void showSavePresetMessage(const QString& text) override {
        log_->push_back("sheet.message");
        messages << text;
    }
    QStringList messages;

private:
    Log* log_;
};

class PresetCommandsTest : public ControllerTest {
protected:
    Velora_MacAppDelegate& MakeWithPresets() {
        presetPanel = &presets;
        return Make();
    }
    QString Folder(const char* effect) const { return paths.root + "/" + effect; }
    bool Exists(const char* effect, const QString& file) const { return QFileInfo::exists(Folder(effect) + "/" + file); }

    FakePresetPanel presets{&log};
};

TEST_F(PresetCommandsTest, ActivatingAnEffectShowsItsNameAndControls) {
    Velora_MacAppDelegate& c = MakeWithPresets();
    for (int pass = 0; pass < 2; ++pass) {  // the active one again reloads its controls
        log.clear();
        c.setActiveEffect(c.effects()[2]);
        EXPECT_EQ(c.currentEffect(), 2);
        EXPECT_EQ(window.effectName, QStringLiteral("Zavidezezav"));
        EXPECT_EQ(log, Log{"loadEffectViews"});
        EXPECT_EQ(window.loadedEffect, c.effects()[2]);
    }
    // An effect that is not one of the three keeps the current index.
    GenericEffectController stranger;
    c.setActiveEffect(&stranger);
    EXPECT_EQ(c.currentEffect(), 2);
    EXPECT_EQ(window.effectName, QStringLiteral("Blank"));
    EXPECT_EQ(window.loadedEffect, c.effects()[2]);
}

TEST_F(PresetCommandsTest, TheListGetsTheEffectsAndChosenPresetsLoadOnTheirEffect) {
    Velora_MacAppDelegate& c = MakeWithPresets();
    EXPECT_EQ(c.getEffectList(), c.effects());
    EXPECT_TRUE(c.shouldCategorySelectRender());
    ASSERT_TRUE(c.effects()[1]->listEffectPresets().contains("Sepia"));

    // A preset of the second effect makes it the active one and renders.
    c.presetSelected("Sepia", 1);
    EXPECT_EQ(c.currentEffect(), 1);
    EXPECT_EQ(window.loadedEffect, c.effects()[1]);
    EXPECT_EQ(window.effectName, QStringLiteral("Aldermoor"));
    EXPECT_EQ(log.back(), "hud Rendering Velora...");
    EXPECT_EQ(clock.pending(), 1u);

    // Effect indices from outside are checked.
    log.clear();
    for (int bad : {-1, 3, 100}) c.presetSelected("Sepia", bad);
    for (int bad : {-1, 3}) c.presetDeleteButtonClicked("Sepia", bad);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(c.currentEffect(), 1);
}

TEST_F(PresetCommandsTest, DeletingTouchesOnlyThatEffectsFolder) {
    Velora_MacAppDelegate& c = MakeWithPresets();
    // The same name in two effects' folders.
    QFile::copy(Folder("Aldermoor") + "/Sepia.pre", Folder("Zavidezezav") + "/Sepia.pre");
    ASSERT_TRUE(Exists("Aldermoor", "Sepia.jpg"));
    c.presetDeleteButtonClicked("Sepia", 1);  // Aldermoor, not the active effect
    EXPECT_FALSE(Exists("Aldermoor", "Sepia.pre"));
    EXPECT_FALSE(Exists("Aldermoor", "Sepia.jpg"));
    EXPECT_TRUE(Exists("Zavidezezav", "Sepia.pre"));
    EXPECT_FALSE(c.effects()[1]->listEffectPresets().contains("Sepia"));
    EXPECT_EQ(c.currentEffect(), 0);
    // A name the store refuses is reported and removes nothing.
    c.presetDeleteButtonClicked("../Zavidezezav/Sepia", 1);
    EXPECT_TRUE(Exists("Zavidezezav", "Sepia.pre"));
    ASSERT_EQ(window.messages.size(), 1);
    EXPECT_TRUE(window.messages[0].startsWith("The preset was not deleted: "));
}

TEST_F(PresetCommandsTest, SaveSheetSavesNamesKeepsItOpenOnARefusalAndIgnoresAnEmptyName) {
    Velora_MacAppDelegate& c = MakeWithPresets();
    c.savePresetButton();
    EXPECT_EQ(log, Log{"sheet.begin"});

    // An empty name: the sheet ends, nothing is written, the list stays.
    log.clear();
    const QStringList before = QDir(Folder("Black and White")).entryList(QDir::Files);
    c.savePresetSheetSave(QString());
    EXPECT_EQ(log, Log{"sheet.end"});
    EXPECT_EQ(QDir(Folder("Black and White")).entryList(QDir::Files), before);

    // A refused name keeps the sheet open with the store's reason.
    struct Refused {
        QString name;
        const char* reason;
    } refused[] = {{"a/b", "\"/\""}, {".hidden", "start with"}, {"two\nlines", "control characters"}};
    for (const Refused& r : refused) {
        log.clear();
        presets.messages.clear();
        c.savePresetButton();
        c.savePresetSheetSave(r.name);
        EXPECT_EQ(log, (Log{"sheet.begin", "sheet.message"})) << r.name.toStdString();
        ASSERT_EQ(presets.messages.size(), 1);
        EXPECT_TRUE(presets.messages[0].contains(r.reason)) << presets.messages[0].toStdString();
    }
    EXPECT_EQ(QDir(Folder("Black and White")).entryList(QDir::Files), before);

    // A name of spaces is a name. Before any render it is saved without a
    // thumbnail, and the note says so once the sheet is gone.
    log.clear();
    c.savePresetSheetSave("   ");
    EXPECT_EQ(log, (Log{"sheet.end", "presets.rebuild", "message"}));
    EXPECT_TRUE(Exists("Black and White", "   .pre"));
    EXPECT_FALSE(Exists("Black and White", "   .jpg"));
    EXPECT_TRUE(c.effects()[0]->listEffectPresets().contains("   "));
    ASSERT_EQ(window.messages.size(), 1);
    EXPECT_TRUE(window.messages[0].contains("thumbnail")) << window.messages[0].toStdString();

    // With a rendered picture the preset goes to the active effect's folder
    // with its thumbnail, and no note.
    OpenAndRender(c, WritePhoto("p.png"));
    c.presetSelected("Sepia", 1);
    log.clear();
    window.messages.clear();
    c.savePresetSheetSave("Mine");
    EXPECT_EQ(log, (Log{"sheet.end", "presets.rebuild"}));
    EXPECT_TRUE(Exists("Aldermoor", "Mine.pre"));
    EXPECT_TRUE(Exists("Aldermoor", "Mine.jpg"));
    EXPECT_FALSE(Exists("Black and White", "Mine.pre"));
    EXPECT_TRUE(window.messages.isEmpty());

    log.clear();
    c.savePresetSheetClose();
    EXPECT_EQ(log, Log{"sheet.end"});
}

TEST_F(PresetCommandsTest, WithoutAPresetPanelTheCommandsStillWork) {
    Velora_MacAppDelegate& c = Make();
    c.savePresetButton();
    c.savePresetSheetSave("Plain");
    c.savePresetSheetClose();
    EXPECT_TRUE(Exists("Black and White", "Plain.pre"));
    const ScriptedRandom random({2});
    c.randomPreset();
    EXPECT_EQ(c.currentEffect(), 2);
}

TEST_F(PresetCommandsTest, RandomPresetPicksTheDrawModuloTheEffectsAndFollowsInTheList) {
    Velora_MacAppDelegate& c = MakeWithPresets();
    struct Case {
        uint32_t draw;
        int effect;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 1}, {0xFFFFFFFFu, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.draw);
        const ScriptedRandom random({k.draw});
        log.clear();
        c.randomPreset();
        EXPECT_EQ(c.currentEffect(), k.effect);
        EXPECT_EQ(window.loadedEffect, c.effects()[size_t(k.effect)]);
        // Activated, its category selected, randomised (a render asked for),
        // and its controls loaded again to show the new values.
        EXPECT_EQ(log, (Log{"loadEffectViews", "presets.select " + std::to_string(k.effect),
                            "hud Rendering Velora...", "loadEffectViews"}));
        clock.runAll();
    }
    // The active effect can come again: the list follows all the same.
    const ScriptedRandom again({1});
    c.randomPreset();
    log.clear();
    c.randomPreset();
    EXPECT_EQ(c.currentEffect(), 1);
    EXPECT_EQ(log[1], "presets.select 1");

    // Busy opening a photo: nothing.
    clock.runAll();
    c.loadImage(WritePhoto("p.png"));
    ASSERT_TRUE(c.documentBusy());
    log.clear();
    c.randomPreset();
    EXPECT_TRUE(log.empty());
}

}  // namespace
