#pragma once
// The user defaults and folders of the running program: QSettings under the
// application's name (the same store the effects read "PresetVersion" from)
// and the platform's standard folders.

#include <QHash>

#include "App/AppServices.h"

class QtAppSettings : public AppSettings {
public:
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void registerDefault(const QString& key, const QVariant& value) override;

private:
    QHash<QString, QVariant> defaults_;
};

class QtAppPaths : public AppPaths {
public:
    QString presetRootFolder() const override;
    QString homeFolder() const override;
};
