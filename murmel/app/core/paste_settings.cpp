/*
 * Builds PasteOptions from the config: the check time, the window table and an optional profile
 * chord, reporting each rejected chord text once per process.
 */
#include "murmel/app/core/paste_settings.h"

#include <mutex>
#include <set>

#include "murmel/base/log.h"

namespace murmel {
namespace {

/// One line per rejected entry for the life of the process, not one per paste.
void report_once(const std::string& line) {
    // Shared by every call on any thread; the mutex guards the set.
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (reported.insert(line).second) log::warn("config.yaml: %s", line.c_str());
}

}  // namespace

PasteOptions paste_options(const Config& config, const std::optional<std::string>& chord) {
    PasteOptions options;
    // The number setting is truncated to whole milliseconds.
    options.check =
        std::chrono::milliseconds(static_cast<std::int64_t>(config.number(Config::Key::paste_check_ms)));
    std::vector<std::pair<std::string, std::string>> entries;
    if (const Value& keys = config.mapping(Config::Key::paste_keys); keys.is_map()) {
        for (const auto& [window_class, chord] : std::get<Map>(keys.v)) {
            const auto* text = std::get_if<std::string>(&chord.v);
            // A value that is not a string is passed on as "?", so the entry still goes through
            // paste_key_map with the rest.
            entries.emplace_back(window_class, text ? *text : std::string("?"));
        }
    }
    std::vector<std::string> rejected;
    options.paste_keys = paste_key_map(entries, &rejected);
    for (const auto& entry : rejected)
        report_once("paste_keys: \"" + entry + "\" is no key chord (e.g. ctrl+shift+v); skipped");
    if (chord) {
        options.chord = parse_chord(*chord);
        // A chord that does not parse leaves options.chord empty.
        if (!options.chord)
            report_once("profiles: paste_keys: \"" + *chord + "\" is no key chord (e.g. ctrl+shift+v); skipped");
    }
    return options;
}

AppNames app_names(const std::optional<WindowClass>& window) {
    // No focused window: a default AppNames.
    if (!window) return {};
    return {window->instance, window->name};
}

}  // namespace murmel
