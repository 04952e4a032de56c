#pragma once
// One QApplication per test program, made on first use (the tests run on the
// offscreen platform). It is never destroyed: at exit Qt's own globals may be
// gone before a static application object would be.

#include <QApplication>

inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "velora-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
