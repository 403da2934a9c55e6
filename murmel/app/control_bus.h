#pragma once
// The control interface on the session bus (see murmel/base/control_names.h), so that
// compositor key bindings and scripts can drive the program through voxlet-cli. Toggle, Start
// and Stop enter the event queue as the hotkey's toggle, press and release do, with the same
// rules: the toggle's debounce, and hold, tap and latch for Start/Stop. Cancel is the menu's
// cancel; ShowSettings and ShowHistory open (or raise) those windows, as the menu's items do.
// Quit is how a new start replaces this copy: the same orderly quit as the menu's.
//
// Threads: the main thread (QtDBus calls the methods there).

#include <QObject>
#include <QString>

#include <functional>
#include <string>

#include "murmel/app/core/controller.h"

namespace murmel {

class ControlBus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.voxlet.Voxlet")

public:
    struct Commands {
        std::function<void()> toggle, start, stop, cancel, quit, show_settings, show_history;
        std::function<Controller::Status()> status;
    };
    explicit ControlBus(Commands commands) : commands_(std::move(commands)) {}

    /// Takes the service name and exports the object; empty when that worked, else why not.
    std::string publish();

public Q_SLOTS:
    Q_SCRIPTABLE void Toggle() { commands_.toggle(); }
    Q_SCRIPTABLE void Start() { commands_.start(); }
    Q_SCRIPTABLE void Stop() { commands_.stop(); }
    Q_SCRIPTABLE void Cancel() { commands_.cancel(); }
    Q_SCRIPTABLE void Quit() { commands_.quit(); }
    Q_SCRIPTABLE void ShowSettings() { commands_.show_settings(); }
    Q_SCRIPTABLE void ShowHistory() { commands_.show_history(); }
    Q_SCRIPTABLE QString Status(double& seconds);

private:
    Commands commands_;
};

}  // namespace murmel
