#include "murmel/base/session.h"

#include <cstdlib>
#include <string_view>

namespace murmel {
namespace {

bool set(const char* value) { return value && *value; }

}  // namespace

DisplayServer display_server_for(const char* forced, const char* session_type, const char* wayland_display,
                                 const char* x_display) {
    if (set(forced)) {
        if (std::string_view(forced) == "wayland") return DisplayServer::Wayland;
        if (std::string_view(forced) == "x11") return DisplayServer::X11;
    }
    if (!set(wayland_display)) return DisplayServer::X11;
    const bool x_session = set(session_type) && std::string_view(session_type) == "x11";
    return x_session && set(x_display) ? DisplayServer::X11 : DisplayServer::Wayland;
}

DisplayServer display_server() {
    static const DisplayServer server =
        display_server_for(std::getenv("VOXLET_BACKEND"), std::getenv("XDG_SESSION_TYPE"),
                           std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
    return server;
}

}  // namespace murmel
