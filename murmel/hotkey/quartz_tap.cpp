#include "murmel/hotkey/quartz_tap.h"

#include <cstdio>
#include <exception>

namespace murmel {

void run_quartz_listener(QuartzTapCalls& calls, const std::function<void(const std::string&)>& ready) {
    // Without Input Monitoring a tap may be created yet see nothing, so the grant is required;
    // the request only shows the prompt, and a tap made before the grant stays deaf: relaunch.
    if (!calls.preflight_listen_access()) {
        calls.request_listen_access();
        ready(LISTEN_ACCESS_MISSING);
        return;
    }
    if (!calls.create_tap()) {
        ready(TAP_CREATE_FAILED);
        return;
    }
    calls.add_source_to_run_loop();
    calls.enable_tap(true);
    ready("");
    calls.run_loop();
}

void handle_tap_notice(QuartzTapCalls& calls, std::uint32_t type,
                       const std::function<FlagsChangedEvent()>& read_event,
                       const EventTap::Handler& handler) noexcept {
    try {
        if (type == TAP_DISABLED_BY_TIMEOUT || type == TAP_DISABLED_BY_USER_INPUT) {
            calls.enable_tap(true);
            return;
        }
        if (type != TAP_EVENT_FLAGS_CHANGED) return;
        handler(read_event());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hotkey: event handling failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "hotkey: event handling failed\n");
    }
}

}  // namespace murmel
