#pragma once
// The controls of the effects' panels: setting sliders over 0..1 and the
// colour chip.

#include <functional>

#include <QColor>
#include <QSlider>
#include <QToolButton>

#include "Image/Core/SxTypes.h"

class QColorDialog;
class QFormLayout;

// A horizontal slider for a setting of 0..1, in steps of 1/1000. Its action
// runs when the user has chosen a value: on release after a drag, or at once
// for a click, a key or the wheel; never while dragging and never for
// SetSetting (which the panels call to show the settings).
class SxSettingSlider : public QSlider {
    Q_OBJECT
public:
    using Action = std::function<void(float value)>;
    static constexpr int kSteps = 1000;

    explicit SxSettingSlider(QWidget* parent = nullptr);
    // Shows a setting without running the action.
    void SetSetting(float value);
    // The slider's value as a setting.
    float Setting() const { return float(value()) / float(kSteps); }
    void SetAction(Action action) { action_ = std::move(action); }

private:
    Action action_;
};

// Adds a setting slider to a panel's form, labelled, running `action` (see
// SxSettingSlider for when it runs). Returns the slider, owned by `panel`.
SxSettingSlider* SxAddSettingSlider(QFormLayout* form, QWidget* panel, const QString& label,
                                    SxSettingSlider::Action action);
// The same with an action that is a method of `owner`.
template <class Owner>
SxSettingSlider* SxAddSettingSlider(QFormLayout* form, QWidget* panel, const QString& label, Owner* owner,
                                    void (Owner::*action)(float)) {
    return SxAddSettingSlider(form, panel, label, [owner, action](float v) { (owner->*action)(v); });
}

// The colour chip: a swatch that opens a colour dialog; the chosen colour is
// passed on once the user confirms it (not while browsing colours).
class SxColorChip : public QToolButton {
    Q_OBJECT
public:
    using Action = std::function<void(const QColor& color)>;

    explicit SxColorChip(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    // Shows a colour without running the action.
    void setColor(const QColor& color);
    void SetAction(Action action) { action_ = std::move(action); }
    // Sets the colour as the user would, running the action.
    void ChooseColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OpenDialog();

    QColor color_;
    Action action_;
    QColorDialog* dialog_ = nullptr;
};

// An SxRgbaBytes as a device RGB colour (each byte / 255).
QColor SxQColorFromBytes(SxRgbaBytes color);

// The bytes of a chosen colour: red, green, blue and alpha of its RGB form,
// each times 255, truncated, low 8 bits kept. False for an invalid colour
// (which has no components), leaving *out as it was.
bool SxBytesFromQColor(const QColor& color, SxRgbaBytes* out);
