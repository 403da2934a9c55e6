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

void TypedPasteboard::write_marked_text(const std::string& text) {
    _on_main([&] {
        _board.declare_types({PLAIN_TEXT_TYPE, TRANSIENT, CONCEALED});
        _set(text, PLAIN_TEXT_TYPE);
        _set("", TRANSIENT);
        _set("", CONCEALED);
    });
}

}  // namespace murmel
