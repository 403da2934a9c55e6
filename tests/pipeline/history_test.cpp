// The history line's bytes, the recording length, and whole-line appends under concurrency.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "murmel/pipeline/history.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

TEST(HistoryLine, ExactBytes) {
    const std::string raw = std::string("a\tb\nc") + '\x01' + "\"q\" \\ Привет\b\f\r\x1f\x7f";
    EXPECT_EQ(history_line("2026-12-15 10:15:00", 2, raw, "Итог"),
              "{\"ts\": \"2026-12-15 10:15:00\", \"sec\": 2, \"raw\": "
              "\"a\\tb\\nc\\u0001\\\"q\\\" \\\\ Привет\\b\\f\\r\\u001f\x7f\", "
              "\"final\": \"Итог\"}\n");
    EXPECT_EQ(history_line("t", 0, "", ""), "{\"ts\": \"t\", \"sec\": 0, \"raw\": \"\", \"final\": \"\"}\n");
    // Whatever the text, the line is one valid JSON object that reads back as written.
    const auto j = nlohmann::json::parse(history_line("t", 7, raw, "x"));
    EXPECT_EQ(j["raw"], raw);
    EXPECT_EQ(j["sec"], 7);
}

TEST(HistoryLine, LocalTimestampFormat) {
    // TZ is saved here and restored at the end so later tests see the original zone. tzset is
    // called after each change so local time conversion picks it up.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Moscow", 1);  // UTC+3 all year since 2014
    ::tzset();
    EXPECT_EQ(history_timestamp(1'781'507'700), "2026-06-15 10:15:00");
    EXPECT_EQ(history_timestamp(1'767'218'405), "2026-01-01 01:00:05");
    if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
}

// The cases fit seconds = (size − 44) / 32000 rounded half to even, with sizes up to 44 giving 0.
// So 16000 (0.5) gives 0, 48000 (1.5) gives 2, 80000 (2.5) gives 2 and 112000 (3.5) gives 4.
TEST(AudioSeconds, RoundsHalfToEvenFromTheFileSize) {
    struct { std::uintmax_t size; std::int64_t sec; } cases[] = {
        {0, 0}, {40, 0}, {44, 0}, {44 + 16000, 0}, {44 + 16001, 1}, {44 + 48000, 2},
        {44 + 80000, 2}, {44 + 112000, 4}, {44 + 32000 * 600, 600},
    };
    for (const auto& c : cases) EXPECT_EQ(audio_seconds_from_size(c.size), c.sec) << c.size;

    const testing::TempDir dir;
    const fs::path wav = dir / "a.wav";
    testing::write_file(wav, std::string(44 + 48000, '\0'));
    EXPECT_EQ(audio_seconds(wav), 2);
    // A missing file counts as zero seconds rather than an error.
    EXPECT_EQ(audio_seconds(dir / "missing.wav"), 0);
}

TEST(AppendLine, FailureIsReportedNotThrown) {
    // A missing directory and a path that is a directory both return false instead of throwing.
    EXPECT_FALSE(append_line("/nonexistent-voxlet-dir/history.jsonl", "x\n"));
    const testing::TempDir dir;
    EXPECT_FALSE(append_line(dir.path(), "x\n"));  // a folder cannot be opened for writing
}

TEST(AppendLine, ConcurrentAppendsKeepWholeLines) {
    const testing::TempDir dir;
    const fs::path file = dir / "history.jsonl";
    testing::write_file(file, history_line("old", 1, "before", "before"));
    constexpr int THREADS = 8;
    constexpr int LINES = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // Eight threads append 1000 lines each to the same file, on top of one line already there.
        threads.emplace_back([&, t] {
            // Long enough that a torn write would show.
            const std::string text = std::string(300, static_cast<char>('a' + t)) + " ёж";
            for (int i = 0; i < LINES; ++i) {
                append_line(file, history_line("ts", t, text, std::to_string(i)));
            }
        });
    }
    for (auto& th : threads) th.join();

    const auto lines = testing::read_lines(file);
    ASSERT_EQ(lines.size(), 1u + THREADS * LINES);
    EXPECT_EQ(lines[0], "{\"ts\": \"old\", \"sec\": 1, \"raw\": \"before\", \"final\": \"before\"}");
    // sec holds the thread index and final holds the loop counter, so 8000 distinct pairs prove
    // that no line was lost or duplicated.
    std::set<std::pair<int, std::string>> seen;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto j = nlohmann::json::parse(lines[i]);  // a torn line would not parse
        const int t = j["sec"].get<int>();
        EXPECT_EQ(j["raw"], std::string(300, static_cast<char>('a' + t)) + " ёж");
        seen.emplace(t, j["final"].get<std::string>());
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(THREADS * LINES));
}

}  // namespace
}  // namespace murmel
