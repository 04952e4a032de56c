// The Layers panel on the offscreen platform: rows mirror the stack, user
// actions reach the layers, and showing a rebuilt stack reports nothing back.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "App/LayerManagerView.h"
#include "support/TestImages.h"

namespace {

// Stands in for the document as the stack's delegate and only counts calls. The tests read `undo`
// and `dirty` to tell whether an action reported back: `undo` for each undo snapshot requested,
// `dirty` for each request to composite again.
struct Recorder : LayerManagerProtocol {
    int undo = 0, dirty = 0;
    std::vector<std::pair<bool, bool>> undoFlags;
    // Keeps the flags of each snapshot request in order, so a test can check which kind was asked
    // for. A visibility click expects (false, false).
    void cacheUndoData(bool copyActive, bool fullCopy) override {
        ++undo;
        undoFlags.emplace_back(copyActive, fullCopy);
    }
    void dirtyLayers(SxRect) override { ++dirty; }
};

class LayerPanelTest : public ::testing::Test {
protected:
    // Creates the one QApplication only when none exists yet. `argc` and `argv` are static because
    // Qt requires them to stay valid for the application's whole lifetime.
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "layer_panel_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    // The background and the delegate are set before the three layers are added, and the panel is
    // built afterwards, so it starts with one row per layer.
    void SetUp() override {
        background = MakeFilled(4, 3, 0xFFFFFFFFu);
        stack.setBackgroundLayer(background.get());
        stack.setDelegate(&recorder);
        // Gives layers named "Paint Layer 1" to "Paint Layer 3" at indices 0 to 2. The last one
        // added is the active layer, as the first test checks.
        for (int i = 0; i < 3; ++i) stack.addLayerButton();
        window = std::make_unique<QWidget>();
        panel = new LayerManagerView(&stack, window.get());
        window->resize(300, 600);
        window->show();
        // Assigning a fresh Recorder keeps the same object, whose address the stack holds as its
        // delegate. The counts therefore start at zero after the setup's own additions.
        recorder = Recorder();
    }
    // Destroying the window also destroys the panel and its rows, since they are its children.
    // Rows removed earlier in the test still wait for their deferred deletion, so those deletions
    // are flushed here.
    void TearDown() override {
        window.reset();
        DeleteRemovedRows();
    }
    // Rows of removed layers go with deleteLater.
    static void DeleteRemovedRows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Layer indices count from the bottom of the stack; the panel finds the row shown for that
    // layer.
    LayerRowView* Row(int index) const { return panel->RowFor(stack.LayerAt(index)); }
    // A point on the grip's first dot.
    QPoint Grip(LayerRowView* row) const { return LayerRowView::GripDots(row->width())[0].toPoint(); }

    // Members are destroyed in reverse order, so the background and the recorder outlive the stack
    // that points at them.
    std::unique_ptr<SxImageRgbaBytes> background;
    Recorder recorder;
    LayerManager stack;
    std::unique_ptr<QWidget> window;
    LayerManagerView* panel = nullptr;
};

// Rows run top layer first: the row for index i sits at y = (count - 1 - i) × kHeight. With three
// layers, index 0 is at 2 × kHeight.
TEST_F(LayerPanelTest, RowsMirrorTheStackTopLayerFirst) {
    ASSERT_EQ(panel->rows().size(), 3u);
    EXPECT_EQ(Row(2)->y(), 0);
    EXPECT_EQ(Row(1)->y(), LayerRowView::kHeight);
    EXPECT_EQ(Row(0)->y(), 2 * LayerRowView::kHeight);
    EXPECT_EQ(Row(0)->layerNameLabel()->text(), "Paint Layer 1");
    EXPECT_EQ(Row(2)->picture(), LayerRowView::Picture::Active);
    EXPECT_EQ(Row(0)->picture(), LayerRowView::Picture::Normal);
    EXPECT_TRUE(Row(0)->visibleCheckbox()->isChecked());
    EXPECT_EQ(Row(0)->opacitySlider()->value(), 100);
    EXPECT_EQ(Row(0)->modeMenu()->currentIndex(), 0);  // colourise
    EXPECT_EQ(Row(0)->modeMenu()->count(), 5);
    panel->setActiveEffectName("Aldermoor");
    EXPECT_EQ(panel->activeEffectNameLabel()->text(), "Aldermoor");
}

// `doUndo` rebuilds the layers from a snapshot. The rows must show the new values without calling
// the delegate back, or showing an undo would itself record an undo.
TEST_F(LayerPanelTest, ShowingARebuiltStackReportsNothing) {
    auto snap = stack.RetrieveLayersForUndo(false, false);
    snap[0].visible = false;
    snap[0].opacity = 0.37f;
    snap[0].mode = LayerModeHalfNormal;
    snap[0].layerName = "Restored";
    // Overlay has no menu item, so row 1's menu keeps its index while the layer really takes that
    // mode.
    snap[1].mode = LayerModeOverlay;  // not in the menu
    recorder = Recorder();
    stack.doUndo(snap);
    EXPECT_EQ(recorder.undo, 0);
    EXPECT_EQ(recorder.dirty, 0);
    ASSERT_EQ(panel->rows().size(), 3u);
    LayerRowView* row = Row(0);
    EXPECT_FALSE(row->visibleCheckbox()->isChecked());
    // The slider shows opacity as a percentage: 0.37 × 100 = 37.
    EXPECT_EQ(row->opacitySlider()->value(), 37);
    EXPECT_EQ(row->modeMenu()->currentIndex(), 3);
    EXPECT_EQ(row->layerNameLabel()->text(), "Restored");
    EXPECT_EQ(Row(1)->modeMenu()->currentIndex(), 0) << "overlay leaves the menu as it was";
    EXPECT_EQ(stack.LayerAt(1)->mode(), LayerModeOverlay);
}

// One click toggles visibility, asks for one undo snapshot and one recomposite.
TEST_F(LayerPanelTest, CheckBoxClickHidesTheLayer) {
    LayerRowView* row = Row(1);
    QTest::mouseClick(row->visibleCheckbox(), Qt::LeftButton);
    EXPECT_FALSE(stack.LayerAt(1)->visible());
    EXPECT_EQ(recorder.undo, 1);
    EXPECT_EQ(recorder.dirty, 1);
    EXPECT_EQ(recorder.undoFlags.back(), std::make_pair(false, false));
}

// While the slider is held down, value changes are not applied. Releasing it applies 40 as 0.4. A
// Right arrow key steps the value by one, so 41 becomes 0.41. Each applied change costs one undo
// and one dirty.
TEST_F(LayerPanelTest, OpacityChangesOnReleaseAndOnKeys) {
    QSlider* slider = Row(0)->opacitySlider();
    slider->setSliderDown(true);
    slider->setValue(40);
    EXPECT_FLOAT_EQ(stack.LayerAt(0)->opacity(), 1.0f) << "nothing while the slider is held";
    EXPECT_EQ(recorder.undo, 0);
    slider->setSliderDown(false);
    EXPECT_FLOAT_EQ(stack.LayerAt(0)->opacity(), 0.4f);
    EXPECT_EQ(recorder.undo, 1);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_FLOAT_EQ(stack.LayerAt(0)->opacity(), 0.41f);
    EXPECT_EQ(recorder.undo, 2);
    EXPECT_EQ(recorder.dirty, 2);
}

// Down moves from item 0 to item 1, and emitting `activated(4)` chooses the last item. That is two
// choices, hence two of each count.
TEST_F(LayerPanelTest, ModeMenuChoiceSetsTheMode) {
    QComboBox* menu = Row(0)->modeMenu();
    menu->setFocus();
    QTest::keyClick(menu, Qt::Key_Down);  // item 1: soft light
    EXPECT_EQ(stack.LayerAt(0)->mode(), LayerModeSoftLight);
    emit menu->activated(4);
    EXPECT_EQ(stack.LayerAt(0)->mode(), LayerModeNormal);
    EXPECT_EQ(recorder.undo, 2);
    EXPECT_EQ(recorder.dirty, 2);
}

// The point (200, 30) lies away from the grip and the controls. A single click only moves the
// selection and records nothing.
TEST_F(LayerPanelTest, ClickOnAnUnselectedRowOnlySelectsIt) {
    LayerRowView* row = Row(0);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(200, 30));
    EXPECT_EQ(stack.activeLayer(), 0);
    EXPECT_EQ(row->picture(), LayerRowView::Picture::Active);
    EXPECT_EQ(Row(2)->picture(), LayerRowView::Picture::Normal);
    EXPECT_EQ(recorder.undo, 0);
    EXPECT_FALSE(row->layerNameSheet()->isVisible());
}

TEST_F(LayerPanelTest, DoubleClickOnAnUnselectedRowDoesNotRename) {
    LayerRowView* row = Row(0);
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(200, 30));
    EXPECT_EQ(stack.activeLayer(), 0);
    EXPECT_FALSE(row->layerNameSheet()->isVisible());
}

// Only the selected row opens the rename sheet on a double click. Return commits the name and
// hides the sheet, with one undo but no recomposite.
TEST_F(LayerPanelTest, DoubleClickOnTheSelectedRowRenames) {
    LayerRowView* row = Row(2);
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(200, 30));
    QDialog* sheet = row->layerNameSheet();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(row->layerNameSheetEdit()->text(), "Paint Layer 3");
    row->layerNameSheetEdit()->setText("Clouds");
    QTest::keyClick(row->layerNameSheetEdit(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(stack.LayerAt(2)->layerName(), "Clouds");
    EXPECT_EQ(row->layerNameLabel()->text(), "Clouds");
    EXPECT_EQ(recorder.undo, 1);
    EXPECT_EQ(recorder.dirty, 0) << "renaming does not composite again";
}

// The dragged layer is selected first because the presses that start drags in these tests are all
// on the selected row.
TEST_F(LayerPanelTest, DragOnTheGripReordersAndRecordsOnRelease) {
    stack.selectLayer(stack.LayerAt(0));
    Layer* dragged = stack.LayerAt(0);
    LayerRowView* row = Row(0);
    QTest::mousePress(row, Qt::LeftButton, {}, Grip(row));
    EXPECT_TRUE(panel->layerDragActive());
    EXPECT_EQ(row->picture(), LayerRowView::Picture::Drag);
    // Up above the first row: the top of the stack.
    QMouseEvent move(QEvent::MouseMove, QPointF(Grip(row).x(), -row->y() - 10), row->mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // The event reports the left button as held, so the row treats the move as part of the drag.
    // The layer moves at once and the row follows it, but nothing is recorded until release.
    QApplication::sendEvent(row, &move);
    EXPECT_EQ(stack.LayerAt(2), dragged);
    EXPECT_EQ(stack.activeLayer(), 2);
    EXPECT_EQ(row->y(), 0) << "the row follows its layer";
    EXPECT_EQ(recorder.undo, 0);
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(Grip(row).x(), 5));
    EXPECT_FALSE(panel->layerDragActive());
    EXPECT_EQ(row->picture(), LayerRowView::Picture::Active);
    EXPECT_EQ(recorder.undo, 1);
    EXPECT_EQ(recorder.dirty, 1);
}

// Pressing left of the grip on the selected row must not start a drag, even when the pointer then
// moves far down.
TEST_F(LayerPanelTest, PressBesideTheGripStartsNoDrag) {
    LayerRowView* row = Row(2);  // selected
    const QPoint beside(row->width() - 24, 25);
    QTest::mousePress(row, Qt::LeftButton, {}, beside);
    EXPECT_FALSE(panel->layerDragActive());
    QMouseEvent move(QEvent::MouseMove, QPointF(beside.x(), 400), row->mapToGlobal(QPointF(0, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    QTest::mouseRelease(row, Qt::LeftButton, {}, beside);
    EXPECT_EQ(stack.LayerAt(2)->layerName(), "Paint Layer 3") << "nothing moved";
    EXPECT_EQ(recorder.undo, 0);
    // The grip: 15 x 17 points at the right of the name, above the mode
    // menu (which starts at y 34); the old invisible strip at the top centre
    // is no grip.
    struct Case {
        // The cases fix the grip for a row 253 wide as x in [232, 247) and y in [17, 34). Each
        // bound is probed just inside and just outside.
        QPointF p;
        bool inside;
    } cases[] = {
        {{232, 17}, true},     {{246.9, 33.9}, true}, {{231.9, 25}, false}, {{247, 25}, false},
        {{240, 16.9}, false},  {{240, 34}, false},    {{126.5, 5}, false},  {{119.5, 15}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayerRowView::GripContains(c.p, 253), c.inside) << c.p.x() << ", " << c.p.y();
    }
}

// The row drawn with an empty name: the light pixels above the controls,
// below the picture's top edge and right of the check box are the grip's
// dots.
TEST_F(LayerPanelTest, TheDrawnGripIsWhereAPressStartsADrag) {
    // With an empty name the label draws no light pixels, so every light pixel in the scanned band
    // (y 2 to 33, x from 30) must belong to the grip.
    LayerRowView* row = Row(2);  // selected
    stack.RenameLayer(2, "");
    // The rename above was reported to the recorder, so the counts are reset.
    recorder = Recorder();
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "selected" : "unselected");
        row->setLayerSelected(selected);
        const QImage shot = row->grab().toImage();
        std::vector<QPoint> dots;
        for (int y = 2; y < 34; ++y) {
            for (int x = 30; x < shot.width(); ++x) {
                if (qGray(shot.pixel(x, y)) > 100) dots.emplace_back(x, y);
            }
        }
        // At least six light pixels are required, so a row that draws no dots fails here rather
        // than passing the loop below with nothing to check.
        ASSERT_GE(dots.size(), 6u) << "the six dots are drawn";
        for (const QPoint& p : dots) EXPECT_TRUE(LayerRowView::GripContains(QPointF(p), row->width())) << p.x() << ", " << p.y();
    }
    // A press on a drawn dot of the selected row starts a drag.
    row->setLayerSelected(true);
    // The first light pixel in scan order is pressed. `onDot` stays null until one is found, which
    // stops both loops.
    const QImage shot = row->grab().toImage();
    QPoint onDot;
    for (int y = 2; y < 34 && onDot.isNull(); ++y)
        for (int x = 30; x < shot.width() && onDot.isNull(); ++x)
            if (qGray(shot.pixel(x, y)) > 100) onDot = QPoint(x, y);
    QTest::mousePress(row, Qt::LeftButton, {}, onDot);
    EXPECT_TRUE(panel->layerDragActive());
    QTest::mouseRelease(row, Qt::LeftButton, {}, onDot);
}

// WCAG contrast of two colours: (L1 + 0.05) / (L2 + 0.05) of their relative
// luminances, the lighter first.
double Contrast(QRgb a, QRgb b) {
    // Each sRGB channel is linearised and weighted into relative luminance. For example, white
    // against black gives (1.0 + 0.05) / (0 + 0.05) = 21.
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The name as drawn on the row, against the same row drawn without it: the
// strongest glyph pixel is readable (4.5:1) on every row picture.
TEST_F(LayerPanelTest, LayerNamesAreReadableOnSelectedAndUnselectedRows) {
    // The row is drawn with and without a name and compared pixel by pixel inside the label's
    // rectangle. `best` starts at 1.0, the ratio of two equal colours.
    LayerRowView* row = Row(1);
    const QRect label = row->layerNameLabel()->geometry();
    const LayerRowView::Picture pictures[] = {LayerRowView::Picture::Normal, LayerRowView::Picture::Active};
    for (const LayerRowView::Picture picture : pictures) {
        SCOPED_TRACE(picture == LayerRowView::Picture::Active ? "selected" : "unselected");
        // Selecting layer 1 gives row 1 the Active picture, and selecting layer 0 gives it the
        // Normal one.
        stack.selectLayer(stack.LayerAt(picture == LayerRowView::Picture::Active ? 1 : 0));
        ASSERT_EQ(row->picture(), picture);
        stack.RenameLayer(1, "");
        const QImage without = row->grab().toImage();
        stack.RenameLayer(1, "HWMHWMHW");
        const QImage with = row->grab().toImage();
        double best = 1.0;
        for (int y = label.top(); y <= label.bottom(); ++y) {
            for (int x = label.left(); x <= label.right(); ++x) {
                best = std::max(best, Contrast(with.pixel(x, y), without.pixel(x, y)));
            }
        }
        EXPECT_GE(best, 4.5);
    }
}

// From three layers, five presses reach eight and the sixth adds nothing, so there are five undos.
TEST_F(LayerPanelTest, AddAndRemoveButtons) {
    for (int i = 0; i < 6; ++i) QTest::mouseClick(panel->addLayerButton(), Qt::LeftButton);
    EXPECT_EQ(stack.LayerCount(), 8);
    EXPECT_EQ(panel->rows().size(), 8u);
    EXPECT_EQ(recorder.undo, 5) << "the sixth press at eight layers records nothing";
    QTest::mouseClick(panel->removeLayerButton(), Qt::LeftButton);
    // Removed rows are deleted later, so pending deletions are flushed before the rows are
    // counted.
    DeleteRemovedRows();
    EXPECT_EQ(stack.LayerCount(), 7);
    EXPECT_EQ(panel->rows().size(), 7u);
    EXPECT_EQ(Row(0)->picture(), LayerRowView::Picture::Active);
    // Seven more removals empty the stack. The last one leaves a fresh layer, so one row remains
    // in the container.
    for (int i = 0; i < 7; ++i) QTest::mouseClick(panel->removeLayerButton(), Qt::LeftButton);
    DeleteRemovedRows();
    EXPECT_EQ(panel->layerContainer()->findChildren<LayerRowView*>().size(), 1u);
    EXPECT_EQ(stack.LayerCount(), 1) << "removing the last layer adds a fresh one";
    EXPECT_EQ(panel->rows().size(), 1u);
}

// After `Reset` the panel lists no rows, and once deferred deletions run, its container holds no
// row widgets either.
TEST_F(LayerPanelTest, ResetEmptiesThePanel) {
    stack.Reset();
    DeleteRemovedRows();
    EXPECT_TRUE(panel->rows().empty());
    EXPECT_TRUE(panel->layerContainer()->findChildren<LayerRowView*>().empty());
}

// Items 0 to 4 choose modes 6, 2, 4, 5 and 0, and the two mapping functions agree with that table
// both ways.
TEST_F(LayerPanelTest, ModeMenuItemsChooseTheirModes) {
    LayerRowView* row = Row(0);
    const int32_t modeOfItem[] = {6, 2, 4, 5, 0};
    for (int item = 0; item < 5; ++item) {
        // Overlay is set before each choice so that every item really changes the mode.
        stack.LayerAt(0)->setMode(LayerModeOverlay);  // a mode the menu does not list
        emit row->modeMenu()->activated(item);
        EXPECT_EQ(stack.LayerAt(0)->mode(), modeOfItem[item]);
        EXPECT_EQ(LayerRowView::MenuItemForMode(modeOfItem[item]), item);
        EXPECT_EQ(LayerRowView::ModeForMenuItem(item), modeOfItem[item]);
    }
    // Indices 5 and -1 leave the mode at 0 from item 4, yet they still count. Five items plus
    // these two give seven undos and seven recomposites.
    emit row->modeMenu()->activated(5);
    emit row->modeMenu()->activated(-1);
    EXPECT_EQ(stack.LayerAt(0)->mode(), 0) << "other indices leave the mode";
    EXPECT_EQ(LayerRowView::MenuItemForMode(LayerModeOverlay), -1);
    EXPECT_EQ(LayerRowView::MenuItemForMode(LayerModeMultiply), -1);
    EXPECT_EQ(LayerRowView::ModeForMenuItem(5), -1);
    EXPECT_EQ(recorder.dirty, 7) << "every choice composites again";
    EXPECT_EQ(recorder.undo, 7);
}

// Each of the four stack setters records one undo. Showing the results in the row adds none.
TEST_F(LayerPanelTest, ChangesMadeInTheStackShowInTheRows) {
    stack.SetLayerOpacity(1, 0.25f);
    stack.SetLayerVisible(1, false);
    stack.SetLayerMode(1, LayerModeNormal);
    stack.RenameLayer(1, "Haze");
    LayerRowView* row = Row(1);
    EXPECT_EQ(row->opacitySlider()->value(), 25);
    EXPECT_FALSE(row->visibleCheckbox()->isChecked());
    EXPECT_EQ(row->modeMenu()->currentIndex(), 4);
    EXPECT_EQ(row->layerNameLabel()->text(), "Haze");
    EXPECT_EQ(recorder.undo, 4) << "showing the changes reports nothing more";
}

// The drag flag belongs to each panel: a drag in one leaves a second panel's flag false.
TEST_F(LayerPanelTest, EachPanelHasItsOwnDragFlag) {
    LayerManager otherStack;
    LayerManagerView other(&otherStack);
    LayerRowView* row = Row(2);
    QTest::mousePress(row, Qt::LeftButton, {}, Grip(row));
    EXPECT_TRUE(panel->layerDragActive());
    EXPECT_FALSE(other.layerDragActive());
    QTest::mouseRelease(row, Qt::LeftButton, {}, Grip(row));
}

// Four layers, rows of 55 from the top: row 0 shows the top layer (index 3).
TEST(LayerDragTarget, PointerPositionChoosesTheSlot) {
    // The expected orders fit target = count - 1 - floor(y / 55), clamped to the stack. For
    // example, y = 60 gives 3 - 1 = 2, and y = 165 gives 3 - 3 = 0, the bottom.
    struct Case {
        int dragged;
        float y;
        std::vector<std::string> order;  // bottom first
        int active;
    } cases[] = {
        {0, -10.0f, {"Paint Layer 2", "Paint Layer 3", "Paint Layer 4", "Paint Layer 1"}, 3},  // above the first row: top
        {3, 500.0f, {"Paint Layer 4", "Paint Layer 1", "Paint Layer 2", "Paint Layer 3"}, 0},  // below the rows: bottom
        {0, 60.0f, {"Paint Layer 2", "Paint Layer 3", "Paint Layer 1", "Paint Layer 4"}, 2},   // second row
        {3, 20.0f, {"Paint Layer 1", "Paint Layer 2", "Paint Layer 3", "Paint Layer 4"}, 3},   // back onto itself
        {1, 164.0f, {"Paint Layer 1", "Paint Layer 2", "Paint Layer 3", "Paint Layer 4"}, 1},  // last of 3 rows (H = 165)
        {1, 165.0f, {"Paint Layer 2", "Paint Layer 1", "Paint Layer 3", "Paint Layer 4"}, 0},  // at H: the bottom
    };
    for (const Case& c : cases) {
        LayerManager stack;
        // Blank layers added in turn are named "Paint Layer 1" to "Paint Layer 4", bottom first.
        for (int i = 0; i < 4; ++i) stack.AddLayer(new SxImageRgbaBytes(8, 6));
        Layer* dragged = stack.LayerAt(c.dragged);
        stack.selectLayer(dragged);
        // After the move the selection follows the dragged layer: the active index is its new slot
        // and the current layer stays the same object.
        stack.MoveLayerStep(c.dragged, LayerManagerView::DragTargetIndex(c.dragged, 4, c.y, 55));
        std::vector<std::string> names;
        for (int i = 0; i < stack.LayerCount(); ++i) names.push_back(stack.LayerAt(i)->layerName());
        EXPECT_EQ(names, c.order) << "drag " << c.dragged << " to " << c.y;
        EXPECT_EQ(stack.activeLayer(), c.active);
        EXPECT_EQ(stack.CurrentLayer(), dragged);
    }
}

// With a single layer, a NaN position or a zero row height there is nothing to measure, so the
// layer keeps its index. Huge positions clamp to the bottom or the top.
TEST(LayerDragTarget, NothingToMeasureKeepsTheLayer) {
    EXPECT_EQ(LayerManagerView::DragTargetIndex(0, 1, 300.0f, 55), 0) << "the only layer";
    EXPECT_EQ(LayerManagerView::DragTargetIndex(0, 2, NAN, 55), 0);
    EXPECT_EQ(LayerManagerView::DragTargetIndex(1, 2, 10.0f, 0), 1);
    EXPECT_EQ(LayerManagerView::DragTargetIndex(1, 3, 1.0e30f, 55), 0) << "far below: the bottom";
    EXPECT_EQ(LayerManagerView::DragTargetIndex(1, 3, -1.0e30f, 55), 2) << "far above: the top";
}

}  // namespace
