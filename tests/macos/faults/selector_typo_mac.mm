// Fault fixture: a misspelt selector must not pass the macOS syntax check.
// expect: declares the selector 'setStrin:forType:'
#import <AppKit/AppKit.h>
void write_text(NSString* text) { [NSPasteboard.generalPasteboard setStrin:text forType:NSPasteboardTypeString]; }
