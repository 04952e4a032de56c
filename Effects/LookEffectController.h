#pragma once
// The controller of an effect whose settings are a look's table (see
// Looks/SxSettingTable.h): it keeps the settings record and the overlay
// picture, builds the control panels from the table's rows, writes and reads
// the preset text, draws random settings and follows the overlay list. A
// concrete effect adds its name, pictures and render, and the actions under
// their own names.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "Effects/GenericEffectController.h"
#include "Effects/GenericImageList.h"
#include "Looks/SxOverlayPictures.h"
#include "Looks/SxRenderScratch.h"
#include "Looks/SxSettingTable.h"

class EffectColorChip;
class QColor;
class QFormLayout;
class SettingSlider;

class LookEffectController : public GenericEffectController, public GenericImageListProtocol {
    Q_OBJECT

public:
    using GenericEffectController::RenderEffect;

    ~LookEffectController() override;

    // The loaded overlay picture (owned by the effect), or null. The default
    // overlay is taken when it is first asked for here (LoadDefault).
    const SxImageRgbaBytes* backgroundImage() const;

    // Every setting to its default, and the default overlay as the overlay.
    // It is taken when first needed (a render at the earliest), so that making
    // the looks while the program starts does not wait for its decoding.
    void resetData();

    // ---- GenericEffectController ----
    // A random overlay from the overlay folder, then the table's draws.
    void randomizeEffect() override;
    // The sliders and chips of the table's main-panel rows, the colour chip
    // last, over the Reset / Cancel / OK row.
    QWidget* loadEffectView() override;
    // The overlay list.
    QWidget* loadEffectView2() override;
    QString getEffectPresetForSave() override;
    // No text, or one too short for this look, gives the defaults.
    void loadEffectPresetData(const std::optional<QStringList>& lines) override;
    // Keeps the working images, which the look taking over renders into (the
    // grain of Aldermoor likewise stays resized to the photo's size).
    void DeleteCachedData() override;

    // ---- Actions ----
    // The setting `name` as its slider would set it (a value that is not
    // finite keeps the setting), the controls updated, then a render.
    void SettingChanged(std::string_view name, float value);
    // A chosen colour as the setting `name`, then a render; a colour without
    // components changes nothing and renders nothing.
    void ColorChanged(std::string_view name, const QColor& color);
    // Defaults, shown in the controls; no render.
    void ResetEffect();

    // ---- GenericImageListProtocol ----
    // A thumbnail of the overlay list changes the overlay; a click in another
    // list changes nothing. Either way the effect's OK step follows.
    void imageSelected(GenericImageList* list, const QString& title) override;

    // The controls, null until their panel is made.
    GenericImageList* backgroundList() const { return backgroundList_.data(); }
    SettingSlider* Slider(std::string_view name) const;
    EffectColorChip* Chip(std::string_view name) const;

protected:
    explicit LookEffectController(std::unique_ptr<SxLookModel> model, QObject* parent = nullptr);

    SxLookModel& Model() { return *model_; }
    const SxLookModel& Model() const { return *model_; }
    // Working images shared by the looks (one renders at a time, on the main
    // thread), so that switching looks or opening a photo of the same size
    // renders into memory already in use.
    static SxRenderScratch& Scratch();
    // Adds the controls of the rows shown on `panel` to `form` (children of
    // `parent`), in table order.
    void AddSettingControls(QFormLayout* form, QWidget* parent, SxSettingPanel panel);
    // Shows every setting in its control, emitting nothing.
    void ShowSettings();

private:
    void SelectOverlayInList();
    void ReplaceOverlayBy(const std::function<SxOverlayPictures::Choice()>& choose);

    struct Control {
        size_t row;
        QPointer<SettingSlider> slider;
        QPointer<EffectColorChip> chip;
    };

    std::unique_ptr<SxLookModel> model_;
    // The default overlay is shared with the other looks (LoadDefault).
    // While defaultPending_, it is the overlay, not taken yet.
    mutable std::shared_ptr<const SxImageRgbaBytes> backgroundImage_;
    mutable bool defaultPending_ = false;
    QPointer<QWidget> effectView2_;
    QPointer<GenericImageList> backgroundList_;
    std::vector<Control> controls_;
};
