#include "murmel/pipeline/config_edit.h"

#include "murmel/pipeline/yaml_load.h"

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
    using K = Config::Key;
    struct Case {
        const char* name;
        K key;
        Value value;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"comment kept", K::correction, true, "hotkey: x\ncorrection: false  # LLM\n", "hotkey: x\ncorrection: true  # LLM\n"},
        {"already on", K::correction, true, "correction: true\n", "correction: true\n"},
        {"truth words become true/false", K::correction, true, "correction: no\n", "correction: true\n"},
        {"Yes and OFF too", K::correction, false, "correction: Yes # x\ncorrection:  OFF\n",
         "correction: false # x\ncorrection: false\n"},
        {"indented line untouched, top-level appended", K::correction, true, "a:\n  correction: false\n",
         "a:\n  correction: false\ncorrection: true\n"},
        {"every matching line, last without LF", K::correction, true, "correction: false\ncorrection: false",
         "correction: true\ncorrection: true"},
        {"CR LF and lone CR become LF", K::correction, true, "a: 1\r\ncorrection: false\rb: 2\r\n",
         "a: 1\ncorrection: true\nb: 2\n"},
        {"a longer key is another key", K::correction, true, "correction_x: false\n",
         "correction_x: false\ncorrection: true\n"},
        {"hotkey value replaced, comment kept", K::hotkey, "fn_shift", "hotkey: right_opt_shift # key\n",
         "hotkey: fn_shift # key\n"},
        {"indented hotkey untouched", K::hotkey, "fn_shift", "x:\n  hotkey: fn_shift\nhotkey: right_option\n",
         "x:\n  hotkey: fn_shift\nhotkey: fn_shift\n"},
        {"hotkey without a value gets one", K::hotkey, "fn_shift", "hotkey: \nhotkey: # c\n",
         "hotkey: fn_shift\nhotkey: fn_shift # c\n"},
        {"quoted value with a hash", K::hotkey, "fn_shift", "hotkey: \"a # b\"  # c\n", "hotkey: fn_shift  # c\n"},
        {"missing line appended after a last line without LF", K::hotkey, "fn_shift", "# only a comment",
         "# only a comment\nhotkey: fn_shift\n"},
        {"empty file", K::hotkey, "fn_shift", "", "hotkey: fn_shift\n"},
        {"text that needs quotes", K::proxy, "http://h:3128", "proxy:\n", "proxy: \"http://h:3128\"\n"},
        {"a number", K::silence_rms, 150.5, "silence_rms: 100\n", "silence_rms: 150.5\n"},
        {"the whole plain value is replaced", K::hotkey, "fn_shift", "hotkey: клавиша\u00A0x  # c\n",
         "hotkey: fn_shift  # c\n"},
        // Lines whose rewrite would change what another key reads, or leave a value that is not
        // the new one, stay as they are.
        {"the whole value is replaced, whatever it was", K::correction, true,
         "correction: trueish\ncorrection: true1\n", "correction: true\ncorrection: true\n"},
        {"continued plain value", K::hotkey, "fn_shift", "hotkey: a\n  b\nx: 1\n", "hotkey: a\n  b\nx: 1\n"},
        {"value on the next line", K::hotkey, "fn_shift", "hotkey:\n  a\nx: 1\n", "hotkey:\n  a\nx: 1\n"},
        {"tagged or anchored value", K::hotkey, "fn_shift", "hotkey: !!str a\nhotkey: &k a\n",
         "hotkey: !!str a\nhotkey: &k a\n"},
        {"quoted text over two lines", K::hotkey, "fn_shift", "hotkey: \"a\n  b\"\nx: 1\n",
         "hotkey: \"a\n  b\"\nx: 1\n"},
        {"block value", K::hotkey, "fn_shift", "hotkey: |\n  a\nx: 1\n", "hotkey: |\n  a\nx: 1\n"},
        {"inside another key's quoted text untouched, top-level appended", K::correction, true,
         "a: \"x\ncorrection: false\"\n", "a: \"x\ncorrection: false\"\ncorrection: true\n"},
        {"text that does not parse", K::correction, true, "correction: false\n[\n", "correction: false\n[\n"},
        {"a block text last, without LF", K::correction, true, "a: |\n  x", "a: |\n  x"},
        // Found by fuzzing: a last line that continues a plain text would take the new line in.
        {"a continued text last", K::correction, true, "hotkey: fn\ni\n", "hotkey: fn\ni\n"},
        // Found by fuzzing: the loader reads the last of repeated keys, so all or none change.
        {"a repeated key that cannot all change", K::correction, true,
         "correction: false\ncorrection: !!bool false\n", "correction: false\ncorrection: !!bool false\n"},
        // Found by fuzzing: a word without a colon that ends the text reads as a key of its own;
        // after an appended line it would read as the value of the empty key above it.
        {"append after a last bare word", K::hotkey, "fn_shift", "a:\nb # c", "a:\nb # c"},
        {"append after a last bare word, correction", K::correction, true, "x: 1\na:\nb  # c", "x: 1\na:\nb  # c"},
        {"a NaN elsewhere still allows the edit", K::correction, true, "x: .nan\n", "x: .nan\ncorrection: true\n"},
    };
    for (const auto& c : cases) {
        const std::string text = normalize_line_ends(c.input);
        const std::string out = set_config_line(text, c.key, c.value);
        EXPECT_EQ(out, c.expected) << c.name;
        if (out == text) continue;
        // Whatever the menu writes reads back as the value it meant (whatever the other keys hold).
        const Value read = parse_yaml(out, "config.yaml");
        const Value* raw = read.find(std::string(Config::entry(c.key).name));
        ASSERT_NE(raw, nullptr) << c.name;
        EXPECT_EQ(Config::read(c.key, *raw), Config::read(c.key, c.value)) << c.name;
    }
}

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir / "config.yaml";
    }
    void write(const std::string& s) { std::ofstream(path, std::ios::binary) << s; }
    std::string read() { return read_text_file(path); }
    murmel::testing::TempDir tmp;
    fs::path dir = tmp.path();
    fs::path path;
};

TEST_F(ConfigFile, EditKeepsModeAndLeavesNoTemporaryFile) {
    write("correction: false\r\nhotkey: right_option\r\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    write_setting(path, Config::Key::correction, true);
    EXPECT_EQ(read(), "correction: true\nhotkey: right_option\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

ino_t inode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_ino;
}

TEST_F(ConfigFile, AnUnchangedValueLeavesTheFileUntouched) {
    write("hotkey: right_option\ncorrection: true\n");
    const ino_t before = inode(path);
    write_setting(path, Config::Key::correction, true);
    EXPECT_EQ(read(), "hotkey: right_option\ncorrection: true\n");
    EXPECT_EQ(inode(path), before);  // not even replaced by an equal copy
}

TEST_F(ConfigFile, ReadOnlyFileOrOneThatWouldReadOtherwiseIsRefused) {
    write("correction: false\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_THROW(write_setting(path, Config::Key::correction, true), std::runtime_error);
    EXPECT_EQ(read(), "correction: false\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

    // A block value on the next lines: rewriting the first line would not read as the choice. A
    // bare last word: appending the line would change another key.
    for (const std::string odd : {"hotkey: |\n  right_opt_shift\n", "a:\nb # c"}) {
        write(odd);
        try {
            write_setting(path, Config::Key::hotkey, "fn_shift");
            ADD_FAILURE() << "no error: " << odd;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("настройка hotkey читается иначе"), std::string::npos) << e.what();
        }
        EXPECT_EQ(read(), odd);
    }
}

// The writer never writes what the next load would refuse: the table's message, the file as it was.
TEST_F(ConfigFile, AValueTheTableRefusesIsNeverWritten) {
    const std::string original = "hotkey: right_option\nmax_record_seconds: 60\n";
    struct Case {
        Config::Key key;
        Value value;
        std::string message;
    };
    const Case cases[] = {
        {Config::Key::hotkey, "caps_lock",
         "config.yaml: hotkey: «caps_lock» — допустимо: right_opt_shift, right_option, fn_shift"},
        {Config::Key::max_record_seconds, 0, "config.yaml: max_record_seconds: «0» — допустимо от 1 до 3600"},
        {Config::Key::correction, "maybe", "config.yaml: correction: «maybe» — допустимо: true или false"},
        {Config::Key::upload_format, "ogg", "config.yaml: upload_format: «ogg» — допустимо: wav, flac"},
    };
    for (const auto& c : cases) {
        write(original);
        try {
            write_setting(path, c.key, c.value);
            ADD_FAILURE() << "written: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(read(), original);
        EXPECT_THROW((void)set_config_line(original, c.key, c.value), std::runtime_error) << c.message;
    }
    // Another key's refused value does not stop the edit of this one: the file is edited a line at a time.
    write("max_record_seconds: 0\ncorrection: false\n");
    write_setting(path, Config::Key::correction, true);
    EXPECT_EQ(read(), "max_record_seconds: 0\ncorrection: true\n");
}

// A write that breaks off half-way (here: the file size limit) must leave the old file whole.
TEST_F(ConfigFile, WriteFailingMidwayKeepsTheOldFile) {
    const std::string original = "correction: false\n# " + std::string(200, 'x') + "\n";
    write(original);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(write_setting(path, Config::Key::correction, true), std::runtime_error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(read(), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ConfigFile, MissingFileThrows) {
    EXPECT_THROW(write_setting(path, Config::Key::correction, true), std::runtime_error);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ConfigFile, WriteThroughSymlinkKeepsTheLink) {
    const fs::path real = dir / "real.yaml";
    std::ofstream(real) << "correction: true\n";
    fs::create_symlink(real, path);
    write_setting(path, Config::Key::correction, false);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(read_text_file(real), "correction: false\n");
}

}  // namespace
