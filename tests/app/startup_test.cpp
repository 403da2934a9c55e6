/*
 * Runs the built program and a helper as child processes and checks their exit codes and outputs.
 * The tests cover the self-check flag, an installed prefix with a fresh configuration folder, the
 * version, help and unknown-option handling, and the redirection of all output into the log. The
 * helper's `log` mode writes from several threads and APIs, so the redirect must catch each of
 * them.
 */
#include "murmel/app/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/startup_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using murmel::testing::read_file;
using murmel::testing::run_process;
using murmel::testing::TempDir;
using murmel::testing::write_file;
using ::testing::HasSubstr;
using ::testing::Not;

// The path of the program in the build tree. The install test also installs from this build
// directory.
const std::string VOXLET = std::string(VOXLET_TEST_BINARY_DIR) + "/murmel/app/voxlet";
const std::string HELPER = STARTUP_HELPER;

// The flag counts wherever it appears among the arguments. Each run must print exactly "selfcheck
// ok".
TEST(Selfcheck, FlagIsFoundInAnyPosition) {
    for (const std::vector<std::string>& argv : {std::vector<std::string>{VOXLET, "--selfcheck"},
                                                 {VOXLET, "a", "--selfcheck", "b"},
                                                 {VOXLET, "a", "b", "--selfcheck"}}) {
        const auto r = run_process(argv);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "selfcheck ok\n");
    }
    // Only the exact "--selfcheck" counts. A value form and a form without dashes do not.
    const char* no_flag[] = {"voxlet", "--selfcheck=1", "selfcheck", nullptr};
    EXPECT_FALSE(murmel::has_selfcheck_flag(3, const_cast<char**>(no_flag)));
}

// The installed layout from `cmake --install`, first run with an empty configuration folder,
// then with a broken config.yaml.
TEST(Selfcheck, InstalledPrefixPreparesTheDataFolderAndReportsBrokenConfig) {
    TempDir dir;
    // Installs into a temporary prefix. The test then checks that the binary and both default YAML
    // files are in place.
    const auto install = run_process(
        {CMAKE_COMMAND, "--install", VOXLET_TEST_BINARY_DIR, "--prefix", (dir / "prefix").string()});
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    for (const char* f : {"bin/voxlet", "share/voxlet/config.yaml", "share/voxlet/dictionary.yaml"})
        ASSERT_TRUE(fs::exists(dir / "prefix" / f)) << f;

    // Pointing XDG_CONFIG_HOME and HOME into the temporary folder makes the data folder cfg/Voxlet
    // and keeps the run away from the user's files.
    const std::vector<murmel::testing::EnvChange> env = {{"XDG_CONFIG_HOME", (dir / "cfg").string()},
                                                         {"HOME", (dir / "home").string()}};
    const std::string exe = (dir / "prefix/bin/voxlet").string();
    auto r = run_process({exe, "--help"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Папка данных: " + (dir / "cfg/Voxlet").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("Исходные настройки: " + (dir / "prefix/share/voxlet").string()));
    // --help only prints the folder paths. It creates nothing.
    EXPECT_FALSE(fs::exists(dir / "cfg"));  // --help only names the folder

    r = run_process({exe, "--selfcheck"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "selfcheck ok\n");
    const fs::path config = dir / "cfg/Voxlet/config.yaml";
    // A first self-check copies the installed default config.yaml into the empty data folder
    // unchanged and adds dictionary.yaml.
    EXPECT_EQ(read_file(config), read_file(dir / "prefix/share/voxlet/config.yaml"));
    EXPECT_TRUE(fs::exists(dir / "cfg/Voxlet/dictionary.yaml"));
    EXPECT_FALSE(fs::exists(dir / "cfg/Voxlet/murmel.log"));  // no log in self-check mode

    write_file(config, "stt_model: a\nllm_model: [b,\n");
    r = run_process({exe, "--selfcheck"}, env);
    EXPECT_NE(r.exit_code, 0);
    // A failed self-check prints nothing on standard output. The error goes to standard error with
    // the file's path.
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(config.string() + ": line 3, column 1:"));

    // A resource folder without its defaults cannot start at all.
    fs::remove(dir / "prefix/share/voxlet/dictionary.yaml");
    // With neither copy of dictionary.yaml left, nothing can be copied, and the self-check fails
    // naming the file.
    fs::remove(dir / "cfg/Voxlet/dictionary.yaml");
    r = run_process({exe, "--selfcheck"}, env);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_THAT(r.err, HasSubstr("dictionary.yaml is missing"));
}

TEST(CommandLine, TheProgramPrintsVersionAndHelpAndRefusesUnknownOptions) {
    auto r = run_process({VOXLET, "--version"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::MatchesRegex("voxlet [0-9]+\\.[0-9]+\\.[0-9]+\n"));

    r = run_process({VOXLET, "--help"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Run from the build tree, help names the source folder's `murmel` directory as the data
    // folder.
    EXPECT_THAT(r.out, HasSubstr("Папка данных: " + std::string(VOXLET_TEST_SOURCE_DIR) + "/murmel\n"));

    r = run_process({VOXLET, "--selfcheck", "--bogus"});
    // An unknown option ends with exit code 2 even when --selfcheck is also given.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("неизвестный параметр «--bogus»"));
}

TEST(LogRedirect, OnAPipeEverythingIsAppendedToTheLog) {
    TempDir dir;
    const fs::path log = dir / "murmel.log";
    write_file(log, "earlier line\n");
    // Two runs against a log that already has a line. Each run must append after the earlier text,
    // never truncate it.
    for (int run = 0; run < 2; ++run) {
        const auto r = run_process({HELPER, "log", log.string()});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out + r.err, "");  // nothing left on the original outputs
    }
    const std::string one_run =
        "redirected=1\nfrom a second thread\nfrom fprintf(stderr)\nfrom std::cerr\nfrom write(2)\n";
    // The lines from printf, a second thread, fprintf(stderr), std::cerr and write(2) must all
    // arrive, in this order, once per run.
    EXPECT_EQ(read_file(log), "earlier line\n" + one_run + one_run);
}

TEST(LogRedirect, OnATerminalNothingIsRedirected) {
    TempDir dir;
    const fs::path log = dir / "murmel.log";
    // script(1) gives the helper a pseudo-terminal as standard output and error.
    const auto r = run_process({"/usr/bin/script", "-qec", HELPER + " log " + log.string(), "/dev/null"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("redirected=0"));
    EXPECT_THAT(r.out, HasSubstr("from a second thread"));
    EXPECT_THAT(r.out, HasSubstr("from fprintf(stderr)"));
    // On a terminal the output stays there and no log file is created.
    EXPECT_FALSE(fs::exists(log));
}

TEST(LogRedirect, AnUnwritableLogKeepsTheOldOutputs) {
    TempDir dir;
    // The log's folder does not exist, so opening fails and the original outputs stay in use.
    const auto r = run_process({HELPER, "log", (dir / "missing/murmel.log").string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.err, HasSubstr("cannot open the log"));
    EXPECT_THAT(r.out, HasSubstr("redirected=0"));
    EXPECT_THAT(r.err, HasSubstr("from fprintf(stderr)"));
}

}  // namespace
