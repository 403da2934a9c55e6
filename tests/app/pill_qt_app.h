#pragma once
// One QApplication per widget test program, on the offscreen platform (no display needed).

#include <cstdlib>

#include <QApplication>

inline QApplication& offscreen_app() {
    static int argc = 1;
    static char name[] = "voxlet-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}
