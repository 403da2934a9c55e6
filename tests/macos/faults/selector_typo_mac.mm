// Fault fixture: a misspelt selector must not pass the macOS syntax check.
#import <AppKit/AppKit.h>
void write_text(NSString* text) { [NSPasteboard.generalPasteboard setStrin:text forType:NSPasteboardTypeString]; }
