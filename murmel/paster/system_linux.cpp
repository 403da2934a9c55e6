// The session picks the paste backend. Under Wayland the clipboard goes through the compositor's
// data-control protocol, or, where there is none (GNOME), through this process's X11 selection
// owner on XWayland, which the compositor hands on to Wayland clients. The keystroke goes through
// the compositor's virtual keyboard, else KWin's fake-input keyboard where KWin grants it, else a
// uinput device where /dev/uinput is writable, else, on GNOME and KDE, through the RemoteDesktop
// portal (GNOME asks the user once per session; KDE lets an unsandboxed program in).

#include <mutex>
#include <stdexcept>

#include "murmel/base/log.h"
#include "murmel/base/session.h"
#include "murmel/paster/remote_desktop_linux.h"
#include "murmel/paster/system_linux.h"
#include "murmel/paster/uinput_keys.h"
#include "murmel/paster/wayland.h"

namespace murmel {
namespace {

bool on_wayland() { return display_server() == DisplayServer::Wayland; }

std::mutex state_mutex;
std::filesystem::path state_folder;

// The name of the portal's restore token in the state folder.
constexpr const char* REMOTE_DESKTOP_TOKEN = "remote-desktop-token";

// A session with no keystroke path at all: every paste fails with the reason.
class NoKeyPoster final : public KeyPoster {
public:
    std::optional<WindowClass> focused_window_class() override { return std::nullopt; }
    void post_paste(const Chord&) override {
        throw std::runtime_error("композитор не даёт виртуальной клавиатуры, а /dev/uinput закрыт для записи");
    }
};

// The keystroke path of a Wayland session, or none.
KeyPoster* wayland_keys() {
    if (KeyPoster* keyboard = wayland_virtual_keyboard()) return keyboard;
    if (desktop() == Desktop::Kde)
        if (KeyPoster* keyboard = kwin_fake_input_keyboard()) return keyboard;
    if (uinput_writable()) return &uinput_key_poster();
    if (desktop() != Desktop::Other) return remote_desktop_key_poster();
    return nullptr;
}

// Wayland without data-control, with an X server beside it (XWayland): that server's selections.
bool xwayland_clipboard() {
    static const bool use = [] {
        if (wayland_data_control_available()) return false;
        const char* display = std::getenv("DISPLAY");
        const bool x = display && *display;
        if (x) log::info("Wayland session without data-control: the clipboard goes through XWayland (%s)", display);
        return x;
    }();
    return use;
}

}  // namespace

KeyPoster* remote_desktop_key_poster() {
    static RemoteDesktopKeys* keys = [] {
        RemoteDesktopKeys::Options options;
        if (desktop() == Desktop::Kde) {
            // No question to wait for; the first session after the portal's own start can take a
            // few seconds.
            options.asks_user = false;
            options.quiet_start = std::chrono::seconds(5);
        }
        {
            std::lock_guard lock(state_mutex);
            if (!state_folder.empty()) options.token_file = state_folder / REMOTE_DESKTOP_TOKEN;
        }
        // Kept for the program's life: the session it holds is the user's consent.
        auto* made = new RemoteDesktopKeys(options);
        if (made->available()) return made;
        log::info("no RemoteDesktop portal with a keyboard");
        delete made;
        return static_cast<RemoteDesktopKeys*>(nullptr);
    }();
    return keys;
}

void set_paster_state_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(state_mutex);
    state_folder = folder;
}

Pasteboard& system_pasteboard() {
    if (!on_wayland()) return x11_pasteboard();
    return xwayland_clipboard() ? xwayland_pasteboard() : wayland_pasteboard();
}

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

std::optional<std::uint64_t> focused_window() {
    // Wayland tells no client which window has the focus; the compositor gives it back itself.
    return on_wayland() ? std::nullopt : x11_focused_window();
}

bool focus_window(std::uint64_t window, std::chrono::milliseconds timeout) {
    return !on_wayland() && x11_focus_window(window, timeout);
}

void request_paste_permission() {
    // Neither X11 nor Wayland has such a permission to ask for; Wayland's paths depend on the
    // compositor and the device rights, which the notices name.
}

}  // namespace murmel
