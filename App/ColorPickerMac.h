#pragma once
// Two colour views for the interface: ColorListMac, a two-row swatch list of
// any number of colours, and ColorPickerMac, a hue strip beside a square pane
// of every saturation and value of the chosen hue, with red, green and blue
// fields and a well showing the result. Both report the chosen colour with
// colorSelected(colour, sender).
//
// Their geometry is that of a view whose y runs upward from the bottom edge.
// The functions below take points as Qt gives them (y from the top) and turn
// each one around once, at the top: the lower row of the list and the bottom
// of the hue strip stay where they are on screen.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <vector>

#include "App/ColorViews.h"
#include "Image/Core/SxTypes.h"

class QLabel;
class QLineEdit;
class SxImageRgbaBytes;

using ColorListProtocol = ColorSelectionProtocol;
using ColorPickerMacProtocol = ColorSelectionProtocol;

// The swatches in two rows: the first half of the list (count / 2 entries)
// in the lower row from the left, the rest in the upper row. Each cell is
// width / half wide (single precision; a one-colour list has one column) and
// half the height high.
class ColorListMac : public QWidget {
    Q_OBJECT
public:
    explicit ColorListMac(QWidget* parent = nullptr);

    void setDelegate(ColorListProtocol* delegate) { delegate_ = delegate; }
    // Copies the list and redraws.
    void setColorList(const std::vector<SxRgbaBytes>& colors);
    const std::vector<SxRgbaBytes>& colorList() const { return colorList_; }
    bool acceptsFirstMouse() const { return true; }

    // The cell of entry `index` of `count` in a view of `size` (y from the top).
    static QRectF CellRect(int index, int count, QSizeF size);
    // The entry under a point (y from the top), before clamping to the list:
    // the column plus half the count in the upper row.
    static int IndexAt(QPointF point, int count, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Logs "Item=<index>", then reports the entry at the index clamped to the
    // list; an empty list reports nothing.
    void mousePressEvent(QMouseEvent* event) override;

private:
    ColorListProtocol* delegate_ = nullptr;
    std::vector<SxRgbaBytes> colorList_;
};

// A cell of the colour pane's picture.
struct ColorPaneCell {
    int column = 0;
    int row = 0;
    bool operator==(const ColorPaneCell&) const = default;
};

class ColorPickerMac : public QWidget {
    Q_OBJECT
public:
    // The layout of the picker's parts.
    static constexpr QRect kColorPaneFrame{10, 10, 180, 180};
    static constexpr QRect kHuePaneFrame{200, 10, 20, 180};

    explicit ColorPickerMac(QWidget* parent = nullptr);
    ~ColorPickerMac() override;

    void setDelegate(ColorPickerMacProtocol* delegate) { delegate_ = delegate; }
    SxRgbaBytes currentColor() const { return currentColor_; }
    int currentHue() const { return currentHue_; }
    bool acceptsFirstMouse() const { return true; }

    // Stores the colour and its hue, shows it in the fields and the well
    // (and the hue's pane when `generateHueMap`), then reports it.
    void setCurrentColor(SxRgbaBytes color, bool generateHueMap);
    // The pane's picture for a hue, colorPane's size: saturation
    // trunc(y / (h - 1) x 255) down the rows (0 at the top), value
    // trunc(x / (w - 1) x 255) across (0 at the left), opaque. Owned by the
    // caller; empty for an empty pane.
    static std::unique_ptr<SxImageRgbaBytes> GenerateHueRGBImage(int hue, int width, int height);
    // Shows the hue's picture in the colour pane.
    void GenerateHueImage(int hue);
    // The colour under a point of the colour pane (pane coordinates, y from
    // the top), read from currentHue's picture; a point outside takes the
    // nearest edge. Opaque black for an empty pane.
    SxRgbaBytes ColorFromTouch(QPointF point) const;
    // The picture cell under a pane point (y from the top), clamped to the pane.
    static ColorPaneCell PaneCellAt(QPointF point, QSizeF paneSize);
    // The hue under a point's y on a strip whose top and height are given:
    // 0 at the strip's bottom edge, 360 at its top, limited to 0..360.
    static int HueAt(double y, double stripTop, double stripHeight);
    // A field's text as an integer, as a text field reads it: leading spaces,
    // a sign and digits up to the first other character (0 for none); beyond
    // the int range it saturates.
    static int FieldIntValue(const QString& text);

    // The parts.
    QLabel* colorPane() const { return colorPane_; }
    QLabel* huePane() const { return huePane_; }
    QLineEdit* redField() const { return red_; }
    QLineEdit* greenField() const { return green_; }
    QLineEdit* blueField() const { return blue_; }
    ColorWell* colorWell() const { return colorWell_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Tracking { None, ColorPane, HueStrip };

    // A typed component: its low 8 bits into currentColor, which is then set.
    void controlTextDidChange(QLineEdit* field);
    void PickFromPane(QPointF pickerPoint);
    void PickHue(QPointF pickerPoint);
    void ShowComponents(const QLineEdit* edited);

    ColorPickerMacProtocol* delegate_ = nullptr;
    SxRgbaBytes currentColor_{0, 0, 0, 0};
    int currentHue_ = 0;
    QLabel* colorPane_ = nullptr;
    QLabel* huePane_ = nullptr;
    Tracking trackingView_ = Tracking::None;
    QLineEdit* red_ = nullptr;
    QLineEdit* green_ = nullptr;
    QLineEdit* blue_ = nullptr;
    ColorWell* colorWell_ = nullptr;
    // The field the user is typing in while its value is taken.
    const QLineEdit* editingField_ = nullptr;
};
