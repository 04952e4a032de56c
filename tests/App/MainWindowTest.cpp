// The main window on the offscreen platform: mouse and keys reach the
// controller through the document view, the header, the tabs and the menus;
// the document-busy state switches the controls off and on.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QFileDialog>
#include <QRegularExpression>
#include <QImage>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "App/DocumentView.h"
#include "App/LayerManagerView.h"
#include "App/MainWindow.h"
#include "App/PanelTabs.h"
#include "App/ProgressOverlay.h"
#include "App/Velora_MacAppDelegate.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"

namespace {

class MainWindowTest : public ::testing::Test {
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
        window = std::make_unique<MainWindow>();
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->controller()->applicationDidFinishLaunching();
    }

    void OpenPhoto() {
        QImage image(120, 90, QImage::Format_RGB32);
        image.fill(qRgb(200, 120, 40));
        const QString path = temp.filePath("photo.png");
        ASSERT_TRUE(image.save(path));
        window->controller()->application(path);
        ASSERT_TRUE(window->controller()->documentBusy());
        for (int i = 0; i < 100 && window->controller()->documentBusy(); ++i) QTest::qWait(20);
        ASSERT_FALSE(window->controller()->documentBusy());
        ASSERT_TRUE(window->controller()->document().paintPreviewImage());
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->sidePanels()->layerManager()->isVisible(); }));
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

TEST_F(MainWindowTest, BusyWhileOpeningThenMouseAndKeysReachTheController) {
    Velora_MacAppDelegate* c = window->controller();
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(qRgb(30, 160, 90));
    const QString path = temp.filePath("first.png");
    ASSERT_TRUE(image.save(path));
    c->application(path);
    EXPECT_FALSE(window->control(MainControl::GetPhotoButton)->isEnabled());
    EXPECT_FALSE(window->layersView()->isEnabled());
    EXPECT_FALSE(window->undoAction()->isEnabled());
    EXPECT_TRUE(window->progressOverlay()->isHidden());  // shown once the photo is taken over
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->progressOverlay()->isHidden(); }));
    EXPECT_EQ(window->progressOverlay()->text(), QStringLiteral("Rendering Velora..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->documentBusy(); }));
    EXPECT_TRUE(window->progressOverlay()->isHidden());
    EXPECT_TRUE(window->control(MainControl::GetPhotoButton)->isEnabled());
    EXPECT_TRUE(window->control(MainControl::BrushSizeSlider)->isEnabled());
    EXPECT_FALSE(window->control(MainControl::SaveButton)->isEnabled());  // export not built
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->progressOverlay()->isHidden(); }));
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


// The panels match file types in any case, and a project saved under a name
// without the type gets it; the project commands sit in the File menu.
TEST_F(MainWindowTest, FilePanelsMatchTypesInAnyCaseAndProjectsGetTheirType) {
    EXPECT_TRUE(window->openProjectAction()->isEnabled());
    EXPECT_TRUE(window->saveProjectAction()->isEnabled());
    EXPECT_TRUE(window->saveProjectAsAction()->isEnabled());

    const auto lastDialog = [this] {
        const QList<QFileDialog*> dialogs = window->findChildren<QFileDialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.last();
    };
    const auto matches = [](const QString& filter, const QString& name) {
        const QString inside = filter.section(QLatin1Char('('), 1).chopped(1);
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
    for (const char* name : {"a.NEF", "a.nef", "b.Cr2", "c.JPG", "c.jpg", "d.PNG", "e.TIFF", "f.Tif", "g.PSD"})
        EXPECT_TRUE(matches(photoFilter, name)) << name;
    for (const char* name : {"a.vlx", "b.txt", "nef", "c.jpg.txt"}) EXPECT_FALSE(matches(photoFilter, name)) << name;
    photos->reject();

    QString chosen;
    window->chooseProjectToSave(temp.path(), "holiday", Velora_MacAppDelegate::projectFileTypes(),
                                [&chosen](const QString& path, const QString&) { chosen = path; });
    QFileDialog* save = lastDialog();
    ASSERT_TRUE(save);
    EXPECT_TRUE(matches(save->nameFilters().value(0), "work.vlx"));
    EXPECT_TRUE(matches(save->nameFilters().value(0), "work.VLX"));
    emit save->fileSelected(temp.filePath("holiday.v2"));
    EXPECT_EQ(chosen, temp.filePath("holiday.v2.VLX"));
    emit save->fileSelected(temp.filePath("kept.vlx"));
    EXPECT_EQ(chosen, temp.filePath("kept.vlx"));
    save->reject();
}

}  // namespace
