#pragma once
// The clipboard interface over a pasteboard whose contents are items of typed data, as macOS's
// general pasteboard keeps them. The platform file supplies the primitives and a way to run work
// on the main thread; the writing rules (clear-and-set, the text promised to whoever asks for it
// with empty transient and concealed marks beside it, the receipt, the restore of every item)
// live here, tested on every OS.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "murmel/paster/paster.h"

namespace murmel {

/// The uniform type of plain UTF-8 text (the value of NSPasteboardTypeString).
inline constexpr const char* PLAIN_TEXT_TYPE = "public.utf8-plain-text";
/// The cap on what a restore keeps of the previous contents.
inline constexpr std::size_t PASTEBOARD_RESTORE_CAP = 64u << 20;

/// Pasteboard primitives. Called only through TypedPasteboard's main-thread runner.
class TypedBoard {
public:
    virtual ~TypedBoard() = default;
    /// Removes every item.
    virtual void clear_contents() = 0;
    /// Sets `value` for `type`; false when the pasteboard refused it.
    virtual bool set_string(const std::string& value, const std::string& type) = 0;
    /// The string for `type`, or none when the pasteboard holds no such string.
    virtual std::optional<std::string> string_for_type(const std::string& type) = 0;
    /// Every item's (type, data) pairs, within `cap` bytes in all.
    virtual ClipContents read_items(std::size_t cap) = 0;
    /// Replaces the contents with these items; false when the pasteboard refused them.
    virtual bool write_items(const ClipContents& items) = 0;
    /// Replaces the contents with one item whose PLAIN_TEXT_TYPE data is handed over only when
    /// an application asks for it (then `on_request` runs, on the main thread); `marked` adds
    /// TRANSIENT and CONCEALED with empty data. False when the pasteboard refused it.
    virtual bool promise_text(const std::string& text, bool marked, std::function<void()> on_request) = 0;
};

/// Runs `work` on the main thread and returns when it has run (directly when already there).
using MainThreadRunner = std::function<void(const std::function<void()>& work)>;

/// The general clipboard over TypedBoard primitives; callable from any thread, every pasteboard
/// operation runs whole on the main thread, and wait_for_read waits on the calling thread (never
/// call it on the main thread: the request it waits for is served there). A refused write throws
/// std::runtime_error. PRIMARY does not exist here: its contents are empty and offers skip it.
class TypedPasteboard final : public Pasteboard {
public:
    TypedPasteboard(TypedBoard& board, MainThreadRunner on_main);

    std::optional<std::string> read_text() override;
    void write_text(const std::string& text) override;
    ClipContents read_contents(Selection selection) override;
    void offer_text(const std::string& text, bool marked, const std::vector<Selection>& selections) override;
    /// On a time-out the text is written out in full, so it stays after the program ends.
    bool wait_for_read(std::chrono::milliseconds timeout) override;
    void write_contents(Selection selection, const ClipContents& contents) override;

private:
    void _on_main(const std::function<void()>& work);
    void _set(const std::string& value, const std::string& type);

    TypedBoard& _board;
    MainThreadRunner _run_on_main;

    std::mutex _mutex;  // guards the offer state below
    std::condition_variable _read_changed;
    std::uint64_t _offer = 0, _read = 0;
    std::string _offered_text;
    bool _offered_marked = false;
};

}  // namespace murmel
