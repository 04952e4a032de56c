// The colour list and the colour picker: their geometry (y counted from the
// bottom edge in the views' own terms), their pictures and what a click, a
// drag or a typed component reports.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

#include "App/ColorPickerMac.h"
#include "Image/Core/SxImage.h"
#include "Image/Operations/SxHsv.h"
#include "support/MessageLog.h"
#include "support/QtTestApp.h"

namespace {

struct Recorder : ColorSelectionProtocol {
    std::vector<SxRgbaBytes> colors;
    std::vector<QObject*> senders;
    void colorSelected(SxRgbaBytes color, QObject* sender) override {
        colors.push_back(color);
        senders.push_back(sender);
    }
};

class ColorPickerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }
};

SxRgbaBytes Opaque(uint8_t r, uint8_t g, uint8_t b) { return SxRgbaBytes(255, r, g, b); }

// ---- Colour list ----

TEST_F(ColorPickerTest, ListPutsTheFirstHalfInTheLowerRow) {
    const QSizeF size(240, 40);  // 24 colours: cells 20 x 20
    struct Case {
        int index;
        QRectF cell;
    } cases[] = {
        {0, {0, 20, 20, 20}}, {11, {220, 20, 20, 20}},  // lower row: the bottom half on screen
        {12, {0, 0, 20, 20}}, {23, {220, 0, 20, 20}},   // upper row
    };
    for (const Case& c : cases) EXPECT_EQ(ColorListMac::CellRect(c.index, 24, size), c.cell) << c.index;

    struct Hit {
        QPointF point;
        int index;
    } hits[] = {
        {{5, 35}, 0}, {{25, 39.5}, 1}, {{239, 21}, 11},  // lower row
        {{5, 5}, 12}, {{239, 0}, 23},                     // upper row
        {{5, 20}, 12},                                    // the middle line: 20 from the bottom is the upper row
        {{5, 20.5}, 0},
        {{260, 5}, 25},                                   // beyond the list: clamped by the caller
    };
    for (const Hit& h : hits) EXPECT_EQ(ColorListMac::IndexAt(h.point, 24, size), h.index) << h.point.x() << "," << h.point.y();

    // Fractional cells: x truncated, width kept (single precision).
    EXPECT_EQ(ColorListMac::CellRect(2, 6, QSizeF(100, 30)), QRectF(66, 15, 100.0f / 3.0f, 15));
    // An odd count puts the extra entry in the upper row, past the right edge.
    EXPECT_EQ(ColorListMac::CellRect(4, 5, QSizeF(100, 30)).x(), 100);
    // One colour: one column over the whole upper row (no division by zero).
    EXPECT_EQ(ColorListMac::CellRect(0, 1, QSizeF(100, 30)), QRectF(0, 0, 100, 15));
    EXPECT_EQ(ColorListMac::IndexAt(QPointF(99, 29), 1, QSizeF(100, 30)), 0);
}

TEST_F(ColorPickerTest, ListClicksLogAndReportTheEntryUnderThePoint) {
    ColorListMac list;
    Recorder recorder;
    list.setDelegate(&recorder);
    list.resize(240, 40);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, kWaitLimitMs));
    EXPECT_TRUE(list.acceptsFirstMouse());
    MessageLog log;

    // Nothing to report in an empty list; the index is logged all the same.
    QTest::mouseClick(&list, Qt::LeftButton, Qt::NoModifier, QPoint(5, 35));
    EXPECT_TRUE(recorder.colors.empty());

    std::vector<SxRgbaBytes> colors;
    for (int i = 0; i < 24; ++i) colors.push_back(SxRgbaBytes(uint8_t(100 + i), uint8_t(i * 10), 0, 0));
    list.setColorList(colors);
    QTest::mouseClick(&list, Qt::LeftButton, Qt::NoModifier, QPoint(25, 30));
    QTest::mouseClick(&list, Qt::LeftButton, Qt::NoModifier, QPoint(25, 10));
    QTest::mouseClick(&list, Qt::RightButton, Qt::NoModifier, QPoint(25, 10));
    ASSERT_EQ(recorder.colors.size(), 2u);
    EXPECT_EQ(recorder.colors[0], colors[1]);  // alpha comes along
    EXPECT_EQ(recorder.colors[1], colors[13]);
    EXPECT_EQ(recorder.senders[0], &list);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Item=0", "Item=1", "Item=13"}));

    // Three colours: one column per row; the third entry lies past the
    // right edge, where no click reaches it.
    list.setColorList({Opaque(1, 2, 3), Opaque(4, 5, 6), Opaque(7, 8, 9)});
    QTest::mouseClick(&list, Qt::LeftButton, Qt::NoModifier, QPoint(239, 5));
    EXPECT_EQ(log.lines.back(), "Item=1");
    EXPECT_EQ(recorder.colors.back(), Opaque(4, 5, 6));

    // Drawn opaque, whatever the entry's alpha: the lower row holds entry 0.
    const QImage shot = list.grab().toImage();
    EXPECT_EQ(shot.pixel(10, 30), qRgb(1, 2, 3));
    EXPECT_EQ(shot.pixel(230, 10), qRgb(4, 5, 6));
    list.setColorList(colors);
    const QImage full = list.grab().toImage();
    EXPECT_EQ(full.pixel(25, 30), qRgb(10, 0, 0));
    EXPECT_EQ(full.pixel(225, 5), qRgb(230, 0, 0));
}

// ---- Picker geometry ----

TEST_F(ColorPickerTest, PanePictureRunsFromGreyToFullSaturationAndFromBlackToFullValue) {
    const auto picture = ColorPickerMac::GenerateHueRGBImage(240, 100, 50);
    ASSERT_EQ(picture->width, 100);
    ASSERT_EQ(picture->height, 50);
    auto at = [&](int x, int y) { return picture->GetRow(y)[x]; };
    EXPECT_EQ(at(0, 0), Opaque(0, 0, 0));
    EXPECT_EQ(at(99, 0), Opaque(255, 255, 255));    // no saturation, full value
    EXPECT_EQ(at(99, 49), Opaque(0, 0, 255));       // the hue itself
    EXPECT_EQ(at(0, 49), Opaque(0, 0, 0));
    // s = trunc(25 / 49 * 255) = 130, v = trunc(50 / 99 * 255) = 128.
    int r = 240, g = 130, b = 128;
    SxHsvToRgb(&r, &g, &b);
    EXPECT_EQ(at(50, 25), Opaque(uint8_t(r), uint8_t(g), uint8_t(b)));
    // A single row or column has only the first saturation or value; an
    // empty pane an empty picture.
    const auto line = ColorPickerMac::GenerateHueRGBImage(0, 1, 1);
    EXPECT_EQ(line->GetRow(0)[0], Opaque(0, 0, 0));
    EXPECT_EQ(ColorPickerMac::GenerateHueRGBImage(0, 0, 10)->PixelCount(), 0);
    EXPECT_EQ(ColorPickerMac::GenerateHueRGBImage(0, -3, 10)->PixelCount(), 0);
}

TEST_F(ColorPickerTest, PanePointsAndStripPointsMapAsInAViewCountingUpward) {
    const QSizeF pane(180, 180);
    struct Case {
        QPointF point;
        ColorPaneCell cell;
    } cases[] = {
        {{179.5, 179.5}, {179, 179}},  // bottom right: full saturation and value
        {{180, 180}, {179, 179}},      // the corner itself (the frame's edge counts)
        {{0, 0}, {0, 0}},              // top left: the top row is grey
        {{90.5, 0.5}, {90, 0}},
        {{10.5, 100.5}, {10, 100}},
        {{10, 100}, {10, 99}},         // on a line between rows: the row above, as upward y truncates
        {{-40, -40}, {0, 0}},          // beyond the edges: the nearest edge
        {{500, 500}, {179, 179}},
        {{-1, 500}, {0, 179}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColorPickerMac::PaneCellAt(c.point, pane), c.cell) << c.point.x() << "," << c.point.y();
    }

    struct Hue {
        double y;
        int hue;
    } hues[] = {
        {10, 360}, {190, 0}, {100, 180}, {189, 2}, {11, 358},  // strip from y 10, 180 high
        {0, 360}, {400, 0},                                   // outside (a drag): limited
    };
    for (const Hue& h : hues) EXPECT_EQ(ColorPickerMac::HueAt(h.y, 10, 180), h.hue) << h.y;
    EXPECT_EQ(ColorPickerMac::HueAt(50, 10, 0), 0);

    struct Text {
        const char* text;
        int value;
    } texts[] = {{"300", 300}, {" 12abc", 12}, {"-1", -1}, {"+7", 7}, {"", 0}, {"abc", 0},
                 {"99999999999999", INT_MAX}, {"-99999999999999", INT_MIN}};
    for (const Text& t : texts) EXPECT_EQ(ColorPickerMac::FieldIntValue(t.text), t.value) << t.text;
}

// ---- Picker widget ----

class PickerWidgetTest : public ColorPickerTest {
protected:
    void SetUp() override {
        picker.setDelegate(&recorder);
        picker.resize(240, 240);
        picker.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker, kWaitLimitMs));
    }
    // A point of the pane in the picker's coordinates.
    static QPoint Pane(int x, int y) { return ColorPickerMac::kColorPaneFrame.topLeft() + QPoint(x, y); }
    QRgb PaneShows(int x, int y) const { return picker.colorPane()->grab().toImage().pixel(x, y); }

    ColorPickerMac picker;
    Recorder recorder;
};

TEST_F(PickerWidgetTest, StartsBlueAndPicksFromThePane) {
    EXPECT_EQ(picker.currentColor(), Opaque(0, 0, 255));
    EXPECT_EQ(picker.currentHue(), 240);
    EXPECT_EQ(picker.redField()->text(), "0");
    EXPECT_EQ(picker.blueField()->text(), "255");
    EXPECT_EQ(picker.colorWell()->color(), QColor(0, 0, 255));
    EXPECT_EQ(PaneShows(179, 179), qRgb(0, 0, 255));
    EXPECT_EQ(PaneShows(179, 0), qRgb(255, 255, 255));

    // The bottom right corner: the hue at full saturation and value.
    QTest::mouseClick(&picker, Qt::LeftButton, Qt::NoModifier, Pane(180, 180));
    ASSERT_EQ(recorder.colors.size(), 1u);
    EXPECT_EQ(recorder.colors[0], Opaque(0, 0, 255));
    EXPECT_EQ(recorder.senders[0], &picker);

    // A drag beyond the pane keeps picking at its nearest edge.
    QTest::mousePress(&picker, Qt::LeftButton, Qt::NoModifier, Pane(170, 170));
    QMouseEvent move(QEvent::MouseMove, QPointF(Pane(400, 300)), picker.mapToGlobal(QPointF(Pane(400, 300))),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&picker, &move);
    EXPECT_EQ(picker.currentColor(), Opaque(0, 0, 255));
    QTest::mouseRelease(&picker, Qt::LeftButton, Qt::NoModifier, Pane(400, 300));

    // Anywhere on the top row: a grey, whose hue is 0. The pane keeps showing
    // blue until the strip or a typed component draws it again, but the next
    // pick samples the red picture.
    QTest::mouseClick(&picker, Qt::LeftButton, Qt::NoModifier, Pane(179, 0));
    EXPECT_EQ(picker.currentColor(), Opaque(255, 255, 255));
    EXPECT_EQ(picker.currentHue(), 0);
    EXPECT_EQ(PaneShows(179, 179), qRgb(0, 0, 255));
    QTest::mouseClick(&picker, Qt::LeftButton, Qt::NoModifier, Pane(180, 180));
    EXPECT_EQ(picker.currentColor(), Opaque(255, 0, 0));
    EXPECT_EQ(picker.redField()->text(), "255");
    EXPECT_EQ(picker.colorWell()->color(), QColor(255, 0, 0));

    // Outside both panes: nothing, also while dragging.
    const size_t reports = recorder.colors.size();
    QTest::mouseClick(&picker, Qt::LeftButton, Qt::NoModifier, QPoint(235, 5));
    EXPECT_EQ(recorder.colors.size(), reports);
}

TEST_F(PickerWidgetTest, TheHueStripRedrawsThePaneWithoutChangingTheColour) {
    const QRect strip = ColorPickerMac::kHuePaneFrame;
    QTest::mouseClick(&picker, Qt::LeftButton, Qt::NoModifier, QPoint(strip.x() + 5, strip.y() + strip.height()));
    EXPECT_EQ(picker.currentHue(), 0);
    EXPECT_TRUE(recorder.colors.empty());
    EXPECT_EQ(picker.currentColor(), Opaque(0, 0, 255));
    EXPECT_EQ(PaneShows(179, 179), qRgb(255, 0, 0));

    // Dragging along the strip follows it, limited to 0..360 beyond its ends.
    QTest::mousePress(&picker, Qt::LeftButton, Qt::NoModifier, QPoint(strip.x() + 5, strip.y() + 90));
    EXPECT_EQ(picker.currentHue(), 180);
    EXPECT_EQ(PaneShows(179, 179), qRgb(0, 255, 255));
    QMouseEvent move(QEvent::MouseMove, QPointF(0, -50), picker.mapToGlobal(QPointF(0, -50)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&picker, &move);
    EXPECT_EQ(picker.currentHue(), 360);
    EXPECT_EQ(PaneShows(179, 179), qRgb(255, 0, 0));  // 360 is drawn as 0
    QTest::mouseRelease(&picker, Qt::LeftButton, Qt::NoModifier, QPoint(0, -50));
    EXPECT_TRUE(recorder.colors.empty());

    // The strip's picture: hue 0 at the bottom, 360 at the top.
    const QImage shown = picker.huePane()->grab().toImage();
    EXPECT_EQ(shown.pixel(5, strip.height() - 1), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(5, 0), qRgb(255, 0, 0));
    EXPECT_EQ(qGreen(shown.pixel(5, strip.height() / 2)), 255);  // about 180: cyan
}

TEST_F(PickerWidgetTest, TypedComponentsKeepTheirLowEightBits) {
    picker.redField()->clear();
    QTest::keyClicks(picker.redField(), "300");
    EXPECT_EQ(picker.currentColor(), Opaque(44, 0, 255));
    EXPECT_EQ(picker.redField()->text(), "44");
    // Each keystroke is a change: "3", "30", then "300" kept to 44.
    ASSERT_EQ(recorder.colors.size(), 3u);
    EXPECT_EQ(recorder.colors[0].red, 3);
    EXPECT_EQ(recorder.colors[1].red, 30);

    // The pane is drawn again for the new hue.
    EXPECT_EQ(picker.currentHue(), 250);
    picker.greenField()->selectAll();
    QTest::keyClicks(picker.greenField(), "-1");
    EXPECT_EQ(picker.currentColor().green, 255);
    // An emptied field means 0 and stays empty while the user types.
    picker.blueField()->selectAll();
    QTest::keyClick(picker.blueField(), Qt::Key_Backspace);
    EXPECT_EQ(picker.currentColor().blue, 0);
    EXPECT_TRUE(picker.blueField()->text().isEmpty());
    EXPECT_EQ(picker.currentColor().alpha, 255);

    // Set from outside, the fields follow.
    picker.setCurrentColor(Opaque(1, 2, 3), false);
    EXPECT_EQ(picker.greenField()->text(), "2");
    EXPECT_EQ(picker.blueField()->text(), "3");
}

}  // namespace
