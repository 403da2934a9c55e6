// The macOS text-insertion backend: the general NSPasteboard (all work on the main thread) with the
// text promised through a data provider, so that the target's request for it is the paste's
// receipt; the Command-V keystroke posted at the HID level; the Accessibility and secure-input
// probes.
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

}  // namespace
}  // namespace murmel

/// Hands the promised text to the pasteboard when an application asks for it, and reports the
/// request. Main thread (the pasteboard server's requests arrive on the main run loop).
@interface VoxletTextProvider : NSObject <NSPasteboardItemDataProvider>
- (instancetype)initWithText:(NSString*)text onRequest:(std::function<void()>)onRequest;
@end

@implementation VoxletTextProvider {
    NSString* _text;
    std::function<void()> _onRequest;
}

- (instancetype)initWithText:(NSString*)text onRequest:(std::function<void()>)onRequest {
    self = [super init];
    if (self != nil) {
        _text = text;
        _onRequest = std::move(onRequest);
    }
    return self;
}

- (void)pasteboard:(nullable NSPasteboard*)pasteboard item:(NSPasteboardItem*)item provideDataForType:(NSPasteboardType)type {
    (void)pasteboard;
    [item setString:_text forType:type];
    if (_onRequest) _onRequest();  // noexcept: it only signals a condition variable
}

- (void)pasteboardFinishedWithDataProvider:(NSPasteboard*)pasteboard {
    (void)pasteboard;
}
@end

namespace murmel {
namespace {

/// NSPasteboard's general pasteboard. Main thread only (TypedPasteboard sees to that).
class GeneralPasteboard final : public TypedBoard {
public:
    void clear_contents() override { [NSPasteboard.generalPasteboard clearContents]; }

    bool set_string(const std::string& value, const std::string& type) override {
        return [NSPasteboard.generalPasteboard setString:to_ns(value) forType:_type(type)];
    }

    std::optional<std::string> string_for_type(const std::string& type) override {
        NSString* s = [NSPasteboard.generalPasteboard stringForType:_type(type)];
        if (s == nil) return std::nullopt;
        return from_ns(s);
    }

    ClipContents read_items(std::size_t cap) override {
        ClipContents contents;
        NSArray<NSPasteboardItem*>* items = NSPasteboard.generalPasteboard.pasteboardItems;
        for (NSUInteger i = 0; items != nil && i < items.count; ++i) {
            NSPasteboardItem* item = items[i];
            ClipItem copy;
            NSArray<NSPasteboardType>* types = item.types;
            for (NSUInteger k = 0; k < types.count; ++k) {
                NSData* data = [item dataForType:types[k]];
                if (data == nil || data.length > cap) continue;
                cap -= data.length;
                copy.emplace_back(from_ns(types[k]),
                                  std::string(static_cast<const char*>(data.bytes), static_cast<std::size_t>(data.length)));
            }
            if (!copy.empty()) contents.push_back(std::move(copy));
        }
        return contents;
    }

    bool write_items(const ClipContents& contents) override {
        NSMutableArray<NSPasteboardItem*>* items = [NSMutableArray arrayWithCapacity:contents.size()];
        for (const ClipItem& entry : contents) {
            NSPasteboardItem* item = [[NSPasteboardItem alloc] init];
            for (const auto& [type, bytes] : entry)
                [item setData:[NSData dataWithBytes:bytes.data() length:bytes.size()] forType:_type(type)];
            [items addObject:item];
        }
        [NSPasteboard.generalPasteboard clearContents];
        return [NSPasteboard.generalPasteboard writeObjects:items];
    }

    bool promise_text(const std::string& text, bool marked, std::function<void()> on_request) override {
        NSPasteboardItem* item = [[NSPasteboardItem alloc] init];
        // The item keeps no strong reference to its provider: this object does, until the next offer.
        _provider = [[VoxletTextProvider alloc] initWithText:to_ns(text) onRequest:std::move(on_request)];
        NSPasteboardType types[] = {NSPasteboardTypeString};
        if (![item setDataProvider:_provider forTypes:[NSArray arrayWithObjects:types count:1]]) return false;
        if (marked) {
            [item setString:@"" forType:_type(TRANSIENT)];
            [item setString:@"" forType:_type(CONCEALED)];
        }
        NSPasteboardItem* list[] = {item};
        [NSPasteboard.generalPasteboard clearContents];
        return [NSPasteboard.generalPasteboard writeObjects:[NSArray arrayWithObjects:list count:1]];
    }

private:
    static NSPasteboardType _type(const std::string& type) {
        if (type == PLAIN_TEXT_TYPE) return NSPasteboardTypeString;
        return to_ns(type);
    }

    VoxletTextProvider* _provider = nil;
};

/// Posts Command-V at the HID level from an event source in the HID system state. Any thread.
class QuartzKeyPoster final : public KeyPoster {
public:
    // macOS pastes with Command-V everywhere, terminals included: the frontmost application's
    // bundle id chooses no keys, only the profile.
    std::optional<WindowClass> focused_window_class() override {
        @autoreleasepool {
            NSString* bundle = NSWorkspace.sharedWorkspace.frontmostApplication.bundleIdentifier;
            if (bundle == nil) return std::nullopt;
            const std::string id(bundle.UTF8String);
            return WindowClass{id, id};
        }
    }

    void post_paste(const Chord& /*chord*/) override {
        CGEventSourceRef source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
        if (source == nullptr) throw std::runtime_error("не удалось создать источник событий клавиатуры");
        CGEventRef down = CGEventCreateKeyboardEvent(source, static_cast<CGKeyCode>(kVK_ANSI_V), true);
        CGEventRef up = CGEventCreateKeyboardEvent(source, static_cast<CGKeyCode>(kVK_ANSI_V), false);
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

    void post_enter() override {
        CGEventSourceRef source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
        if (source == nullptr) throw std::runtime_error("не удалось создать источник событий клавиатуры");
        CGEventRef down = CGEventCreateKeyboardEvent(source, static_cast<CGKeyCode>(kVK_Return), true);
        CGEventRef up = CGEventCreateKeyboardEvent(source, static_cast<CGKeyCode>(kVK_Return), false);
        if (down != nullptr && up != nullptr) {
            // No modifiers: a held Shift or Command would make it another command in the target.
            CGEventSetFlags(down, static_cast<CGEventFlags>(0));
            CGEventSetFlags(up, static_cast<CGEventFlags>(0));
            CGEventPost(kCGHIDEventTap, down);
            CGEventPost(kCGHIDEventTap, up);
        }
        if (down != nullptr) CFRelease(down);
        if (up != nullptr) CFRelease(up);
        CFRelease(source);
        if (down == nullptr || up == nullptr) throw std::runtime_error("не удалось создать нажатие Enter");
    }
};

}  // namespace

void set_paster_state_folder(const std::filesystem::path&) {}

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

PasteCapability paste_capability() {
    if (AXIsProcessTrusted() != 0) return {};
    return {PastePath::clipboard_only, PasteBlocker::no_permission};
}

// The previous application comes back to the front by itself when the program's window closes.
std::optional<std::uint64_t> focused_window() { return std::nullopt; }
bool focus_window(std::uint64_t, std::chrono::milliseconds) { return false; }

void request_paste_permission() {
    const void* keys[] = {kAXTrustedCheckOptionPrompt};
    const void* values[] = {kCFBooleanTrue};
    CFDictionaryRef options = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1,
                                                 &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (options == nullptr) return;  // the prompt is optional; nothing to report
    (void)AXIsProcessTrustedWithOptions(options);
    CFRelease(options);
}

}  // namespace murmel
