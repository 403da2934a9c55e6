#include "murmel/recorder/recorder.h"

#include <algorithm>
#include <utility>

#include "murmel/base/trace.h"
#include "murmel/recorder/loudness.h"
#include "murmel/recorder/wav.h"

namespace murmel {

Recorder::Recorder(std::shared_ptr<AudioInput> input, double max_seconds, std::function<void()> on_overflow)
    : input_(std::move(input)),
      max_seconds_(max_seconds),
      on_overflow_(std::move(on_overflow)) {}

Recorder::~Recorder() {
    std::unique_ptr<AudioStream> stream;
    {
        std::lock_guard lock(_lock);
        stream = std::move(_stream);
    }
    if (stream) stream->abort_and_close();
    close_device();
}

void Recorder::start() {
    close_device();  // the last recording's stream, if its closing was left for later
    // Held throughout, so a first block waits until the handle is stored.
    std::lock_guard lock(_lock);
    if (_stream) return;
    _chunks.clear();
    _bytes = 0;
    _overflowed = false;
    _stream = input_->open([this](const void* data, std::size_t bytes) { _callback(data, bytes); });
}

bool Recorder::recording() const {
    std::lock_guard lock(_lock);
    return _stream != nullptr;
}

void Recorder::_callback(const void* data, std::size_t bytes) {
    bool passed = false;
    bool first = false;
    {
        std::lock_guard lock(_lock);
        if (!_stream) return;  // taken already: the stream waits to be closed
        first = _bytes == 0;
        _chunks.append(data, bytes);
        _bytes += bytes;
        if (!_overflowed && static_cast<double>(_bytes) > max_seconds_ * BYTES_PER_SECOND) {
            _overflowed = true;
            passed = true;
        }
    }
    if (first) trace_point("first-audio-block");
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
        older = std::move(_taken);
        _taken = std::move(_stream);
        std::swap(capture.samples, _chunks);
    }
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
    if (data.size() < MIN_BYTES) return result;
    const auto pieces = data.pieces();
    const AudioAnalysis analysis = analyse_audio(pieces);
    result.loudness = analysis.loudness;
    if (analysis.end - analysis.begin < MIN_BYTES) return result;

    // The kept range as slices of the slabs, written straight from them.
    std::size_t offset = 0;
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
    if (!trimmed.kept.empty()) result.wav = write_wav_in(dir, trimmed.kept);
    return result;
}

}  // namespace murmel
