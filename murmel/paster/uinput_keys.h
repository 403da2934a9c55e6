#pragma once
// The paste keystroke through a uinput virtual keyboard: the kernel's own input device, which a
// Wayland compositor reads like a physical keyboard. The path for compositors that offer no
// virtual keyboard protocol; it needs write access to /dev/uinput.
//
// Threads: any. The device is created once, on the first paste, and kept for the process's life.

#include "murmel/paster/paster.h"

namespace murmel {

/// True when /dev/uinput (or /dev/input/uinput) can be opened for writing.
bool uinput_writable();

/// The key poster over the virtual keyboard: no window class (none), post_paste creates the
/// device on its first call and throws std::runtime_error when it cannot create or write it.
KeyPoster& uinput_key_poster();

/// Writes the keystroke of `chord` to `fd` as struct input_event records, exactly what
/// post_paste writes to its device: every modifier key released, then the chord's modifiers
/// down, its key down and up, the modifiers up in reverse, each change closed by SYN_REPORT.
/// Throws std::runtime_error for a key without a code (nothing written) or a failed write.
void write_paste_events(int fd, const Chord& chord);

}  // namespace murmel
