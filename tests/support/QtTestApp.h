#pragma once
// One QApplication per test program, made on first use (the tests run on the
// offscreen platform). It is never destroyed: at exit Qt's own globals may be
// gone before a static application object would be.

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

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

// How long a test waits at most for what the program reports (a flag, a
// window, a finished render): generous, so that a loaded machine (two busy
// cores, the sanitizers) slows a test down without failing it.
constexpr int kWaitLimitMs = 60000;

// Runs the event loop until `ready` holds; false when it still does not
// after kWaitLimitMs.
template <class Condition>
bool WaitUntil(Condition ready) {
    return QTest::qWaitFor(ready, kWaitLimitMs);
}
