// Fault fixture: a tap option where a placement belongs must not pass the macOS syntax check.
// expect: no matching function for call to 'CGEventTapCreate'
#include <ApplicationServices/ApplicationServices.h>
CFMachPortRef make(CGEventTapCallBack cb) {
    return CGEventTapCreate(kCGSessionEventTap, kCGEventTapOptionListenOnly, kCGHeadInsertEventTap,
                            CGEventMaskBit(kCGEventFlagsChanged), cb, nullptr);
}
