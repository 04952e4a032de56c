/*
 * Builds the window-modal slider sheets and the selective-colour preview. Each dialog's sliders
 * emit their values as floats, begin sets the sliders with signals blocked and opens without
 * waiting, and the dialog's finished signal becomes closed. SampleViewFit holds the one
 * scale-and-centre rule that SampleImageView uses both to paint and to map clicks, so a click
 * reaches the pixel drawn under it.
 */
#include "App/SheetDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Document/SelectiveColorSheet.h"
#include "Image/Core/SxImage.h"
#include "Platform/SxQtImage.h"

namespace {

QSlider* MakeSlider(int minimum, int maximum, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    // Page Up and Page Down, or a click in the groove, move the slider by 10 of its units.
    slider->setPageStep(10);
    slider->setMinimumWidth(260);
    return slider;
}

// Done is the only way out; every way of closing reports once.
void AddDoneButton(QDialog* dialog, QLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QDialog::tr("Done"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("doneButton"));
    // accept ends the dialog with finished, which each dialog turns into closed; Escape and the
    // close box end it through reject and finished as well.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
}

void PrepareSheet(QDialog* dialog, const QString& title) {
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setSizeGripEnabled(false);
}

}  // namespace

AdjustmentSheetDialog::AdjustmentSheetDialog(const QString& title, const QString& label, QWidget* parent)
    : QDialog(parent) {
    PrepareSheet(this, title);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    slider_ = MakeSlider(-100, 100, this);
    form->addRow(label, slider_);
    layout->addLayout(form);
    AddDoneButton(this, layout);
    // Worked: slider position -35 is reported as -0.35, and 100 as 1.0.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { emit valueChanged(float(v) / 100.0f); });
    connect(this, &QDialog::finished, this, [this] { emit closed(); });
}

void AdjustmentSheetDialog::begin(int position) {
    {
        const QSignalBlocker block(slider_);
        // The blocker drops valueChanged while the start position is set, so opening does not
        // report a change the user did not make.
        slider_->setValue(position);
    }
    open();
    slider_->setFocus();
}

SampleViewFit SampleViewFit::Make(QSize sample, QSize view) {
    SampleViewFit fit;
    fit.sample = sample;
    // An empty sample or view leaves target empty, which SamplePixelAt then treats as no hit.
    if (sample.isEmpty() || view.isEmpty()) return fit;
    // The scale is capped at 1, so small samples keep their own size. Worked: a 1280 x 960 sample
    // in a 640 x 480 view gets 0.5 and fills it from (0, 0); a 200 x 100 sample there stays 200 x
    // 100 and sits at (220, 190).
    const double scale = std::min({1.0, double(view.width()) / sample.width(), double(view.height()) / sample.height()});
    const double w = sample.width() * scale, h = sample.height() * scale;
    fit.target = QRectF((view.width() - w) / 2.0, (view.height() - h) / 2.0, w, h);
    return fit;
}

std::optional<QPoint> SampleViewFit::SamplePixelAt(QPointF viewPoint) const {
    if (target.isEmpty() || !std::isfinite(viewPoint.x()) || !std::isfinite(viewPoint.y())) return std::nullopt;
    // The inverse of Make's scale. Worked with the 0.5 fit above: a click at view x 100.7 gives
    // floor(100.7 * 1280 / 640) = 201.
    const double x = std::floor((viewPoint.x() - target.left()) * sample.width() / target.width());
    const double y = std::floor((viewPoint.y() - target.top()) * sample.height() / target.height());
    // A point on the right or bottom edge of the drawn area maps to width or height and is
    // rejected as well.
    if (x < 0.0 || y < 0.0 || x >= sample.width() || y >= sample.height()) return std::nullopt;
    return QPoint(int(x), int(y));
}

SampleImageView::SampleImageView(QWidget* parent) : AcceptsFirstMouseImageView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Three quarters of the 640 x 480 the sample is fitted into, whatever the
// picture shown (a label would ask for the picture's own size).
QSize SampleImageView::sizeHint() const { return QSize(480, 360); }
QSize SampleImageView::minimumSizeHint() const { return QSize(320, 240); }

void SampleImageView::paintEvent(QPaintEvent*) {
    // The label's pixmap is drawn here through the same fit used for clicks, instead of by
    // QLabel's own painting.
    const QPixmap shown = pixmap();
    if (shown.isNull()) return;
    const SampleViewFit fit = SampleViewFit::Make(shown.size(), size());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(fit.target, shown, QRectF(shown.rect()));
}

void SampleImageView::mousePressEvent(QMouseEvent* event) {
    const QPixmap shown = pixmap();
    // Other buttons, or clicks with no picture shown, go to QLabel's handling; a left click on a
    // picture is accepted even when it falls outside the drawn sample.
    if (event->button() != Qt::LeftButton || shown.isNull()) return QLabel::mousePressEvent(event);
    event->accept();
    if (const std::optional<QPoint> pixel = SampleViewFit::Make(shown.size(), size()).SamplePixelAt(event->position())) {
        emit samplePixelClicked(*pixel);
    }
}

SelectiveColorDialog::SelectiveColorDialog(QWidget* parent) : QDialog(parent) {
    PrepareSheet(this, tr("Selective Color"));
    auto* layout = new QVBoxLayout(this);
    sampleView_ = new SampleImageView(this);
    layout->addWidget(sampleView_, 1);
    connect(sampleView_, &SampleImageView::samplePixelClicked, this, &SelectiveColorDialog::samplePixelClicked);
    auto* form = new QFormLayout;
    hueSlider_ = MakeSlider(0, 100, this);
    thresholdSlider_ = MakeSlider(0, 100, this);
    form->addRow(tr("Hue"), hueSlider_);
    form->addRow(tr("Tolerance"), thresholdSlider_);
    layout->addLayout(form);
    AddDoneButton(this, layout);
    // The hue and tolerance sliders run from 0 to 100 and report that number unscaled, unlike the
    // adjustment slider.
    connect(hueSlider_, &QSlider::valueChanged, this, [this](int v) { emit hueChanged(float(v)); });
    connect(thresholdSlider_, &QSlider::valueChanged, this, [this](int v) { emit thresholdChanged(float(v)); });
    connect(this, &QDialog::finished, this, [this] { emit closed(); });
}

void SelectiveColorDialog::begin(int hue, int threshold) {
    {
        const QSignalBlocker blockHue(hueSlider_);
        const QSignalBlocker blockThreshold(thresholdSlider_);
        hueSlider_->setValue(hue);
        thresholdSlider_->setValue(threshold);
    }
    open();
    hueSlider_->setFocus();
}

void SelectiveColorDialog::showSample(const SxImageRgbaBytes* sample) {
    if (!sample) {
        sampleView_->clear();
        return;
    }
    // Drawn whole, scaled down to the view (SampleImageView).
    sampleView_->setPixmap(QPixmap::fromImage(CreateNSImage(*sample)));
}
