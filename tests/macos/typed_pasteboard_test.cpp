// The clipboard over typed-pasteboard primitives: what each operation does to the pasteboard,
// that all of it runs on the "main" thread, that the request for the promised text is the
// paste's receipt, and that failures come back to the caller.
#include "murmel/paster/typed_pasteboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Optional;

/// A pasteboard in memory with NSPasteboard's rules: clearing or writing items starts new contents.
struct FakeBoard final : TypedBoard {
    // One inner list per pasteboard item, each holding (type, value) pairs in the order they were
    // written.
    ClipContents items;
    std::function<void()> provider;  // the promised text's request, as the target would send it
    std::string promised;
    // Every call adds one entry here and one thread id in threads at the same index, both through
    // _note.
    std::vector<std::string> log;
    std::vector<std::thread::id> threads;
    // When set, set_string, write_items and promise_text still log their attempt, then return
    // false without touching items.
    bool refuse = false;

    void clear_contents() override {
        _note("clear");
        items.clear();
    }
    bool set_string(const std::string& value, const std::string& type) override {
        _note("set " + type + "=" + value);
        if (refuse) return false;
        // set_string only ever builds one item: the first call after a clear creates it, and later
        // calls append their types to it.
        if (items.empty()) items.emplace_back();
        items.front().emplace_back(type, value);
        return true;
    }
    // Items are searched in order, so an earlier item's value for a type shadows a later one's.
    std::optional<std::string> string_for_type(const std::string& type) override {
        _note("get " + type);
        for (const auto& item : items)
            for (const auto& [t, v] : item)
                if (t == type) return v;
        return std::nullopt;
    }
    // The cap is only logged; every item is returned whatever its value.
    ClipContents read_items(std::size_t cap) override {
        _note("read items, cap " + std::to_string(cap));
        return items;
    }
    bool write_items(const ClipContents& contents) override {
        _note("write " + std::to_string(contents.size()) + " items");
        if (refuse) return false;
        items = contents;
        return true;
    }
    bool promise_text(const std::string& text, bool marked, std::function<void()> on_request) override {
        _note(std::string("promise ") + text + (marked ? " marked" : ""));
        if (refuse) return false;
        // Until the target asks, the board holds only this placeholder, which TargetKeys checks at
        // keystroke time.
        items = {{{PLAIN_TEXT_TYPE, "(promised)"}}};
        // A marked offer appends TRANSIENT and CONCEALED with empty values after the text type,
        // giving one item of three pairs.
        if (marked) items.front().insert(items.front().end(), {{TRANSIENT, ""}, {CONCEALED, ""}});
        promised = text;
        // Captures this, so the provider must not outlive the board; running it puts the promised
        // text in place before signalling the request, so the receipt comes after the real text is
        // there.
        provider = [this, on_request] {
            items.front().front().second = promised;
            on_request();
        };
        return true;
    }
    // Recording the thread beside each entry is what expect_all_on_main checks.
    void _note(std::string entry) {
        log.push_back(std::move(entry));
        threads.push_back(std::this_thread::get_id());
    }
};

/// Runs the work on a thread of its own and waits, the way the main-thread dispatch does.
struct OtherThreadRunner {
    std::thread::id main_id;
    // Records the new thread's id as main_id and joins before returning, so the caller blocks
    // until the work is done, as with a synchronous dispatch.
    void operator()(const std::function<void()>& work) {
        std::thread t([&] {
            main_id = std::this_thread::get_id();
            work();
        });
        t.join();
    }
};

struct TypedPasteboardTest : ::testing::Test {
    FakeBoard board;
    std::shared_ptr<OtherThreadRunner> runner = std::make_shared<OtherThreadRunner>();
    // runner must be declared before pasteboard, since members initialize in declaration order;
    // the lambda copies the shared_ptr, keeping the runner alive as long as the pasteboard holds
    // the dispatch function.
    TypedPasteboard pasteboard{board, [r = runner](const std::function<void()>& w) { (*r)(w); }};

    // Every logged board call must have run on the runner's thread, and that thread must not be
    // the test's own.
    void expect_all_on_main() {
        for (auto id : board.threads) EXPECT_EQ(id, runner->main_id);
        EXPECT_NE(runner->main_id, std::this_thread::get_id());
    }
};

// A plain write clears first, so the earlier PNG item and its TRANSIENT mark are gone and only the
// text item remains.
TEST_F(TypedPasteboardTest, PlainTextClearsAnEarlierEntry) {
    board.items = {{{"public.png", "P"}, {TRANSIENT, ""}}};
    pasteboard.write_text("abc");
    EXPECT_THAT(board.log, ElementsAre("clear", "set public.utf8-plain-text=abc"));
    EXPECT_EQ(board.items, (ClipContents{{{PLAIN_TEXT_TYPE, "abc"}}}));
    expect_all_on_main();
}

// No text type gives nullopt, while a present but empty text value gives an empty string; the two
// stay distinct.
TEST_F(TypedPasteboardTest, ReadingTellsNoTextFromEmptyText) {
    EXPECT_EQ(pasteboard.read_text(), std::nullopt);
    board.items = {{{"public.png", "..."}}};
    EXPECT_EQ(pasteboard.read_text(), std::nullopt);
    board.items = {{{PLAIN_TEXT_TYPE, ""}}};
    EXPECT_THAT(pasteboard.read_text(), Optional(std::string()));
    expect_all_on_main();
}

TEST_F(TypedPasteboardTest, TheRequestForThePromisedTextIsTheReceipt) {
    pasteboard.offer_text("x", true, {Selection::Clipboard, Selection::Primary});
    EXPECT_THAT(board.log, ElementsAre("promise x marked"));
    EXPECT_FALSE(pasteboard.wait_for_read(0ms));  // not asked yet: the text is written out in full
    // After the wait times out, the board holds the real text with both marks in place of the
    // placeholder.
    EXPECT_EQ(board.items, (ClipContents{{{PLAIN_TEXT_TYPE, "x"}, {TRANSIENT, ""}, {CONCEALED, ""}}}));

    pasteboard.offer_text("y", false, {Selection::Clipboard});
    // The request comes from another thread routed through the runner, as a target's read would
    // reach the main thread.
    std::thread target([&] { (*runner)(board.provider); });  // the target asks, on the main thread
    target.join();
    // The request happened before this wait began, and it still counts as the receipt.
    EXPECT_TRUE(pasteboard.wait_for_read(1s));
    EXPECT_EQ(board.items, (ClipContents{{{PLAIN_TEXT_TYPE, "y"}}}));
    // A later offer needs a request of its own.
    pasteboard.offer_text("z", false, {Selection::Clipboard});
    EXPECT_FALSE(pasteboard.wait_for_read(10ms));
    expect_all_on_main();
}

// Primary has no pasteboard here: reading it gives nothing and writing it leaves the board
// untouched.
TEST_F(TypedPasteboardTest, ContentsRoundTripAndPrimaryIsNothing) {
    // Two items make the round trip in order, the first carrying two types.
    const ClipContents previous = {{{PLAIN_TEXT_TYPE, "old"}, {"public.png", "PNG"}}, {{"public.rtf", "R"}}};
    board.items = previous;
    const ClipContents read = pasteboard.read_contents(Selection::Clipboard);
    EXPECT_EQ(read, previous);
    EXPECT_TRUE(pasteboard.read_contents(Selection::Primary).empty());
    board.items.clear();
    pasteboard.write_contents(Selection::Primary, read);
    EXPECT_TRUE(board.items.empty());
    pasteboard.write_contents(Selection::Clipboard, read);
    EXPECT_EQ(board.items, previous);
    expect_all_on_main();
}

// The throws are caught here on the test thread, so failures from the dispatched work must reach
// the caller as exceptions.
TEST_F(TypedPasteboardTest, RefusedWritesFailOnTheCallingThread) {
    board.refuse = true;
    EXPECT_THROW(pasteboard.write_text("x"), std::runtime_error);
    EXPECT_THROW(pasteboard.offer_text("x", true, {Selection::Clipboard}), std::runtime_error);
    EXPECT_THROW(pasteboard.write_contents(Selection::Clipboard, {{{"a", "b"}}}), std::runtime_error);
    board.refuse = false;
    EXPECT_NO_THROW(pasteboard.write_text("x"));
}

/// Lets the target ask for the promised text when the keystroke goes out, or never.
struct TargetKeys final : KeyPoster {
    FakeBoard& board;
    std::shared_ptr<OtherThreadRunner> runner;
    bool target_reads = true;
    // What the board held when the keystroke went out, before any request for the promised text.
    ClipContents at_keystroke;
    TargetKeys(FakeBoard& b, std::shared_ptr<OtherThreadRunner> r) : board(b), runner(std::move(r)) {}
    // No window class, so paste uses its default chord.
    std::optional<WindowClass> focused_window_class() override { return std::nullopt; }
    void post_paste(const Chord&) override {
        at_keystroke = board.items;
        // Stands for the target reading the pasteboard, on the runner's thread; with target_reads
        // false no request is made and the wait times out.
        if (target_reads) (*runner)(board.provider);
    }
};

TEST_F(TypedPasteboardTest, PasteWithoutKeepingRestoresEveryItemAfterTheReceipt) {
    const ClipContents previous = {{{PLAIN_TEXT_TYPE, "abc"}, {"public.png", "PNG"}}};
    board.items = previous;
    TargetKeys keys(board, runner);
    PasteOptions options;
    options.keep_in_clipboard = false;
    EXPECT_EQ(paste("x", options, pasteboard, keys), PasteOutcome::Delivered);
    // At the keystroke the board holds the marked placeholder, not the text.
    EXPECT_EQ(keys.at_keystroke,
              (ClipContents{{{PLAIN_TEXT_TYPE, "(promised)"}, {TRANSIENT, ""}, {CONCEALED, ""}}}));
    EXPECT_EQ(board.promised, "x");
    EXPECT_EQ(board.items, previous);  // the marks went with the pasted entry

    keys.target_reads = false;
    // A short check keeps the timed-out wait to 20ms.
    options.check = 20ms;
    EXPECT_EQ(paste("y", options, pasteboard, keys), PasteOutcome::NotDelivered);
    // Never read: nothing is restored, and the text stays, written out in full with its marks.
    EXPECT_EQ(board.items, (ClipContents{{{PLAIN_TEXT_TYPE, "y"}, {TRANSIENT, ""}, {CONCEALED, ""}}}));
    expect_all_on_main();
}

}  // namespace
}  // namespace murmel
