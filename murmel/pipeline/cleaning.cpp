/*
 * Cleans speech-model transcripts: split_sentences cuts text after sentence-ending punctuation,
 * and clean_transcript collapses repeated neighbouring sentences and trims stock closing phrases,
 * matched by HALLUCINATION_SENT, from both ends. glossary_prompt builds the prompt that lists the
 * dictionary's terms.
 */
#include "murmel/pipeline/cleaning.h"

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

}  // namespace

const text::Regex HALLUCINATION_SENT{HALLUCINATION_PATTERN};

bool is_junk_sentence(std::string_view sentence) {
    return HALLUCINATION_SENT.full_match(text::trim_view(sentence));
}

std::vector<std::string_view> split_sentences(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    char32_t prev = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const char32_t c = text::next_code_point(s, i);
        // A split needs white space right after the punctuation, so "v1.2" stays whole while "Yes.
        // No." gives "Yes." and "No." with the space dropped.
        if (text::is_space(c) && is_sentence_end(prev)) {
            out.push_back(s.substr(start, at - start));
            // Drop the whole white-space run.
            std::size_t j = i;
            while (j < s.size()) {
                std::size_t k = j;
                if (!text::is_space(text::next_code_point(s, k))) break;
                j = k;
            }
            i = j;
            start = j;
            prev = 0;
            continue;
        }
        prev = c;
    }
    // The text after the last split is always added, so empty input gives one empty sentence and
    // trailing text without punctuation is kept.
    out.push_back(s.substr(start));
    return out;
}

std::string clean_transcript(std::string_view input) {
    const std::vector<std::string_view> sentences = split_sentences(text::trim_view(input));

    std::vector<std::string_view> kept;
    kept.reserve(sentences.size());
    std::string last_key;
    for (const std::string_view sentence : sentences) {
        const std::string_view t = text::trim_view(sentence);
        std::string key = text::to_lower(t);
        // Only neighbouring repeats go: "Yes. yes. No. Yes." keeps "Yes.", "No." and "Yes.".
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
    return std::string(text::trim_view(out));
}

std::string glossary_prompt(const Dictionary& dictionary) {
    std::string out = "Технический разговор. Термины: ";
    // An empty dictionary leaves just the heading with the final '.' after it.
    for (std::size_t i = 0; i < dictionary.size(); ++i) {
        if (i > 0) out += ", ";
        out += dictionary[i].first;
    }
    out += '.';
    return out;
}

}  // namespace murmel
