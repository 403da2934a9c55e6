// GNOME's custom keybinding list: strict parsing, and the program's entry added and removed beside
// the user's entries, over a stand-in for gsettings that keeps the settings in a map.

#include "murmel/hotkey/gnome_keybinding_linux.h"

#include <gtest/gtest.h>

#include <map>

namespace murmel::gnome {
namespace {

// Stands in for gsettings. Values are keyed by "schema key", except that the MEDIA_KEYS schema is
// keyed by the key alone, so "custom-keybindings" holds the list. It starts with an empty list.
struct FakeSettings {
    std::map<std::string, std::string> values{{"custom-keybindings", "@as []"}};
    std::vector<std::vector<std::string>> writes;
    bool fail_reads = false;

    CustomKeybinding::Runner runner() {
        // `list-keys` always answers "custom-keybindings". `get` returns the value plus a newline,
        // "''" for a missing key, or nullopt when `fail_reads` is set. Every other command is
        // recorded in `writes`; `set` stores `a[3]` and `reset` erases the key.
        return [this](const std::vector<std::string>& a) -> std::optional<std::string> {
            if (a[0] == "list-keys") return std::string("custom-keybindings\n");
            const std::string key = a[1] + " " + a[2];
            if (a[0] == "get") {
                if (fail_reads) return std::nullopt;
                const auto it = values.find(a[1] == MEDIA_KEYS ? a[2] : key);
                return it == values.end() ? std::string("''\n") : it->second + "\n";
            }
            writes.push_back(a);
            if (a[0] == "set") values[a[1] == MEDIA_KEYS ? a[2] : key] = a[3];
            if (a[0] == "reset") values.erase(key);
            return std::string();
        };
    }
    // Reads one key of the program's own relocatable entry, at
    // "CUSTOM_BINDING:VOXLET_BINDING_PATH". It returns "" when the key is unset.
    std::string entry(const std::string& key) const {
        const auto it = values.find(std::string(CUSTOM_BINDING) + ":" + VOXLET_BINDING_PATH + " " + key);
        return it == values.end() ? "" : it->second;
    }
};

TEST(GnomeKeybinding, OnlyListsOfPlainPathsAreUnderstood) {
    using Paths = std::vector<std::string>;
    // Each case pairs an input text with its expected parse; nullopt means the text is rejected. A
    // trailing comma and double quotes are accepted. A missing comma, a relative path, a space or
    // a non-string item is rejected.
    const std::pair<const char*, std::optional<Paths>> cases[] = {
        {"@as []", Paths{}},
        {"[]\n", Paths{}},
        {"['/org/gnome/x/custom0/']", Paths{"/org/gnome/x/custom0/"}},
        {"['/a/', \"/b-c_1/\" ]", Paths{"/a/", "/b-c_1/"}},
        {"['/a/' '/b/']", std::nullopt},
        {"['/a/', ]", Paths{"/a/"}},
        {"['relative/']", std::nullopt},
        {"['/with space/']", std::nullopt},
        {"['/a/'); rm -rf ~; echo ('/b/']", std::nullopt},
        {"[1, 2]", std::nullopt},
        {"", std::nullopt},
        {"['/unterminated/]", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_path_list(text), expected) << text;
    EXPECT_EQ(format_path_list({"/a/", "/b/"}), "['/a/', '/b/']");
    EXPECT_EQ(parse_path_list(format_path_list({"/a/", "/b/"})), (Paths{"/a/", "/b/"}));
}

// The path is quoted only when it needs it. An embedded single quote becomes '\'' inside the
// quoted path.
TEST(GnomeKeybinding, TheCommandSurvivesGnomesShellSplitting) {
    EXPECT_EQ(command_for("/usr/bin/voxlet-cli", "toggle"), "/usr/bin/voxlet-cli toggle");
    EXPECT_EQ(command_for("/opt/my apps/voxlet-cli", "toggle"), "'/opt/my apps/voxlet-cli' toggle");
    EXPECT_EQ(command_for("/home/o'neil/voxlet-cli", "toggle"), "'/home/o'\\''neil/voxlet-cli' toggle");
}

// <Primary> reads as Ctrl. A single-letter key is upper-cased, while a named key such as "space"
// is left as it is.
TEST(GnomeKeybinding, KeysReadAsPeopleWriteThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"<Super><Shift>d", "Super+Shift+D"},
        {"<Control><Alt>F5", "Ctrl+Alt+F5"},
        {"<Primary>space", "Ctrl+space"},
        {"x", "X"},
        {"", ""},
    };
    for (const auto& [accelerator, readable] : cases) EXPECT_EQ(readable_keys(accelerator), readable) << accelerator;
}

// The list starts with one entry of the user's, which must survive both the add and the remove.
TEST(GnomeKeybinding, ItsEntryJoinsTheUsersEntriesAndLeavesThemAlone) {
    FakeSettings settings;
    settings.values["custom-keybindings"] = "['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/']";
    CustomKeybinding binding("/usr/bin/voxlet-cli toggle", settings.runner());
    EXPECT_TRUE(binding.available());
    EXPECT_FALSE(binding.current());

    binding.add();
    binding.add();  // a second add changes nothing in the list
    EXPECT_EQ(settings.values["custom-keybindings"],
              "['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/', '" +
                  std::string(VOXLET_BINDING_PATH) + "']");
    EXPECT_EQ(settings.entry("command"), "'/usr/bin/voxlet-cli toggle'");
    EXPECT_EQ(settings.entry("name"), "'Voxlet'");
    // After the add, `current()` reports the accelerator stored in the program's entry.
    EXPECT_EQ(binding.current(), std::optional<std::string>("<Super><Shift>d"));

    binding.remove();
    EXPECT_EQ(settings.values["custom-keybindings"],
              "['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/']");
    // The remove resets the entry's keys, so its binding reads as unset.
    EXPECT_EQ(settings.entry("binding"), "");
    EXPECT_FALSE(binding.current());
}

TEST(GnomeKeybinding, AListItCannotReadIsNeverWritten) {
    FakeSettings settings;
    // A list with a number in it cannot be parsed, so both `add` and `remove` refuse it. A failed
    // read refuses as well.
    settings.values["custom-keybindings"] = "['/a/', 42]";
    CustomKeybinding binding("voxlet-cli toggle", settings.runner());
    EXPECT_THROW(binding.add(), std::runtime_error);
    EXPECT_THROW(binding.remove(), std::runtime_error);
    settings.fail_reads = true;
    EXPECT_THROW(binding.add(), std::runtime_error);
    // Not one set or reset was issued, so the user's unreadable list is left exactly as it was.
    EXPECT_TRUE(settings.writes.empty());
    EXPECT_EQ(settings.values["custom-keybindings"], "['/a/', 42]");
}

}  // namespace
}  // namespace murmel::gnome
