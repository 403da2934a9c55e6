#include "murmel/recorder/recorder.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "murmel/recorder/flac.h"
#include "murmel/recorder/loudness.h"
#include "murmel/recorder/trace.h"
#include "murmel/recorder/wav.h"

namespace murmel {

Recorder::Recorder(std::shared_ptr<AudioInput> input, double max_seconds, std::function<void()> on_overflow)
    : input_(std::move(input)), max_seconds_(max_seconds), on_overflow_(std::move(on_overflow)) {}

Recorder::~Recorder() {
    std::unique_ptr<AudioStream> stream;
    {
        std::lock_guard lock(_lock);
        stream = std::move(_stream);
    }
    if (stream) stream->abort_and_close();
}

void Recorder::start() {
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

RecordingResult Recorder::stop(UploadFormat format) {
    std::unique_ptr<AudioStream> stream;
    SampleBuffer data;
    {
        // Taking the blocks is a move of the slab list: the audio thread waits only for that.
        std::lock_guard lock(_lock);
        stream = std::move(_stream);
        std::swap(data, _chunks);
    }
    if (!stream) return {};
    // Not under the lock: aborting waits for a callback in progress, which takes the lock.
    stream->abort_and_close();
    stream.reset();

    if (data.size() < MIN_BYTES) return {};
    const auto pieces = data.pieces();
    const AudioAnalysis analysis = analyse_audio(pieces);
    RecordingResult result;
    result.loudness = analysis.loudness;
    if (analysis.end - analysis.begin < MIN_BYTES) return result;

    // The kept range as slices of the slabs, written straight from them.
    std::vector<std::span<const char>> kept;
    std::size_t offset = 0;
    for (const auto& piece : pieces) {
        const std::size_t from = std::max(analysis.begin, offset);
        const std::size_t to = std::min(analysis.end, offset + piece.size());
        if (from < to) kept.push_back(piece.subspan(from - offset, to - from));
        offset += piece.size();
    }
    result.wav = write_temp_wav(kept);
    if (format == UploadFormat::flac) {
        try {
            result.flac = encode_flac(kept);
        } catch (const std::exception& e) {
            // The upload falls back to encoding the file, and fails there with its own message.
            std::fprintf(stderr, "recorder: %s\n", e.what());
        }
    }
    trace_point("recording-written");
    return result;
}

}  // namespace murmel
