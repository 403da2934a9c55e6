// voxlet-cli's commands against the in-process fake service.

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "murmel/cli/cli.h"
#include "murmel/pipeline/recordings.h"
#include "murmel/pipeline/version.h"
#include "pipeline/recognition_fixture.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using testing::DataDir;
using testing::write_wav;
using voxlet::fake::FakeAnswer;

struct CliRun {
    int status;
    std::string out, err;
};

// Runs the CLI in process against the data folder's paths with fast timing, capturing both streams
// into strings. Every call is a fresh invocation over the same folder and fake service, so
// history, scripted answer uses and logged requests carry over between calls in one test.
CliRun run(const DataDir& d, std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = cli::run(args, d.paths(), out, err, DataDir::fast_timing());
    return {status, out.str(), err.str()};
}

// A transcription answer with the given text that the fake service hands out `times` times; after
// that, later answers or the service's default transcript apply.
FakeAnswer transcript(const std::string& text, int times) {
    FakeAnswer a;
    a.endpoint = "transcriptions";
    a.body = nlohmann::json{{"text", text}}.dump();
    a.times = times;
    return a;
}

// Replies with the same content whatever text is sent, and only once, so output equal to it proves
// the corrector ran.
FakeAnswer chat_echo_upper() {  // a correction that is told apart from the raw text
    FakeAnswer a;
    a.endpoint = "chat";
    a.body = R"({"choices": [{"finish_reason": "stop", "message": {"content": "Исправлено."}}]})";
    a.times = 1;
    return a;
}

// Scripted answers are used in list order for each endpoint: the first file gets the first
// transcript and the fixed correction, and the second file gets the second transcript and then the
// 503 chat answer.
TEST(Cli, RecognizePrintsEachFinalTextAndLogsHistory) {
    DataDir d;
    d.service.add_answer(transcript("первый", 1));
    d.service.add_answer(chat_echo_upper());
    // The doubled sentence comes back once, both on standard output and in the history's raw
    // field.
    d.service.add_answer(transcript("второй. второй.", 1));
    FakeAnswer down;
    down.endpoint = "chat";
    down.status = 503;
    d.service.add_answer(down);
    // The second file is twice as long as the first; the history check below expects 2 seconds for
    // it.
    write_wav(d.dir / "1.wav", 32000);
    write_wav(d.dir / "2.wav", 64000);

    const CliRun r = run(d, {"recognize", (d.dir / "1.wav").string(), (d.dir / "2.wav").string()});
    EXPECT_EQ(r.status, cli::EXIT_OK);
    EXPECT_EQ(r.out, "Исправлено.\nвторой.\n");
    // The second file's corrector was down: its warning goes to standard error.
    EXPECT_EQ(r.err, "Корректор недоступен — вставляю сырую расшифровку\n");
    // History gains one JSON line per recognised file, in the order the files were given.
    const auto lines = d.history();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["final"], "Исправлено.");
    EXPECT_EQ(nlohmann::json::parse(lines[1])["raw"], "второй.");
    EXPECT_EQ(nlohmann::json::parse(lines[1])["sec"], 2);
    EXPECT_TRUE(fs::exists(d.dir / "1.wav"));  // given files are never deleted
}

TEST(Cli, RecognizeAppliesTheProfileOfTheApplicationGivenAndTheReplacementsAlways) {
    DataDir d;
    // The profile matches the lower-case class "kitty"; the run below passes "Kitty", so matching
    // ignores case.
    d.write_config("profiles:\n  - match: kitty\n    correction: false\n    language: en\n");
    d.write_dictionary("replace:\n  смайлик: 🙂\n");
    // Two uses: the same raw text serves both runs. The chat answer is used only by the second
    // run, because the profile turns correction off for the first.
    d.service.add_answer(transcript("ls смайлик", 2));
    d.service.add_answer(chat_echo_upper());
    write_wav(d.dir / "1.wav", 100);

    const CliRun in_kitty = run(d, {"recognize", "--app", "Kitty", (d.dir / "1.wav").string()});
    EXPECT_EQ(in_kitty.status, cli::EXIT_OK);
    EXPECT_EQ(in_kitty.out, "ls 🙂\n");  // no correction; the replacement all the same
    const CliRun plain = run(d, {"recognize", (d.dir / "1.wav").string()});
    EXPECT_EQ(plain.out, "Исправлено.\n");
    // Chat requests carry a JSON body rather than form fields, so only the two transcription
    // requests add a language.
    const auto speech = d.service.requests();
    std::vector<std::string> languages;
    for (const auto& request : speech)
        for (const auto& [name, value] : request.fields)
            if (name == "language") languages.push_back(value);
    // The profile's "en" for the first run; the plain run sends "ru", the language used here when
    // no profile applies.
    EXPECT_EQ(languages, (std::vector<std::string>{"en", "ru"}));
}

TEST(Cli, RecognizeFailureGoesOnWithTheRemainingFiles) {
    DataDir d;
    d.write_config("correction: false\n");
    FakeAnswer reject;
    reject.endpoint = "transcriptions";
    reject.status = 401;
    // The first file uses up the rejection, so the second file gets the service's default
    // transcript.
    reject.times = 2;  // both attempts of the only key
    d.service.add_answer(reject);
    write_wav(d.dir / "1.wav", 100);
    write_wav(d.dir / "2.wav", 100);

    const CliRun r = run(d, {"recognize", (d.dir / "1.wav").string(), (d.dir / "2.wav").string()});
    // One failed file makes the whole run fail even though the other file was printed.
    EXPECT_EQ(r.status, cli::EXIT_FAILED);
    EXPECT_EQ(r.out, std::string(voxlet::fake::DEFAULT_TRANSCRIPT) + "\n");
    // rfind with position 0 tests that the text starts with this prefix.
    EXPECT_EQ(r.err.rfind("Распознавание не удалось: Groq request failed on all keys: ", 0), 0u) << r.err;
    // Only the recognised file is logged; the failed one leaves no history line.
    EXPECT_EQ(d.history().size(), 1u);
}

TEST(Cli, RetryDeletesRecognisedRecordingsOldestFirst) {
    DataDir d;
    d.write_config("correction: false\n");
    const fs::path failed = d.dir / "failed";
    fs::create_directories(failed);
    // By name the rejected one would come first; by age it is the second.
    write_wav(failed / "20261215-101500.wav", 100);
    write_wav(failed / "20261215-101400.wav", 100);
    // The mtimes are set two hours and one hour in the past, so 101500 is the older file and is
    // retried first, although it sorts after 101400 by name.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(failed / "20261215-101500.wav", now - std::chrono::hours(2));
    fs::last_write_time(failed / "20261215-101400.wav", now - std::chrono::hours(1));
    // A file that is not a .wav must be left alone by retry.
    std::ofstream(failed / "notes.txt") << "not a recording";
    // The first (oldest) recording gets this transcript; the second gets the 200 answer with an
    // error body.
    d.service.add_answer(transcript("Первая запись.", 1));
    // A success status without a transcript (a quota error sent as 200) is no recognition.
    FakeAnswer reject;
    reject.endpoint = "transcriptions";
    reject.status = 200;
    reject.body = R"({"error": {"message": "quota"}})";
    d.service.add_answer(reject);

    const CliRun r = run(d, {"retry"});
    EXPECT_EQ(r.status, cli::EXIT_FAILED);
    EXPECT_EQ(r.out, "Первая запись.\n");
    // Each recording is announced on standard error as "[n/total] name" before its attempt.
    EXPECT_EQ(r.err.rfind("[1/2] 20261215-101500.wav\n[2/2] 20261215-101400.wav\n"
                          "Распознавание не удалось: ответ сервиса неверного формата", 0), 0u) << r.err;
    // A recording that was recognised is deleted; the one that failed stays in the folder.
    EXPECT_FALSE(fs::exists(failed / "20261215-101500.wav"));
    EXPECT_TRUE(fs::exists(failed / "20261215-101400.wav"));
    EXPECT_TRUE(fs::exists(failed / "notes.txt"));

    // Nothing left that the service accepts: the survivor stays again; an empty folder is fine.
    EXPECT_EQ(run(d, {"retry"}).status, cli::EXIT_FAILED);
    // With the folder empty, retry has nothing to do and succeeds.
    fs::remove(failed / "20261215-101400.wav");
    EXPECT_EQ(run(d, {"retry"}).status, cli::EXIT_OK);
}

TEST(Cli, RetrySkipsARecordingTheProgramIsRecognising) {
    DataDir d;
    d.write_config("correction: false\n");
    const fs::path failed = d.dir / "failed";
    fs::create_directories(failed);
    write_wav(failed / "a.wav", 100);
    write_wav(failed / "b.wav", 100);
    // The claim stands in for the running program holding a.wav; it is held until `held` is
    // destroyed at the end of the test, so it covers the whole retry run.
    std::optional<RecordingClaim> held = RecordingClaim::take(failed / "a.wav");
    ASSERT_TRUE(held);

    const CliRun r = run(d, {"retry"});
    EXPECT_EQ(r.status, cli::EXIT_OK);
    EXPECT_EQ(r.out, std::string(voxlet::fake::DEFAULT_TRANSCRIPT) + "\n");  // b alone
    EXPECT_NE(r.err.find("Пропускаю " + (failed / "a.wav").string()), std::string::npos) << r.err;
    // A skipped recording sends nothing: one request, for b.wav only.
    EXPECT_EQ(d.service.requests().size(), 1u);
    EXPECT_TRUE(fs::exists(failed / "a.wav"));
    EXPECT_FALSE(fs::exists(failed / "b.wav"));
}

TEST(Cli, UsageErrors) {
    DataDir d;
    write_wav(d.dir / "ok.wav", 100);
    // Two files named .wav that are not WAV: plain text, and a header cut short after its first
    // four bytes.
    std::ofstream(d.dir / "text.wav") << "just some text, no RIFF header";
    std::ofstream(d.dir / "tiny.wav") << "RIFF";
    struct { const char* name; std::vector<std::string> args; int status; const char* err_has; } cases[] = {
        {"no command", {}, cli::EXIT_USAGE, "voxlet-cli recognize"},
        {"unknown command", {"transcribe"}, cli::EXIT_USAGE, "неизвестная команда «transcribe»"},
        {"recognize without files", {"recognize"}, cli::EXIT_USAGE, "WAV"},
        {"missing file", {"recognize", (d.dir / "ok.wav").string(), (d.dir / "nope.wav").string()},
         cli::EXIT_USAGE, "нет такого файла"},
        {"not a WAV", {"recognize", (d.dir / "text.wav").string()}, cli::EXIT_USAGE, "не читается как WAV-файл"},
        {"truncated header", {"recognize", (d.dir / "tiny.wav").string()}, cli::EXIT_USAGE, "не читается как WAV-файл"},
        {"a folder", {"recognize", d.dir.string()}, cli::EXIT_USAGE, "папка"},
        {"--app without a class", {"recognize", "--app"}, cli::EXIT_USAGE, "после --app"},
        {"--app without files", {"recognize", "--app", "kitty"}, cli::EXIT_USAGE, "WAV"},
        {"retry with arguments", {"retry", "x"}, cli::EXIT_USAGE, "лишние аргументы"},
        {"toggle with arguments", {"toggle", "now"}, cli::EXIT_USAGE, "voxlet-cli toggle: лишние аргументы"},
    };
    // Each case must give its exit status, contain its message fragment on standard error and
    // print nothing on standard output.
    for (const auto& c : cases) {
        const CliRun r = run(d, c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
    }
    // Nothing was sent: arguments are checked before the first request.
    EXPECT_TRUE(d.service.requests().empty());

    // Help goes to standard output and exits OK.
    const CliRun help = run(d, {"--help"});
    EXPECT_EQ(help.status, cli::EXIT_OK);
    EXPECT_NE(help.out.find("voxlet-cli recognize"), std::string::npos);
    EXPECT_NE(help.out.find("voxlet-cli retry"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const CliRun version = run(d, {"--version"});
    EXPECT_EQ(version.status, cli::EXIT_OK);
    EXPECT_EQ(version.out, "voxlet-cli " + std::string(voxlet_version()) + "\n");
    // Only the commands that do work need the data folder.
    for (const auto& [args, needs] : std::vector<std::pair<std::vector<std::string>, bool>>{
             {{}, false}, {{"--help"}, false}, {{"-h"}, false}, {{"--version"}, false},
             {{"recognize", "a.wav"}, true}, {{"retry"}, true}, {{"transcribe"}, true}, {{"status"}, false}, {{"history"}, false}})
        EXPECT_EQ(cli::needs_data_folder(args), needs) << ::testing::PrintToString(args);
}

// The running program's commands, with no session bus to reach it by (the running program
// itself is in the e2e suite).
TEST(Cli, ControlCommandsWithoutAReachableProgramExit3) {
    DataDir d;
    // A bus address pointing at a socket path that does not exist, so connecting to the running
    // program fails.
    const std::string nowhere = "unix:path=" + (d.dir / "no-bus").string();
    testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str());
    // status and history do not need the data folder, but they still need the running program and
    // fail the same way.
    for (const char* command : {"toggle", "start", "stop", "cancel", "status", "settings", "history"}) {
        const CliRun r = run(d, {command});
        EXPECT_EQ(r.status, cli::EXIT_NOT_RUNNING) << command;
        EXPECT_TRUE(r.err.starts_with("Voxlet недоступен: ")) << r.err;
        EXPECT_EQ(r.out, "") << command;
    }
}

TEST(Cli, BrokenSettingsFailWithAMessage) {
    DataDir d;
    // An unclosed YAML flow sequence: loading fails at run time, which exits as a failure rather
    // than a usage error.
    std::ofstream(d.dir / "config.yaml") << "a: [unclosed\n";
    write_wav(d.dir / "ok.wav", 100);
    const CliRun r = run(d, {"recognize", (d.dir / "ok.wav").string()});
    EXPECT_EQ(r.status, cli::EXIT_FAILED);
    EXPECT_NE(r.err.find("Не удалось загрузить настройки: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace murmel
