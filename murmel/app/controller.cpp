/*
 * Implements the Controller's state machine. poll_events drains the queue, and _handle dispatches
 * each event by its kind. Hotkey events go through _on_toggle, _on_press and _on_release, which
 * either start the recorder or hand off to _stop_and_process. The done and error events end
 * processing. _press_time tells a held recording from one started by a toggle or latched by a tap.
 * _processing_since is set only by _stop_and_process and cleared by done or error, and tick's
 * watchdog reads it.
 */
#include "murmel/app/controller.h"

#include <cstdio>
#include <exception>

#include "murmel/pipeline/text.h"
#include "murmel/recorder/trace.h"

namespace murmel {

namespace {

const char* const FORCE_STOP_TEXT = "Лимит записи 10 мин — распознаю то, что есть";
const char* const MIC_FAILED_TEXT = "Микрофон не открылся: ";
const char* const STUCK_TEXT = "Обработка застряла (>2 мин) — сброшено";
const char* const LAST_PREFIX = "Последняя: ";

}  // namespace

Controller::Controller(Shell& shell, Sounds& sounds, RecorderControl& recorder, EventQueue& events,
                       JobLauncher& jobs, const Clock& clock, const SettingsView& settings,
                       Indicator* pill)
    : shell_(shell),
      sounds_(sounds),
      recorder_(recorder),
      events_(events),
      jobs_(jobs),
      clock_(clock),
      settings_(settings),
      pill_(pill) {}

void Controller::poll_events() {
    // Events queued while draining (the microphone error of a toggle) are handled in this run.
    while (auto event = events_.try_take()) {
        // Each event has its own try, so one failing handler neither stops the drain nor escapes
        // the timer callback.
        try {
            _handle(*event);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "event %s failed: %s\n", event->kind.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "event %s failed\n", event->kind.c_str());
        }
    }
}

void Controller::_handle(const Event& event) {
    // The payload carries text for done, error and notify, and a time stamp for press and release;
    // a missing stamp falls back to the handling time.
    const auto* text = std::get_if<std::string>(&event.payload);
    const auto* ts = std::get_if<double>(&event.payload);
    if (event.kind == "toggle") {
        _on_toggle();
    } else if (event.kind == "press") {
        _on_press(ts ? *ts : clock_.now());
    } else if (event.kind == "release") {
        _on_release(ts ? *ts : clock_.now());
    } else if (event.kind == "force_stop") {
        _notify(FORCE_STOP_TEXT);
        _stop_and_process();
    } else if (event.kind == "done") {
        // Clearing this stops tick's watchdog and seconds counter.
        _processing_since.reset();
        _set_state(ICON_IDLE);
        if (text && !text->empty()) {
            _last_text = *text;
            // A 75-character text shows its first 60 characters plus an ellipsis; a text of
            // exactly 60 shows whole, with none.
            std::string title = LAST_PREFIX + text::prefix(*text, LAST_TITLE_CHARS);
            if (text::length(*text) > LAST_TITLE_CHARS) title += "…";
            shell_.set_last_title(title);
        }
    } else if (event.kind == "error") {
        _processing_since.reset();
        // tick returns the icon to idle once the clock passes this; a later error pushes it
        // further out.
        _error_until = clock_.now() + ERROR_FLASH;
        _set_state(ICON_ERROR);
        _play(SOUND_ERROR);
        _notify(text ? *text : std::string());
    } else if (event.kind == "notify") {
        _notify(text ? *text : std::string());
    }
    // Any other kind is ignored.
}

void Controller::tick() {
    const double now = clock_.now();
    if (_icon == ICON_PROCESSING && _processing_since) {
        // Elapsed time is cut to whole seconds, and the limit test is strict, so the watchdog
        // fires from 121 seconds on.
        const auto elapsed = static_cast<std::int64_t>(now - *_processing_since);
        if (elapsed > PROCESSING_HARD_LIMIT) {
            events_.put("error", std::string(STUCK_TEXT));
        } else if (pill_) {
            pill_->set(std::string(ICON_PROCESSING) + " " + std::to_string(elapsed) + "с");
        }
    } else if (_icon == ICON_ERROR && now > _error_until) {
        _set_state(ICON_IDLE);
    }
}

void Controller::_set_state(const std::string& icon) {
    _icon = icon;
    shell_.set_title(settings_.on("show_name", true) ? icon + " Voxlet" : icon);
    if (pill_) pill_->set(icon);
}

void Controller::_play(const std::string& name) {
    if (settings_.on("sounds", true)) sounds_.play(name);
}

void Controller::_notify(const std::string& text) {
    try {
        shell_.notify(text);
    } catch (...) {
        // A notification that cannot be posted is dropped.
    }
}

void Controller::_on_toggle() {
    // The debounce uses the time of handling, not the event's time stamp.
    const double now = clock_.now();
    // A toggle 0.2 s after an accepted one is dropped; only accepted toggles move _last_toggle.
    if (now - _last_toggle < TOGGLE_DEBOUNCE) return;
    _last_toggle = now;
    if (recorder_.recording()) {
        _stop_and_process();
        return;
    }
    _start_recording();
}

void Controller::_on_press(double ts) {
    if (recorder_.recording()) {
        // A recording started by a toggle or latched by a tap ends with this press.
        if (!_press_time) _stop_and_process();
        return;
    }
    // A microphone failure is reported like on the toggle path; the release that follows finds
    // nothing recording.
    if (_start_recording()) _press_time = ts;
}

bool Controller::_start_recording() {
    trace_point("start-handled");
    try {
        recorder_.start();
    } catch (const std::exception& e) {
        events_.put("error", MIC_FAILED_TEXT + std::string(e.what()));
        return false;
    }
    _set_state(ICON_RECORDING);
    _play(SOUND_START);
    return true;
}

void Controller::_on_release(double ts) {
    // Releases of toggle-started or latched recordings are ignored here.
    if (!recorder_.recording() || !_press_time) return;
    // With a press at 10.0, a release at 10.3 (0.3 ≤ 0.4) latches the recording, while a release
    // at 10.5 stops it.
    if (ts - *_press_time > TAP_THRESHOLD) {
        _stop_and_process();
    } else {
        _press_time.reset();  // a tap latches the recording on until the next press
    }
}

void Controller::_stop_and_process() {
    trace_point("stop-handled");
    // Forgetting the press keeps a following release from acting on this recording.
    _press_time.reset();
    // Starts the watchdog clock that tick compares against PROCESSING_HARD_LIMIT.
    _processing_since = clock_.now();
    _set_state(ICON_PROCESSING);
    _play(SOUND_STOP);
    jobs_.start_job();  // the job stops the recorder
}

}  // namespace murmel
