#pragma once
// The Layers panel: one row per layer of a LayerManager, top layer first, with
// a label for the active effect's name and the add and remove buttons. The
// panel only shows the stack and forwards the user's actions to it; every
// change is kept in LayerManager and Layer.

#include <QDialog>
#include <QWidget>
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
// menu, name, rename sheet and drag grip (the top centre strip).
class LayerRowView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 253;
    static constexpr int kHeight = 55;
    enum class Picture { Normal, Active, Drag };

    LayerRowView(Layer* layer, LayerManagerView* panel, QWidget* parent);
    ~LayerRowView() override;

    Layer* layer() const { return layer_; }
    // The layer has left the stack: the row no longer forwards anything.
    void Detach() { layer_ = nullptr; }
    // Shows the record in the controls without reporting anything back.
    void ShowRecord();
    // setLayerSelected: the row picture for a selected or unselected row.
    void setLayerSelected(bool selected);
    // Opens the rename sheet (window-modal) with the current name.
    void renameLayer();
    // True when a point (row coordinates, y from the top) lies on the drag grip.
    static bool GripContains(QPointF p, int width);

    Picture picture() const { return picture_; }
    QCheckBox* visibleCheckbox() const { return visibleCheckbox_; }
    QSlider* opacitySlider() const { return opacitySlider_; }
    QComboBox* modeMenu() const { return modeMenu_; }
    QLabel* layerNameLabel() const { return layerNameLabel_; }
    QDialog* layerNameSheet() const { return layerNameSheet_; }
    QLineEdit* layerNameSheetEdit() const { return layerNameSheetEdit_; }

    // A row drag is in progress (one flag for all rows).
    static bool LayerDragActive;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void MouseDown(QMouseEvent* event, int clickCount);
    void SetPicture(Picture picture);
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

private:
    LayerManager* stack_;
    QLabel* activeEffectNameLabel_;
    LayerContentView* layerContainer_;
    QPushButton* addButton_;
    QPushButton* removeButton_;
    std::vector<LayerRowView*> rows_;  // in stack order, bottom first
};
