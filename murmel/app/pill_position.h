#pragma once
// Where the floating indicator sits: horizontally centred on the first screen of the screen
// list, its top edge 2 points below the screen's top edge. The formula works in bottom-left
// screen coordinates (y grows upwards, as on macOS); X11 and Qt use top-left coordinates (y grows
// downwards), so the X11 side converts a screen frame in and the panel origin back out.
//
// Threads: plain functions, main thread.

#include <optional>
#include <vector>

namespace murmel {

inline constexpr int PILL_W = 132;
inline constexpr int PILL_H = 24;

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

/// The panel origin (its bottom-left corner) for a screen frame, both in bottom-left
/// coordinates: (x + (w − 132) / 2, y + h − 24 − 2).
ScreenPoint pill_origin(const ScreenRect& frame);

/// Converts a rectangle between top-left and bottom-left coordinates around a reference height
/// (the primary screen's height); the conversion is its own inverse.
ScreenRect flip_rect(const ScreenRect& rect, int reference_height);

/// The panel's top-left corner in top-left (X11, Qt) coordinates for a list of screen
/// geometries in the same coordinates: the first screen's frame goes through pill_origin and
/// back. None when there is no screen.
std::optional<ScreenPoint> pill_top_left(const std::vector<ScreenRect>& screens);

}  // namespace murmel
