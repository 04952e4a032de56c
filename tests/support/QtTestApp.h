#pragma once
// One QApplication per test program, made on first use (the tests run on the
// offscreen platform). It is never destroyed: at exit Qt's own globals may be
// gone before a static application object would be.

#include <QApplication>
#include <QDir>
#include <QSettings>

inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "velora-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Points the user's data folder (presets) and the user defaults into `root`,
// so that tests of the application never touch the real ones.
inline void RedirectUserFolders(const QString& root) {
    qputenv("XDG_DATA_HOME", QDir(root).filePath(QStringLiteral("data")).toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QDir(root).filePath(QStringLiteral("config")));
}
