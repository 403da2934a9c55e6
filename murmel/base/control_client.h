#pragma once
// Calls to the running program's control interface on the session bus
// (murmel/base/control_names.h): voxlet-cli's commands, and a new start asking the running copy
// to quit.
//
// Threads: the calling thread; each call opens its own connection and closes it.

#include <chrono>
#include <optional>
#include <string>

#include "murmel/base/control_names.h"

namespace murmel {

struct ControlReply {
    bool reached = false;  ///< the program answered; else `error` says why not (empty: nobody owns the name)
    std::string error;
    std::optional<ControlState> state;  ///< Status only
    double seconds = 0;    ///< Status only: seconds recorded so far
};

/// Calls `method` (Toggle, Start, Stop, Cancel, Status or Quit) of the running program and waits
/// for its answer for `within` at most.
ControlReply call_control(const std::string& method,
                          std::chrono::milliseconds within = std::chrono::milliseconds(5000));

}  // namespace murmel
