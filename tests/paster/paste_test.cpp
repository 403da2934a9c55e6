// paste and copy_text over a recording clipboard and key poster, without any display: the order
// of snapshot, offer, keystroke, receipt wait and restore, per mode and per window.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "murmel/paster/paster.h"

using namespace murmel;
using namespace std::chrono_literals;

namespace {

// Log entries use these exact words, and the expected logs below compare against them.
std::string name(Selection s) { return s == Selection::Primary ? "primary" : "clipboard"; }

// A clipboard that logs every call; `contents` per selection, `reads` says whether the target
// reads the offered text.
class RecordingPasteboard : public Pasteboard {
public:
    // Each selection's items; read_contents goes through operator[], so reading a selection never
    // set creates an empty entry for it.
    std::map<Selection, ClipContents> contents;
    // What wait_for_read returns, standing for whether the target read the offer.
    bool reads = true;
    std::vector<std::string> log;
    // -1ms until wait_for_read runs, so a test can tell that the wait happened and with which
    // timeout.
    std::chrono::milliseconds waited{-1};

    // Always nullopt, and not logged.
    std::optional<std::string> read_text() override { return std::nullopt; }
    void write_text(const std::string& t) override { log.push_back("write " + t); }
    ClipContents read_contents(Selection s) override {
        log.push_back("read " + name(s));
        return contents[s];
    }
    // An offer replaces each named selection with a one-item 'text' entry and logs the selections
    // in the given order, so the log shows whether PRIMARY was included.
    void offer_text(const std::string& t, bool marked, const std::vector<Selection>& selections) override {
        std::string entry = "offer " + t + (marked ? " marked" : "");
        for (Selection s : selections) {
            entry += " " + name(s);
            contents[s] = {{{"text", t}}};
        }
        log.push_back(entry);
    }
    bool wait_for_read(std::chrono::milliseconds timeout) override {
        log.push_back("wait");
        waited = timeout;
        return reads;
    }
    void write_contents(Selection s, const ClipContents& c) override {
        // front() needs a non-empty c whose first item is non-empty; the empty-clipboard test
        // shows paste makes no restore call for an empty snapshot.
        log.push_back("restore " + name(s) + " " + c.front().front().second);
        contents[s] = c;
    }
};

class RecordingKeys : public KeyPoster {
public:
    // Keeps a reference to the board so keystrokes land in the same log as the clipboard calls,
    // showing their order.
    explicit RecordingKeys(RecordingPasteboard& board) : _board(board) {}
    std::optional<WindowClass> window;
    bool fail = false;
    std::optional<WindowClass> focused_window_class() override { return window; }
    void post_paste(const Chord& chord) override {
        // Throws before logging, standing for a keystroke that could not be sent.
        if (fail) throw std::runtime_error("no V key");
        _board.log.push_back("keys " + chord.to_string());
    }

private:
    RecordingPasteboard& _board;
};

// One item with one type, enough for the restore log and the first-value checks.
ClipContents item(const std::string& type, const std::string& bytes) { return {{{type, bytes}}}; }

}  // namespace

// Keep mode offers unmarked and takes no snapshot; off mode first reads every selection the chord
// uses, offers marked, and restores only when the wait reports a read. In every case the wait
// follows the keystroke.
TEST(Paste, OrderOfSnapshotOfferKeysWaitAndRestore) {
    struct Case {
        const char* name;
        bool keep;
        bool reads;
        std::optional<WindowClass> window;
        std::vector<std::string> log;
        PasteOutcome outcome;
        std::string clipboard_after;  // the bytes of the clipboard's first type afterwards
    };
    const WindowClass xterm{"xterm", "XTerm"};
    const std::vector<Case> cases = {
        {"keep mode: no snapshot, no restore",
         true,
         true,
         std::nullopt,
         {"offer x clipboard", "keys ctrl+v", "wait"},
         PasteOutcome::Delivered,
         "x"},
        {"off mode: marked, the previous contents back after the read",
         false,
         true,
         std::nullopt,
         {"read clipboard", "offer x marked clipboard", "keys ctrl+v", "wait", "restore clipboard PNG"},
         PasteOutcome::Delivered,
         "PNG"},
        {"off mode, never read: the text stays",
         false,
         false,
         std::nullopt,
         {"read clipboard", "offer x marked clipboard", "keys ctrl+v", "wait"},
         PasteOutcome::NotDelivered,
         "x"},
        {"keep mode, never read",
         true,
         false,
         std::nullopt,
         {"offer x clipboard", "keys ctrl+v", "wait"},
         PasteOutcome::NotDelivered,
         "x"},
        {"xterm: Shift+Insert with PRIMARY too, both restored",
         false,
         true,
         xterm,
         {"read clipboard", "read primary", "offer x marked clipboard primary", "keys shift+insert", "wait",
          "restore clipboard PNG", "restore primary sel"},
         PasteOutcome::Delivered,
         "PNG"},
        {"a VTE terminal: Control+Shift+V, no PRIMARY",
         true,
         true,
         WindowClass{"sakura", "Sakura"},
         {"offer x clipboard", "keys ctrl+shift+v", "wait"},
         PasteOutcome::Delivered,
         "x"},
    };
    for (const auto& c : cases) {
        RecordingPasteboard board;
        board.reads = c.reads;
        // Seeded before each case so a restore shows as PNG and sel coming back.
        board.contents[Selection::Clipboard] = item("image/png", "PNG");
        board.contents[Selection::Primary] = item("UTF8_STRING", "sel");
        RecordingKeys keys(board);
        keys.window = c.window;
        PasteOptions options;
        options.keep_in_clipboard = c.keep;
        options.check = 120ms;
        EXPECT_EQ(paste("x", options, board, keys), c.outcome) << c.name;
        EXPECT_EQ(board.log, c.log) << c.name;
        // The check interval reaches wait_for_read unchanged in every case.
        EXPECT_EQ(board.waited, 120ms) << c.name;
        EXPECT_EQ(board.contents[Selection::Clipboard].front().front().second, c.clipboard_after) << c.name;
    }
}

// When the keystroke throws, off mode restores the snapshot before the exception leaves paste,
// while keep mode leaves the offered text in place.
TEST(Paste, AFailedKeystrokePutsThePreviousContentsBackInTheOffModeOnly) {
    for (const bool keep : {false, true}) {
        RecordingPasteboard board;
        board.contents[Selection::Clipboard] = item("UTF8_STRING", "abc");
        RecordingKeys keys(board);
        keys.fail = true;
        PasteOptions options;
        options.keep_in_clipboard = keep;
        EXPECT_THROW(paste("x", options, board, keys), std::runtime_error);
        EXPECT_EQ(board.contents[Selection::Clipboard].front().front().second, keep ? "x" : "abc") << keep;
    }
}

// No contents for the clipboard means an empty snapshot, and an empty snapshot is not written back
// even after a read.
TEST(Paste, AnEmptyPreviousClipboardIsNotRestored) {
    RecordingPasteboard board;
    RecordingKeys keys(board);
    PasteOptions options;
    options.keep_in_clipboard = false;
    EXPECT_EQ(paste("x", options, board, keys), PasteOutcome::Delivered);
    EXPECT_EQ(board.log, (std::vector<std::string>{"read clipboard", "offer x marked clipboard",
                                                   "keys ctrl+v", "wait"}));
}

// User entries match regardless of case ('Emacs' for instance 'emacs') and replace the built-in
// chord for xterm; under ctrl+shift+v xterm gets no PRIMARY offer. Default options mean keep mode,
// so nothing is read or restored.
TEST(Paste, TheUsersChordForTheWindowWins) {
    RecordingPasteboard board;
    RecordingKeys keys(board);
    keys.window = WindowClass{"emacs", "Emacs"};
    PasteOptions options;
    options.paste_keys = paste_key_map({{"Emacs", "ctrl+y"}, {"xterm", "ctrl+shift+v"}});
    paste("x", options, board, keys);
    keys.window = WindowClass{"xterm", "XTerm"};
    paste("y", options, board, keys);
    EXPECT_EQ(board.log, (std::vector<std::string>{"offer x clipboard", "keys ctrl+y", "wait",
                                                   "offer y clipboard", "keys ctrl+shift+v", "wait"}));
}

// copy_text writes plain text only: no snapshot, offer, keystroke or wait.
TEST(CopyText, PutsPlainTextWithoutKeysOrRestore) {
    RecordingPasteboard board;
    copy_text("привет", board);
    EXPECT_EQ(board.log, (std::vector<std::string>{"write привет"}));
}
