#include "murmel/pipeline/keys.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sets or clears VOXLET_FORCE_ONBOARD for one test.
class ForceOnboard {
public:
    explicit ForceOnboard(const char* value) {
        if (value) setenv(FORCE_ONBOARD_ENV, value, 1);
        else unsetenv(FORCE_ONBOARD_ENV);
    }
    ~ForceOnboard() { unsetenv(FORCE_ONBOARD_ENV); }
};

TEST(EnvSyntax, ParsesAssignmentsCommentsQuotesAndExport) {
    const auto entries = parse_env(
        "\xEF\xBB\xBF# a comment\n"
        "\n"
        "A=1\n"
        "  B = two words  \r\n"
        "export C=3\n"
        "D=\"quoted # not a comment\"\n"
        "E='single'\n"
        "F=\"mismatched'\n"
        "no assignment here\n"
        "G=a=b\n"
        "H=\n"
        "   # indented comment\n"
        "=no name\n"
        "I=last");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"A", "1"},  {"B", "two words"}, {"C", "3"},  {"D", "quoted # not a comment"},
        {"E", "single"}, {"F", "\"mismatched'"}, {"G", "a=b"}, {"H", ""}, {"I", "last"}};
    EXPECT_EQ(entries, expected);
}

TEST(GatherKeys, MergesFilesAndOrdersByName) {
    struct Case {
        const char* name;
        const char* secrets;  // nullptr: the file is missing
        const char* env;
        Strings keys;
    };
    const Case cases[] = {
        {"env wins over secrets for the same name", "GROQ_API_KEY_1=old\n", "GROQ_API_KEY_1=new\n",
         {"new"}},
        {"code point order puts _10 before _2", nullptr,
         "GROQ_API_KEY_2=two\nGROQ_API_KEY_10=ten\nGROQ_API_KEY_1=one\n", {"one", "ten", "two"}},
        {"empty values are skipped", nullptr, "GROQ_API_KEY_1=\nGROQ_API_KEY_2=b\n", {"b"}},
        {"an empty env entry hides the secrets entry", "GROQ_API_KEY_1=secret\n",
         "GROQ_API_KEY_1=\n", {}},
        {"names keep their case; other names are ignored",
         "groq_api_key_1=lower\nOPENAI_API_KEY=x\nGROQ_API_KEY=no_suffix_underscore\n",
         "GROQ_API_KEY_A=a\n", {"a"}},
        {"later assignment in one file wins", nullptr, "GROQ_API_KEY_1=first\nGROQ_API_KEY_1=second\n",
         {"second"}},
        {"comments, export and quotes", "# shared\nexport GROQ_API_KEY_3='gsk_q'\n",
         "  GROQ_API_KEY_4 = \"gsk_d\"  \n", {"gsk_q", "gsk_d"}},
        {"onboarding append after an empty GROQ_API_KEY_1", nullptr,
         "GROQ_API_KEY_1=\n\nGROQ_API_KEY_1=gsk_new\n", {"gsk_new"}},
        {"no files at all", nullptr, nullptr, {}},
    };
    ForceOnboard off(nullptr);
    for (const auto& c : cases) {
        TempDir dir;
        const auto secrets = dir.path() / "Basalt Project" / ".secrets.env";
        const auto env = dir.path() / ".env";
        if (c.secrets) {
            fs::create_directories(secrets.parent_path());
            write_file(secrets, c.secrets);
        }
        if (c.env) write_file(env, c.env);
        EXPECT_EQ(gather_keys(secrets, env), c.keys) << c.name;
    }
}

TEST(GatherKeys, ForceOnboardEmptiesTheKeys) {
    TempDir dir;
    write_file(dir.path() / ".env", "GROQ_API_KEY_1=gsk_a\n");
    {
        ForceOnboard on("");  // set but empty: not forced
        EXPECT_EQ(gather_keys({}, dir.path() / ".env"), Strings{"gsk_a"});
    }
    ForceOnboard on("1");
    EXPECT_TRUE(gather_keys({}, dir.path() / ".env").empty());
}

TEST(GatherKeys, UnreadableFileFails) {
    TempDir dir;
    fs::create_directory(dir.path() / ".env");  // exists, but cannot be read as a file
    EXPECT_THROW(gather_keys({}, dir.path() / ".env"), std::runtime_error);
}

TEST(AppendKey, NewFileIsPrivateAndReadsBack) {
    ForceOnboard off(nullptr);
    TempDir dir;
    const auto env = dir.path() / ".env";
    append_key_entry(env, 1, "gsk_first");
    struct stat st {};
    ASSERT_EQ(stat(env.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    append_key_entry(env, 2, "gsk_second");
    EXPECT_EQ(read_file(env), "\nGROQ_API_KEY_1=gsk_first\n\nGROQ_API_KEY_2=gsk_second\n");
    EXPECT_EQ(gather_keys({}, env), (Strings{"gsk_first", "gsk_second"}));
}

TEST(AppendKey, ExistingFileKeepsItsModeAndContent) {
    TempDir dir;
    const auto env = dir.path() / ".env";
    write_file(env, "OTHER=1");  // no final line break: the entry still starts on a line of its own
    fs::permissions(env, fs::perms(0644));
    append_key_entry(env, 1, "gsk_x");
    EXPECT_EQ(read_file(env), "OTHER=1\nGROQ_API_KEY_1=gsk_x\n");
    EXPECT_EQ(static_cast<unsigned>(fs::status(env).permissions()) & 0777, 0644U);
}

TEST(AppendKey, UnwritableFolderFails) {
    TempDir dir;
    EXPECT_THROW(append_key_entry(dir.path() / "missing" / ".env", 1, "gsk_x"), std::runtime_error);
}


// The settings window lists the .env entries, numbers a new one after the highest, and removes
// one without touching the other lines.
TEST(KeyEntries, ListNumberAndRemoveEntries) {
    const std::string env =
        "# my keys\nOTHER=1\nGROQ_API_KEY_3=gsk_three\nexport GROQ_API_KEY_1 = \"gsk_one\"\nGROQ_API_KEY_2=\n"
        "GROQ_API_KEY_3=gsk_three_again\nGROQ_API_KEY_x=gsk_named\n";
    EXPECT_EQ(key_entries(env), (std::vector<KeyEntry>{{"GROQ_API_KEY_3", "gsk_three_again"},
                                                       {"GROQ_API_KEY_1", "gsk_one"},
                                                       {"GROQ_API_KEY_x", "gsk_named"}}));
    EXPECT_EQ(next_key_number(env), 4U);
    EXPECT_EQ(next_key_number("# none yet\n"), 1U);
    EXPECT_EQ(without_key_entry(env, "GROQ_API_KEY_3"),
              "# my keys\nOTHER=1\nexport GROQ_API_KEY_1 = \"gsk_one\"\nGROQ_API_KEY_2=\nGROQ_API_KEY_x=gsk_named\n");
    EXPECT_EQ(without_key_entry("A=1\nGROQ_API_KEY_1=gsk_a", "GROQ_API_KEY_1"), "A=1\n");
    EXPECT_EQ(without_key_entry(env, "GROQ_API_KEY_9"), env);

    TempDir dir;
    const auto path = dir.path() / ".env";
    write_file(path, env);
    fs::permissions(path, fs::perms(0600));
    remove_key_entry(path, "GROQ_API_KEY_1");
    EXPECT_EQ(gather_keys({}, path), (Strings{"gsk_three_again", "gsk_named"}));
    EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions()) & 0777, 0600U);
}

}  // namespace
}  // namespace murmel
