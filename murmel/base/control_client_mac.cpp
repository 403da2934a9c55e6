// macOS has no session bus: the running program takes no commands through it there yet.
#include "murmel/base/control_client.h"

namespace murmel {

ControlReply call_control(const std::string&, std::chrono::milliseconds) {
    ControlReply reply;
    reply.error = "no session bus on this system";
    return reply;
}

}  // namespace murmel
