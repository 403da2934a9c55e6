#include "murmel/paster/paster.h"

#include <thread>

namespace murmel {

void copy_text(const std::string& text, Pasteboard& board) { board.write_text(text); }

void paste(const std::string& text, bool keep_in_clipboard, Pasteboard& board, KeyPoster& keys,
           std::chrono::milliseconds pause) {
    const std::optional<std::string> previous = board.read_text();
    if (keep_in_clipboard)
        board.write_text(text);
    else
        board.write_marked_text(text);
    try {
        keys.post_paste();
    } catch (...) {
        // Nothing was pasted: the previous text goes back at once, as the mode promises.
        if (!keep_in_clipboard && previous) board.write_text(*previous);
        throw;
    }
    // The target reads the clipboard during this pause; restoring at once would race its read.
    // It runs on the caller's thread, so the thread that serves the clipboard stays free.
    std::this_thread::sleep_for(pause);
    if (!keep_in_clipboard && previous) board.write_text(*previous);
}

}  // namespace murmel
