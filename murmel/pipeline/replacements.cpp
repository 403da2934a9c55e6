#include "murmel/pipeline/replacements.h"

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_set>

#include <unicode/uchar.h>

#include "murmel/pipeline/text.h"

namespace murmel {
namespace {

constexpr std::uint64_t HASH_SEED = 0xcbf29ce484222325ULL;
constexpr std::uint64_t HASH_SPREAD = 0x9E3779B97F4A7C15ULL;
constexpr std::size_t FILTER_BITS = 4096;

// The scan calls these for every character: inlined, with the rare cases out of line.
#define MURMEL_HOT [[gnu::always_inline]] inline

// A word's hash: a rotate and an exclusive or per letter (short enough not to hold the scan up),
// spread by one multiplication at the end.
MURMEL_HOT std::uint64_t mix(std::uint64_t h, char32_t c) { return std::rotl(h, 7) ^ c; }
MURMEL_HOT std::uint64_t spread(std::uint64_t h) { return (h * HASH_SPREAD) >> 16; }

// The text is scanned once per dictation with many phrases: ASCII and Cyrillic, nearly all of
// it, take the short paths below; ICU answers for the rest.
[[gnu::noinline]] char32_t decode_rest(std::string_view s, std::size_t& i) {
    return text::next_code_point(s, i);
}

MURMEL_HOT char32_t decode(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && i + 1 < s.size()) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if ((b1 & 0xC0) == 0x80) {
            i += 2;
            return static_cast<char32_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
        }
    }
    return decode_rest(s, i);
}

[[gnu::noinline]] bool is_word_icu(char32_t c) {
    return u_isalnum(static_cast<UChar32>(c)) || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

MURMEL_HOT bool is_word(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c >= 0x400 && c <= 0x52F) return c != 0x482;  // Cyrillic letters and combining marks
    return is_word_icu(c);
}

[[gnu::noinline]] char32_t fold_icu(char32_t c) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

/// The case folding of U+0400..U+047F, where the scan reads Cyrillic as two bytes.
constexpr std::array<char32_t, 0x80> CYRILLIC_FOLDED = [] {
    std::array<char32_t, 0x80> folded{};
    // Ѐ..Џ and А..Я fold to ѐ..џ and а..я; the historic letters from U+0460 come in pairs.
    for (char32_t c = 0x400; c < 0x480; ++c)
        folded[c - 0x400] = c < 0x410 ? c + 0x50 : c < 0x430 ? c + 0x20 : c < 0x460 ? c : (c | 1);
    return folded;
}();

MURMEL_HOT char32_t fold(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    if (c >= 0x400 && c < 0x480) return CYRILLIC_FOLDED[c - 0x400];
    return fold_icu(c);
}

MURMEL_HOT bool is_ascii_word(unsigned char b) {
    return static_cast<unsigned char>((b | 0x20) - 'a') < 26 || static_cast<unsigned char>(b - '0') < 10;
}

/// The end of the word whose characters continue at `i`, mixing each folded letter into `h`.
/// ASCII and the Cyrillic block U+0400..U+047F (all letters) are read as bytes; the rest is
/// decoded.
MURMEL_HOT std::size_t word_end(std::string_view s, std::size_t i, std::uint64_t& h) {
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t c;
        if (b < 0x80) {
            if (!is_ascii_word(b)) break;
            c = b | ((b >= 'A' && b <= 'Z') ? 0x20 : 0);
            ++i;
        } else if ((b & 0xFE) == 0xD0 && i + 1 < s.size() &&
                   (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            c = CYRILLIC_FOLDED[((b & 1) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F)];
            i += 2;
        } else {
            std::size_t j = i;
            c = decode(s, j);
            if (!is_word(c)) break;
            c = fold(c);
            i = j;
        }
        h = mix(h, c);
    }
    return i;
}

bool is_space(char32_t c) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') return true;
    if (c < 0x80 && !(c >= 0x09 && c <= 0x0D) && !(c >= 0x1C && c <= 0x1F)) return false;
    return text::is_space(c);
}

/// Punctuation that marks a pause inside a sentence: what a recogniser puts before a phrase.
bool is_pause_mark(char32_t c) {
    return c == ',' || c == ';' || c == ':' || c == '-' || c == U'—' || c == U'–';
}

/// Any punctuation a recogniser may put after a phrase it heard as a sentence of its own.
bool is_closing_mark(char32_t c) { return is_pause_mark(c) || c == '.' || c == '!' || c == '?' || c == U'…'; }

bool is_sentence_end(char32_t c) { return c == '.' || c == '!' || c == '?' || c == U'…'; }

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// Drops white space and pause marks from the end of `out`, down to `floor`.
void trim_back(std::string& out, std::size_t floor) {
    while (out.size() > floor) {
        std::size_t lead = out.size() - 1;
        while (lead > floor && (static_cast<unsigned char>(out[lead]) & 0xC0) == 0x80) --lead;
        std::size_t i = lead;
        const char32_t c = decode(out, i);
        if (!is_space(c) && !is_pause_mark(c)) return;
        out.resize(lead);
    }
}

/// The byte after the white space and marks (`closing`: any closing punctuation, else pause
/// marks only) that follow `at`.
std::size_t skip_forward(std::string_view s, std::size_t at, bool closing) {
    while (at < s.size()) {
        std::size_t i = at;
        const char32_t c = decode(s, i);
        if (!is_space(c) && !(closing ? is_closing_mark(c) : is_pause_mark(c))) break;
        at = i;
    }
    return at;
}

bool ends_with_word(const std::string& out) {
    if (out.empty()) return false;
    std::size_t lead = out.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(out[lead]) & 0xC0) == 0x80) --lead;
    return is_word(decode(out, lead));
}

/// True when most sentence starts of the text (its first letter, and the first letter after each
/// sentence end followed by white space) are capitals.
bool sentences_capitalised(std::string_view s) {
    int upper = 0, lower = 0;
    bool at_start = true;
    char32_t prev = 0;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = decode(s, i);
        if (is_space(c) && is_sentence_end(prev)) at_start = true;
        if (at_start && u_isalpha(static_cast<UChar32>(c))) {
            if (u_isupper(static_cast<UChar32>(c))) ++upper;
            if (u_islower(static_cast<UChar32>(c))) ++lower;
            at_start = false;
        } else if (at_start && is_word(c)) {
            at_start = false;  // a digit starts it: no vote
        }
        prev = c;
    }
    return upper > 0 && upper >= lower;
}

/// Whether the text at `i` folds to `folded` (a U' ' there matching any white-space run); `i`
/// then moves past the match.
bool folded_match(std::string_view s, std::u32string_view folded, std::size_t& i) {
    for (const char32_t want : folded) {
        if (i >= s.size()) return false;
        std::size_t j = i;
        const char32_t c = decode(s, j);
        if (want == U' ') {
            if (!is_space(c)) return false;
            for (i = j; i < s.size();) {
                std::size_t k = i;
                if (!is_space(decode(s, k))) break;
                i = k;
            }
            continue;
        }
        if (fold(c) != want) return false;
        i = j;
    }
    return true;
}

#undef MURMEL_HOT

}  // namespace

std::string unescape_replacement(std::string_view written) {
    std::string out;
    out.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\\' && i + 1 < written.size()) {
            const char next = written[i + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += written[i];
    }
    return out;
}

std::string spoken_words(std::string_view s, std::size_t limit) {
    std::string out;
    bool gap = false;
    for (std::size_t i = 0; i < s.size() && out.size() <= limit;) {
        const char32_t c = decode(s, i);
        if (!is_word(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        append_utf8(out, fold(c));
    }
    return out;
}

std::string phrase_problem(std::string_view phrase) {
    const std::string_view t = text::trim_view(phrase);
    if (t.empty()) return "пустая фраза";
    std::size_t i = 0;
    if (!is_word(decode(t, i))) return "фраза должна начинаться с буквы или цифры";
    return {};
}

Replacements::Replacements(const std::vector<Replacement>& entries) {
    std::unordered_set<std::u32string> seen;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    filter_.assign(FILTER_BITS / 64, 0);
    for (const auto& entry : entries) {
        if (!phrase_problem(entry.phrase).empty()) continue;
        Phrase p;
        const std::string_view t = text::trim_view(entry.phrase);
        for (std::size_t i = 0; i < t.size();) {
            const char32_t c = decode(t, i);
            if (is_space(c)) {
                if (p.folded.back() != U' ') p.folded += U' ';
            } else {
                p.folded += fold(c);
            }
        }
        if (!seen.insert(p.folded).second) continue;
        for (const char32_t c : p.folded) append_utf8(p.spoken, c);
        std::uint64_t h = HASH_SEED;
        for (const char32_t c : p.folded) {
            if (!is_word(c)) break;
            h = mix(h, c);
        }
        h = spread(h);
        p.text = entry.text;
        p.blank = std::all_of(p.text.begin(), p.text.end(),
                              [](char c) { return is_space(static_cast<unsigned char>(c)); });
        const auto last = p.text.find_last_not_of(" \t");
        p.line_break = last != std::string::npos && p.text[last] == '\n';
        p.word_end = is_word(p.folded.back());
        filter_[(h & (FILTER_BITS - 1)) / 64] |= std::uint64_t{1} << (h % 64);
        keyed.emplace_back(h, static_cast<std::uint32_t>(phrases_.size()));
        phrases_.push_back(std::move(p));
    }
    if (phrases_.empty()) return;
    std::sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return phrases_[a.second].folded.size() > phrases_[b.second].folded.size();
    });
    std::size_t slots = 16;
    while (slots < 2 * keyed.size()) slots *= 2;
    slots_.assign(slots, Slot{});
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        const std::uint64_t h = keyed[k].first;
        order_.push_back(keyed[k].second);
        if (k > 0 && keyed[k - 1].first == h) continue;
        std::size_t s = h & (slots - 1);
        while (slots_[s].count != 0) s = (s + 1) & (slots - 1);
        std::uint32_t count = 0;
        while (k + count < keyed.size() && keyed[k + count].first == h) ++count;
        slots_[s] = Slot{h, static_cast<std::uint32_t>(k), count};
    }
}

const Replacements::Phrase* Replacements::_match(std::string_view s, std::size_t at, std::uint64_t hash,
                                                 std::size_t& end) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot].count != 0 && slots_[slot].hash != hash) slot = (slot + 1) & mask;
    const Slot& found = slots_[slot];
    for (std::uint32_t k = found.first; k < found.first + found.count; ++k) {
        const Phrase& p = phrases_[order_[k]];
        std::size_t i = at;
        // Said in lower case with single spaces, as it mostly is, the phrase is the text's bytes
        // (folding the folded phrase gives it again); otherwise it is compared letter by letter.
        if (s.substr(at, p.spoken.size()) == p.spoken)
            i = at + p.spoken.size();
        else if (!folded_match(s, p.folded, i))
            continue;
        if (p.word_end && i < s.size()) {
            std::size_t j = i;
            if (is_word(decode(s, j))) continue;
        }
        end = i;
        return &p;
    }
    return nullptr;
}

std::string Replacements::apply(std::string_view s) const {
    if (phrases_.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t copied = 0;  // bytes of `s` already in `out`
    std::size_t kept = 0;    // `out` below this is a replacement's text: never trimmed
    bool capital = false;    // the next word starts a line
    int capitalised = -1;    // whether the text's sentences start with capitals; -1: not known yet
    for (std::size_t i = 0; i < s.size();) {
        if (const auto b = static_cast<unsigned char>(s[i]); b < 0x80 && !is_ascii_word(b)) {
            ++i;  // a space or a mark, between nearly all words
            continue;
        }
        const std::size_t start = i;
        const char32_t c = decode(s, i);
        if (!is_word(c)) continue;
        // Most words start no phrase: their first letter and length rule them out before the
        // whole word is folded and hashed.
        std::uint64_t h = mix(HASH_SEED, fold(c));
        i = word_end(s, i, h);
        h = spread(h);
        std::size_t end = 0;
        const Phrase* p =
            (filter_[(h & (FILTER_BITS - 1)) / 64] >> (h % 64)) & 1U ? _match(s, start, h, end) : nullptr;
        if (!p) {
            if (capital) {
                capital = false;
                if (capitalised < 0) capitalised = sentences_capitalised(s) ? 1 : 0;
                if (capitalised && u_islower(static_cast<UChar32>(c))) {
                    out.append(s, copied, start - copied);
                    append_utf8(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
                    std::size_t after = start;
                    decode(s, after);
                    copied = after;
                }
            }
            continue;
        }
        out.append(s, copied, start - copied);
        i = end;
        if (p->blank) {
            trim_back(out, kept);
            i = skip_forward(s, end, !p->text.empty());
            if (p->text.empty() && ends_with_word(out) && i < s.size()) {
                std::size_t j = i;
                if (is_word(decode(s, j))) out += ' ';
            }
        }
        out += p->text;
        kept = out.size();
        copied = i;
        if (p->line_break)
            capital = true;
        else if (!p->blank)
            capital = false;
    }
    out.append(s, copied, std::string_view::npos);
    return out;
}

}  // namespace murmel
