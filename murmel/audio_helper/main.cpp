// voxlet-audio: the program's recording and sounds in a process of its own, which the program
// starts when it needs audio and ends when it is idle (murmel/recorder/audio_helper_linux.h).
// Reads the program's messages on descriptor 3 and exits when the program closes its end.
#include <canberra.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "murmel/base/log.h"
#include "murmel/recorder/audio_helper_linux.h"
#include "murmel/recorder/input_devices.h"
#include "murmel/recorder/recorder.h"

namespace murmel {
namespace {

namespace ah = audio_helper;

// Sound theme events through libcanberra, its context made for the first sound. A missing sound,
// theme or server is silent; the first failure is logged.
class Sounds {
public:
    Sounds() = default;
    Sounds(const Sounds&) = delete;
    Sounds& operator=(const Sounds&) = delete;

    void play(const std::string& event_id, const std::string& description) {
        try {
            if (!context_) context_ = std::make_unique<Context>();
        } catch (const std::exception& e) {
            _report(description, e.what());
            return;
        }
        const int rc = ca_context_play(context_->context, 0, CA_PROP_EVENT_ID, event_id.c_str(),
                                       CA_PROP_EVENT_DESCRIPTION, description.c_str(), nullptr);
        if (rc != CA_SUCCESS) _report(description, ca_strerror(rc));
    }

private:
    struct Context {
        ca_context* context = nullptr;

        Context() {
            if (const int rc = ca_context_create(&context); rc != CA_SUCCESS)
                throw std::runtime_error(ca_strerror(rc));
            ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Voxlet", CA_PROP_APPLICATION_ID,
                                    "org.voxlet.Voxlet", nullptr);
        }
        ~Context() { ca_context_destroy(context); }
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;
    };

    // Once: without a sound server every sound would fail alike.
    void _report(const std::string& description, const char* reason) {
        if (!reported_) log::warn("sound %s: %s", description.c_str(), reason);
        reported_ = true;
    }

    std::unique_ptr<Context> context_;
    bool reported_ = false;
};

// One stream's way to the program. Blocks delivered before the program heard that the stream
// opened wait here, so that the answer always comes first. Threads: deliver() on the audio
// library's thread, announce() on the main one.
class Outlet {
public:
    explicit Outlet(std::uint32_t id) : id_(id) {}

    void deliver(const void* data, std::size_t bytes) {
        const std::string_view block(static_cast<const char*>(data), bytes);
        std::lock_guard lock(mutex_);
        if (announced_)
            ah::send(ah::SOCKET_FD, ah::Kind::block, id_, block);
        else
            early_.append(block);
    }

    /// `default_instead`: the input asked for is absent and the default one records.
    void announce(bool default_instead) {
        std::lock_guard lock(mutex_);
        ah::send(ah::SOCKET_FD, ah::Kind::opened, id_, default_instead ? ah::DEFAULT_INSTEAD : std::string_view{});
        if (!early_.empty()) ah::send(ah::SOCKET_FD, ah::Kind::block, id_, early_);
        early_ = {};
        announced_ = true;
        if (lost_) ah::send(ah::SOCKET_FD, ah::Kind::lost, id_, *lost_);
    }

    /// The stream ended by itself (any thread): said after its blocks.
    void lose(const std::string& reason) {
        std::lock_guard lock(mutex_);
        if (announced_)
            ah::send(ah::SOCKET_FD, ah::Kind::lost, id_, reason);
        else
            lost_ = reason;
    }

private:
    const std::uint32_t id_;
    std::mutex mutex_;
    bool announced_ = false;
    std::string early_;
    std::optional<std::string> lost_;
};

int run() {
    // The program ends this process when it is idle: PortAudio need not be let go before.
    auto input = make_portaudio_input(WhenIdle::keep);
    Sounds sounds;
    std::map<std::uint32_t, std::unique_ptr<AudioStream>> streams;
    std::vector<char> buffer(ah::MAX_RECORD);
    for (;;) {
        const ssize_t got = ::recv(ah::SOCKET_FD, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the program closed its end, or is gone
        const auto message = ah::parse({buffer.data(), static_cast<std::size_t>(got)});
        if (!message) continue;
        switch (message->kind) {
            case ah::Kind::open: {
                auto outlet = std::make_shared<Outlet>(message->id);
                try {
                    auto stream = input->open(
                        [outlet](const void* data, std::size_t bytes) { outlet->deliver(data, bytes); },
                        [outlet](const std::string& reason) { outlet->lose(reason); },
                        std::string(message->payload));
                    outlet->announce(stream->default_instead());
                    streams[message->id] = std::move(stream);
                } catch (const std::exception& e) {
                    ah::send(ah::SOCKET_FD, ah::Kind::failed, message->id, e.what());
                }
                break;
            }
            case ah::Kind::list:
                ah::send(ah::SOCKET_FD, ah::Kind::inputs, message->id, encode_inputs(input->inputs()));
                break;
            case ah::Kind::close:
                streams.erase(message->id);  // aborted and closed: no block of it follows
                ah::send(ah::SOCKET_FD, ah::Kind::closed, message->id);
                break;
            case ah::Kind::play: {
                const std::string_view payload = message->payload;
                const auto end = payload.find('\0');
                const std::string event_id(payload.substr(0, end));
                const std::string description(end == payload.npos ? "" : payload.substr(end + 1));
                sounds.play(event_id, description);
                break;
            }
            default:
                break;
        }
    }
    return 0;
}

}  // namespace
}  // namespace murmel

int main() {
    struct stat socket {};
    if (::fstat(murmel::audio_helper::SOCKET_FD, &socket) != 0 || !S_ISSOCK(socket.st_mode)) {
        std::fputs("voxlet-audio is started by voxlet\n", stderr);
        return 2;
    }
    // Nothing else of the program's: its descriptors are close-on-exec, but one that is not
    // (a library's) would keep a file or a connection of the program open here.
    ::close_range(murmel::audio_helper::SOCKET_FD + 1, ~0U, 0);
    // A Ctrl-C in the program's terminal is the program's to handle: it ends this process by
    // closing its end.
    std::signal(SIGINT, SIG_IGN);
    // The sound server keeps a user's choice of microphone per application, by the name ALSA's
    // PulseAudio plugin gives the program's recording stream. Recording moved into this process:
    // it keeps the program's name, so that the choice still holds. Set before any thread runs.
    ::setenv("PULSE_PROP_OVERRIDE", "application.name='ALSA plug-in [voxlet]'", 0);
    return murmel::run();
}
