#pragma once
// Microphone recorder: records the chosen or the default input device into memory, signals the length limit
// once, a lost input (the stream ended by itself or stalled) once and a silent start once, and on
// end() hands over the captured samples; save_capture trims them and writes the WAV file with the
// loudness of the recording.
//
// Threads: start() and end() on the main thread (every recording ends there, so a press that
// follows a release always finds the recorder idle); save_capture on any thread (a recognition
// job's); _callback on the audio library's thread; a watchdog thread per recording looks for a
// stall. _lock guards the stream handle, the blocks and the counters; it is never held while the
// stream is aborted or closed, nor while a signal is given.

#include <cstddef>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "murmel/recorder/input_check.h"
#include "murmel/recorder/input_devices.h"
#include "murmel/recorder/sample_buffer.h"

namespace murmel {

inline constexpr int SAMPLE_RATE = 16000;
inline constexpr int BYTES_PER_SECOND = 32000;
inline constexpr std::size_t MIN_BYTES = 9600;  ///< MIN_SECONDS = 0.3 s

/// (WAV path or none, loudness)
struct RecordingResult {
    std::optional<std::filesystem::path> wav;
    std::int64_t loudness = 0;
};

/// The samples of one ended recording, as the recorder captured them. Move-only.
struct Capture {
    SampleBuffer samples;
    /// Seconds of audio captured.
    double seconds() const { return static_cast<double>(samples.size()) / BYTES_PER_SECOND; }
};

/// What trimming keeps of a capture: the loudness of the whole and the kept range as slices of
/// the capture's slabs (empty when less than MIN_BYTES would be left).
struct TrimmedCapture {
    std::int64_t loudness = 0;
    std::vector<std::span<const char>> kept;
};

/// Analyses a capture: (0, nothing) when shorter than MIN_BYTES; (loudness, nothing) when trimming
/// leaves less than MIN_BYTES. The slices point into `capture`. Any thread.
TrimmedCapture trim_capture(const Capture& capture);

/// trim_capture, then the kept range written as a WAV file in `dir` (write_wav_in). Throws when
/// the file cannot be written. Any thread.
RecordingResult save_capture(const Capture& capture, const std::filesystem::path& dir);

/// An open, started input stream.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    /// Stops at once without draining, then closes; failures are ignored.
    virtual void abort_and_close() noexcept = 0;
    /// The chosen input was absent when the stream opened: it records from the default one.
    bool default_instead() const { return default_instead_; }
    void set_default_instead(bool absent) { default_instead_ = absent; }

private:
    bool default_instead_ = false;
};

/// The audio library seam: opens and starts a 16 kHz mono 16-bit input stream on the input that
/// `input` names (as an InputDevice's description or id; empty: the system's default input; one
/// that is absent records from the default, and the stream says so) that delivers blocks of
/// bytes to `on_block` on the library's thread, and calls `on_end` (when given) at most once, on
/// any thread, with the reason when the stream ends by itself (the device or its server gone, an
/// error); never once abort_and_close() has begun.
class AudioInput {
public:
    using BlockFn = std::function<void(const void* data, std::size_t bytes)>;
    using EndFn = std::function<void(const std::string& reason)>;
    virtual ~AudioInput() = default;
    /// Throws std::runtime_error with the library's error text when the stream cannot be opened
    /// or started (a stream that opened but did not start is closed first).
    virtual std::unique_ptr<AudioStream> open(BlockFn on_block, EndFn on_end = {}, const std::string& input = {}) = 0;
    /// The inputs present now (list_inputs, where the audio library runs); empty when they cannot
    /// be listed. Waits for the sound system a short while at most.
    virtual std::vector<InputDevice> inputs() { return {}; }
};

/// Which input a started recording records from.
enum class InputUsed {
    chosen,           ///< the one asked for (or the default, when none was asked for)
    default_instead,  ///< the one asked for is absent: the default input
};

/// What PortAudio does once no stream has been open for a while.
enum class WhenIdle {
    terminate,  ///< terminated 30 s after the last stream closed, initialised again by the next open()
    keep,       ///< kept for the life of the process: one that itself ends when idle (the audio helper)
};

/// The program's input: PortAudio, initialised here and now (its device scan is narrowed to the
/// default input and kept off standard error, so call it before other threads write there). A
/// failed initialisation is retried by the next open().
std::shared_ptr<AudioInput> make_portaudio_input(WhenIdle when_idle = WhenIdle::terminate);

/// What a recording tells about its input, on the audio library's or the watchdog's thread.
struct InputSignals {
    /// Once per recording: the stream ended by itself or stalled (input_stalled); the reason.
    std::function<void(const std::string& reason)> lost;
    /// Once per recording: the first SILENCE_CHECK_WINDOWS windows held no sound.
    std::function<void()> silent;
};

class Recorder {
public:
    /// `on_overflow` is called once per recording when it passes `max_seconds` (the setting
    /// max_record_seconds, whose range the settings table holds).
    Recorder(std::shared_ptr<AudioInput> input, double max_seconds, std::function<void()> on_overflow = {},
             InputSignals input_signals = {});
    /// Aborts a running stream first, so that no callback outlives the recorder.
    ~Recorder();

    /// Opens and starts the input stream on `input` (AudioInput::open); does nothing while
    /// recording. Throws the audio library's failure (std::runtime_error) and stays idle when the
    /// stream cannot be started.
    InputUsed start(const std::string& input = {});
    /// Ends the recording: aborts the stream and hands over the samples (none when idle).
    Capture end();
    /// Ends the recording without waiting for the device: hands over the samples (none when
    /// idle) and drops every later block. The stream is aborted by close_device(), the next
    /// start() or the destructor, so a caller can pass the samples on before that slow step.
    Capture take();
    /// Aborts and closes the stream of the last take(); nothing when there is none.
    void close_device();
    /// end(), then save_capture into `dir`.
    RecordingResult stop(const std::filesystem::path& dir) { return save_capture(end(), dir); }
    /// True while a stream is held.
    bool recording() const;

    /// The audio callback body: appends a copy of the block; calls on_overflow once, outside
    /// the lock, with the first block that passes max_seconds.
    void _callback(const void* data, std::size_t bytes);

private:
    using Time = std::chrono::steady_clock::time_point;
    /// Gives the lost signal, once per recording and only while it runs.
    void _lose(const std::string& reason);
    /// The watchdog's body: wakes every tenth of a second until the recording ends.
    void _watch();
    /// Ends the watchdog of the last recording and waits for it. Not under _lock.
    void _stop_watch();

    std::shared_ptr<AudioInput> input_;
    double max_seconds_;
    std::function<void()> on_overflow_;
    InputSignals signals_;
    mutable std::mutex _lock;
    std::condition_variable _watch_wake;
    std::thread _watchdog;
    bool _watching = false;
    Time _started{};
    std::optional<Time> _last_block;
    bool _lost = false;
    SilenceProbe _probe;
    std::unique_ptr<AudioStream> _stream;
    std::unique_ptr<AudioStream> _taken;  // ended by take(), not yet closed
    SampleBuffer _chunks;  // copies of the delivered blocks, packed in slabs
    std::size_t _bytes = 0;
    bool _overflowed = false;
};

}  // namespace murmel
