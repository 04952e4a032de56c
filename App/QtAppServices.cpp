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
    // A value stored already is not written again: writing locks and
    // rewrites the file and waits for the disk (each start stores the
    // preset version).
    if (settings.contains(key) && settings.value(key) == value) return;
    settings.setValue(key, value);
    settings.sync();
}

void QtAppSettings::registerDefault(const QString& key, const QVariant& value) { defaults_.insert(key, value); }

QString QtAppPaths::presetRootFolder() const { return PresetRootFolder(); }

QString QtAppPaths::homeFolder() const { return QDir::homePath(); }
