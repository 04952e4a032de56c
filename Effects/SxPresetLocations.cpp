#include "Effects/SxPresetLocations.h"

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

QString SxBundleVersionString() { return QStringLiteral(VELORA_BUNDLE_VERSION); }

float SxBundleVersionValue() { return SxPresetFloatValue(VELORA_BUNDLE_VERSION); }

float SxStoredPresetVersion() {
    QSettings settings(QString::fromLatin1(kSxBundleName), QString::fromLatin1(kSxBundleName));
    const QVariant value = settings.value(QLatin1String(kPresetVersionKey));
    if (!value.isValid()) return 0.0f;
    return SxPresetFloatValue(value.toString().toStdString());
}

void SxStorePresetVersion(float version) {
    QSettings settings(QString::fromLatin1(kSxBundleName), QString::fromLatin1(kSxBundleName));
    settings.setValue(QLatin1String(kPresetVersionKey), QString::fromStdString(SxPresetFloatText(version)));
    settings.sync();
}

QString SxUserSupportFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) return QString();
    return data + QLatin1Char('/') + QLatin1String(kSxBundleName);
}

QString SxPresetRootFolder() {
    const QString root = SxUserSupportFolder();
    return root.isEmpty() ? QString() : root + QStringLiteral("/EffectPresets");
}

QString SxBundlePresetFolder(const QString& effectName) {
    return QString::fromStdString(SxPlatform::ResourceDirectory()) + QStringLiteral("/EffectPresets/") + effectName;
}
