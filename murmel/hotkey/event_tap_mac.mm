// The macOS event tap: a listen-only Quartz tap for flags-changed events at the session level,
// its run-loop source on the listener thread. The loop's logic lives in quartz_tap.cpp.

#include "murmel/hotkey/desktop_shortcut.h"
#include "murmel/hotkey/hotkey_listener.h"
#include "murmel/hotkey/quartz_tap.h"

#include <ApplicationServices/ApplicationServices.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace murmel {
namespace {

/// One tap on one listener thread. The tap, its run-loop source and the callback's state belong
/// to that thread; only stop() is called from elsewhere.
class QuartzEventTap final : public EventTap, private QuartzTapCalls {
public:
    ~QuartzEventTap() override { _release(); }

    void run(Handler handler, std::function<void(const std::string& error)> ready) override {
        _handler = std::move(handler);
        {
            std::lock_guard lock(_loop_mutex);
            _loop = CFRunLoopGetCurrent();
        }
        run_quartz_listener(*this, ready);
        {
            std::lock_guard lock(_loop_mutex);
            _loop = nullptr;
        }
        _release();
    }

    void stop() override {
        _stopped = true;
        std::lock_guard lock(_loop_mutex);
        if (_loop) CFRunLoopStop(_loop);
    }

private:
    bool preflight_listen_access() override { return CGPreflightListenEventAccess(); }
    void request_listen_access() override { (void)CGRequestListenEventAccess(); }

    bool create_tap() override {
        // The callback is a C function; the tap reaches this object through the user-data pointer.
        _port = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly,
                                 CGEventMaskBit(kCGEventFlagsChanged), &QuartzEventTap::_callback, this);
        return _port != nullptr;
    }

    void add_source_to_run_loop() override {
        _source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, _port, 0);
        if (_source) CFRunLoopAddSource(CFRunLoopGetCurrent(), _source, kCFRunLoopCommonModes);
    }

    void enable_tap(bool enable) override {
        if (_port) CGEventTapEnable(_port, enable);
    }

    void run_loop() override {
        // CFRunLoopRun in one-second slices, so that a stop() that comes before the loop runs is
        // still seen; the tap's events wake the loop at once.
        while (!_stopped) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false);
    }

    static CGEventRef _callback(CGEventTapProxy, CGEventType type, CGEventRef event, void* user_info) {
        auto* self = static_cast<QuartzEventTap*>(user_info);
        handle_tap_notice(
            *self, static_cast<std::uint32_t>(type),
            [event] {
                return quartz_modifier_change(CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode),
                                              static_cast<std::uint64_t>(CGEventGetFlags(event)));
            },
            self->_handler);
        return event;  // listen-only: the event goes on unchanged
    }

    void _release() {
        if (_source) {
            CFRunLoopSourceInvalidate(_source);
            CFRelease(_source);
            _source = nullptr;
        }
        if (_port) {
            CFMachPortInvalidate(_port);
            CFRelease(_port);
            _port = nullptr;
        }
    }

    Handler _handler;
    CFMachPortRef _port = nullptr;
    CFRunLoopSourceRef _source = nullptr;
    std::atomic<bool> _stopped{false};
    std::mutex _loop_mutex;
    CFRunLoopRef _loop = nullptr;
};

}  // namespace

std::unique_ptr<EventTap> make_event_tap() { return std::make_unique<QuartzEventTap>(); }

HotkeySource hotkey_source() { return HotkeySource::display_server; }

std::unique_ptr<DesktopHotkeys> start_desktop_hotkeys(std::function<void()>, std::function<void()>,
                                                      std::function<void()>) {
    throw std::runtime_error("macOS runs no shortcuts for other programs");
}

std::unique_ptr<DesktopShortcut> make_desktop_shortcut(const std::filesystem::path&) { return nullptr; }

}  // namespace murmel
