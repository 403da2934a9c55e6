// The clipboard over typed-pasteboard primitives: what each operation does to the pasteboard,
// that all of it runs on the "main" thread, and that failures come back to the caller.
#include "murmel/paster/typed_pasteboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

namespace murmel {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

/// A pasteboard in memory with NSPasteboard's rules: declaring or clearing starts new contents.
struct FakeBoard final : TypedBoard {
    std::map<std::string, std::string> items;
    std::vector<std::string> log;
    std::vector<std::thread::id> threads;
    std::string refuse_type;  // set_string for this type answers false

    void clear_contents() override {
        _note("clear");
        items.clear();
    }
    void declare_types(const std::vector<std::string>& types) override {
        std::string entry = "declare";
        for (const auto& t : types) entry += " " + t;
        _note(entry);
        items.clear();
    }
    bool set_string(const std::string& value, const std::string& type) override {
        _note("set " + type + "=" + value);
        if (type == refuse_type) return false;
        items[type] = value;
        return true;
    }
    std::optional<std::string> string_for_type(const std::string& type) override {
        _note("get " + type);
        auto it = items.find(type);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    void _note(std::string entry) {
        log.push_back(std::move(entry));
        threads.push_back(std::this_thread::get_id());
    }
};

/// Runs the work on a thread of its own and waits, the way the main-thread dispatch does.
struct OtherThreadRunner {
    std::thread::id main_id;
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
    TypedPasteboard pasteboard{board, [r = runner](const std::function<void()>& w) { (*r)(w); }};

    void expect_all_on_main() {
        for (auto id : board.threads) EXPECT_EQ(id, runner->main_id);
        EXPECT_NE(runner->main_id, std::this_thread::get_id());
    }
};

TEST_F(TypedPasteboardTest, MarkedTextDeclaresThreeTypesWithEmptyMarks) {
    board.items[PLAIN_TEXT_TYPE] = "old";
    pasteboard.write_marked_text("привет");
    EXPECT_THAT(board.log, ElementsAre(std::string("declare public.utf8-plain-text ") + TRANSIENT + " " + CONCEALED,
                                       "set public.utf8-plain-text=привет", std::string("set ") + TRANSIENT + "=",
                                       std::string("set ") + CONCEALED + "="));
    EXPECT_EQ(board.items.size(), 3u);
    expect_all_on_main();
}

TEST_F(TypedPasteboardTest, PlainTextClearsTheMarksOfAnEarlierEntry) {
    pasteboard.write_marked_text("x");
    board.log.clear();
    pasteboard.write_text("abc");
    EXPECT_THAT(board.log, ElementsAre("clear", "set public.utf8-plain-text=abc"));
    EXPECT_THAT(board.items, ElementsAre(std::pair<const std::string, std::string>(PLAIN_TEXT_TYPE, "abc")));
    expect_all_on_main();
}

TEST_F(TypedPasteboardTest, ReadingTellsNoTextFromEmptyText) {
    EXPECT_EQ(pasteboard.read_text(), std::nullopt);
    board.items["public.png"] = "...";
    EXPECT_EQ(pasteboard.read_text(), std::nullopt);
    board.items[PLAIN_TEXT_TYPE] = "";
    EXPECT_THAT(pasteboard.read_text(), Optional(std::string()));
    board.items[PLAIN_TEXT_TYPE] = "abc";
    EXPECT_THAT(pasteboard.read_text(), Optional(std::string("abc")));
    expect_all_on_main();
}

TEST_F(TypedPasteboardTest, RefusedWritesFailOnTheCallingThread) {
    for (const std::string type : {std::string(PLAIN_TEXT_TYPE), std::string(CONCEALED)}) {
        SCOPED_TRACE(type);
        board.refuse_type = type;
        EXPECT_THROW(pasteboard.write_marked_text("x"), std::runtime_error);
    }
    board.refuse_type = PLAIN_TEXT_TYPE;
    EXPECT_THROW(pasteboard.write_text("x"), std::runtime_error);
    board.refuse_type.clear();
    EXPECT_NO_THROW(pasteboard.write_text("x"));
}

}  // namespace
}  // namespace murmel

namespace murmel {
namespace {

/// Notes what the pasteboard held when the keystroke went out.
struct SnapshotPoster final : KeyPoster {
    FakeBoard& board;
    std::map<std::string, std::string> at_keystroke;
    explicit SnapshotPoster(FakeBoard& b) : board(b) {}
    void post_paste() override { at_keystroke = board.items; }
};

TEST_F(TypedPasteboardTest, PasteWithoutKeepingMarksTheEntryAndRestoresThePreviousText) {
    board.items[PLAIN_TEXT_TYPE] = "abc";
    SnapshotPoster keys(board);
    paste("x", /*keep_in_clipboard=*/false, pasteboard, keys, std::chrono::milliseconds(0));

    const std::map<std::string, std::string> marked = {{PLAIN_TEXT_TYPE, "x"}, {TRANSIENT, ""}, {CONCEALED, ""}};
    EXPECT_EQ(keys.at_keystroke, marked);
    const std::map<std::string, std::string> restored = {{PLAIN_TEXT_TYPE, "abc"}};
    EXPECT_EQ(board.items, restored);  // the marks went with the pasted entry
    expect_all_on_main();
}

}  // namespace
}  // namespace murmel
