#pragma once
// The controls of the effects' panels: setting sliders over 0..1 and the
// colour chip. They show the settings they are given and pass on what the
// user chooses; the panels connect them to the settings.

#include <QColor>
#include <QSlider>
#include <QToolButton>

#include "Image/Core/SxTypes.h"
#include "Platform/SxQtColor.h"

class QColorDialog;

// A horizontal slider for a setting of 0..1, in steps of 1/1000. It emits
// settingChosen when the user has chosen a value: on release after a drag, or
// at once for a click, a key or the wheel; never while dragging and never for
// SetSetting (which the panels call to show the settings).
class SettingSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int kSteps = 1000;

    explicit SettingSlider(QWidget* parent = nullptr);
    // Shows a setting without emitting anything.
    void SetSetting(float value);
    // The slider's value as a setting.
    float Setting() const { return float(value()) / float(kSteps); }

signals:
    void settingChosen(float value);
};

// The colour chip: a swatch that opens a colour dialog. It emits colorChosen
// once the user confirms a colour (not while browsing colours).
class EffectColorChip : public QToolButton {
    Q_OBJECT
public:
    explicit EffectColorChip(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    // Shows a colour without emitting anything.
    void setColor(const QColor& color);
    // Sets the colour as the user would, emitting colorChosen.
    void ChooseColor(const QColor& color);

signals:
    void colorChosen(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OpenDialog();

    QColor color_;
    QColorDialog* dialog_ = nullptr;
};
