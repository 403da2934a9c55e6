/*
 * Tests the config-file editors and the rewrite that applies them. set_correction_line and
 * set_hotkey_line change only top-level plain values. They leave the whole text alone whenever a
 * change would touch another key's text, would not leave exactly the new value, or could not reach
 * every repeated copy of the key. edit_config_file reads the file, passes the text through the
 * given transform and writes the result back. The fixture checks that the file mode, a symlink
 * and, on a failed write, the old content survive, and that no extra file stays in the folder.
 */
#include "murmel/app/config_edit.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace murmel;

namespace {

TEST(LineEdit, RewritesOnlyMatchingTopLevelLines) {
    struct Case {
        const char* name;
        bool hotkey;  // false: correction switched on; true: hotkey set to fn_shift
        std::string input;
        std::string expected;
    };
    // Worked example: "correction: false  # LLM" becomes "correction: true  # LLM": only the value
    // token changes, and the spacing and comment stay. A value other than true or false, such as
    // no, is left alone. With a repeated key, either every copy changes or none does.
    const Case cases[] = {
        {"comment kept", false, "hotkey: x\ncorrection: false  # LLM\n", "hotkey: x\ncorrection: true  # LLM\n"},
        {"already on", false, "correction: true\n", "correction: true\n"},
        {"indented untouched", false, "a:\n  correction: false\n", "a:\n  correction: false\n"},
        {"not a truth value", false, "correction: no\n", "correction: no\n"},
        {"every matching line, last without LF", false, "correction: false\ncorrection: false",
         "correction: true\ncorrection: true"},
        {"CR LF and lone CR become LF", false, "a: 1\r\ncorrection: false\rb: 2\r\n",
         "a: 1\ncorrection: true\nb: 2\n"},
        {"hotkey value replaced, comment kept", true, "hotkey: right_opt_shift # key\n", "hotkey: fn_shift # key\n"},
        {"indented hotkey untouched", true, "x:\n  hotkey: fn_shift\nhotkey: right_option\n",
         "x:\n  hotkey: fn_shift\nhotkey: fn_shift\n"},
        {"hotkey without a value untouched", true, "hotkey: \nhotkey:\n", "hotkey: \nhotkey:\n"},
        {"the whole plain value is replaced", true, "hotkey: клавиша\u00A0x  # c\n", "hotkey: fn_shift  # c\n"},
        // Lines whose rewrite would change what another key reads, or leave a value that is not
        // the new one, stay as they are.
        {"not the whole value", false, "correction: trueish\ncorrection: true1\n", "correction: trueish\ncorrection: true1\n"},
        {"continued plain value", true, "hotkey: a\n  b\nx: 1\n", "hotkey: a\n  b\nx: 1\n"},
        {"quoted, tagged or anchored value", true, "hotkey: 'a b'\nhotkey: !!str a\nhotkey: &k a\n",
         "hotkey: 'a b'\nhotkey: !!str a\nhotkey: &k a\n"},
        {"block value", true, "hotkey: |\n  a\nx: 1\n", "hotkey: |\n  a\nx: 1\n"},
        {"inside another key's quoted text", false, "a: \"x\ncorrection: false\"\n", "a: \"x\ncorrection: false\"\n"},
        {"text that does not parse", false, "correction: false\n[\n", "correction: false\n[\n"},
        // Found by fuzzing: the loader reads the last of repeated keys, so all or none change.
        {"a repeated key that cannot all change", false, "correction: false\ncorrection: s (x)\n",
         "correction: false\ncorrection: s (x)\n"},
    };
    for (const auto& c : cases) {
        // Every input goes through normalize_line_ends first, so the CR LF case checks that step
        // together with the editor.
        const std::string text = normalize_line_ends(c.input);
        // The flag picks the editor. Hotkey cases always set fn_shift and the others always switch
        // correction on, which is what the expected texts assume.
        EXPECT_EQ(c.hotkey ? set_hotkey_line(text, "fn_shift") : set_correction_line(text, true), c.expected)
            << c.name;
    }
}

// Each test gets its own TempDir. `path` names config.yaml inside it, but the file exists only
// once a test writes it.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "config.yaml";
    }
    // Binary mode writes CR LF exactly as given, so the editor sees the original line ends.
    void write(const std::string& s) { std::ofstream(path, std::ios::binary) << s; }
    std::string read() { return read_text_file(path); }
    murmel::testing::TempDir tmp;
    // Initialised from `tmp` in declaration order, so `tmp` must stay declared before `dir`.
    fs::path dir = tmp.path();
    fs::path path;
};

TEST_F(ConfigFile, EditKeepsModeAndLeavesNoTemporaryFile) {
    write("correction: false\r\nhotkey: right_option\r\n");
    // 0640 is not the usual default mode, so a rewrite that failed to carry the mode over would
    // show up in the check below.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    edit_config_file(path, [](const std::string& t) { return set_correction_line(t, true); });
    // The CR LF ends come back as LF on every line, including the untouched hotkey line.
    EXPECT_EQ(read(), "correction: true\nhotkey: right_option\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Only config.yaml is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Inode number of `p`. A failing stat is recorded as a test failure, and the zero-initialised
// st_ino is returned.
ino_t inode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_ino;
}

TEST_F(ConfigFile, NoMatchingLineLeavesFileUntouched) {
    write("hotkey: right_option\n");
    // Comparing inodes separates "not written at all" from "replaced by a file with equal text".
    const ino_t before = inode(path);
    edit_config_file(path, [](const std::string& t) { return set_correction_line(t, true); });
    EXPECT_EQ(read(), "hotkey: right_option\n");
    EXPECT_EQ(inode(path), before);  // not even replaced by an equal copy
}

// A write that breaks off half-way (here: the file size limit) must leave the old file whole.
TEST_F(ConfigFile, WriteFailingMidwayKeepsTheOldFile) {
    // 18 bytes of key line, plus 2 + 200 + 1 bytes of comment line, makes 221 bytes. That is well
    // past the 64-byte limit set below, so any new copy breaks off partway.
    const std::string original = "correction: false\n# " + std::string(200, 'x') + "\n";
    write(original);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, going past the size limit makes the write fail instead of killing the
    // test process.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be set back.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(edit_config_file(path, [](const std::string& t) { return set_correction_line(t, true); }),
                 std::runtime_error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Both the limit and the handler are restored before the reads below, so the checks and later
    // tests run without the limit.
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(read(), original);
    // The old text is whole, and no partial copy remains beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ConfigFile, MissingFileThrows) {
    // Even an identity transform throws when the file is missing, and the failed edit creates
    // nothing.
    EXPECT_THROW(edit_config_file(path, [](const std::string& t) { return t; }), std::runtime_error);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ConfigFile, WriteThroughSymlinkKeepsTheLink) {
    const fs::path real = dir / "real.yaml";
    std::ofstream(real) << "correction: true\n";
    // `path` becomes a symlink to real.yaml. After the edit it must still be a link, and the new
    // text must land in the target.
    fs::create_symlink(real, path);
    edit_config_file(path, [](const std::string& t) { return set_correction_line(t, false); });
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(read_text_file(real), "correction: false\n");
}

}  // namespace
