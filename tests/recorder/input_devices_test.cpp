// The inputs offered to choose from, the input a setting names, and the list as the helper sends it.

#include "murmel/recorder/input_devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmel {
namespace {

const InputDevice HEADSET{"alsa_input.usb-headset", "USB Headset Mono"};
const InputDevice BUILT_IN{"alsa_input.pci.analog-stereo", "Built-in Audio Analog Stereo"};
const InputDevice SPEAKERS_MONITOR{"alsa_output.pci.analog-stereo.monitor", "Monitor of Built-in Audio"};
const InputDevice ROUTE_MONITOR{"route.monitor", "Monitor of Route"};

TEST(OfferedInputs, DropOnlyTheMonitorsOfDeviceOutputs) {
    const std::vector<ServerSource> sources = {
        {BUILT_IN, false, false},
        {SPEAKERS_MONITOR, true, true},
        {ROUTE_MONITOR, true, false},
        {HEADSET, false, false},
    };
    EXPECT_EQ(offered_inputs(sources), (std::vector<InputDevice>{BUILT_IN, ROUTE_MONITOR, HEADSET}));
}

TEST(FindInput, Table) {
    // An id that is also another input's description: the description wins.
    const InputDevice confusing{"USB Headset Mono", "Odd Name"};
    const std::vector<InputDevice> inputs = {BUILT_IN, confusing, HEADSET};
    struct Row {
        const char* wanted;
        std::optional<InputDevice> found;
    };
    const Row rows[] = {
        {"USB Headset Mono", HEADSET},
        {"alsa_input.pci.analog-stereo", BUILT_IN},
        {"Odd Name", confusing},
        {"", std::nullopt},
        {"usb headset mono", std::nullopt},
        {"Gone Microphone", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(find_input(inputs, row.wanted), row.found) << row.wanted;
}

TEST(InputsPayload, RoundTripsAndLosesOnlyACutPair) {
    const InputDevice odd{"id with spaces", "Микрофон «гарнитуры»: левый"};
    const std::vector<InputDevice> inputs = {BUILT_IN, odd, {"", ""}, HEADSET};
    const std::string payload = encode_inputs(inputs);
    EXPECT_EQ(decode_inputs(payload), inputs);
    EXPECT_EQ(decode_inputs(""), std::vector<InputDevice>{});
    // Cut inside the last pair's description, then inside its id.
    const std::vector<InputDevice> first_three(inputs.begin(), inputs.end() - 1);
    EXPECT_EQ(decode_inputs(payload.substr(0, payload.size() - 3)), first_three);
    EXPECT_EQ(decode_inputs(payload.substr(0, payload.size() - HEADSET.description.size() - 4)), first_three);
}

}  // namespace
}  // namespace murmel
