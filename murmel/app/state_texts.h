#pragma once
// What the status item and the pill show for a dictation state: its symbol, the status title and
// the pill's words (texts.h holds the wording). Shared by the shells of every system.
//
// Pure functions: any thread.

#include <chrono>
#include <optional>
#include <string>

#include "murmel/app/core/shell.h"

namespace murmel {

/// The state's symbol (the status item's picture on Linux, the start of every title).
const char* state_symbol(IndicatorState state);

/// The status title: the symbol, followed by the product name when `named` ("🎙 Voxlet" or "🎙").
std::string status_title(IndicatorState state, bool named);

/// The pill's text: the state's words, or while the counter runs the symbol and its seconds.
std::string pill_text(IndicatorState state, std::optional<std::chrono::seconds> elapsed = std::nullopt);

}  // namespace murmel
