#pragma once
// The chat-model correction: system prompt, request body and answer handling with its length
// guards. Pure functions of their arguments; safe on any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "murmel/pipeline/settings.h"
#include "murmel/pipeline/value.h"

namespace murmel {

inline constexpr const char* CORRECTION_MARK_BEGIN = "---НАЧАЛО---";
inline constexpr const char* CORRECTION_MARK_END = "---КОНЕЦ---";

/// The system prompt: the rules (the filler rule only with cleanup_fillers on) and one
/// "wrong → canonical" line per spelling of the dictionary.
std::string correction_system_prompt(const Settings& settings);

/// The raw text's length in code points, clamped to 1024..8000.
std::int64_t max_completion_tokens(const std::string& raw_text);

/// The chat-completion body for raw_text.
nlohmann::json correction_body(const Settings& settings, const std::string& raw_text);

/// True when a result of result_len code points passes both guards for a raw text of raw_len
/// code points: result_len <= raw_len * 1.5 + 100 and result_len >= raw_len * 0.5 - 50, exactly.
bool correction_length_ok(std::size_t raw_len, std::size_t result_len);

/// The text to use from a chat-completion answer: the cleaned answer, or raw_text when the
/// answer was cut off, is empty or fails a length guard. Throws std::runtime_error when the
/// answer lacks the expected fields.
std::string correction_result(const std::string& raw_text, const nlohmann::json& answer);

}  // namespace murmel
