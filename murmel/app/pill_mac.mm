// macOS: the pill's native window traits that Qt's flags do not give. Qt builds the panel from
// the widget flags (Qt::Tool → NSPanel that cannot become key, click-through from
// WindowTransparentForInput) but sets its own level (floating, 3) and collection behaviour when
// the window is shown, so the traits are assigned once more after the show has run.

#import <AppKit/AppKit.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "murmel/app/pill.h"

namespace murmel {
namespace {

void apply_pill_traits(QWidget& window) {
    NSView* view = (__bridge NSView*)reinterpret_cast<void*>(window.winId());
    NSWindow* panel = view.window;
    if (panel == nil) return;
    panel.level = NSStatusWindowLevel;  // 25: with the status windows, above normal and floating ones
    panel.opaque = NO;
    panel.backgroundColor = NSColor.clearColor;  // the rounded shape is painted by the widget
    panel.hasShadow = NO;
    panel.ignoresMouseEvents = YES;
    // Assigned, not added to: on every space and left in place by Mission Control.
    panel.collectionBehavior = NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorStationary;
    if (window.isVisible()) [panel orderFrontRegardless];  // to the front without activating Voxlet
}

}  // namespace

Qt::WindowFlags pill_window_flags() {
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
           Qt::WindowDoesNotAcceptFocus;
}

void prepare_pill_window(QWidget& window) {
    apply_pill_traits(window);
    // Called just before show(): the queued call runs after it, once Qt has set its own level.
    QPointer<QWidget> guard(&window);
    QTimer::singleShot(0, &window, [guard] {
        if (guard) apply_pill_traits(*guard);
    });
}

}  // namespace murmel
