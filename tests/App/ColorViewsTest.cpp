// The palette chips and the colour history: what they show, which colour a
// click reports, and the history's order and limits.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "App/ColorViews.h"
#include "support/MessageLog.h"
#include "support/QtTestApp.h"

namespace {

// One delegate report: the chosen colour as a packed word, so it compares directly with
// `SxMakeColorWord` values and `0xFFFFFFFFu`, and the object that sent it.
struct Selection {
    SxColorWord color;
    QObject* sender;
};

// Keeps every `colorSelected` call in arrival order, so the tests can check both how many reports
// came and which colour each one carried.
struct Recorder : ColorSelectionProtocol {
    std::vector<Selection> selections;
    void colorSelected(SxRgbaBytes color, QObject* sender) override {
        selections.push_back({SxColorWordOf(color), sender});
    }
};

class ColorViews : public ::testing::Test {
protected:
    // Widgets need the application object, so it is made once before any test in the suite builds
    // one.
    static void SetUpTestSuite() { TestApplication(); }
};

// The arguments run alpha, red, green, blue, in the order `SxRgbaBytes` takes them.
SxRgbaBytes Bytes(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { return SxRgbaBytes(a, r, g, b); }

TEST_F(ColorViews, ChipColoursRoundTripEveryByte) {
    for (int v = 0; v < 256; ++v) {
        // Each value 0..255 appears in alpha, red and green; blue covers 0..127. For example, v =
        // 200 gives alpha 200, red 55, green 200, blue 100, and converting to a `QColor` and back
        // must return all four bytes.
        const SxRgbaBytes c = Bytes(uint8_t(v), uint8_t(255 - v), uint8_t(v), uint8_t(v / 2));
        ASSERT_EQ(SxColorWordOf(BytesFromColor(ColorFromBytes(c))), SxColorWordOf(c)) << v;
    }
    EXPECT_EQ(ChipFrameGrey(), QColor(190, 190, 190));
}

TEST_F(ColorViews, PaletteSetsAtMostTwelveChipsAndAPressReportsItsColour) {
    ColorListChipsMac chips;
    Recorder recorder;
    chips.setDelegate(&recorder);
    chips.resize(200, 60);
    chips.show();
    // Clicks and `grab()` need a shown, exposed window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chips, kWaitLimitMs));

    // A shorter palette sets only its own chips.
    const std::vector<SxRgbaBytes> five = {Bytes(255, 1, 2, 3), Bytes(255, 40, 50, 60), Bytes(128, 200, 100, 0),
                                           Bytes(255, 7, 8, 9), Bytes(255, 250, 219, 191)};
    chips.setColorList(five);
    EXPECT_EQ(chips.colorList().size(), 5u);
    EXPECT_EQ(chips.chip(4)->color(), QColor(250, 219, 191));
    // A chip past the end of the list shows white.
    EXPECT_EQ(chips.chip(5)->color(), QColor(Qt::white));

    const int windowsBefore = int(QApplication::topLevelWidgets().size());
    // The unset chip 7 reports opaque white, and the right press reports nothing, so there are two
    // selections.
    QTest::mouseClick(chips.chip(2), Qt::LeftButton);
    QTest::mouseClick(chips.chip(7), Qt::LeftButton);
    QTest::mouseClick(chips.chip(0), Qt::RightButton);
    ASSERT_EQ(recorder.selections.size(), 2u);
    // The chip's alpha comes along.
    EXPECT_EQ(recorder.selections[0].color, SxMakeColorWord(128, 200, 100, 0));
    EXPECT_EQ(recorder.selections[0].sender, &chips);
    EXPECT_EQ(recorder.selections[1].color, 0xFFFFFFFFu);
    // A press never opens a colour panel.
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windowsBefore);

    // The list keeps all 14 entries, but chip 11, the twelfth, is the last one checked.
    std::vector<SxRgbaBytes> fourteen(14, Bytes(255, 9, 9, 9));
    fourteen[11] = Bytes(255, 11, 11, 11);
    chips.setColorList(fourteen);
    EXPECT_EQ(chips.colorList().size(), 14u);
    EXPECT_EQ(chips.chip(11)->color(), QColor(11, 11, 11));

    // The chips are drawn framed: grey, black, then the colour.
    const QImage shot = chips.chip(11)->grab().toImage();
    // The grey outer ring and the black inner ring are checked at both the top-left and
    // bottom-right corners.
    EXPECT_EQ(shot.pixel(0, 0), qRgb(190, 190, 190));
    EXPECT_EQ(shot.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(shot.width() / 2, shot.height() / 2), qRgb(11, 11, 11));
    EXPECT_EQ(shot.pixel(shot.width() - 2, shot.height() - 2), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(shot.width() - 1, shot.height() - 1), qRgb(190, 190, 190));
}

TEST_F(ColorViews, HistoryKeepsTheNewestTwentyFourFirst) {
    ColorHistoryMac history;
    // A new history holds only opaque white.
    for (const SxRgbaBytes& c : history.colorList()) EXPECT_EQ(SxColorWordOf(c), 0xFFFFFFFFu);
    // Twenty-five additions into 24 slots, newest first, so the red value of the first colour
    // added drops off the end.
    for (int i = 1; i <= 25; ++i) history.addColorToHistory(Bytes(255, uint8_t(i), 0, 0));
    // Entry 0 is the 25th colour, entry 23 the 2nd; the 1st is gone.
    EXPECT_EQ(history.colorList()[0].red, 25);
    EXPECT_EQ(history.colorList()[23].red, 2);
    // A repeated colour is added again (the application filters repeats).
    history.addColorToHistory(Bytes(255, 25, 0, 0));
    // The repeat goes to the front, which pushes the earlier 25 down to entry 1.
    EXPECT_EQ(history.colorList()[1].red, 25);
}

TEST_F(ColorViews, HistoryLayoutAndHitTest) {
    const QSizeF size(240, 40);  // cells 20 wide, rows 20 high
    struct Case {
        const char* what;
        QPointF point;
        int index;
    } cases[] = {
        {"top left", {0, 0}, 0},
        {"top right", {239, 5}, 11},
        {"second cell of the upper row", {25, 19}, 1},
        {"bottom left", {0, 39}, 12},
        {"last cell of the lower row", {235, 30}, 23},
        {"lower row, on the right edge", {240, 30}, 24},
        {"just below the middle", {45, 20.5}, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ColorHistoryMac::IndexAt(c.point, size), c.index);
    }
    // Cells: the upper row stands on the middle line, the lower on the bottom edge.
    EXPECT_EQ(ColorHistoryMac::CellRect(0, size), QRectF(0, 1, 19, 19));
    EXPECT_EQ(ColorHistoryMac::CellRect(11, size), QRectF(220, 1, 19, 19));
    EXPECT_EQ(ColorHistoryMac::CellRect(12, size), QRectF(0, 21, 19, 19));
    EXPECT_EQ(ColorHistoryMac::CellRect(23, size), QRectF(220, 21, 19, 19));
}

TEST_F(ColorViews, HistoryClicksReportTheEntryAndLogTheIndex) {
    ColorHistoryMac history;
    Recorder recorder;
    history.setDelegate(&recorder);
    history.resize(240, 40);
    history.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&history, kWaitLimitMs));
    history.addColorToHistory(Bytes(100, 1, 2, 3));
    history.addColorToHistory(Bytes(255, 4, 5, 6));

    MessageLog log;
    // Point (30, 10) is cell 1. It now holds the first colour added, because the second one took
    // entry 0.
    QTest::mouseClick(&history, Qt::LeftButton, {}, QPoint(30, 10));   // entry 1 (alpha kept)
    // Point (235, 35) is 11 + 12 = 23, still the starting white. The right press that follows
    // reports nothing.
    QTest::mouseClick(&history, Qt::LeftButton, {}, QPoint(235, 35));  // entry 23: never filled
    QTest::mouseClick(&history, Qt::RightButton, {}, QPoint(5, 5));
    ASSERT_EQ(recorder.selections.size(), 2u);
    EXPECT_EQ(recorder.selections[0].color, SxMakeColorWord(100, 1, 2, 3));
    EXPECT_EQ(recorder.selections[0].sender, &history);
    EXPECT_EQ(recorder.selections[1].color, 0xFFFFFFFFu);
    // `MessageLog` captures the log lines; each reported left click writes its index.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Item=1", "Item=23"}));

    // Drawn: newest at the top left, opaque whatever its alpha.
    const QImage shot = history.grab().toImage();
    EXPECT_EQ(shot.pixel(10, 10), qRgb(4, 5, 6));
    // Entry 1 had alpha 100 yet is painted fully opaque.
    EXPECT_EQ(shot.pixel(30, 10), qRgb(1, 2, 3));
    EXPECT_EQ(shot.pixel(10, 30), qRgb(255, 255, 255));
    // Cell 0's rectangle starts at y 1, so (0, 1) is its grey frame and (1, 2) the black ring
    // inside it.
    EXPECT_EQ(shot.pixel(0, 1), qRgb(190, 190, 190));
    EXPECT_EQ(shot.pixel(1, 2), qRgb(0, 0, 0));
}

TEST_F(ColorViews, SmallWells) {
    QWidget window;
    window.resize(100, 40);
    int below = 0;
    // Sits under both wells and counts the presses that pass through to it.
    struct Catcher : QWidget {
        int* count;
        Catcher(QWidget* parent, int* c) : QWidget(parent), count(c) {}
        void mousePressEvent(QMouseEvent*) override { ++*count; }
    };
    auto* catcher = new Catcher(&window, &below);
    catcher->setGeometry(0, 0, 100, 40);
    auto* well = new ColorWell(&window);
    well->setGeometry(0, 0, 40, 40);
    well->setColor(QColor(1, 2, 3));
    auto* border = new BorderColorWell(&window);
    border->setGeometry(50, 0, 40, 40);
    border->setColor(QColor(9, 8, 7));
    int clicked = 0;
    QObject::connect(border, &BorderColorWell::clicked, [&] { ++clicked; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitLimitMs));

    // The plain well takes no clicks; the bordered one reports a left press.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(70, 20));
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, QPoint(70, 20));
    EXPECT_EQ(below, 1);
    EXPECT_EQ(clicked, 1);

    const QImage shot = window.grab().toImage();
    // The plain well fills its corner with its colour and has no frame; the bordered well has
    // grey, then black, then its colour.
    EXPECT_EQ(shot.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(shot.pixel(50, 0), qRgb(190, 190, 190));
    EXPECT_EQ(shot.pixel(51, 1), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(52, 2), qRgb(9, 8, 7));
}

}  // namespace
