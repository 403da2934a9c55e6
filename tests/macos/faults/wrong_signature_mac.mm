// Fault fixture: Quartz arguments in the wrong order must not pass the macOS syntax check.
#include <ApplicationServices/ApplicationServices.h>
void post(CGEventRef event) { CGEventPost(event, kCGHIDEventTap); }
