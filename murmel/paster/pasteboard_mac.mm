// The macOS text-insertion backend: the general NSPasteboard (all work on the main thread), the
// Command-V keystroke posted at the HID level, and the Accessibility and secure-input probes.
// ApplicationServices and Carbon are linked, so both are loaded once, at process start.

#include "murmel/paster/paster.h"
#include "murmel/paster/typed_pasteboard.h"

#import <AppKit/AppKit.h>
#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>
#include <dispatch/dispatch.h>

#include <stdexcept>

namespace murmel {
namespace {

NSString* to_ns(const std::string& text) {
    NSString* s = [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
    if (s == nil) throw std::runtime_error("текст не в кодировке UTF-8");
    return s;
}

std::string from_ns(NSString* s) {
    NSData* bytes = [s dataUsingEncoding:NSUTF8StringEncoding];
    if (bytes == nil) return {};
    return std::string(static_cast<const char*>(bytes.bytes), static_cast<std::size_t>(bytes.length));
}

/// Runs `work` on the main thread and waits for it. The main thread serves its dispatch queue
/// from the run loop Qt runs there.
void run_on_main(const std::function<void()>& work) {
    if ([NSThread isMainThread]) {
        work();
        return;
    }
    const std::function<void()>* job = &work;
    dispatch_sync(dispatch_get_main_queue(), ^{
      @autoreleasepool {
          (*job)();
      }
    });
}

/// NSPasteboard's general pasteboard. Main thread only (TypedPasteboard sees to that).
class GeneralPasteboard final : public TypedBoard {
public:
    void clear_contents() override { [NSPasteboard.generalPasteboard clearContents]; }

    void declare_types(const std::vector<std::string>& types) override {
        NSMutableArray<NSPasteboardType>* list = [NSMutableArray arrayWithCapacity:types.size()];
        for (const auto& t : types) [list addObject:_type(t)];
        [NSPasteboard.generalPasteboard declareTypes:list owner:nil];
    }

    bool set_string(const std::string& value, const std::string& type) override {
        return [NSPasteboard.generalPasteboard setString:to_ns(value) forType:_type(type)];
    }

    std::optional<std::string> string_for_type(const std::string& type) override {
        NSString* s = [NSPasteboard.generalPasteboard stringForType:_type(type)];
        if (s == nil) return std::nullopt;
        return from_ns(s);
    }

private:
    static NSPasteboardType _type(const std::string& type) {
        if (type == PLAIN_TEXT_TYPE) return NSPasteboardTypeString;
        return to_ns(type);
    }
};

/// Posts Command-V at the HID level from an event source in the HID system state. Any thread.
class QuartzKeyPoster final : public KeyPoster {
public:
    void post_paste() override {
        CGEventSourceRef source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
        if (source == nullptr) throw std::runtime_error("не удалось создать источник событий клавиатуры");
        CGEventRef down = CGEventCreateKeyboardEvent(source, static_cast<CGKeyCode>(VK_V), true);
        CGEventRef up = CGEventCreateKeyboardEvent(source, static_cast<CGKeyCode>(VK_V), false);
        if (down != nullptr && up != nullptr) {
            // Exactly Command: a modifier the user still holds must not turn this into another chord.
            CGEventSetFlags(down, kCGEventFlagMaskCommand);
            CGEventSetFlags(up, kCGEventFlagMaskCommand);
            CGEventPost(kCGHIDEventTap, down);
            CGEventPost(kCGHIDEventTap, up);
        }
        if (down != nullptr) CFRelease(down);
        if (up != nullptr) CFRelease(up);
        CFRelease(source);
        if (down == nullptr || up == nullptr)
            throw std::runtime_error("не удалось создать нажатие Cmd+V");
    }
};

}  // namespace

Pasteboard& system_pasteboard() {
    static GeneralPasteboard board;
    static TypedPasteboard pasteboard(board, run_on_main);
    return pasteboard;
}

KeyPoster& system_key_poster() {
    static QuartzKeyPoster poster;
    return poster;
}

bool secure_input_active() {
    // Carbon documents the call as not thread-safe: ask on the main thread.
    bool active = false;
    run_on_main([&] { active = IsSecureEventInputEnabled() != 0; });
    return active;
}

bool accessibility_trusted() { return AXIsProcessTrusted() != 0; }

void request_accessibility() {
    const void* keys[] = {kAXTrustedCheckOptionPrompt};
    const void* values[] = {kCFBooleanTrue};
    CFDictionaryRef options = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1,
                                                 &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (options == nullptr) return;  // the prompt is optional; nothing to report
    (void)AXIsProcessTrustedWithOptions(options);
    CFRelease(options);
}

}  // namespace murmel
