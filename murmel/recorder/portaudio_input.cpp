// The program's audio input on PortAudio: the default input device, 16 kHz, mono, 16-bit,
// callback delivery.
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#ifdef VOXLET_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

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

std::mutex init_lock;
bool initialised = false;

// PortAudio's failure text, with the host's own text when PortAudio only says "host error".
std::string _error_text(PaError error) {
    std::string text = Pa_GetErrorText(error);
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && *info->errorText) text += std::string(": ") + info->errorText;
    }
    return text;
}

// Pa_Initialize once per process; a failed attempt is retried by the next call. The device list
// is fixed from here on.
PaError _initialise() {
    std::lock_guard lock(init_lock);
    if (initialised) return paNoError;
#ifdef VOXLET_HAVE_ALSA
    snd_lib_error_set_handler(&_alsa_quiet);
#endif
    PaError error = paNoError;
    {
        QuietStderr quiet;
        error = Pa_Initialize();
    }
    initialised = error == paNoError;
    return error;
}

// An open, started PortAudio stream; the callback's target lives as long as the stream.
// Threads: created on the caller's thread, the callback runs on PortAudio's thread, closed by
// whoever owns it.
class PortAudioStream final : public AudioStream {
public:
    explicit PortAudioStream(AudioInput::BlockFn on_block) : on_block_(std::move(on_block)) {}
    ~PortAudioStream() override { abort_and_close(); }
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
            std::fprintf(stderr, "recorder: block lost: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "recorder: block lost\n");
        }
        return paContinue;
    }

    AudioInput::BlockFn on_block_;
    PaStream* stream_ = nullptr;
};

// Threads: any; PortAudio calls are made on the caller's thread.
class PortAudioInput final : public AudioInput {
public:
    PortAudioInput() { _initialise(); }  // early, so that opening later is quick

    std::unique_ptr<AudioStream> open(BlockFn on_block) override {
        if (const PaError error = _initialise(); error != paNoError)
            throw std::runtime_error(_error_text(error));
        auto stream = std::make_unique<PortAudioStream>(std::move(on_block));
        stream->open_and_start();
        return stream;
    }
};

}  // namespace

std::shared_ptr<AudioInput> make_portaudio_input() { return std::make_shared<PortAudioInput>(); }

}  // namespace murmel
