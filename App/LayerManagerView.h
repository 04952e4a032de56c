#pragma once
// The Layers panel: one row per layer of a LayerManager, top layer first, with
// a label for the active effect's name and the add and remove buttons. The
// panel only shows the stack and forwards the user's actions to it as the
// stack's own operations (opacity 0..1, visibility, mode, name, moves); the
// translation of control values (slider percent, menu items, drag positions)
// is the panel's.

#include <QDialog>
#include <QWidget>
#include <array>
#include <vector>

#include "Document/LayerManager.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class LayerManagerView;

// The flipped container of the rows (Qt places widgets from the top already).
class LayerContentView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// One layer's row: visibility check box, opacity slider (0..100), blend-mode
// menu, name, rename sheet and drag grip (six dots at the right of the name).
class LayerRowView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 253;
    static constexpr int kHeight = 55;
    enum class Picture { Normal, Active, Drag };

    LayerRowView(Layer* layer, LayerManagerView* panel, QWidget* parent);
    ~LayerRowView() override;

    Layer* layer() const { return layer_; }
    // The row's layer's index in the stack; -1 once the layer has gone.
    int Index() const;
    // The layer has left the stack: the row no longer forwards anything.
    void Detach() { layer_ = nullptr; }
    // Shows the record in the controls without reporting anything back.
    void ShowRecord();
    // setLayerSelected: the row picture for a selected or unselected row.
    void setLayerSelected(bool selected);
    // Opens the rename sheet (window-modal) with the current name.
    void renameLayer();
    // The drag grip of a row `width` wide: the six dots are drawn in it and a
    // press inside it starts a drag.
    static QRect GripRect(int width);
    // The centres of the six dots (two columns of three) inside the grip.
    static std::array<QPointF, 6> GripDots(int width);
    // True when a point (row coordinates, y from the top) lies on the drag grip.
    static bool GripContains(QPointF p, int width);
    // The name's colour on the row's picture: light on every one of them.
    static QColor TextColour(Picture picture);

    // The mode menu lists five modes: item 0 colourise, 1 soft light, 2
    // multiply then soft light, 3 half normal, 4 normal.
    // The item that shows a mode, or -1 for the modes the menu does not list
    // (overlay and multiply).
    static int MenuItemForMode(int32_t mode);
    // The mode an item chooses, or -1 for an index outside the menu.
    static int32_t ModeForMenuItem(int itemIndex);

    Picture picture() const { return picture_; }
    QCheckBox* visibleCheckbox() const { return visibleCheckbox_; }
    QSlider* opacitySlider() const { return opacitySlider_; }
    QComboBox* modeMenu() const { return modeMenu_; }
    QLabel* layerNameLabel() const { return layerNameLabel_; }
    QDialog* layerNameSheet() const { return layerNameSheet_; }
    QLineEdit* layerNameSheetEdit() const { return layerNameSheetEdit_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void MouseDown(QMouseEvent* event, int clickCount);
    void SetPicture(Picture picture);
    void ShowTextColour();
    void OpacityFromSlider(int value);
    void closeRenameLayerSheet();

    Layer* layer_;
    LayerManagerView* panel_;
    Picture picture_ = Picture::Normal;
    QCheckBox* visibleCheckbox_;
    QSlider* opacitySlider_;
    QComboBox* modeMenu_;
    QLabel* layerNameLabel_;
    QDialog* layerNameSheet_;
    QLineEdit* layerNameSheetEdit_;
};

class LayerManagerView : public QWidget, public LayerManagerObserver {
    Q_OBJECT
public:
    // Shows the stack, which must outlive the panel.
    explicit LayerManagerView(LayerManager* stack, QWidget* parent = nullptr);
    ~LayerManagerView() override;

    LayerManager* stack() const { return stack_; }
    void setActiveEffectName(const QString& name);

    // Rows again after any change of the stack.
    void layersChanged() override;
    // Places the rows from the top layer down.
    void CalculateLayerLocations();

    // The row of a layer, or null.
    LayerRowView* RowFor(const Layer* layer) const;
    const std::vector<LayerRowView*>& rows() const { return rows_; }
    LayerContentView* layerContainer() const { return layerContainer_; }
    QLabel* activeEffectNameLabel() const { return activeEffectNameLabel_; }
    QPushButton* addLayerButton() const { return addButton_; }
    QPushButton* removeLayerButton() const { return removeButton_; }

    // A row drag is in progress in this panel (one flag for all its rows).
    bool layerDragActive() const { return layerDragActive_; }
    void setLayerDragActive(bool active) { layerDragActive_ = active; }

    // Where a row drag puts the dragged layer (index `from` of layerCount):
    // containerY is the pointer's distance from the top of the rows, which
    // all have rowHeight. Without the dragged row, n rows remain, of total
    // height H = n * rowHeight; the pointer is over slot
    // max(0, min(n - 1, trunc(y) / rowHeight)) counted from the top, and the
    // layer goes to index n - slot when H > y, else (below the rows) to 0.
    // Above the first row is therefore the top of the stack. Without rows to
    // measure (a height of 0, a position that is not a number) the layer
    // stays at `from`.
    static int DragTargetIndex(int from, int layerCount, float containerY, int rowHeight);

private:
    LayerManager* stack_;
    bool layerDragActive_ = false;
    QLabel* activeEffectNameLabel_;
    LayerContentView* layerContainer_;
    QPushButton* addButton_;
    QPushButton* removeButton_;
    std::vector<LayerRowView*> rows_;  // in stack order, bottom first
};
