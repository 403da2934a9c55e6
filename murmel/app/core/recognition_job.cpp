#include "murmel/app/core/recognition_job.h"

#include <exception>
#include <thread>

#include "murmel/app/core/retry_schedule.h"
#include "murmel/texts/texts.h"
#include "murmel/base/log.h"
#include "murmel/base/trace.h"
#include "murmel/pipeline/recordings.h"
#include "murmel/pipeline/upload.h"
#include "murmel/recorder/flac.h"
#include "murmel/recorder/wav.h"

namespace murmel {

namespace fs = std::filesystem;

namespace {

std::string failed_name(const fs::path& kept) { return "failed/" + kept.filename().string(); }

std::string what_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "неизвестная ошибка";
    }
}

}  // namespace

RecognitionJob::RecognitionJob(Recognizer& pipeline, TextInserter& paster, EventQueue& events,
                               std::mutex& paste_lock, Sounds& sounds, const SettingsView& settings,
                               const Clock& clock, RecordingFolders folders)
    : pipeline_(pipeline),
      paster_(paster),
      events_(events),
      paste_lock_(paste_lock),
      sounds_(sounds),
      settings_(settings),
      clock_(clock),
      folders_(std::move(folders)) {}

void RecognitionJob::start_job(std::shared_ptr<JobTicket> ticket, Capture capture) {
    admit(ticket->id());
    std::thread([this, ticket = std::move(ticket), capture = std::move(capture)] { run(ticket, capture); })
        .detach();
}

void RecognitionJob::run(const std::shared_ptr<JobTicket>& ticket, const Capture& capture) noexcept {
    Outcome outcome;
    try {
        outcome = _finish(*ticket, capture);
    } catch (...) {
        // Nothing may end a job silently: whatever escaped is its error, and the recording stays.
        try {
            outcome.outcome = job::Failed{texts::RECOGNITION_FAILED_PREFIX + what_of(std::current_exception()) + "." +
                                          _keep_text(*ticket)};
        } catch (...) {
            outcome.outcome = job::Failed{texts::RECOGNITION_FAILED_PREFIX};
        }
    }
    order_.close(ticket->id());
    try {
        events_.put(ev::JobEnded{ticket->id(), std::move(outcome.outcome), outcome.service});
    } catch (...) {
        log::error("recognition job: cannot report its end");
    }
}

RecognitionJob::Outcome RecognitionJob::_finish(JobTicket& ticket, const Capture& capture) {
    const TrimmedCapture trimmed = trim_capture(capture);
    if (trimmed.kept.empty()) return {};  // too short, or nothing left after trimming
    if (static_cast<double>(trimmed.loudness) < settings_.number(Config::Key::silence_rms))
        return {job::Failed{texts::SILENCE}};
    try {
        _save(ticket, trimmed);
    } catch (const std::exception& e) {
        return {job::Failed{texts::NOT_SAVED_PREFIX + std::string(e.what())}};
    }
    // Encoded only once the WAV file is safe, straight from the slabs; a failure here loses
    // nothing, the upload then encodes the file (and fails there with its own message).
    std::string flac;
    if (upload_flac(settings_.config())) {
        try {
            flac = encode_flac(trimmed.kept);
        } catch (const std::exception& e) {
            log::error("FLAC for the upload: %s", e.what());
        }
    }
    trace_point("recording-written");
    return _recognise(ticket, std::move(flac));
}

void RecognitionJob::_save(JobTicket& ticket, const TrimmedCapture& trimmed) {
    std::string pending_problem;
    try {
        ensure_private_dir(folders_.pending);
        ticket.track(write_wav_in(folders_.pending, trimmed.kept));
        return;
    } catch (const std::exception& e) {
        pending_problem = e.what();
    }
    try {
        // Straight into failed/, under its kept name: whatever happens next, it is kept.
        ensure_private_dir(folders_.failed);
        const fs::path written = write_wav_in(folders_.failed, trimmed.kept);
        fs::path kept = written;
        try {
            kept = keep_recording(written, folders_.failed, epoch_seconds(clock_.wall()));
        } catch (const std::exception&) {
            // Kept under its written name; still in failed/.
        }
        ticket.track(kept, true);
        log::warn("pending/ unusable (%s); recording written to %s", pending_problem.c_str(), kept.c_str());
    } catch (const std::exception& e) {
        throw std::runtime_error(pending_problem + "; " + e.what());
    }
}

RecognitionJob::Outcome RecognitionJob::_recognise(JobTicket& ticket, std::string flac) {
    const fs::path wav = *ticket.recording();
    // The application the user spoke for: its profile decides the language and the correction.
    const AppNames app = paster_.focused_app();
    ProcessResult r;
    try {
        r = pipeline_.process(wav, std::move(flac), app);
    } catch (const std::exception& e) {
        return {job::Failed{texts::RECOGNITION_FAILED_PREFIX + std::string(e.what()) + "." + _keep_text(ticket)},
                classify_failure(e)};
    }
    // Recognised and written to the history: the recording is not needed any more.
    ticket.discard();
    if (r.corrector_unavailable) events_.put(ev::Notice{texts::CORRECTOR_UNAVAILABLE});
    if (r.command != SpokenCommand::none) return {_run_command(ticket, r.command), ServiceOutcome::answered};
    if (r.final_text.empty()) return {job::Failed{texts::NOTHING_HEARD}, ServiceOutcome::answered};
    return {_deliver(ticket, r.final_text), ServiceOutcome::answered};
}

JobOutcome RecognitionJob::_deliver(JobTicket& ticket, const std::string& text) {
    if (!ticket.abandoned()) order_.wait_turn(ticket.id());
    std::lock_guard lock(paste_lock_);
    if (ticket.abandoned()) {
        // Given up by the watchdog: the focus may be anywhere by now, so never paste.
        events_.put(ev::Notice{paster_.copy_text(text)
                                   ? std::string(texts::LATE_TEXT)
                                   : std::string(texts::LATE_TEXT_NOT_COPIED) + " " + texts::NOT_ON_CLIPBOARD});
        return job::Delivered{text};
    }
    if (std::optional<std::string> error = deliver_text(paster_, events_, sounds_, settings_, text))
        return job::PasteFailed{text, std::move(*error)};
    return job::Delivered{text};
}

JobOutcome RecognitionJob::_run_command(JobTicket& ticket, SpokenCommand command) {
    if (command == SpokenCommand::cancel) return job::Nothing{};  // the history has it; nothing else to do
    if (!ticket.abandoned()) order_.wait_turn(ticket.id());
    std::lock_guard lock(paste_lock_);
    if (ticket.abandoned()) return job::Nothing{};  // the focus may be anywhere by now: a late command does nothing
    if (command == SpokenCommand::newline) {
        if (std::optional<std::string> error = deliver_text(paster_, events_, sounds_, settings_, "\n", false))
            return job::Failed{std::move(*error)};
        return job::Nothing{};
    }
    if (const PasteCapability can = paster_.capability(); !can.keystroke()) {
        events_.put(ev::Notice{texts::no_paste_keys(can.blocker, false)});
        return job::Nothing{};
    }
    if (paster_.secure_input_active()) {
        events_.put(ev::Notice{texts::SECURE_FIELD});
        return job::Nothing{};
    }
    try {
        paster_.press_enter();
    } catch (const std::exception& e) {
        return job::Failed{texts::ENTER_FAILED_PREFIX + std::string(e.what())};
    }
    if (settings_.on(Config::Key::sounds)) sounds_.play(Sound::done);
    return job::Nothing{};
}

std::optional<std::string> deliver_text(TextInserter& paster, EventQueue& events, Sounds& sounds,
                                        const SettingsView& settings, const std::string& text, bool dictation) {
    if (const PasteCapability can = paster.capability(); !can.keystroke()) {
        const bool copied = can.path != PastePath::none && paster.copy_text(text);
        events.put(ev::Notice{texts::no_paste_keys(can.blocker, copied)});
        return std::nullopt;
    }
    if (paster.secure_input_active()) {
        // Neither pasted nor copied: the menu's last-dictation entry still has it.
        events.put(ev::Notice{texts::SECURE_FIELD});
        return std::nullopt;
    }
    // Read again now: when the focus moved since the recording stopped, the window that receives
    // the text decides how it is pasted.
    const Config config = settings.config();
    AppSettings in_app = Profiles(config.list(Config::Key::profiles)).settings_for(paster.focused_app(), config);
    if (!dictation) in_app.trailing_space = in_app.submit = false;
    const std::string suffix = in_app.trailing_space ? " " : "";
    PasteOutcome outcome = PasteOutcome::Delivered;
    try {
        outcome = paster.paste(text + suffix, config.on(Config::Key::keep_in_clipboard), in_app.paste_keys);
    } catch (const std::exception& e) {
        // Recognised and logged already: offer the text instead of recognising it again.
        const bool copied = paster.copy_text(text);
        return texts::PASTE_FAILED_PREFIX + std::string(e.what()) +
               (copied ? texts::PASTE_FAILED_TAIL : std::string(". ") + texts::NOT_ON_CLIPBOARD);
    }
    if (outcome == PasteOutcome::NotDelivered) {
        events.put(ev::Notice{texts::NOT_DELIVERED});  // the text stays on the clipboard; no success sound
        return std::nullopt;
    }
    if (in_app.submit) {
        try {
            paster.press_enter();
        } catch (const std::exception& e) {
            events.put(ev::Notice{texts::ENTER_FAILED_PREFIX + std::string(e.what())});
            return std::nullopt;
        }
    }
    if (config.on(Config::Key::sounds)) sounds.play(Sound::done);
    return std::nullopt;
}

std::string RecognitionJob::_keep_text(JobTicket& ticket, const std::string& kept_lead) {
    const std::optional<fs::path> where = ticket.recording();
    try {
        const std::optional<fs::path> kept = ticket.keep(folders_.failed, epoch_seconds(clock_.wall()));
        if (!kept) return "";
        return kept_lead + failed_name(*kept) + texts::RETRY_LATER;
    } catch (const std::exception& e) {
        return " Запись не удалось сохранить в failed/ (" + std::string(e.what()) + ") — она осталась в " +
               (where ? where->string() : std::string("pending/")) + ".";
    }
}

std::string RecognitionJob::keep_capture(const Capture& capture) {
    const TrimmedCapture trimmed = trim_capture(capture);
    if (trimmed.kept.empty()) return "";
    try {
        ensure_private_dir(folders_.failed);
        const fs::path written = write_wav_in(folders_.failed, trimmed.kept);
        const fs::path kept = keep_recording(written, folders_.failed, epoch_seconds(clock_.wall()));
        return texts::QUIT_KEPT_PREFIX + failed_name(kept) + texts::RETRY_LATER;
    } catch (const std::exception& failed_problem) {
        // Still worth a try: pending/ is recovered into failed/ at the next start.
        try {
            ensure_private_dir(folders_.pending);
            const fs::path written = write_wav_in(folders_.pending, trimmed.kept);
            return texts::QUIT_KEPT_PREFIX + written.string() + texts::RETRY_LATER;
        } catch (const std::exception& e) {
            return texts::QUIT_NOT_KEPT_PREFIX + std::string(failed_problem.what()) + "; " + e.what();
        }
    }
}

std::string RecognitionJob::abandon(JobTicket& ticket) {
    ticket.abandon();
    order_.close(ticket.id());  // later jobs paste without waiting for this one
    return _keep_text(ticket);
}

std::string RecognitionJob::keep_at_quit(JobTicket& ticket) {
    ticket.abandon();  // a text that still comes is never pasted: the user may be anywhere by now
    order_.close(ticket.id());
    std::string line = _keep_text(ticket, texts::QUIT_KEPT_PREFIX);
    if (line.starts_with(' ')) line.erase(0, 1);  // the failure's sentence follows no other here
    return line;
}

}  // namespace murmel
