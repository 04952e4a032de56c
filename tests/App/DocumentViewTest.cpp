// The document view: its geometry and zoom rules without a window, the copy
// it draws from, and on the offscreen platform the routing of mouse, keys and
// drops to its delegate.

#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/DocumentView.h"
#include "App/SmallViews.h"
#include "Platform/SxQtDecoder.h"
#include "support/QtTestApp.h"
#include "support/TestImages.h"

namespace {

// ---- Geometry without a window ----

DocumentViewGeometry MakeGeometry(int w, int h, float zoom, double cw, double ch) {
    DocumentViewGeometry g;
    g.imageWidth = w;
    g.imageHeight = h;
    g.zoomFactor = zoom;
    g.contentWidth = cw;
    g.contentHeight = ch;
    return g;
}

TEST(DocumentViewGeometry, OffsetsViewSizeAndImageRectangle) {
    struct Case {
        const char* what;
        DocumentViewGeometry g;
        QPointF offset;
        QSizeF viewSize;
        QRectF imageRect;
    } cases[] = {
        {"smaller: centred", MakeGeometry(100, 80, 1.0f, 400, 300), {150, 110}, {400, 300}, {150, 110, 101, 81}},
        {"larger: at the corner", MakeGeometry(1000, 800, 1.0f, 400, 300), {0, 0}, {1000, 800}, {0, 0, 1001, 801}},
        {"wider only", MakeGeometry(1000, 100, 0.5f, 400, 300), {0, 125}, {500, 300}, {0, 125, 501, 51}},
        {"odd margin truncated", MakeGeometry(101, 80, 1.0f, 400, 301), {149.5, 110.5}, {400, 301},
         {149, 110, 102, 81}},
        {"fractional zoom", MakeGeometry(6000, 4000, 0.15f, 900, 700), {0, 50}, {900, 700}, {0, 50, 901, 601}},
        {"no picture width", MakeGeometry(0, 50, 2.0f, 400, 300), {200, 100}, {400, 300}, {200, 100, 1, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.g.Offset().x(), c.offset.x(), 1e-4);
        EXPECT_NEAR(c.g.Offset().y(), c.offset.y(), 1e-4);
        EXPECT_NEAR(c.g.ViewSize().width(), c.viewSize.width(), 1e-4);
        EXPECT_NEAR(c.g.ViewSize().height(), c.viewSize.height(), 1e-4);
        EXPECT_EQ(c.g.ImageRect(), c.imageRect);
    }
}

TEST(DocumentViewGeometry, DocumentAndLocalPointsRoundTrip) {
    struct Case {
        const char* what;
        DocumentViewGeometry g;
        QPointF document, local;
    } cases[] = {
        {"centre of a small picture", MakeGeometry(100, 80, 1.0f, 400, 300), {50, 40}, {200, 150}},
        {"margin gives negative pixels", MakeGeometry(100, 80, 1.0f, 400, 300), {-150, -110}, {0, 0}},
        {"beyond the picture", MakeGeometry(100, 80, 1.0f, 400, 300), {110, 90}, {260, 200}},
        {"zoomed in", MakeGeometry(1000, 800, 4.0f, 400, 300), {10.25, 3.5}, {41, 14}},
        {"zoomed out and centred", MakeGeometry(1000, 800, 0.25f, 400, 300), {400, 200}, {175, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPointF local = c.g.DocumentToLocal(c.document);
        EXPECT_NEAR(local.x(), c.local.x(), 1e-9);
        EXPECT_NEAR(local.y(), c.local.y(), 1e-9);
        const QPointF back = c.g.LocalToDocument(c.local);
        EXPECT_NEAR(back.x(), c.document.x(), 1e-9);
        EXPECT_NEAR(back.y(), c.document.y(), 1e-9);
    }
}

TEST(DocumentViewGeometry, UpdateRectanglesCoverTwoMorePixels) {
    struct Case {
        const char* what;
        DocumentViewGeometry g;
        SxRect rect;
        QRectF expected;
    } cases[] = {
        // One pixel at zoom 2: a 6 x 6 area from the pixel's top-left corner.
        {"one pixel at zoom 2", MakeGeometry(1000, 800, 2.0f, 400, 300), SxRect(10, 10, 10, 10), {20, 20, 6, 6}},
        {"centred picture", MakeGeometry(100, 80, 1.0f, 400, 300), SxRect(0, 0, 99, 79), {150, 110, 102, 82}},
        {"fractional bounds truncate the span", MakeGeometry(1000, 800, 1.0f, 400, 300), SxRect(5.5f, 2, 7.9f, 3),
         {5.5, 2, 5, 4}},
        {"zoomed out", MakeGeometry(6000, 4000, 0.25f, 900, 700), SxRect(1000, 1000, 1299, 1299),
         {250, 250, 75.5, 75.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.g.UpdateRect(c.rect), c.expected);
    }
}

TEST(DocumentViewGeometry, ZoomSteps) {
    struct Case {
        float from, in, out;
    } cases[] = {
        {0.05f, 0.125f, 0.125f}, {0.125f, 0.25f, 0.125f}, {0.2f, 0.25f, 0.125f}, {0.25f, 0.5f, 0.125f},
        {0.3f, 0.5f, 0.25f},     {0.5f, 0.75f, 0.25f},    {0.6f, 0.75f, 0.5f},   {0.75f, 1.0f, 0.5f},
        {0.9f, 1.0f, 0.75f},     {1.0f, 2.0f, 0.75f},     {1.5f, 2.0f, 1.0f},    {2.0f, 4.0f, 1.0f},
        {3.0f, 4.0f, 2.0f},      {4.0f, 4.0f, 2.0f},      {5.0f, 4.0f, 4.0f},    {8.0f, 4.0f, 4.0f},
        {10.0f, 4.0f, 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(ZoomInStep(c.from), c.in);
        EXPECT_EQ(ZoomOutStep(c.from), c.out);
    }
}

TEST(DocumentViewGeometry, FitZoom) {
    // 0.15 in single precision is a little more than 0.15: the zoom just below it.
    EXPECT_EQ(FitZoom(QSizeF(900, 700), 6000, 4000), std::nextafter(0.15f, 0.0f));
    EXPECT_EQ(FitZoom(QSizeF(900, 500), 6000, 4000), 0.125f);
    EXPECT_EQ(FitZoom(QSizeF(900, 700), 300, 100), 3.0f);  // no upper bound
    EXPECT_EQ(FitZoom(QSizeF(900, 700), 0, 100), 0.0f);     // nothing to fit
    EXPECT_EQ(FitZoom(QSizeF(900, 700), 100, 0), 0.0f);
}

TEST(DocumentViewGeometry, AFittedPictureNeverExceedsTheVisibleArea) {
    // The single-precision quotient 932 / 6000 times 6000 gave 932.00006: a
    // 933-pixel view in a 932-pixel area and a scroll bar with one pixel of
    // travel. Every width of a range of windows, for three photo sizes.
    const QSize photos[] = {{6000, 4000}, {3840, 2160}, {1200, 800}, {300, 100}};
    for (const QSize photo : photos) {
        for (int width = 300; width <= 1600; ++width) {
            const QSizeF visible(width, 775);
            const float zoom = FitZoom(visible, photo.width(), photo.height());
            DocumentViewGeometry g = MakeGeometry(photo.width(), photo.height(), zoom, visible.width(),
                                                  visible.height());
            ASSERT_LE(g.ZoomedWidth(), visible.width()) << photo.width() << " in " << width;
            ASSERT_LE(g.ZoomedHeight(), visible.height()) << photo.width() << " in " << width;
            ASSERT_EQ(g.ViewSize(), visible);
            // ... and fills it on one side to within a pixel.
            ASSERT_GT(std::max(g.ZoomedWidth() - visible.width(), g.ZoomedHeight() - visible.height()), -1.0);
        }
    }
    const float zoom = FitZoom(QSizeF(932, 775), 6000, 4000);
    EXPECT_LE(6000.0f * zoom, 932.0f);
    EXPECT_NEAR(zoom, 932.0 / 6000.0, 1e-7);
    // The start picture in the default window's document area.
    EXPECT_EQ(MakeGeometry(1200, 800, FitZoom(QSizeF(932, 775), 1200, 800), 932, 775).ViewSize(), QSizeF(932, 775));
}

TEST(DocumentViewGeometry, ControlWheelNotchesAreZoomSteps) {
    struct Case {
        const char* what;
        std::vector<int> deltas;
        std::vector<int> steps;
    } cases[] = {
        {"one notch in, one out", {120, -120}, {1, -1}},
        {"two notches at once", {240}, {2}},
        {"a touchpad's small deltas add up", {40, 40, 39, 1, 60}, {0, 0, 0, 1, 0}},
        {"turning back starts afresh", {100, -30, -90}, {0, 0, -1}},
        {"a huge delta is bounded", {1 << 30}, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int accumulated = 0;
        std::vector<int> steps;
        for (int delta : c.deltas) steps.push_back(WheelZoomSteps(&accumulated, delta));
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(DocumentViewGeometry, ZoomKeepsTheCentre) {
    ZoomScrollInput in;
    in.imageWidth = 1000;
    in.imageHeight = 800;

    // Zooming in on a scrolled picture: the old centre (300, 350) at zoom 2,
    // less half the visible area.
    in.visible = QRectF(100, 200, 400, 300);
    in.oldFrame = QSizeF(1000, 800);
    in.newFrame = QSizeF(2000, 1600);
    in.content = QSizeF(400, 300);
    in.oldZoom = 1.0f;
    in.newZoom = 2.0f;
    EXPECT_EQ(ZoomInScrollPoint(in), QPointF(400, 550));

    // A picture that filled the visible area exactly is centred at the new zoom.
    in.visible = QRectF(0, 0, 500, 400);
    in.oldFrame = QSizeF(500, 400);
    in.newFrame = QSizeF(750, 600);
    in.content = QSizeF(500, 400);
    in.oldZoom = 0.5f;
    in.newZoom = 0.75f;
    EXPECT_EQ(ZoomInScrollPoint(in), QPointF(125, 100));
    // ... or left at the corner while it is still smaller.
    in.oldZoom = 0.125f;
    in.newZoom = 0.25f;
    EXPECT_EQ(ZoomInScrollPoint(in), QPointF(0, 0));

    // Zooming out keeps the centre inside the scrollable range.
    in.visible = QRectF(600, 500, 400, 300);
    in.newFrame = QSizeF(1000, 800);
    in.content = QSizeF(400, 300);
    in.oldZoom = 2.0f;
    in.newZoom = 1.0f;
    EXPECT_EQ(ZoomOutScrollPoint(in), QPointF(200, 175));
    in.visible = QRectF(1600, 1300, 400, 300);
    EXPECT_EQ(ZoomOutScrollPoint(in), QPointF(600, 500));
    in.visible = QRectF(0, 0, 400, 300);
    EXPECT_EQ(ZoomOutScrollPoint(in), QPointF(0, 0));
    // A view no larger than the visible area is not scrolled.
    in.visible = QRectF(1600, 1300, 400, 300);
    in.newFrame = QSizeF(400, 300);
    EXPECT_EQ(ZoomOutScrollPoint(in), QPointF(0, 0));

    // The two forms of a vertical scroll position.
    EXPECT_EQ(BottomUpScrollY(0, 800, 300), 500);
    EXPECT_EQ(TopDownScrollY(500, 800, 300), 0);
    EXPECT_EQ(TopDownScrollY(BottomUpScrollY(120, 800, 300), 800, 300), 120);
}

// ---- The copy the view draws from ----

// A stored pixel as it is (QImage::pixel would unpremultiply it).
QRgb Raw(const QImage& image, int x, int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]; }

// Draws the display into a target of `size` with the picture at (0, 0).
void DrawInto(DocumentDisplay& display, QSize size) {
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    QPainter painter(&target);
    EXPECT_TRUE(display.Draw(painter, QRect(QPoint(0, 0), size), QPoint(0, 0)));
}

TEST(DocumentDisplay, ReducedCopyAveragesAndFollowsChangedRectangles) {
    // 4 x 2 pixels: two opaque pairs and a pair with a transparent pixel.
    auto image = MakeImage(4, 2, {SxMakeColorWord(255, 100, 0, 0), SxMakeColorWord(255, 200, 0, 0),
                                  SxMakeColorWord(255, 0, 10, 0), SxMakeColorWord(0, 255, 255, 255),
                                  SxMakeColorWord(255, 100, 0, 0), SxMakeColorWord(255, 200, 0, 0),
                                  SxMakeColorWord(255, 0, 10, 0), SxMakeColorWord(0, 255, 255, 255)});
    DocumentDisplay display;
    display.SetImage(image.get());
    DrawInto(display, QSize(4, 2));
    EXPECT_EQ(display.display().pixel(1, 0), qRgba(200, 0, 0, 255));
    display.SetZoom(0.5f);
    DrawInto(display, QSize(2, 1));
    ASSERT_EQ(display.reduced().size(), QSize(2, 1));
    EXPECT_EQ(Raw(display.reduced(), 0, 0), qRgba(150, 0, 0, 255));
    // Premultiplied: the transparent pixels add no alpha and no colour.
    EXPECT_EQ(Raw(display.reduced(), 1, 0), qRgba(0, 5, 0, 128));
    EXPECT_EQ(display.fullReductions(), 1);

    // A change in one pixel updates the reduced pixel over it only (and the
    // full copy kept), and drawing again reduces nothing.
    image->SetPixel(SxMakeColorWord(255, 0, 0, 200), 3, 1);
    display.Refresh(image.get(), SxRect(3, 1, 3, 1));
    EXPECT_EQ(display.display().pixel(3, 1), qRgba(0, 0, 200, 255));
    EXPECT_EQ(Raw(display.reduced(), 0, 0), qRgba(150, 0, 0, 255));
    EXPECT_EQ(Raw(display.reduced(), 1, 0), qRgba(0, 5, 50, 191));
    {
        QImage target(2, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&target);
        display.Draw(painter, QRect(0, 0, 2, 1), QPoint(0, 0));
        display.Draw(painter, QRect(1, 0, 1, 1), QPoint(0, 0));
    }
    EXPECT_EQ(display.fullReductions(), 1);

    // A rectangle beyond the image is clipped; a non-finite one does nothing.
    display.Refresh(image.get(), SxRect(-10, -10, 100, 100));
    display.Refresh(image.get(), SxRect(0, 0, std::nanf(""), 1));
    EXPECT_EQ(display.fullReductions(), 1);

    // Another zoom, or an image of another size, starts over.
    display.SetZoom(0.25f);
    EXPECT_TRUE(display.reduced().isNull());
    auto larger = MakeFilled(6, 2, SxMakeColorWord(255, 1, 2, 3));
    display.Refresh(larger.get(), SxRect(0, 0, 0, 0));
    EXPECT_EQ(display.imageSize(), QSize(6, 2));
    display.SetZoom(1.0f);
    DrawInto(display, QSize(6, 2));
    EXPECT_EQ(display.display().size(), QSize(6, 2));
    EXPECT_EQ(display.display().pixel(5, 1), qRgba(1, 2, 3, 255));
    display.SetImage(nullptr);
    EXPECT_TRUE(display.IsEmpty());
}

// A picture drawn smaller than its size is converted once, straight into
// the reduced copy: no copy at full size is made for it (a fitted 24 MP
// photo would be converted whole to be shown at a fifth). The next picture
// of its size is drawn in the kept copies' memory, every pixel computed
// again: the bytes of a display that never drew anything.
TEST(DocumentDisplay, AReducedPictureIsConvertedOnceIntoTheKeptCopies) {
    auto first = MakeFilled(9, 7, SxMakeColorWord(255, 10, 20, 30));
    auto second = MakeFilled(9, 7, SxMakeColorWord(0, 0, 0, 0));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) second->SetPixel(SxMakeColorWord(uint8_t(x * 30), uint8_t(y * 40), 7, 200), x, y);
    DocumentDisplay display;
    display.SetImage(first.get());
    display.SetZoom(0.4f);
    DrawInto(display, QSize(4, 3));
    EXPECT_TRUE(display.display().isNull()) << "no copy at full size below zoom 1";
    EXPECT_EQ(display.fullCopies(), 0);
    const uchar* reduced = display.reduced().constBits();
    display.SetImage(second.get());
    EXPECT_TRUE(display.reduced().isNull()) << "out of date until drawn";
    DrawInto(display, QSize(4, 3));
    EXPECT_EQ(display.reduced().constBits(), reduced);
    EXPECT_EQ(display.fullReductions(), 2);
    EXPECT_EQ(display.fullCopies(), 0);

    DocumentDisplay fresh;
    fresh.SetImage(second.get());
    fresh.SetZoom(0.4f);
    DrawInto(fresh, QSize(4, 3));
    ASSERT_EQ(display.reduced().size(), fresh.reduced().size());
    for (int y = 0; y < fresh.reduced().height(); ++y)
        for (int x = 0; x < fresh.reduced().width(); ++x)
            EXPECT_EQ(Raw(display.reduced(), x, y), Raw(fresh.reduced(), x, y)) << x << "," << y;

    // At zoom 1 the copy at full size is made once; the next picture is
    // drawn into its memory.
    display.SetZoom(1.0f);
    DrawInto(display, QSize(9, 7));
    ASSERT_EQ(display.fullCopies(), 1);
    const uchar* shown = display.display().constBits();
    EXPECT_EQ(display.display().pixel(8, 6), qRgba(240, 7, 200, 240));
    display.SetImage(first.get());
    EXPECT_TRUE(display.display().isNull());
    DrawInto(display, QSize(9, 7));
    EXPECT_EQ(display.display().constBits(), shown);
    EXPECT_EQ(display.display().pixel(8, 6), qRgba(10, 20, 30, 255));
}

// A copy made beforehand (on a worker thread while the progress overlay
// shows) is taken as it is when it fits the zoom it is drawn at, and shows
// the same bytes; one of another zoom, size or form, or none, is made afresh.
TEST(DocumentDisplay, TakesACopyMadeBeforehand) {
    auto image = MakeFilled(10, 6, SxMakeColorWord(0, 0, 0, 0));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) image->SetPixel(SxMakeColorWord(uint8_t(255 - x * 20), uint8_t(x * 25), uint8_t(y * 40), 9), x, y);
    const auto plain = [&](float zoom) {
        auto display = std::make_unique<DocumentDisplay>();
        display->SetImage(image.get());
        display->SetZoom(zoom);
        DrawInto(*display, QSize(10, 6));
        return display;
    };
    struct Case {
        float madeAt, drawnAt;
        bool taken;
    };
    const Case cases[] = {{0.5f, 0.5f, true}, {0.3f, 0.3f, true}, {0.5f, 0.3f, false}, {0.5f, 1.0f, false},
                          {1.0f, 1.0f, true}, {1.0f, 2.0f, true},  {1.0f, 0.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.madeAt << " drawn at " << c.drawnAt);
        DisplayCopy prepared;
        std::thread([&] { prepared = DocumentDisplay::MakeCopy(*image, c.madeAt); }).join();
        ASSERT_FALSE(prepared.picture.isNull());
        const uchar* bits = prepared.picture.constBits();
        DocumentDisplay display;
        display.SetZoom(c.drawnAt);
        display.SetImage(image.get(), prepared);
        DrawInto(display, QSize(10, 6));
        const auto expected = plain(c.drawnAt);
        const QImage& drawn = c.drawnAt < 1.0f ? display.reduced() : display.display();
        EXPECT_EQ(drawn.constBits() == bits, c.taken);
        EXPECT_EQ(c.drawnAt < 1.0f ? display.fullReductions() : display.fullCopies(), c.taken ? 0 : 1);
        EXPECT_EQ(drawn, c.drawnAt < 1.0f ? expected->reduced() : expected->display());
    }
    // A prepared copy of another size or form, or none, is made afresh.
    for (const DisplayCopy& unfit : {DisplayCopy{QImage(2, 1, QImage::Format_ARGB32), 1.0f},
                                     DisplayCopy{DocumentDisplay::MakeCopy(*image, 1.0f).picture.convertToFormat(
                                                     QImage::Format_RGB32),
                                                 1.0f},
                                     DisplayCopy{QImage(3, 2, QImage::Format_ARGB32_Premultiplied), 0.5f},
                                     DisplayCopy()}) {
        DocumentDisplay other;
        other.SetImage(image.get(), unfit);
        DrawInto(other, QSize(10, 6));
        EXPECT_EQ(other.display(), plain(1.0f)->display());
    }
    // A change after the copy was made: the copy is not taken.
    DisplayCopy early = DocumentDisplay::MakeCopy(*image, 0.5f);
    DocumentDisplay display;
    display.SetZoom(0.5f);
    display.SetImage(image.get(), early);
    image->SetPixel(SxMakeColorWord(255, 1, 2, 3), 0, 0);
    display.Refresh(image.get(), SxRect(0, 0, 0, 0));
    DrawInto(display, QSize(5, 3));
    EXPECT_EQ(display.fullReductions(), 1);
    EXPECT_EQ(display.reduced(), plain(0.5f)->reduced());
}

// ---- The widget ----

struct Recorder : DocumentViewProtocol {
    std::vector<std::string> log;
    std::vector<QPointF> points;
    std::vector<QStringList> drops;
    void mouseClick(QPointF p) override { Note("click", p); }
    void mouseDrag(QPointF p) override { Note("drag", p); }
    void mouseRelease(QPointF p) override { Note("release", p); }
    void updateCursor(bool flag) override { log.push_back(flag ? "cursor yes" : "cursor no"); }
    void docKeyPressed(const QString& characters) override { log.push_back("key " + characters.toStdString()); }
    void increaseBrushSize() override { log.push_back("bigger"); }
    void decreaseBrushSize() override { log.push_back("smaller"); }
    void handleDragDropFiles(const QStringList& paths) override {
        log.push_back("drop");
        drops.push_back(paths);
    }
    void Note(const char* what, QPointF p) {
        log.push_back(what);
        points.push_back(p);
    }
};

class DocumentViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }
    void SetUp() override {
        area = std::make_unique<QScrollArea>();
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->resize(400, 300);
        view = new DocumentView(area.get());
        view->setDelegate(&recorder);
        area->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get(), kWaitLimitMs));
        picture = MakeFilled(100, 80, SxMakeColorWord(255, 10, 20, 30));
        view->setImage(picture.get());
        view->setFocus();
        view->setEnabled(true);
    }
    void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
        const QPointF local(at);
        QMouseEvent event(type, local, view->mapTo(view->window(), local), view->mapToGlobal(local), button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    // A mouse event at a point of the window (the view moves while it scrolls).
    void WindowMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
        Mouse(type, button, buttons, view->mapFrom(view->window(), at));
    }
    void Key(QEvent::Type type, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier,
             bool repeat = false) {
        QKeyEvent event(type, key, mods, text, repeat);
        QApplication::sendEvent(view, &event);
    }
    // Drops a mime payload on the view; true when the drop was taken.
    bool Drop(QMimeData* data) {
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        return drop.isAccepted();
    }

    std::unique_ptr<QScrollArea> area;
    DocumentView* view = nullptr;
    std::unique_ptr<SxImageRgbaBytes> picture;
    Recorder recorder;
};

TEST_F(DocumentViewTest, StartsDisabledAtZoomOneWithItsOwnEnabledFlag) {
    QScrollArea other;
    DocumentView fresh(&other);
    EXPECT_FALSE(fresh.enabled());
    EXPECT_EQ(fresh.zoomFactor(), 1.0f);
    EXPECT_EQ(fresh.image(), nullptr);
    EXPECT_FALSE(fresh.panning());
    // Disabled for input, the widget still takes drops and keys.
    EXPECT_TRUE(fresh.isEnabled());
    EXPECT_TRUE(fresh.acceptDrops());
    EXPECT_EQ(fresh.focusPolicy(), Qt::StrongFocus);
    fresh.setCenter(SxPoint(3, 4));
    EXPECT_EQ(fresh.center().x, 3.0f);
}

TEST_F(DocumentViewTest, ClicksReachTheDelegateInDocumentPixels) {
    // The 100 x 80 picture sits centred in 400 x 300: its centre is at (200, 150).
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(200, 150));
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(210, 155));
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(0, 0));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"click", "drag", "release"}));
    ASSERT_EQ(recorder.points.size(), 3u);
    EXPECT_EQ(recorder.points[0], QPointF(50, 40));
    EXPECT_EQ(recorder.points[1], QPointF(60, 45));
    EXPECT_EQ(recorder.points[2], QPointF(-150, -110));  // the margin, passed on unchanged

    // Through the window as a user would click.
    recorder = Recorder();
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(150, 110));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"click", "release"}));
    EXPECT_EQ(recorder.points[0], QPointF(0, 0));
}

TEST_F(DocumentViewTest, PaintsWithTheLeftButtonOnlyAndOnlyWhileEnabled) {
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(view, button, {}, QPoint(200, 150));
        Mouse(QEvent::MouseButtonPress, button, button, QPoint(200, 150));
        Mouse(QEvent::MouseMove, Qt::NoButton, button, QPoint(201, 150));
        Mouse(QEvent::MouseButtonRelease, button, Qt::NoButton, QPoint(201, 150));
    }
    EXPECT_TRUE(recorder.log.empty());

    // A right click during a stroke does not end it.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(200, 150));
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton, QPoint(200, 150));
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton, QPoint(200, 150));
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(200, 150));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"click", "release"}));

    recorder = Recorder();
    view->setEnabled(false);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(200, 150));
    Key(QEvent::KeyPress, Qt::Key_BracketRight, "]");
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(DocumentViewTest, KeyRouting) {
    struct Case {
        const char* what;
        bool enabled;
        int key;
        QString text;
        Qt::KeyboardModifiers mods;
        std::vector<std::string> expected;
    } cases[] = {
        {"] enlarges the brush", true, Qt::Key_BracketRight, "]", Qt::NoModifier, {"bigger"}},
        {"[ shrinks it", true, Qt::Key_BracketLeft, "[", Qt::NoModifier, {"smaller"}},
        {"brackets need the view enabled", false, Qt::Key_BracketLeft, "[", Qt::NoModifier, {}},
        {"other keys go on, enabled or not", false, Qt::Key_B, "b", Qt::NoModifier, {"key b"}},
        {"shift keeps the capital", true, Qt::Key_E, "E", Qt::ShiftModifier, {"key E"}},
        {"control does not change the character", true, Qt::Key_O, QString(QChar(0x0f)), Qt::ControlModifier,
         {"key o"}},
        {"modifier keys alone reach no one", true, Qt::Key_Shift, "", Qt::ShiftModifier, {}},
        {"nor does Control", true, Qt::Key_Control, "", Qt::ControlModifier, {}},
        {"space pans instead", true, Qt::Key_Space, " ", Qt::NoModifier, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder = Recorder();
        view->setEnabled(c.enabled);
        Key(QEvent::KeyPress, c.key, c.text, c.mods);
        Key(QEvent::KeyRelease, c.key, c.text, c.mods);
        EXPECT_EQ(recorder.log, c.expected);
    }

    // Through the focus chain.
    recorder = Recorder();
    view->setEnabled(true);
    QTest::keyClick(view, Qt::Key_BracketRight);
    QTest::keyClick(view, Qt::Key_B);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"bigger", "key b"}));
}

TEST_F(DocumentViewTest, SpaceBarPansAndAutoRepeatReleasesAreIgnored) {
    view->setZoomFactor(4.0f);  // 400 x 320 in a 400 x 300 area: room to scroll down
    view->resizeWithOldSuperviewSize();
    ASSERT_EQ(view->size(), QSize(400, 320));
    area->verticalScrollBar()->setValue(0);

    Key(QEvent::KeyPress, Qt::Key_Space, " ");
    EXPECT_TRUE(view->panning());
    // A held key on X11: release and press pairs flagged as repeats.
    Key(QEvent::KeyRelease, Qt::Key_Space, " ", Qt::NoModifier, true);
    Key(QEvent::KeyPress, Qt::Key_Space, " ", Qt::NoModifier, true);
    EXPECT_TRUE(view->panning());

    // Dragging up scrolls down: the picture follows the mouse and nothing is painted.
    WindowMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(100, 100));
    WindowMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(100, 85));
    EXPECT_EQ(area->verticalScrollBar()->value(), 15);
    // Letting go of the space bar mid-drag does not turn the drag into a stroke.
    Key(QEvent::KeyRelease, Qt::Key_Space, " ");
    EXPECT_FALSE(view->panning());
    WindowMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(100, 90));
    WindowMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(100, 90));
    EXPECT_EQ(area->verticalScrollBar()->value(), 10);
    EXPECT_TRUE(recorder.log.empty());

    // Any other key ends a pan ("B" also reaches the delegate).
    Key(QEvent::KeyPress, Qt::Key_Space, " ");
    Key(QEvent::KeyPress, Qt::Key_B, "B", Qt::ShiftModifier);
    EXPECT_FALSE(view->panning());
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"key B"}));
    // ... and the next press paints.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(8, 4));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"key B", "click", "release"}));
    EXPECT_EQ(recorder.points[0], QPointF(2, 1));
}

TEST_F(DocumentViewTest, DropRules) {
    struct Case {
        const char* what;
        QStringList paths;
        QString expected;
    } cases[] = {
        {"the last acceptable of three", {"/p/a.jpg", "/p/b.png", "/p/c.tif"}, "/p/c.tif"},
        {"searched from the end", {"/p/a.jpg", "/p/b.png", "/p/notes.txt"}, "/p/b.png"},
        {"capitals", {"/p/IMG_0001.JPG"}, "/p/IMG_0001.JPG"},
        {"project", {"/p/work.vlx"}, "/p/work.vlx"},
        {"camera raw", {"/p/a.NEF", "/p/b.Cr2"}, "/p/b.Cr2"},
        {"other types only", {"/p/a.gif", "/p/b.txt", "/p/jpg"}, ""},
        {"a folder named like a picture", {"/p/photos.jpg/readme"}, ""},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DocumentView::PathToOpen(c.paths), c.expected);
    }
    EXPECT_TRUE(DocumentView::canAcceptFileType("x.JpEg"));
    EXPECT_TRUE(DocumentView::canAcceptFileType("x.psd"));
    EXPECT_FALSE(DocumentView::canAcceptFileType("x.webp"));
    EXPECT_EQ(DocumentView::acceptableFileTypes().size(), 9);
}

TEST_F(DocumentViewTest, DroppedFilesReachTheDelegateEvenWhileDisabled) {
    view->setEnabled(false);  // the first photo is dropped on the start picture
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/p/a.jpg"), QUrl::fromLocalFile("/p/b.PNG"),
                   QUrl::fromLocalFile("/p/c.txt"), QUrl("https://example.com/d.jpg")});
    EXPECT_TRUE(Drop(&files));
    ASSERT_EQ(recorder.drops.size(), 1u);
    EXPECT_EQ(recorder.drops[0], QStringList{"/p/b.PNG"});

    // Files of other types: the drag is offered but the drop fails.
    QMimeData others;
    others.setUrls({QUrl::fromLocalFile("/p/a.gif")});
    EXPECT_FALSE(Drop(&others));
    // TIFF data alone is offered but cannot be opened.
    QMimeData tiff;
    tiff.setData("image/tiff", QByteArray("II*\0", 4));
    EXPECT_TRUE(DocumentView::OffersAcceptableType(&tiff));
    EXPECT_FALSE(Drop(&tiff));
    // Plain text is not even offered.
    QMimeData text;
    text.setText("a.jpg");
    EXPECT_FALSE(DocumentView::OffersAcceptableType(&text));
    EXPECT_FALSE(Drop(&text));
    EXPECT_EQ(recorder.drops.size(), 1u);
}

TEST_F(DocumentViewTest, ZoomActionsResizeScrollAndAskForTheCursor) {
    auto large = MakeFilled(1000, 800, SxMakeColorWord(255, 0, 0, 0));
    view->setImageAndFitInWindow(large.get());
    EXPECT_EQ(view->zoomFactor(), 0.375f);  // min(400 / 1000, 300 / 800)
    EXPECT_EQ(view->size(), QSize(400, 300));
    EXPECT_EQ(recorder.log, std::vector<std::string>{"cursor no"});

    view->zoomIn();  // 0.375 -> 0.5: 500 x 400, centred
    EXPECT_EQ(view->zoomFactor(), 0.5f);
    EXPECT_EQ(view->size(), QSize(500, 400));
    EXPECT_EQ(area->horizontalScrollBar()->value(), 50);
    EXPECT_EQ(area->verticalScrollBar()->value(), 50);

    view->zoomIn();  // 0.75: the centre (250, 200) of the 500 x 400 view stays the centre
    EXPECT_EQ(view->size(), QSize(750, 600));
    EXPECT_EQ(area->horizontalScrollBar()->value(), 175);
    EXPECT_EQ(area->verticalScrollBar()->value(), 150);

    view->zoomIn();  // 1.0
    EXPECT_EQ(view->size(), QSize(1000, 800));
    EXPECT_EQ(area->horizontalScrollBar()->value(), 300);
    EXPECT_EQ(area->verticalScrollBar()->value(), 250);
    EXPECT_EQ(view->localToDocument(QPointF(300 + 200, 250 + 150)), QPointF(500, 400));

    view->zoomOut();  // back to 0.75
    EXPECT_EQ(view->zoomFactor(), 0.75f);
    EXPECT_EQ(view->size(), QSize(750, 600));
    EXPECT_EQ(area->horizontalScrollBar()->value(), 175);
    EXPECT_EQ(area->verticalScrollBar()->value(), 150);

    // Actual pixels shows the lower-left corner (the scroll origin counts
    // from the bottom).
    view->actualPixels();
    EXPECT_EQ(view->zoomFactor(), 1.0f);
    EXPECT_EQ(area->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(area->verticalScrollBar()->value(), 500);
    EXPECT_EQ(recorder.log, std::vector<std::string>(6, "cursor no"));

    // A fitted picture is fitted again when the visible area grows.
    view->fitInWindow();
    area->resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(view->zoomFactor(), 0.75f);
    EXPECT_EQ(view->size(), QSize(800, 600));
    EXPECT_EQ(view->Geometry().Offset(), QPointF(25, 0));

    // Full screen fits into the size it is given.
    EXPECT_EQ(view->willUseFullScreenContentSize(QSizeF(2000, 1200)), QSizeF(2000, 1200));
    EXPECT_EQ(view->zoomFactor(), 1.5f);
    view->didExitFullScreen();
    EXPECT_EQ(view->zoomFactor(), 0.75f);
    view->setImage(nullptr);
}

TEST_F(DocumentViewTest, AFittedPictureFollowsTheWindowAndAChosenZoomStays) {
    auto large = MakeFilled(1000, 800, SxMakeColorWord(255, 0, 0, 0));
    view->setImageAndFitInWindow(large.get());
    ASSERT_EQ(view->zoomFactor(), 0.375f);
    EXPECT_TRUE(view->fitsWindow());
    // Larger (maximised) and smaller again: fitted each time.
    area->resize(800, 700);
    QApplication::processEvents();
    EXPECT_EQ(view->zoomFactor(), 0.8f);
    EXPECT_EQ(view->size(), QSize(800, 700));
    area->resize(200, 400);
    QApplication::processEvents();
    EXPECT_EQ(view->zoomFactor(), 0.2f);
    // Each step, and actual pixels, is a zoom the user chose: it stays.
    using Zoom = void (DocumentView::*)();
    for (const Zoom zoom : {&DocumentView::zoomIn, &DocumentView::zoomOut, &DocumentView::actualPixels}) {
        view->fitInWindow();
        (view->*zoom)();
        const float chosen = view->zoomFactor();
        EXPECT_FALSE(view->fitsWindow());
        area->resize(area->width() == 400 ? 500 : 400, 300);
        QApplication::processEvents();
        EXPECT_EQ(view->zoomFactor(), chosen);
    }
    view->setImage(nullptr);
}

TEST_F(DocumentViewTest, AFittedPictureShowsNoScrollBar) {
    // 320 / 300 in single precision times 300 is 320.00003: the view was one
    // pixel wider than the area.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->resize(320, 240);
    QApplication::processEvents();
    auto wide = MakeFilled(300, 100, SxMakeColorWord(255, 0, 0, 0));
    view->setImageAndFitInWindow(wide.get());
    QApplication::processEvents();
    EXPECT_EQ(view->size(), QSize(320, 240));
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    // Zoomed in, the bars are back; fitted again, gone.
    view->zoomIn();
    QApplication::processEvents();
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
    view->fitInWindow();
    QApplication::processEvents();
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    view->setImage(nullptr);
}

TEST_F(DocumentViewTest, ControlWheelZoomsAndThePlainWheelScrolls) {
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto large = MakeFilled(1000, 800, SxMakeColorWord(255, 0, 0, 0));
    view->setImageAndFitInWindow(large.get());
    auto wheel = [this](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(view->width() / 2.0, view->height() / 2.0);
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
        QApplication::processEvents();
    };
    recorder.log.clear();
    // The centre of the visible area, in document pixels.
    auto centre = [this] {
        const QSize visible = area->viewport()->size();
        return view->localToDocument(QPointF(area->horizontalScrollBar()->value() + visible.width() / 2.0,
                                             area->verticalScrollBar()->value() + visible.height() / 2.0));
    };
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(view->zoomFactor(), 0.5f);
    // The centre rule: the picture's middle stays in the middle.
    EXPECT_NEAR(centre().x(), 500, 20);
    EXPECT_NEAR(centre().y(), 400, 20);
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(view->zoomFactor(), 0.75f);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(view->zoomFactor(), 0.5f);
    EXPECT_EQ(recorder.log, std::vector<std::string>(3, "cursor no"));
    // Without Control the view leaves the wheel to the scroll area, which
    // scrolls; the zoom stays.
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    QWheelEvent plain(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &plain);
    EXPECT_FALSE(plain.isAccepted());
    EXPECT_EQ(view->zoomFactor(), 0.5f);
    view->setImage(nullptr);
}

TEST_F(DocumentViewTest, FullScreenFitsThePictureIntoTheLargerArea) {
    auto large = MakeFilled(1000, 800, SxMakeColorWord(255, 0, 0, 0));
    view->setImageAndFitInWindow(large.get());
    ASSERT_EQ(view->zoomFactor(), 0.375f);
    area->showFullScreen();
    ASSERT_TRUE(WaitUntil([&] { return area->isFullScreen() && area->viewport()->width() > 400; }));
    ASSERT_TRUE(WaitUntil([&] { return view->zoomFactor() == FitZoom(QSizeF(area->viewport()->size()), 1000, 800); }))
        << view->zoomFactor();
    area->showNormal();
    ASSERT_TRUE(WaitUntil([&] { return area->viewport()->size() == QSize(400, 300); }));
    ASSERT_TRUE(WaitUntil([&] { return view->zoomFactor() == 0.375f; })) << view->zoomFactor();
    view->setImage(nullptr);
}

TEST_F(DocumentViewTest, ThePatternBehindShowsAroundThePicture) {
    QWidget window;
    window.resize(300, 200);
    auto* pattern = new BackgroundDocPattern(&window);
    pattern->setGeometry(window.rect());
    ASSERT_FALSE(pattern->backgroundImage().isNull());
    auto* scroller = new QScrollArea(&window);
    scroller->setGeometry(window.rect());
    auto* docView = new DocumentView(scroller);
    docView->setImage(picture.get());  // 100 x 80, centred at (100, 60)
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitLimitMs));
    const QImage shot = window.grab().toImage();
    const QImage tile = pattern->backgroundImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(5, 7), tile.pixel(5 % tile.width(), 7 % tile.height()));
    EXPECT_EQ(shot.pixel(150, 100), qRgb(10, 20, 30));
}

TEST_F(DocumentViewTest, FittingNothingKeepsTheZoom) {
    view->setImage(nullptr);
    view->setZoomFactor(2.0f);
    view->fitInWindow();
    EXPECT_EQ(view->zoomFactor(), 2.0f);
    view->setZoomFactor(std::nanf(""));
    view->setZoomFactor(0.0f);
    view->setZoomFactor(-1.0f);
    EXPECT_EQ(view->zoomFactor(), 2.0f);
    view->updateDisplay(SxRect(0, 0, 10, 10));  // nothing shown: nothing to do
    QApplication::processEvents();
}

TEST_F(DocumentViewTest, DrawsThePictureAndRefreshesChangedRectangles) {
    // At zoom 1 the 100 x 80 picture sits at (150, 110).
    QImage shot = view->grab().toImage();
    EXPECT_EQ(shot.pixel(150, 110), qRgb(10, 20, 30));
    EXPECT_EQ(shot.pixel(249, 189), qRgb(10, 20, 30));

    picture->FillRect(SxRect(10, 10, 19, 19), SxMakeColorWord(255, 250, 0, 0));
    shot = view->grab().toImage();
    EXPECT_EQ(shot.pixel(165, 125), qRgb(10, 20, 30)) << "drawn from the copy until told";
    view->updateDisplay(SxRect(10, 10, 19, 19));
    EXPECT_EQ(view->lastUpdateRect(), QRect(160, 120, 12, 12));
    shot = view->grab().toImage();
    EXPECT_EQ(shot.pixel(165, 125), qRgb(250, 0, 0));
    EXPECT_EQ(shot.pixel(170, 130), qRgb(10, 20, 30));

    // Zoomed out, paint events draw from the reduced copy, which is made once
    // and then follows the changed rectangles.
    auto photo = MakeFilled(2000, 1600, SxMakeColorWord(255, 0, 0, 255));
    view->setImageAndFitInWindow(photo.get());
    ASSERT_EQ(view->zoomFactor(), 0.1875f);  // 375 x 300, centred at x 12.5
    for (int i = 0; i < 3; ++i) shot = view->grab().toImage();
    EXPECT_EQ(view->displayCopy().fullReductions(), 1);
    EXPECT_TRUE(view->displayCopy().display().isNull()) << "no copy at full size for a fitted picture";
    EXPECT_EQ(shot.pixel(200, 150), qRgb(0, 0, 255));
    photo->FillRect(SxRect(1000, 800, 1099, 899), SxMakeColorWord(255, 0, 255, 0));
    view->updateDisplay(SxRect(1000, 800, 1099, 899));
    // The reduced pixels over the rectangle start one column left of its
    // zoomed position (12.5 + 187.5 = 200), where they are drawn (12 + 187).
    EXPECT_EQ(view->lastUpdateRect(), QRect(199, 150, 21, 20));
    shot = view->grab().toImage();
    EXPECT_EQ(view->displayCopy().fullReductions(), 1);
    // Picture pixel (1050, 700) is still blue, (1050, 850) green.
    EXPECT_EQ(shot.pixel(208, 131), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(208, 159), qRgb(0, 255, 0));
}

}  // namespace
