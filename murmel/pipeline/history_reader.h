#pragma once
// Reading history.jsonl back for the history window: newest first, in chunks read from the end of
// the file, so the first rows of a large history show before the rest is read. And removing one
// entry, atomically, every other byte of the file kept as it was.
//
// A line that is not a JSON object with "ts" and "final" (or "raw") is skipped, never fatal: the
// file is the user's and may be edited by hand.
//
// Threads: a HistoryReader belongs to one thread; remove_history_entry is safe on any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "murmel/base/files.h"

namespace murmel {

/// One dictation of the history, with where its line sits in the file.
struct HistoryEntry {
    std::string ts;         ///< as written ("2026-12-15 10:15:00")
    std::string text;       ///< the final text; the raw one when the final is empty
    std::uint64_t offset = 0;  ///< of the line's first byte
    std::uint32_t length = 0;  ///< of the line, its line break included
    std::uint64_t digest = 0;  ///< of the line's bytes: tells the same line from another one
};

/// The line's digest as HistoryEntry::digest holds it.
std::uint64_t history_line_digest(std::string_view line);

class HistoryReader {
public:
    /// Opens the file and notes its size: lines appended later are not read (a missing file reads
    /// as empty). Throws std::system_error when it exists but cannot be opened.
    explicit HistoryReader(const std::filesystem::path& path, std::size_t chunk_bytes = 256 * 1024);

    /// Up to `max_entries` further entries, newest first; empty once the file's start is reached.
    /// Throws std::system_error when reading fails.
    std::vector<HistoryEntry> next(std::size_t max_entries);
    bool done() const { return pending_.empty() && position_ == 0 && lines_.empty(); }

private:
    /// Reads one more chunk backwards into lines_.
    void _read_chunk();

    files::Fd fd_;
    std::size_t chunk_bytes_;
    std::uint64_t position_ = 0;  ///< bytes before this offset are still unread
    std::string pending_;         ///< the start of a line whose beginning lies before position_
    struct Line {
        std::uint64_t offset;
        std::string bytes;
    };
    std::vector<Line> lines_;  ///< read but not yet handed out, oldest first (taken from the back)
};

/// Whether the entry was found to remove.
enum class RemoveOutcome { removed, not_found };

/// Removes the entry's line from the file: at its offset when the bytes there are still that line,
/// else the line with the same bytes nearest to it (an earlier removal moved it). The file is
/// replaced atomically (files::write_atomically); lines appended meanwhile are carried over.
/// Throws files::WriteError or std::system_error when the file cannot be read or written.
RemoveOutcome remove_history_entry(const std::filesystem::path& path, const HistoryEntry& entry);

}  // namespace murmel
