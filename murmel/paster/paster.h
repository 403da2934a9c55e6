#pragma once
// Text insertion: the clipboard, the synthetic paste keystroke, the previous-clipboard restore,
// and the permission and secure-input probes. Stateless free functions over small OS
// interfaces; the OS backend supplies the defaults.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace murmel {

inline constexpr int VK_V = 9;
inline constexpr const char* TRANSIENT = "org.nspasteboard.TransientType";
inline constexpr const char* CONCEALED = "org.nspasteboard.ConcealedType";

/// The general clipboard. Implementations may be called from any thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    /// The current plain text, or none when there is no text.
    virtual std::optional<std::string> read_text() = 0;
    /// Clears the contents and sets `text` as plain text.
    virtual void write_text(const std::string& text) = 0;
    /// Sets `text` as plain text together with the TRANSIENT and CONCEALED marks (empty values).
    virtual void write_marked_text(const std::string& text) = 0;
};

/// Posts the paste keystroke: V down and up with exactly the paste modifier (Command on macOS,
/// Control on X11) and no other modifier.
class KeyPoster {
public:
    virtual ~KeyPoster() = default;
    /// Posts V down and V up with the paste modifier; throws std::runtime_error when it cannot.
    virtual void post_paste() = 0;
};

/// This OS's clipboard (on X11: needs a running QGuiApplication).
Pasteboard& system_pasteboard();
/// This OS's key poster.
KeyPoster& system_key_poster();

/// Puts `text` on the clipboard without pasting and without any restore.
void copy_text(const std::string& text, Pasteboard& board = system_pasteboard());
/// Pastes `text` into the frontmost application through the clipboard and the paste keystroke;
/// returns after `pause`. With `keep_in_clipboard` off the entry carries the transient and
/// concealed marks and the previous plain text (if any) is put back after the pause, or at once
/// when the keystroke fails (the failure is then rethrown).
void paste(const std::string& text, bool keep_in_clipboard = true, Pasteboard& board = system_pasteboard(),
           KeyPoster& keys = system_key_poster(),
           std::chrono::milliseconds pause = std::chrono::milliseconds(500));

/// True while a secure input field (or, on X11, another client's keyboard grab) blocks pasting.
bool secure_input_active();
/// True when the process may post key events.
bool accessibility_trusted();
/// Asks the system to let the process post key events; ignores every failure.
void request_accessibility();

}  // namespace murmel
