#pragma once
// The colour views of the painting panel: twelve chips filled from the
// photo's palette, the history of the last 24 colours used, and the small
// colour wells that draw chips. Every view reports the colour the user chose
// to its delegate with colorSelected(colour, sender).

#include <QColor>
#include <QSizeF>
#include <QWidget>
#include <array>
#include <vector>

#include "Image/Core/SxTypes.h"
#include "Platform/SxQtColor.h"

// The one message of every colour view; an empty default body.
class ColorSelectionProtocol {
public:
    virtual ~ColorSelectionProtocol() = default;
    virtual void colorSelected(SxRgbaBytes color, QObject* sender) {
        (void)color;
        (void)sender;
    }
};
// The delegates of the two views, by their own names.
using ColorListChipsProtocol = ColorSelectionProtocol;
using ColorHistoryProtocol = ColorSelectionProtocol;

// The chips' grey frame: 190/255 in every channel.
QColor ChipFrameGrey();
// The colour as the chips show it: each byte / 255, alpha included.
inline QColor ColorFromBytes(const SxRgbaBytes& color) { return SxQColorFromBytes(color); }
// A colour's components as bytes: each component times 255, truncated; an
// invalid colour gives opaque black.
inline SxRgbaBytes BytesFromColor(const QColor& color) {
    SxRgbaBytes bytes(255, 0, 0, 0);
    SxBytesFromQColor(color, &bytes);
    return bytes;
}
// Grey bounds, black inset by 1 and the colour inset by 2.
void DrawFramedChip(QPainter& painter, const QRect& bounds, const QColor& color);

// Fills the area to redraw with its colour.
class ColorChip : public QWidget {
    Q_OBJECT
public:
    explicit ColorChip(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::white;
};

// A chip that only shows its colour: clicks pass through it.
class ColorWell : public ColorChip {
    Q_OBJECT
public:
    explicit ColorWell(QWidget* parent = nullptr);
};

// A framed chip (grey, black, colour) drawn without smoothing. A press with
// the left button sends `clicked` (the application opens its colour panel).
class BorderColorWell : public QWidget {
    Q_OBJECT
public:
    explicit BorderColorWell(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor color_ = Qt::white;
};

// One palette chip: framed like BorderColorWell. A press sends `pressed`
// straight away and never opens a colour panel.
class ColorListChipColorWell : public BorderColorWell {
    Q_OBJECT
public:
    explicit ColorListChipColorWell(QWidget* parent = nullptr);
signals:
    void pressed(ColorListChipColorWell* chip);
};

// The twelve palette chips, in two rows of six.
class ColorListChipsMac : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChipCount = 12;

    explicit ColorListChipsMac(QWidget* parent = nullptr);

    void setDelegate(ColorListChipsProtocol* delegate) { delegate_ = delegate; }
    // Keeps the list and gives chip i the colour of entry i, for at most the
    // first twelve entries; chips beyond a shorter list keep their colour.
    void setColorList(const std::vector<SxRgbaBytes>& colors);
    const std::vector<SxRgbaBytes>& colorList() const { return colorList_; }
    // Reports the chip's colour (each component times 255, truncated).
    void colorChipPressed(ColorListChipColorWell* chip);
    ColorListChipColorWell* chip(int index) const { return colorChips_[size_t(index)]; }
    bool acceptsFirstMouse() const { return true; }

private:
    ColorListChipsProtocol* delegate_ = nullptr;
    std::vector<SxRgbaBytes> colorList_;
    std::array<ColorListChipColorWell*, kChipCount> colorChips_{};
};

// The last 24 colours used, newest first: entries 0 to 11 in the upper row
// from the left, 12 to 23 in the lower row.
class ColorHistoryMac : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEntryCount = 24;
    static constexpr int kColumns = 12;

    explicit ColorHistoryMac(QWidget* parent = nullptr);

    void setDelegate(ColorHistoryProtocol* delegate) { delegate_ = delegate; }
    // The colour becomes entry 0; the oldest entry is dropped.
    void addColorToHistory(SxRgbaBytes color);
    const std::array<SxRgbaBytes, kEntryCount>& colorList() const { return colorList_; }
    bool acceptsFirstMouse() const { return true; }

    // The entry index under a point of a view of `size` (y from the top),
    // before clamping: a column from the left plus 12 in the lower row.
    static int IndexAt(QPointF point, QSizeF size);
    // The cell of entry `index` (y from the top), as it is drawn: grey
    // frame, black inset 1 and the colour inset 2 inside it.
    static QRectF CellRect(int index, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ColorHistoryProtocol* delegate_ = nullptr;
    std::array<SxRgbaBytes, kEntryCount> colorList_;
};
