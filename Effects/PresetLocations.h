#pragma once
// Where the presets live and which bundle version they were copied from.
//
// The user's presets: "<generic data folder>/Velora/EffectPresets/<effect>"
// (for example ~/.local/share/Velora/EffectPresets/Aldermoor). The bundle's
// presets: "<resource folder>/EffectPresets/<effect>". The user default
// "PresetVersion" holds the bundle version whose presets were last copied.

#include <QString>

// The application's name and version, as its bundle declares them.
inline constexpr char kBundleName[] = "Velora";
QString BundleVersionString();
// The version's float value: its leading number ("1.0.0" gives 1.0f).
float BundleVersionValue();

// "PresetVersion" as a float, 0 when absent. It is stored as the shortest
// text of the float, so reading it back gives exactly the value stored.
float StoredPresetVersion();
// Stores "PresetVersion" and writes the user defaults to disk.
void StorePresetVersion(float version);

// "<generic data folder>/Velora"; empty when the platform names no such folder.
QString UserSupportFolder();
// UserSupportFolder() + "/EffectPresets".
QString PresetRootFolder();
// "<resource folder>/EffectPresets/<effectName>".
QString BundlePresetFolder(const QString& effectName);
