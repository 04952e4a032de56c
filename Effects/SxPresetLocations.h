#pragma once
// Where the presets live and which bundle version they were copied from.
//
// The user's presets: "<generic data folder>/Velora/EffectPresets/<effect>"
// (for example ~/.local/share/Velora/EffectPresets/Aldermoor). The bundle's
// presets: "<resource folder>/EffectPresets/<effect>". The user default
// "PresetVersion" holds the bundle version whose presets were last copied.

#include <QString>

// The application's name and version, as its bundle declares them.
inline constexpr char kSxBundleName[] = "Velora";
QString SxBundleVersionString();
// The version's float value: its leading number ("1.0.0" gives 1.0f).
float SxBundleVersionValue();

// "PresetVersion" as a float, 0 when absent. It is stored as the shortest
// text of the float, so reading it back gives exactly the value stored.
float SxStoredPresetVersion();
// Stores "PresetVersion" and writes the user defaults to disk.
void SxStorePresetVersion(float version);

// "<generic data folder>/Velora"; empty when the platform names no such folder.
QString SxUserSupportFolder();
// SxUserSupportFolder() + "/EffectPresets".
QString SxPresetRootFolder();
// "<resource folder>/EffectPresets/<effectName>".
QString SxBundlePresetFolder(const QString& effectName);
