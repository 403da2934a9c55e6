#pragma once
// Text insertion: the clipboard, the synthetic paste keystroke chosen for the focused window, the
// check that the target read the text, the previous-clipboard restore, and the permission and
// secure-input probes. Free functions over small OS interfaces; the OS backend supplies them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "murmel/paster/paste_capability.h"
#include "murmel/paster/paste_keys.h"

namespace murmel {

inline constexpr const char* TRANSIENT = "org.nspasteboard.TransientType";
inline constexpr const char* CONCEALED = "org.nspasteboard.ConcealedType";

/// The clipboard (CLIPBOARD on X11, the general pasteboard on macOS) or X11's PRIMARY selection,
/// which the Shift+Insert terminals paste.
enum class Selection { Clipboard, Primary };

/// One item of clipboard contents: (type, bytes) pairs in the owner's order. Types are the OS's
/// own names (X11 target atoms, macOS pasteboard types); nothing but the backend reads them.
using ClipItem = std::vector<std::pair<std::string, std::string>>;
/// The whole contents of a selection; empty when it has no owner or nothing readable.
using ClipContents = std::vector<ClipItem>;

/// The general clipboard. Implementations may be called from any thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    /// The current plain text, or none when there is no text.
    virtual std::optional<std::string> read_text() = 0;
    /// Replaces the contents with `text` as plain text.
    virtual void write_text(const std::string& text) = 0;
    /// Every type of the contents of `selection`, up to the backend's size cap.
    virtual ClipContents read_contents(Selection selection) = 0;
    /// Replaces the contents of each selection with `text`; `marked` adds the TRANSIENT and
    /// CONCEALED marks (empty values). Starts a new wait_for_read.
    virtual void offer_text(const std::string& text, bool marked,
                            const std::vector<Selection>& selections) = 0;
    /// Waits until another application has read the text of the last offer_text, up to
    /// `timeout`; true when it did. Call it off the thread that serves the clipboard (on macOS
    /// the main thread).
    virtual bool wait_for_read(std::chrono::milliseconds timeout) = 0;
    /// Replaces the contents of `selection` with `contents` (read earlier by read_contents).
    virtual void write_contents(Selection selection, const ClipContents& contents) = 0;
};

/// Posts the paste keystroke: the chord's key down and up with exactly the chord's modifiers.
class KeyPoster {
public:
    virtual ~KeyPoster() = default;
    /// The focused window's class (on macOS the frontmost application's bundle id as both names),
    /// or none when it cannot be told.
    virtual std::optional<WindowClass> focused_window_class() = 0;
    /// Posts the chord (on macOS always Command-V); throws std::runtime_error when it cannot.
    virtual void post_paste(const Chord& chord) = 0;
    /// Presses and releases Enter alone, the held modifiers released first; throws
    /// std::runtime_error when it cannot. The Linux backends post it as a chord without
    /// modifiers; macOS posts its own key.
    virtual void post_enter() { post_paste(Chord{0, "enter"}); }
};

/// How paste works: the settings it follows.
struct PasteOptions {
    /// Leave the text on the clipboard; off: mark it and put the previous contents back once
    /// the target has read it.
    bool keep_in_clipboard = true;
    /// How long to wait after the keystroke for the target to read the text.
    std::chrono::milliseconds check{500};
    /// The user's chords by window class (the `paste_keys` setting).
    PasteKeyMap paste_keys;
    /// The chord for whatever window has the focus (a profile's), over paste_keys and the table.
    std::optional<Chord> chord;
};

/// The end of a paste.
enum class PasteOutcome {
    Delivered,     ///< another application read the text after the keystroke
    NotDelivered,  ///< nobody read it within the check time; the text stays on the clipboard
};

/// Where this OS's backend keeps what must outlive the process (on Linux the RemoteDesktop
/// portal's restore token). Call once at start, before the first paste; nothing to keep on macOS.
void set_paster_state_folder(const std::filesystem::path& folder);
/// This OS's clipboard.
Pasteboard& system_pasteboard();
/// This OS's key poster.
KeyPoster& system_key_poster();

/// Puts `text` on the clipboard without pasting and without any restore.
void copy_text(const std::string& text, Pasteboard& board = system_pasteboard());
/// Pastes `text` into the focused window through the clipboard and the window's paste chord
/// (Shift+Insert also puts the text on PRIMARY), then waits up to `options.check` for the
/// target to read it. Read: with keep_in_clipboard off the previous contents come back. Not
/// read: the text stays on the clipboard in both modes, so the user can paste it by hand. When
/// the keystroke fails, the previous contents come back at once and the failure is rethrown.
PasteOutcome paste(const std::string& text, const PasteOptions& options = {},
                   Pasteboard& board = system_pasteboard(), KeyPoster& keys = system_key_poster());

/// Presses Enter in the focused window (a spoken "submit"); throws std::runtime_error when the
/// key cannot be posted.
void press_enter(KeyPoster& keys = system_key_poster());

/// True while a secure input field (or, on X11, another client's keyboard grab) blocks pasting.
bool secure_input_active();
/// The window that has the input focus now, as a handle to give it back later (focus_window);
/// none where the session does not tell (Wayland) or gives it back by itself (macOS, where the
/// previous application is active again once the program's window closes).
std::optional<std::uint64_t> focused_window();
/// Gives `window` the input focus; true once it has it, within `timeout`.
bool focus_window(std::uint64_t window, std::chrono::milliseconds timeout);


/// What a paste can do now: the keystroke, the clipboard only, or neither, and why.
PasteCapability paste_capability();
/// Asks the system to let the process post key events where it has such a permission (macOS);
/// ignores every failure.
void request_paste_permission();

}  // namespace murmel
