#pragma once
// Owners for libdbus's C handles, shared by the program's libdbus clients.

#include <dbus/dbus.h>

#include <memory>
#include <string>

namespace murmel::dbus {

/// A DBusError, freed at the end of its scope.
struct Error {
    DBusError e;
    Error() { dbus_error_init(&e); }
    ~Error() { dbus_error_free(&e); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    /// The error's message, or `fallback` when it has none.
    std::string text(const char* fallback) const { return e.message ? e.message : fallback; }
};

struct UnrefMessage {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, UnrefMessage>;

/// Closes and drops a private connection.
struct CloseConnection {
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using PrivateConnection = std::unique_ptr<DBusConnection, CloseConnection>;

}  // namespace murmel::dbus
