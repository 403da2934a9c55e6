/*
 * Checks narrow_pcm_definitions on ALSA configuration trees parsed from text. It deletes children
 * of the pcm node and returns the names it deleted. The cases show the kept set: the default
 * definition, every definition the default reaches through slave or capture/playback names, and
 * the building blocks dsnoop, hw, plug and sysdefault. Each parameterized case lists the sorted
 * names that must survive, and the test derives the expected removed names as the difference
 * between the names before and the kept ones.
 */
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "murmel/recorder/alsa_config_linux.h"

namespace murmel {
namespace {

// Lets Config own the parsed tree and free it with snd_config_delete when the test ends.
struct ConfigDeleter {
    void operator()(snd_config_t* c) const { snd_config_delete(c); }
};
using Config = std::unique_ptr<snd_config_t, ConfigDeleter>;

Config parse(const std::string& text) {
    snd_config_t* top = nullptr;
    EXPECT_GE(snd_config_top(&top), 0);
    snd_input_t* in = nullptr;
    EXPECT_GE(snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size())), 0);
    EXPECT_GE(snd_config_load(top, in), 0) << text;
    snd_input_close(in);
    return Config(top);
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Collects the ids of pcm's direct children and sorts them, so comparisons ignore the order of the
// configuration.
std::vector<std::string> pcm_names(snd_config_t* pcm) {
    std::vector<std::string> names;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, pcm) {
        const char* id = nullptr;
        snd_config_get_id(snd_config_iterator_entry(i), &id);
        names.emplace_back(id);
    }
    return sorted(names);
}

struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> kept;
};

class NarrowPcms : public ::testing::TestWithParam<Case> {};

TEST_P(NarrowPcms, KeepsTheDefaultsWhatTheyNameAndTheBuildingBlocks) {
    const Case& c = GetParam();
    Config top = parse(c.config);
    snd_config_t* pcm = nullptr;
    ASSERT_GE(snd_config_search(top.get(), "pcm", &pcm), 0);
    const std::vector<std::string> before = pcm_names(pcm);
    const std::vector<std::string> removed = sorted(narrow_pcm_definitions(pcm));
    EXPECT_EQ(pcm_names(pcm), c.kept);
    std::vector<std::string> expected_removed;
    // set_difference needs both ranges sorted: before comes from pcm_names, and each Case must
    // write kept in sorted order.
    std::set_difference(before.begin(), before.end(), c.kept.begin(), c.kept.end(),
                        std::back_inserter(expected_removed));
    EXPECT_EQ(removed, expected_removed);
}

const std::string PLUGINS = R"(
pcm.a52 { type a52 card 0 }
pcm.jack { type jack }
pcm.upmix { type upmix slave.pcm "plug:a52" }
pcm.hw { type hw }
pcm.plug { type plug }
pcm.dsnoop { type dsnoop }
pcm.dmix { type dmix }
pcm.sysdefault { type hw card 0 }
)";

// In "chain" the default reaches mic and dmix, mic reaches boosted, and boosted reaches dsnoop, so
// those stay while a52, jack and upmix go. In "server" the default names nothing, so dmix goes as
// well and only the building blocks stay beside it.
INSTANTIATE_TEST_SUITE_P(Configs, NarrowPcms,
                         ::testing::Values(
                             // A user's default that records from a chain of definitions of their own.
                             Case{
                                 "chain",
                                 PLUGINS + R"(
pcm.default { type asym capture.pcm "mic" playback.pcm "dmix" }
pcm.mic { type plug slave { pcm "plug:boosted" } }
pcm.boosted { type softvol slave.pcm "dsnoop:1" control.name "Boost" }
)",
                                 {"boosted", "default", "dmix", "dsnoop", "hw", "mic", "plug", "sysdefault"}},
                             // The sound server's default, defined in place.
                             Case{"server",
                                  PLUGINS + R"(pcm.default { type pulse })",
                                  {"default", "dsnoop", "hw", "plug", "sysdefault"}},
                             // No default at all: only the building blocks and the card's default stay.
                             Case{"none", PLUGINS, {"dsnoop", "hw", "plug", "sysdefault"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murmel
