// The paste keystroke through XTest, and the permission and secure-input probes on X11. Each
// call opens its own short display connection, so any thread may call them.

#include <array>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "murmel/base/own_key_events.h"
#include "murmel/paster/paster.h"
#include "murmel/paster/system_linux.h"
#include "murmel/paster/window_class_x11.h"

// Xlib last: it defines None, Bool, Status.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

// One synthetic key event, noted first as the program's own so that the hotkey's tap does not
// take it for the user's (a hold-mode key released here is still held by the user).
void post_key(Display* display, KeyCode code, bool down) {
    OwnKeyEvents::instance().expect(code, down);
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

// Releases every modifier key that is held now, so the target sees exactly the chord: a
// physically held Shift would otherwise turn Control+V into Control+Shift+V.
void release_held_modifiers(Display* display) {
    std::array<char, 32> keys{};
    XQueryKeymap(display, keys.data());
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return;
    const int count = 8 * map->max_keypermod;
    for (int i = 0; i < count; ++i) {
        const KeyCode code = map->modifiermap[i];
        if (code != 0 && ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1U))
            post_key(display, code, false);
    }
    XFreeModifiermap(map);
}

// The keysym of a chord's key: letters and digits by name, the named keys by table.
KeySym key_sym(const std::string& key) {
    struct Named {
        std::string_view name;
        KeySym sym;
    };
    static constexpr std::array<Named, 24> NAMED = {{
        {"insert", XK_Insert},
        {"delete", XK_Delete},
        {"enter", XK_Return},
        {"return", XK_Return},
        {"tab", XK_Tab},
        {"space", XK_space},
        {"backspace", XK_BackSpace},
        {"home", XK_Home},
        {"end", XK_End},
        {"f1", XK_F1},
        {"f2", XK_F2},
        {"f3", XK_F3},
        {"f4", XK_F4},
        {"f5", XK_F5},
        {"f6", XK_F6},
        {"f7", XK_F7},
        {"f8", XK_F8},
        {"f9", XK_F9},
        {"f10", XK_F10},
        {"f11", XK_F11},
        {"f12", XK_F12},
        {"up", XK_Up},
        {"down", XK_Down},
        {"escape", XK_Escape},
    }};
    for (const auto& n : NAMED)
        if (n.name == key) return n.sym;
    return key.size() == 1 ? XStringToKeysym(key.c_str()) : NoSymbol;
}

// Shared by every thread; holds no state of its own.
class XTestKeyPoster final : public KeyPoster {
public:
    std::optional<WindowClass> focused_window_class() override { return focused_window_class_x11(); }

    void post_paste(const Chord& chord) override {
        DisplayPtr display = open_display();
        if (!display) throw std::runtime_error("нет связи с X-сервером (DISPLAY)");
        if (!has_xtest(display.get())) throw std::runtime_error("на X-сервере нет расширения XTest");
        Display* d = display.get();
        std::vector<KeyCode> modifiers;
        const std::pair<std::uint8_t, KeySym> bits[] = {
            {MOD_CTRL, XK_Control_L}, {MOD_SHIFT, XK_Shift_L}, {MOD_ALT, XK_Alt_L}, {MOD_SUPER, XK_Super_L}};
        for (const auto& [bit, sym] : bits)
            if (chord.modifiers & bit) modifiers.push_back(XKeysymToKeycode(d, sym));
        const KeyCode key = XKeysymToKeycode(d, key_sym(chord.key));
        for (KeyCode m : modifiers)
            if (m == 0) key_missing(chord);
        if (key == 0) key_missing(chord);
        release_held_modifiers(d);
        for (KeyCode m : modifiers) post_key(d, m, true);
        post_key(d, key, true);
        post_key(d, key, false);
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) post_key(d, *m, false);
        XSync(d, False);
    }

private:
    [[noreturn]] static void key_missing(const Chord& chord) {
        throw std::runtime_error("в раскладке нет клавиш " + chord.to_string());
    }
};

}  // namespace

KeyPoster& x11_key_poster() {
    static XTestKeyPoster poster;
    return poster;
}

bool x11_secure_input_active() {
    // Another client holding the keyboard grab (a password prompt, a screen locker) keeps the
    // paste from its target. The probe grab sends the focused window FocusOut/FocusIn: call it
    // once per paste, never in a loop.
    DisplayPtr display = open_display();
    if (!display) return false;
    const int result = XGrabKeyboard(display.get(), DefaultRootWindow(display.get()), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(display.get(), CurrentTime);
    XSync(display.get(), False);
    return result == AlreadyGrabbed || result == GrabFrozen;
}

bool x11_xtest_available() {
    DisplayPtr display = open_display();
    return display && has_xtest(display.get());
}

}  // namespace murmel
