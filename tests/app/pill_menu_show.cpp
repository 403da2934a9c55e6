// Shows the pill and the tray icon with the full menu on a real display, for the desktop check
// and its screenshots. A light backdrop window covers the screen so the translucent pill shows.
// Commands on standard input, one per line; "ok" is printed once each is done:
//   set TEXT     pill.set(TEXT)
//   quit
#include <QApplication>
#include <QMenu>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

#include "murmel/app/menu.h"
#include "murmel/app/pill.h"
#include "murmel/app/system_shell.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QWidget backdrop;
    backdrop.setWindowTitle("backdrop");
    backdrop.setStyleSheet("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #e8eef5, stop:1 #9fb6cf);");
    backdrop.setGeometry(0, 0, 800, 600);
    backdrop.show();

    auto shell = murmel::make_system_shell(murmel::ICON_IDLE);
    shell->set_title("🎙 Voxlet");
    murmel::MenuActions actions;
    actions.cancel_recording = [] { std::puts("menu: cancel"); };
    const murmel::VoxletMenu entries(shell->menu(), true, murmel::HotkeyKind::right_opt_shift, actions);
    shell->set_last_item(entries.last_item);
    shell->add_quit_item([] { QApplication::quit(); });

    murmel::Pill pill;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || line == "quit") {
            QApplication::quit();
            return;
        }
        if (line.rfind("set ", 0) == 0) pill.set(line.substr(4));
        std::cout << "ok " << pill.text() << std::endl;
    });
    std::cout << "ready" << std::endl;
    return QApplication::exec();
}
