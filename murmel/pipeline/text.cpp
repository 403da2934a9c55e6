#include "murmel/pipeline/text.h"

#include <stdexcept>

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

// Decodes the code point at byte offset i and advances i; an invalid sequence yields U+FFFD and
// advances by one byte.
char32_t next(std::string_view s, std::size_t& i) {
    auto idx = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(idx);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

}  // namespace

std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) next(s, i);
    return n;
}

std::string prefix(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) next(s, i);
    return std::string(s.substr(0, i));
}

bool is_space(char32_t c) {
    return (c >= 0x1C && c <= 0x1F) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t i = begin;
        if (!is_space(next(s, i))) break;
        begin = i;
    }
    std::size_t end = begin;  // one past the last non-space code point
    for (std::size_t i = begin; i < s.size();) {
        if (!is_space(next(s, i))) end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

std::string to_lower(std::string_view s) {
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
    return U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status);
}

bool Regex::search(std::string_view s) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = to_icu(s);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    return U_SUCCESS(status) && m->find(status) && U_SUCCESS(status);
}

}  // namespace murmel::text
