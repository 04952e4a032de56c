// The main window on the offscreen platform: mouse and keys reach the
// controller through the document view, the header, the tabs and the menus;
// the document-busy state switches the controls off and on.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QRegularExpression>
#include <QSet>
#include <QImage>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <optional>

#include "App/DocumentView.h"
#include "App/ExportPanel.h"
#include "App/LayerManagerView.h"
#include "App/MainWindow.h"
#include "App/PanelTabs.h"
#include "App/ProgressOverlay.h"
#include "App/SheetDialogs.h"
#include "App/SavePresetSheet.h"
#include "App/Velora_MacAppDelegate.h"
#include "Effects/GenericEffectController.h"
#include "Effects/PresetCategoryList.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"

namespace {

// The texts the progress overlay showed, each time it was shown: however
// briefly it shows on a loaded machine, its Show event is seen.
class OverlayShows : public QObject {
public:
    explicit OverlayShows(ProgressOverlay* overlay) : overlay_(overlay) { overlay_->installEventFilter(this); }
    ~OverlayShows() override { overlay_->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) texts << overlay_->text();
        return false;
    }
    QStringList texts;

private:
    ProgressOverlay* overlay_;
};

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApplication();
    }

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // The effects copy their presets under the data folder and read the
        // stored version from the settings: both go to the temporary folder.
        RedirectUserFolders(temp.path());
        window = std::make_unique<MainWindow>();
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitLimitMs));
        window->controller()->applicationDidFinishLaunching();
    }

    void OpenPhoto() {
        QImage image(120, 90, QImage::Format_RGB32);
        image.fill(qRgb(200, 120, 40));
        const QString path = temp.filePath("photo.png");
        ASSERT_TRUE(image.save(path));
        window->controller()->application(path);
        ASSERT_TRUE(window->controller()->documentBusy());
        ASSERT_TRUE(WaitUntil([&] { return !window->controller()->documentBusy(); }));
        ASSERT_TRUE(window->controller()->document().paintPreviewImage());
    }

    // The menu command of that text.
    QAction* ActionNamed(const QString& text) const {
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }

    QPoint ViewPoint(double x, double y) const {
        return window->documentView()->documentToLocal(QPointF(x, y)).toPoint();
    }

    QTemporaryDir temp;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, TheWindowHasItsHeaderMenusAndLayersTab) {
    EXPECT_EQ(window->header()->height(), MainWindow::kHeaderHeight);
    EXPECT_EQ(window->openAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(window->undoAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(window->redoAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // The Layers tab opens a moment after launch.
    ASSERT_TRUE(WaitUntil([&] { return window->sidePanels()->layerManager()->isVisible(); }));
    EXPECT_EQ(window->tabButtons()->buttonImage(PanelTab::Layers), "tab-layers-active.png");
    EXPECT_NE(window->documentView()->image(), nullptr);  // the start picture
    // The effect's controls sit in the Adjust panel.
    QTest::mouseClick(window->tabButtons()->button(PanelTab::Adjust), Qt::LeftButton);
    EXPECT_TRUE(window->sidePanels()->effectControls()->isVisible());
    EXPECT_NE(window->sidePanels()->effectControls()->contentView(), nullptr);
    EXPECT_FALSE(window->sidePanels()->layerManager()->isVisible());
    QTest::mouseClick(window->tabButtons()->button(PanelTab::Borders), Qt::LeftButton);
    for (int i = 0; i < kSidePanelCount; ++i) EXPECT_FALSE(window->sidePanels()->panel(SidePanel(i))->isVisible());
}

// Export, Save Project, Save Project As, Start Painting Over and Save
// Preset wait for a photo, and are there once one is open.
TEST_F(MainWindowTest, TheCommandsOnThePhotoWaitForOne) {
    const std::pair<const char*, QAction*> commands[] = {{"export", window->exportAction()},
                                                         {"save", window->saveProjectAction()},
                                                         {"save as", window->saveProjectAsAction()},
                                                         {"start over", ActionNamed("Start Painting Over")}};
    const auto expectAll = [&](bool enabled) {
        for (const auto& [name, action] : commands) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(action);
            EXPECT_EQ(action->isEnabled(), enabled);
        }
    };
    // The Style panel's Save Preset button with them, whether the panel is
    // built before the photo opens or after.
    QPushButton* savePreset = window->savePresetButton();
    expectAll(false);
    EXPECT_FALSE(savePreset->isEnabled());
    // The launch's own steps leave them off.
    ASSERT_TRUE(WaitUntil([&] { return window->scheduler().pending() == 0; }));
    window->controller()->enableMainButtons();
    expectAll(false);
    EXPECT_FALSE(savePreset->isEnabled());
    OpenPhoto();
    expectAll(true);
    EXPECT_TRUE(savePreset->isEnabled());

    auto afterPhoto = std::make_unique<MainWindow>();
    afterPhoto->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(afterPhoto.get(), kWaitLimitMs));
    afterPhoto->controller()->applicationDidFinishLaunching();
    afterPhoto->controller()->application(temp.filePath("photo.png"));
    ASSERT_TRUE(WaitUntil([&] { return !afterPhoto->controller()->documentBusy(); }));
    EXPECT_TRUE(afterPhoto->savePresetButton()->isEnabled()) << "built once a photo is open";
}

TEST_F(MainWindowTest, BusyWhileOpeningThenMouseAndKeysReachTheController) {
    Velora_MacAppDelegate* c = window->controller();
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(qRgb(30, 160, 90));
    const QString path = temp.filePath("first.png");
    ASSERT_TRUE(image.save(path));
    const OverlayShows shows(window->progressOverlay());
    c->application(path);
    EXPECT_FALSE(window->control(MainControl::GetPhotoButton)->isEnabled());
    EXPECT_FALSE(window->layersView()->isEnabled());
    EXPECT_FALSE(window->undoAction()->isEnabled());
    EXPECT_TRUE(window->progressOverlay()->isHidden());  // shown once the photo is taken over
    ASSERT_TRUE(WaitUntil([&] { return !c->documentBusy(); }));
    EXPECT_EQ(shows.texts.value(0), QStringLiteral("Rendering Velora..."));
    EXPECT_TRUE(window->progressOverlay()->isHidden());
    EXPECT_TRUE(window->control(MainControl::GetPhotoButton)->isEnabled());
    EXPECT_TRUE(window->control(MainControl::BrushSizeSlider)->isEnabled());
    EXPECT_TRUE(window->control(MainControl::SaveButton)->isEnabled());
    EXPECT_TRUE(window->exportAction()->isEnabled());
    EXPECT_TRUE(window->layersView()->isEnabled());
    EXPECT_TRUE(window->documentView()->enabled());
    EXPECT_EQ(window->documentView()->image(), c->document().paintPreviewImage());

    // A left-button stroke on the view records an undo state.
    DocumentView* view = window->documentView();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, ViewPoint(30, 30));
    QTest::mouseMove(view, ViewPoint(60, 40));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, ViewPoint(60, 40));
    EXPECT_EQ(c->document().undoHistory().count(), 2);
    // The right button does not paint.
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, ViewPoint(30, 30));
    EXPECT_EQ(c->document().undoHistory().count(), 2);

    // Keys: "e" chooses the eraser, "]" a larger brush.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_E);
    EXPECT_EQ(window->brushModeGroup()->checkedId(), 2);
    EXPECT_EQ(window->opacitySlider()->value(), 100);
    QTest::keyClick(view, Qt::Key_B);
    EXPECT_EQ(window->brushModeGroup()->checkedId(), 0);
    QTest::keyClick(view, Qt::Key_BracketRight);
    EXPECT_EQ(window->brushSizeSlider()->value(), 55);
    EXPECT_FLOAT_EQ(c->document().paintSettings().brushSize, 0.55f);

    // The slider and the mode buttons act on the document.
    window->brushSizeSlider()->setValue(20);
    EXPECT_FLOAT_EQ(c->document().paintSettings().brushSize, 0.2f);
    window->brushModeGroup()->button(1)->click();
    EXPECT_EQ(c->document().paintSettings().brushMode, 1);

    // Undo through the menu's shortcut, then the picture is recomposed.
    window->activateWindow();
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(c->document().undoHistory().current(), 0);
    ASSERT_TRUE(WaitUntil([&] { return window->progressOverlay()->isHidden(); }));
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(c->document().undoHistory().current(), 1);
}

TEST_F(MainWindowTest, OriginalButtonShowsThePhotoWhileHeld) {
    OpenPhoto();
    Velora_MacAppDelegate* c = window->controller();
    auto* original = qobject_cast<QAbstractButton*>(window->control(MainControl::OriginalButton));
    ASSERT_TRUE(original);
    QTest::mousePress(original, Qt::LeftButton);
    EXPECT_EQ(window->documentView()->image(), c->document().origPhoto());
    QTest::mouseRelease(original, Qt::LeftButton);
    EXPECT_EQ(window->documentView()->image(), c->document().paintPreviewImage());
}

TEST_F(MainWindowTest, SheetsOpenWindowModalFromTheirCommandsAndEndWithDone) {
    Velora_MacAppDelegate* c = window->controller();
    // Nothing to change before a photo: the commands are off.
    EXPECT_FALSE(window->hueShiftAction()->isEnabled());
    EXPECT_FALSE(window->saturationAction()->isEnabled());
    EXPECT_FALSE(window->control(MainControl::SelectiveColorButton)->isEnabled());
    OpenPhoto();
    ASSERT_TRUE(window->hueShiftAction()->isEnabled());
    EXPECT_TRUE(window->control(MainControl::SelectiveColorButton)->isEnabled());

    struct Case {
        QAction* action;
        std::function<AdjustmentSheetDialog*()> dialog;
        const LayerAdjustmentSheet& sheet;
    } cases[] = {
        {window->hueShiftAction(), [&] { return window->hueShiftDialog(); }, c->hueShiftSheet()},
        {window->saturationAction(), [&] { return window->saturationDialog(); }, c->saturationSheet()},
    };
    for (const Case& k : cases) {
        const int states = c->document().undoHistory().count();
        k.action->trigger();
        AdjustmentSheetDialog* dialog = k.dialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->slider()->value(), 0);
        EXPECT_FALSE(window->hueShiftAction()->isEnabled());
        EXPECT_FALSE(window->saturationAction()->isEnabled());
        dialog->slider()->setValue(40);
        EXPECT_FLOAT_EQ(k.sheet.value(), 0.4f);
        ASSERT_TRUE(WaitUntil([&] { return !k.sheet.recompositionPending(); }));
        // Escape ends the sheet as Done does: there is no cancel.
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(k.sheet.isOpen());
        EXPECT_EQ(c->document().undoHistory().count(), std::min(states + 1, UndoHistory::kMaxStates));
        EXPECT_TRUE(window->hueShiftAction()->isEnabled());
    }

    // Selective colour: the sheet, then the red frame until cleared.
    QTest::mouseClick(window->control(MainControl::SelectiveColorButton), Qt::LeftButton);
    SelectiveColorDialog* selective = window->selectiveColorDialog();
    ASSERT_TRUE(selective);
    EXPECT_TRUE(selective->isVisible());
    EXPECT_EQ(selective->hueSlider()->value(), 50);
    EXPECT_FALSE(selective->sampleView()->pixmap().isNull());
    EXPECT_EQ(selective->sampleView()->pixmap().width(), 641);
    selective->thresholdSlider()->setValue(0);
    EXPECT_EQ(c->document().selectiveColorThreadhold(), 0.0f);
    QTest::keyClick(selective, Qt::Key_Return);
    EXPECT_FALSE(selective->isVisible());
    EXPECT_TRUE(window->selectiveColorHUD()->isVisible());
    ASSERT_TRUE(c->document().thresholdImage());
    EXPECT_EQ(c->document().thresholdImage()->width, 120);
    QTest::mouseClick(window->control(MainControl::SelectiveColorClearButton), Qt::LeftButton);
    EXPECT_FALSE(window->selectiveColorHUD()->isVisible());
    EXPECT_EQ(c->document().thresholdImage(), nullptr);
}

TEST_F(MainWindowTest, ControlsShownFromTheDocumentDoNotActAgain) {
    OpenPhoto();
    Velora_MacAppDelegate* c = window->controller();
    const DocumentPaintSettings before = c->document().paintSettings();
    const SxBrush* brush = c->document().currentBrush();
    window->showBrushSize(80);
    window->showPaintOpacity(10);
    window->showBrushMode(2);
    EXPECT_EQ(window->brushSizeSlider()->value(), 80);
    EXPECT_EQ(window->opacitySlider()->value(), 10);
    EXPECT_EQ(window->brushModeGroup()->checkedId(), 2);
    EXPECT_EQ(c->document().paintSettings().brushSize, before.brushSize);
    EXPECT_EQ(c->document().paintSettings().brushOpacity, before.brushOpacity);
    EXPECT_EQ(c->document().paintSettings().brushMode, before.brushMode);
    EXPECT_EQ(c->document().currentBrush(), brush) << "no brush was rebuilt";
}

TEST_F(MainWindowTest, TheViewShowsTheBrushCursorOrItsOutline) {
    OpenPhoto();  // 120 x 90: a brush of trunc(120 / 800 x 0.5 x 125 + 5) = 14 pixels
    Velora_MacAppDelegate* c = window->controller();
    DocumentView* view = window->documentView();
    ASSERT_EQ(c->document().currentBrush()->size, 14.0f);
    view->setZoomFactor(2.0f);
    view->resetCursorRects();
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(view->cursor().pixmap().size(), QSize(28, 28));
    EXPECT_EQ(view->cursor().hotSpot(), QPoint(14, 14));
    EXPECT_EQ(view->brushOutlineDiameter(), 0);

    // Too large for a cursor: a cross, and the view draws the outline.
    view->setZoomFactor(20.0f);
    view->resetCursorRects();
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(view->brushOutlineDiameter(), 280);
    QTest::mouseMove(view, QPoint(200, 150));
    view->repaint();

    // The size slider shows the cursor everywhere for a moment.
    view->setZoomFactor(1.0f);
    window->brushSizeSlider()->setValue(30);
    EXPECT_TRUE(view->cursorPreviewShown());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    ASSERT_TRUE(WaitUntil([&] { return !view->cursorPreviewShown(); }));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(view->cursor().pixmap().width(), int(c->document().currentBrush()->size));
}

TEST_F(MainWindowTest, ExportButtonWritesThePictureChosenInThePanel) {
    OpenPhoto();
    Velora_MacAppDelegate* c = window->controller();
    QTest::mouseClick(window->control(MainControl::SaveButton), Qt::LeftButton);
    EXPECT_FALSE(window->control(MainControl::SaveButton)->isEnabled()) << "the pause has begun";
    ASSERT_TRUE(WaitUntil([&] { return window->exportPanel()->dialog() != nullptr; }));
    QFileDialog* dialog = window->exportPanel()->dialog();
    EXPECT_EQ(dialog->selectedNameFilter(), ExportNameFilter(ExportType::Jpeg));
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "photo");
    name->setText("exported");
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_TRUE(c->applicationShouldTerminate());
    const QImage written(temp.filePath("exported.jpg"));
    EXPECT_EQ(written.size(), QSize(120, 90));
    EXPECT_TRUE(window->control(MainControl::SaveButton)->isEnabled());
}

// The Style panel is hidden until its tab shows: the window is on screen
// without it, and it is built when the program asks (in the open's pause)
// or when its tab is first shown, whichever comes first.
TEST_F(MainWindowTest, TheHiddenStylePanelIsBuiltAfterTheWindowShows) {
    SidePanelView* style = window->sidePanels()->presetCategoryList();
    EXPECT_EQ(style->contentView(), nullptr) << "built before the window showed";
    EXPECT_EQ(window->findChild<QToolButton*>(QStringLiteral("presetCategory0")), nullptr);
    QTest::mouseClick(window->tabButtons()->button(PanelTab::Style), Qt::LeftButton);
    ASSERT_NE(style->contentView(), nullptr);
    EXPECT_TRUE(window->presetList()->isVisible());
    EXPECT_EQ(window->presetList()->categoryButtons().size(), 3);
    EXPECT_NE(window->savePresetSheet(), nullptr);

    auto other = std::make_unique<MainWindow>();
    other->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get(), kWaitLimitMs));
    other->controller()->applicationDidFinishLaunching();
    EXPECT_EQ(other->sidePanels()->presetCategoryList()->contentView(), nullptr);
    other->buildHiddenPanels();
    ASSERT_NE(other->sidePanels()->presetCategoryList()->contentView(), nullptr);
    EXPECT_FALSE(other->presetList()->isVisible()) << "built, still hidden";
    EXPECT_EQ(other->presetList()->categoryButtons().size(), 3);
}

TEST_F(MainWindowTest, StyleTabPresetsLoadAndTheSaveSheetNamesANewOne) {
    Velora_MacAppDelegate* c = window->controller();
    OpenPhoto();
    QTest::mouseClick(window->tabButtons()->button(PanelTab::Style), Qt::LeftButton);
    PresetCategoryList* list = window->presetList();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->categoryButtons().size(), 3);
    ASSERT_FALSE(list->buttons().isEmpty());
    // The side column holds the three categories in one row.
    EXPECT_EQ(list->getVerticalStartViewsHeight(), list->categoryButtons()[0]->height());
    EXPECT_EQ(list->categoryButtons()[2]->y(), list->categoryButtons()[0]->y());

    // The second category shows that effect's presets; one of them loads it.
    QTest::mouseClick(list->categoryButtons()[1], Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return c->currentEffect() == 1 && window->progressOverlay()->isHidden(); }));
    auto* sepia = list->findChild<QToolButton*>(QStringLiteral("preset:Sepia"));
    ASSERT_NE(sepia, nullptr);
    EXPECT_TRUE(sepia->isVisible());
    EXPECT_TRUE(sepia->isEnabled());
    EXPECT_EQ(sepia->accessibleName(), QStringLiteral("Sepia"));
    QTest::mouseClick(list->categoryButtons()[0], Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return c->currentEffect() == 0 && window->progressOverlay()->isHidden(); }));
    QTest::mouseClick(list->categoryButtons()[1], Qt::LeftButton);
    sepia = list->findChild<QToolButton*>(QStringLiteral("preset:Sepia"));
    ASSERT_NE(sepia, nullptr);
    list->scroller()->ensureWidgetVisible(sepia);
    QTest::mouseClick(sepia, Qt::LeftButton);
    EXPECT_TRUE(list->borderView()->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return window->progressOverlay()->isHidden(); }));
    EXPECT_EQ(c->currentEffect(), 1);

    // Save Preset: a refused name keeps the sheet open with the reason.
    QTest::mouseClick(window->savePresetButton(), Qt::LeftButton);
    SavePresetSheet* sheet = window->savePresetSheet();
    ASSERT_TRUE(WaitUntil([&] { return sheet->isVisible(); }));
    QTest::keyClicks(sheet->nameField(), QStringLiteral("a/b"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->messageLabel()->isVisible());
    EXPECT_TRUE(sheet->messageLabel()->text().contains(QStringLiteral("\"/\"")));
    sheet->nameField()->clear();
    QTest::keyClicks(sheet->nameField(), QStringLiteral("My Sepia"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    // The grid is rebuilt with the new preset, which has its thumbnail.
    auto* mine = list->findChild<QToolButton*>(QStringLiteral("preset:My Sepia"));
    ASSERT_NE(mine, nullptr);
    EXPECT_FALSE(mine->icon().isNull());

    // The next time the field starts empty; Close ends the sheet.
    QTest::mouseClick(window->savePresetButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return sheet->isVisible(); }));
    EXPECT_TRUE(sheet->nameField()->text().isEmpty());
    EXPECT_FALSE(sheet->messageLabel()->isVisible());
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
}

// The panels match file types in any case, and a project saved under a name
// without the type gets it; the project commands sit in the File menu.
TEST_F(MainWindowTest, FilePanelsMatchTypesInAnyCaseAndProjectsGetTheirType) {
    EXPECT_TRUE(window->openProjectAction()->isEnabled());
    // Nothing to save until a photo is open.
    EXPECT_FALSE(window->saveProjectAction()->isEnabled());
    EXPECT_FALSE(window->saveProjectAsAction()->isEnabled());

    const auto lastDialog = [this] {
        const QList<QFileDialog*> dialogs = window->findChildren<QFileDialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.last();
    };
    // The patterns are inside the filter's last parentheses (as Qt reads them).
    const auto matches = [](const QString& filter, const QString& name) {
        const QString inside = filter.section(QLatin1Char('('), -1).chopped(1);
        for (const QString& glob : inside.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(glob));
            if (re.match(name).hasMatch()) return true;
        }
        return false;
    };

    window->choosePhoto(temp.path(), Velora_MacAppDelegate::openPanelFileTypes(), [](const QString&, const QString&) {});
    QFileDialog* photos = lastDialog();
    ASSERT_TRUE(photos);
    const QString photoFilter = photos->nameFilters().value(0);
    for (const char* name : {"a.NEF", "a.nef", "b.Cr2", "c.JPG", "c.jpg", "c.jpeg", "c.JPEG", "c.Jpeg", "d.PNG",
                             "e.TIFF", "e.tiff", "f.Tif", "f.tif", "g.PSD", "g.psd"})
        EXPECT_TRUE(matches(photoFilter, name)) << name;
    for (const char* name : {"a.vlx", "b.txt", "nef", "c.jpg.txt", "jpeg"})
        EXPECT_FALSE(matches(photoFilter, name)) << name;
    // The panel names the kinds in words, without the patterns.
    EXPECT_TRUE(photos->testOption(QFileDialog::HideNameFilterDetails));
    auto* photoTypes = photos->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_TRUE(photoTypes);
    EXPECT_EQ(photoTypes->itemText(0), QStringLiteral("Photos (JPEG, PNG, TIFF, PSD, NEF, CR2)"));
    photos->reject();

    // The panel lists every photo of the folder whatever the case of its
    // extension, and nothing else.
    const QString folder = temp.filePath("mixed");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList photoNames = {"a.jpg", "b.JPEG", "c.jpeg", "d.Tif", "e.TIFF", "f.png", "g.nef", "h.CR2", "i.psd"};
    for (const QString& name : photoNames + QStringList{"notes.txt", "work.vlx"}) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    window->choosePhoto(folder, Velora_MacAppDelegate::openPanelFileTypes(), [](const QString&, const QString&) {});
    QFileDialog* listing = lastDialog();
    ASSERT_TRUE(listing);
    auto* list = listing->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_TRUE(list);
    const auto listed = [list] {
        QStringList names;
        QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, list->rootIndex());
            if (!list->isRowHidden(row) && (model->flags(index) & Qt::ItemIsEnabled)) names << index.data().toString();
        }
        names.sort();
        return names;
    };
    EXPECT_TRUE(WaitUntil([&] { return listed().size() >= photoNames.size(); }));
    QTest::qWait(100);
    EXPECT_EQ(listed(), photoNames);
    listing->reject();

    QString chosen;
    window->chooseProjectToSave(temp.path(), "holiday", Velora_MacAppDelegate::projectFileTypes(),
                                [&chosen](const QString& path, const QString&) { chosen = path; });
    QFileDialog* save = lastDialog();
    ASSERT_TRUE(save);
    auto* projectTypes = save->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_TRUE(projectTypes);
    EXPECT_EQ(projectTypes->itemText(0), QStringLiteral("Velora projects (VLX)"));
    EXPECT_TRUE(matches(save->nameFilters().value(0), "work.vlx"));
    EXPECT_TRUE(matches(save->nameFilters().value(0), "work.VLX"));
    emit save->fileSelected(temp.filePath("holiday.v2"));
    EXPECT_EQ(chosen, temp.filePath("holiday.v2.VLX"));
    emit save->fileSelected(temp.filePath("kept.vlx"));
    EXPECT_EQ(chosen, temp.filePath("kept.vlx"));
    save->reject();
}

// The title marks unsaved work the Qt way, and closing asks first: Cancel
// keeps the window, Don't Save lets it close.
TEST_F(MainWindowTest, UnsavedWorkMarksTheTitleAndTheCloseAsks) {
    OpenPhoto();
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("[*]")));
    EXPECT_TRUE(window->close()) << "nothing to keep";
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitLimitMs));

    DocumentView* view = window->documentView();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, ViewPoint(30, 30));
    QTest::mouseMove(view, ViewPoint(60, 40));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, ViewPoint(60, 40));
    EXPECT_TRUE(window->isWindowModified());

    const auto closeAndAnswer = [this](const char* button) {
        EXPECT_FALSE(window->close());
        QMessageBox* box = window->unsavedChangesBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(box->text().contains(QStringLiteral("photo.png")));
        auto* answer = box->findChild<QAbstractButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(answer);
        QTest::mouseClick(answer, Qt::LeftButton);
        // The window closes after the controller's deferred calls, once the
        // current event is done.
        ASSERT_TRUE(WaitUntil([&] { return window->scheduler().pending() == 0; }));
        QTest::qWait(50);
    };
    closeAndAnswer("unsavedChanges.cancel");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindowModified());
    closeAndAnswer("unsavedChanges.dontSave");
    EXPECT_FALSE(window->isVisible());
}

// Save in the question writes a project document, not the photo: the
// question says so, and names the project when the work is one already.
TEST_F(MainWindowTest, TheUnsavedQuestionSaysThatSaveKeepsAProject) {
    const struct {
        const char* name;
        const char* textHas;
        const char* saveButton;
    } cases[] = {
        {"photo.jpg", "save your work on \"photo.jpg\" as a project?", "Save Project..."},
        {"beach.vlx", "save the changes to the project \"beach.vlx\"?", "Save"},
        {"BEACH.VLX", "the project \"BEACH.VLX\"", "Save"},
        {"", "save your work as a project?", "Save Project..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<UnsavedChangesAnswer> answer;
        window->askToSaveChanges(QString::fromUtf8(c.name), [&answer](UnsavedChangesAnswer a) { answer = a; });
        QMessageBox* box = window->unsavedChangesBox();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->text().contains(QString::fromUtf8(c.textHas))) << box->text().toStdString();
        EXPECT_FALSE(box->text().contains(QStringLiteral("save the changes to \"photo"))) << box->text().toStdString();
        auto* save = box->findChild<QAbstractButton*>(QStringLiteral("unsavedChanges.save"));
        ASSERT_TRUE(save);
        EXPECT_EQ(save->text(), QString::fromUtf8(c.saveButton));
        if (QString::fromUtf8(c.saveButton) != QStringLiteral("Save")) {
            // Work on a photo: the photo file stays as it is.
            EXPECT_TRUE(box->informativeText().contains(QStringLiteral("photo file itself is not changed")))
                << box->informativeText().toStdString();
        }
        QTest::mouseClick(box->findChild<QAbstractButton*>(QStringLiteral("unsavedChanges.cancel")), Qt::LeftButton);
        EXPECT_EQ(answer, UnsavedChangesAnswer::Cancel);
        QTest::qWait(10);
    }
}

// One spelling throughout the window, that of the menus: "color", in every
// look's settings, the panels, the menus and the tooltips.
TEST_F(MainWindowTest, TheWindowSpellsColorOneWay) {
    Velora_MacAppDelegate* c = window->controller();
    QStringList found;
    const auto collect = [&] {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            QStringList texts{widget->toolTip(), widget->accessibleName()};
            if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
            if (auto* box = qobject_cast<QComboBox*>(widget)) {
                for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
            }
            for (QAction* action : widget->actions()) texts << action->text() << action->toolTip();
            for (const QString& text : texts) {
                if (text.contains(QStringLiteral("colour"), Qt::CaseInsensitive) && !found.contains(text)) found << text;
            }
        }
    };
    for (GenericEffectController* effect : c->effects()) {
        c->setActiveEffect(effect);
        collect();
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral(" | ")).toStdString();
}

// Every control that shows only a picture or a sign, and the header's
// buttons, say what they do when the mouse rests on them.
TEST_F(MainWindowTest, ButtonsWithoutWordsAndTheHeaderHaveTooltips) {
    std::vector<std::pair<std::string, QWidget*>> controls;
    for (int i = 0; i < kPanelTabCount; ++i) {
        controls.emplace_back("tab " + std::to_string(i), window->tabButtons()->button(PanelTab(i)));
    }
    for (MainControl c : {MainControl::GetPhotoButton, MainControl::SaveButton, MainControl::RandomizeButton,
                          MainControl::OriginalButton, MainControl::SelectiveColorButton,
                          MainControl::SelectiveColorClearButton}) {
        controls.emplace_back("control " + std::to_string(int(c)), window->control(c));
    }
    for (const char* name : {"addLayerButton", "removeLayerButton"}) {
        controls.emplace_back(name, window->layersView()->findChild<QWidget*>(QString::fromLatin1(name)));
    }
    QSet<QString> tips;
    for (const auto& [name, widget] : controls) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(widget);
        EXPECT_FALSE(widget->toolTip().trimmed().isEmpty());
        tips.insert(widget->toolTip());
    }
    EXPECT_EQ(size_t(tips.size()), controls.size()) << "each says its own thing";
    // The tabs name their panels; the fifth, the filler, says what its click
    // does: the side panel stays, with none of the panels in it.
    EXPECT_TRUE(window->tabButtons()->button(PanelTab::Layers)->toolTip().startsWith(QStringLiteral("Layers")));
    const QString fifth = window->tabButtons()->button(PanelTab::Borders)->toolTip();
    EXPECT_FALSE(fifth.contains(QStringLiteral("Hide the side panel"))) << fifth.toStdString();
    EXPECT_TRUE(fifth.contains(QStringLiteral("side panel"))) << fifth.toStdString();
    EXPECT_TRUE(fifth.contains(QStringLiteral("none of the four panels"))) << fifth.toStdString();
    QTest::mouseClick(window->tabButtons()->button(PanelTab::Borders), Qt::LeftButton);
    EXPECT_TRUE(window->sidePanels()->isVisible()) << "the side panel stays";
    for (int i = 0; i < kSidePanelCount; ++i) EXPECT_FALSE(window->sidePanels()->panel(SidePanel(i))->isVisible());
    // The shortcuts named are those of the menu commands.
    EXPECT_TRUE(window->control(MainControl::GetPhotoButton)->toolTip().contains(
        window->openAction()->shortcut().toString(QKeySequence::NativeText)));
    EXPECT_TRUE(window->control(MainControl::SaveButton)->toolTip().contains(
        window->exportAction()->shortcut().toString(QKeySequence::NativeText)));
    EXPECT_TRUE(window->layersView()->findChild<QWidget*>(QStringLiteral("addLayerButton"))->toolTip().contains(
        QString::number(LayerManager::kMaxLayers)));
}

}  // namespace
