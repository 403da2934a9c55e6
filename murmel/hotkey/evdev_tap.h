#pragma once
// The event tap of Wayland sessions: the keyboards' own evdev devices (/dev/input/event*), which
// the compositor does not hide from a member of the `input` group. The detection is the X11
// tap's: evdev key codes become X keycodes (code + 8) in ModifierState.
//
// Threads: run() on the listener thread owns the devices; stop() from any thread.

#include <memory>
#include <vector>

#include "murmel/hotkey/hotkey_listener.h"

namespace murmel {

/// The evdev tap's failure text: no keyboard device can be read.
inline constexpr const char* EVDEV_KEYBOARDS_UNREADABLE =
    "Горячая клавиша не работает: нет доступа к клавиатурам в /dev/input. Добавь пользователя в "
    "группу input (sudo usermod -aG input $USER, затем войди в систему заново) или назначь в "
    "настройках композитора клавишу на команду «voxlet-cli toggle» (или «voxlet-cli start» / "
    "«voxlet-cli stop» для удержания).";

/// The tap over every keyboard among /dev/input/event*, opened when run() starts; keyboards
/// plugged in later join it. run() reports EVDEV_KEYBOARDS_UNREADABLE when none can be read.
std::unique_ptr<EventTap> make_evdev_tap();

/// The tap over already open descriptors that deliver struct input_event records (evdev devices
/// or pipes); it owns and closes them. A descriptor at its end (a pipe closed by its writer) or
/// whose device is gone leaves the tap, its held keys released; run() returns when none is left.
std::unique_ptr<EventTap> make_evdev_tap_for(const std::vector<int>& fds);

/// True when at least one keyboard among /dev/input/event* can be opened for reading.
bool evdev_keyboards_readable();

}  // namespace murmel
