// The program's audio input on PortAudio: the chosen or the default input device, 16 kHz, mono,
// 16-bit, callback delivery.
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "murmel/base/idle_timer.h"
#include "murmel/base/log.h"
#include "murmel/recorder/device_scan.h"
#include "murmel/recorder/input_devices.h"
#include "murmel/recorder/recorder.h"

namespace murmel {
namespace {

// Points standard error at /dev/null for its lifetime. Device probing prints from libraries that
// have no error hook (the JACK client inside ALSA's plugins), so this is the only way to keep
// their noise out of the log.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

/// PortAudio's failure text, with the host's own text when PortAudio only says "host error".
std::string error_text(PaError error) {
    std::string text = Pa_GetErrorText(error);
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && *info->errorText) text += std::string(": ") + info->errorText;
    }
    return text;
}

// PortAudio's life in the process: initialised before the first stream (and early, at start-up),
// terminated LINGER after the last stream closed, so that the next recording reads the device
// list afresh (a microphone plugged in meanwhile) and an idle process holds no connection to the
// sound server; or, once kept, never terminated (in a process that itself ends when idle). A
// failed initialisation is retried by the next stream.
// Threads: acquire and release on any thread; the terminating thread is this object's own.
class PortAudioLife {
public:
    static constexpr std::chrono::seconds LINGER{30};

    static PortAudioLife& instance() {
        static PortAudioLife life;
        return life;
    }

    PortAudioLife() = default;
    PortAudioLife(const PortAudioLife&) = delete;
    PortAudioLife& operator=(const PortAudioLife&) = delete;

    /// Initialises when needed and takes one use until release(); throws std::runtime_error with
    /// the reason when PortAudio cannot be initialised.
    void acquire() {
        std::lock_guard lock(mutex_);
        _initialise();
        ++uses_;
    }

    void release() {
        std::lock_guard lock(mutex_);
        if (--uses_ == 0 && !keep_) idle_.touch();
    }

    /// Never terminated from now on: the process ends first.
    void keep() {
        std::lock_guard lock(mutex_);
        keep_ = true;
    }

    /// Initialises now (a failure is retried by the next acquire) and lingers as after a stream.
    void warm_up() {
        std::lock_guard lock(mutex_);
        try {
            _initialise();
            if (uses_ == 0 && !keep_) idle_.touch();
        } catch (const std::exception& e) {
            log::warn("recorder: %s", e.what());
        }
    }

private:
    void _initialise() {
        if (initialised_) return;
        PaError error = paNoError;
        {
            QuietStderr quiet;
            error = static_cast<PaError>(run_narrowed_device_scan([] { return static_cast<int>(Pa_Initialize()); }));
        }
        if (error != paNoError) throw std::runtime_error(error_text(error));
        initialised_ = true;
    }

    void _terminate_if_unused() {
        std::lock_guard lock(mutex_);
        if (!initialised_ || uses_ > 0 || keep_) return;
        Pa_Terminate();
        initialised_ = false;
    }

    std::mutex mutex_;
    bool initialised_ = false;
    int uses_ = 0;
    bool keep_ = false;
    IdleTimer idle_{LINGER, [this] { _terminate_if_unused(); }};  // last: its thread stops first
};

// An open, started PortAudio stream; the callback's target lives as long as the stream.
// Threads: created on the caller's thread, the callback runs on PortAudio's thread, closed by
// whoever owns it.
class PortAudioStream final : public AudioStream {
public:
    /// The caller has acquired a use of PortAudio; the stream releases it when it is closed.
    PortAudioStream(AudioInput::BlockFn on_block, AudioInput::EndFn on_end)
        : on_block_(std::move(on_block)), on_end_(std::move(on_end)) {}
    ~PortAudioStream() override {
        abort_and_close();
        PortAudioLife::instance().release();
    }
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    void abort_and_close() noexcept override {
        watch_.reset();
        if (!stream_) return;
        closing_ = true;  // the finished callback that the abort brings is ours, not a loss
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
    }

    /// `device`: the input device to open, or none for the default one.
    void open_and_start(std::optional<PaDeviceIndex> device) { _open_and_start(device, nullptr); }

    /// Opens the host API's device (host_device), which need not be in the device list.
    void open_and_start_host(const std::shared_ptr<void>& device) { _open_and_start(std::nullopt, device.get()); }

    /// Ends the stream as lost when the sound server removes its source `name`, which the server
    /// would otherwise replace with another one unnoticed.
    void watch(const std::string& name) {
        watch_ = watch_source(name, [this] { _end("the input was removed"); });
    }

private:
    void _open_and_start(std::optional<PaDeviceIndex> device, void* host_device) {
        PaError error = paNoError;
        if (host_device) {
            const PaDeviceInfo* fallback = Pa_GetDeviceInfo(Pa_GetDefaultInputDevice());
            PaStreamParameters input{};
            input.device = paUseHostApiSpecificDeviceSpecification;
            input.channelCount = 1;
            input.sampleFormat = paInt16;
            input.suggestedLatency = fallback ? fallback->defaultLowInputLatency : 0.0;
            input.hostApiSpecificStreamInfo = host_device;
            error = Pa_OpenStream(&stream_, &input, nullptr, SAMPLE_RATE, paFramesPerBufferUnspecified, paNoFlag,
                                  &_callback, this);
        } else if (device) {
            PaStreamParameters input{};
            input.device = *device;
            input.channelCount = 1;
            input.sampleFormat = paInt16;
            input.suggestedLatency = Pa_GetDeviceInfo(*device)->defaultLowInputLatency;
            error = Pa_OpenStream(&stream_, &input, nullptr, SAMPLE_RATE, paFramesPerBufferUnspecified, paNoFlag,
                                  &_callback, this);
        } else {
            error = Pa_OpenDefaultStream(&stream_, 1, 0, paInt16, SAMPLE_RATE, paFramesPerBufferUnspecified,
                                         &_callback, this);
        }
        if (error != paNoError) {
            stream_ = nullptr;
            throw std::runtime_error(error_text(error));
        }
        Pa_SetStreamFinishedCallback(stream_, &_finished);
        error = Pa_StartStream(stream_);
        if (error != paNoError) {
            const std::string text = error_text(error);
            closing_ = true;
            Pa_CloseStream(stream_);
            stream_ = nullptr;
            throw std::runtime_error(text);
        }
    }

    static int _callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                         PaStreamCallbackFlags, void* self) noexcept {
        // No exception may cross back into PortAudio.
        try {
            if (input) static_cast<PortAudioStream*>(self)->on_block_(input, frames * 2);
        } catch (const std::exception& e) {
            log::error("recorder: block lost: %s", e.what());
        } catch (...) {
            log::error("recorder: block lost");
        }
        return paContinue;
    }

    // The stream stopped: by abort_and_close(), or by itself (the device or its server gone, a
    // host error), which is a loss.
    static void _finished(void* self) noexcept {
        static_cast<PortAudioStream*>(self)->_end("the audio stream ended");
    }

    // Says the loss once, whichever way it came first.
    void _end(const char* reason) noexcept {
        if (closing_ || !on_end_ || ended_.exchange(true)) return;
        try {
            on_end_(reason);
        } catch (...) {
            log::error("recorder: the end of the stream was not passed on");
        }
    }

    AudioInput::BlockFn on_block_;
    AudioInput::EndFn on_end_;
    std::atomic<bool> closing_ = false;
    std::atomic<bool> ended_ = false;
    PaStream* stream_ = nullptr;
    // Let go first in abort_and_close: its `gone` calls into this stream.
    std::unique_ptr<SourceWatch> watch_;
};

// Threads: any; PortAudio calls are made on the caller's thread.
class PortAudioInput final : public AudioInput {
public:
    explicit PortAudioInput(WhenIdle when_idle) {
        if (when_idle == WhenIdle::keep) PortAudioLife::instance().keep();
        PortAudioLife::instance().warm_up();  // early, so that the first open is quick
    }

    std::unique_ptr<AudioStream> open(BlockFn on_block, EndFn on_end = {}, const std::string& input = {}) override {
        PortAudioLife::instance().acquire();
        auto stream = std::make_unique<PortAudioStream>(std::move(on_block), std::move(on_end));  // releases the use
        const InputRoute route = route_input(input);
        if (const auto device = route.alsa_device ? host_device(*route.alsa_device) : nullptr) {
            try {
                stream->open_and_start_host(device);
                if (route.server_source) stream->watch(*route.server_source);
                return stream;
            } catch (const std::exception& e) {
                log::warn("recorder: %s: %s; the default input records", route.alsa_device->c_str(), e.what());
            }
        }
        stream->open_and_start(route.device ? _input_device(*route.device) : std::nullopt);
        stream->set_default_instead(route.absent);
        return stream;
    }

    std::vector<InputDevice> inputs() override {
        try {
            PortAudioLife::instance().acquire();
        } catch (const std::exception& e) {
            log::warn("recorder: %s", e.what());
            return {};
        }
        auto inputs = list_inputs();
        PortAudioLife::instance().release();
        return inputs;
    }

private:
    // The input device named `name`; none (the default) when no such device has inputs.
    static std::optional<PaDeviceIndex> _input_device(const std::string& name) {
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
            if (const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
                info && info->maxInputChannels > 0 && info->name == name)
                return i;
        return std::nullopt;
    }
};

}  // namespace

std::shared_ptr<AudioInput> make_portaudio_input(WhenIdle when_idle) {
    return std::make_shared<PortAudioInput>(when_idle);
}

}  // namespace murmel
