#pragma once
// What a paste can do right now, as the backend reports it: post the keystroke, only put the
// text on the clipboard, or neither, and why. The texts choose their wording from this.

namespace murmel {

/// The paths a paste has.
enum class PastePath {
    keystroke,       ///< the clipboard and the paste keystroke
    clipboard_only,  ///< the text can go on the clipboard, the keystroke cannot be posted
    none,            ///< neither
};

/// Why the keystroke cannot be posted.
enum class PasteBlocker {
    none,                 ///< nothing: the keystroke can be posted
    no_permission,        ///< the system's permission to post key events is not granted (macOS)
    no_xtest,             ///< no X server connection, or no XTest extension on it
    no_virtual_keyboard,  ///< Wayland: no virtual keyboard from the compositor and /dev/uinput closed
};

struct PasteCapability {
    PastePath path = PastePath::keystroke;
    PasteBlocker blocker = PasteBlocker::none;
    bool keystroke() const { return path == PastePath::keystroke; }
};

}  // namespace murmel
