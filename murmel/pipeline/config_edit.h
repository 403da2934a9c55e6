#pragma once
// In-place edits of single lines of config.yaml (the menu's correction and hotkey choices) and
// the atomic replacement of a settings file (refused when the file is read-only). The rest of the text, comments included, is kept;
// CR LF and lone CR line ends are read as line breaks and written back as LF.
//
// Threads: plain functions; the menu commands call them on the main thread.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "murmel/pipeline/config.h"
#include "murmel/pipeline/value.h"

namespace murmel {

/// The text with every CR LF and every lone CR turned into LF.
std::string normalize_line_ends(std::string_view text);

/// Every top-level line of `key` ("name:" at the start of the line) gets `value` in place of its
/// old value; its comment and the rest of the text stay. Without such a line, "name: value" is
/// appended at the end. The text is returned unchanged when any line of the key has a value that
/// does not stand whole on it (a block, a continuation line, a tag or anchor, a quoted text over
/// several lines), the text is not a mapping, or any other key would read otherwise after the
/// edit (the loader's leniency can tie how a line reads to the lines after it): the edit never
/// changes what another key reads.
/// Throws like Config::read when the table refuses `value`.
std::string set_config_line(std::string_view text, Config::Key key, const Value& value);

/// Reads a whole file as bytes; throws std::runtime_error naming the file when it cannot.
std::string read_text_file(const std::filesystem::path& path);

/// files::write_atomically with its failure said in Russian: std::runtime_error naming the file;
/// the target is untouched on failure.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

/// Writes one setting into config.yaml so that the next load reads `value`: checks the value
/// against the settings table, reads the file, normalises line ends, rewrites or appends the
/// key's line, checks that the edited text reads as the new value, replaces the file (when
/// anything changed) and reads it back to check again. Throws std::runtime_error with the cause
/// in Russian (for a value the table refuses, its message); the file is untouched on failure.
void write_setting(const std::filesystem::path& path, Config::Key key, const Value& value);

/// One setting's new value.
using SettingChange = std::pair<Config::Key, Value>;

/// write_setting for several settings at once, in one replacement of the file: every other line
/// (comments, order, keys the program does not read) stays as the file holds it now.
void write_settings(const std::filesystem::path& path, std::span<const SettingChange> changes);

}  // namespace murmel
