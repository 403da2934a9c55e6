// macOS has no session bus: the running program takes no commands from voxlet-cli there yet.
#include "murmel/cli/control.h"

namespace murmel::cli {

ControlReply call_control(const std::string&) {
    ControlReply reply;
    reply.error = "no session bus on this system";
    return reply;
}

}  // namespace murmel::cli
