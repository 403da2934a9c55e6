#pragma once
// The settings of config.yaml as one table, the whole contract of each key: its name in the file,
// its kind, its default, what it admits (a closed set of texts, a range of numbers, or a test),
// whether a change waits for the next start, and a one-line description. The table is the only
// place a default or a limit lives; the reader (Config), the menu's writer (config_edit) and the
// tests of the shipped file, the README and the manual page all go through it.
//
// Values are checked once, when a Config is read from the file: a value the table refuses is an
// error naming the key, the value and what is allowed, never a silent default or a clamp at the
// point of use.
//
// A Config is built once per load from the parsed file and never changes; any thread may read it.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "murmel/base/hotkey_kind.h"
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
        microphone,
        pause_media,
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
        commands,
        profiles,
    };
    static constexpr std::size_t KEY_COUNT = static_cast<std::size_t>(Key::profiles) + 1;

    /// on/off (true/false, also yes/no, on/off, 0 and 1), a number (integer or float), text, a
    /// mapping or a list (these two written on one line, in flow style).
    enum class Kind { flag, number, text, mapping, list };

    /// The values a number setting admits, both ends included.
    struct Range {
        double min;
        double max;
    };

    struct Entry {
        Key key;
        std::string_view name;  ///< the top-level key in config.yaml
        Kind kind;
        /// The value when the key is absent. A key written without a value (null, or an empty
        /// text) is off for a flag, the default for a number, none for a mapping, and for a text
        /// the default when `empty_is_default`, else none.
        Value fallback;
        std::string_view description;  ///< one line in English, as config.yaml's comment opens
        bool restart = false;          ///< read at start only: a change waits for the next start
        bool empty_is_default = false;
        std::span<const std::string_view> choices = {};  ///< text: the only values admitted (empty: any)
        std::optional<Range> range = {};                 ///< number: the values admitted
        /// text: a test for what no closed set describes, with `rule` saying what it admits
        /// (Russian, read by the user).
        bool (*admits)(std::string_view) = nullptr;
        std::string_view rule = {};
    };

    /// The table, in Key order.
    static const std::array<Entry, KEY_COUNT>& table();
    static const Entry& entry(Key key) { return table()[static_cast<std::size_t>(key)]; }
    /// The entry whose name is `name`, or nullptr for a key the program does not read.
    static const Entry* find(std::string_view name);

    /// The value `raw` (as the YAML loader gives it; null for an empty line) of `key` as the
    /// program reads it: bool for a flag, double for a number, text or null for a text, a mapping
    /// or null for a mapping, a list or null for a list. Throws std::runtime_error with the user's message
    /// ("config.yaml: hotkey: «foo» — допустимо: …") when the table refuses it.
    static Value read(Key key, const Value& raw);

    /// Every key at its default.
    Config();
    /// The shared all-defaults config.
    static const Config& defaults();
    /// Reads every key of the table from a top-level mapping (absent keys: defaults). Throws
    /// std::runtime_error with one line per refused value (see read) when any is refused.
    explicit Config(const Value& mapping);

    // Typed reads; asking a key of another kind is a programming error (std::logic_error).
    bool on(Key key) const;
    double number(Key key) const;
    /// The text, or none when the key has no value and its empty meaning is none.
    std::optional<std::string> text(Key key) const;
    /// The mapping, or a null Value when there is none.
    const Value& mapping(Key key) const;
    /// The list, or a null Value when there is none.
    const Value& list(Key key) const;
    /// The hotkey setting.
    HotkeyKind hotkey() const;

    /// How config.yaml spells a hotkey kind.
    static std::string_view hotkey_name(HotkeyKind kind);

    /// The same config with one value replaced, read as from the file; throws like read.
    Config with(Key key, const Value& value) const;

    /// The value as it is written in config.yaml: true/false, a number, the text itself, or a
    /// mapping in flow style on one line ({kitty: "ctrl+shift+v"}).
    /// Throws like read when the table refuses the value.
    static std::string render(Key key, const Value& value);

    friend bool operator==(const Config&, const Config&) = default;

private:
    std::array<Value, KEY_COUNT> values_;  ///< read: bool, double, string or null, or a mapping
};

}  // namespace murmel
