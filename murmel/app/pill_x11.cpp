// X11: the pill is an override-redirect window, so no window manager frames, focuses or moves
// it: with the empty input shape a click anywhere on it reaches the window below, under any
// window manager or none. Override-redirect windows keep their place in the stacking order,
// so the pill raises itself again whenever a managed window mapped or restacked covers it.

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>

#include "murmel/app/pill.h"

// Xlib last: it defines None, Bool and Status.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace murmel {
namespace {

/// The events that SubstructureNotify on the root window adds: the window is the field after
/// the event (or parent) window in all of them.
bool is_substructure_event(uint8_t kind) {
    switch (kind) {
        case XCB_CREATE_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_GRAVITY_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
            return true;
        default:
            return false;
    }
}

/// True when a viewable managed (not override-redirect) top-level window above `pill` in the
/// stacking order overlaps `area`.
bool managed_window_above(Display* display, Window root, Window pill, const QRect& area) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return false;
    bool above = false, covered = false;
    for (unsigned i = 0; i < count && !covered; ++i) {  // bottom to top
        if (children[i] == pill) {
            above = true;
            continue;
        }
        XWindowAttributes a{};
        // A window gone meanwhile only fails this call (Qt ignores Xlib's errors).
        if (!above || !XGetWindowAttributes(display, children[i], &a)) continue;
        if (a.map_state != IsViewable || a.override_redirect || a.c_class == InputOnly) continue;
        covered = QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width).intersects(area);
    }
    if (children) XFree(children);
    return covered;
}

/// Watches the root window's children and raises the pill above any managed (not
/// override-redirect) window that comes to cover it: one mapped or restacked later. At most
/// MAX_RAISES_PER_SECOND, so a window that insists on being on top cannot start a raising
/// match. Owned by the pill widget; main thread.
class RestackWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    static constexpr int MAX_RAISES_PER_SECOND = 20;

    /// `swallow`: the root's child events were selected here only, so Qt never sees them.
    RestackWatch(QWidget& pill, Display* display, Window root, bool swallow)
        : QObject(&pill), pill_(&pill), display_(display), root_(root), swallow_(swallow) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        second_.start();
    }
    ~RestackWatch() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    RestackWatch(const RestackWatch&) = delete;
    RestackWatch& operator=(const RestackWatch&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const auto kind = static_cast<uint8_t>(event->response_type & 0x7f);
        if (!is_substructure_event(kind)) return false;
        // Every such event starts: type, detail, sequence, event (or parent) window, window.
        xcb_window_t parent = 0, window = 0;
        std::memcpy(&parent, reinterpret_cast<const char*>(event) + 4, sizeof parent);
        std::memcpy(&window, reinterpret_cast<const char*>(event) + 8, sizeof window);
        if (parent != static_cast<xcb_window_t>(root_) || window == static_cast<xcb_window_t>(root_))
            return false;  // the root window's own structure events

        bool managed = false;
        if (kind == XCB_MAP_NOTIFY)
            managed = !reinterpret_cast<const xcb_map_notify_event_t*>(event)->override_redirect;
        else if (kind == XCB_CONFIGURE_NOTIFY)
            managed = !reinterpret_cast<const xcb_configure_notify_event_t*>(event)->override_redirect;
        if (managed && pill_ && window != static_cast<xcb_window_t>(pill_->winId())) schedule_raise();
        return swallow_;
    }

private:
    // One look per burst of events (a window being dragged sends many).
    void schedule_raise() {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            if (!pill_ || !pill_->isVisible()) return;
            if (second_.elapsed() >= 1000) {
                second_.restart();
                raises_ = 0;
            }
            if (raises_ >= MAX_RAISES_PER_SECOND) return;
            if (!managed_window_above(display_, root_, static_cast<Window>(pill_->winId()), pill_->geometry()))
                return;
            ++raises_;
            pill_->raise();
        });
    }

    QPointer<QWidget> pill_;
    Display* display_;
    Window root_;
    bool swallow_;
    bool pending_ = false;
    QElapsedTimer second_;
    int raises_ = 0;
};

}  // namespace

Qt::WindowFlags pill_window_flags() {
    return Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus;
}

void prepare_pill_window(QWidget& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr) return;  // another platform plugin (offscreen, Wayland)
    const auto id = static_cast<Window>(window.winId());

    // An empty input shape: clicks pass through to whatever is below.
    int shape_event = 0, shape_error = 0;
    if (XShapeQueryExtension(display, &shape_event, &shape_error))
        XShapeCombineRectangles(display, id, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);

    // _NET_WM_DESKTOP = 0xFFFFFFFF: on every desktop, for pagers and compositors that read it
    // (an override-redirect window is shown on every desktop anyway).
    const unsigned long all_desktops = 0xFFFFFFFFul;
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    XChangeProperty(display, id, desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&all_desktops), 1);

    // The root window's child events, added to what Qt already selected there.
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    bool swallow = false;
    if (XGetWindowAttributes(display, root, &attributes)) {
        swallow = (attributes.your_event_mask & SubstructureNotifyMask) == 0;
        XSelectInput(display, root, attributes.your_event_mask | SubstructureNotifyMask);
        new RestackWatch(window, display, root, swallow);
    }
    XFlush(display);
}

}  // namespace murmel
