// The program's audio input on PortAudio: the default input device, 16 kHz, mono, 16-bit,
// callback delivery.
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "murmel/base/idle_timer.h"
#include "murmel/base/log.h"
#include "murmel/recorder/device_scan.h"
#ifdef __linux__
#include "murmel/base/shared_library.h"
#endif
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

#define VOXLET_PORTAUDIO_FUNCTIONS(X)                                                                  \
    X(Pa_Initialize) X(Pa_Terminate) X(Pa_GetErrorText) X(Pa_GetLastHostErrorInfo) X(Pa_OpenDefaultStream) \
    X(Pa_StartStream) X(Pa_AbortStream) X(Pa_CloseStream)

// PortAudio's functions. On Linux the library is loaded for each initialisation and unloaded after
// termination, and with it the sound servers' client libraries it links (JACK's among them,
// with a database library of its own): some 2 MB an idle program need not keep.
struct PortAudioApi {
#define VOXLET_DECLARE(name) decltype(&::name) name = nullptr;
    VOXLET_PORTAUDIO_FUNCTIONS(VOXLET_DECLARE)
#undef VOXLET_DECLARE

    /// PortAudio's failure text, with the host's own text when PortAudio only says "host error".
    std::string error_text(PaError error) const {
        std::string text = Pa_GetErrorText(error);
        if (error == paUnanticipatedHostError) {
            const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
            if (info && info->errorText && *info->errorText) text += std::string(": ") + info->errorText;
        }
        return text;
    }
};

// PortAudio's life in the process: initialised before the first stream (and early, at start-up),
// terminated LINGER after the last stream closed, so that an idle program holds neither the
// audio libraries' memory nor a connection to the sound server; or, once kept, never terminated
// (in a process that itself ends when idle). A failed initialisation is
// retried by the next stream. Each initialisation reads the device list afresh.
// Threads: acquire and release on any thread; the terminating thread is this object's own. The
// functions from api() may be called while a use is held.
class PortAudioLife {
public:
    static constexpr std::chrono::seconds LINGER{30};

    static PortAudioLife& instance() {
        static PortAudioLife life;
        return life;
    }

    // At exit the library stays loaded, as it always did: unloading it then gains nothing, and
    // JACK's client library leaves 96 bytes behind each time it is unloaded.
    ~PortAudioLife() {
#ifdef __linux__
        std::lock_guard lock(mutex_);
        if (library_) library_->pin();
#endif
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

    const PortAudioApi& api() const { return api_; }

private:
    void _initialise() {
        if (initialised_) return;
        _load();
        PaError error = paNoError;
        {
            QuietStderr quiet;
            error = static_cast<PaError>(
                run_narrowed_device_scan([this] { return static_cast<int>(api_.Pa_Initialize()); }));
        }
        if (error != paNoError) {
            const std::string text = api_.error_text(error);
            _unload();
            throw std::runtime_error(text);
        }
        initialised_ = true;
    }

    void _terminate_if_unused() {
        std::lock_guard lock(mutex_);
        if (!initialised_ || uses_ > 0 || keep_) return;
        api_.Pa_Terminate();
        initialised_ = false;
        _unload();
    }

#ifdef __linux__
    void _load() {
        library_ = std::make_unique<SharedLibrary>("libportaudio.so.2");
#define VOXLET_RESOLVE(name) api_.name = library_->symbol<decltype(&::name)>(#name);
        VOXLET_PORTAUDIO_FUNCTIONS(VOXLET_RESOLVE)
#undef VOXLET_RESOLVE
    }
    void _unload() {
        api_ = {};
        library_.reset();
    }
#else
    void _load() {
#define VOXLET_RESOLVE(name) api_.name = &::name;
        VOXLET_PORTAUDIO_FUNCTIONS(VOXLET_RESOLVE)
#undef VOXLET_RESOLVE
    }
    void _unload() {}
#endif

    std::mutex mutex_;
    bool initialised_ = false;
    int uses_ = 0;
    bool keep_ = false;
    PortAudioApi api_;
#ifdef __linux__
    std::unique_ptr<SharedLibrary> library_;
#endif
    IdleTimer idle_{LINGER, [this] { _terminate_if_unused(); }};  // last: its thread stops first
};

// An open, started PortAudio stream; the callback's target lives as long as the stream.
// Threads: created on the caller's thread, the callback runs on PortAudio's thread, closed by
// whoever owns it.
class PortAudioStream final : public AudioStream {
public:
    /// The caller has acquired a use of PortAudio; the stream releases it when it is closed.
    explicit PortAudioStream(AudioInput::BlockFn on_block)
        : pa_(PortAudioLife::instance().api()), on_block_(std::move(on_block)) {}
    ~PortAudioStream() override {
        abort_and_close();
        PortAudioLife::instance().release();
    }
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    void abort_and_close() noexcept override {
        if (!stream_) return;
        pa_.Pa_AbortStream(stream_);
        pa_.Pa_CloseStream(stream_);
        stream_ = nullptr;
    }

    void open_and_start() {
        PaError error = pa_.Pa_OpenDefaultStream(&stream_, 1, 0, paInt16, SAMPLE_RATE,
                                                 paFramesPerBufferUnspecified, &_callback, this);
        if (error != paNoError) {
            stream_ = nullptr;
            throw std::runtime_error(pa_.error_text(error));
        }
        error = pa_.Pa_StartStream(stream_);
        if (error != paNoError) {
            const std::string text = pa_.error_text(error);
            pa_.Pa_CloseStream(stream_);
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

    const PortAudioApi& pa_;  // valid while this stream holds its use
    AudioInput::BlockFn on_block_;
    PaStream* stream_ = nullptr;
};

// Threads: any; PortAudio calls are made on the caller's thread.
class PortAudioInput final : public AudioInput {
public:
    explicit PortAudioInput(WhenIdle when_idle) {
        if (when_idle == WhenIdle::keep) PortAudioLife::instance().keep();
        PortAudioLife::instance().warm_up();  // early, so that the first open is quick
    }

    std::unique_ptr<AudioStream> open(BlockFn on_block) override {
        PortAudioLife::instance().acquire();
        auto stream = std::make_unique<PortAudioStream>(std::move(on_block));  // releases the use
        stream->open_and_start();
        return stream;
    }
};

}  // namespace

std::shared_ptr<AudioInput> make_portaudio_input(WhenIdle when_idle) {
    return std::make_shared<PortAudioInput>(when_idle);
}

}  // namespace murmel
