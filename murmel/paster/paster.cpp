#include "murmel/paster/paster.h"

#include "murmel/base/trace.h"

namespace murmel {

void copy_text(const std::string& text, Pasteboard& board) { board.write_text(text); }

void press_enter(KeyPoster& keys) { keys.post_enter(); }

PasteOutcome paste(const std::string& text, const PasteOptions& options, Pasteboard& board, KeyPoster& keys) {
    const Chord chord = options.chord ? *options.chord : paste_chord(keys.focused_window_class(), options.paste_keys);
    std::vector<Selection> selections{Selection::Clipboard};
    if (chord.pastes_primary()) selections.push_back(Selection::Primary);

    std::vector<ClipContents> previous;
    if (!options.keep_in_clipboard)
        for (Selection s : selections) previous.push_back(board.read_contents(s));
    board.offer_text(text, !options.keep_in_clipboard, selections);
    try {
        keys.post_paste(chord);
        trace_point("paste-keys-sent");
    } catch (...) {
        // Nothing was pasted: the previous contents go back at once, as the mode promises.
        for (std::size_t i = 0; i < previous.size(); ++i)
            if (!previous[i].empty()) board.write_contents(selections[i], previous[i]);
        throw;
    }
    // The restore waits for the target's read: restoring earlier would let it paste the old
    // contents. Without a read the text stays, so the user can still paste it by hand.
    if (!board.wait_for_read(options.check)) return PasteOutcome::NotDelivered;
    trace_point("paste-read");
    for (std::size_t i = 0; i < previous.size(); ++i)
        if (!previous[i].empty()) board.write_contents(selections[i], previous[i]);
    return PasteOutcome::Delivered;
}

}  // namespace murmel
