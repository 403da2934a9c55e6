// Reading the history back newest first in chunks, and removing one entry with the rest of the
// file kept byte for byte.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "murmel/pipeline/history.h"
#include "murmel/pipeline/history_reader.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string line_of(int i) {
    return history_line("2026-12-15 10:00:" + std::to_string(10 + i % 50), i, "raw " + std::to_string(i),
                        "Текст номер " + std::to_string(i));
}

std::vector<HistoryEntry> read_all(const fs::path& path, std::size_t chunk_bytes, std::size_t per_call) {
    HistoryReader reader(path, chunk_bytes);
    std::vector<HistoryEntry> all;
    for (auto batch = reader.next(per_call); !batch.empty(); batch = reader.next(per_call)) {
        EXPECT_LE(batch.size(), per_call);
        all.insert(all.end(), batch.begin(), batch.end());
    }
    EXPECT_TRUE(reader.done());
    return all;
}

TEST(HistoryReader, NewestFirstWhateverTheChunkSize) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 40; ++i) content += line_of(i);
    write_file(dir / "history.jsonl", content);
    // Chunks smaller than a line, around a line, and the whole file at once.
    for (const std::size_t chunk : {7u, 60u, 101u, 4096u, 1u << 20}) {
        for (const std::size_t per_call : {1u, 3u, 100u}) {
            const auto all = read_all(dir / "history.jsonl", chunk, per_call);
            ASSERT_EQ(all.size(), 40u) << chunk << "/" << per_call;
            for (int i = 0; i < 40; ++i) {
                const HistoryEntry& e = all[static_cast<std::size_t>(39 - i)];
                EXPECT_EQ(e.text, "Текст номер " + std::to_string(i));
                // The offset and length point at the entry's own line.
                EXPECT_EQ(content.substr(e.offset, e.length), line_of(i));
            }
        }
    }
}

TEST(HistoryReader, SkipsWhatIsNotAnEntryAndReadsAMissingFileAsEmpty) {
    TempDir dir;
    EXPECT_TRUE(HistoryReader(dir / "none.jsonl").next(10).empty());
    // A broken line, an empty one, a final text missing (the raw one stands in), no text at all,
    // a last line without its line break.
    write_file(dir / "h.jsonl", line_of(1) + "not json\n\n" +
                                    R"({"ts": "t2", "sec": 1, "raw": "сырой", "final": ""})" "\n" +
                                    R"({"ts": "t3", "raw": "", "final": ""})" "\n[1,2]\n" +
                                    R"({"ts": "t4", "final": "последняя"})");
    const auto all = read_all(dir / "h.jsonl", 16, 10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].text, "последняя");
    EXPECT_EQ(all[0].ts, "t4");
    EXPECT_EQ(all[1].text, "сырой");
    EXPECT_EQ(all[2].text, "Текст номер 1");
}

TEST(HistoryReader, SeesTheFileAsItWasWhenOpened) {
    TempDir dir;
    write_file(dir / "h.jsonl", line_of(1) + line_of(2));
    HistoryReader reader(dir / "h.jsonl", 64);
    ASSERT_TRUE(append_line(dir / "h.jsonl", line_of(3)));
    const auto batch = reader.next(10);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].text, "Текст номер 2");
}

TEST(HistoryRemove, OnlyThatLineGoesAndTheModeStays) {
    TempDir dir;
    const fs::path path = dir / "history.jsonl";
    std::string content;
    for (int i = 0; i < 5; ++i) content += line_of(i);
    write_file(path, content);
    ::chmod(path.c_str(), 0600);
    const auto all = read_all(path, 4096, 10);
    ASSERT_EQ(all.size(), 5u);

    // The middle one, then the newest, then the oldest: each time the rest is byte-identical.
    for (const int i : {2, 4, 0}) {
        const HistoryEntry& e = all[static_cast<std::size_t>(4 - i)];
        const std::string before = read_file(path);
        // Offsets read before earlier removals are stale now: the line is found by its bytes.
        ASSERT_EQ(remove_history_entry(path, e), RemoveOutcome::removed) << i;
        const std::size_t at = before.find(line_of(i));
        EXPECT_EQ(read_file(path), before.substr(0, at) + before.substr(at + line_of(i).size())) << i;
    }
    EXPECT_EQ(read_file(path), line_of(1) + line_of(3));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Gone already: nothing changes.
    EXPECT_EQ(remove_history_entry(path, all[2]), RemoveOutcome::not_found);
    EXPECT_EQ(read_file(path), line_of(1) + line_of(3));
    EXPECT_EQ(remove_history_entry(dir / "missing.jsonl", all[2]), RemoveOutcome::not_found);
}

TEST(HistoryRemove, OfTwoEqualLinesTheOneAtTheEntrysPlace) {
    TempDir dir;
    const fs::path path = dir / "h.jsonl";
    const std::string same = line_of(7);
    write_file(path, same + line_of(1) + same);
    const auto all = read_all(path, 4096, 10);
    ASSERT_EQ(all.size(), 3u);
    ASSERT_EQ(remove_history_entry(path, all[0]), RemoveOutcome::removed);  // the newest copy
    EXPECT_EQ(read_file(path), same + line_of(1));
}

TEST(HistoryRemove, AReadOnlyFileIsLeftAsItIs) {
    TempDir dir;
    const fs::path path = dir / "h.jsonl";
    write_file(path, line_of(1) + line_of(2));
    const auto all = read_all(path, 4096, 10);
    ::chmod(path.c_str(), 0400);
    EXPECT_THROW(remove_history_entry(path, all[0]), files::WriteError);
    EXPECT_EQ(read_file(path), line_of(1) + line_of(2));
}

}  // namespace
}  // namespace murmel
