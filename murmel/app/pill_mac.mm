#import <AppKit/AppKit.h>

#include <QWidget>

#include "murmel/app/pill.h"

namespace murmel {

void prepare_pill_window(QWidget& window) {
    NSView* view = (__bridge NSView*)reinterpret_cast<void*>(window.winId());
    NSWindow* panel = view.window;
    if (panel == nil) return;
    panel.level = NSStatusWindowLevel;  // 25
    panel.hasShadow = NO;
    panel.ignoresMouseEvents = YES;
    panel.collectionBehavior =
        NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorStationary;
}

}  // namespace murmel
