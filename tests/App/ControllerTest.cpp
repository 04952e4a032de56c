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

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "App/PhotoPrefetch.h"
#include "App/ProgressOverlay.h"
#include "App/Velora_MacAppDelegate.h"
#include "Effects/GenericEffectController.h"
#include "Effects/PresetLocations.h"
#include "Foundation/SxFiles.h"
#include "Image/Core/SxReadyPixels.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"
#include "support/CountedAllocations.h"
#include "support/RefusedAllocations.h"
#include "support/TestImages.h"
#include "support/WriteFaults.h"
#include "support/ScriptedRandom.h"

namespace {

using SxPlatform::WriteStep;

using Log = std::vector<std::string>;

std::string ControlName(MainControl control) {
    static const char* names[kMainControlCount] = {
        "GetPhotoButton", "StyleButton",      "LayersButton",   "AdjustButton",          "BordersButton",
        "OverlaysButton", "SaveButton",       "OriginalButton", "RandomizeButton",       "ColorChip",
        "PaintBrushStyleSegment", "BrushSizeSlider", "OpacitySlider", "SelectiveColorButton",
        "SelectiveColorClearButton", "SavePresetButton"};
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

class FakeProjectChooser : public ProjectFileChooser {
public:
    void chooseProjectToOpen(const QString& startFolder, const QStringList& types, Chosen chosen) override {
        this->startFolder = startFolder;
        this->types = types;
        this->chosen = std::move(chosen);
    }
    void chooseProjectToSave(const QString& startFolder, const QString& proposedName, const QStringList& types,
                             Chosen chosen) override {
        this->startFolder = startFolder;
        this->proposedName = proposedName;
        this->types = types;
        this->chosen = std::move(chosen);
    }
    QString startFolder, proposedName;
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
    float zoomFactor() const override { return zoom; }
    void setBrushCursor(const BrushCursorShape& shape, bool preview) override {
        cursor = shape;
        log_->push_back(preview ? "view.cursorPreview" : "view.cursor");
    }
    void removeCursorPreview() override { log_->push_back("view.removeCursorPreview"); }
    std::vector<SxRect> updates;
    float zoom = 1.0f;
    BrushCursorShape cursor;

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
    void setDocumentModified(bool modified) override { this->modified = modified; }
    // The question about unsaved changes: answered at once with `answer`
    // when one is set, else kept for the test to answer.
    void askToSaveChanges(const QString& name, Answered answered) override {
        questions.push_back(name);
        if (answer) {
            answered(*answer);
        } else {
            pendingAnswer = std::move(answered);
        }
    }
    void closeWindow() override { ++closeRequests; }
    void Answer(UnsavedChangesAnswer given) {
        Answered answered = std::move(pendingAnswer);
        pendingAnswer = nullptr;
        ASSERT_TRUE(answered);
        answered(given);
    }
    void showMessage(const QString& title, const QString& text) override {
        messages.push_back(title + ": " + text);
        log_->push_back("message");
    }
    void showAboutBox() override { log_->push_back("about"); }
    void openUrl(const QString& url) override { urls.push_back(url); }
    // The sheets are recorded apart from the log, which other tests read in order.
    void beginSheet(AppSheet sheet, int first, int second) override {
        openSheets.push_back(sheet);
        sheetSliders = {first, second};
    }
    void endSheet(AppSheet sheet) override { std::erase(openSheets, sheet); }
    void showSelectiveColorSample(const SxImageRgbaBytes* sample) override { selectiveSample = sample; }
    void showSelectiveColorHUD(bool shown) override { frameShown = shown; }
    void validateMenus() override { ++menuValidations; }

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
    std::vector<AppSheet> openSheets;
    std::pair<int, int> sheetSliders{-1, -1};
    const SxImageRgbaBytes* selectiveSample = nullptr;
    bool frameShown = false;
    int menuValidations = 0;
    bool modified = false;
    QStringList questions;
    std::optional<UnsavedChangesAnswer> answer = UnsavedChangesAnswer::DontSave;
    Answered pendingAnswer;
    int closeRequests = 0;

private:
    Log* log_;
};

// The export panel: keeps the request; the test answers it.
class FakeExportChooser : public ExportChooser {
public:
    explicit FakeExportChooser(Log* log) : log_(log) {}
    void chooseExportFile(const QString& startFolder, const QString& proposedName, Finished finished) override {
        this->startFolder = startFolder;
        this->proposedName = proposedName;
        this->finished = std::move(finished);
        log_->push_back("exportPanel");
    }
    // Answers the open panel: OK with `path` and `options`, or cancel.
    void Choose(const QString& path, ExportOptions options = {}) {
        ExportChoice choice{path, options};
        Finished done = std::move(finished);
        done(&choice);
    }
    void Cancel() {
        Finished done = std::move(finished);
        done(nullptr);
    }
    QString startFolder, proposedName;
    Finished finished;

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
        services.exportChooser = &exportChooser;
        services.presets = presetPanel;
        services.projectChooser = &projects;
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
        // The memory made ready once the first picture shows reports its end.
        c.waitForBuffersAhead();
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
    FakeProjectChooser projects;
    FakeView view{&log};
    FakeWindow window{&log};
    FakeExportChooser exportChooser{&log};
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

// The controls that act on the photo (Export and the commands that follow
// it among them) stay off while no photo is open.
TEST_F(ControllerTest, EnableAndDisableSwitchTheSixteenControlsInOrder) {
    Velora_MacAppDelegate& c = Make();
    const char* order[] = {"GetPhotoButton", "StyleButton", "LayersButton", "AdjustButton", "BordersButton",
                           "OverlaysButton", "SaveButton", "OriginalButton", "RandomizeButton", "ColorChip",
                           "PaintBrushStyleSegment", "BrushSizeSlider", "OpacitySlider",
                           "SelectiveColorButton", "SelectiveColorClearButton", "SavePresetButton"};
    const std::set<std::string> needPhoto = {"SaveButton", "ColorChip", "PaintBrushStyleSegment", "BrushSizeSlider",
                                             "OpacitySlider", "SelectiveColorButton", "SelectiveColorClearButton",
                                             "SavePresetButton"};
    for (bool photo : {false, true}) {
        SCOPED_TRACE(photo ? "photo" : "no photo");
        if (photo) OpenAndRender(c, WritePhoto("controls.png"));
        for (bool enable : {true, false}) {
            log.clear();
            enable ? c.enableMainButtons() : c.disableMainButtons();
            ASSERT_EQ(log.size(), 16u);
            for (size_t i = 0; i < 16; ++i) {
                const bool on = enable && (photo || !needPhoto.contains(order[i]));
                EXPECT_EQ(log[i], std::string("control.") + order[i] + (on ? "=on" : "=off"));
            }
        }
    }
    // A failed first open ends the busy state without a photo: the controls
    // that need one stay off.
    Make();
    const QString junk = temp.filePath("junk.vlx");
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a project");
    }
    log.clear();
    controller->application(junk);
    clock.runAll();
    ASSERT_FALSE(controller->documentBusy());
    ASSERT_FALSE(controller->document().hasPhoto());
    ASSERT_NE(std::find(log.begin(), log.end(), "control.GetPhotoButton=on"), log.end());
    for (const char* control : {"control.SaveButton=on", "control.SavePresetButton=on"}) {
        EXPECT_EQ(std::find(log.rbegin(), log.rend(), control), log.rend())
            << control << ": Export, Save Project, Start Painting Over and Save Preset are switched on";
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
    EXPECT_EQ(chooser.types, QStringList({"NEF", "CR2", "jpg", "jpeg", "png", "tiff", "tif", "psd"}));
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
    // What remains: the buffers made ready once the first picture shows.
    EXPECT_EQ(clock.pending(), 1u);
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
    // Then the document's idle work reports its end (nothing is looked for
    // meanwhile), and the report renews the paint buffers.
    clock.advance(0.1);
    c.waitForBuffersAhead();
    EXPECT_EQ(clock.pending(), 1u);
    clock.advance(0.0);
    EXPECT_EQ(clock.pending(), 0u);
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
        const char* message;
    } cases[] = {{"junk.jpg", QByteArray("not a picture at all"),
                  "Cannot open the photo: \"junk.jpg\": Cannot read this picture."},
                 {"truncated.png", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10),
                  "Cannot open the photo: \"truncated.png\": The picture is damaged: part of it is missing, so it "
                  "cannot be opened."},
                 {"missing.png", QByteArray(), "Cannot open the photo: \"missing.png\": Cannot find this picture."},
                 {"junk.nef", QByteArray("raw?"), "Cannot open the photo: \"junk.nef\": Cannot read this picture."}};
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
        EXPECT_EQ(window.messages[0].toStdString(), k.message);
        // Read while the program started (the command line's photo): busy
        // for the open's pause, in which that read ends, then the same message.
        {
            const PhotoPrefetch prefetch(path, &Velora_MacAppDelegate::readPhotoFile);
            c.loadImage(path);
            EXPECT_TRUE(c.documentBusy());
            EXPECT_FALSE(view.enabled());
            EXPECT_EQ(window.messages.size(), 1);
            clock.runAll();
        }
        ASSERT_EQ(window.messages.size(), 2);
        EXPECT_EQ(window.messages[1], window.messages[0]);
        EXPECT_FALSE(c.documentBusy());
        EXPECT_TRUE(view.enabled());
        EXPECT_EQ(window.representedFile, good);
        EXPECT_EQ(clock.pending(), 0u);
        EXPECT_EQ(c.imagePath(), good);
        EXPECT_EQ(c.document().origPhoto(), photo);
        EXPECT_EQ(c.document().paintPreviewImage(), picture);
        EXPECT_EQ(view.image(), picture);
        EXPECT_EQ(c.document().undoHistory().count(), 2);
    }
    // A photo whose pixels find no memory: the decoder reports it as too large.
    const QString large = WritePhoto("large.png");
    window.messages.clear();
    {
        RefusedPixelAllocations refused(0);
        c.loadImage(large);
    }
    EXPECT_EQ(window.messages.join("\n").toStdString(), "Cannot open the photo: \"large.png\": This picture is too large.");
    EXPECT_FALSE(c.documentBusy());
    EXPECT_EQ(c.imagePath(), good);
    EXPECT_EQ(c.document().origPhoto(), photo);
}

// The photo of the command line, decoded while the program started, opens as
// the same file read at the open would.
TEST_F(ControllerTest, ThePhotoDecodedAtStartOpensAsAnyOther) {
    Velora_MacAppDelegate& c = Make();
    const QString path = WritePhoto("start.png", 40, 30);
    const DocumentPhotoFile read = Velora_MacAppDelegate::readPhotoFile(path);
    const std::unique_ptr<SxImageRgbaBytes>& plain = read.photo;
    ASSERT_NE(plain, nullptr);
    // Its colours as an open from the panel shows them.
    OpenAndRender(c, path);
    const std::vector<SxRgbaBytes> colours = window.colorList;
    ASSERT_FALSE(colours.empty());
    OpenAndRender(c, WritePhoto("other.png", 20, 10));
    ASSERT_NE(window.colorList, colours);
    {
        // Read with its colours, as the program's start reads it.
        const PhotoPrefetch prefetch(path, &Velora_MacAppDelegate::readPhotoFileAndColours);
        OpenAndRender(c, path);
    }
    EXPECT_EQ(window.colorList, colours);
    EXPECT_EQ(c.imagePath(), path);
    const SxImageRgbaBytes* photo = c.document().origPhoto();
    ASSERT_NE(photo, nullptr);
    ASSERT_EQ(photo->width, 40);
    ASSERT_EQ(photo->height, 30);
    EXPECT_EQ(0, std::memcmp(photo->pixels, plain->pixels, size_t(40 * 30) * sizeof(SxRgbaBytes)));
    EXPECT_TRUE(window.messages.isEmpty());
}

// The command line's photo opens while its decode ends: the window is busy at
// once, and the decode is taken when the open's pause is over, which makes
// the open as quick as the longer of the two. A file changed since the
// decode began is read again then.
TEST_F(ControllerTest, TheCommandLinePhotoIsTakenWhenThePauseEnds) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("before.png", 20, 10));
    const SxImageRgbaBytes* before = c.document().origPhoto();
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed meanwhile" : "as decoded");
        const QString path = WritePhoto(changed ? "changed.png" : "start.png", 40, 30);
        log.clear();
        {
            const PhotoPrefetch prefetch(path, &Velora_MacAppDelegate::readPhotoFile);
            c.loadImage(path);
            if (changed) WritePhoto("changed.png", 60, 50);
            EXPECT_TRUE(c.documentBusy());
            EXPECT_EQ(log.front(), "view.disabled");
            EXPECT_NE(Find(log, "control.GetPhotoButton=off"), -1);
            // The work open so far stays until the photo is taken.
            clock.advance(0.124);
            EXPECT_EQ(c.document().origPhoto(), before);
            EXPECT_NE(window.representedFile, path);
            clock.advance(0.001);
            ASSERT_TRUE(c.document().hasPhoto());
            EXPECT_EQ(window.representedFile, path);
            EXPECT_EQ(view.image(), c.document().origPhoto());
            EXPECT_NE(Find(log, "hud Rendering Velora..."), -1);
            EXPECT_TRUE(c.documentBusy());
        }
        clock.advance(0.1751);
        EXPECT_FALSE(c.documentBusy());
        ASSERT_TRUE(c.document().paintPreviewImage());
        EXPECT_EQ(c.imagePath(), path);
        const DocumentPhotoFile read = Velora_MacAppDelegate::readPhotoFile(path);
        ASSERT_NE(read.photo, nullptr);
        const SxImageRgbaBytes* photo = c.document().origPhoto();
        ASSERT_EQ(photo->width, read.photo->width);
        ASSERT_EQ(photo->height, read.photo->height);
        EXPECT_EQ(photo->width, changed ? 60 : 40);
        EXPECT_EQ(0, std::memcmp(photo->pixels, read.photo->pixels,
                                 size_t(photo->PixelCount()) * sizeof(SxRgbaBytes)));
        EXPECT_TRUE(window.messages.isEmpty());
        c.waitForBuffersAhead();
        clock.runAll();
        before = photo;
    }
}

// The first render of an open writes into buffers made ready during the
// pause before it, and reads a new layer whose pages are in memory by then.
TEST_F(ControllerTest, TheFirstRenderFindsItsBuffersReady) {
    Velora_MacAppDelegate& c = Make();
    SxDropReadyPixels();
    const int side = 2048;  // the smallest photo whose buffers are mappings of their own
    c.loadImage(WritePhoto("large.png", side, side));
    clock.advance(0.125);
    ASSERT_TRUE(c.document().hasPhoto());
    c.waitForBuffersAhead();
    const size_t bytes = size_t(side) * side * sizeof(SxRgbaBytes);
    EXPECT_EQ(SxReadyPixelBytes(), 2 * bytes);
    const SxImageRgbaBytes* layer = c.document().layerManager().LayerAt(0)->image();
    std::vector<unsigned char> resident(bytes / 4096);
    ASSERT_EQ(mincore(layer->pixels, bytes, resident.data()), 0);
    EXPECT_TRUE(std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }));
    clock.advance(0.175);
    ASSERT_TRUE(c.document().paintPreviewImage());
    EXPECT_EQ(SxReadyPixelBytes(), 0u);
    clock.runAll();
    c.waitForBuffersAhead();
    clock.runAll();
    // A second photo of the same size finds buffers made ready after the
    // first picture: its new layer takes one, its render will take two of
    // the rest, and none more are made.
    const int ready = SxReadyPixelBuffers(bytes);
    ASSERT_GE(ready, 3);
    c.loadImage(WritePhoto("second.png", side, side));
    clock.advance(0.125);
    ASSERT_TRUE(c.document().hasPhoto());
    c.waitForBuffersAhead();
    EXPECT_EQ(SxReadyPixelBuffers(bytes), ready - 1);
    clock.runAll();
}

// A JPEG cut short opens as far as it was read, and the window says so once,
// naming the file, when the photo shows: opened from the panel and as the
// command line's photo decoded at start. It used to open without a word.
TEST_F(ControllerTest, ADamagedPhotoOpensWithANoticeOnce) {
    Velora_MacAppDelegate& c = Make();
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x) image.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) & 255));
    }
    const QString whole = temp.filePath("whole.jpg");
    ASSERT_TRUE(image.save(whole, "JPEG", 90));
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString cut = temp.filePath("cut.jpg");
    QFile cutFile(cut);
    ASSERT_TRUE(cutFile.open(QIODevice::WriteOnly));
    ASSERT_EQ(cutFile.write(bytes.left(bytes.size() / 3)), bytes.size() / 3);
    cutFile.close();
    const QString notice = "Velora: \"cut.jpg\": The picture is damaged: part of it is missing.";

    for (bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "decoded at start" : "opened");
        OpenAndRender(c, whole);
        window.messages.clear();
        log.clear();
        {
            std::optional<PhotoPrefetch> prefetch;
            if (atStart) prefetch.emplace(cut, &Velora_MacAppDelegate::readPhotoFile);
            c.loadImage(cut);
        }
        EXPECT_TRUE(window.messages.isEmpty());  // said when the photo shows
        clock.runAll();
        ASSERT_EQ(window.messages.size(), 1);
        EXPECT_EQ(window.messages[0], notice);
        EXPECT_LT(Find(log, "view.setImageAndFitInWindow"), Find(log, "message"));
        // The photo is open, at its full size.
        EXPECT_EQ(c.imagePath(), cut);
        ASSERT_NE(c.document().origPhoto(), nullptr);
        EXPECT_EQ(c.document().origPhoto()->width, 96);
        EXPECT_EQ(c.document().origPhoto()->height, 64);
        EXPECT_EQ(view.image(), c.document().paintPreviewImage());
        // Once: a render says nothing more, nor does a whole photo.
        c.redrawPreview();
        OpenAndRender(c, whole);
        EXPECT_EQ(window.messages.size(), 1);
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
    c.waitForBuffersAhead();  // the memory made ready reports its end
    clock.runAll();
    // A project document that is not there: a message once its turn comes, no change.
    EXPECT_TRUE(c.application(temp.filePath("work.VLX")));
    clock.runAll();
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

// The photo's colours for the colour list are taken after the photo opened:
// when memory runs out there, the photo stays open without them (the colour
// list keeps what it showed).
TEST_F(ControllerTest, APhotoWhoseColoursFindNoMemoryOpensWithoutThem) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("first.png", 40, 30));
    const std::vector<SxRgbaBytes> shown = {SxRgbaBytes{255, 1, 2, 3}};
    const QString second = WritePhoto("second.png");
    bool openedWithout = false;
    for (int64_t allowed = 0; allowed < 40 && !openedWithout; ++allowed) {
        SCOPED_TRACE(allowed);
        window.colorList = shown;
        window.messages.clear();
        c.loadImage(second);
        ASSERT_TRUE(c.documentBusy());
        {
            RefusedPixelAllocations refused(allowed);
            EXPECT_NO_THROW(clock.advance(AppDelay::kDecodeToFinish));
        }
        clock.runAll();
        EXPECT_FALSE(c.documentBusy());
        if (c.document().origPhoto()->width != 64) {
            EXPECT_EQ(window.messages.size(), 1);  // the open ran out of memory; the first photo stays
            EXPECT_EQ(c.document().origPhoto()->width, 40);
            continue;
        }
        EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join("\n").toStdString();
        openedWithout = window.colorList == shown;
        if (!openedWithout) break;  // everything found its memory
        OpenAndRender(c, WritePhoto("first.png", 40, 30));
    }
    EXPECT_TRUE(openedWithout) << "no allowance let the photo open but not its colours";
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

// ---- Hue-shift, saturation and selective-colour sheets ----

TEST_F(ControllerTest, AdjustmentCommandsNeedAPhotoALayerAndNoOpenSheet) {
    using Command = Velora_MacAppDelegate::MenuCommand;
    Velora_MacAppDelegate& c = Make();
    struct Open {
        void (Velora_MacAppDelegate::*open)();
        void (Velora_MacAppDelegate::*close)();
        Command command;
        AppSheet sheet;
    } sheets[] = {
        {&Velora_MacAppDelegate::hueShiftDialogOpen, &Velora_MacAppDelegate::closeHueShiftDialog, Command::HueShift,
         AppSheet::HueShift},
        {&Velora_MacAppDelegate::saturationDialogOpen, &Velora_MacAppDelegate::closeSaturationDialog,
         Command::Saturation, AppSheet::Saturation},
    };
    // Before any photo: disabled, and the command does nothing.
    for (const Open& k : sheets) {
        EXPECT_FALSE(c.validateUserInterfaceItem(k.command));
        (c.*k.open)();
    }
    EXPECT_TRUE(window.openSheets.empty());
    EXPECT_TRUE(c.validateUserInterfaceItem(Command::Other));

    // Busy while a photo opens.
    c.loadImage(WritePhoto("photo.png"));
    EXPECT_FALSE(c.validateUserInterfaceItem(Command::HueShift));
    clock.runAll();
    // The memory made ready once the first picture shows reports its end.
    c.waitForBuffersAhead();
    clock.runAll();
    for (const Open& k : sheets) {
        SCOPED_TRACE(int(k.sheet));
        ASSERT_TRUE(c.validateUserInterfaceItem(k.command));
        const int validations = window.menuValidations;
        (c.*k.open)();
        ASSERT_EQ(window.openSheets, std::vector<AppSheet>{k.sheet});
        EXPECT_EQ(window.sheetSliders.first, 0);
        EXPECT_GT(window.menuValidations, validations);
        // While open every command is off, the other sheet's too, and the
        // commands that would change the layers do nothing.
        for (Command command : {Command::HueShift, Command::Saturation, Command::Other})
            EXPECT_FALSE(c.validateUserInterfaceItem(command));
        for (const Open& other : sheets) (c.*other.open)();
        EXPECT_EQ(window.openSheets.size(), 1u);
        const int states = c.document().undoHistory().count();
        c.undo();
        Stroke(c, 10, 10);
        c.resetPaint();
        EXPECT_EQ(c.document().undoHistory().count(), states);
        EXPECT_EQ(clock.pending(), 0u);

        (c.*k.close)();
        EXPECT_TRUE(window.openSheets.empty());
        EXPECT_EQ(c.document().undoHistory().count(), states + 1);
        EXPECT_TRUE(c.validateUserInterfaceItem(k.command));
    }
    // Without a layer there is nothing to change.
    c.document().layerManager().RemoveLayer(c.document().layerManager().CurrentLayer());
    EXPECT_FALSE(c.validateUserInterfaceItem(Command::HueShift));
    EXPECT_FALSE(c.validateUserInterfaceItem(Command::Saturation));
    c.hueShiftDialogOpen();
    EXPECT_TRUE(window.openSheets.empty());
}

TEST_F(ControllerTest, SliderMovesShowTheOverlayAndRecomposeOnceAfterTheDelay) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("photo.png"));
    Stroke(c, 20, 20);
    const auto painted = CopyOf(*c.document().layerManager().CurrentLayer()->image());
    c.hueShiftDialogOpen();
    log.clear();
    c.colorShiftDialogSliderChanged(0.2f);
    c.colorShiftDialogSliderChanged(0.5f);
    EXPECT_EQ(log, Log({"hud Rendering Velora..."}));
    clock.advance(double(0.05f));
    EXPECT_EQ(log, Log({"hud Rendering Velora...", "view.updateDisplay", "killHUD"}));
    auto expected = CopyOf(*painted);
    LayerAdjustmentSheet::Adjust(LayerAdjustment::HueShift, expected.get(), 0.5f);
    EXPECT_EQ(FirstDifference(*c.document().layerManager().CurrentLayer()->image(), *expected), "");
    c.closeHueShiftDialog();
    c.undo();
    clock.runAll();
    EXPECT_EQ(FirstDifference(*c.document().layerManager().CurrentLayer()->image(), *painted), "");
}

TEST_F(ControllerTest, SelectiveColorSheetThenTheFrameUntilClearedOrANewPhoto) {
    Velora_MacAppDelegate& c = Make();
    c.selectiveColorButtonPressed();  // no photo: nothing
    EXPECT_TRUE(window.openSheets.empty());
    OpenAndRender(c, WritePhoto("photo.png", 400, 300));
    c.selectiveColorButtonPressed();
    ASSERT_EQ(window.openSheets, std::vector<AppSheet>{AppSheet::SelectiveColor});
    EXPECT_EQ(window.sheetSliders, std::make_pair(50, 50));
    ASSERT_TRUE(window.selectiveSample);
    EXPECT_EQ(window.selectiveSample, c.selectiveColorSheet().preview());
    EXPECT_EQ(c.document().thresholdImage()->width, 641);
    EXPECT_EQ(c.document().thresholdImage()->height, 481);
    EXPECT_FALSE(window.frameShown);
    // The sample mask never reaches a stroke; the clear button waits too.
    Stroke(c, 30, 30);
    EXPECT_FALSE(c.document().isStroking());
    c.selectiveColorClearButtonPressed();
    EXPECT_TRUE(c.document().thresholdImage());
    c.selectiveColorHueSliderChanged(25.0f);
    c.selectiveColorThresholdSliderChanged(80.0f);
    EXPECT_EQ(c.document().selectiveColorHue(), 0.25f);
    EXPECT_EQ(c.document().selectiveColorThreadhold(), 0.8f);

    c.closeSelectiveColorWindow();
    EXPECT_TRUE(window.openSheets.empty());
    EXPECT_EQ(window.selectiveSample, nullptr);
    EXPECT_TRUE(window.frameShown);
    ASSERT_TRUE(c.document().thresholdImage());
    EXPECT_EQ(c.document().thresholdImage()->width, 400);
    EXPECT_EQ(c.document().thresholdImage()->height, 300);

    c.selectiveColorClearButtonPressed();
    EXPECT_FALSE(window.frameShown);
    EXPECT_EQ(c.document().thresholdImage(), nullptr);

    // The values stay for the next sheet; a new photo takes mask and frame away.
    c.selectiveColorButtonPressed();
    EXPECT_EQ(window.sheetSliders, std::make_pair(25, 80));
    c.closeSelectiveColorWindow();
    EXPECT_TRUE(window.frameShown);
    OpenAndRender(c, WritePhoto("second.png", 40, 30));
    EXPECT_FALSE(window.frameShown);
    EXPECT_EQ(c.document().thresholdImage(), nullptr);
}

TEST_F(ControllerTest, SlidersShowRoundedPercentages) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("p.png"));
    // 0.5 - 0.05 is 0.45f, which times 100 lies just below 45.
    c.decreaseBrushSize();
    EXPECT_EQ(window.brushSize, 45);
    // Every slider value comes back as it was set, in both opacity modes.
    for (int value = 0; value <= 100; ++value) {
        c.brushSizeSliderChanged(value);
        for (int mode : {BrushModePaint, BrushModeErase}) {
            c.paintSegmentChanged(mode);
            c.opacitySliderChanged(value);
            c.paintSegmentChanged(mode);
            ASSERT_EQ(window.opacity, value) << "mode " << mode;
        }
        ASSERT_EQ(window.brushSize, value);
    }
    c.paintSegmentChanged(BrushModePaint);
    c.opacitySliderChanged(35);
    c.paintSegmentChanged(BrushModePaint);
    EXPECT_EQ(window.opacity, 35);
    EXPECT_FLOAT_EQ(c.document().paintSettings().brushOpacity, 0.35f);
}

// ---- Brush cursor ----

TEST_F(ControllerTest, TheBrushCursorIsTheDabAtTheViewsZoom) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("p.png", 800, 600));  // a brush of 67 pixels
    ASSERT_EQ(c.document().currentBrush()->size, 67.0f);
    log.clear();
    c.updateCursor(false);
    EXPECT_EQ(log, Log{"view.cursor"});
    EXPECT_EQ(clock.pending(), 0u) << "no preview to remove";
    EXPECT_EQ(view.cursor.picture.size(), QSize(67, 67));
    EXPECT_EQ(view.cursor.hotSpot, QPoint(33, 33));
    EXPECT_EQ(view.cursor.outlineDiameter, 0);

    view.zoom = 2.0f;
    c.invalidateCursorRects();
    EXPECT_EQ(view.cursor.picture.size(), QSize(134, 134));
    EXPECT_EQ(view.cursor.hotSpot, QPoint(67, 67));
    view.zoom = 0.25f;
    c.updateCursor(false);
    EXPECT_EQ(view.cursor.picture.size(), QSize(16, 16));
    // Too large for a cursor: the outline instead.
    view.zoom = 4.0f;
    c.updateCursor(false);
    EXPECT_TRUE(view.cursor.picture.isNull());
    EXPECT_EQ(view.cursor.outlineDiameter, 268);

    // The size slider shows the new size for a moment only.
    view.zoom = 1.0f;
    log.clear();
    c.brushSizeSliderChanged(20);
    EXPECT_EQ(log, Log{"view.cursorPreview"});
    EXPECT_EQ(view.cursor.picture.width(), int(c.document().currentBrush()->size));
    ASSERT_EQ(clock.pending(), 1u);
    EXPECT_EQ(clock.nextDueTime() - clock.now(), double(0.01f));
    clock.advance(0.009);
    EXPECT_EQ(log.back(), "view.cursorPreview");
    clock.advance(0.001);
    EXPECT_EQ(log.back(), "view.removeCursorPreview");

    // The bracket keys set the cursor again, without a preview.
    log.clear();
    c.increaseBrushSize();
    EXPECT_EQ(log, Log{"view.cursor"});
    EXPECT_EQ(view.cursor.picture.width(), int(c.document().currentBrush()->size));
    EXPECT_EQ(clock.pending(), 0u);
}

// ---- Export ----

// Whether the file's picture has the image's pixels exactly.
::testing::AssertionResult SamePixels(const QString& path, const SxImageRgbaBytes& image) {
    const QImage back = QImage(path).convertToFormat(QImage::Format_ARGB32);
    if (back.size() != QSize(image.width, image.height))
        return ::testing::AssertionFailure() << "size " << back.width() << " x " << back.height();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const SxRgbaBytes p = image.GetRow(y)[x];
            if (back.pixel(x, y) != qRgba(p.red, p.green, p.blue, p.alpha))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        }
    }
    return ::testing::AssertionSuccess();
}

std::vector<SxRgbaBytes> PixelsOf(const SxImageRgbaBytes& image) {
    return std::vector<SxRgbaBytes>(image.pixels, image.pixels + size_t(image.width) * size_t(image.height));
}

TEST_F(ControllerTest, ExportPausesThenOffersThePanelAndACancelWritesNothing) {
    Velora_MacAppDelegate& c = Make();
    c.savePhotoButton();
    EXPECT_TRUE(log.empty()) << "no photo: nothing happens";
    EXPECT_EQ(clock.pending(), 0u);

    const QString photo = WritePhoto("beach.tif");
    OpenAndRender(c, photo);
    log.clear();
    c.savePhotoButton();
    ASSERT_GE(log.size(), size_t(2 + kMainControlCount));
    EXPECT_EQ(log[0], "hud Rendering...");
    for (int i = 0; i < kMainControlCount; ++i) EXPECT_EQ(log[size_t(1 + i)], "control." + ControlName(MainControl(i)) + "=off");
    EXPECT_EQ(log[size_t(1 + kMainControlCount)], "view.disabled");
    c.savePhotoButton();  // a second press while the first runs does nothing

    log.clear();
    clock.advance(0.0);
    EXPECT_EQ(log, Log{"killHUD"});
    clock.advance(0.249);
    EXPECT_EQ(Find(log, "exportPanel"), -1);
    clock.advance(0.001);
    ASSERT_EQ(Find(log, "exportPanel"), 1);
    EXPECT_EQ(exportChooser.startFolder, QFileInfo(photo).absolutePath());
    EXPECT_EQ(exportChooser.proposedName, "beach");

    log.clear();
    exportChooser.Cancel();
    EXPECT_EQ(settings.values.count("LastDirectoryForSave"), 0u);
    EXPECT_EQ(log.front(), "control.GetPhotoButton=on");
    EXPECT_NE(Find(log, "view.enabled"), -1);
    EXPECT_EQ(Find(log, "killHUD"), -1);
    clock.advance(0.124);
    EXPECT_EQ(Find(log, "killHUD"), -1);
    clock.advance(0.001);
    EXPECT_NE(Find(log, "killHUD"), -1) << "the picture is rendered again";
    EXPECT_TRUE(c.applicationShouldTerminate());
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{"beach.tif"});
}

TEST_F(ControllerTest, ExportWritesTheFinishedPictureFromAPrivateCopy) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("photo.png", 64, 48));
    Stroke(c, 10, 10);
    ASSERT_TRUE(QDir(temp.path()).mkdir("out"));
    c.savePhotoButton();
    clock.advance(0.0);
    clock.advance(0.25);
    ASSERT_TRUE(exportChooser.finished);

    // The finished picture at the photo's full size, as it is when the panel closes.
    const std::vector<SxRgbaBytes> expected = PixelsOf(*c.RenderHiResEffect());
    const QString out = temp.filePath("out/picture.png");
    {
        HeldWrites held;  // the write waits while the document changes
        exportChooser.Choose(out, ExportOptions{ExportType::Png});
        EXPECT_EQ(settings.values["LastDirectoryForSave"].toString(), temp.filePath("out"));
        EXPECT_EQ(c.exportQueue().pending(), 1);
        clock.runAll();
        Stroke(c, 40, 30);
        ASSERT_TRUE(c.document().dirtyAllLayers().ok());
        ASSERT_NE(PixelsOf(*c.document().paintPreviewImage()), expected);
    }
    EXPECT_TRUE(c.applicationShouldTerminate()) << "waits for the write";
    EXPECT_EQ(c.exportQueue().pending(), 0);
    EXPECT_TRUE(window.messages.isEmpty());
    SxImageRgbaBytes written(64, 48);
    std::copy(expected.begin(), expected.end(), written.pixels);
    EXPECT_TRUE(SamePixels(out, written));
}

// The panel opens where the last export went, as long as that folder is
// there; otherwise (nothing stored, a folder since removed, a stored value
// that names no folder) beside the photo.
TEST_F(ControllerTest, ExportPanelOpensWhereTheLastExportWent) {
    Velora_MacAppDelegate& c = Make();
    const QString photo = WritePhoto("beach.png", 32, 24);
    OpenAndRender(c, photo);
    const QString photoFolder = QFileInfo(photo).absolutePath();
    ASSERT_TRUE(QDir(temp.path()).mkpath("exports/more"));
    const auto panelFolder = [&] {
        c.savePhotoButton();
        clock.runAll();
        EXPECT_TRUE(exportChooser.finished);
        return exportChooser.startFolder;
    };

    EXPECT_EQ(panelFolder(), photoFolder) << "nothing stored yet";
    exportChooser.Choose(temp.filePath("exports/more/one.png"), ExportOptions{ExportType::Png});
    clock.runAll();
    EXPECT_EQ(panelFolder(), temp.filePath("exports/more"));
    EXPECT_EQ(exportChooser.proposedName, "beach");
    exportChooser.Cancel();
    clock.runAll();
    EXPECT_EQ(panelFolder(), temp.filePath("exports/more")) << "a cancel keeps the folder";
    exportChooser.Cancel();
    clock.runAll();
    EXPECT_TRUE(c.applicationShouldTerminate());

    const struct {
        const char* name;
        QString stored;
    } fallbacks[] = {
        {"a folder since removed", temp.filePath("gone")},
        {"a file, not a folder", photo},
        {"a relative name", QStringLiteral("exports")},
        {"empty", QString()},
    };
    ASSERT_TRUE(QDir(temp.path()).mkdir("gone"));
    settings.values["LastDirectoryForSave"] = temp.filePath("gone");
    ASSERT_EQ(panelFolder(), temp.filePath("gone"));
    exportChooser.Cancel();
    clock.runAll();
    ASSERT_TRUE(QDir(temp.filePath("gone")).removeRecursively());
    for (const auto& fallback : fallbacks) {
        SCOPED_TRACE(fallback.name);
        settings.values["LastDirectoryForSave"] = fallback.stored;
        EXPECT_EQ(panelFolder(), photoFolder);
        exportChooser.Cancel();
        clock.runAll();
    }
}

TEST_F(ControllerTest, AFailedExportIsReportedAndTheOldFileStays) {
    Velora_MacAppDelegate& c = Make();
    OpenAndRender(c, WritePhoto("photo.png"));
    ASSERT_TRUE(QDir(temp.path()).mkdir("locked"));
    const QString target = temp.filePath("locked/picture.jpg");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old picture");
    }
    const auto exportTo = [&](const QString& path, ExportOptions options = {}) {
        c.savePhotoButton();
        clock.advance(0.0);
        clock.advance(0.25);
        ASSERT_TRUE(exportChooser.finished);
        exportChooser.Choose(path, options);
        clock.runAll();
    };
    // A folder that cannot be written (the file system's answer even to the
    // administrator, who may write into any folder).
    QFile::setPermissions(temp.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        FailingWrites denied(WriteStep::Create, EACCES);
        exportTo(target);
        EXPECT_FALSE(c.applicationShouldTerminate()) << "the window stays for the message";
    }
    QFile::setPermissions(temp.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(window.messages.size(), 1);
    EXPECT_TRUE(window.messages[0].startsWith("Cannot export the picture: \"picture.jpg\" could not be written: "))
        << window.messages[0].toStdString();
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old picture"));
    EXPECT_EQ(QDir(temp.filePath("locked")).entryList(QDir::Files), QStringList{"picture.jpg"});

    // A failure half way through the write, reported through the event loop.
    {
        FailingWrites full(WriteStep::Sync, ENOSPC);
        exportTo(target);
        ASSERT_TRUE(WaitUntil([&] { return window.messages.size() >= 2; }));
    }
    ASSERT_EQ(window.messages.size(), 2);
    EXPECT_TRUE(window.messages[1].contains("No space left on device")) << window.messages[1].toStdString();
    kept.seek(0);
    EXPECT_EQ(kept.readAll(), QByteArray("old picture"));
    EXPECT_EQ(QDir(temp.filePath("locked")).entryList(QDir::Files), QStringList{"picture.jpg"});

    // A write that runs out of memory: that export fails with the memory
    // message, and the window and the work stay.
    ExportOptions tiff;
    tiff.type = ExportType::Tiff;
    {
        WritesOutOfMemory none;
        exportTo(temp.filePath("picture.tif"), tiff);
        EXPECT_FALSE(c.applicationShouldTerminate()) << "the window stays for the message";
    }
    ASSERT_EQ(window.messages.size(), 3);
    EXPECT_EQ(window.messages[2].toStdString(),
              "Cannot export the picture: \"picture.tif\" could not be written: there is not enough memory.");
    EXPECT_FALSE(QFile::exists(temp.filePath("picture.tif")));
    EXPECT_TRUE(c.document().hasPhoto());
    EXPECT_TRUE(c.document().paintPreviewImage());
    EXPECT_TRUE(c.applicationShouldTerminate()) << "nothing left to wait for";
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
    // No photo: the button is off and the command opens no sheet (a preset
    // saved then would keep a black thumbnail-less entry in the list).
    c.savePresetButton();
    EXPECT_TRUE(log.empty());

    // The sheet's own answers, with or without a photo. An empty name: the
    // sheet ends, nothing is written, the list stays.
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
        c.savePresetSheetSave(r.name);
        EXPECT_EQ(log, Log{"sheet.message"}) << r.name.toStdString();
        ASSERT_EQ(presets.messages.size(), 1);
        EXPECT_TRUE(presets.messages[0].contains(r.reason)) << presets.messages[0].toStdString();
    }
    EXPECT_EQ(QDir(Folder("Black and White")).entryList(QDir::Files), before);

    // A name of spaces is a name. Without a rendered picture it is saved
    // without a thumbnail, and the note says so once the sheet is gone.
    log.clear();
    c.savePresetSheetSave("   ");
    EXPECT_EQ(log, (Log{"sheet.end", "presets.rebuild", "message"}));
    EXPECT_TRUE(Exists("Black and White", "   .pre"));
    EXPECT_FALSE(Exists("Black and White", "   .jpg"));
    EXPECT_TRUE(c.effects()[0]->listEffectPresets().contains("   "));
    ASSERT_EQ(window.messages.size(), 1);
    EXPECT_TRUE(window.messages[0].contains("thumbnail")) << window.messages[0].toStdString();

    // Busy opening the first photo: still no sheet; once it is rendered, the sheet.
    c.loadImage(WritePhoto("p.png"));
    ASSERT_TRUE(c.documentBusy());
    log.clear();
    c.savePresetButton();
    EXPECT_TRUE(log.empty());
    clock.runAll();
    c.waitForBuffersAhead();
    clock.runAll();
    ASSERT_FALSE(c.documentBusy());
    log.clear();
    c.savePresetButton();
    EXPECT_EQ(log, Log{"sheet.begin"});

    // With a rendered picture the preset goes to the active effect's folder
    // with its thumbnail, and no note.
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


// ---- Project documents ----

struct LayerState {
    std::string name;
    bool visible;
    float opacity;
    int32_t mode;
    std::string pixels;
    bool operator==(const LayerState&) const = default;
};

std::vector<LayerState> Layers(const Velora_MacAppDelegate& c) {
    std::vector<LayerState> out;
    const LayerManager& stack = c.document().layerManager();
    for (int i = 0; i < stack.LayerCount(); ++i) {
        const Layer* l = stack.LayerAt(i);
        const SxImageRgbaBytes* image = l->image();
        out.push_back({l->layerName(), l->visible(), l->opacity(), l->mode(),
                       std::string(reinterpret_cast<const char*>(image->pixels), size_t(image->PixelCount()) * 4)});
    }
    return out;
}

std::string PhotoBytes(const Velora_MacAppDelegate& c) {
    const SxImageRgbaBytes* photo = c.document().origPhoto();
    return std::string(reinterpret_cast<const char*>(photo->pixels), size_t(photo->PixelCount()) * 4);
}

class ProjectTest : public ControllerTest {
protected:
    // A rendered photo with a stroke on a second, renamed layer in multiply
    // mode at 0.4, and the third look active with random settings.
    Velora_MacAppDelegate& MakeWork() {
        Velora_MacAppDelegate& c = Make();
        OpenAndRender(c, WritePhoto("holiday.png", 70, 50));
        Stroke(c, 10, 10);
        LayerManager& stack = c.document().layerManager();
        stack.addLayerButton();
        Stroke(c, 30, 20);
        Layer* top = stack.LayerAt(1);
        top->setLayerName("Glaze & <sky>");
        top->setMode(LayerModeMultiply);
        top->setOpacity(0.4f);
        c.setActiveEffect(c.effects()[2]);
        c.effects()[2]->randomizeEffect();
        clock.runAll();
        return c;
    }

    // Save As through the panel into the temporary folder.
    QString SaveAs(Velora_MacAppDelegate& c, const QString& name) {
        projects.chosen = nullptr;
        c.saveProjectButton();
        EXPECT_TRUE(projects.chosen);
        if (!projects.chosen) return {};
        const QString path = temp.filePath(name);
        projects.chosen(path, temp.path());
        clock.runAll();
        return path;
    }

    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

TEST_F(ProjectTest, SaveAsProposesThePhotoAndWritesAfterTheOverlay) {
    Velora_MacAppDelegate& c = MakeWork();
    c.saveProjectButton();
    EXPECT_EQ(projects.startFolder, temp.path());
    EXPECT_EQ(projects.proposedName, QStringLiteral("holiday"));
    EXPECT_EQ(projects.types, QStringList({"VLX"}));
    ASSERT_TRUE(projects.chosen);
    const QString path = temp.filePath("kept.VLX");
    log.clear();
    projects.chosen(path, temp.path());
    EXPECT_EQ(log, Log({"hud Saving Document..."}));
    EXPECT_EQ(settings.values.at("LastDirectoryForSaveProject").toString(), temp.path());
    clock.advance(0.124);
    EXPECT_FALSE(QFile::exists(path));
    clock.advance(0.001);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(log.back(), "killHUD");
    EXPECT_EQ(c.imagePath(), path);
    EXPECT_EQ(window.representedFile, path);
    // The document stores its own path.
    EXPECT_TRUE(ReadAll(path).contains(("<string>" + path + "</string>").toUtf8()));

    // Save writes the same document again without a panel.
    projects.chosen = nullptr;
    ASSERT_TRUE(QFile::remove(path));
    c.saveProjectMenu();
    EXPECT_FALSE(projects.chosen);
    clock.runAll();
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(ProjectTest, NothingIsSavedBeforeAPhotoIsRendered) {
    Velora_MacAppDelegate& c = Make();
    c.saveProjectButton();
    c.saveProjectMenu();
    EXPECT_FALSE(projects.chosen);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(ProjectTest, RoundTripRestoresTheWholeWork) {
    Velora_MacAppDelegate& c = MakeWork();
    const std::vector<LayerState> layers = Layers(c);
    ASSERT_EQ(layers.size(), 2u);
    const std::string photo = PhotoBytes(c);
    const QString preset = c.effects()[2]->getEffectPresetForSave();
    const QString path = SaveAs(c, "work.vlx");
    ASSERT_EQ(c.imagePath(), path);

    // Other work in between: another photo and the first look.
    OpenAndRender(c, WritePhoto("other.png", 30, 20));
    c.setActiveEffect(c.effects()[0]);
    ASSERT_NE(Layers(c), layers);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        log.clear();
        c.handleDragDropFiles({path});
        EXPECT_EQ(log.front(), "hud Opening Document...");
        EXPECT_TRUE(c.documentBusy());
        clock.runAll();
        EXPECT_FALSE(c.documentBusy());
        EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join("\n").toStdString();
        EXPECT_EQ(Layers(c), layers);
        EXPECT_EQ(PhotoBytes(c), photo);
        EXPECT_EQ(c.currentEffect(), 2);
        EXPECT_EQ(window.loadedEffect, c.effects()[2]);
        EXPECT_EQ(c.effects()[2]->getEffectPresetForSave(), preset);
        EXPECT_EQ(c.document().bufferSize(), 0);
        EXPECT_EQ(c.document().undoHistory().count(), 1);
        EXPECT_EQ(c.document().layerManager().activeLayer(), 1);
        EXPECT_EQ(c.imagePath(), path);
        EXPECT_EQ(window.representedFile, path);
        ASSERT_TRUE(c.document().paintPreviewImage());
        EXPECT_EQ(view.image(), c.document().paintPreviewImage());
        EXPECT_TRUE(view.enabled());
        // Saved again over itself: the next round reads the rewritten file.
        c.saveProjectMenu();
        clock.runAll();
    }
}

TEST_F(ProjectTest, TheViewTakesInputOnlyAfterTheFirstRenderOfAProject) {
    Velora_MacAppDelegate& c = MakeWork();
    const QString path = SaveAs(c, "render.vlx");
    log.clear();
    c.application(path);
    clock.advance(AppDelay::kOverlayToWork);  // loadProject
    EXPECT_TRUE(c.document().hasPhoto());
    EXPECT_EQ(c.document().paintPreviewImage(), nullptr);
    EXPECT_FALSE(view.enabled());
    EXPECT_TRUE(c.documentBusy());
    EXPECT_EQ(view.image(), c.document().origPhoto());
    clock.runAll();
    const int shown = Find(log, "view.setImage");
    const int enabled = Find(log, "view.enabled");
    ASSERT_NE(shown, -1);
    EXPECT_LT(shown, enabled);
    EXPECT_EQ(Find(log, "view.enabled", enabled + 1), -1);
    EXPECT_TRUE(view.enabled());
}

TEST_F(ProjectTest, AProjectTakesTheMaskAwayAndWaitsForAnOpenSheet) {
    Velora_MacAppDelegate& c = MakeWork();
    const QString path = SaveAs(c, "masked.vlx");
    c.selectiveColorButtonPressed();
    ASSERT_EQ(window.openSheets, std::vector<AppSheet>{AppSheet::SelectiveColor});
    // While the sheet is open the project is not opened by any route.
    c.application(path);
    c.loadProjectButton();
    EXPECT_FALSE(c.documentBusy());
    EXPECT_EQ(clock.pending(), 0u);
    c.closeSelectiveColorWindow();
    ASSERT_TRUE(window.frameShown);
    ASSERT_TRUE(c.document().thresholdImage());

    c.application(path);
    clock.runAll();
    EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join("\n").toStdString();
    EXPECT_EQ(c.imagePath(), path);
    EXPECT_FALSE(window.frameShown);
    EXPECT_EQ(c.document().thresholdImage(), nullptr);
}

TEST_F(ProjectTest, OpenRoutesTellProjectsFromPhotosByExtensionInAnyCase) {
    Velora_MacAppDelegate& c = MakeWork();
    const QString saved = SaveAs(c, "route.vlx");
    const QByteArray bytes = ReadAll(saved);
    const QString photo = WritePhoto("snap.JPG.png");
    struct Case {
        const char* name;
        bool project;
        int route;  // 0 command line, 1 drop, 2 project panel
    } cases[] = {{"a.VLX", true, 0}, {"b.Vlx", true, 1}, {"c.vlx", true, 2}, {"snap.JPG", false, 0}, {"snap.jpg", false, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = temp.filePath(k.name);
        if (k.project) {
            WriteFile(path, bytes);
        } else {
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(photo, path));
        }
        if (k.route == 0) {
            c.application(path);
        } else if (k.route == 1) {
            c.handleDragDropFiles({path});
        } else {
            c.loadProjectButton();
            EXPECT_EQ(projects.types, QStringList({"VLX"}));
            ASSERT_TRUE(projects.chosen);
            projects.chosen(path, temp.path());
            EXPECT_EQ(settings.values.at("LastDirectoryForSaveProject").toString(), temp.path());
        }
        clock.runAll();
        EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join("\n").toStdString();
        EXPECT_EQ(c.imagePath(), path);
        EXPECT_EQ(c.document().layerManager().LayerCount(), k.project ? 2 : 1);
    }
    // The open-project panel starts in the folder it was last in.
    c.loadProjectButton();
    EXPECT_EQ(projects.startFolder, temp.path());
}

TEST_F(ProjectTest, DamagedAndHostileDocumentsAreRefusedWithTheWorkIntact) {
    Velora_MacAppDelegate& c = MakeWork();
    const QString saved = SaveAs(c, "good.vlx");
    const QByteArray good = ReadAll(saved);
    const auto replaced = [&good](const QByteArray& from, const QByteArray& to) {
        QByteArray bytes = good;
        const int at = bytes.indexOf(from);
        EXPECT_GE(at, 0) << from.toStdString();
        return at < 0 ? bytes : bytes.replace(at, from.size(), to);
    };
    const int layers = good.indexOf("<key>layerManagerData</key>");
    QByteArray flipped = good;
    flipped[good.indexOf("<data>", layers) + 200] = '*';  // not base64
    QByteArray recoded = good;
    // Valid base64, but the layer archive's bytes changed.
    const int inside = good.indexOf("<data>", layers) + 300;
    recoded[inside] = recoded[inside] == 'A' ? 'B' : 'A';
    recoded[inside + 1] = recoded[inside + 1] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        QByteArray bytes;  // empty: no file
        const char* reason;  // a part of the message
    } cases[] = {
        {"missing.vlx", QByteArray(), "could not be read"},
        {"empty.vlx", QByteArray(" "), "damaged"},
        {"text.vlx", QByteArray("hello"), "property list"},
        {"half.vlx", good.left(good.size() / 2), "damaged"},
        {"effect.vlx", replaced("<key>currentEffect</key>\n\t<integer>2</integer>",
                                "<key>currentEffect</key>\n\t<integer>7</integer>"),
         "effect index 7"},
        {"width.vlx", replaced("<key>origWidth</key>\n\t<integer>70</integer>",
                               "<key>origWidth</key>\n\t<integer>99999999999</integer>"),
         "size"},
        {"nowidth.vlx", replaced("<key>origWidth</key>", "<key>origBreadth</key>"), "origWidth"},
        {"badbase64.vlx", flipped, "base64"},
        {"layers.vlx", recoded, "layer"},
        {"twice.vlx", replaced("<key>bufferSize</key>", "<key>origHeight</key>"), "twice"},
    };
    const SxImageRgbaBytes* photo = c.document().origPhoto();
    const SxImageRgbaBytes* picture = c.document().paintPreviewImage();
    const std::vector<LayerState> before = Layers(c);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = temp.filePath(k.name);
        if (!k.bytes.isEmpty()) WriteFile(path, k.bytes);
        window.messages.clear();
        c.application(path);
        clock.runAll();
        ASSERT_EQ(window.messages.size(), 1);
        EXPECT_TRUE(window.messages[0].startsWith(QString("Cannot open the project document: \"%1\": ").arg(k.name)))
            << window.messages[0].toStdString();
        EXPECT_TRUE(window.messages[0].contains(k.reason)) << window.messages[0].toStdString();
        EXPECT_FALSE(c.documentBusy());
        EXPECT_TRUE(view.enabled());
        EXPECT_EQ(c.imagePath(), saved);
        EXPECT_EQ(window.representedFile, saved);
        EXPECT_EQ(c.document().origPhoto(), photo);
        EXPECT_EQ(c.document().paintPreviewImage(), picture);
        EXPECT_EQ(view.image(), picture);
        EXPECT_EQ(Layers(c), before);
        EXPECT_EQ(c.currentEffect(), 2);
    }
}

TEST_F(ProjectTest, AFailedSaveIsReportedAndKeepsTheTitleAndPath) {
    Velora_MacAppDelegate& c = MakeWork();
    const QString photoPath = c.imagePath();
    const QString folder = temp.filePath("folder.vlx");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {temp.filePath("no/such/folder/work.vlx"), folder}) {
        SCOPED_TRACE(path.toStdString());
        window.messages.clear();
        c.saveProjectButton();
        ASSERT_TRUE(projects.chosen);
        projects.chosen(path, temp.path());
        clock.runAll();
        ASSERT_EQ(window.messages.size(), 1);
        EXPECT_TRUE(window.messages[0].startsWith("Cannot save the project document"));
        EXPECT_EQ(c.imagePath(), photoPath);
        EXPECT_EQ(window.representedFile, photoPath);
    }
    EXPECT_EQ(log.back(), "message");
}


// ---- Unsaved changes ----

class UnsavedChangesTest : public ProjectTest {
protected:
    // Runs the event loop (where the export's reports arrive) and the clock
    // until `until` holds; false when it still does not after kWaitLimitMs.
    bool WaitWithTheClock(const std::function<bool()>& until) {
        return WaitUntil([&] {
            clock.runAll();
            return until();
        });
    }

    // A photo opened and rendered, with nothing changed since.
    Velora_MacAppDelegate& MakeOpened(const QString& name = QStringLiteral("start.png")) {
        Velora_MacAppDelegate& c = Make();
        c.applicationDidFinishLaunching();
        clock.runAll();
        OpenAndRender(c, WritePhoto(name, 70, 50));
        EXPECT_FALSE(c.document().isModified());
        EXPECT_FALSE(window.modified);
        return c;
    }

    // The routes that let the open work go: each starts its request; the
    // opened file (a photo, or a project document for the project routes)
    // or the close follows once the work may go.
    enum class Route { OpenPanel, Drop, CommandLine, ProjectPanel, ProjectDrop, Close };

    void Start(Velora_MacAppDelegate& c, Route route, const QString& photo, const QString& project) {
        switch (route) {
            case Route::OpenPanel:
                chooser.chosen = nullptr;
                c.getPhotoButton();
                ASSERT_TRUE(chooser.chosen);
                chooser.chosen(photo, temp.path());
                break;
            case Route::Drop: c.handleDragDropFiles({photo}); break;
            case Route::CommandLine: c.application(photo); break;
            case Route::ProjectPanel:
                projects.chosen = nullptr;
                c.loadProjectButton();
                ASSERT_TRUE(projects.chosen);
                projects.chosen(project, temp.path());
                break;
            case Route::ProjectDrop: c.handleDragDropFiles({project}); break;
            case Route::Close: closeAnswer = c.windowShouldClose(); break;
        }
    }

    // Whether the route went through: the file opened (its path is the
    // work's), or the window was asked to close.
    bool WentThrough(const Velora_MacAppDelegate& c, Route route, const QString& photo, const QString& project) const {
        switch (route) {
            case Route::OpenPanel:
            case Route::Drop:
            case Route::CommandLine: return c.imagePath() == photo;
            case Route::ProjectPanel:
            case Route::ProjectDrop: return c.imagePath() == project;
            case Route::Close: return window.closeRequests > 0;
        }
        return false;
    }

    bool closeAnswer = false;
};

// Every change of what a project document keeps marks the work and the
// title; nothing else does.
TEST_F(UnsavedChangesTest, ChangesMarkTheWorkAndTheTitleOtherCommandsDoNot) {
    using Act = std::function<void(Velora_MacAppDelegate&)>;
    struct Case {
        const char* name;
        Act act;
        bool changes;
    };
    const auto stack = [](Velora_MacAppDelegate& c) -> LayerManager& { return c.document().layerManager(); };
    const Case cases[] = {
        {"stroke", [this](Velora_MacAppDelegate& c) { Stroke(c, 10, 10); }, true},
        {"visibility", [&](Velora_MacAppDelegate& c) { stack(c).SetLayerVisible(0, false); }, true},
        {"opacity", [&](Velora_MacAppDelegate& c) { stack(c).SetLayerOpacity(0, 0.3f); }, true},
        {"mode", [&](Velora_MacAppDelegate& c) { stack(c).SetLayerMode(0, LayerModeMultiply); }, true},
        {"name", [&](Velora_MacAppDelegate& c) { stack(c).RenameLayer(0, "Sky"); }, true},
        {"add", [&](Velora_MacAppDelegate& c) { stack(c).addLayerButton(); }, true},
        {"remove", [&](Velora_MacAppDelegate& c) { stack(c).removeLayerButton(); }, true},
        {"order",
         [&](Velora_MacAppDelegate& c) {
             stack(c).addLayerButton();
             c.document().markSaved();
             stack(c).MoveLayer(1, 0);
         },
         true},
        {"hue-shift sheet",
         [this](Velora_MacAppDelegate& c) {
             Stroke(c, 10, 10);
             c.document().markSaved();
             c.hueShiftDialogOpen();
             c.colorShiftDialogSliderChanged(0.4f);
             clock.runAll();
             c.closeHueShiftDialog();
         },
         true},
        {"start painting over", [](Velora_MacAppDelegate& c) { c.resetPaint(); }, true},
        {"undo",
         [this](Velora_MacAppDelegate& c) {
             Stroke(c, 10, 10);
             c.document().markSaved();
             c.undo();
         },
         true},
        {"another look", [](Velora_MacAppDelegate& c) { c.setActiveEffect(c.effects()[1]); }, true},
        {"look settings", [](Velora_MacAppDelegate& c) { c.effects()[0]->randomizeEffect(); }, true},
        {"export",
         [this](Velora_MacAppDelegate& c) {
             c.savePhotoButton();
             clock.runAll();
             ASSERT_TRUE(exportChooser.finished);
             exportChooser.Choose(temp.filePath("out.png"), ExportOptions{ExportType::Png});
             clock.runAll();
             EXPECT_TRUE(c.applicationShouldTerminate());
         },
         false},
        {"zoom",
         [this](Velora_MacAppDelegate& c) {
             view.zoom = 3.0f;
             c.invalidateCursorRects();
         },
         false},
        {"brush settings",
         [](Velora_MacAppDelegate& c) {
             c.brushSizeSliderChanged(80);
             c.opacitySliderChanged(20);
             c.paintSegmentChanged(BrushModeErase);
             c.increaseBrushSize();
             c.colorChipPressed(SxRgbaBytes{255, 1, 2, 3});
             c.docKeyPressed("O");
         },
         false},
        {"selective colour",
         [](Velora_MacAppDelegate& c) {
             c.selectiveColorButtonPressed();
             c.selectiveColorHueSliderChanged(10.0f);
             c.closeSelectiveColorWindow();
             c.selectiveColorClearButtonPressed();
         },
         false},
        {"original and render",
         [this](Velora_MacAppDelegate& c) {
             c.showOriginal();
             c.hideOriginal();
             c.redrawPreview();
             c.dirtyAllLayers();
             clock.runAll();
         },
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        controller.reset();
        window.modified = false;
        Velora_MacAppDelegate& c = MakeOpened();
        k.act(c);
        clock.runAll();
        EXPECT_EQ(c.document().isModified(), k.changes);
        EXPECT_EQ(window.modified, k.changes);
    }
}

// The same look settings again are no change; other ones are, until saved.
TEST_F(UnsavedChangesTest, TheLookCountsByItsSettings) {
    Velora_MacAppDelegate& c = MakeOpened();
    const QString kept = c.effects()[0]->getEffectPresetForSave();
    c.effects()[0]->randomizeEffect();
    clock.runAll();
    ASSERT_NE(c.effects()[0]->getEffectPresetForSave(), kept);
    EXPECT_TRUE(window.modified);
    c.effects()[0]->loadEffectPresetString(kept);
    clock.runAll();
    EXPECT_FALSE(window.modified) << "back to the settings it was opened with";
    c.setActiveEffect(c.effects()[2]);
    EXPECT_TRUE(window.modified);
    SaveAs(c, "look.vlx");
    EXPECT_FALSE(window.modified);
    EXPECT_FALSE(c.document().isModified());
    // Opening the document again: nothing changed.
    c.application(temp.filePath("look.vlx"));
    clock.runAll();
    EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join("\n").toStdString();
    EXPECT_EQ(c.currentEffect(), 2);
    EXPECT_FALSE(c.document().isModified());
    EXPECT_FALSE(window.modified);
    EXPECT_TRUE(window.questions.isEmpty());
}

// Undo or redo back to the state saved in the project document clears the
// title's mark and the question; moving away from it sets them again. A
// photo never saved has no such state once it changed.
TEST_F(UnsavedChangesTest, UndoAndRedoBackToTheSavedStateClearTheMarkAndTheQuestion) {
    window.answer = UnsavedChangesAnswer::Cancel;
    Velora_MacAppDelegate& c = MakeOpened("kept.png");
    const auto step = [&](void (Velora_MacAppDelegate::*command)()) {
        (c.*command)();
        clock.runAll();
    };
    Stroke(c, 10, 10);
    EXPECT_TRUE(window.modified);
    step(&Velora_MacAppDelegate::undo);
    EXPECT_TRUE(window.modified) << "the photo as opened is kept in no project document";
    step(&Velora_MacAppDelegate::redo);
    const QString project = SaveAs(c, "kept.vlx");
    EXPECT_FALSE(window.modified);

    Stroke(c, 30, 20);
    EXPECT_TRUE(window.modified);
    step(&Velora_MacAppDelegate::undo);
    EXPECT_FALSE(window.modified) << "back to the saved state";
    EXPECT_TRUE(c.windowShouldClose());
    EXPECT_TRUE(window.questions.isEmpty());
    step(&Velora_MacAppDelegate::redo);
    EXPECT_TRUE(window.modified);
    EXPECT_FALSE(c.windowShouldClose());
    EXPECT_EQ(window.questions.size(), 1);
    step(&Velora_MacAppDelegate::undo);
    step(&Velora_MacAppDelegate::undo);
    EXPECT_TRUE(window.modified) << "before the saved state";
    step(&Velora_MacAppDelegate::redo);
    EXPECT_FALSE(window.modified);

    // The project document opened again: its state as opened is the saved one.
    c.application(project);
    clock.runAll();
    ASSERT_EQ(c.imagePath(), project);
    EXPECT_EQ(window.questions.size(), 1) << "nothing was unsaved";
    Stroke(c, 40, 30);
    EXPECT_TRUE(window.modified);
    step(&Velora_MacAppDelegate::undo);
    EXPECT_FALSE(window.modified);
    EXPECT_FALSE(c.document().isModified());
}

TEST_F(UnsavedChangesTest, NothingIsAskedWhenNothingChanged) {
    Velora_MacAppDelegate& c = MakeOpened();
    Stroke(c, 10, 10);
    const QString project = SaveAs(c, "kept.vlx");
    const QString photo = WritePhoto("next.png");
    for (Route route : {Route::OpenPanel, Route::Drop, Route::CommandLine, Route::ProjectPanel, Route::ProjectDrop}) {
        SCOPED_TRACE(int(route));
        Start(c, route, photo, project);
        clock.runAll();
        EXPECT_TRUE(WentThrough(c, route, photo, project));
        EXPECT_FALSE(c.document().isModified());
    }
    // Painted before the first open: no photo, nothing to keep.
    EXPECT_TRUE(c.windowShouldClose());
    EXPECT_TRUE(window.questions.isEmpty());
    EXPECT_EQ(window.closeRequests, 0);
}

// Every route asks once and does what the answer says: Cancel keeps the
// work, Don't Save lets it go, Save writes the project document first (the
// open one again, or through Save As for work not yet kept in one) and goes
// on once it is written.
TEST_F(UnsavedChangesTest, EveryRouteAsksOnceAndFollowsTheAnswer) {
    const QString photo = WritePhoto("next.png", 40, 30);
    for (Route route : {Route::OpenPanel, Route::Drop, Route::CommandLine, Route::ProjectPanel, Route::ProjectDrop,
                        Route::Close}) {
        for (UnsavedChangesAnswer answer :
             {UnsavedChangesAnswer::Cancel, UnsavedChangesAnswer::DontSave, UnsavedChangesAnswer::Save}) {
            for (bool keptBefore : {false, true}) {
                SCOPED_TRACE(testing::Message() << "route " << int(route) << " answer " << int(answer)
                                                << (keptBefore ? " saved before" : " never saved"));
                controller.reset();
                window = FakeWindow(&log);
                window.answer.reset();
                Velora_MacAppDelegate& c = MakeOpened("work.png");
                // A project document to open, then the work to keep.
                const QString project = SaveAs(c, "other.vlx");
                OpenAndRender(c, WritePhoto("work.png", 70, 50));
                const QString kept = keptBefore ? SaveAs(c, "work.vlx") : temp.filePath("work.png");
                Stroke(c, 12, 12);
                ASSERT_TRUE(window.modified);
                const std::vector<LayerState> before = Layers(c);

                Start(c, route, photo, project);
                ASSERT_EQ(window.questions, QStringList{QFileInfo(kept).fileName()});
                // Asked once: another route meanwhile asks nothing more.
                c.handleDragDropFiles({photo});
                EXPECT_EQ(window.questions.size(), 1);
                EXPECT_TRUE(c.unsavedQuestionOpen());

                projects.chosen = nullptr;
                window.Answer(answer);
                EXPECT_FALSE(c.unsavedQuestionOpen());
                const QString saveAs = temp.filePath("answer.vlx");
                QFile::remove(saveAs);
                if (answer == UnsavedChangesAnswer::Save && !keptBefore) {
                    // Save As: the panel first; nothing goes on before the write.
                    ASSERT_TRUE(projects.chosen);
                    EXPECT_EQ(projects.proposedName, QStringLiteral("work"));
                    projects.chosen(saveAs, temp.path());
                } else {
                    EXPECT_FALSE(projects.chosen);
                }
                if (answer == UnsavedChangesAnswer::Save) {
                    // The write is deferred behind the overlay; the route waits for it.
                    EXPECT_FALSE(WentThrough(c, route, photo, project));
                    clock.advance(0.125);
                    const QString written = keptBefore ? kept : saveAs;
                    EXPECT_TRUE(QFile::exists(written));
                    ASSERT_TRUE(ReadProjectFile(written.toStdString()).status.ok());
                }
                clock.runAll();
                const bool through = answer != UnsavedChangesAnswer::Cancel;
                EXPECT_EQ(WentThrough(c, route, photo, project), through);
                EXPECT_EQ(window.closeRequests, route == Route::Close && through ? 1 : 0);
                if (!through) {
                    EXPECT_EQ(c.imagePath(), kept);
                    EXPECT_EQ(Layers(c), before);
                    EXPECT_TRUE(window.modified);
                }
                if (route == Route::Close) {
                    EXPECT_FALSE(closeAnswer);
                    // The window closes once the controller lets it (Cancel: asked again).
                    EXPECT_EQ(c.windowShouldClose(), through);
                } else if (through) {
                    EXPECT_FALSE(window.modified);
                }
                EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join("\n").toStdString();
            }
        }
    }
}

// A Save that does not end in a written document keeps the work and what
// waited for it: a cancelled panel, a failed write.
TEST_F(UnsavedChangesTest, ACancelledOrFailedSaveKeepsTheWork) {
    window.answer = UnsavedChangesAnswer::Save;
    Velora_MacAppDelegate& c = MakeOpened("work.png");
    Stroke(c, 12, 12);
    const QString photo = WritePhoto("next.png", 40, 30);

    // The Save As panel cancelled (it never answers): nothing opens, and a
    // later Save of the user's own does not open it either.
    c.handleDragDropFiles({photo});
    ASSERT_TRUE(projects.chosen);
    projects.chosen = nullptr;
    clock.runAll();
    EXPECT_EQ(c.imagePath(), temp.filePath("work.png"));
    c.saveProjectMenu();
    ASSERT_TRUE(projects.chosen);
    projects.chosen(temp.filePath("mine.vlx"), temp.path());
    clock.runAll();
    EXPECT_EQ(c.imagePath(), temp.filePath("mine.vlx"));
    EXPECT_FALSE(window.modified);

    // A failed write: reported, and neither the open nor the close goes on.
    Stroke(c, 30, 20);
    // The open document's place is taken by a folder: its writes fail.
    ASSERT_TRUE(QFile::remove(temp.filePath("mine.vlx")));
    ASSERT_TRUE(QDir().mkpath(temp.filePath("mine.vlx")));
    for (Route route : {Route::Drop, Route::Close}) {
        SCOPED_TRACE(int(route));
        projects.chosen = nullptr;
        window.messages.clear();
        Start(c, route, photo, QString());
        clock.runAll();
        ASSERT_EQ(window.messages.size(), 1);
        EXPECT_TRUE(window.messages[0].startsWith("Cannot save the project document"));
        EXPECT_EQ(c.imagePath(), temp.filePath("mine.vlx"));
        EXPECT_TRUE(window.modified);
        EXPECT_EQ(window.closeRequests, 0);
        EXPECT_FALSE(projects.chosen) << "saved where it is kept, without a panel";
    }
    EXPECT_FALSE(c.windowShouldClose()) << "asked again";
}

// What is asked while a save waits for its overlay is carried out after the
// save, as after any save: the document is written first (a Save As of an
// unchanged photo, a Save of a changed project), then the close asks
// nothing for the work it keeps and the window is asked once to close; an
// open goes on without a question. A save that fails shows its message, and
// neither the close nor the open goes on.
TEST_F(UnsavedChangesTest, WhatIsAskedWhileASaveWaitsFollowsTheWrittenSave) {
    enum class Save { AsOfAnUnchangedPhoto, OfAChangedProject };
    for (Save save : {Save::AsOfAnUnchangedPhoto, Save::OfAChangedProject}) {
        for (Route route : {Route::Close, Route::Drop, Route::ProjectDrop}) {
            for (bool fails : {false, true}) {
                SCOPED_TRACE(testing::Message() << (save == Save::OfAChangedProject ? "save" : "save as") << ", route "
                                                << int(route) << (fails ? ", failing" : ""));
                controller.reset();
                window = FakeWindow(&log);
                window.answer.reset();  // a question stays open, and is seen
                QFile::remove(temp.filePath("new.vlx"));
                QDir(temp.filePath("work.vlx")).removeRecursively();
                Velora_MacAppDelegate& c = MakeOpened("work.png");
                const QString project = SaveAs(c, "other.vlx");
                OpenAndRender(c, WritePhoto("work.png", 70, 50));
                const QString photo = WritePhoto("next.png", 40, 30);
                QString target;
                if (save == Save::OfAChangedProject) {
                    target = SaveAs(c, "work.vlx");
                    Stroke(c, 12, 12);
                    ASSERT_TRUE(window.modified);
                    // Written again where it is kept, which is seen; a folder
                    // in its place makes the write fail.
                    ASSERT_TRUE(QFile::remove(target));
                    if (fails) {
                        ASSERT_TRUE(QDir().mkpath(target));
                    }
                    c.saveProjectMenu();
                } else {
                    ASSERT_FALSE(window.modified);
                    target = temp.filePath(fails ? "no such folder/new.vlx" : "new.vlx");
                    projects.chosen = nullptr;
                    c.saveProjectButton();
                    ASSERT_TRUE(projects.chosen);
                    projects.chosen(target, temp.path());
                }
                const QString before = c.imagePath();
                // 20 ms later, while the overlay has not yet had its time.
                clock.advance(0.02);
                Start(c, route, photo, project);
                if (route == Route::Close) {
                    EXPECT_FALSE(closeAnswer);
                    EXPECT_FALSE(c.windowShouldClose()) << "asked again meanwhile";
                }
                EXPECT_TRUE(window.questions.isEmpty());
                EXPECT_EQ(window.closeRequests, 0);
                EXPECT_EQ(c.imagePath(), before);
                EXPECT_FALSE(QFileInfo(target).isFile());

                clock.advance(0.105);
                EXPECT_EQ(QFileInfo(target).isFile(), !fails) << "written at the overlay's time";
                clock.runAll();
                EXPECT_TRUE(window.questions.isEmpty()) << window.questions.join("\n").toStdString();
                if (fails) {
                    ASSERT_EQ(window.messages.size(), 1);
                    EXPECT_TRUE(window.messages[0].startsWith("Cannot save the project document"));
                    EXPECT_EQ(window.closeRequests, 0);
                    EXPECT_EQ(c.imagePath(), before) << "nothing opened";
                    EXPECT_EQ(window.modified, save == Save::OfAChangedProject);
                    continue;
                }
                EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join("\n").toStdString();
                ASSERT_TRUE(ReadProjectFile(target.toStdString()).status.ok());
                EXPECT_FALSE(window.modified);
                if (route == Route::Close) {
                    EXPECT_EQ(window.closeRequests, 1);
                    EXPECT_EQ(c.imagePath(), target);
                    EXPECT_TRUE(c.windowShouldClose());
                } else {
                    EXPECT_EQ(window.closeRequests, 0);
                    // The open's own path, not the saved document's.
                    EXPECT_TRUE(WentThrough(c, route, photo, project)) << c.imagePath().toStdString();
                    EXPECT_TRUE(c.document().hasPhoto());
                }
            }
        }
    }
}

// Quit, Save in the question, and Quit again while that save waits: one
// close once the document is written, and no second question.
TEST_F(UnsavedChangesTest, QuitAgainWhileTheQuestionsSaveWaitsClosesOnce) {
    window.answer.reset();
    Velora_MacAppDelegate& c = MakeOpened("work.png");
    const QString kept = SaveAs(c, "work.vlx");
    Stroke(c, 12, 12);
    EXPECT_FALSE(c.windowShouldClose());
    ASSERT_EQ(window.questions.size(), 1);
    window.Answer(UnsavedChangesAnswer::Save);
    clock.advance(0.02);
    EXPECT_FALSE(c.windowShouldClose());
    EXPECT_FALSE(c.windowShouldClose());
    EXPECT_EQ(window.questions.size(), 1);
    EXPECT_EQ(window.closeRequests, 0);
    clock.runAll();
    EXPECT_EQ(window.closeRequests, 1);
    EXPECT_FALSE(window.modified);
    EXPECT_TRUE(ReadProjectFile(kept.toStdString()).status.ok());
    EXPECT_TRUE(c.windowShouldClose());
    EXPECT_EQ(window.questions.size(), 1);
}

// Quit while an export is written: the overlay says so and the window
// closes once the file is complete; a failed write keeps the window.
TEST_F(UnsavedChangesTest, CloseWaitsForExportsWithTheOverlay) {
    Velora_MacAppDelegate& c = MakeOpened();
    const auto exportTo = [&](const QString& path) {
        c.savePhotoButton();
        clock.runAll();
        ASSERT_TRUE(exportChooser.finished);
        exportChooser.Choose(path, ExportOptions{ExportType::Png});
        clock.runAll();
    };
    {
        HeldWrites held;
        exportTo(temp.filePath("big.png"));
        ASSERT_EQ(c.exportQueue().pending(), 1);
        log.clear();
        EXPECT_FALSE(c.windowShouldClose());
        EXPECT_EQ(log.front(), "hud Finishing Export...");
        EXPECT_NE(Find(log, "control.GetPhotoButton=off"), -1);
        EXPECT_FALSE(view.enabled());
        // Asked again meanwhile: still waiting, the overlay stays.
        log.clear();
        EXPECT_FALSE(c.windowShouldClose());
        EXPECT_TRUE(log.empty());
        HeldWrites::Open();
        ASSERT_TRUE(WaitWithTheClock([&] { return window.closeRequests > 0; }));
    }
    EXPECT_EQ(window.closeRequests, 1);
    EXPECT_EQ(log.back(), "killHUD");
    EXPECT_TRUE(QFile::exists(temp.filePath("big.png")));
    EXPECT_TRUE(c.windowShouldClose());

    // A write that fails while the close waits: the message, the window stays.
    window.closeRequests = 0;
    {
        HeldWrites held;
        exportTo(temp.filePath("no such folder/lost.png"));  // its write fails
        log.clear();
        EXPECT_FALSE(c.windowShouldClose());
        HeldWrites::Open();
        ASSERT_TRUE(WaitWithTheClock(
            [&] { return !window.messages.isEmpty() && clock.pending() == 0 && c.exportQueue().pending() == 0; }));
    }
    ASSERT_EQ(window.messages.size(), 1);
    EXPECT_EQ(window.closeRequests, 0);
    EXPECT_TRUE(view.enabled());
    EXPECT_EQ(log[size_t(Find(log, "killHUD")) + 1], "control.GetPhotoButton=on") << "the controls are back";
    EXPECT_TRUE(c.windowShouldClose());
}

// Quit 0.1 s after the panel closed, before the render that follows every
// export: the overlay stays through the wait (that render would have
// hidden it), and no render holds up the close; after a failed write the
// work gets the render that was left out.
TEST_F(UnsavedChangesTest, AQuitRightAfterTheExportPanelKeepsTheOverlayAndRendersNothingMeanwhile) {
    Velora_MacAppDelegate& c = MakeOpened();
    const struct {
        const char* name;
        QString path;
        bool writes;
    } cases[] = {
        {"written", temp.filePath("big.png"), true},
        {"failed", temp.filePath("no such folder/lost.png"), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        window.closeRequests = 0;
        window.messages.clear();
        HeldWrites held;
        c.savePhotoButton();
        clock.runAll();
        ASSERT_TRUE(exportChooser.finished);
        exportChooser.Choose(k.path, ExportOptions{ExportType::Png});
        clock.advance(0.1);
        log.clear();
        EXPECT_FALSE(c.windowShouldClose());
        EXPECT_EQ(log.front(), "hud Finishing Export...");
        clock.advance(0.1);  // past the render's time
        clock.runAll();
        EXPECT_EQ(Find(log, "killHUD"), -1) << "the overlay stays";
        EXPECT_EQ(Find(log, "view.updateDisplay"), -1) << "nothing is rendered";
        HeldWrites::Open();
        ASSERT_TRUE(WaitWithTheClock([&] {
            return window.closeRequests > 0 || (!window.messages.isEmpty() && c.exportQueue().pending() == 0);
        }));
        EXPECT_EQ(QFile::exists(k.path), k.writes);
        EXPECT_EQ(window.closeRequests, k.writes ? 1 : 0);
        ASSERT_NE(Find(log, "killHUD"), -1);
        if (k.writes) {
            EXPECT_EQ(log.back(), "killHUD");
            EXPECT_TRUE(c.windowShouldClose());
        } else {
            // The window stays with the message; the render left out follows.
            const int hidden = Find(log, "killHUD");
            clock.runAll();
            EXPECT_NE(Find(log, "killHUD", hidden + 1), -1) << "rendered";
        }
    }
}

// After an open's first picture, the fresh photo-sized buffers that the
// first look switch and the first change of a layer take are made ready on
// a worker; the switch takes its new buffers from them, and what is left
// goes with the controller.
TEST_F(ControllerTest, FirstPictureMakesReadyTheBuffersTheFirstActionsTake) {
    SxDropReadyPixels();
    Velora_MacAppDelegate& c = Make();
    // 2048 x 2048 colour pixels are 16 MiB, the smallest buffer made ready
    // (the grey ones of this size are smaller: none).
    OpenAndRender(c, WritePhoto("large.png", 2048, 2048));
    c.waitForBuffersAhead();
    const size_t colour = size_t(2048) * 2048 * 4;
    // Two of them become the paint buffers of the first strokes, still
    // transparent, once the main thread sees them made. Beside them, the
    // memory of the first strokes' undo tiles.
    clock.runAll();
    const size_t tiles = UndoTilePool::kChunkBytes;
    EXPECT_EQ(SxReadyPixelBuffers(tiles), 1);
    EXPECT_EQ(SxReadyPixelBytes(), 3 * colour + tiles);
    const SxImageRgbaBytes* paint = c.document().layerManager().getPaintLayer();
    ASSERT_TRUE(paint);
    // Its pages are in memory already (looked at before anything reads them).
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(paint->pixels) & ~uintptr_t(page - 1);
    const size_t length = colour + (reinterpret_cast<uintptr_t>(paint->pixels) - start);
    std::vector<unsigned char> resident((length + page - 1) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(start), length, resident.data()), 0);
    EXPECT_TRUE(std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }))
        << "the first strokes' paint buffer waits for no page";
    const auto* bytes = reinterpret_cast<const uint8_t*>(paint->pixels);
    EXPECT_TRUE(std::all_of(bytes, bytes + colour, [](uint8_t b) { return b == 0; }));
    c.setActiveEffect(c.effects()[1]);
    c.redrawPreview();
    ASSERT_TRUE(c.document().paintPreviewImage());
    EXPECT_EQ(SxReadyPixelBytes(), colour + tiles) << "the look's picture and working copy came from them";
    controller.reset();
    EXPECT_EQ(SxReadyPixelBytes(), 0u);
}

// The plan of the next actions names what they take fresh: once it is made
// ready after an open's first picture in one look, a switch to any other
// look, a stroke and its undo find a ready buffer for every allocation of a
// length the plan names.
TEST_F(ControllerTest, TheNextActionsFindEveryBufferOfAPlannedLengthReady) {
    // The grey images of a look are mappings of their own from this size on.
    const int side = 4096;
    const QString photo = WritePhoto("large.png", side, side), small = WritePhoto("small.png");
    const size_t looks = Make().effects().size();
    ASSERT_GE(looks, 2u);
    for (size_t first = 0; first < looks; ++first) {
        for (size_t then = 0; then < looks; ++then) {
            if (then == first) continue;
            SCOPED_TRACE(testing::Message() << "look " << first << ", then look " << then);
            SxDropReadyPixels();
            Velora_MacAppDelegate& c = Make();
            // Every look renders a small picture first: the working images
            // the looks keep are of another size.
            c.setActiveEffect(c.effects()[then]);
            OpenAndRender(c, small);
            c.setActiveEffect(c.effects()[first]);
            c.redrawPreview();
            OpenAndRender(c, photo);
            MissedReadyBuffers missed(c.document().nextActionsPlan());
            c.setActiveEffect(c.effects()[then]);
            c.redrawPreview();
            ASSERT_TRUE(c.document().paintPreviewImage());
            Stroke(c, 100, 100);
            clock.runAll();
            c.undo();
            clock.runAll();
            EXPECT_EQ(missed.count(), 0);
        }
    }
    SxDropReadyPixels();
}

// A stroke that used up the undo tiles' memory made ready has it made ready
// again on a worker after its end, so that the next stroke as large finds
// it mapped in too.
TEST_F(ControllerTest, AStrokesEndMakesReadyTheNextStrokesTileMemory) {
    SxDropReadyPixels();
    Velora_MacAppDelegate& c = Make();
    // 20 x 17 tiles: a zigzag over the whole picture keeps more than a chunk's worth.
    const int width = 20 * UndoTiles::kTileSize, height = 17 * UndoTiles::kTileSize;
    OpenAndRender(c, WritePhoto("large.png", width, height));
    c.waitForBuffersAhead();
    clock.runAll();
    const size_t chunk = UndoTilePool::kChunkBytes;
    ASSERT_EQ(SxReadyPixelBuffers(chunk), 1) << "made ready for the first stroke";
    c.brushSizeSliderChanged(5);
    c.mouseClick(QPointF(20, 20));
    for (int row = 0; row < 18; ++row)
        c.mouseDrag(QPointF(row % 2 == 0 ? width - 20 : 20, 20 + row * (height - 40) / 17));
    c.mouseRelease(QPointF(20, height - 20));
    const Document& document = c.document();
    ASSERT_GT(document.undoHistory().ChangeAt(document.undoHistory().current()).tileCount(),
              UndoTilePool::kSlotsPerChunk);
    EXPECT_EQ(SxReadyPixelBuffers(chunk), 0) << "the stroke took it";
    ASSERT_GT(c.document().strokeMemoryWanted(), 0);
    clock.runAll();  // the worker starts after the stroke's frame
    c.waitForBuffersAhead();
    EXPECT_EQ(c.document().strokeMemoryWanted(), 0);
    EXPECT_GE(SxReadyPixelBuffers(chunk), 1);
    controller.reset();
    EXPECT_EQ(SxReadyPixelBytes(), 0u);
}

}  // namespace
