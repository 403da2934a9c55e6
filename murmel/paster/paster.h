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
    virtual void post_paste() = 0;
};

/// This OS's clipboard and key poster.
Pasteboard& system_pasteboard();
KeyPoster& system_key_poster();

void copy_text(const std::string& text, Pasteboard& board = system_pasteboard());
void paste(const std::string& text, bool keep_in_clipboard = true, Pasteboard& board = system_pasteboard(),
           KeyPoster& keys = system_key_poster(),
           std::chrono::milliseconds pause = std::chrono::milliseconds(500));

bool secure_input_active();
bool accessibility_trusted();
void request_accessibility();

}  // namespace murmel
