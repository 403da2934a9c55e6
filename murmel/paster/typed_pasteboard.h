#pragma once
// The clipboard interface over a pasteboard whose contents are strings keyed by type, as macOS's
// general pasteboard keeps them. The platform file supplies the primitives and a way to run work
// on the main thread; the Part's writing rules (clear-and-set, or the three declared types with
// empty transient and concealed marks) live here, tested on every OS.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "murmel/paster/paster.h"

namespace murmel {

/// The uniform type of plain UTF-8 text (the value of NSPasteboardTypeString).
inline constexpr const char* PLAIN_TEXT_TYPE = "public.utf8-plain-text";

/// Pasteboard primitives. Called only through TypedPasteboard's main-thread runner.
class TypedBoard {
public:
    virtual ~TypedBoard() = default;
    /// Removes every item.
    virtual void clear_contents() = 0;
    /// Starts new contents that will carry exactly these types (no owner).
    virtual void declare_types(const std::vector<std::string>& types) = 0;
    /// Sets `value` for `type`; false when the pasteboard refused it.
    virtual bool set_string(const std::string& value, const std::string& type) = 0;
    /// The string for `type`, or none when the pasteboard holds no such string.
    virtual std::optional<std::string> string_for_type(const std::string& type) = 0;
};

/// Runs `work` on the main thread and returns when it has run (directly when already there).
using MainThreadRunner = std::function<void(const std::function<void()>& work)>;

/// The general clipboard over TypedBoard primitives; callable from any thread, every operation
/// runs whole on the main thread. A refused write throws std::runtime_error.
class TypedPasteboard final : public Pasteboard {
public:
    TypedPasteboard(TypedBoard& board, MainThreadRunner on_main);

    std::optional<std::string> read_text() override;
    void write_text(const std::string& text) override;
    void write_marked_text(const std::string& text) override;

private:
    void _on_main(const std::function<void()>& work);
    void _set(const std::string& value, const std::string& type);

    TypedBoard& _board;
    MainThreadRunner _run_on_main;
};

}  // namespace murmel
