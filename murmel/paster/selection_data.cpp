/*
 * Builds, without any X call, the target/bytes list an X selection owner serves. A text offer
 * holds the text as UTF8_STRING, as text/plain;charset=utf-8 and as a Latin-1 STRING, plus empty
 * concealment marks when marked. Restored contents copy another owner's data targets, keeping the
 * first of each. targets() and convert() answer from that list, with TEXT served from the UTF-8
 * bytes, and is_text_read decides which requests count as reading the offered text.
 * targets_to_keep orders another owner's targets for reading, and ContentsBudget caps the bytes
 * kept.
 */
#include "murmel/paster/selection_data.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace murmel {
namespace {

// Never stored by text(); targets() and convert() serve it from UTF8_STRING instead.
constexpr const char* TEXT_TARGET = "TEXT";

// Thirteen names excluded as data, both when contents() copies an item and when targets_to_keep
// picks what to read.
constexpr std::array<std::string_view, 13> META_TARGETS = {
    "TARGETS",          "MULTIPLE",        "TIMESTAMP",     "DELETE",    "SAVE_TARGETS",
    "INSERT_SELECTION", "INSERT_PROPERTY", "CLIENT_WINDOW", "HOST_NAME", "LENGTH",
    "LIST_LENGTH",      "PROCESS",         "TASK"};

// The six names treated as text; is_text_read uses them, and targets_to_keep uses them to read
// text first.
bool is_text_target(std::string_view target) {
    return target == UTF8_TARGET || target == MIME_TEXT_TARGET || target == LATIN1_TARGET ||
           target == TEXT_TARGET || target == "text/plain" || target == "COMPOUND_TEXT";
}

// A linear search returning the first match, or nullptr. The pointer refers into `item` and stays
// valid only while it is unchanged.
const std::string* find(const ClipItem& item, std::string_view target) {
    for (const auto& [t, bytes] : item)
        if (t == target) return &bytes;
    return nullptr;
}

}  // namespace

SelectionData SelectionData::text(const std::string& text, bool marked) {
    SelectionData d;
    d._is_text_offer = true;
    // The Latin-1 copy is lossy: "é" keeps its byte 0xE9, while "€" becomes '?'.
    d._item = {{UTF8_TARGET, text}, {MIME_TEXT_TARGET, text}, {LATIN1_TARGET, latin1_from_utf8(text)}};
    if (marked) {
        d._item.emplace_back(TRANSIENT, "");
        d._item.emplace_back(CONCEALED, "");
        d._item.emplace_back(PASSWORD_HINT_TARGET, "secret");
    }
    return d;
}

// Meta targets and later duplicates are dropped, so the first entry per target wins.
// _is_text_offer stays false, so no read of restored contents counts as a receipt.
SelectionData SelectionData::contents(const ClipItem& item) {
    SelectionData d;
    for (const auto& entry : item)
        if (!is_meta_target(entry.first) && !find(d._item, entry.first)) d._item.push_back(entry);
    return d;
}

std::vector<std::string> SelectionData::targets() const {
    std::vector<std::string> out;
    for (const auto& entry : _item) out.push_back(entry.first);
    // TEXT is added last only when UTF8_STRING is served and TEXT is not already an entry.
    if (find(_item, UTF8_TARGET) && !find(_item, TEXT_TARGET)) out.emplace_back(TEXT_TARGET);
    return out;
}

std::optional<TargetData> SelectionData::convert(const std::string& target) const {
    // Each target's property has the target's own type, as owners conventionally answer.
    if (const std::string* bytes = find(_item, target)) return TargetData{target, *bytes};
    // Reached only when no stored TEXT entry exists. The answer is typed UTF8_STRING, not TEXT.
    if (target == TEXT_TARGET)
        if (const std::string* utf8 = find(_item, UTF8_TARGET)) return TargetData{UTF8_TARGET, *utf8};
    return std::nullopt;
}

// On a marked offer, a TRANSIENT request is served but is not text, and COMPOUND_TEXT is text but
// not served; neither counts as a read.
bool SelectionData::is_text_read(const std::string& target) const {
    return _is_text_offer && is_text_target(target) && convert(target).has_value();
}

// UTF8_STRING is preferred, then the MIME text, then Latin-1 converted back to UTF-8.
std::optional<std::string> SelectionData::plain_text() const {
    if (const std::string* utf8 = find(_item, UTF8_TARGET)) return *utf8;
    if (const std::string* mime = find(_item, MIME_TEXT_TARGET)) return *mime;
    if (const std::string* latin1 = find(_item, LATIN1_TARGET)) return utf8_from_latin1(*latin1);
    return std::nullopt;
}

// Decodes one UTF-8 sequence at a time. "é" (C3 A9) has length 2, and code = 0xC3 & 0x1F = 3, then
// (3 << 6) | 0x29 = 0xE9, written as one byte.
std::string latin1_from_utf8(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
        // is 4. A stray continuation byte or 0xF8 and above gives 0.
        int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A bad lead byte or a sequence cut off by the end becomes '?', and only that one byte is
        // consumed.
        if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) {
            out += '?';
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits: the mask is 0x1F for length 2, 0x0F for 3 and 0x07
        // for 4.
        unsigned code = length == 1 ? c : c & (0xFFu >> (length + 1));
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            ok = ok && (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // After a bad continuation byte only the lead is consumed, so the following bytes are
        // decoded again on their own.
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        out += code <= 0xFF ? static_cast<char>(code) : '?';
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// Never fails. Bytes below 0x80 are copied; each other byte becomes two, e.g. 0xE9 becomes C3 A9,
// so the output is at most twice the input.
std::string utf8_from_latin1(const std::string& latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool is_meta_target(const std::string& target) {
    return std::find(META_TARGETS.begin(), META_TARGETS.end(), target) != META_TARGETS.end();
}

// Skips meta targets, TEXT, COMPOUND_TEXT and repeats, then puts text targets first in advertised
// order. ["TARGETS","image/png","UTF8_STRING","TEXT","image/png"] gives
// ["UTF8_STRING","image/png"].
std::vector<std::string> targets_to_keep(const std::vector<std::string>& advertised) {
    std::vector<std::string> text, other;
    for (const auto& t : advertised) {
        // TEXT and COMPOUND_TEXT answer in an encoding of the owner's choice: TEXT is served
        // from UTF8_STRING again, COMPOUND_TEXT is not kept.
        if (is_meta_target(t) || t == TEXT_TARGET || t == "COMPOUND_TEXT" ||
            std::find(text.begin(), text.end(), t) != text.end() ||
            std::find(other.begin(), other.end(), t) != other.end())
            continue;
        (is_text_target(t) ? text : other).push_back(t);
    }
    text.insert(text.end(), other.begin(), other.end());
    return text;
}

// All or nothing. With a cap of 10: take(6) succeeds leaving 4, take(5) fails leaving 4, take(4)
// succeeds leaving 0. take(0) always succeeds.
bool ContentsBudget::take(std::size_t bytes) {
    if (bytes > _left) return false;
    _left -= bytes;
    return true;
}

}  // namespace murmel
