#pragma once
// The Style panel as the application controller uses it: the preset list and
// the Save Preset sheet. The main window implements it; tests record it.

#include <QString>

class PresetPanelTarget {
public:
    virtual ~PresetPanelTarget() = default;
    // Selects the effect's category in the preset list without loading anything.
    virtual void selectPresetCategory(int index) = 0;
    // Builds the preset grid again from the selected effect's folder.
    virtual void rebuildPresetList() = 0;
    // Opens the Save Preset sheet with an empty name field; returns at once.
    virtual void beginSavePresetSheet() = 0;
    virtual void endSavePresetSheet() = 0;
    // Shows why a name was not taken; the sheet stays open.
    virtual void showSavePresetMessage(const QString& text) = 0;
};
