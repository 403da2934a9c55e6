// Paste chords: what parses, and which chord each window gets.
#include "murmel/paster/paste_keys.h"

#include <gtest/gtest.h>

using namespace murmel;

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
    EXPECT_EQ(parse_chord("Ctrl+Shift+V")->to_string(), "ctrl+shift+v");
    EXPECT_TRUE(parse_chord("shift+insert")->pastes_primary());
    EXPECT_FALSE(parse_chord("ctrl+shift+insert")->pastes_primary());
}

TEST(PasteKeys, ChordByWindowClass) {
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
        {WindowClass{"", "XTerm"}, "shift+insert"},       // the class name alone
        {WindowClass{"kitty", "kitty"}, "ctrl+alt+v"},    // the user's entry overrides the table
        {WindowClass{"urxvt", "URxvt"}, "ctrl+shift+v"},  // matched by class name, case aside
        {WindowClass{"emacs", "Emacs"}, "ctrl+y"},        // added by the user
    };
    for (const auto& c : cases)
        EXPECT_EQ(paste_chord(c.window, user).to_string(), c.chord)
            << (c.window ? c.window->instance : "none");
}

TEST(PasteKeys, UnparsableEntriesAreNamed) {
    std::vector<std::string> rejected;
    const PasteKeyMap map =
        paste_key_map({{"kitty", "ctrl+shift+v"}, {"foo", "banana"}, {" ", "ctrl+v"}}, &rejected);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(rejected, (std::vector<std::string>{"foo: banana", " : ctrl+v"}));
}
