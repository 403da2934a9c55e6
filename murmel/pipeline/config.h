#pragma once
// The settings of config.yaml as one table: each key with its name in the file, its kind and its
// default. The table is the only place a default lives; the reader (Config) and the menu's writer
// (config_edit) both go through it, so what the menu writes is what the next start reads.
//
// A Config is built once per load from the parsed file and never changes; any thread may read it.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "murmel/pipeline/value.h"

namespace murmel {

class Config {
public:
    enum class Key {
        hotkey,
        correction,
        cleanup_fillers,
        stt_model,
        llm_model,
        language,
        indicator,
        show_name,
        sounds,
        append_space,
        keep_in_clipboard,
        max_record_seconds,
        silence_rms,
        proxy,
        paste_check_ms,
        paste_keys,
        upload_format,
        api_base,
        auto_retry,
    };
    static constexpr std::size_t KEY_COUNT = static_cast<std::size_t>(Key::auto_retry) + 1;

    /// on/off (also 0 and 1; null is off), a number (integer or float), text (null is none), or a
    /// mapping (null is none; only read, the menu never writes one).
    enum class Kind { flag, number, text, mapping };

    struct Entry {
        Key key;
        std::string_view name;  ///< the top-level key in config.yaml
        Kind kind;
        Value fallback;  ///< used when the key is absent or its value has the wrong kind
    };

    /// The table, in Key order.
    static const std::array<Entry, KEY_COUNT>& table();
    static const Entry& entry(Key key) { return table()[static_cast<std::size_t>(key)]; }
    /// The entry whose name is `name`, or nullptr for a key the program does not read.
    static const Entry* find(std::string_view name);

    /// Every key at its default.
    Config();
    /// The shared all-defaults config.
    static const Config& defaults();
    /// Reads every key of the table from a top-level mapping (null or another kind: defaults).
    /// A value of the wrong kind takes the default and logs one warning per key.
    explicit Config(const Value& mapping);

    // Typed reads; asking a key of another kind is a programming error (std::logic_error).
    bool on(Key key) const;
    double number(Key key) const;
    /// The text, or none when the value is null or the key has no default and is absent.
    std::optional<std::string> text(Key key) const;
    /// The text, or std::runtime_error "В config.yaml нет настройки <name>" when none.
    std::string required_text(Key key) const;
    /// The mapping, or a null Value when there is none.
    const Value& mapping(Key key) const;

    /// The same config with one value replaced (as the reader would resolve `value`).
    Config with(Key key, const Value& value) const;

    /// The value as it is written in config.yaml: true/false, a number, or the text itself.
    static std::string render(Key key, const Value& value);

    friend bool operator==(const Config&, const Config&) = default;

private:
    std::array<Value, KEY_COUNT> values_;  ///< resolved: bool, double, string or null
};

}  // namespace murmel
