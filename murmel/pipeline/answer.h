#pragma once
// What the program takes from the service's answers: the JSON of a successful answer, the
// failure text of a failed one, and the recognised text of a speech answer, each within limits
// that keep a careless or hostile server from exhausting memory, leaking a key into a message or
// pasting control characters.
//
// Pure functions: any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace murmel {

/// The largest answer body the program reads.
inline constexpr std::size_t MAX_ANSWER_BYTES = std::size_t{1} << 20;

/// The message of an answer body over MAX_ANSWER_BYTES.
std::string answer_too_large();

/// The parsed JSON of a successful (2xx) answer. Throws std::runtime_error when the body is
/// over MAX_ANSWER_BYTES or is not JSON.
nlohmann::json answer_json(std::string_view body);

/// "HTTP <status>: <body>" for a failed attempt: the body's first 200 code points, with the
/// secrets scrubbed before the cut (so no piece of a key is left) and control characters removed.
std::string status_failure(long status, std::string_view body, const std::vector<std::string>& secrets);

/// The recognised text of a speech answer: its "text" member made safe (text::recognised),
/// trimmed and cleaned (clean_transcript). Throws std::runtime_error when the answer has no
/// string "text" (the recording is then kept, not taken for silence).
std::string transcript_from_answer(const nlohmann::json& answer);

}  // namespace murmel
