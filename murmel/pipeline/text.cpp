/*
 * UTF-8 helpers that count and cut by code points, decoding with ICU's U8_NEXT and U8_PREV macros
 * directly on the bytes. Case mapping runs ICU's CaseMap on UTF-8 and falls back to a UTF-16
 * UnicodeString only when that call reports an error. Regex compiles its pattern once in the
 * constructor; each match call converts the input to UTF-16 and builds its own matcher, so the
 * pattern itself is never changed after construction.
 */
#include "murmel/pipeline/text.h"

#include <stdexcept>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace murmel::text {

namespace {

icu::UnicodeString to_icu(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string from_icu(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

// U8_NEXT reads from idx, moves it past the sequence (or past the bytes it rejected) and sets c
// below zero for an ill-formed one, so a caller looping on i always makes progress, even on bad
// input.
std::optional<char32_t> decode_next(std::string_view s, std::size_t& i) {
    auto idx = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(idx);
    if (c < 0) return std::nullopt;
    return static_cast<char32_t>(c);
}

char32_t next_code_point(std::string_view s, std::size_t& i) { return decode_next(s, i).value_or(U'\uFFFD'); }

std::size_t length(std::string_view s) {
    std::size_t n = 0;
    // Each call advances i by at least one byte, so a stray byte counts as one code point:
    // "a\xFFb" has length 3.
    for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
    return n;
}

std::string prefix(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // i stops on a code point boundary, so the cut never splits a multi-byte sequence: for n = 2
    // on "äbc" the result is the first three bytes, "äb".
    for (std::size_t k = 0; k < n && i < s.size(); ++k) next_code_point(s, i);
    return std::string(s.substr(0, i));
}

bool is_space(char32_t c) {
    // Fast answers for the common letters: below U+1680 the only white space outside ASCII is
    // U+0085 and U+00A0, so Latin and Cyrillic text never reaches the property lookup.
    if (c < 0x80) return c == U' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    if (c < 0x1680) return c == 0x85 || c == 0xA0;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_view(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t i = begin;
        if (!is_space(next_code_point(s, i))) break;
        begin = i;
    }
    // The end is found scanning backwards, so a long text is not walked twice.
    auto end = static_cast<int32_t>(s.size());
    const auto b = static_cast<int32_t>(begin);
    while (end > b) {
        int32_t i = end;
        UChar32 c = 0;
        // U8_PREV is bounded by b, the end of the leading white space, so the backward scan never
        // steps into bytes the forward scan already dropped; an ill-formed sequence ends the trim
        // and stays in the result.
        U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), b, i, c);
        if (c < 0 || !is_space(static_cast<char32_t>(c))) break;
        end = i;
    }
    return s.substr(begin, static_cast<std::size_t>(end) - begin);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::string normalize_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // A CR followed by LF becomes one LF, and a lone CR also becomes one LF: "a\r\r\nb"
            // gives "a\n\nb".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string recognised(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size() && count < MAX_RECOGNISED_CODE_POINTS;) {
        const std::size_t at = i;
        const char32_t c = next_code_point(s, i);
        // Dropped characters do not count toward the limit, so the result holds up to
        // MAX_RECOGNISED_CODE_POINTS kept code points; an invalid sequence keeps its original
        // bytes, because the bytes between at and i are copied rather than U+FFFD.
        if ((c < 0x20 && c != U'\t' && c != U'\n') || c == 0x7F) continue;
        out.append(s.substr(at, i - at));
        ++count;
    }
    return out;
}

std::string fold_case(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink,
                           nullptr, status);
    // On failure the partly written output is discarded and the text is folded again through
    // UTF-16.
    if (U_SUCCESS(status)) return out;
    icu::UnicodeString u = to_icu(s);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return from_icu(u);
}

std::string to_lower(std::string_view s) {
    // Straight on UTF-8, without a round trip through UTF-16.
    std::string out;
    out.reserve(s.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale id names ICU's root locale, the same one the fallback below uses, so the
    // result does not depend on the user's locale.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink,
                              nullptr, status);
    if (U_SUCCESS(status)) return out;
    icu::UnicodeString u = to_icu(s);
    u.toLower(icu::Locale::getRoot());
    return from_icu(u);
}

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern, bool case_insensitive) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error{};
    const uint32_t flags = case_insensitive ? static_cast<uint32_t>(UREGEX_CASE_INSENSITIVE) : 0U;
    impl_->pattern.reset(icu::RegexPattern::compile(to_icu(pattern), flags, parse_error, status));
    if (U_FAILURE(status)) {
        throw std::invalid_argument(std::string("bad regular expression: ") + u_errorName(status));
    }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::full_match(std::string_view s) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = to_icu(s);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    // Any ICU error, whether on creating the matcher or while matching, gives false instead of an
    // exception.
    return U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status);
}

bool Regex::search(std::string_view s) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = to_icu(s);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    return U_SUCCESS(status) && m->find(status) && U_SUCCESS(status);
}

}  // namespace murmel::text
