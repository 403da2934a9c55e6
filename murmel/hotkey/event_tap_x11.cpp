// The X11 event tap: XInput2 (2.2 or later) raw key events on the root window, on the listener
// thread's own Display connection, turned into modifier changes.

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "murmel/base/log.h"
#include "murmel/base/own_key_events.h"
#include "murmel/hotkey/event_tap_linux.h"
#include "murmel/hotkey/hotkey_listener.h"
#include "murmel/hotkey/modifier_state.h"

// Xlib last: it defines None, Bool, Status.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace murmel {
namespace {

// Says so when the X11 backend was chosen in a Wayland session (VOXLET_BACKEND=x11), where
// XInput2 sees no keys of native Wayland windows (or, without XWayland, no keys at all).
void warn_about_wayland() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (!wayland || !*wayland || (session && std::string_view(session) == "x11")) return;
    const char* x11 = std::getenv("DISPLAY");
    if (!x11 || !*x11) {
        log::warn("Сеанс Wayland без X11, а выбран X11 (VOXLET_BACKEND=x11): глобальный хоткей не видит клавиш.");
    } else {
        log::warn(
            "Сеанс Wayland, а выбран X11 (VOXLET_BACKEND=x11): глобальный хоткей видит клавиши только в окнах "
            "X11 (XWayland), не в окнах Wayland.");
    }
}


// Xlib's default reaction to a lost server connection is exit(). The tap's own connections
// only mark themselves lost (through the per-display exit handler) so the listener thread ends
// alone; every other connection keeps the handler that was installed before (Qt's or Xlib's).
std::mutex io_mutex;
std::set<Display*> tap_displays;
XIOErrorHandler previous_io_handler = nullptr;

int on_io_error(Display* display) {
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard lock(io_mutex);
        if (tap_displays.count(display) != 0) return 0;
        previous = previous_io_handler;
    }
    return previous ? previous(display) : 0;
}

void on_io_error_exit(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

// The tap's own display connection: opened, registered for the graceful handling above, and
// closed while still registered (closing a connection whose server is gone is an I/O error too).
class TapConnection {
public:
    TapConnection() : display(XOpenDisplay(nullptr)) {
        if (!display) return;
        std::lock_guard lock(io_mutex);
        const XIOErrorHandler current = XSetIOErrorHandler(on_io_error);
        if (current != on_io_error) previous_io_handler = current;
        tap_displays.insert(display);
        XSetIOErrorExitHandler(display, on_io_error_exit, &lost);
    }
    ~TapConnection() {
        if (!display) return;
        XCloseDisplay(display);
        std::lock_guard lock(io_mutex);
        tap_displays.erase(display);
    }
    TapConnection(const TapConnection&) = delete;
    TapConnection& operator=(const TapConnection&) = delete;

    std::atomic<bool> lost{false};
    Display* const display;
};

// Owned by the listener thread while run() runs; stop() may come from any thread.
class X11EventTap final : public EventTap {
public:
    void run(Handler handler, std::function<void(const std::string&)> ready) override {
        warn_about_wayland();
        if (_wake.fds[0] < 0) return ready("hotkey: cannot create a wake pipe");
        TapConnection dpy;
        if (!dpy.display) return ready(X_DISPLAY_MISSING);
        const std::atomic<bool>& lost = dpy.lost;

        int opcode = 0, first_event = 0, first_error = 0;
        int major = 2, minor = 2;
        if (!XQueryExtension(dpy.display, "XInputExtension", &opcode, &first_event, &first_error) ||
            XIQueryVersion(dpy.display, &major, &minor) != Success || major < 2 ||
            (major == 2 && minor < 2))
            return ready(XINPUT_MISSING);

        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        XISetMask(bits.data(), XI_RawKeyPress);
        XISetMask(bits.data(), XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
        XISelectEvents(dpy.display, DefaultRootWindow(dpy.display), &mask, 1);

        // Modifiers already held when the tap starts count as down.
        ModifierState state;
        std::array<char, 32> keymap{};
        XQueryKeymap(dpy.display, keymap.data());
        for (unsigned code = 0; code < 256; ++code)
            if ((static_cast<unsigned char>(keymap[code / 8]) >> (code % 8)) & 1U)
                state.key(static_cast<int>(code), true);
        XSync(dpy.display, False);
        if (lost) return ready(X_DISPLAY_MISSING);
        ready("");

        const int x_fd = ConnectionNumber(dpy.display);
        while (!_stopped.load()) {
            while (!lost && XPending(dpy.display) > 0) {
                XEvent event;
                XNextEvent(dpy.display, &event);
                XGenericEventCookie* cookie = &event.xcookie;
                if (cookie->type != GenericEvent || cookie->extension != opcode) continue;
                if (!XGetEventData(dpy.display, cookie)) continue;
                if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                    const bool down = cookie->evtype == XI_RawKeyPress;
                    // The paste's own keys change nothing: a key the user holds stays held.
                    if (!OwnKeyEvents::instance().take(raw->detail, down))
                        if (const auto changed = state.key(raw->detail, down)) handler(*changed);
                }
                XFreeEventData(dpy.display, cookie);
            }
            if (lost) {
                log::error("hotkey: the X server connection was lost; the hotkey stops");
                return;
            }
            std::array<pollfd, 2> fds{pollfd{x_fd, POLLIN, 0}, pollfd{_wake.fds[0], POLLIN, 0}};
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                log::error("hotkey: poll failed; the hotkey stops");
                return;
            }
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & (POLLERR | POLLHUP)) != 0 && (fds[0].revents & POLLIN) == 0) {
                log::error("hotkey: the X server connection was closed; the hotkey stops");
                return;
            }
        }
    }

    void stop() override {
        _stopped.store(true);
        _wake.wake();
    }

private:
    WakePipe _wake;
    std::atomic<bool> _stopped{false};
};

}  // namespace

std::unique_ptr<EventTap> make_x11_event_tap() { return std::make_unique<X11EventTap>(); }

}  // namespace murmel
