/*
 * Maps each IndicatorState to its symbol and pill words from texts.h, and builds the status title
 * and the pill text from them.
 */
#include "murmel/app/state_texts.h"

#include "murmel/texts/texts.h"

namespace murmel {

const char* state_symbol(IndicatorState state) {
    switch (state) {
        case IndicatorState::idle: return texts::SYMBOL_IDLE;
        case IndicatorState::recording: return texts::SYMBOL_RECORDING;
        case IndicatorState::recording_silent: return texts::SYMBOL_RECORDING_SILENT;
        case IndicatorState::processing: return texts::SYMBOL_PROCESSING;
        case IndicatorState::error: return texts::SYMBOL_ERROR;
    }
    // Reached only for a value outside the enumerators, such as a cast integer, which gets the
    // idle symbol.
    return texts::SYMBOL_IDLE;
}

std::string status_title(IndicatorState state, bool named) {
    std::string title = state_symbol(state);
    if (named) title += std::string(" ") + texts::APP_NAME;
    return title;
}

std::string pill_text(IndicatorState state, std::optional<std::chrono::seconds> elapsed) {
    // A running counter replaces the state's words: processing with 12 seconds passes the
    // processing symbol and 12 to pill_processing_seconds.
    if (elapsed) return texts::pill_processing_seconds(state_symbol(state), elapsed->count());
    switch (state) {
        case IndicatorState::idle: return texts::PILL_IDLE;
        case IndicatorState::recording: return texts::PILL_RECORDING;
        case IndicatorState::recording_silent: return texts::PILL_RECORDING_SILENT;
        case IndicatorState::processing: return texts::PILL_PROCESSING;
        case IndicatorState::error: return texts::PILL_ERROR;
    }
    return texts::PILL_IDLE;
}

}  // namespace murmel
