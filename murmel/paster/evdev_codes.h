#pragma once
// The paste chord in Linux input key codes (linux/input-event-codes.h, the numbering evdev,
// uinput and the Wayland virtual keyboard share), by key position on a US layout: the keys a
// chord names are found at the same place on the layouts Voxlet's users type with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "murmel/paster/paste_keys.h"

namespace murmel {

inline constexpr std::uint16_t EVDEV_LEFTCTRL = 29;
inline constexpr std::uint16_t EVDEV_LEFTSHIFT = 42;
inline constexpr std::uint16_t EVDEV_RIGHTSHIFT = 54;
inline constexpr std::uint16_t EVDEV_LEFTALT = 56;
inline constexpr std::uint16_t EVDEV_RIGHTCTRL = 97;
inline constexpr std::uint16_t EVDEV_RIGHTALT = 100;
inline constexpr std::uint16_t EVDEV_LEFTMETA = 125;
inline constexpr std::uint16_t EVDEV_RIGHTMETA = 126;

/// Every modifier key, both sides: what a paste releases before its chord.
inline constexpr std::uint16_t EVDEV_MODIFIER_KEYS[] = {EVDEV_LEFTCTRL, EVDEV_RIGHTCTRL, EVDEV_LEFTSHIFT,
                                                       EVDEV_RIGHTSHIFT, EVDEV_LEFTALT, EVDEV_RIGHTALT,
                                                       EVDEV_LEFTMETA, EVDEV_RIGHTMETA};

/// The key code of a chord's key (a letter, a digit or one of parse_chord's key names); none for
/// anything else.
std::optional<std::uint16_t> evdev_key_code(const std::string& key);

/// The left-hand modifier keys of a chord's modifier bits, in the order they go down: Control,
/// Shift, Alt, Super.
std::vector<std::uint16_t> evdev_modifier_codes(std::uint8_t modifiers);

}  // namespace murmel
