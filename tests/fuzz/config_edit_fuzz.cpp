// The menu's config.yaml line edits as a property. Input: one byte choosing the key and its value,
// then a config text. When the original loads as settings and the edit changes the text, the
// result loads, the edited key reads as the new value (whatever the other keys hold), and every
// other key reads as before.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "murmel/pipeline/config_edit.h"
#include "murmel/pipeline/config.h"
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

// Whether two read values are the same, a NaN included (`==` on doubles says a NaN is not).
bool same(const murmel::Value& a, const murmel::Value& b) {
    if (a.v.index() != b.v.index()) return false;
    if (const auto* d = std::get_if<double>(&a.v))
        return *d == std::get<double>(b.v) || (std::isnan(*d) && std::isnan(std::get<double>(b.v)));
    if (const auto* l = std::get_if<murmel::List>(&a.v)) {
        const auto& m = std::get<murmel::List>(b.v);
        return std::equal(l->begin(), l->end(), m.begin(), m.end(), same);
    }
    if (const auto* l = std::get_if<murmel::Map>(&a.v)) {
        const auto& m = std::get<murmel::Map>(b.v);
        return std::equal(l->begin(), l->end(), m.begin(), m.end(), [](const auto& x, const auto& y) {
            return x.first == y.first && same(x.second, y.second);
        });
    }
    return a == b;
}

using K = murmel::Config::Key;

// What the menu writes: correction on and off, the three hotkeys, and a number and a text that
// need other renderings.
const std::pair<K, murmel::Value> EDITS[] = {
    {K::correction, false},          {K::correction, true},        {K::hotkey, "right_opt_shift"},
    {K::hotkey, "right_option"},     {K::hotkey, "fn_shift"},      {K::max_record_seconds, 90.5},
    {K::proxy, "http://u:p@h:3128"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& [key, wanted] = EDITS[data[0] % std::size(EDITS)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto before = load(text);
    if (!before) return 0;

    // As write_setting does it: line ends normalised, then the line edit.
    const std::string normalized = murmel::normalize_line_ends(text);
    const std::string edited = murmel::set_config_line(normalized, key, wanted);
    if (edited == normalized) return 0;
    const auto after = load(edited);
    murmel::fuzz::require(after.has_value(), "the edited config does not load");
    const std::string name(murmel::Config::entry(key).name);
    bool reads_wanted = false;
    try {
        const murmel::Value* raw = after->find(name);
        reads_wanted = raw && murmel::Config::read(key, *raw) == murmel::Config::read(key, wanted);
    } catch (const std::runtime_error&) {
        // refused by the settings table: not the value wanted
    }
    murmel::fuzz::require(reads_wanted, "the edited key does not read as the new value");
    for (const auto& [k, v] : std::get<murmel::Map>(before->v)) {
        if (k == name) continue;
        const murmel::Value* now = after->find(k);
        murmel::fuzz::require(now && same(*now, v), "another key changed");
    }
    const std::size_t added = before->find(name) ? 0 : 1;
    murmel::fuzz::require(std::get<murmel::Map>(after->v).size() == std::get<murmel::Map>(before->v).size() + added,
                          "the number of keys changed");
    return 0;
}
