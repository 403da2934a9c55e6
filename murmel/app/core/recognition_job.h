#pragma once
// The recognition job: what follows the stop of a recording, on a detached thread of its own. It
// trims the samples, rejects silent recordings, writes the WAV file into pending/ (or, when that
// fails, straight into failed/), runs the pipeline, pastes in the order the recordings were
// stopped (or falls back to the clipboard), keeps the recording of a failed recognition in
// failed/, and always ends with exactly one ev::JobEnded. Its only user-facing act besides
// events is the success sound.
//
// Threads: one RecognitionJob object serves every job; run() is called on each job's own
// thread, several at once; start_job, keep_capture and abandon on the main thread.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "murmel/app/core/event_queue.h"
#include "murmel/app/core/job_ticket.h"
#include "murmel/app/core/shell.h"
#include "murmel/paster/paster.h"
#include "murmel/pipeline/pipeline.h"

namespace murmel {

/// The pipeline's processing run as the job uses it. Any thread, several at once.
class Recognizer {
public:
    virtual ~Recognizer() = default;
    /// (raw, final, corrector state) for a WAV file, uploaded as `flac` when that is not empty and
    /// the upload format is FLAC, with the profile of `app` (the focused application when the
    /// recording stopped); throws when the transcription fails.
    virtual ProcessResult process(const std::filesystem::path& wav, std::string flac, const AppNames& app) = 0;
};

/// Text insertion as the job uses it. Any thread.
class TextInserter {
public:
    virtual ~TextInserter() = default;
    /// What a paste can do now (the keystroke, or the clipboard only, and why).
    virtual PasteCapability capability() = 0;
    /// Whether a secure (password) field blocks pasting.
    virtual bool secure_input_active() = 0;
    /// The names of the focused application (AppNames); empty when they cannot be told.
    virtual AppNames focused_app() = 0;
    /// Puts the text on the clipboard without pasting; false when the clipboard did not take it
    /// (the text is still in the history and the menu).
    virtual bool copy_text(const std::string& text) = 0;
    /// Pastes the text into the frontmost application, with `chord` (a profile's paste_keys) when
    /// given, else the window's paste keys; returns once the target has read it, or when the
    /// check time ran out (NotDelivered: the text stays on the clipboard). Throws when the
    /// keystroke cannot be posted.
    virtual PasteOutcome paste(const std::string& text, bool keep_in_clipboard,
                               const std::optional<std::string>& chord) = 0;
    /// Presses Enter in the frontmost application. Throws when the key cannot be posted.
    virtual void press_enter() = 0;
};

/// The two folders of recordings (pipeline/recordings.h).
struct RecordingFolders {
    std::filesystem::path pending;
    std::filesystem::path failed;
};

/// Pastes `text` into the focused window as a dictation's text is pasted: the paste keys' and
/// secure-field checks, the settings' space and clipboard choice, the check that the target read
/// it, the notices and the success sound. Returns the message when the paste failed (the text is
/// then on the clipboard where possible). The caller holds the paste lock. Any thread but the
/// main one (the check waits). `dictation`: the text is a dictation's, so the profile of the
/// window that receives it (read now) chooses the space, the paste keys and Enter after it (not
/// for a spoken line break).
std::optional<std::string> deliver_text(TextInserter& paster, EventQueue& events, Sounds& sounds,
                                        const SettingsView& settings, const std::string& text,
                                        bool dictation = true);

class RecognitionJob final : public JobLauncher {
public:
    /// `clock`'s wall time names kept recordings.
    RecognitionJob(Recognizer& pipeline, TextInserter& paster, EventQueue& events, std::mutex& paste_lock,
                   Sounds& sounds, const SettingsView& settings, const Clock& clock, RecordingFolders folders);

    /// Takes the job's place in the paste order, then runs it on a new detached thread.
    void start_job(std::shared_ptr<JobTicket> ticket, Capture capture) override;
    std::string keep_capture(const Capture& capture) override;
    std::string abandon(JobTicket& ticket) override;
    std::string keep_at_quit(JobTicket& ticket) override;

    /// The body of one job (its place in the paste order already taken): never throws, and puts
    /// exactly one ev::JobEnded however it ends.
    void run(const std::shared_ptr<JobTicket>& ticket, const Capture& capture) noexcept;
    /// Takes a place in the paste order (start_job does this).
    void admit(JobId id) { order_.open(id); }

private:
    struct Outcome {
        JobOutcome outcome;
        std::optional<ServiceOutcome> service = std::nullopt;  ///< none when no request was made
    };
    Outcome _finish(JobTicket& ticket, const Capture& capture);
    /// Writes the WAV file into pending/, else straight into failed/; tracks it on the ticket.
    /// Throws saying why neither worked.
    void _save(JobTicket& ticket, const TrimmedCapture& trimmed);
    /// `flac`: the upload's form of the recording (empty: the WAV file, or encoded from it).
    Outcome _recognise(JobTicket& ticket, std::string flac);
    JobOutcome _deliver(JobTicket& ticket, const std::string& text);
    /// Runs a spoken command in its turn of the paste order: a line break, Enter, or nothing.
    JobOutcome _run_command(JobTicket& ticket, SpokenCommand command);
    /// Keeps the recording in failed/; the message's sentence saying where it is, which starts
    /// with `kept_lead` when it is in failed/ now.
    std::string _keep_text(JobTicket& ticket, const std::string& kept_lead = " Запись сохранена: ");

    Recognizer& pipeline_;
    TextInserter& paster_;
    EventQueue& events_;
    std::mutex& paste_lock_;
    Sounds& sounds_;
    const SettingsView& settings_;
    const Clock& clock_;
    RecordingFolders folders_;
    PasteOrder order_;
};

}  // namespace murmel
