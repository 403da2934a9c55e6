// Paste chords: what parses, and which chord each window gets.
#include "murmel/paster/paste_keys.h"

#include <gtest/gtest.h>

using namespace murmel;

// Parsing ignores case and trims spaces around each part, takes 'ins' as insert and 'control' as
// ctrl; a repeated or unknown modifier, a missing key, an unknown multi-letter key or a non-ASCII
// key gives nullopt.
TEST(PasteKeys, ParsesChords) {
    struct Case {
        const char* text;
        std::optional<Chord> chord;
    };
    const Case cases[] = {
        {"ctrl+v", Chord{MOD_CTRL, "v"}},
        {"Ctrl+Shift+V", Chord{MOD_CTRL | MOD_SHIFT, "v"}},
        {" shift + Insert ", Chord{MOD_SHIFT, "insert"}},
        {"shift+ins", Chord{MOD_SHIFT, "insert"}},
        {"control+alt+super+1", Chord{MOD_CTRL | MOD_ALT | MOD_SUPER, "1"}},
        {"ctrl+y", Chord{MOD_CTRL, "y"}},
        {"F5", Chord{0, "f5"}},
        {"", std::nullopt},
        {"ctrl+", std::nullopt},
        {"ctrl+ctrl+v", std::nullopt},
        {"hyper+v", std::nullopt},
        {"ctrl+vv", std::nullopt},
        {"ctrl+ф", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_chord(c.text), c.chord) << c.text;
    // to_string gives the lower-case form with modifiers in ctrl, shift order.
    EXPECT_EQ(parse_chord("Ctrl+Shift+V")->to_string(), "ctrl+shift+v");
    // Only bare shift+insert counts as pasting PRIMARY; an extra modifier makes it an ordinary
    // chord.
    EXPECT_TRUE(parse_chord("shift+insert")->pastes_primary());
    EXPECT_FALSE(parse_chord("ctrl+shift+insert")->pastes_primary());
}

// No window or an unknown class gets ctrl+v; a built-in table sends terminals, named by X11
// instance and class or by Wayland app id, to ctrl+shift+v or shift+insert, and the user's
// entries, matched by class name regardless of case, override or extend it.
TEST(PasteKeys, ChordByWindowClass) {
    // Keys are window names and values are chord text, each parsed into the map.
    const PasteKeyMap user =
        paste_key_map({{"Kitty", "ctrl+alt+v"}, {"emacs", "ctrl+y"}, {"URxvt", "ctrl+shift+v"}});
    struct Case {
        std::optional<WindowClass> window;
        const char* chord;
    };
    const Case cases[] = {
        {std::nullopt, "ctrl+v"},
        {WindowClass{"gedit", "Gedit"}, "ctrl+v"},
        {WindowClass{"xterm", "XTerm"}, "shift+insert"},
        {WindowClass{"gnome-terminal-server", "Gnome-terminal"}, "ctrl+shift+v"},
        {WindowClass{"sakura", "Sakura"}, "ctrl+shift+v"},
        {WindowClass{"Alacritty", "Alacritty"}, "ctrl+shift+v"},
        {WindowClass{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"}, "ctrl+shift+v"},
        {WindowClass{"st-256color", "st-256color"}, "ctrl+shift+v"},
        {WindowClass{"org.gnome.Terminal", "org.gnome.Terminal"}, "ctrl+shift+v"},  // Wayland app ids
        {WindowClass{"org.kde.konsole", "org.kde.konsole"}, "ctrl+shift+v"},
        {WindowClass{"", "XTerm"}, "shift+insert"},       // the class name alone
        {WindowClass{"kitty", "kitty"}, "ctrl+alt+v"},    // the user's entry overrides the table
        {WindowClass{"urxvt", "URxvt"}, "ctrl+shift+v"},  // matched by class name, case aside
        {WindowClass{"emacs", "Emacs"}, "ctrl+y"},        // added by the user
    };
    for (const auto& c : cases)
        EXPECT_EQ(paste_chord(c.window, user).to_string(), c.chord)
            << (c.window ? c.window->instance : "none");
}

// Entries whose chord fails to parse or whose name is blank are left out of the map and reported
// as 'name: chord' in input order.
TEST(PasteKeys, UnparsableEntriesAreNamed) {
    std::vector<std::string> rejected;
    const PasteKeyMap map =
        paste_key_map({{"kitty", "ctrl+shift+v"}, {"foo", "banana"}, {" ", "ctrl+v"}}, &rejected);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(rejected, (std::vector<std::string>{"foo: banana", " : ctrl+v"}));
}

#ifdef __linux__
#include <linux/input-event-codes.h>

#include "murmel/paster/evdev_codes.h"

// The chord's keys in the kernel's numbering, checked against the kernel's own header.
TEST(PasteKeys, EvdevCodesAreTheKernels) {
    struct Case {
        const char* key;
        int code;
    };
    const Case cases[] = {
        {"a", KEY_A},   {"b", KEY_B},     {"c", KEY_C},       {"d", KEY_D},         {"e", KEY_E},
        {"f", KEY_F},   {"g", KEY_G},     {"h", KEY_H},       {"i", KEY_I},         {"j", KEY_J},
        {"k", KEY_K},   {"l", KEY_L},     {"m", KEY_M},       {"n", KEY_N},         {"o", KEY_O},
        {"p", KEY_P},   {"q", KEY_Q},     {"r", KEY_R},       {"s", KEY_S},         {"t", KEY_T},
        {"u", KEY_U},   {"v", KEY_V},     {"w", KEY_W},       {"x", KEY_X},         {"y", KEY_Y},
        {"z", KEY_Z},   {"V", KEY_V},     {"0", KEY_0},       {"1", KEY_1},         {"9", KEY_9},
        {"insert", KEY_INSERT}, {"delete", KEY_DELETE}, {"enter", KEY_ENTER}, {"return", KEY_ENTER},
        {"tab", KEY_TAB}, {"space", KEY_SPACE}, {"backspace", KEY_BACKSPACE}, {"home", KEY_HOME},
        {"end", KEY_END}, {"f1", KEY_F1}, {"f10", KEY_F10}, {"f11", KEY_F11}, {"f12", KEY_F12},
        {"up", KEY_UP}, {"down", KEY_DOWN}, {"escape", KEY_ESC},
    };
    // Key names ignore case ('V' gives KEY_V), and 'return' is another name for enter.
    for (const auto& c : cases) EXPECT_EQ(evdev_key_code(c.key), c.code) << c.key;
    // An empty name, non-ASCII text, punctuation, f13 and a modifier name all get no code.
    for (const char* bad : {"", "ф", "-", "f13", "ctrl"}) EXPECT_EQ(evdev_key_code(bad), std::nullopt) << bad;

    // Modifier bits expand to the left-hand keys in ctrl, shift, alt, meta order; no bits gives an
    // empty list.
    const std::vector<std::uint16_t> all = evdev_modifier_codes(MOD_CTRL | MOD_SHIFT | MOD_ALT | MOD_SUPER);
    EXPECT_EQ(all, (std::vector<std::uint16_t>{KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_LEFTALT, KEY_LEFTMETA}));
    EXPECT_EQ(evdev_modifier_codes(0), std::vector<std::uint16_t>{});
    // EVDEV_MODIFIER_KEYS lists both sides of each modifier, left before right.
    EXPECT_EQ((std::vector<std::uint16_t>(std::begin(EVDEV_MODIFIER_KEYS), std::end(EVDEV_MODIFIER_KEYS))),
              (std::vector<std::uint16_t>{KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTALT,
                                          KEY_RIGHTALT, KEY_LEFTMETA, KEY_RIGHTMETA}));
}
#endif
