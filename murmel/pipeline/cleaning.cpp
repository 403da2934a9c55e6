#include "murmel/pipeline/cleaning.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utf8.h>

namespace murmel {

namespace {

// White space as the program counts it: Unicode White_Space plus U+001C..U+001F.
#define VOXLET_WS "\\p{White_Space}\\x{1C}-\\x{1F}"

// One alternative per stock phrase; the phrases with free text after them allow at most that
// many further characters (code points, no line feed) before the closing tail.
constexpr const char* HALLUCINATION_PATTERN =
    "(?:"
    "продолжение следует"
    "|спасибо за просмотр"
    "|подписывайтесь(?: на(?: мой)? канал)?"
    "|ставьте лайк[\\p{L}\\p{Nd}_]*"
    "|(?:ваши )?вопросы,? задавайте в комментариях"
    "|ваши комментарии[^\\n]{0,80}"
    "|не забудьте подписаться[^\\n]{0,40}"
    "|пишите в комментариях"
    "|всем добра, до новых встреч"
    "|субтитры[^\\n]{0,40}"
    "|редактор субтитров[^\\n]{0,40}"
    "|до новых встреч"
    ")[.!?…" VOXLET_WS "]*";

#undef VOXLET_WS

bool is_sentence_end(char32_t c) {
    return c == U'.' || c == U'!' || c == U'?' || c == U'…';
}

// text::is_space with a fast answer for the common letters: below U+1680 the only white space
// outside ASCII is U+0085 and U+00A0, so Cyrillic never reaches the property lookup.
bool space(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    if (c < 0x1680) return c == 0x85 || c == 0xA0;
    return text::is_space(c);
}

// Decodes the code point at byte offset i and advances i (invalid bytes: U+FFFD, one byte).
char32_t next_cp(std::string_view s, std::size_t& i) {
    auto idx = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(idx);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Full lower case straight on UTF-8 (root locale, as text::to_lower), without the round trip
// through UTF-16: the comparison key of every sentence of a long transcript.
std::string lower_key(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())),
                              sink, nullptr, status);
    return U_SUCCESS(status) ? out : text::to_lower(s);
}

// s without white space at either end; the end is found scanning backwards.
std::string_view trim_view(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t i = begin;
        if (!space(next_cp(s, i))) break;
        begin = i;
    }
    auto end = static_cast<int32_t>(s.size());
    const auto b = static_cast<int32_t>(begin);
    while (end > b) {
        int32_t i = end;
        UChar32 c = 0;
        U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), b, i, c);
        if (c < 0 || !space(static_cast<char32_t>(c))) break;
        end = i;
    }
    return s.substr(begin, static_cast<std::size_t>(end) - begin);
}

}  // namespace

const text::Regex HALLUCINATION_SENT{HALLUCINATION_PATTERN};

bool is_junk_sentence(std::string_view sentence) {
    return HALLUCINATION_SENT.full_match(trim_view(sentence));
}

std::vector<std::string_view> split_sentences(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    char32_t prev = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const char32_t c = next_cp(s, i);
        if (space(c) && is_sentence_end(prev)) {
            out.push_back(s.substr(start, at - start));
            // Drop the whole white-space run.
            std::size_t j = i;
            while (j < s.size()) {
                std::size_t k = j;
                if (!space(next_cp(s, k))) break;
                j = k;
            }
            i = j;
            start = j;
            prev = 0;
            continue;
        }
        prev = c;
    }
    out.push_back(s.substr(start));
    return out;
}

std::string clean_transcript(std::string_view input) {
    const std::vector<std::string_view> sentences = split_sentences(trim_view(input));

    std::vector<std::string_view> kept;
    kept.reserve(sentences.size());
    std::string last_key;
    for (const std::string_view sentence : sentences) {
        const std::string_view t = trim_view(sentence);
        std::string key = lower_key(t);
        if (!kept.empty() && key == last_key) continue;
        kept.push_back(t);
        last_key = std::move(key);
    }

    std::size_t end = kept.size();
    while (end > 0 && HALLUCINATION_SENT.full_match(kept[end - 1])) --end;
    std::size_t begin = 0;
    while (begin < end && HALLUCINATION_SENT.full_match(kept[begin])) ++begin;

    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin) out += ' ';
        out += kept[i];
    }
    return std::string(trim_view(out));
}

std::string glossary_prompt(const Dictionary& dictionary) {
    std::string out = "Технический разговор. Термины: ";
    for (std::size_t i = 0; i < dictionary.size(); ++i) {
        if (i > 0) out += ", ";
        out += dictionary[i].first;
    }
    out += '.';
    return out;
}

}  // namespace murmel
