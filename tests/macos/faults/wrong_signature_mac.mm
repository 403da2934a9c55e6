// Fault fixture: Quartz arguments in the wrong order must not pass the macOS syntax check.
// expect: no matching function for call to 'CGEventPost'
#include <ApplicationServices/ApplicationServices.h>
void post(CGEventRef event) { CGEventPost(event, kCGHIDEventTap); }
