#pragma once
// The running program's control interface on the session bus: the program owns CONTROL_SERVICE
// and exports CONTROL_PATH with CONTROL_INTERFACE, whose methods are Toggle, Start, Stop, Cancel,
// Quit (no arguments, no answer) and Status (answers the state word and the seconds recorded so
// far). voxlet-cli calls them; a new start calls Quit.

namespace murmel {

inline constexpr const char* CONTROL_SERVICE = "org.voxlet.Voxlet";
inline constexpr const char* CONTROL_PATH = "/org/voxlet/Voxlet";
inline constexpr const char* CONTROL_INTERFACE = "org.voxlet.Voxlet";

}  // namespace murmel
