// The desktop-entry autostart: where the entry goes, how Exec is quoted, writing and removing.

#include "murmel/app/autostart.h"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using murmel::testing::read_file;
using murmel::testing::TempDir;
using murmel::testing::write_file;

// Wraps a fixed table as an EnvLookup; the lambda holds its own copy of `vars`, so the lookup
// stays usable after the argument is gone, and a name missing from the table reads as unset
// (nullopt) rather than as an empty value.
murmel::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const std::string& name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// An absolute XDG_CONFIG_HOME is taken as the config root. When it is empty, relative or absent,
// the path falls back to HOME plus .config. The file name under autostart is the same in every
// case.
TEST(Autostart, EntryPathFollowsXdgConfigHome) {
    EXPECT_EQ(murmel::autostart_entry_path(env_of({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}})),
              fs::path("/x/cfg/autostart/org.voxlet.Voxlet.desktop"));
    // Unset, empty or relative: the home folder's .config.
    for (const char* xdg : {"", "relative/cfg"})
        EXPECT_EQ(murmel::autostart_entry_path(env_of({{"XDG_CONFIG_HOME", xdg}, {"HOME", "/home/u"}})),
                  fs::path("/home/u/.config/autostart/org.voxlet.Voxlet.desktop"))
            << xdg;
    EXPECT_EQ(murmel::autostart_entry_path(env_of({{"HOME", "/home/u"}})),
              fs::path("/home/u/.config/autostart/org.voxlet.Voxlet.desktop"));
}

TEST(Autostart, ExecQuotesAndEscapesByTheDesktopEntryRules) {
    // Each pair is an install path and the Exec value expected for it. A plain path passes as it
    // is, and a percent sign is always doubled. A space, quote, dollar, backslash or apostrophe
    // makes the whole value quoted. Worked example: a"b first becomes a\"b inside the quotes, and
    // doubling the backslash then gives a\\"b. A lone backslash becomes two, then four.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/voxlet", "/usr/bin/voxlet"},
        {"/opt/my apps/voxlet", R"("/opt/my apps/voxlet")"},
        {"/opt/100%/voxlet", "/opt/100%%/voxlet"},
        // Inside quotes " ` $ and \ take a backslash; then every backslash is doubled.
        {R"(/opt/a"b/voxlet)", R"("/opt/a\\"b/voxlet")"},
        {"/opt/$HOME/voxlet", R"("/opt/\\$HOME/voxlet")"},
        {R"(/opt/back\slash/voxlet)", R"("/opt/back\\\\slash/voxlet")"},
        {"/opt/it's/voxlet", R"("/opt/it's/voxlet")"},
    };
    // The path is streamed after the check so a failure names its case.
    for (const auto& [path, exec] : cases) EXPECT_EQ(murmel::desktop_exec(path), exec) << path;
}

TEST(Autostart, WritesTheEntryAndRemovesItAgain) {
    TempDir dir;
    const fs::path entry = dir / "cfg/autostart/org.voxlet.Voxlet.desktop";
    // The entry path is passed in directly, so no environment lookup is involved. The folders
    // above it inside the temporary directory do not exist yet.
    murmel::DesktopEntryAutostart autostart(entry, "/usr/bin/voxlet");
    // Available and not enabled before any file exists.
    EXPECT_TRUE(autostart.available());
    EXPECT_FALSE(autostart.enabled());

    autostart.set_enabled(true);  // creates the missing folders
    EXPECT_TRUE(autostart.enabled());
    // The exact bytes of the entry: Exec carries the plain path unchanged, and every line ends in
    // LF, the last one included.
    EXPECT_EQ(read_file(entry),
              "[Desktop Entry]\nType=Application\nName=Voxlet\nComment=Dictation into any window\n"
              "Comment[ru]=Диктовка в любое окно\nExec=/usr/bin/voxlet\nIcon=org.voxlet.Voxlet\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    autostart.set_enabled(true);  // again: the same file, nothing else left in the folder
    // Exactly one directory entry shows that the second enable rewrote the same file and left no
    // temporary or backup file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

    autostart.set_enabled(false);
    EXPECT_FALSE(autostart.enabled());
    // Disabling deletes the file rather than editing it.
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_NO_THROW(autostart.set_enabled(false));  // nothing to remove
}

TEST(Autostart, AFailureSaysWhatFailed) {
    TempDir dir;
    // A regular file placed where the autostart folder belongs makes creating the folders fail.
    write_file(dir / "cfg/autostart", "a file where the folder should be");
    murmel::DesktopEntryAutostart blocked(dir / "cfg/autostart/org.voxlet.Voxlet.desktop", "/usr/bin/voxlet");
    try {
        blocked.set_enabled(true);
        // Reached only if set_enabled returned without throwing.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The message must contain the blocked path, so the user can tell which part failed.
        EXPECT_NE(std::string(e.what()).find("cfg/autostart"), std::string::npos) << e.what();
    }
    // After the failed enable, the entry still reads as not enabled.
    EXPECT_FALSE(blocked.enabled());
}

}  // namespace
