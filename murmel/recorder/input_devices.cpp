/*
 * Platform-independent rules on inputs: which sources are offered, how a setting's name picks one,
 * and the list as a NUL-separated payload that decode_inputs reads back.
 */
#include "murmel/recorder/input_devices.h"

namespace murmel {

std::vector<InputDevice> offered_inputs(const std::vector<ServerSource>& sources) {
    std::vector<InputDevice> out;
    for (const auto& source : sources)
        if (!(source.monitor && source.monitors_hardware)) out.push_back(source.input);
    return out;
}

std::optional<InputDevice> find_input(const std::vector<InputDevice>& inputs, std::string_view wanted) {
    if (wanted.empty()) return std::nullopt;
    // The whole list is searched for a description before any id is tried, so a description match
    // late in the list beats an earlier id match.
    for (const auto& input : inputs)
        if (input.description == wanted) return input;
    for (const auto& input : inputs)
        if (input.id == wanted) return input;
    return std::nullopt;
}

std::string encode_inputs(const std::vector<InputDevice>& inputs) {
    std::string out;
    for (const auto& input : inputs) {
        out += input.id;
        out += '\0';
        out += input.description;
        out += '\0';
    }
    return out;
}

std::vector<InputDevice> decode_inputs(std::string_view payload) {
    std::vector<InputDevice> out;
    for (;;) {
        const auto id_end = payload.find('\0');
        // A trailing fragment without its second NUL ends the loop and is dropped: the payload
        // "a\0A\0b" gives one input.
        if (id_end == payload.npos) break;
        const auto description_end = payload.find('\0', id_end + 1);
        if (description_end == payload.npos) break;
        out.push_back({std::string(payload.substr(0, id_end)),
                       std::string(payload.substr(id_end + 1, description_end - id_end - 1))});
        payload.remove_prefix(description_end + 1);
    }
    return out;
}

}  // namespace murmel
