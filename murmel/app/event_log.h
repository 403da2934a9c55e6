#pragma once
// Every error and notice the user is shown also goes to the log (standard error, which start-up
// points at murmel.log when not on a terminal), one line each with a local time stamp.
//
// Any thread.

#include <string_view>

namespace murmel {

/// Writes "YYYY-MM-DD HH:MM:SS <kind>: <text>" as one line, the text scrubbed of every known
/// secret (scrub_known).
void log_event(std::string_view kind, std::string_view text);

}  // namespace murmel
