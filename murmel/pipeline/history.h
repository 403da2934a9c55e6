#pragma once
// The history log (history.jsonl): one JSON object per line, appended, never rewritten. The
// line is built by hand so its bytes are exactly {"ts": …, "sec": …, "raw": …, "final": …}.
// Safe on any thread; concurrent appends never interleave (one write() per line, O_APPEND).

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace murmel {

/// Appends s as the body of a JSON string: \" \\ \b \f \n \r \t, other controls as \u00xx
/// (lower-case hex), every other byte as itself (UTF-8 stays readable).
void append_json_string_body(std::string& out, std::string_view s);

/// Local time of `when`, formatted "%Y-%m-%d %H:%M:%S".
std::string history_timestamp(std::time_t when);

/// The whole line, ending line break included.
std::string history_line(std::string_view ts, std::int64_t sec, std::string_view raw,
                         std::string_view final_text);

/// Recording length in whole seconds from a WAV file's size: (size - 44, at least 0) / 32000,
/// rounded half to even.
std::int64_t audio_seconds_from_size(std::uintmax_t file_size);

/// audio_seconds_from_size of the file's size; 0 when the size cannot be read.
std::int64_t audio_seconds(const std::filesystem::path& wav_path) noexcept;

/// Appends `line` to the file with a single write() on a descriptor opened for appending
/// (created 0600 when missing: the user's words are theirs alone). Returns false on any failure; never throws.
bool append_line(const std::filesystem::path& path, std::string_view line) noexcept;

}  // namespace murmel
