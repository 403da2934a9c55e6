/*
 * Maps a chord's key and modifier bits to Linux input key codes. A single character indexes a
 * fixed table by its offset from 'a' or '0', a longer name is searched in a short named list, and
 * each modifier bit adds its left-hand modifier code.
 */
#include "murmel/paster/evdev_codes.h"

#include <array>
#include <string_view>

namespace murmel {
namespace {

struct Named {
    std::string_view name;
    std::uint16_t code;
};

// Names are matched exactly and case-sensitively, so "Tab" is not found; "enter" and "return"
// share one code.
constexpr std::array<Named, 24> NAMED = {{
    {"insert", 110}, {"delete", 111}, {"enter", 28}, {"return", 28}, {"tab", 15},  {"space", 57},
    {"backspace", 14}, {"home", 102}, {"end", 107},  {"f1", 59},     {"f2", 60},   {"f3", 61},
    {"f4", 62},      {"f5", 63},    {"f6", 64},    {"f7", 65},     {"f8", 66},   {"f9", 67},
    {"f10", 68},     {"f11", 87},   {"f12", 88},   {"up", 103},    {"down", 108}, {"escape", 1},
}};

// Letters a–z by keyboard row, and the digit row 1–9, 0.
constexpr std::array<std::uint16_t, 26> LETTERS = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                   49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr std::array<std::uint16_t, 10> DIGITS = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10};

}  // namespace

std::optional<std::uint16_t> evdev_key_code(const std::string& key) {
    // Upper and lower case of a letter give the same code, since the chord names a key position.
    // Any other single character, such as '-', has no code.
    if (key.size() == 1) {
        const char c = key[0];
        if (c >= 'a' && c <= 'z') return LETTERS[static_cast<std::size_t>(c - 'a')];
        if (c >= 'A' && c <= 'Z') return LETTERS[static_cast<std::size_t>(c - 'A')];
        // The index is c - '0', so '0' takes the first entry and '7' takes index 7.
        if (c >= '0' && c <= '9') return DIGITS[static_cast<std::size_t>(c - '0')];
        return std::nullopt;
    }
    for (const Named& n : NAMED)
        if (n.name == key) return n.code;
    return std::nullopt;
}

// The order is fixed by the checks below, not by the bit values; zero bits give an empty vector.
std::vector<std::uint16_t> evdev_modifier_codes(std::uint8_t modifiers) {
    std::vector<std::uint16_t> codes;
    if (modifiers & MOD_CTRL) codes.push_back(EVDEV_LEFTCTRL);
    if (modifiers & MOD_SHIFT) codes.push_back(EVDEV_LEFTSHIFT);
    if (modifiers & MOD_ALT) codes.push_back(EVDEV_LEFTALT);
    if (modifiers & MOD_SUPER) codes.push_back(EVDEV_LEFTMETA);
    return codes;
}

}  // namespace murmel
