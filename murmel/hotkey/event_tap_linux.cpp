// The session picks the tap: the X server's events under X11; under Wayland, whose compositors
// show no keys to other clients, the keyboards' input devices where the user may read them.

#include "murmel/base/session.h"
#include "murmel/hotkey/evdev_tap.h"
#include "murmel/hotkey/event_tap_linux.h"

namespace murmel {

HotkeySource hotkey_source() {
    if (display_server() == DisplayServer::X11) return HotkeySource::display_server;
    return evdev_keyboards_readable() ? HotkeySource::input_devices : HotkeySource::none;
}

std::unique_ptr<EventTap> make_event_tap() {
    return display_server() == DisplayServer::X11 ? make_x11_event_tap() : make_evdev_tap();
}

}  // namespace murmel
