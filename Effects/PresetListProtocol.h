#pragma once
// The messages the Style panel's preset list sends to the application. Every
// method has a default body, so a host implements only those it answers.

#include <QString>

#include <vector>

class GenericEffectController;

class PresetListProtocol {
public:
    virtual ~PresetListProtocol() = default;

    // A preset button was clicked: load that preset on the effect at the index.
    virtual void presetSelected(const QString& name, int effect) {
        (void)name;
        (void)effect;
    }
    // A preset's delete button was clicked: remove it from that effect's presets.
    virtual void presetDeleteButtonClicked(const QString& name, int effect) {
        (void)name;
        (void)effect;
    }
    virtual void cancelPreset() {}
    // The effects, in the order of their category buttons. Not owned.
    virtual std::vector<GenericEffectController*> getEffectList() { return {}; }
    // Whether a category click resets that effect and renders.
    virtual bool shouldCategorySelectRender() { return true; }
};
