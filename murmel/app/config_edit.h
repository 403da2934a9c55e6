#pragma once
// In-place edits of single lines of config.yaml (the menu's correction and hotkey choices) and
// the atomic replacement of a settings file. The rest of the text, comments included, is kept;
// CR LF and lone CR line ends are read as line breaks and written back as LF.
//
// Threads: plain functions; the menu commands call them on the main thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace murmel {

/// The text with every CR LF and every lone CR turned into LF.
std::string normalize_line_ends(std::string_view text);

/// Every top-level "correction: true" or "correction: false" line gets the new value in that
/// place; the rest of each such line (a comment) stays. Lines where the parser does not read
/// that key with that plain one-line value (inside a quoted or block text, with a continuation
/// line, "correction: trueish") are left alone, as is a text that does not parse: the edit never
/// changes what another key reads.
std::string set_correction_line(std::string_view text, bool enabled);

/// Every top-level "hotkey: <value>" line with a plain one-line value gets "hotkey: " + kind in
/// place of the value; the rest of the line (a comment) stays. Other lines are left alone as
/// for set_correction_line.
std::string set_hotkey_line(std::string_view text, std::string_view kind);

/// Reads a whole file as bytes; throws std::runtime_error naming the file when it cannot.
std::string read_text_file(const std::filesystem::path& path);

/// Replaces the file's content atomically: a temporary file in the same folder, flushed to disk,
/// then renamed over the target. An existing file keeps its permission bits (a symbolic link
/// keeps pointing at the file it names); a new file gets 0600. Throws
/// std::runtime_error naming the file; the target is untouched on failure.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

/// config.yaml edit: reads the file, normalises line ends, applies `edit` and writes the result
/// back atomically when it differs from the bytes that were read.
template <class Edit>
void edit_config_file(const std::filesystem::path& path, Edit&& edit) {
    const std::string original = read_text_file(path);
    const std::string edited = edit(normalize_line_ends(original));
    if (edited != original) write_file_atomically(path, edited);
}

}  // namespace murmel
