#pragma once
// The recognition job: what follows the stop of a recording, on a detached thread of its own. It
// stops the recorder, rejects silent recordings, runs the pipeline, pastes (or falls back to the
// clipboard when pasting is impossible), keeps the recording of a failed recognition, and reports
// the outcome as events. Its only user-facing act besides events is the success sound.
//
// Threads: one RecognitionJob object serves every job; run() is called on each job's own
// thread, several at once. The object itself holds no per-job state.

#include <filesystem>
#include <mutex>
#include <string>

#include "murmel/app/event_queue.h"
#include "murmel/app/shell.h"
#include "murmel/pipeline/pipeline.h"

namespace murmel {

/// The pipeline's processing run as the job uses it. Any thread, several at once.
class Recognizer {
public:
    virtual ~Recognizer() = default;
    /// (raw, final, warning) for a WAV file, uploaded as `flac` when that is not empty and the
    /// upload format is FLAC; throws when the transcription fails.
    virtual ProcessResult process(const std::filesystem::path& wav, std::string flac) = 0;
};

/// Text insertion as the job uses it. Any thread.
class TextInserter {
public:
    virtual ~TextInserter() = default;
    /// Whether the program may post the paste keystroke.
    virtual bool accessibility_trusted() = 0;
    /// Whether a secure (password) field blocks pasting.
    virtual bool secure_input_active() = 0;
    /// Puts the text on the clipboard without pasting.
    virtual void copy_text(const std::string& text) = 0;
    /// Pastes the text into the frontmost application; returns after the restore pause.
    virtual void paste(const std::string& text, bool keep_in_clipboard) = 0;
};

class RecognitionJob {
public:
    /// `failed_dir` is where recordings of failed recognitions are kept; `clock` names them.
    RecognitionJob(RecorderControl& recorder, Recognizer& pipeline, TextInserter& paster, EventQueue& events,
                   std::mutex& paste_lock, Sounds& sounds, const SettingsView& settings, const Clock& clock,
                   std::filesystem::path failed_dir);

    /// The body of one job thread: _finish_recording, with any failure that escapes it written
    /// to standard error (no event; the controller's watchdog resets the display).
    void run() noexcept;
    /// Stops the recorder, drops short and silent recordings, then _work. Throws on failures
    /// outside _work (the recorder's stop).
    void _finish_recording();
    /// Recognises and pastes; every failure becomes an error event and keeps the recording (the
    /// WAV file; `flac` is only the upload's form of it). Always deletes or moves the WAV file.
    void _work(const std::filesystem::path& wav, std::string flac = {});

private:
    /// Moves the WAV file into failed_dir under a local-time name; the message's addition, or
    /// an empty text when the file system refused.
    std::string _keep_recording(const std::filesystem::path& wav);

    RecorderControl& recorder_;
    Recognizer& pipeline_;
    TextInserter& paster_;
    EventQueue& events_;
    std::mutex& paste_lock_;
    Sounds& sounds_;
    const SettingsView& settings_;
    const Clock& clock_;
    std::filesystem::path failed_dir_;
};

/// Starts each job on a new detached thread.
class ThreadJobLauncher final : public JobLauncher {
public:
    explicit ThreadJobLauncher(RecognitionJob& job) : job_(job) {}
    void start_job() override;

private:
    RecognitionJob& job_;
};

/// The name of a kept recording for a failure at wall-clock `time`: local time as
/// "%Y%m%d-%H%M%S", then "-N" for the N-th recording of that second (N ≥ 2), then ".wav".
std::string failed_recording_name(double time, int n);

}  // namespace murmel
