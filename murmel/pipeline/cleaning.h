#pragma once
// Transcript cleaning and the glossary prompt of the speech request. Pure functions of their
// arguments; safe on any thread.

#include <string>
#include <string_view>
#include <vector>

#include "murmel/pipeline/settings.h"
#include "murmel/pipeline/text.h"

namespace murmel {

/// The pattern of a junk sentence: a stock closing phrase the speech model invents on silence,
/// followed only by closing punctuation and white space. Matched against a whole trimmed
/// sentence, without regard to case.
extern const text::Regex HALLUCINATION_SENT;

/// True when the trimmed sentence is a junk sentence.
bool is_junk_sentence(std::string_view sentence);

/// Splits trimmed text into sentences at each white-space run that directly follows ".", "!",
/// "?" or "…"; the run is dropped. Empty text gives one empty sentence.
std::vector<std::string_view> split_sentences(std::string_view trimmed);

/// Collapses runs of equal sentences (trimmed, lower-cased) to the first, strips junk sentences
/// from the end and then from the start, joins with single spaces.
std::string clean_transcript(std::string_view text);

/// "Технический разговор. Термины: " + the canonical terms joined by ", " + ".".
std::string glossary_prompt(const Dictionary& dictionary);

}  // namespace murmel
