/*
 * Finds where presets live and records which bundle version's presets were last copied. The
 * version comes from the build-time VELORA_BUNDLE_VERSION macro and from the "PresetVersion" key
 * in QSettings, both turned into a float by SxPresetFloatValue, so the two compare on one scale.
 * PresetRootFolder builds on UserSupportFolder and stays empty when it is empty, while
 * BundlePresetFolder starts from the platform's resource directory.
 */
#include "Effects/PresetLocations.h"

#include <QSettings>
#include <QStandardPaths>

#include "Looks/SxPresetText.h"
#include "Foundation/SxFiles.h"

#ifndef VELORA_BUNDLE_VERSION
#error "VELORA_BUNDLE_VERSION is set by Effects/CMakeLists.txt"
#endif

namespace {

constexpr char kPresetVersionKey[] = "PresetVersion";

}  // namespace

QString BundleVersionString() { return QStringLiteral(VELORA_BUNDLE_VERSION); }

float BundleVersionValue() { return SxPresetFloatValue(VELORA_BUNDLE_VERSION); }

float StoredPresetVersion() {
    // Organization and application are both the bundle name, so reading and storing open the same
    // settings.
    QSettings settings(QString::fromLatin1(kBundleName), QString::fromLatin1(kBundleName));
    const QVariant value = settings.value(QLatin1String(kPresetVersionKey));
    if (!value.isValid()) return 0.0f;
    return SxPresetFloatValue(value.toString().toStdString());
}

void StorePresetVersion(float version) {
    QSettings settings(QString::fromLatin1(kBundleName), QString::fromLatin1(kBundleName));
    settings.setValue(QLatin1String(kPresetVersionKey), QString::fromStdString(SxPresetFloatText(version)));
    settings.sync();
}

QString UserSupportFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The empty result is passed on, because otherwise the path would become "/Velora" at the file
    // system's root.
    if (data.isEmpty()) return QString();
    return data + QLatin1Char('/') + QLatin1String(kBundleName);
}

QString PresetRootFolder() {
    const QString root = UserSupportFolder();
    return root.isEmpty() ? QString() : root + QStringLiteral("/EffectPresets");
}

QString BundlePresetFolder(const QString& effectName) {
    return QString::fromStdString(SxPlatform::ResourceDirectory()) + QStringLiteral("/EffectPresets/") + effectName;
}
