#pragma once
// voxlet-cli's commands to the running program (toggle, start, stop, cancel, status, settings,
// history), through
// its control interface on the session bus (murmel/base/control_names.h).
//
// Threads: the calling thread; each call opens its own connection and closes it.

#include <string>

namespace murmel::cli {

struct ControlReply {
    bool reached = false;  ///< the program answered; else `error` says why not
    std::string error;
    std::string state;     ///< Status only: "idle", "recording" or "processing"
    double seconds = 0;    ///< Status only: seconds recorded so far
};

/// Calls `method` (Toggle, Start, Stop, Cancel, ShowSettings, ShowHistory or Status) of the running program and waits for
/// its answer (a few seconds at most).
ControlReply call_control(const std::string& method);

}  // namespace murmel::cli
