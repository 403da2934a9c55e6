#pragma once
// The running program's control interface on the session bus: the program owns CONTROL_SERVICE
// and exports CONTROL_PATH with CONTROL_INTERFACE, whose methods are Toggle, Start, Stop, Cancel,
// Quit, ShowSettings and ShowHistory (no arguments, no answer) and Status (answers the state word
// and the seconds recorded so far). voxlet-cli and the menu entry's actions call them; a new start
// calls Quit.

namespace murmel {

inline constexpr const char* CONTROL_SERVICE = "org.voxlet.Voxlet";
inline constexpr const char* CONTROL_PATH = "/org/voxlet/Voxlet";
inline constexpr const char* CONTROL_INTERFACE = "org.voxlet.Voxlet";

}  // namespace murmel
