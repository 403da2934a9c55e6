// Core Audio's input devices, by the names Core Audio gives them, as the audio library lists them
// (its list is read when it initialises: after it has been idle a while, or at start).
// The caller holds the audio library initialised.
#include <portaudio.h>

#include "murmel/recorder/input_devices.h"

namespace murmel {

std::vector<InputDevice> list_inputs() {
    std::vector<InputDevice> out;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->maxInputChannels > 0 && info->name) out.push_back({info->name, info->name});
    }
    return out;
}

InputRoute route_input(std::string_view wanted) {
    if (wanted.empty()) return {};
    if (const auto found = find_input(list_inputs(), wanted)) return {.device = found->id};
    return {.absent = true};
}

std::unique_ptr<SourceWatch> watch_source(const std::string&, std::function<void()>) { return nullptr; }

std::shared_ptr<void> host_device(const std::string&) { return nullptr; }

}  // namespace murmel
