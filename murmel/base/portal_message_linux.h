#pragma once
// The portal client's values in and out of libdbus messages, for code that speaks libdbus itself
// (a stand-in portal in tests). Any thread.

#include <dbus/dbus.h>

#include <vector>

#include "murmel/base/portal_linux.h"

namespace murmel::portal {

/// Appends `value` at `it` with its own signature; throws std::bad_alloc when libdbus cannot.
void append_value(DBusMessageIter* it, const Value& value);
/// Every argument of `message`, variants unwrapped.
std::vector<Value> message_arguments(DBusMessage* message);

}  // namespace murmel::portal
