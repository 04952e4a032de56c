// The main window's picture as a new user meets it, on the offscreen
// platform: the View menu's zoom keys, the start picture fitted into the
// default window, the keys working as soon as a photo opens, the tooltips
// that name them, and the whole selective-colour sample with clicks that
// pick the hue of the pixel under the mouse.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "App/DocumentView.h"
#include "App/MainWindow.h"
#include "App/SheetDialogs.h"
#include "App/Velora_MacAppDelegate.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"

namespace {

class WindowViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApplication();
    }

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        RedirectUserFolders(temp.path());
        // The window at its own default size.
        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitLimitMs));
        window->controller()->applicationDidFinishLaunching();
    }

    // Opens the photo and waits until it is rendered.
    void OpenPhoto(const QImage& image) {
        const QString path = temp.filePath("photo.png");
        ASSERT_TRUE(image.save(path));
        window->controller()->application(path);
        ASSERT_TRUE(WaitUntil([&] { return !window->controller()->documentBusy(); }));
    }
    static QImage Filled(int w, int h, QRgb colour) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

    Document& document() const { return window->controller()->document(); }
    QAction* Action(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    QScrollArea* Scroller() const { return window->documentView()->scroller(); }
    // A key typed at the window: shortcuts first, then its focus widget.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        window->activateWindow();
        QWidget* focus = window->focusWidget();
        QTest::keyClick(focus ? focus : window.get(), Qt::Key(key), modifiers);
        QApplication::processEvents();
    }

    QTemporaryDir temp;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowViewTest, TheStartPictureFitsTheDefaultWindow) {
    DocumentView* view = window->documentView();
    ASSERT_NE(view->image(), nullptr);
    ASSERT_EQ(view->image()->width, 1200);
    QApplication::processEvents();
    const QSize area = Scroller()->viewport()->size();
    EXPECT_LT(view->zoomFactor(), 1.0f);
    EXPECT_EQ(view->size(), area);
    EXPECT_FALSE(Scroller()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(Scroller()->verticalScrollBar()->isVisible());
    // The whole picture is inside the visible area.
    const QRectF drawn = view->Geometry().ImageRect();
    EXPECT_GE(drawn.left(), 0);
    EXPECT_GE(drawn.top(), 0);
    EXPECT_LE(drawn.left() + view->Geometry().ZoomedWidth(), area.width());
    EXPECT_LE(drawn.top() + view->Geometry().ZoomedHeight(), area.height());
}

TEST_F(WindowViewTest, TheViewMenuZoomsByItsKeys) {
    OpenPhoto(Filled(2000, 1500, qRgb(200, 120, 40)));
    DocumentView* view = window->documentView();
    const float fitted = view->zoomFactor();
    ASSERT_TRUE(view->fitsWindow());

    // The platform's zoom keys and Control with =, each once (a key given
    // twice is ambiguous and does nothing).
    const struct {
        const char* action;
        QList<QKeySequence> keys;
    } menu[] = {
        {"zoomInAction", QKeySequence::keyBindings(QKeySequence::ZoomIn) << QKeySequence(Qt::CTRL | Qt::Key_Equal)},
        {"zoomOutAction", QKeySequence::keyBindings(QKeySequence::ZoomOut)},
        {"fitInWindowAction", {QKeySequence(Qt::CTRL | Qt::Key_0)}},
        {"actualPixelsAction", {QKeySequence(Qt::CTRL | Qt::Key_1)}},
    };
    for (const auto& item : menu) {
        SCOPED_TRACE(item.action);
        QAction* action = Action(item.action);
        ASSERT_NE(action, nullptr);
        for (const QKeySequence& key : item.keys) EXPECT_TRUE(action->shortcuts().contains(key)) << key.toString().toStdString();
        const QList<QKeySequence> keys = action->shortcuts();
        EXPECT_EQ(QSet<QKeySequence>(keys.begin(), keys.end()).size(), keys.size());
    }

    // Control with = and with - step through the zoom steps; 0 fits, 1 is
    // actual pixels.
    Key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(view->zoomFactor(), ZoomInStep(fitted));
    EXPECT_FALSE(view->fitsWindow());
    Key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(view->zoomFactor(), ZoomOutStep(ZoomInStep(fitted)));
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(view->zoomFactor(), 1.0f);
    Key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(view->zoomFactor(), fitted);
    EXPECT_TRUE(view->fitsWindow());

    // Zoomed in to 4 the dab of 161 pixels is 644 on the screen: too large
    // for a cursor picture, so the view draws its outline.
    for (int i = 0; i < 8; ++i) Key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(view->zoomFactor(), 4.0f);
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
    EXPECT_GT(view->brushOutlineDiameter(), 256);
    // A zoom the user chose stays when the window changes size.
    window->resize(window->width() + 100, window->height() + 50);
    QApplication::processEvents();
    EXPECT_EQ(view->zoomFactor(), 4.0f);
}

TEST_F(WindowViewTest, AFittedPhotoIsFittedAgainWhenTheWindowIsMaximised) {
    OpenPhoto(Filled(2000, 1500, qRgb(200, 120, 40)));
    DocumentView* view = window->documentView();
    const float before = view->zoomFactor();
    window->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return view->zoomFactor() != before; }));
    EXPECT_EQ(view->zoomFactor(), FitZoom(QSizeF(Scroller()->maximumViewportSize()), 2000, 1500));
    EXPECT_FALSE(Scroller()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(Scroller()->verticalScrollBar()->isVisible());
}

TEST_F(WindowViewTest, ThePaintingKeysWorkAsSoonAsAPhotoOpens) {
    // Something else had the keyboard before.
    window->brushSizeSlider()->setEnabled(true);
    window->brushSizeSlider()->setFocus();
    OpenPhoto(Filled(120, 90, qRgb(200, 120, 40)));
    EXPECT_EQ(window->focusWidget(), window->documentView());
    // Keys typed at the window go to the picture: no click needed.
    Key(Qt::Key_E);
    EXPECT_EQ(window->brushModeGroup()->checkedId(), 2);
    Key(Qt::Key_O);
    EXPECT_EQ(window->brushModeGroup()->checkedId(), 1);
    const int size = window->brushSizeSlider()->value();
    Key(Qt::Key_BracketRight);
    EXPECT_GT(window->brushSizeSlider()->value(), size);
}

TEST_F(WindowViewTest, TheModeButtonsAndTheSizeSliderNameTheirKeys) {
    const char* keys[] = {"(B)", "(O)", "(E)"};
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_TRUE(window->brushModeGroup()->button(mode)->toolTip().contains(QLatin1String(keys[mode])))
            << window->brushModeGroup()->button(mode)->toolTip().toStdString();
    }
    const QString size = window->brushSizeSlider()->toolTip();
    EXPECT_TRUE(size.contains('[') && size.contains(']')) << size.toStdString();
    EXPECT_FALSE(window->opacitySlider()->toolTip().isEmpty());
}

TEST_F(WindowViewTest, TheSelectiveColourSheetShowsTheWholeSampleAndClicksPickItsHues) {
    // A wide photo, 4:1: green at the left end, yellow at the right, blue
    // between. Its sample is 641 x 161.
    QImage photo = Filled(1600, 400, qRgb(30, 60, 220));
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < 100; ++x) photo.setPixel(x, y, qRgb(20, 200, 30));
        for (int x = 1500; x < 1600; ++x) photo.setPixel(x, y, qRgb(230, 220, 20));
    }
    OpenPhoto(photo);
    QTest::mouseClick(window->control(MainControl::SelectiveColorButton), Qt::LeftButton);
    SelectiveColorDialog* sheet = window->selectiveColorDialog();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    QLabel* view = sheet->sampleView();
    ASSERT_EQ(view->pixmap().size(), QSize(641, 161));
    // Narrower than the sample: it is scaled down, never cut.
    view->resize(324, 240);
    const SampleViewFit fit = SampleViewFit::Make(QSize(641, 161), view->size());
    ASSERT_LT(fit.target.width(), 641);
    EXPECT_NEAR(fit.target.width(), 324, 1e-9);
    const QImage shot = view->grab().toImage();
    const int middle = int(fit.target.center().y());
    auto at = [&](double fx) { return shot.pixel(int(fit.target.left() + fx * fit.target.width()), middle); };
    // Both ends of the photo show (hue 0.5 selects none of its colours).
    EXPECT_GT(qGreen(at(0.01)), 150);
    EXPECT_LT(qBlue(at(0.01)), 100);
    EXPECT_GT(qRed(at(0.99)), 150);
    EXPECT_LT(qBlue(at(0.99)), 100);
    EXPECT_GT(qBlue(at(0.5)), 150);

    // A click maps through the scale to the sample's pixels: at 3 % of the
    // width lies the green end (its first 40 sample columns), at 97 % the
    // yellow one, in the middle the blue.
    auto click = [&](double fx) {
        QTest::mouseClick(view, Qt::LeftButton, {},
                          QPoint(int(fit.target.left() + fx * fit.target.width()), middle));
        return sheet->hueSlider()->value();
    };
    EXPECT_EQ(click(0.03), 34);  // green, hue 123 degrees
    EXPECT_NEAR(document().selectiveColorHue(), 0.34f, 1e-6);
    EXPECT_EQ(click(0.97), 16);  // yellow, hue 57 degrees
    EXPECT_EQ(click(0.5), 64);   // blue, hue 231 degrees
    // Beside the picture nothing changes.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(int(fit.target.left() + 100), int(fit.target.top()) - 5));
    EXPECT_EQ(sheet->hueSlider()->value(), 64);
    // The mask while the sheet is open is the unscaled sample's.
    ASSERT_NE(document().thresholdImage(), nullptr);
    EXPECT_EQ(document().thresholdImage()->width, 641);
    EXPECT_EQ(document().thresholdImage()->height, 161);
    QTest::keyClick(sheet, Qt::Key_Return);
}

}  // namespace
