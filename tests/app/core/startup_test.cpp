/*
 * Runs the built program and a helper binary as real child processes and checks their exit codes
 * and captured output. The program tests cover --selfcheck in any argument position, --version and
 * --help, and refusal of an unknown option. An installed prefix must prepare a data folder and
 * report bad configuration. The helper tests cover log redirection to a file, rotation at
 * MAX_LOG_BYTES, and the line format with levels and masked keys. Each test works in its own
 * TempDir, and run_process captures stdout and stderr through pipes, not a terminal.
 */
#include "murmel/app/core/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <vector>

#include "app/core/startup_process.h"
#include "murmel/base/log.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using murmel::testing::read_file;
using murmel::testing::run_process;
using murmel::testing::TempDir;
using murmel::testing::write_file;
using ::testing::HasSubstr;
using ::testing::Not;

// Both executable paths come from macros defined outside this file.
const std::string VOXLET = std::string(VOXLET_TEST_BINARY_DIR) + "/murmel/app/voxlet";
const std::string HELPER = STARTUP_HELPER;

// The program must exit 0 and print exactly "selfcheck ok\n" wherever the flag appears in argv.
TEST(Selfcheck, FlagIsFoundInAnyPosition) {
    for (const std::vector<std::string>& argv : {std::vector<std::string>{VOXLET, "--selfcheck"},
                                                 {VOXLET, "a", "--selfcheck", "b"},
                                                 {VOXLET, "a", "b", "--selfcheck"}}) {
        const auto r = run_process(argv);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "selfcheck ok\n");
    }
    // has_selfcheck_flag matches only the exact argument. "--selfcheck=1" and "selfcheck" don't
    // count, and argc 3 leaves out the trailing nullptr.
    const char* no_flag[] = {"voxlet", "--selfcheck=1", "selfcheck", nullptr};
    EXPECT_FALSE(murmel::has_selfcheck_flag(3, const_cast<char**>(no_flag)));
}

// The installed layout from `cmake --install`, first run with an empty configuration folder,
// then with a broken config.yaml.
TEST(Selfcheck, InstalledPrefixPreparesTheDataFolderAndReportsBrokenConfig) {
    // cmake --install copies the build into a temporary prefix. The asserts stop the test if that
    // fails, since every later step runs the installed files.
    TempDir dir;
    const auto install = run_process(
        {CMAKE_COMMAND, "--install", VOXLET_TEST_BINARY_DIR, "--prefix", (dir / "prefix").string()});
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    for (const char* f : {"bin/voxlet", "share/voxlet/config.yaml", "share/voxlet/dictionary.yaml"})
        ASSERT_TRUE(fs::exists(dir / "prefix" / f)) << f;

    // Pointing XDG_CONFIG_HOME and HOME into the temp folder makes the data folder dir/cfg/Voxlet
    // and keeps the user's own settings out of the test.
    const std::vector<murmel::testing::EnvChange> env = {{"XDG_CONFIG_HOME", (dir / "cfg").string()},
                                                         {"HOME", (dir / "home").string()}};
    const std::string exe = (dir / "prefix/bin/voxlet").string();
    auto r = run_process({exe, "--help"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Папка данных: " + (dir / "cfg/Voxlet").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("Исходные настройки: " + (dir / "prefix/share/voxlet").string()));
    EXPECT_FALSE(fs::exists(dir / "cfg"));  // --help only names the folder

    // The first self-check creates the data folder. It copies the shipped config.yaml byte for
    // byte and adds dictionary.yaml.
    r = run_process({exe, "--selfcheck"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "selfcheck ok\n");
    const fs::path config = dir / "cfg/Voxlet/config.yaml";
    EXPECT_EQ(read_file(config), read_file(dir / "prefix/share/voxlet/config.yaml"));
    EXPECT_TRUE(fs::exists(dir / "cfg/Voxlet/dictionary.yaml"));
    EXPECT_FALSE(fs::exists(dir / "cfg/Voxlet/murmel.log"));  // no log in self-check mode

    // The key must not travel in clear text: http only on this machine.
    const std::string shipped = read_file(config);
    write_file(config, shipped + "\napi_base: http://api.example.com/v1\n");
    r = run_process({exe, "--selfcheck"}, env);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_THAT(r.err, HasSubstr("config.yaml: api_base: «http://api.example.com/v1» — допустимо: адрес с https://"));
    // So does any value the settings table refuses.
    write_file(config, shipped + "\nhotkey: caps_lock\n");
    r = run_process({exe, "--selfcheck"}, env);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_THAT(r.err, HasSubstr("config.yaml: hotkey: «caps_lock» — допустимо: right_opt_shift, right_option, fn_shift"));
    write_file(config, shipped + "\napi_base: http://127.0.0.1:9/v1\n");
    r = run_process({exe, "--selfcheck"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;

    write_file(config, "stt_model: a\nllm_model: [b,\n");
    r = run_process({exe, "--selfcheck"}, env);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(config.string() + ": line 3, column 1:"));

    // A resource folder without its defaults cannot start at all.
    fs::remove(dir / "prefix/share/voxlet/dictionary.yaml");
    // Both copies are removed, so neither the data folder nor the shipped defaults can supply the
    // dictionary.
    fs::remove(dir / "cfg/Voxlet/dictionary.yaml");
    r = run_process({exe, "--selfcheck"}, env);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_THAT(r.err, HasSubstr("dictionary.yaml is missing"));
}

// The version must be three dot-separated numbers. In the build tree, --help names the source
// tree's murmel folder as the data folder. An unknown option exits with 2 and no stdout, even
// beside --selfcheck.
TEST(CommandLine, TheProgramPrintsVersionAndHelpAndRefusesUnknownOptions) {
    auto r = run_process({VOXLET, "--version"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::MatchesRegex("voxlet [0-9]+\\.[0-9]+\\.[0-9]+\n"));

    r = run_process({VOXLET, "--help"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Папка данных: " + std::string(VOXLET_TEST_SOURCE_DIR) + "/murmel\n"));

    r = run_process({VOXLET, "--selfcheck", "--bogus"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("неизвестный параметр «--bogus»"));
}

// The log already holds a line, and the helper runs twice. Each run must append all five writes,
// in order: printf, a second thread, fprintf, std::cerr and a raw write(2). Nothing may reach the
// captured pipes.
TEST(LogRedirect, OnAPipeEverythingIsAppendedToTheLog) {
    TempDir dir;
    const fs::path log = dir / "murmel.log";
    write_file(log, "earlier line\n");
    for (int run = 0; run < 2; ++run) {
        const auto r = run_process({HELPER, "log", log.string()});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out + r.err, "");  // nothing left on the original outputs
    }
    const std::string one_run =
        "redirected=1\nfrom a second thread\nfrom fprintf(stderr)\nfrom std::cerr\nfrom write(2)\n";
    EXPECT_EQ(read_file(log), "earlier line\n" + one_run + one_run);
}

TEST(LogRedirect, AtOneMebibyteTheLogBecomesTheOldLogAndOnlyOneOldLogIsKept) {
    TempDir dir;
    const fs::path log = dir / "murmel.log";
    const fs::path old = dir / "murmel.log.1";
    write_file(old, "the oldest log\n");
    // 1500 lines of 1000 bytes: one rotation at 1 MiB, about 450 KB after it.
    auto r = run_process({HELPER, "logfill", log.string(), "1500"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(fs::file_size(old), murmel::log::MAX_LOG_BYTES);
    EXPECT_LT(fs::file_size(old), murmel::log::MAX_LOG_BYTES + 1000);
    EXPECT_EQ(fs::file_size(old) + fs::file_size(log), 1500u * 1000u);
    // The new log is readable and writable by its owner only.
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(dir / "murmel.log.2"));

    // A full log found at start is moved aside before the first line.
    write_file(log, std::string(murmel::log::MAX_LOG_BYTES, 'y'));
    // The pre-filled log of exactly MAX_LOG_BYTES becomes murmel.log.1 unchanged, and the new log
    // holds only the single 1000-byte line.
    r = run_process({HELPER, "logfill", log.string(), "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fs::file_size(old), murmel::log::MAX_LOG_BYTES);
    EXPECT_EQ(fs::file_size(log), 1000u);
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
    EXPECT_FALSE(fs::exists(log));
}

TEST(LogRedirect, AnUnwritableLogKeepsTheOldOutputs) {
    TempDir dir;
    // The log's parent folder doesn't exist, so opening it fails. The helper reports that on
    // stderr and keeps writing to the original outputs.
    const auto r = run_process({HELPER, "log", (dir / "missing/murmel.log").string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.err, HasSubstr("cannot open the log"));
    EXPECT_THAT(r.out, HasSubstr("redirected=0"));
    EXPECT_THAT(r.err, HasSubstr("from fprintf(stderr)"));
}

// Through the program's own set-up: the redirected log, a registered key, VOXLET_TRACE.
TEST(Log, EachLineHasLocalTimeAndLevelDebugLinesOnlyWithTraceAndNoKey) {
    const std::string key = "gsk_abcdefghijklmnopwxyz";
    // The stamp is "YYYY-MM-DD HH:MM:SS.mmm " = 10 + 1 + 12 + 1 = 24 characters, which is why the
    // level is read with substr(24).
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ";
    // Without VOXLET_TRACE (unset through nullopt) only error, warn and info appear. With "1", the
    // debug line and the trace point follow.
    for (const bool trace : {false, true}) {
        TempDir dir;
        const fs::path log = dir / "murmel.log";
        const auto r =
            run_process({HELPER, "levels", log.string(), key},
                        {{"VOXLET_TRACE", trace ? std::optional<std::string>("1") : std::nullopt}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(read_file(log));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // A registered key is written as its first four and last four characters around "…", and
        // never in full.
        std::vector<std::string> expected = {"error: error with gsk_…wxyz", "warn: warn with gsk_…wxyz",
                                             "info: info with gsk_…wxyz"};
        if (trace)
            expected.insert(expected.end(), {"debug: debug with gsk_…wxyz", "debug: trace listener-ready "});
        ASSERT_EQ(lines.size(), expected.size()) << read_file(log);
        EXPECT_THAT(read_file(log), Not(HasSubstr(key)));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_THAT(lines[i], ::testing::ContainsRegex("^" + stamp)) << lines[i];
            EXPECT_EQ(lines[i].substr(24, expected[i].size()), expected[i]);
        }
        // The trace line ends with a number with six decimals after the point name.
        if (trace) EXPECT_THAT(lines.back(), ::testing::ContainsRegex(R"(listener-ready [0-9]+\.[0-9]{6}$)"));
    }
}

}  // namespace
