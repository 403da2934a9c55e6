/*
 * Holds the settings table and turns values from the YAML loader into the forms the program reads.
 * `read()` drives each conversion from the key's table row: its kind, fallback, choices, range and
 * test. It either returns a `Value` or throws `std::runtime_error` with a message for the user.
 * The mapping constructor starts from the defaults and reads every table key present, reporting
 * all refused keys at once. The typed getters check the requested kind against the table before
 * unpacking the stored variant. `with()` and `render()` reuse `read()`, so a value written back to
 * the file passes the same checks as one loaded from it.
 */
#include "murmel/pipeline/config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>

#include "murmel/pipeline/service.h"
#include "murmel/pipeline/yaml_load.h"
#include "murmel/texts/texts.h"

namespace murmel {
namespace {

using K = Config::Key;
using Kind = Config::Kind;

// How config.yaml spells the hotkey kinds, in HotkeyKind order.
constexpr std::string_view HOTKEY_NAMES[] = {"right_opt_shift", "right_option", "fn_shift"};
// The `choices` span of the `upload_format` row points into this array, which has static storage,
// so the span stays valid for the whole run.
constexpr std::string_view UPLOAD_FORMATS[] = {"wav", "flac"};

// Used only in `std::logic_error` messages, which report a getter of the wrong kind.
const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::flag: return "on or off";
        case Kind::number: return "a number";
        case Kind::text: return "text";
        case Kind::mapping: return "a mapping";
        case Kind::list: return "a list";
    }
    return "";
}

// Guards the typed getters. Without it, asking `on()` of a text key would reach `std::get<bool>`
// on a string and throw `std::bad_variant_access`, with no key name in the message.
void check_kind(K key, Kind kind) {
    if (Config::entry(key).kind != kind)
        throw std::logic_error("config key " + std::string(Config::entry(key).name) + " read as " +
                               kind_name(kind));
}

// The value as the user wrote it, for messages: a one-line text as it is, anything else as the
// loader describes it.
std::string shown(const Value& raw) {
    // A text holding a line break or tab goes through `describe_value` instead of appearing raw,
    // so the refusal message stays on one line. For example, "foo" is shown as foo.
    const auto* s = std::get_if<std::string>(&raw.v);
    if (s && s->find_first_of("\n\r\t") == std::string::npos) return *s;
    return describe_value(raw);
}

// What the entry admits, as the piece after "допустимо" in a message about a value of the wrong
// kind.
std::string admitted(const Config::Entry& e) {
    // For texts, a closed set of choices is named ahead of a rule, and a rule ahead of the generic
    // text message. A number with a range names its bounds.
    switch (e.kind) {
        case Kind::flag: return texts::ALLOWED_FLAG;
        case Kind::number:
            return e.range ? texts::allowed_number(e.range->min, e.range->max) : texts::ALLOWED_NUMBER;
        case Kind::text:
            if (!e.choices.empty()) return texts::allowed_choices(e.choices);
            if (!e.rule.empty()) return texts::allowed_rule(e.rule);
            return texts::ALLOWED_TEXT;
        case Kind::mapping: return texts::ALLOWED_MAPPING;
        case Kind::list: return texts::ALLOWED_LIST;
    }
    return "";
}

// Marked noreturn because the cases in `read()` end in a call to `refuse()` with no break. Without
// the attribute, control could appear to fall into the next case.
[[noreturn]] void refuse(const Config::Entry& e, const Value& raw, const std::string& allowed) {
    throw std::runtime_error(texts::setting_refused(e.name, shown(raw), allowed));
}

}  // namespace

// The static is built on first call, and that initialisation is thread-safe in C++. The rows must
// follow `Key` order, because `entry()` indexes by the key's number. A row out of place would hand
// one key another key's contract.
const std::array<Config::Entry, Config::KEY_COUNT>& Config::table() {
    // The descriptions open the keys' comments in config.yaml and stand in the README's and the
    // manual page's settings lists (tests/pipeline/settings_docs_test.cpp holds all three to this).
    static const std::array<Entry, KEY_COUNT> TABLE = {{
        {.key = K::hotkey, .name = "hotkey", .kind = Kind::text, .fallback = "right_opt_shift",
         .description = "The key combination that starts and stops a recording.",
         .restart = true, .empty_is_default = true, .choices = HOTKEY_NAMES},
        {.key = K::correction, .name = "correction", .kind = Kind::flag, .fallback = true,
         .description =
             "Correct the transcript with the chat model (punctuation, your terms, filler words)."},
        {.key = K::cleanup_fillers, .name = "cleanup_fillers", .kind = Kind::flag, .fallback = true,
         .description = "Remove filler words (\"ну\", \"вот\", \"как бы\") during the correction."},
        {.key = K::stt_model, .name = "stt_model", .kind = Kind::text, .fallback = "whisper-large-v3-turbo",
         .description = "The service's speech-to-text model.", .empty_is_default = true},
        {.key = K::llm_model, .name = "llm_model", .kind = Kind::text, .fallback = "llama-3.3-70b-versatile",
         .description = "The service's chat model, for the correction.", .empty_is_default = true},
        {.key = K::language, .name = "language", .kind = Kind::text, .fallback = "ru",
         .description = "Language code of the speech."},
        {.key = K::indicator, .name = "indicator", .kind = Kind::flag, .fallback = true,
         .description = "Show the small floating indicator at the top of the screen.", .restart = true},
        {.key = K::show_name, .name = "show_name", .kind = Kind::flag, .fallback = true,
         .description = "Show the name after the status symbol in the menu bar."},
        {.key = K::sounds, .name = "sounds", .kind = Kind::flag, .fallback = true,
         .description = "Play sounds at start, stop, success and error."},
        {.key = K::microphone, .name = "microphone", .kind = Kind::text, .fallback = nullptr,
         .description = "The input to record from, by its name as the sound system shows it; empty for "
                        "the system's default input."},
        {.key = K::pause_media, .name = "pause_media", .kind = Kind::flag, .fallback = false,
         .description = "Pause the media players that play while a recording runs, and resume them after it."},
        {.key = K::append_space, .name = "append_space", .kind = Kind::flag, .fallback = true,
         .description = "Paste one space after the text."},
        {.key = K::keep_in_clipboard, .name = "keep_in_clipboard", .kind = Kind::flag, .fallback = true,
         .description = "Leave the dictated text on the clipboard (false: restore what was there before)."},
        // Below a second a recording would stop at its first block; above an hour it grows without
        // bound in memory.
        {.key = K::max_record_seconds, .name = "max_record_seconds", .kind = Kind::number, .fallback = 600.0,
         .description = "A recording is stopped and processed after this many seconds.", .restart = true,
         .range = Range{1, 3600}},
        // RMS of 16-bit samples: 32767 is the loudest a recording can be.
        {.key = K::silence_rms, .name = "silence_rms", .kind = Kind::number, .fallback = 100.0,
         .description = "Recordings quieter than this loudness (RMS of 16-bit samples) count as silence.",
         .range = Range{0, 32767}},
        {.key = K::proxy, .name = "proxy", .kind = Kind::text, .fallback = nullptr,
         .description = "Proxy for every request to the service; empty for none.", .restart = true},
        // The paste lock is held while the check waits: a dictation that follows waits as long.
        {.key = K::paste_check_ms, .name = "paste_check_ms", .kind = Kind::number, .fallback = 500.0,
         .description = "How long to wait after the paste keystroke for the target to read the text, "
                        "in milliseconds.",
         .range = Range{0, 10'000}},
        {.key = K::paste_keys, .name = "paste_keys", .kind = Kind::mapping, .fallback = nullptr,
         .description = "Paste keys by window class, added to the built-in terminal table (Linux only)."},
        {.key = K::upload_format, .name = "upload_format", .kind = Kind::text, .fallback = "wav",
         .description = "Audio sent to the speech service: wav (as recorded) or flac (lossless, about half "
                        "the size).",
         .empty_is_default = true, .choices = UPLOAD_FORMATS},
        {.key = K::api_base, .name = "api_base", .kind = Kind::text, .fallback = GROQ_BASE,
         .description = "Base URL of the speech service (any service with the same OpenAI-compatible "
                        "interface).",
         .restart = true, .empty_is_default = true, .admits = api_base_allowed,
         .rule = texts::ALLOWED_API_BASE},
        {.key = K::auto_retry, .name = "auto_retry", .kind = Kind::flag, .fallback = true,
         .description = "Recognise the recordings kept in failed/ by themselves, in the background."},
        {.key = K::commands, .name = "commands", .kind = Kind::mapping, .fallback = nullptr,
         .description = "Phrases of the spoken commands (cancel, newline, submit), each replacing the "
                        "shipped phrases of the command it names."},
        {.key = K::profiles, .name = "profiles", .kind = Kind::list, .fallback = nullptr,
         .description = "Settings per application, chosen by the focused window's class (X11), app id "
                        "(Wayland) or bundle id (macOS); the first profile that matches applies."},
    }};
    return TABLE;
}

// A linear scan over the table. The returned pointer refers into the static table and stays valid
// for the program's life.
const Config::Entry* Config::find(std::string_view name) {
    for (const auto& e : table())
        if (e.name == name) return &e;
    return nullptr;
}

// Fallbacks are stored as written in the table, already in read form. The number fallbacks are
// written as 600.0 rather than 600 for this reason: an integer literal would store an `int64` and
// `number()`'s `std::get<double>` would throw.
Config::Config() {
    for (const auto& e : table()) values_[static_cast<std::size_t>(e.key)] = e.fallback;
}

const Config& Config::defaults() {
    static const Config DEFAULTS;
    return DEFAULTS;
}

// Each case either returns or calls `refuse()`, which throws. The value returned is the only form
// the getters later unpack.
Value Config::read(Key key, const Value& raw) {
    const Entry& e = entry(key);
    const auto* text = std::get_if<std::string>(&raw.v);
    switch (e.kind) {
        case Kind::flag:
            // A flag written with no value reads as off, even when its fallback is true.
            // "correction:" alone therefore turns correction off.
            if (raw.is_null()) return Value(false);
            if (const auto* b = std::get_if<bool>(&raw.v)) return Value(*b);
            // Integers 0 and 1 are admitted as off and on. 2 is refused.
            if (const auto* i = std::get_if<std::int64_t>(&raw.v); i && (*i == 0 || *i == 1))
                return Value(*i == 1);
            refuse(e, raw, admitted(e));
        case Kind::number: {
            // An empty number keeps its default. "max_record_seconds:" reads 600.
            if (raw.is_null()) return e.fallback;
            double x = 0;
            // Integers become doubles, and NaN is refused here. Infinity passes on to the range
            // check; every number row in the table has a range, so infinity is refused there.
            if (const auto* i = std::get_if<std::int64_t>(&raw.v))
                x = static_cast<double>(*i);
            else if (const auto* d = std::get_if<double>(&raw.v); d && !std::isnan(*d))
                x = *d;
            else
                refuse(e, raw, admitted(e));
            // Both ends are included. 3600 passes for `max_record_seconds`, while 3601 is refused
            // with the message "1 to 3600".
            if (e.range && (x < e.range->min || x > e.range->max))
                refuse(e, raw, texts::allowed_range(e.range->min, e.range->max));
            return Value(x);
        }
        case Kind::text:
            // "hotkey:" with nothing reads "right_opt_shift". "microphone:" with nothing reads
            // null, which `text()` returns as none.
            if (raw.is_null() || (text && text->empty())) return e.empty_is_default ? e.fallback : Value();
            if (!text) refuse(e, raw, admitted(e));
            // Matching is exact and case-sensitive against the row's choices.
            if (!e.choices.empty() && std::find(e.choices.begin(), e.choices.end(), *text) == e.choices.end())
                refuse(e, raw, admitted(e));
            // The test applies only to rows that set `admits`; in the table that is `api_base`.
            if (e.admits && !e.admits(*text)) refuse(e, raw, admitted(e));
            // An admitted text is kept exactly as the loader gave it.
            return raw;
        case Kind::mapping:
            // Only the shape is checked here. The contents of a mapping or list are left to their
            // readers.
            if (raw.is_null() || raw.is_map()) return raw;
            refuse(e, raw, admitted(e));
        case Kind::list:
            if (raw.is_null() || raw.is_list()) return raw;
            refuse(e, raw, admitted(e));
    }
    // Reached only for a kind outside the enum.
    throw std::logic_error("config key " + std::string(e.name) + " of no kind");
}

// Delegating to the default constructor leaves absent keys at their fallbacks. File keys missing
// from the table are ignored, because the loop walks the table.
Config::Config(const Value& mapping) : Config() {
    // Collects every refusal, so one load reports all bad keys together rather than only the
    // first.
    std::string problems;
    for (const auto& e : table()) {
        const Value* raw = mapping.find(std::string(e.name));
        if (!raw) continue;
        try {
            values_[static_cast<std::size_t>(e.key)] = read(e.key, *raw);
        } catch (const std::runtime_error& refused) {
            // Only `std::runtime_error` is caught. A `std::logic_error` from `read()` escapes at
            // once.
            problems += (problems.empty() ? "" : "\n") + std::string(refused.what());
        }
    }
    // Thrown after the loop, so a refused file never yields a partly read `Config`.
    if (!problems.empty()) throw std::runtime_error(problems);
}

bool Config::on(Key key) const {
    check_kind(key, Kind::flag);
    // `std::get` holds here because `read()` and every flag fallback give a bool.
    return std::get<bool>(values_[static_cast<std::size_t>(key)].v);
}

double Config::number(Key key) const {
    check_kind(key, Kind::number);
    return std::get<double>(values_[static_cast<std::size_t>(key)].v);
}

std::optional<std::string> Config::text(Key key) const {
    check_kind(key, Kind::text);
    const Value& v = values_[static_cast<std::size_t>(key)];
    // Null is what an empty text reads as when its empty meaning is none.
    if (v.is_null()) return std::nullopt;
    return std::get<std::string>(v.v);
}

HotkeyKind Config::hotkey() const {
    // The table admits the names only and an empty value reads as the default: always one of them.
    const std::string name = *text(Key::hotkey);
    // The position in `HOTKEY_NAMES` is the `HotkeyKind` value. For example, "fn_shift" at index 2
    // gives kind 2.
    const auto* at = std::find(std::begin(HOTKEY_NAMES), std::end(HOTKEY_NAMES), name);
    if (at == std::end(HOTKEY_NAMES)) throw std::logic_error("hotkey read as " + name);
    return static_cast<HotkeyKind>(at - std::begin(HOTKEY_NAMES));
}

// The reverse of `hotkey()`, relying on the same order of the names and the enum.
std::string_view Config::hotkey_name(HotkeyKind kind) { return HOTKEY_NAMES[static_cast<std::size_t>(kind)]; }

const Value& Config::mapping(Key key) const {
    check_kind(key, Kind::mapping);
    return values_[static_cast<std::size_t>(key)];
}

const Value& Config::list(Key key) const {
    check_kind(key, Kind::list);
    return values_[static_cast<std::size_t>(key)];
}

// `read()` throws before the copy is returned, so a refused value produces no new `Config`.
Config Config::with(Key key, const Value& value) const {
    Config next = *this;
    next.values_[static_cast<std::size_t>(key)] = read(key, value);
    return next;
}

std::string Config::render(Key key, const Value& value) {
    // Read first, so a refused value throws before anything is formatted.
    const Value v = read(key, value);
    // A key without a value is written without one: it reads back as it read before.
    if (value.is_null() || value == Value("")) return "";
    if (entry(key).kind == Kind::mapping || entry(key).kind == Kind::list) return describe_value(v);
    // A flag given as 1 is written as "true", the form the reader admits.
    if (const auto* b = std::get_if<bool>(&v.v)) return *b ? "true" : "false";
    if (const auto* d = std::get_if<double>(&v.v)) {
        // Whole numbers print without a fraction: 600.0 becomes "600". The 1e15 bound keeps the
        // cast within `int64` range.
        if (std::trunc(*d) == *d && std::fabs(*d) < 1e15) return std::to_string(static_cast<std::int64_t>(*d));
        char buf[32];
        // With 17 significant digits, the printed form reads back as the same double. 0.5 prints
        // as "0.5", and 0.1 as "0.10000000000000001".
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    // Text: plain when it reads back as itself, else double-quoted.
    const auto& s = std::get<std::string>(v.v);
    // A text stays plain only when the resolver reads it back as the same string. "true" or "600"
    // would resolve to a flag or number, so they are quoted. Texts with indicator characters, edge
    // spaces, or a leading '-' or '?' are quoted too.
    const bool plain = !s.empty() && resolve_plain_scalar(s) == Value(s) &&
                       s.find_first_of(":#'\"{}[],&*!|>%@`\\\n\r\t") == std::string::npos && s.front() != ' ' &&
                       s.back() != ' ' && s.front() != '-' && s.front() != '?';
    if (plain) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        // A newline is written as the two-character escape, so the rendered value stays on the
        // key's single line.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace murmel
