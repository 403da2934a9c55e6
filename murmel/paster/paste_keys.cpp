/*
 * Turns chord text such as "Ctrl + Shift+V" into a Chord, builds the user's window-class map from
 * raw pairs, and picks the chord for a focused window. parse_chord and paste_key_map share lower
 * and trim, so classes and chords compare without case or surrounding blanks. paste_chord tries
 * the user's map, then BUILT_IN, then the default Chord, which is Control+V.
 */
#include "murmel/paster/paste_keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace murmel {
namespace {

// BUILT_IN stores the addresses of these two chords, so they sit at namespace scope and live as
// long as the table.
const Chord CTRL_SHIFT_V{MOD_CTRL | MOD_SHIFT, "v"};
const Chord SHIFT_INSERT{MOD_SHIFT, "insert"};

struct Entry {
    std::string_view window_class;
    const Chord* chord;
};

// Lower-case instance or class names as the terminals set them in WM_CLASS, and the app ids
// of those whose Wayland app id differs.
const std::array<Entry, 28> BUILT_IN = {{
    // VTE terminals
    {"gnome-terminal", &CTRL_SHIFT_V},
    {"gnome-terminal-server", &CTRL_SHIFT_V},
    {"tilix", &CTRL_SHIFT_V},
    {"terminator", &CTRL_SHIFT_V},
    {"xfce4-terminal", &CTRL_SHIFT_V},
    {"mate-terminal", &CTRL_SHIFT_V},
    {"lxterminal", &CTRL_SHIFT_V},
    {"sakura", &CTRL_SHIFT_V},
    {"guake", &CTRL_SHIFT_V},
    {"org.gnome.terminal", &CTRL_SHIFT_V},
    {"org.gnome.console", &CTRL_SHIFT_V},
    {"com.gexperts.tilix", &CTRL_SHIFT_V},
    // others with Control+Shift+V
    {"konsole", &CTRL_SHIFT_V},
    {"yakuake", &CTRL_SHIFT_V},
    {"org.kde.konsole", &CTRL_SHIFT_V},
    {"qterminal", &CTRL_SHIFT_V},
    {"alacritty", &CTRL_SHIFT_V},
    {"kitty", &CTRL_SHIFT_V},
    {"org.wezfurlong.wezterm", &CTRL_SHIFT_V},
    {"wezterm", &CTRL_SHIFT_V},
    {"foot", &CTRL_SHIFT_V},
    {"footclient", &CTRL_SHIFT_V},
    {"st", &CTRL_SHIFT_V},
    {"st-256color", &CTRL_SHIFT_V},
    // Shift+Insert (PRIMARY)
    {"xterm", &SHIFT_INSERT},
    {"uxterm", &SHIFT_INSERT},
    {"urxvt", &SHIFT_INSERT},
    {"rxvt", &SHIFT_INSERT},
}};

// Named keys a chord may end with; letters and digits are taken as they are.
constexpr std::array<std::string_view, 24> KEY_NAMES = {
    "insert", "delete", "enter", "return", "tab", "space", "backspace", "home",
    "end",    "f1",     "f2",    "f3",     "f4",  "f5",    "f6",        "f7",
    "f8",     "f9",     "f10",   "f11",    "f12", "up",    "down",      "escape"};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Only spaces and tabs are stripped; text that is empty or all blanks gives "", so " ctrl "
// becomes "ctrl".
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Expects an already lower-cased name; the spellings "control", "meta" and "win" map to the same
// bits as "ctrl" and "super".
std::optional<std::uint8_t> modifier(const std::string& name) {
    if (name == "ctrl" || name == "control") return MOD_CTRL;
    if (name == "shift") return MOD_SHIFT;
    if (name == "alt") return MOD_ALT;
    if (name == "super" || name == "meta" || name == "win") return MOD_SUPER;
    return std::nullopt;
}

// A single character must be a letter or digit; a longer key must appear exactly in KEY_NAMES,
// which is why the parts are lower-cased first.
bool valid_key(const std::string& key) {
    if (key.size() == 1) return std::isalnum(static_cast<unsigned char>(key[0])) != 0;
    return std::find(KEY_NAMES.begin(), KEY_NAMES.end(), key) != KEY_NAMES.end();
}

const Chord* built_in(const std::string& window_class) {
    for (const auto& e : BUILT_IN)
        if (e.window_class == window_class) return e.chord;
    return nullptr;
}

}  // namespace

// The modifiers come out in the fixed order ctrl, shift, alt, super, whatever order the user wrote
// them in: modifiers 3 with key "v" gives "ctrl+shift+v".
std::string Chord::to_string() const {
    std::string out;
    if (modifiers & MOD_CTRL) out += "ctrl+";
    if (modifiers & MOD_SHIFT) out += "shift+";
    if (modifiers & MOD_ALT) out += "alt+";
    if (modifiers & MOD_SUPER) out += "super+";
    return out + key;
}

std::optional<Chord> parse_chord(const std::string& text) {
    std::vector<std::string> parts;
    std::string_view rest = text;
    // Every piece up to the next '+' becomes a part, so parts always has at least one entry;
    // "ctrl+" gives ["ctrl", ""], and its empty key then fails valid_key.
    while (true) {
        const auto plus = rest.find('+');
        parts.push_back(lower(trim(rest.substr(0, plus))));
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    Chord chord{0, parts.back()};
    if (chord.key == "ins") chord.key = "insert";
    if (!valid_key(chord.key)) return std::nullopt;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto bit = modifier(parts[i]);
        // A modifier named twice, as in "shift+shift+insert", rejects the whole chord, as does an
        // unknown one.
        if (!bit || (chord.modifiers & *bit)) return std::nullopt;
        chord.modifiers = static_cast<std::uint8_t>(chord.modifiers | *bit);
    }
    return chord;
}

PasteKeyMap paste_key_map(const std::vector<std::pair<std::string, std::string>>& entries,
                          std::vector<std::string>* rejected) {
    PasteKeyMap map;
    for (const auto& [window_class, text] : entries) {
        // When a class appears more than once, the later entry overwrites the earlier; a rejected
        // line keeps the raw text as the user wrote it.
        if (auto chord = parse_chord(text); chord && !trim(window_class).empty())
            map[lower(trim(window_class))] = *chord;
        else if (rejected)
            rejected->push_back(window_class + ": " + text);
    }
    return map;
}

Chord paste_chord(const std::optional<WindowClass>& window, const PasteKeyMap& user) {
    if (!window) return Chord{};
    const std::string names[] = {lower(window->instance), lower(window->name)};
    for (const auto& n : names)
        if (auto it = user.find(n); !n.empty() && it != user.end()) return it->second;
    for (const auto& n : names)
        if (const Chord* chord = built_in(n)) return *chord;
    return Chord{};
}

}  // namespace murmel
