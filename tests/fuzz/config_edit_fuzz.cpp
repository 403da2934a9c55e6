// The two config.yaml line edits as a property. Input: one byte choosing the edit and its value,
// then a config text. When the original loads as settings and the edit changes the text, the
// result loads, the edited key reads as the new value, and every other key reads as before.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "murmel/app/config_edit.h"
#include "murmel/pipeline/yaml_load.h"

namespace {

std::optional<murmel::Value> load(std::string_view text) {
    try {
        murmel::Value v = murmel::parse_yaml(text, "config.yaml");
        if (v.is_map()) return v;
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

const char* const HOTKEYS[] = {"right_opt_shift", "right_option", "fn_shift"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned choice = data[0] % 5;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto before = load(text);
    if (!before) return 0;

    // As edit_config_file does it: line ends normalised, then the line edit.
    const std::string normalized = murmel::normalize_line_ends(text);
    std::string key;
    murmel::Value wanted;
    std::string edited;
    if (choice < 2) {
        key = "correction";
        wanted = choice == 1;
        edited = murmel::set_correction_line(normalized, choice == 1);
    } else {
        key = "hotkey";
        wanted = HOTKEYS[choice - 2];
        edited = murmel::set_hotkey_line(normalized, HOTKEYS[choice - 2]);
    }
    if (edited == normalized) return 0;
    const auto after = load(edited);
    murmel::fuzz::require(after.has_value(), "the edited config does not load");
    const murmel::Value* value = after->find(key);
    murmel::fuzz::require(value && *value == wanted, "the edited key does not read as the new value");
    for (const auto& [k, v] : std::get<murmel::Map>(before->v)) {
        if (k == key) continue;
        const murmel::Value* now = after->find(k);
        murmel::fuzz::require(now && *now == v, "another key changed");
    }
    murmel::fuzz::require(std::get<murmel::Map>(after->v).size() == std::get<murmel::Map>(before->v).size(),
                          "the number of keys changed");
    return 0;
}
