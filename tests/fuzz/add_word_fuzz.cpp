// Add-word as a property. Input: a dictionary text, NUL, the user's "term = spellings" input.
// When add_word_to_text accepts, the result loads through the dictionary loader, holds the new
// term with each of its spellings, and keeps every term (with its spellings) that the original
// text had.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "murmel/pipeline/dictionary_edit.h"
#include "murmel/pipeline/settings.h"

namespace {

std::optional<murmel::Dictionary> load(const murmel::Paths& paths, std::string_view text) {
    murmel::fuzz::write_bytes(paths.dictionary_path(), text);
    try {
        return murmel::load_dictionary(paths);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

const std::vector<std::string>* spellings_of(const murmel::Dictionary& dict, const std::string& term) {
    for (const auto& [t, s] : dict)
        if (t == term) return &s;
    return nullptr;
}

bool holds_all(const std::vector<std::string>& have, const std::vector<std::string>& wanted) {
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
        return std::find(have.begin(), have.end(), w) != have.end();
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = murmel::fuzz::parts(std::string_view(reinterpret_cast<const char*>(data), size), 2);
    const auto word = murmel::parse_word_input(in[1]);
    if (!word) return 0;
    murmel::Paths paths;
    paths.base_dir = paths.data_dir = murmel::fuzz::scratch();

    std::string edited;
    try {
        edited = murmel::add_word_to_text(in[0], *word);
    } catch (const std::runtime_error&) {
        return 0;  // refused: the file stays as it was
    }
    const auto after = load(paths, edited);
    murmel::fuzz::require(after.has_value(), "the edited dictionary does not load");
    const auto* added = spellings_of(*after, word->term);
    murmel::fuzz::require(added && holds_all(*added, word->spellings),
                          "the new term or a spelling is missing");
    if (const auto before = load(paths, in[0])) {
        for (const auto& [term, spellings] : *before) {
            const auto* kept = spellings_of(*after, term);
            murmel::fuzz::require(kept && holds_all(*kept, spellings),
                                  "an earlier term or spelling was lost");
        }
    }
    return 0;
}
