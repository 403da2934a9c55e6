// paste and copy_text over a recording clipboard and key poster, without any display.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "murmel/paster/paster.h"

using namespace murmel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A clipboard that logs every call; `marked` tells whether the current entry carries the marks.
class RecordingPasteboard : public Pasteboard {
public:
    std::optional<std::string> text;
    bool marked = false;
    std::vector<std::string> log;
    Clock::time_point last_write;

    std::optional<std::string> read_text() override {
        log.push_back("read");
        return text;
    }
    void write_text(const std::string& t) override {
        log.push_back("write " + t);
        text = t;
        marked = false;
        last_write = Clock::now();
    }
    void write_marked_text(const std::string& t) override {
        log.push_back("marked " + t);
        text = t;
        marked = true;
        last_write = Clock::now();
    }
};

// Records what the clipboard held when the keystroke went out.
class RecordingKeys : public KeyPoster {
public:
    explicit RecordingKeys(RecordingPasteboard& board) : _board(board) {}
    void post_paste() override {
        if (fail) throw std::runtime_error("no V key");
        _board.log.push_back("keys");
        at_post = Clock::now();
        seen_text = _board.text;
        seen_marked = _board.marked;
    }
    Clock::time_point at_post;
    std::optional<std::string> seen_text;
    bool seen_marked = false;
    bool fail = false;

private:
    RecordingPasteboard& _board;
};

}  // namespace

TEST(Paste, ModesAndPreviousClipboard) {
    struct Case {
        const char* name;
        bool keep;
        std::optional<std::string> previous;
        std::vector<std::string> log;
        bool marked_at_post;
        std::optional<std::string> after;
    };
    const std::vector<Case> cases = {
        {"off mode restores the previous text", false, "abc", {"read", "marked x", "keys", "write abc"}, true, "abc"},
        {"off mode with no text restores nothing", false, std::nullopt, {"read", "marked x", "keys"}, true, "x"},
        {"on mode leaves the text", true, "abc", {"read", "write x", "keys"}, false, "x"},
        {"on mode with no text", true, std::nullopt, {"read", "write x", "keys"}, false, "x"},
    };
    for (const auto& c : cases) {
        RecordingPasteboard board;
        board.text = c.previous;
        RecordingKeys keys(board);
        paste("x", c.keep, board, keys, 0ms);
        EXPECT_EQ(board.log, c.log) << c.name;
        EXPECT_EQ(keys.seen_text, "x") << c.name;
        EXPECT_EQ(keys.seen_marked, c.marked_at_post) << c.name;
        EXPECT_EQ(board.text, c.after) << c.name;
    }
}

TEST(Paste, AFailedKeystrokePutsThePreviousTextBackInTheOffModeOnly) {
    for (const bool keep : {false, true}) {
        RecordingPasteboard board;
        board.text = "abc";
        RecordingKeys keys(board);
        keys.fail = true;
        EXPECT_THROW(paste("x", keep, board, keys, 0ms), std::runtime_error);
        EXPECT_EQ(board.text, keep ? "x" : "abc") << keep;
    }
}

TEST(Paste, RestoresOnlyAfterTheDefaultHalfSecondPause) {
    RecordingPasteboard board;
    board.text = "abc";
    RecordingKeys keys(board);
    paste("x", false, board, keys);
    EXPECT_GE(board.last_write - keys.at_post, 500ms);
    EXPECT_EQ(board.text, "abc");
}

TEST(Paste, PausesInTheKeepModeToo) {
    RecordingPasteboard board;
    RecordingKeys keys(board);
    paste("x", true, board, keys, 60ms);
    EXPECT_GE(Clock::now() - keys.at_post, 60ms);
}

TEST(CopyText, PutsPlainTextWithoutKeysOrRestore) {
    RecordingPasteboard board;
    board.text = "abc";
    copy_text("привет", board);
    EXPECT_EQ(board.log, (std::vector<std::string>{"write привет"}));
    EXPECT_EQ(board.text, "привет");
}
