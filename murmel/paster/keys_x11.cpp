// The paste keystroke through XTest, and the permission and secure-input probes on X11. Each
// call opens its own short display connection, so any thread may call them.

#include <array>
#include <memory>
#include <stdexcept>

#include "murmel/paster/paster.h"

// Xlib last: it defines None, Bool, Status.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace murmel {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr open_display() { return DisplayPtr(XOpenDisplay(nullptr)); }

bool has_xtest(Display* display) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &event_base, &error_base, &major, &minor) != 0;
}

// Releases every modifier key that is held now, so the target sees exactly Control+V: a
// physically held Shift would otherwise turn the keystroke into Control+Shift+V.
void release_held_modifiers(Display* display) {
    std::array<char, 32> keys{};
    XQueryKeymap(display, keys.data());
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return;
    const int count = 8 * map->max_keypermod;
    for (int i = 0; i < count; ++i) {
        const KeyCode code = map->modifiermap[i];
        if (code != 0 && ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1U))
            XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XFreeModifiermap(map);
}

// Shared by every thread; holds no state of its own.
class XTestKeyPoster final : public KeyPoster {
public:
    void post_paste() override {
        DisplayPtr display = open_display();
        if (!display) throw std::runtime_error("нет связи с X-сервером (DISPLAY)");
        if (!has_xtest(display.get())) throw std::runtime_error("на X-сервере нет расширения XTest");
        const KeyCode control = XKeysymToKeycode(display.get(), XK_Control_L);
        const KeyCode v = XKeysymToKeycode(display.get(), XK_v);
        if (control == 0 || v == 0) throw std::runtime_error("в раскладке нет клавиш Control и V");
        release_held_modifiers(display.get());
        XTestFakeKeyEvent(display.get(), control, True, CurrentTime);
        XTestFakeKeyEvent(display.get(), v, True, CurrentTime);
        XTestFakeKeyEvent(display.get(), v, False, CurrentTime);
        XTestFakeKeyEvent(display.get(), control, False, CurrentTime);
        XSync(display.get(), False);
    }
};

}  // namespace

KeyPoster& system_key_poster() {
    static XTestKeyPoster poster;
    return poster;
}

bool secure_input_active() {
    // Another client holding the keyboard grab (a password prompt, a screen locker) keeps the
    // paste from its target. The probe grab sends the focused window FocusOut/FocusIn: call it
    // once per paste, never in a loop.
    DisplayPtr display = open_display();
    if (!display) return false;
    const int result = XGrabKeyboard(display.get(), DefaultRootWindow(display.get()), False,
                                     GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(display.get(), CurrentTime);
    XSync(display.get(), False);
    return result == AlreadyGrabbed || result == GrabFrozen;
}

bool accessibility_trusted() {
    DisplayPtr display = open_display();
    return display && has_xtest(display.get());
}

void request_accessibility() {
    // X11 has no such permission: nothing to ask.
}

}  // namespace murmel
