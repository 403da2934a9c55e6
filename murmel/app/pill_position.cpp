/*
 * Finds the pill's top-left corner by flipping the first screen into bottom-left coordinates,
 * placing the panel there and flipping it back.
 */
#include "murmel/app/pill_position.h"

namespace murmel {

ScreenPoint pill_origin(const ScreenRect& frame) {
    return {frame.x + (frame.width - PILL_W) / 2, frame.y + frame.height - PILL_H - 2};
}

ScreenRect flip_rect(const ScreenRect& rect, int reference_height) {
    return {rect.x, reference_height - (rect.y + rect.height), rect.width, rect.height};
}

// Example: a 1920x1080 first screen at 0,0 gives origin 894,1054, which flips back to top-left
// 894,2.
std::optional<ScreenPoint> pill_top_left(const std::vector<ScreenRect>& screens) {
    if (screens.empty()) return std::nullopt;
    const int reference = screens.front().height;
    const ScreenPoint origin = pill_origin(flip_rect(screens.front(), reference));
    const ScreenRect panel = flip_rect({origin.x, origin.y, PILL_W, PILL_H}, reference);
    return ScreenPoint{panel.x, panel.y};
}

}  // namespace murmel
