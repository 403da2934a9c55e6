#pragma once
// The focused window's WM_CLASS on X11.

#include <optional>

#include "murmel/paster/paste_keys.h"

namespace murmel {

/// The class of the active window (_NET_ACTIVE_WINDOW), else of the input focus or the nearest
/// of its ancestors that has one; none without a display or a classed window. Any thread.
std::optional<WindowClass> focused_window_class_x11();

}  // namespace murmel
