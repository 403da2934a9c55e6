#include <QGuiApplication>
#include <QWidget>

#include "murmel/app/pill.h"

// Xlib last: it defines None, Bool and Status.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace murmel {

void prepare_pill_window(QWidget& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr) return;  // another platform plugin (offscreen, Wayland)
    // _NET_WM_DESKTOP = 0xFFFFFFFF: on every desktop (read by the window manager at map time).
    const unsigned long all_desktops = 0xFFFFFFFFul;
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    XChangeProperty(display, static_cast<Window>(window.winId()), desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&all_desktops), 1);
    XFlush(display);
}

}  // namespace murmel
