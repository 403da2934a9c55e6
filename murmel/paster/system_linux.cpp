// The session picks the paste backend. Under Wayland the clipboard goes through the compositor's
// data-control protocol and the keystroke through its virtual keyboard, or through a uinput
// device where the compositor has no virtual keyboard (GNOME, KDE) and /dev/uinput is writable.

#include <stdexcept>

#include "murmel/base/session.h"
#include "murmel/paster/system_linux.h"
#include "murmel/paster/uinput_keys.h"
#include "murmel/paster/wayland.h"

namespace murmel {
namespace {

bool on_wayland() { return display_server() == DisplayServer::Wayland; }

// The keystroke path of a Wayland session, or none.
KeyPoster* wayland_keys() {
    if (KeyPoster* keyboard = wayland_virtual_keyboard()) return keyboard;
    if (uinput_writable()) return &uinput_key_poster();
    return nullptr;
}

// A session with no keystroke path at all: every paste fails with the reason.
class NoKeyPoster final : public KeyPoster {
public:
    std::optional<WindowClass> focused_window_class() override { return std::nullopt; }
    void post_paste(const Chord&) override {
        throw std::runtime_error("композитор не даёт виртуальной клавиатуры, а /dev/uinput закрыт для записи");
    }
};

}  // namespace

Pasteboard& system_pasteboard() { return on_wayland() ? wayland_pasteboard() : x11_pasteboard(); }

KeyPoster& system_key_poster() {
    if (!on_wayland()) return x11_key_poster();
    static NoKeyPoster none;
    KeyPoster* keys = wayland_keys();
    return keys ? *keys : none;
}

bool secure_input_active() {
    // Wayland compositors show no other client's keyboard grab.
    return on_wayland() ? false : x11_secure_input_active();
}

PasteCapability paste_capability() {
    if (on_wayland()) {
        if (wayland_keys() != nullptr) return {};
        return {wayland_data_control_available() ? PastePath::clipboard_only : PastePath::none,
                PasteBlocker::no_virtual_keyboard};
    }
    if (x11_xtest_available()) return {};
    return {PastePath::clipboard_only, PasteBlocker::no_xtest};
}

void request_paste_permission() {
    // Neither X11 nor Wayland has such a permission to ask for; Wayland's paths depend on the
    // compositor and the device rights, which the notices name.
}

}  // namespace murmel
