// The program's audio input on PortAudio: the default input device, 16 kHz, mono, 16-bit,
// callback delivery.
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef VOXLET_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "murmel/base/log.h"
#include "murmel/recorder/device_scan.h"
#include "murmel/recorder/recorder.h"

namespace murmel {
namespace {

#ifdef VOXLET_HAVE_ALSA
// ALSA reports every device it probes and cannot open; none of that belongs in the log.
void _alsa_quiet(const char*, int, const char*, int, const char*, ...) {}
#endif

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

// PortAudio's failure text, with the host's own text when PortAudio only says "host error".
std::string _error_text(PaError error) {
    std::string text = Pa_GetErrorText(error);
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && *info->errorText) text += std::string(": ") + info->errorText;
    }
    return text;
}

// PortAudio's life in the process: initialised before the first stream (and early, at start-up),
// terminated LINGER after the last stream closed, so that an idle program holds neither the
// audio libraries' memory nor a connection to the sound server. A failed initialisation is
// retried by the next stream. Each initialisation reads the device list afresh.
// Threads: acquire and release on any thread; the terminating thread is this object's own.
class PortAudioLife {
public:
    static constexpr std::chrono::seconds LINGER{30};

    static PortAudioLife& instance() {
        static PortAudioLife life;
        return life;
    }

    ~PortAudioLife() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        if (reaper_.joinable()) reaper_.join();
    }

    /// Initialises when needed; on success the caller holds one use until release().
    PaError acquire() {
        std::lock_guard lock(mutex_);
        if (const PaError error = _initialise(); error != paNoError) return error;
        ++uses_;
        return paNoError;
    }

    void release() {
        {
            std::lock_guard lock(mutex_);
            if (--uses_ == 0) _idle_from_now();
        }
        cv_.notify_all();
    }

    /// Initialises now (a failure is retried by the next acquire) and lingers as after a stream.
    void warm_up() {
        {
            std::lock_guard lock(mutex_);
            if (_initialise() == paNoError && uses_ == 0) _idle_from_now();
        }
        cv_.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    PaError _initialise() {
        if (initialised_) return paNoError;
#ifdef VOXLET_HAVE_ALSA
        snd_lib_error_set_handler(&_alsa_quiet);
#endif
        PaError error = paNoError;
        {
            QuietStderr quiet;
            error = static_cast<PaError>(run_narrowed_device_scan([] { return static_cast<int>(Pa_Initialize()); }));
        }
        initialised_ = error == paNoError;
        return error;
    }

    void _idle_from_now() {
        idle_since_ = Clock::now();
        if (!reaper_.joinable()) reaper_ = std::thread([this] { _reap(); });
    }

    // Terminates PortAudio once it has been unused for LINGER.
    void _reap() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!initialised_ || uses_ > 0) {
                cv_.wait(lock);
                continue;
            }
            const auto due = idle_since_ + LINGER;
            if (Clock::now() < due) {
                cv_.wait_until(lock, due);
                continue;
            }
            Pa_Terminate();
            initialised_ = false;
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool initialised_ = false;
    int uses_ = 0;
    Clock::time_point idle_since_{};
    bool stopping_ = false;
    std::thread reaper_;
};

// An open, started PortAudio stream; the callback's target lives as long as the stream.
// Threads: created on the caller's thread, the callback runs on PortAudio's thread, closed by
// whoever owns it.
class PortAudioStream final : public AudioStream {
public:
    /// The caller has acquired a use of PortAudio; the stream releases it when it is closed.
    explicit PortAudioStream(AudioInput::BlockFn on_block) : on_block_(std::move(on_block)) {}
    ~PortAudioStream() override {
        abort_and_close();
        PortAudioLife::instance().release();
    }
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    void abort_and_close() noexcept override {
        if (!stream_) return;
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
    }

    void open_and_start() {
        PaError error = Pa_OpenDefaultStream(&stream_, 1, 0, paInt16, SAMPLE_RATE,
                                             paFramesPerBufferUnspecified, &_callback, this);
        if (error != paNoError) {
            stream_ = nullptr;
            throw std::runtime_error(_error_text(error));
        }
        error = Pa_StartStream(stream_);
        if (error != paNoError) {
            const std::string text = _error_text(error);
            Pa_CloseStream(stream_);
            stream_ = nullptr;
            throw std::runtime_error(text);
        }
    }

private:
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

    AudioInput::BlockFn on_block_;
    PaStream* stream_ = nullptr;
};

// Threads: any; PortAudio calls are made on the caller's thread.
class PortAudioInput final : public AudioInput {
public:
    PortAudioInput() { PortAudioLife::instance().warm_up(); }  // early, so that the first open is quick

    std::unique_ptr<AudioStream> open(BlockFn on_block) override {
        if (const PaError error = PortAudioLife::instance().acquire(); error != paNoError)
            throw std::runtime_error(_error_text(error));
        auto stream = std::make_unique<PortAudioStream>(std::move(on_block));  // releases the use
        stream->open_and_start();
        return stream;
    }
};

}  // namespace

std::shared_ptr<AudioInput> make_portaudio_input() { return std::make_shared<PortAudioInput>(); }

}  // namespace murmel
