#pragma once
// The Wayland backend of the paster: the clipboard through the data-control protocol
// (ext-data-control-v1, else zwlr_data_control_manager_v1) and the paste keystroke through the
// compositor's virtual keyboard (zwp_virtual_keyboard_v1). Each keeps a connection of its own to
// $WAYLAND_DISPLAY; both may be called from any thread.

#include "murmel/paster/paster.h"

namespace murmel {

/// The clipboard over data-control, with the X11 backend's marks, receipt and restore rules.
/// Without a compositor or without data-control, offer_text, write_text and write_contents
/// throw std::runtime_error, the reads return nothing and wait_for_read is false.
Pasteboard& wayland_pasteboard();
/// True when the compositor offers a data-control protocol (connecting on the first call).
bool wayland_data_control_available();
/// The virtual-keyboard key poster, or nullptr when the compositor offers no virtual keyboard.
/// The same object on every call while its connection lasts.
KeyPoster* wayland_virtual_keyboard();
/// KWin's fake-input keyboard, or nullptr when KWin does not offer it to this program (its
/// installed .desktop file grants it). The same object on every call while its connection lasts.
KeyPoster* kwin_fake_input_keyboard();

}  // namespace murmel
