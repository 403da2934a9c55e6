#include "murmel/app/core/controller.h"

#include <algorithm>
#include <exception>
#include <type_traits>

#include "murmel/texts/texts.h"
#include "murmel/base/log.h"
#include "murmel/base/trace.h"
#include "murmel/pipeline/scrub.h"
#include "murmel/pipeline/text.h"

namespace murmel {

namespace {


template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

Controller::Controller(Shell& shell, Sounds& sounds, RecorderControl& recorder, EventQueue& events,
                       JobLauncher& jobs, const Clock& clock, const SettingsView& settings, Indicator* pill,
                       ExitFn exit)
    : shell_(shell),
      sounds_(sounds),
      recorder_(recorder),
      events_(events),
      jobs_launcher_(jobs),
      clock_(clock),
      settings_(settings),
      pill_(pill),
      exit_(std::move(exit)) {}

void Controller::poll_events() {
    // Events queued while draining (the microphone error of a toggle) are handled in this run.
    while (auto event = events_.try_take()) {
        try {
            _handle(*event);
        } catch (const std::exception& e) {
            log::error("event %zu failed: %s", event->index(), e.what());
        } catch (...) {
            log::error("event %zu failed", event->index());
        }
    }
    _finish_quit_when_ready(clock_.now());
}

void Controller::_handle(const Event& event) {
    // Every alternative has its branch: a new event type does not compile until it is handled.
    std::visit(Overloaded{
                   [&](const ev::Toggle&) {
                       if (!quitting_) _on_toggle();
                   },
                   [&](const ev::Press& e) {
                       if (!quitting_) _on_press(e.ts);
                   },
                   [&](const ev::Release& e) {
                       if (!quitting_) _on_release(e.ts);
                   },
                   [&](const ev::LengthLimit&) {
                       // The user may have stopped the recording since the signal was queued.
                       if (quitting_ || !recorder_.recording()) return;
                       notify(texts::FORCE_STOP);
                       _stop_and_process();
                   },
                   [&](const ev::InputLost& e) {
                       // Ended like a stop, so that what was said is recognised or kept.
                       if (quitting_ || !recorder_.recording()) return;
                       log::warn("recorder: the input was lost: %s", e.reason.c_str());
                       notify(texts::MIC_LOST);
                       _stop_and_process();
                   },
                   [&](const ev::InputSilent&) {
                       if (quitting_ || !recorder_.recording() || _input_silent) return;
                       _input_silent = true;
                       show();
                       notify(texts::MIC_SILENT);
                   },
                   [&](const ev::JobEnded& e) { _on_job_ended(e); },
                   [&](const ev::Notice& e) { notify(e.text); },
                   [&](const ev::Error& e) { _error(e.text); },
                   [&](const ev::Quit& e) { request_quit(e.restart); },
               },
               event);
}

IndicatorState Controller::state() const {
    switch (phase_) {
        case Phase::recording:
            return _input_silent ? IndicatorState::recording_silent : IndicatorState::recording;
        case Phase::error_flash:
            return IndicatorState::error;
        case Phase::idle:
            break;
    }
    return jobs_.empty() ? IndicatorState::idle : IndicatorState::processing;
}

Controller::Status Controller::status() const {
    if (recorder_.recording()) return {ControlState::recording, clock_.now() - _recording_since};
    return {jobs_.empty() ? ControlState::idle : ControlState::processing, {}};
}

void Controller::show(bool counting) {
    const IndicatorState now_state = state();
    const ShownTitle title{now_state, settings_.on(Config::Key::show_name)};
    if (title != shown_title_) {
        shown_title_ = title;
        shell_.show_state(title.state, title.named);
    }
    counting_ = now_state == IndicatorState::processing && (counting_ || counting);
    if (!pill_) return;
    ShownPill pill{now_state, std::nullopt};
    if (counting_) {
        const Time now = clock_.now();
        Time oldest = now;
        for (const auto& [id, job] : jobs_) oldest = std::min(oldest, job.since);
        pill.elapsed = std::chrono::floor<std::chrono::seconds>(now - oldest);
    }
    if (pill != shown_pill_) {
        shown_pill_ = pill;
        pill_->show_state(pill.state, pill.elapsed);
    }
}

void Controller::tick() {
    const Time now = clock_.now();
    if (phase_ == Phase::error_flash && now > _error_until) phase_ = Phase::idle;
    _watchdogs(now);
    show(true);
    _finish_quit_when_ready(now);
}

void Controller::_watchdogs(Time now) {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (std::chrono::floor<std::chrono::seconds>(now - it->second.since) <= PROCESSING_HARD_LIMIT) {
            ++it;
            continue;
        }
        const std::shared_ptr<JobTicket> ticket = it->second.ticket;
        it = jobs_.erase(it);
        _error(texts::STUCK + jobs_launcher_.abandon(*ticket));
    }
}

void Controller::play(Sound sound) {
    if (settings_.on(Config::Key::sounds)) sounds_.play(sound);
}

void Controller::notify(const std::string& text) {
    const std::string shown = scrub_known(text);
    log::info("%s", shown.c_str());
    try {
        shell_.notify(shown);
    } catch (...) {
        // A notification that cannot be posted is dropped; the log has it.
    }
}

void Controller::_error(const std::string& text) {
    log::error("%s", text.c_str());
    // A live recording keeps its symbol: the user must see that it still records.
    if (phase_ != Phase::recording) {
        phase_ = Phase::error_flash;
        _error_until = clock_.now() + ERROR_FLASH;
    }
    show();
    play(Sound::error);
    try {
        shell_.notify(text);
    } catch (...) {
    }
}

void Controller::_on_job_ended(const ev::JobEnded& ended) {
    jobs_.erase(ended.job);  // gone already when its watchdog fired
    std::visit(Overloaded{
                   [&](const job::Nothing&) { show(); },
                   [&](const job::Delivered& e) {
                       _set_last_text(e.text);
                       show();
                   },
                   [&](const job::PasteFailed& e) {
                       _set_last_text(e.text);
                       _error(e.message);
                   },
                   [&](const job::Failed& e) { _error(e.message); },
               },
               ended.outcome);
    if (job_listener_) job_listener_(ended);
}

void Controller::_set_last_text(const std::string& text) {
    if (text.empty()) return;
    _last_text = text;
    std::string title = texts::MENU_LAST_PREFIX + text::prefix(text, LAST_TITLE_CHARS);
    if (text::length(text) > LAST_TITLE_CHARS) title += "…";
    shell_.set_last_title(title);
}

void Controller::_on_toggle() {
    // The debounce uses the time of handling, not the event's time stamp.
    const Time now = clock_.now();
    if (_last_toggle && now - *_last_toggle < TOGGLE_DEBOUNCE) return;
    _last_toggle = now;
    if (recorder_.recording()) {
        _stop_and_process();
        return;
    }
    _start_recording();
}

void Controller::_on_press(ev::KeyTime ts) {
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
        events_.put(ev::Error{texts::MIC_FAILED_PREFIX + std::string(e.what())});
        return false;
    }
    phase_ = Phase::recording;
    _input_silent = false;
    _recording_since = clock_.now();
    show();
    play(Sound::start);
    return true;
}

void Controller::_on_release(ev::KeyTime ts) {
    if (!recorder_.recording() || !_press_time) return;
    if (ts - *_press_time > TAP_THRESHOLD) {
        _stop_and_process();
    } else {
        _press_time.reset();  // a tap latches the recording on until the next press
    }
}

void Controller::_stop_and_process() {
    trace_point("stop-handled");
    _press_time.reset();
    // Ended here, on the main thread: a press in the same drain finds the recorder idle. The
    // job gets the samples first; the device's close, the title and the sound follow while it
    // writes and sends them.
    Capture capture = recorder_.take();
    const JobId id = next_job_++;
    auto ticket = std::make_shared<JobTicket>(id);
    jobs_[id] = InFlight{ticket, clock_.now()};
    phase_ = Phase::idle;
    jobs_launcher_.start_job(std::move(ticket), std::move(capture));
    recorder_.close_device();
    show();
    play(Sound::stop);
}

void Controller::cancel_recording() {
    if (!recorder_.recording()) return;
    (void)recorder_.end();  // dropped unheard
    _press_time.reset();
    phase_ = Phase::idle;
    show();
    play(Sound::stop);
}

void Controller::request_quit(bool restart) {
    if (quitting_) {
        quitting_->restart = quitting_->restart && restart;  // a quit wins over a restart
        return;
    }
    log::info(restart ? "restarting" : "quitting");
    quitting_ = Quitting{restart, clock_.now() + QUIT_GRACE};
    if (recorder_.recording()) {
        _press_time.reset();
        const Capture capture = recorder_.end();
        phase_ = Phase::idle;
        show();
        const std::string notice = jobs_launcher_.keep_capture(capture);
        if (!notice.empty()) notify(notice);
    }
    _finish_quit_when_ready(clock_.now());
}

void Controller::_finish_quit_when_ready(Time now) {
    if (!quitting_ || quitting_->done) return;
    if (!jobs_.empty() && now < quitting_->until) return;
    quitting_->done = true;
    // Jobs still running are given up: their recordings go into failed/ for the retry queue, and
    // one notice names them all.
    std::string notice;
    for (const auto& [id, job] : jobs_) {
        const std::string line = jobs_launcher_.keep_at_quit(*job.ticket);
        if (!line.empty()) notice += (notice.empty() ? "" : "\n") + line;
    }
    if (!jobs_.empty()) {
        jobs_.clear();
        show();
    }
    if (!notice.empty()) notify(notice);
    if (exit_) exit_(quitting_->restart);
}

}  // namespace murmel
