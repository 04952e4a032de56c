#pragma once
// The window-modal sheets' widgets: the hue-shift and saturation sheets (one
// slider and a Done button) and the selective-colour sheet (the preview, a
// hue and a tolerance slider, Done). They only report: the controller does
// the work (LayerAdjustmentSheet, SelectiveColorSheet). There is no cancel:
// closing a sheet in any way (Done, Escape, the window's close box) reports
// `closed` once.

#include <QDialog>
#include <QPoint>
#include <QRectF>
#include <QSize>

#include <optional>

#include "App/SmallViews.h"

class QLabel;
class QSlider;
class SxImageRgbaBytes;

class AdjustmentSheetDialog : public QDialog {
    Q_OBJECT
public:
    // The slider runs from -100 to 100 and reports position / 100.
    AdjustmentSheetDialog(const QString& title, const QString& label, QWidget* parent);
    QSlider* slider() const { return slider_; }
    // Sets the slider without a report and shows the sheet.
    void begin(int position);

signals:
    void valueChanged(float value);
    void closed();

private:
    QSlider* slider_ = nullptr;
};

// The sample shown in a view: scaled down to fit it when it is larger (never
// enlarged), centred. Clicks are mapped back through the same scale to the
// sample's own pixels.
struct SampleViewFit {
    QRectF target;  // where the sample is drawn, in view pixels
    QSize sample;

    static SampleViewFit Make(QSize sample, QSize view);
    // The sample pixel under a view point; none outside the drawn sample.
    std::optional<QPoint> SamplePixelAt(QPointF viewPoint) const;
};

// The selective-colour preview: the whole picture, scaled down to fit the
// view (never enlarged) and centred. A click on it reports the picture's
// own pixel under the mouse.
class SampleImageView : public AcceptsFirstMouseImageView {
    Q_OBJECT
public:
    explicit SampleImageView(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void samplePixelClicked(QPoint pixel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class SelectiveColorDialog : public QDialog {
    Q_OBJECT
public:
    explicit SelectiveColorDialog(QWidget* parent);
    QSlider* hueSlider() const { return hueSlider_; }
    QSlider* thresholdSlider() const { return thresholdSlider_; }
    QLabel* sampleView() const { return sampleView_; }
    // Sets the sliders (0..100) without a report and shows the sheet.
    void begin(int hue, int threshold);
    // The preview picture (null: none).
    void showSample(const SxImageRgbaBytes* sample);

signals:
    void hueChanged(float value);
    void thresholdChanged(float value);
    // A click on the preview: the sample's pixel under the mouse.
    void samplePixelClicked(QPoint pixel);
    void closed();

private:
    SampleImageView* sampleView_ = nullptr;
    QSlider* hueSlider_ = nullptr;
    QSlider* thresholdSlider_ = nullptr;
};
