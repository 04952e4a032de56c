#include "App/SheetDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "App/SmallViews.h"
#include "Image/Core/SxImage.h"
#include "Platform/SxQtImage.h"

namespace {

QSlider* MakeSlider(int minimum, int maximum, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    slider->setPageStep(10);
    slider->setMinimumWidth(260);
    return slider;
}

// Done is the only way out; every way of closing reports once.
void AddDoneButton(QDialog* dialog, QLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QDialog::tr("Done"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("doneButton"));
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
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { emit valueChanged(float(v) / 100.0f); });
    connect(this, &QDialog::finished, this, [this] { emit closed(); });
}

void AdjustmentSheetDialog::begin(int position) {
    {
        const QSignalBlocker block(slider_);
        slider_->setValue(position);
    }
    open();
    slider_->setFocus();
}

SelectiveColorDialog::SelectiveColorDialog(QWidget* parent) : QDialog(parent) {
    PrepareSheet(this, tr("Selective Color"));
    auto* layout = new QVBoxLayout(this);
    sampleView_ = new AcceptsFirstMouseImageView(this);
    sampleView_->setAlignment(Qt::AlignCenter);
    sampleView_->setMinimumSize(320, 240);
    layout->addWidget(sampleView_, 1);
    auto* form = new QFormLayout;
    hueSlider_ = MakeSlider(0, 100, this);
    thresholdSlider_ = MakeSlider(0, 100, this);
    form->addRow(tr("Hue"), hueSlider_);
    form->addRow(tr("Tolerance"), thresholdSlider_);
    layout->addLayout(form);
    AddDoneButton(this, layout);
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
    // Shown at most 640 x 480 (the sample's own size) and never stretched.
    sampleView_->setPixmap(QPixmap::fromImage(CreateNSImage(*sample)));
}
