#include "App/QtAppServices.h"

#include <QDir>
#include <QSettings>

#include "Effects/PresetLocations.h"

namespace {
QSettings UserDefaults() {
    return QSettings(QString::fromLatin1(kBundleName), QString::fromLatin1(kBundleName));
}
}  // namespace

QVariant QtAppSettings::value(const QString& key) const {
    const QVariant stored = UserDefaults().value(key);
    if (stored.isValid()) return stored;
    return defaults_.value(key);
}

void QtAppSettings::setValue(const QString& key, const QVariant& value) {
    QSettings settings = UserDefaults();
    settings.setValue(key, value);
    settings.sync();
}

void QtAppSettings::registerDefault(const QString& key, const QVariant& value) { defaults_.insert(key, value); }

QString QtAppPaths::presetRootFolder() const { return PresetRootFolder(); }

QString QtAppPaths::homeFolder() const { return QDir::homePath(); }
