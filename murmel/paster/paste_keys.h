#pragma once
// Which keys paste in the focused window. Most applications paste with Control+V; terminals read
// Control+V as a literal character (or paste an image), so a table maps their window classes to
// their own paste chord, and the user's `paste_keys` setting adds to it or overrides it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murmel {

/// Modifier bits of a chord, in the program's own terms.
enum Modifier : std::uint8_t { MOD_CTRL = 1, MOD_SHIFT = 2, MOD_ALT = 4, MOD_SUPER = 8 };

/// One key with modifiers, e.g. Control+Shift+V. `key` is a lower-case letter or digit, or one
/// of the key names parse_chord accepts ("insert", "enter", "f5", ...).
struct Chord {
    std::uint8_t modifiers = MOD_CTRL;
    std::string key = "v";

    /// Shift+Insert pastes the PRIMARY selection in the X terminals that use it.
    bool pastes_primary() const { return modifiers == MOD_SHIFT && key == "insert"; }
    /// "ctrl+shift+v"
    std::string to_string() const;
    friend bool operator==(const Chord&, const Chord&) = default;
};

/// A focused window's WM_CLASS: instance name and class name.
struct WindowClass {
    std::string instance;
    std::string name;
};

/// Window class (lower case) -> chord, as the user wrote it in `paste_keys`.
using PasteKeyMap = std::map<std::string, Chord>;

/// "ctrl+shift+v", "Shift+Insert", "ctrl+y": modifiers (ctrl/control, shift, alt, super/meta/win)
/// then one key; none when the text is no such chord.
std::optional<Chord> parse_chord(const std::string& text);

/// The user's mapping from raw (class, chord text) pairs; entries whose chord does not parse are
/// left out and named in `rejected`.
PasteKeyMap paste_key_map(const std::vector<std::pair<std::string, std::string>>& entries,
                          std::vector<std::string>* rejected = nullptr);

/// The paste chord for the focused window: the user's entry for its instance or class name
/// first, then the built-in terminal table, otherwise Control+V. Names compare without case.
Chord paste_chord(const std::optional<WindowClass>& window, const PasteKeyMap& user = {});

}  // namespace murmel
