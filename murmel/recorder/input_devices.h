#pragma once
// The inputs a recording can be made from, as the sound system names them, and the rules on them:
// which the menu offers, which one a setting names, and the list as one message between the
// program and the audio helper. The sound system's calls are in input_devices_linux.cpp (the
// sound server's sources, in the process that records) and input_devices_mac.cpp.
//
// Threads: plain functions. list_inputs and route_input talk to the sound system and wait for it
// (a short while at most); call them where a pause of that length is fine.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {

/// An input as the sound system shows it.
struct InputDevice {
    std::string id;           ///< the sound system's own name (a sound server's source name)
    std::string description;  ///< the human name people see, what the `microphone` setting holds
    friend bool operator==(const InputDevice&, const InputDevice&) = default;
};

/// A sound server's source, as its listing gives it.
struct ServerSource {
    InputDevice input;
    /// It records what an output plays (a "Monitor of …" source).
    bool monitor = false;
    /// The output it monitors is a device's (speakers, headphones), not a virtual one.
    bool monitors_hardware = false;
};

/// The inputs offered to choose from, in the server's order: every source except the monitors of
/// a device's outputs, which only record what the speakers play. The monitors of virtual outputs
/// stay: programs play into them to route sound, and they are inputs like a microphone.
std::vector<InputDevice> offered_inputs(const std::vector<ServerSource>& sources);

/// The input `wanted` names: the first whose description is `wanted`, else the first whose id is;
/// none when `wanted` is empty or names none of them.
std::optional<InputDevice> find_input(const std::vector<InputDevice>& inputs, std::string_view wanted);

/// The list as one payload, "id\0description\0" per input, and back. A payload cut inside a pair
/// loses that pair only.
std::string encode_inputs(const std::vector<InputDevice>& inputs);
std::vector<InputDevice> decode_inputs(std::string_view payload);

/// The inputs present now, as offered_inputs keeps them (Linux: the sound server's sources;
/// macOS: Core Audio's input devices through the audio library); empty when the sound system
/// cannot be asked.
std::vector<InputDevice> list_inputs();

/// How the next stream reaches the input a setting names.
struct InputRoute {
    /// The audio library's device to open by name (macOS); none: its default input.
    std::optional<std::string> device;
    /// Linux: an ALSA device to open by its own name, outside the audio library's device list
    /// (the sound server's plugin, which records from the source the environment names); when
    /// it cannot be opened, the default input records instead.
    std::optional<std::string> alsa_device;
    /// Linux: the sound server's source that plugin records from (watch_source).
    std::optional<std::string> server_source;
    /// `wanted` names no input present now: the default input records.
    bool absent = false;
};

/// Makes the next stream the audio library opens record from `wanted` (empty: the system's
/// default). On Linux the source is named for the streams this process opens from now on, never
/// made the system's default, and the sound server's ALSA plugin is opened; on macOS the device
/// is opened by name.
InputRoute route_input(std::string_view wanted);

/// Watches the sound server's source `name` on a connection and a thread of its own, for as long
/// as it lives, and calls `gone` once, on that thread, when the source is removed (or is already
/// absent). The server moves a recording stream off a removed source to another one rather than
/// ending it, so this is how a stream learns that its input went away. Destroying it waits for a
/// running `gone` to return; call it nowhere inside `gone`.
class SourceWatch {
public:
    virtual ~SourceWatch() = default;
};
/// None where no server moves streams between inputs (macOS: a device that goes away ends its
/// stream).
std::unique_ptr<SourceWatch> watch_source(const std::string& name, std::function<void()> gone);

/// The host audio API's description of the device `name` that InputRoute::alsa_device gives, to
/// open a stream on it (Linux: ALSA's stream information, alive as long as the pointer); none
/// where the host API opens devices only from its list (macOS).
std::shared_ptr<void> host_device(const std::string& name);

}  // namespace murmel
