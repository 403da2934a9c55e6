#include "murmel/hotkey/hotkey_listener.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "murmel/base/log.h"

namespace murmel {

// The detection table and its state. Used only on the listener thread once start() has run.
struct HotkeyListener::Detector {
    HotkeyKind kind;
    std::function<void()> on_press, on_release, on_toggle;
    bool _combo_active = false;

    void handle(const ModifierChange& change) {
        const Modifiers& held = change.held;
        switch (kind) {
            case HotkeyKind::right_opt_shift:
                return combination(held.has(ModifierKey::right_alt) && held.has(ModifierKey::right_shift));
            case HotkeyKind::fn_shift: return combination(held.has(ModifierKey::fn) && held.any_shift());
            case HotkeyKind::right_option: {
                // Pressed while any Alt/Option is held.
                if (change.key != ModifierKey::right_alt) return;
                const auto& callback = held.any_alt() ? on_press : on_release;
                if (callback) callback();
                return;
            }
        }
    }

    // A combination kind: toggles when all its keys come to be held.
    void combination(bool all_held) {
        if (all_held && !_combo_active && on_toggle) on_toggle();
        _combo_active = all_held;
    }
};

namespace {

// The ready signal and error list shared between start() and the listener thread; the thread
// may outlive start() (a late report after the wait lands here and is not seen).
struct ReadySignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool set = false;
    std::optional<std::string> error;

    void report(const std::string& message) {
        std::lock_guard lock(mutex);
        if (set) return;
        if (!message.empty()) error = message;
        set = true;
        cv.notify_all();
    }
};

}  // namespace

HotkeyListener::HotkeyListener(HotkeyKind kind, std::function<void()> on_press,
                               std::function<void()> on_release, std::function<void()> on_toggle,
                               std::unique_ptr<EventTap> tap, std::chrono::milliseconds ready_wait)
    : _detector(std::make_shared<Detector>(
          Detector{kind, std::move(on_press), std::move(on_release), std::move(on_toggle)})),
      _tap(tap ? std::move(tap) : make_event_tap()),
      _ready_wait(ready_wait) {}

HotkeyListener::~HotkeyListener() {
    if (_tap) _tap->stop();
}

void HotkeyListener::start() {
    auto ready = std::make_shared<ReadySignal>();
    std::thread([tap = _tap, detector = _detector, ready] {
        try {
            tap->run([detector](const ModifierChange& change) { detector->handle(change); },
                     [ready](const std::string& error) { ready->report(error); });
        } catch (const std::exception& e) {
            log::error("hotkey listener: %s", e.what());
            ready->report(e.what());
        } catch (...) {
            log::error("hotkey listener: unknown failure");
            ready->report("hotkey listener: unknown failure");
        }
    }).detach();

    std::unique_lock lock(ready->mutex);
    ready->cv.wait_for(lock, _ready_wait, [&] { return ready->set; });
    if (ready->set && ready->error) throw std::runtime_error(*ready->error);
    // No report within the wait: return normally, as a late failure is not seen.
}

void HotkeyListener::_handle(const ModifierChange& change) { _detector->handle(change); }

}  // namespace murmel
