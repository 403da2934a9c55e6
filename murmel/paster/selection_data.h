#pragma once
// What the X11 clipboard owner serves, without any X call: the targets of a text offer (the text
// in its encodings and the concealment marks) or of restored contents, the answer for each
// target, which requests count as the target reading the text, and which targets of another
// owner are worth keeping for a restore.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "murmel/paster/paster.h"

namespace murmel {

/// UTF-8 text targets, in order of preference.
inline constexpr const char* UTF8_TARGET = "UTF8_STRING";
inline constexpr const char* MIME_TEXT_TARGET = "text/plain;charset=utf-8";
/// Latin-1 (ICCCM); characters outside it become '?'.
inline constexpr const char* LATIN1_TARGET = "STRING";
/// Linux clipboard managers (Klipper and those following it) skip entries with this set to "secret".
inline constexpr const char* PASSWORD_HINT_TARGET = "x-kde-passwordManagerHint";

/// One answer to a conversion request: the property's type and bytes (8-bit format).
struct TargetData {
    std::string type;
    std::string bytes;
};

/// The data of one selection as its owner serves it. Immutable after construction.
class SelectionData {
public:
    /// `text` with its text targets, and the marks when `marked`.
    static SelectionData text(const std::string& text, bool marked);
    /// The (target, bytes) pairs of a ClipItem, served as they are.
    static SelectionData contents(const ClipItem& item);

    /// The data targets, without TARGETS, TIMESTAMP and the like (the owner adds those).
    std::vector<std::string> targets() const;
    /// The answer for `target`, or none when it is not served.
    std::optional<TargetData> convert(const std::string& target) const;
    /// True when a request for `target` reads the text of a text offer (the paste's receipt).
    bool is_text_read(const std::string& target) const;
    /// The plain text, if any target carries one.
    std::optional<std::string> plain_text() const;
    /// The contents as a ClipItem (for a read of the selection while this process owns it).
    const ClipItem& item() const { return _item; }

private:
    ClipItem _item;  // served targets (TEXT answered from UTF8_STRING)
    bool _is_text_offer = false;
};

/// UTF-8 to Latin-1; characters outside Latin-1 and malformed bytes become '?'.
std::string latin1_from_utf8(const std::string& utf8);
/// Latin-1 to UTF-8.
std::string utf8_from_latin1(const std::string& latin1);

/// True for the targets that describe the selection or act on it (TARGETS, MULTIPLE,
/// TIMESTAMP, DELETE, SAVE_TARGETS, INSERT_*, ...) rather than carry data.
bool is_meta_target(const std::string& target);

/// Which of another owner's targets to read for a restore, in read order: the data targets of
/// `advertised`, text ones first, each once.
std::vector<std::string> targets_to_keep(const std::vector<std::string>& advertised);

/// Adds target by target while the total stays within `cap` bytes; false (nothing added) for a
/// target that would exceed it.
class ContentsBudget {
public:
    explicit ContentsBudget(std::size_t cap) : _left(cap) {}
    bool take(std::size_t bytes);
    std::size_t left() const { return _left; }

private:
    std::size_t _left;
};

/// The cap on what a restore keeps of the previous contents.
inline constexpr std::size_t RESTORE_CAP_BYTES = 64u << 20;

}  // namespace murmel
