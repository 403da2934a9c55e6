// The control calls through libdbus on the session bus.
#include "murmel/base/control_client.h"

#include <memory>
#include <new>
#include <string>

#include "murmel/base/control_names.h"
#include "murmel/base/dbus_handles_linux.h"

namespace murmel {

using dbus::Message;

ControlReply call_control(const std::string& method, std::chrono::milliseconds within) {
    ControlReply reply;
    dbus::Error error;
    // A private connection: it is closed here, and a lost bus must not end the process.
    dbus::PrivateConnection bus(dbus_bus_get_private(DBUS_BUS_SESSION, &error.e));
    if (!bus) {
        reply.error = std::string("no session bus: ") + (error.e.message ? error.e.message : "unknown error");
        return reply;
    }
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    Message call(
        dbus_message_new_method_call(CONTROL_SERVICE, CONTROL_PATH, CONTROL_INTERFACE, method.c_str()));
    if (!call) throw std::bad_alloc();
    dbus_message_set_auto_start(call.get(), FALSE);  // a call never starts the program
    Message answer(
        dbus_connection_send_with_reply_and_block(bus.get(), call.get(), static_cast<int>(within.count()), &error.e));
    if (!answer) {
        if (!dbus_error_has_name(&error.e, DBUS_ERROR_SERVICE_UNKNOWN) &&
            !dbus_error_has_name(&error.e, DBUS_ERROR_NAME_HAS_NO_OWNER))
            reply.error = error.e.message ? error.e.message : "no answer";
        return reply;  // an empty error: nobody owns the name
    }
    reply.reached = true;
    if (method == "Status") {
        const char* state = nullptr;
        double seconds = 0;
        if (!dbus_message_get_args(answer.get(), &error.e, DBUS_TYPE_STRING, &state, DBUS_TYPE_DOUBLE, &seconds,
                                   DBUS_TYPE_INVALID)) {
            reply.reached = false;
            reply.error = std::string("unexpected answer: ") + (error.e.message ? error.e.message : "");
            return reply;
        }
        reply.state = parse_control_state(state);
        if (!reply.state) {
            reply.reached = false;
            reply.error = std::string("unexpected answer: state ") + state;
            return reply;
        }
        reply.seconds = seconds;
    }
    return reply;
}

}  // namespace murmel
