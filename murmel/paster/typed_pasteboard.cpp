#include "murmel/paster/typed_pasteboard.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace murmel {

TypedPasteboard::TypedPasteboard(TypedBoard& board, MainThreadRunner on_main)
    : _board(board), _run_on_main(std::move(on_main)) {}

void TypedPasteboard::_on_main(const std::function<void()>& work) {
    // The runner may cross into a C dispatch call: no exception may travel through it, so the
    // failure is carried over and thrown again on the calling thread.
    std::exception_ptr failure;
    _run_on_main([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

void TypedPasteboard::_set(const std::string& value, const std::string& type) {
    if (!_board.set_string(value, type))
        throw std::runtime_error("буфер обмена не принял данные типа " + type);
}

std::optional<std::string> TypedPasteboard::read_text() {
    std::optional<std::string> text;
    _on_main([&] { text = _board.string_for_type(PLAIN_TEXT_TYPE); });
    return text;
}

void TypedPasteboard::write_text(const std::string& text) {
    _on_main([&] {
        _board.clear_contents();
        _set(text, PLAIN_TEXT_TYPE);
    });
}

ClipContents TypedPasteboard::read_contents(Selection selection) {
    ClipContents contents;
    if (selection == Selection::Clipboard)
        _on_main([&] { contents = _board.read_items(PASTEBOARD_RESTORE_CAP); });
    return contents;
}

void TypedPasteboard::offer_text(const std::string& text, bool marked,
                                 const std::vector<Selection>& selections) {
    bool clipboard = false;
    for (Selection s : selections) clipboard = clipboard || s == Selection::Clipboard;
    if (!clipboard) return;
    std::uint64_t offer = 0;
    {
        std::lock_guard lock(_mutex);
        offer = ++_offer;
        _offered_text = text;
        _offered_marked = marked;
    }
    // The request for the promised data is the receipt: it comes when the target reads.
    auto on_request = [this, offer] {
        std::lock_guard lock(_mutex);
        if (offer > _read) _read = offer;
        _read_changed.notify_all();
    };
    _on_main([&] {
        if (!_board.promise_text(text, marked, on_request))
            throw std::runtime_error("буфер обмена не принял текст");
    });
}

bool TypedPasteboard::wait_for_read(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    const std::uint64_t offer = _offer;
    if (_read_changed.wait_for(lock, timeout, [&] { return _read >= offer; })) return true;
    // Nobody asked: the promise would die with the program, so the text is written out now.
    ClipItem item{{PLAIN_TEXT_TYPE, _offered_text}};
    if (_offered_marked) {
        item.emplace_back(TRANSIENT, "");
        item.emplace_back(CONCEALED, "");
    }
    lock.unlock();
    write_contents(Selection::Clipboard, {item});
    return false;
}

void TypedPasteboard::write_contents(Selection selection, const ClipContents& contents) {
    if (selection != Selection::Clipboard) return;
    _on_main([&] {
        if (!_board.write_items(contents))
            throw std::runtime_error("буфер обмена не принял прежнее содержимое");
    });
}

}  // namespace murmel
