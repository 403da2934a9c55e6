// The program's command line: which mode each argument list selects, and the texts printed.

#include "murmel/app/core/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "murmel/pipeline/version.h"
#include "murmel/texts/texts.h"

namespace {

using murmel::LaunchMode;
using ::testing::HasSubstr;

// Puts the program name in as argv[0] and ends argv with a null pointer, the way main receives
// them. The char pointers point into `args`, which lives until the call returns.
murmel::CommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "voxlet");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return murmel::parse_command_line(static_cast<int>(args.size()), argv.data());
}

TEST(CommandLine, ModesAndUnknownOptions) {
    // The cases show the precedence: help beats version, and version beats selfcheck. Any unknown
    // option anywhere makes usage_error, even next to --help. Words without a leading dash are
    // ignored, while a lone dash and --selfcheck=1 count as unknown.
    const struct {
        std::vector<std::string> args;
        LaunchMode mode;
    } cases[] = {
        {{}, LaunchMode::run},
        {{"stray", "words"}, LaunchMode::run},  // not options: ignored, as before
        {{"--selfcheck"}, LaunchMode::selfcheck},
        {{"a", "--selfcheck", "b"}, LaunchMode::selfcheck},
        {{"--version"}, LaunchMode::version},
        {{"--selfcheck", "--version"}, LaunchMode::version},
        {{"--help"}, LaunchMode::help},
        {{"-h"}, LaunchMode::help},
        {{"--version", "--help"}, LaunchMode::help},
        {{"--verbose"}, LaunchMode::usage_error},
        {{"--help", "-x"}, LaunchMode::usage_error},
        {{"--selfcheck=1"}, LaunchMode::usage_error},
        {{"-"}, LaunchMode::usage_error},
    };
    for (const auto& c : cases) {
        const auto r = parse(c.args);
        const std::string name = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.mode, c.mode) << name;
        // An error text is present exactly when the mode is usage_error.
        EXPECT_EQ(r.error.empty(), c.mode != LaunchMode::usage_error) << name;
    }
    // The error names only the first unknown option, quotes it, points to --help and ends with a
    // newline.
    EXPECT_EQ(parse({"--help", "--verbose"}).error,
              "voxlet: неизвестный параметр «--verbose». Справка: voxlet --help\n");
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    EXPECT_EQ(murmel::voxlet_version(), VOXLET_TEST_VERSION);
    // The version text is the program name, a space, the version and a newline.
    EXPECT_EQ(murmel::version_text(), std::string("voxlet ") + VOXLET_TEST_VERSION + "\n");
}

// A packaged layout names the data folder, the files kept there, the folder of shipped defaults
// and the menu items for quitting and restarting.
TEST(CommandLine, HelpNamesTheDataFolderItsFilesAndHowToQuitAndRestart) {
    murmel::Paths packaged;
    packaged.packaged = true;
    packaged.base_dir = "/usr/share/voxlet";
    packaged.data_dir = "/home/u/.config/Voxlet";
    const std::string help = murmel::help_text(packaged);
    for (const char* part : {"Папка данных: /home/u/.config/Voxlet\n", "config.yaml", "dictionary.yaml", ".env",
                             "history.jsonl", "pending/", "failed/", "murmel.log", "Исходные настройки: /usr/share/voxlet",
                             "«Выйти»", "«Перезапустить»", "--selfcheck", "--version"})
        EXPECT_THAT(help, HasSubstr(part));

    murmel::Paths dev;
    // In a source layout the base and data folders are the same, and the help then leaves out the
    // defaults line.
    dev.base_dir = dev.data_dir = "/src/murmel";
    const std::string dev_help = murmel::help_text(dev);
    EXPECT_THAT(dev_help, HasSubstr("Папка данных: /src/murmel\n"));
    EXPECT_THAT(dev_help, ::testing::Not(HasSubstr("Исходные настройки")));
}

}  // namespace

// A Wayland desktop's binding lines, picked by XDG_CURRENT_DESKTOP, and all four in the help.
TEST(WaylandBindings, TheCurrentDesktopsLinesAndAllInTheHelp) {
    using namespace murmel::texts;
    // A colon-separated desktop list still finds GNOME, as in ubuntu:GNOME. An unknown or empty
    // desktop gets an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"sway", SWAY_BINDINGS},           {"Hyprland", HYPRLAND_BINDINGS}, {"KDE", KDE_BINDINGS},
        {"ubuntu:GNOME", GNOME_BINDINGS},  {"GNOME-Flashback:GNOME", GNOME_BINDINGS},
        {"XFCE", ""},                      {"", ""},
    };
    for (const auto& [desktop, lines] : cases) EXPECT_EQ(bindings_for_desktop(desktop), lines) << desktop;
    // Default Paths are enough, because the help lists all four desktops' lines whatever the
    // current desktop is.
    const std::string help = murmel::help_text(murmel::Paths{});
    for (const char* lines : {SWAY_BINDINGS, HYPRLAND_BINDINGS, KDE_BINDINGS, GNOME_BINDINGS})
        EXPECT_THAT(help, HasSubstr(lines));
}
