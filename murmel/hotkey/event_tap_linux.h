#pragma once
// Linux's two event taps; make_event_tap() picks one by the session.

#include <memory>

#include "murmel/base/wake_pipe.h"
#include "murmel/hotkey/hotkey_listener.h"

namespace murmel {

/// XInput2's raw key events on the X server of DISPLAY.
std::unique_ptr<EventTap> make_x11_event_tap();

}  // namespace murmel
