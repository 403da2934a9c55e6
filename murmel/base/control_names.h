#pragma once
// The running program's control interface on the session bus: the program owns CONTROL_SERVICE
// and exports CONTROL_PATH with CONTROL_INTERFACE, whose methods are Toggle, Start, Stop, Cancel,
// Quit, ShowSettings and ShowHistory (no arguments, no answer) and Status (answers the state word
// and the seconds recorded so far). voxlet-cli and the menu entry's actions call them; a new start
// calls Quit.

#include <optional>
#include <string_view>

namespace murmel {

inline constexpr const char* CONTROL_SERVICE = "org.voxlet.Voxlet";
inline constexpr const char* CONTROL_PATH = "/org/voxlet/Voxlet";
inline constexpr const char* CONTROL_INTERFACE = "org.voxlet.Voxlet";

/// The state Status answers: recording (with its seconds so far), processing (no recording, a
/// recording is being recognised) or idle.
enum class ControlState { idle, recording, processing };

/// The state's word on the bus, which voxlet-cli prints and scripts match.
constexpr std::string_view control_state_word(ControlState state) {
    switch (state) {
        case ControlState::idle: return "idle";
        case ControlState::recording: return "recording";
        case ControlState::processing: return "processing";
    }
    return "idle";
}

/// The state a word on the bus names; none for a word the program never sends.
constexpr std::optional<ControlState> parse_control_state(std::string_view word) {
    for (ControlState state : {ControlState::idle, ControlState::recording, ControlState::processing})
        if (control_state_word(state) == word) return state;
    return std::nullopt;
}

}  // namespace murmel
