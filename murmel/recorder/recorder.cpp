/*
 * Records one input stream at a time into memory. start() opens the stream through AudioInput and
 * starts a watchdog thread; _callback appends each block under _lock and gives the first-block
 * trace, silence and overflow signals after letting it go; _lose reports a loss once. take() moves
 * the live stream to _taken and the samples out, so that close_device() can abort the stream
 * later; end() does both. trim_capture and save_capture then cut a capture to its analysed range
 * and write it as a WAV file.
 */
#include "murmel/recorder/recorder.h"

#include <algorithm>
#include <utility>

#include "murmel/base/trace.h"
#include "murmel/recorder/loudness.h"
#include "murmel/recorder/wav.h"

namespace murmel {

Recorder::Recorder(std::shared_ptr<AudioInput> input, double max_seconds, std::function<void()> on_overflow,
                   InputSignals input_signals)
    : input_(std::move(input)),
      max_seconds_(max_seconds),
      on_overflow_(std::move(on_overflow)),
      signals_(std::move(input_signals)) {}

Recorder::~Recorder() {
    // Both the live stream and the watchdog are stopped before the abort, which runs outside _lock
    // because aborting waits for a callback that takes it.
    std::unique_ptr<AudioStream> stream;
    {
        std::lock_guard lock(_lock);
        stream = std::move(_stream);
        _watching = false;
    }
    _stop_watch();
    if (stream) stream->abort_and_close();
    close_device();
}

InputUsed Recorder::start(const std::string& input) {
    if (recording()) return InputUsed::chosen;
    // Both run before _lock is taken: closing waits for a callback and joining waits for a
    // watchdog, and each of those takes the lock.
    close_device();  // the last recording's stream, if its closing was left for later
    _stop_watch();   // the last recording's watchdog
    // Held throughout, so a first block waits until the handle is stored.
    std::lock_guard lock(_lock);
    // Checked again under the lock, since recording() let it go.
    if (_stream) return InputUsed::chosen;
    _chunks.clear();
    _bytes = 0;
    _overflowed = false;
    _lost = false;
    _last_block.reset();
    _probe = SilenceProbe{};
    // If open throws, _stream stays null and no watchdog starts, so the recorder stays idle; a
    // block arriving before the assignment waits on _lock.
    _stream = input_->open([this](const void* data, std::size_t bytes) { _callback(data, bytes); },
                           [this](const std::string& reason) { _lose(reason); }, input);
    _started = std::chrono::steady_clock::now();
    _watching = true;
    // Joined by _stop_watch in the next start() or the destructor; take() only clears _watching.
    _watchdog = std::thread([this] { _watch(); });
    return _stream->default_instead() ? InputUsed::default_instead : InputUsed::chosen;
}

void Recorder::_lose(const std::string& reason) {
    {
        std::lock_guard lock(_lock);
        // Nothing once take() has cleared _stream, and nothing twice; the signal itself is given
        // outside the lock.
        if (!_stream || _lost) return;
        _lost = true;
    }
    log::warn("recorder: the input is lost: %s", reason.c_str());
    if (signals_.lost) signals_.lost(reason);
}

void Recorder::_watch() {
    std::unique_lock lock(_lock);
    while (_watching) {
        // A wake without a notify is harmless: every condition is checked again below.
        _watch_wake.wait_for(lock, std::chrono::milliseconds(100));
        if (!_watching || !_stream || _lost) continue;
        const Time now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::duration> since_block;
        if (_last_block) since_block = now - *_last_block;
        if (!input_stalled(now - _started, since_block)) continue;
        // Unlocked because _lose takes _lock itself; afterwards _lost is set, so the loop only
        // waits until _watching is cleared.
        lock.unlock();
        _lose(_last_block ? "no audio for over a second" : "the stream delivered no audio");
        lock.lock();
    }
}

void Recorder::_stop_watch() {
    {
        std::lock_guard lock(_lock);
        _watching = false;
    }
    _watch_wake.notify_all();
    // Joined outside the lock, which the watchdog needs in order to leave its wait.
    if (_watchdog.joinable()) _watchdog.join();
}

bool Recorder::recording() const {
    std::lock_guard lock(_lock);
    return _stream != nullptr;
}

void Recorder::_callback(const void* data, std::size_t bytes) {
    bool passed = false;
    bool first = false;
    bool silent = false;
    {
        std::lock_guard lock(_lock);
        if (!_stream) return;  // taken already: the stream waits to be closed
        first = _bytes == 0;
        _chunks.append(data, bytes);
        _bytes += bytes;
        _last_block = std::chrono::steady_clock::now();
        // The probe is fed only until it decides, so `silent` is true on one block at most per
        // recording.
        if (_probe.verdict() == InputVerdict::undecided)
            silent = _probe.feed(data, bytes) == InputVerdict::silent;
        // With max_seconds 60 the limit is 1,920,000 bytes; the first block that takes _bytes past
        // it sets _overflowed, and later blocks do not signal again.
        if (!_overflowed && static_cast<double>(_bytes) > max_seconds_ * BYTES_PER_SECOND) {
            _overflowed = true;
            passed = true;
        }
    }
    if (first) trace_point("first-audio-block");
    if (silent && signals_.silent) signals_.silent();
    if (passed && on_overflow_) on_overflow_();
}

Capture Recorder::end() {
    Capture capture = take();
    close_device();
    return capture;
}

Capture Recorder::take() {
    std::unique_ptr<AudioStream> older;
    Capture capture;
    {
        // Taking the blocks is a move of the slab list: the audio thread waits only for that.
        std::lock_guard lock(_lock);
        if (!_stream) return {};
        _watching = false;
        // A stream left from an earlier take() without close_device() is aborted now, after the
        // lock is let go.
        older = std::move(_taken);
        _taken = std::move(_stream);
        // Swapping with the empty capture leaves _chunks empty for any late block.
        std::swap(capture.samples, _chunks);
    }
    // Wakes the watchdog so that it sees _watching cleared at once instead of after up to 100 ms.
    _watch_wake.notify_all();
    if (older) older->abort_and_close();
    return capture;
}

void Recorder::close_device() {
    std::unique_ptr<AudioStream> stream;
    {
        std::lock_guard lock(_lock);
        stream = std::move(_taken);
    }
    // Not under the lock: aborting waits for a callback in progress, which takes the lock.
    if (stream) stream->abort_and_close();
}

TrimmedCapture trim_capture(const Capture& capture) {
    const SampleBuffer& data = capture.samples;
    TrimmedCapture result;
    // Under MIN_BYTES (0.3 s) nothing is analysed: loudness 0 and nothing kept.
    if (data.size() < MIN_BYTES) return result;
    const auto pieces = data.pieces();
    const AudioAnalysis analysis = analyse_audio(pieces);
    result.loudness = analysis.loudness;
    if (analysis.end - analysis.begin < MIN_BYTES) return result;

    // The kept range as slices of the slabs, written straight from them.
    std::size_t offset = 0;
    // Intersects [begin, end) with each piece's span of offsets: with pieces of 100 bytes and the
    // range [150, 230), the first piece is skipped, the second gives subspan(50, 50) and the third
    // subspan(0, 30).
    for (const auto& piece : pieces) {
        const std::size_t from = std::max(analysis.begin, offset);
        const std::size_t to = std::min(analysis.end, offset + piece.size());
        if (from < to) result.kept.push_back(piece.subspan(from - offset, to - from));
        offset += piece.size();
    }
    return result;
}

RecordingResult save_capture(const Capture& capture, const std::filesystem::path& dir) {
    const TrimmedCapture trimmed = trim_capture(capture);
    RecordingResult result;
    result.loudness = trimmed.loudness;
    // Nothing kept means no file; write_wav_in throws when writing fails.
    if (!trimmed.kept.empty()) result.wav = write_wav_in(dir, trimmed.kept);
    return result;
}

}  // namespace murmel
