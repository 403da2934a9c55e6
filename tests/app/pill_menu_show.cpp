// Shows the pill and the tray icon with the full menu on a real display, for the desktop check
// and its screenshots. A light backdrop window covers the screen so the translucent pill shows.
// Commands on standard input, one per line; "ok" is printed once each is done:
//   set STATE [SECONDS]   the pill shows STATE (idle, recording, processing, error), with the
//                         processing counter when SECONDS is given
//   quit
#include <QApplication>
#include <QMenu>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <unistd.h>

#include "murmel/app/menu.h"
#include "murmel/app/pill.h"
#include "murmel/app/system_shell.h"

namespace {

std::optional<murmel::IndicatorState> state_named(const std::string& name) {
    using murmel::IndicatorState;
    const std::pair<const char*, IndicatorState> states[] = {{"idle", IndicatorState::idle},
                                                             {"recording", IndicatorState::recording},
                                                             {"processing", IndicatorState::processing},
                                                             {"error", IndicatorState::error}};
    for (const auto& [word, state] : states)
        if (name == word) return state;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QWidget backdrop;
    backdrop.setWindowTitle("backdrop");
    backdrop.setStyleSheet("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #e8eef5, stop:1 #9fb6cf);");
    backdrop.setGeometry(0, 0, 800, 600);
    backdrop.show();

    auto shell = murmel::make_system_shell();
    shell->show_state(murmel::IndicatorState::idle, true);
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
        std::istringstream words(line);
        std::string command, state;
        long long seconds = 0;
        words >> command >> state;
        const std::optional<murmel::IndicatorState> shown = state_named(state);
        if (command != "set" || !shown) {
            std::cout << "unknown " << line << std::endl;
            return;
        }
        std::optional<std::chrono::seconds> elapsed;
        if (words >> seconds) elapsed = std::chrono::seconds(seconds);
        pill.show_state(*shown, elapsed);
        std::cout << "ok " << pill.text() << std::endl;
    });
    std::cout << "ready" << std::endl;
    return QApplication::exec();
}
