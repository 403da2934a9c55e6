// The sound server's sources through libpulse (PulseAudio, or PipeWire through its PulseAudio
// interface), asked on a connection of its own that lasts one listing.
#include <pa_linux_alsa.h>
#include <portaudio.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "murmel/base/log.h"
#include "murmel/recorder/input_devices.h"

namespace murmel {
namespace {

/// How long a listing waits for the server.
constexpr std::chrono::milliseconds ANSWER_TIMEOUT{2000};

struct LoopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextFree {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

// What the two listings gather; `pending` counts the listings still running.
struct Listing {
    std::vector<ServerSource> sources;
    std::vector<std::uint32_t> monitored;  // per source: the sink it monitors, or PA_INVALID_INDEX
    std::set<std::uint32_t> hardware_sinks;
    int pending = 0;
};

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto& listing = *static_cast<Listing*>(data);
    if (eol) {
        --listing.pending;
        return;
    }
    if (info->flags & PA_SINK_HARDWARE) listing.hardware_sinks.insert(info->index);
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto& listing = *static_cast<Listing*>(data);
    if (eol) {
        --listing.pending;
        return;
    }
    listing.sources.push_back({{info->name ? info->name : "", info->description ? info->description : ""},
                               info->monitor_of_sink != PA_INVALID_INDEX});
    listing.monitored.push_back(info->monitor_of_sink);
}

// Every source of the server, or none when it cannot be reached in ANSWER_TIMEOUT.
std::optional<std::vector<ServerSource>> server_sources() {
    const std::unique_ptr<pa_mainloop, LoopFree> loop(pa_mainloop_new());
    if (!loop) return std::nullopt;
    const std::unique_ptr<pa_context, ContextFree> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Voxlet"));
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + ANSWER_TIMEOUT;
    // Runs the loop until `done` or the deadline; false at the deadline or on a loop failure.
    const auto run_until = [&](auto done) {
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0)
                return false;
        }
        return true;
    };
    const auto state = [&] { return pa_context_get_state(context.get()); };
    if (!run_until([&] { return !PA_CONTEXT_IS_GOOD(state()) || state() == PA_CONTEXT_READY; }) ||
        state() != PA_CONTEXT_READY)
        return std::nullopt;

    Listing listing;
    listing.pending = 2;
    pa_operation* sinks = pa_context_get_sink_info_list(context.get(), &on_sink, &listing);
    pa_operation* sources = pa_context_get_source_info_list(context.get(), &on_source, &listing);
    const bool answered = sinks && sources &&
                          run_until([&] { return listing.pending == 0 || !PA_CONTEXT_IS_GOOD(state()); }) &&
                          listing.pending == 0;
    // Cancelled before the loop goes: no callback into `listing` follows.
    for (pa_operation* operation : {sinks, sources})
        if (operation) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
    if (!answered) return std::nullopt;
    for (std::size_t i = 0; i < listing.sources.size(); ++i)
        listing.sources[i].monitors_hardware = listing.hardware_sinks.count(listing.monitored[i]) > 0;
    return std::move(listing.sources);
}

// The variable that names the recording source of the streams this process opens through the
// sound server's client library (ALSA's PulseAudio plugin among them), read when one connects.
constexpr const char* SOURCE_VARIABLE = "PULSE_SOURCE";

// ALSA's PulseAudio plugin (libasound2-plugins), which also speaks to PipeWire's PulseAudio
// interface: opened by its name, it reaches the sound server even where ALSA's default device is
// another one (PipeWire's own ALSA plugin ignores the variable).
constexpr const char* SERVER_PLUGIN = "pulse";

}  // namespace

std::vector<InputDevice> list_inputs() {
    const auto sources = server_sources();
    if (!sources) {
        log::warn("recorder: the sound server did not list its inputs");
        return {};
    }
    return offered_inputs(*sources);
}

InputRoute route_input(std::string_view wanted) {
    // What the environment gave the process is what "the default" means here.
    static const std::optional<std::string> inherited = []() -> std::optional<std::string> {
        if (const char* value = std::getenv(SOURCE_VARIABLE)) return value;
        return std::nullopt;
    }();
    InputRoute route;
    std::optional<InputDevice> found;
    if (!wanted.empty()) {
        std::vector<InputDevice> all;
        for (const auto& source : server_sources().value_or(std::vector<ServerSource>{}))
            all.push_back(source.input);
        found = find_input(all, wanted);
        route.absent = !found;
    }
    const std::optional<std::string> source = found ? std::optional(found->id) : inherited;
    if (source)
        ::setenv(SOURCE_VARIABLE, source->c_str(), 1);
    else
        ::unsetenv(SOURCE_VARIABLE);
    if (found) {
        route.alsa_device = SERVER_PLUGIN;
        route.server_source = found->id;
    }
    return route;
}

namespace {

// The server's events on a threaded loop: the source is looked up by name once the connection is
// ready (after subscribing, so that no removal falls between the two), and a removal of its index
// afterwards means it is gone. Threads: the callbacks run on the loop's thread.
class ServerSourceWatch final : public SourceWatch {
public:
    ServerSourceWatch(std::string name, std::function<void()> gone)
        : name_(std::move(name)), gone_(std::move(gone)) {}

    /// Connects and starts the loop; false when the server cannot be asked.
    bool start() {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Voxlet");
        if (!context_) return false;
        pa_context_set_state_callback(context_, &_on_state, this);
        pa_context_set_subscribe_callback(context_, &_on_event, this);
        return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
               pa_threaded_mainloop_start(loop_) >= 0;
    }

    ~ServerSourceWatch() override {
        if (loop_) pa_threaded_mainloop_stop(loop_);  // no callback runs from here on
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_threaded_mainloop_free(loop_);
    }
    ServerSourceWatch(const ServerSourceWatch&) = delete;
    ServerSourceWatch& operator=(const ServerSourceWatch&) = delete;

private:
    static void _on_state(pa_context* context, void* data) {
        if (pa_context_get_state(context) != PA_CONTEXT_READY) return;
        auto* self = static_cast<ServerSourceWatch*>(data);
        _drop(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr));
        _drop(pa_context_get_source_info_by_name(context, self->name_.c_str(), &_on_source, self));
    }

    static void _on_source(pa_context* context, const pa_source_info* info, int eol, void* data) {
        auto* self = static_cast<ServerSourceWatch*>(data);
        if (info)
            self->index_ = info->index;
        else if (eol < 0 && pa_context_errno(context) == PA_ERR_NOENTITY)
            self->_gone();
    }

    static void _on_event(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
        auto* self = static_cast<ServerSourceWatch*>(data);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE &&
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE && index == self->index_)
            self->_gone();
    }

    static void _drop(pa_operation* operation) {
        if (operation) pa_operation_unref(operation);
    }

    void _gone() {
        if (std::exchange(fired_, true)) return;
        log::info("recorder: the sound server removed the input %s", name_.c_str());
        gone_();
    }

    const std::string name_;
    const std::function<void()> gone_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::uint32_t index_ = PA_INVALID_INDEX;  // the loop's thread only
    bool fired_ = false;                      // the loop's thread only
};

}  // namespace

std::unique_ptr<SourceWatch> watch_source(const std::string& name, std::function<void()> gone) {
    auto watch = std::make_unique<ServerSourceWatch>(name, std::move(gone));
    if (!watch->start()) {
        log::warn("recorder: the sound server cannot tell when %s goes away", name.c_str());
        return nullptr;
    }
    return watch;
}

std::shared_ptr<void> host_device(const std::string& name) {
    struct Alsa {
        std::string name;
        PaAlsaStreamInfo info{};
    };
    auto alsa = std::make_shared<Alsa>();
    alsa->name = name;
    PaAlsa_InitializeStreamInfo(&alsa->info);
    alsa->info.deviceString = alsa->name.c_str();
    return std::shared_ptr<void>(alsa, &alsa->info);
}

}  // namespace murmel
