/*
 * Draws and drives the two colour views. ColorListMac paints its entries as cells and maps a press
 * back to an entry. ColorPickerMac builds a saturation-by-value picture for its current hue and
 * shows it in the colour pane beside a hue strip. It answers presses, drags and typed components
 * by setting its current colour, and every such path ends in setCurrentColor, which refreshes the
 * fields and the well and then reports to the delegate. Picking a hue only replaces the pane and
 * currentHue_, so later pane picks read that hue's picture.
 */
#include "App/ColorPickerMac.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

#include <algorithm>
#include <climits>
#include <cmath>

#include "Image/Core/SxImage.h"
#include "Image/Operations/SxHsv.h"
#include "Platform/SxQtImage.h"

namespace {

// The integer part of a value, 0 when it is not finite, kept inside int.
int Whole(double value) {
    if (!std::isfinite(value)) return 0;
    // Clamping the truncated double before the cast keeps out-of-range values, such as a huge
    // coordinate, inside int; NaN and infinity give 0.
    return int(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX)));
}

// Both views count y upward from their bottom edge: this is the one place
// where a point's y from the top is turned around.
double FromBottom(double yFromTop, double height) { return height - yFromTop; }

// The list's columns: half the count, one for a single colour.
int ListColumns(int count) { return std::max(count / 2, 1); }

SxRgbaBytes HsvPixel(int hue, int saturation, int value) {
    int r = hue, g = saturation, b = value;
    SxHsvToRgb(&r, &g, &b);
    // SxRgbaBytes takes alpha first, so this is an opaque pixel of the converted colour.
    return SxRgbaBytes(255, uint8_t(r), uint8_t(g), uint8_t(b));
}

int HueOf(SxRgbaBytes c) {
    int h = c.red, s = c.green, v = c.blue;
    SxRgbToHsv(&h, &s, &v);
    return h;
}

QPixmap PixmapOf(const SxImageRgbaBytes* image) {
    if (!image || !image->pixels) return QPixmap();
    return QPixmap::fromImage(CreateNSImage(*image));
}

// The hue strip: hue 0 at the bottom row, 360 at the top, full saturation and value.
QPixmap HueStripPicture(int width, int height) {
    if (width <= 0 || height <= 0) return QPixmap();
    SxImageRgbaBytes strip(width, height);
    for (int y = 0; y < height; ++y) {
        // Rows run from hue 360 at the top row to 0 at the bottom: in a 180-row strip, row 0 is
        // 360 and row 179 is 0. A one-row strip is all hue 0.
        const int hue = height > 1 ? (height - 1 - y) * 360 / (height - 1) : 0;
        const SxRgbaBytes pixel = HsvPixel(hue, 255, 255);
        std::fill(strip.GetRow(y), strip.GetRow(y) + width, pixel);
    }
    return PixmapOf(&strip);
}

}  // namespace

// ---- ColorListMac ----

ColorListMac::ColorListMac(QWidget* parent) : QWidget(parent) {}

void ColorListMac::setColorList(const std::vector<SxRgbaBytes>& colors) {
    colorList_ = colors;
    update();
}

QRectF ColorListMac::CellRect(int index, int count, QSizeF size) {
    // Worked case, 12 colours in a 120 x 40 view: half is 6 and cells are 20 x 20. Entry 2 sits in
    // the lower row at x 40, y 20; entry 7 sits in the upper row at x 20, y 0.
    const int half = count / 2;
    const float cw = float(size.width()) / float(ListColumns(count));
    const float rh = float(size.height()) * 0.5f;
    const bool lower = index < half;
    const int column = lower ? index : index - half;
    const double x = std::trunc(double(column) * cw);
    const double bottom = lower ? 0.0 : std::trunc(rh);
    return QRectF(x, FromBottom(bottom + rh, size.height()), cw, rh);
}

int ColorListMac::IndexAt(QPointF point, int count, QSizeF size) {
    const float cw = float(size.width()) / float(ListColumns(count));
    const float rh = float(size.height()) * 0.5f;
    // The column comes from x, and half the count is added when the point is in the upper half.
    // The point (45, 10) in that 120 x 40 view with 12 colours gives column 2 plus 6, which is
    // entry 8.
    const int column = Whole(point.x() / cw);
    return column + (FromBottom(point.y(), size.height()) >= rh ? count / 2 : 0);
}

void ColorListMac::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int count = int(colorList_.size());
    for (int i = 0; i < count; ++i) {
        painter.fillRect(CellRect(i, count, QSizeF(size())), SxOpaqueQColorFromBytes(colorList_[size_t(i)]));
    }
}

void ColorListMac::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    const int count = int(colorList_.size());
    int index = IndexAt(event->position(), count, QSizeF(size()));
    // The raw index is logged before clamping, so a press past the last cell reports the last
    // entry.
    qDebug("Item=%d", index);
    if (count == 0) return;
    index = std::clamp(index, 0, count - 1);
    if (delegate_) delegate_->colorSelected(colorList_[size_t(index)], this);
}

// ---- ColorPickerMac ----

ColorPickerMac::ColorPickerMac(QWidget* parent) : QWidget(parent) {
    setMinimumSize(230, 235);
    colorPane_ = new QLabel(this);
    colorPane_->setObjectName(QStringLiteral("colorPane"));
    colorPane_->setGeometry(kColorPaneFrame);
    huePane_ = new QLabel(this);
    huePane_->setObjectName(QStringLiteral("huePane"));
    huePane_->setGeometry(kHuePaneFrame);
    huePane_->setPixmap(HueStripPicture(kHuePaneFrame.width(), kHuePaneFrame.height()));
    // The picker tracks presses in both panes itself.
    colorPane_->setAttribute(Qt::WA_TransparentForMouseEvents);
    huePane_->setAttribute(Qt::WA_TransparentForMouseEvents);

    const char* names[] = {"red", "green", "blue"};
    QLineEdit** fields[] = {&red_, &green_, &blue_};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromLatin1(names[i]).left(1).toUpper(), this);
        label->setGeometry(10 + 60 * i, 202, 12, 22);
        QLineEdit* field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(names[i]));
        field->setAccessibleName(tr("Color component %1").arg(QString::fromLatin1(names[i])));
        field->setGeometry(24 + 60 * i, 200, 40, 24);
        // Only the user's typing counts: the picker's own updates are blocked.
        connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
        *fields[i] = field;
    }
    colorWell_ = new ColorWell(this);
    colorWell_->setObjectName(QStringLiteral("colorWell"));
    colorWell_->setGeometry(190, 200, 30, 24);

    currentColor_ = SxRgbaBytes(255, 0, 0, 255);
    currentHue_ = HueOf(currentColor_);
    GenerateHueImage(currentHue_);
    // Shows the starting colour in the fields and the well; no delegate is set yet, so nothing is
    // reported.
    setCurrentColor(currentColor_, true);
}

ColorPickerMac::~ColorPickerMac() = default;

std::unique_ptr<SxImageRgbaBytes> ColorPickerMac::GenerateHueRGBImage(int hue, int width, int height) {
    auto image = std::make_unique<SxImageRgbaBytes>(std::max(width, 0), std::max(height, 0));
    // A pane one pixel high or wide has only the first saturation or value.
    const float rows = height > 1 ? float(height - 1) : 1.0f;
    const float columns = width > 1 ? float(width - 1) : 1.0f;
    for (int y = 0; y < image->height; ++y) {
        // With a 180 x 180 pane, rows 0 to 179 map to saturation 0 to 255, and column 90 maps to
        // value int(90 / 179 x 255) = 128.
        const int saturation = int(float(y) / rows * 255.0f);
        SxRgbaBytes* row = image->GetRow(y);
        for (int x = 0; x < image->width; ++x) {
            const int value = int(float(x) / columns * 255.0f);
            row[x] = HsvPixel(hue, saturation, value);
        }
    }
    return image;
}

void ColorPickerMac::GenerateHueImage(int hue) {
    // The picture is rebuilt on every hue change, at the pane's current size.
    const std::unique_ptr<SxImageRgbaBytes> picture =
        GenerateHueRGBImage(hue, colorPane_->width(), colorPane_->height());
    colorPane_->setPixmap(PixmapOf(picture.get()));
}

ColorPaneCell ColorPickerMac::PaneCellAt(QPointF point, QSizeF paneSize) {
    const int lastColumn = std::max(Whole(paneSize.width() - 1), 0);
    const int lastRow = std::max(Whole(paneSize.height() - 1), 0);
    // The y is turned around twice, once to bottom-up and once back to a picture row. In a 180 x
    // 180 pane, y 30 is 150 from the bottom, giving row 179 - 150 = 29; x is truncated and clamped
    // to 0 to 179.
    const int imageHeight = std::max(Whole(paneSize.height()), 1);
    ColorPaneCell cell;
    cell.column = std::clamp(Whole(point.x()), 0, lastColumn);
    cell.row = (imageHeight - 1) - std::clamp(Whole(FromBottom(point.y(), paneSize.height())), 0, lastRow);
    return cell;
}

int ColorPickerMac::HueAt(double y, double stripTop, double stripHeight) {
    if (!(stripHeight > 0)) return 0;
    // Measured from the strip's top: with top 10 and height 180, y 55 is 45 into the strip and 135
    // from its bottom, giving hue 135 / 180 x 360 = 270.
    const double fromBottom = FromBottom(y - stripTop, stripHeight);
    return std::clamp(Whole(fromBottom / stripHeight * 360.0), 0, 360);
}

int ColorPickerMac::FieldIntValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        // The value is capped at 2^40 while digits are read, so long inputs cannot overflow long
        // long before the int clamp. The text "  -12ab" gives -12.
        value = std::min(value * 10 + (text[i].unicode() - '0'), 1LL << 40);
    }
    if (negative) value = -value;
    return int(std::clamp(value, (long long)INT_MIN, (long long)INT_MAX));
}

SxRgbaBytes ColorPickerMac::ColorFromTouch(QPointF point) const {
    const QSizeF pane(colorPane_->size());
    // The picture is rebuilt for each touch from currentHue_ rather than read back from the pane's
    // pixmap.
    const std::unique_ptr<SxImageRgbaBytes> picture = GenerateHueRGBImage(currentHue_, colorPane_->width(), colorPane_->height());
    if (picture->PixelCount() == 0) return SxRgbaBytes(255, 0, 0, 0);
    const ColorPaneCell cell = PaneCellAt(point, pane);
    return picture->GetRow(cell.row)[cell.column];
}

void ColorPickerMac::setCurrentColor(SxRgbaBytes color, bool generateHueMap) {
    currentColor_ = color;
    // The hue is taken from the colour itself, so a typed or picked colour also sets the hue that
    // later pane picks read.
    currentHue_ = HueOf(color);
    if (generateHueMap) GenerateHueImage(currentHue_);
    ShowComponents(editingField_);
    colorWell_->setColor(SxOpaqueQColorFromBytes(color));
    if (delegate_) delegate_->colorSelected(currentColor_, this);
}

void ColorPickerMac::ShowComponents(const QLineEdit* edited) {
    const int values[] = {currentColor_.red, currentColor_.green, currentColor_.blue};
    QLineEdit* fields[] = {red_, green_, blue_};
    for (int i = 0; i < 3; ++i) {
        // The field being typed in keeps its text while it means the stored
        // value (an emptied field, a leading zero).
        if (fields[i] == edited && FieldIntValue(fields[i]->text()) == values[i]) continue;
        // Signals are blocked while the text is set, so listeners of the field hear nothing of the
        // picker's own update.
        const QSignalBlocker block(fields[i]);
        fields[i]->setText(QString::number(values[i]));
    }
}

void ColorPickerMac::controlTextDidChange(QLineEdit* field) {
    // Only the low 8 bits are kept: "300" gives 44 and "-1" gives 255.
    const uint8_t value = uint8_t(uint32_t(FieldIntValue(field->text())));  // the low 8 bits
    if (field == red_) currentColor_.red = value;
    else if (field == green_) currentColor_.green = value;
    else if (field == blue_) currentColor_.blue = value;
    else return;
    // The field is marked while setCurrentColor runs, so that ShowComponents leaves the typed text
    // alone, and is cleared afterwards.
    editingField_ = field;
    setCurrentColor(currentColor_, true);
    editingField_ = nullptr;
}

void ColorPickerMac::PickFromPane(QPointF pickerPoint) {
    // The press is moved into pane coordinates. Passing false keeps the pane's picture, since the
    // colour comes from it.
    setCurrentColor(ColorFromTouch(pickerPoint - QPointF(colorPane_->pos())), false);
}

void ColorPickerMac::PickHue(QPointF pickerPoint) {
    const int hue = HueAt(pickerPoint.y(), huePane_->y(), huePane_->height());
    // The pane is redrawn before currentHue_ changes; the current colour is neither changed nor
    // reported.
    GenerateHueImage(hue);
    currentHue_ = hue;
}

void ColorPickerMac::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    const QPointF p = event->position();
    // The frames count with their edges.
    const auto inside = [&p](const QWidget* pane) {
        const QRectF f(pane->geometry());
        return p.x() >= f.left() && p.x() <= f.left() + f.width() && p.y() >= f.top() && p.y() <= f.top() + f.height();
    };
    // The colour pane is tested first; a press outside both panes ends any tracking.
    if (inside(colorPane_)) {
        PickFromPane(p);
        trackingView_ = Tracking::ColorPane;
    } else if (inside(huePane_)) {
        // A hue press shows that hue's pane; the colour stays until a pick.
        PickHue(p);
        trackingView_ = Tracking::HueStrip;
    } else {
        trackingView_ = Tracking::None;
    }
}

void ColorPickerMac::mouseMoveEvent(QMouseEvent* event) {
    switch (trackingView_) {
        // Drags keep feeding the pane or strip that the press started in, even outside it:
        // PaneCellAt clamps to the edge and HueAt to 0 to 360.
        case Tracking::ColorPane: PickFromPane(event->position()); break;
        case Tracking::HueStrip: PickHue(event->position()); break;
        case Tracking::None: QWidget::mouseMoveEvent(event); return;
    }
    event->accept();
}

void ColorPickerMac::mouseReleaseEvent(QMouseEvent* event) {
    trackingView_ = Tracking::None;
    QWidget::mouseReleaseEvent(event);
}
