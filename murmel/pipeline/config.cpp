#include "murmel/pipeline/config.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "murmel/base/log.h"
#include "murmel/pipeline/service.h"
#include "murmel/pipeline/yaml_load.h"

namespace murmel {
namespace {

using K = Config::Key;
using Kind = Config::Kind;

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::flag: return "on or off";
        case Kind::number: return "a number";
        case Kind::text: return "text";
        case Kind::mapping: return "a mapping";
    }
    return "";
}

// The value `raw` read as `kind`, or none when it has the wrong kind.
std::optional<Value> resolve(Kind kind, const Value& raw) {
    switch (kind) {
        case Kind::flag:
            if (raw.is_null()) return Value(false);
            if (const auto* b = std::get_if<bool>(&raw.v)) return Value(*b);
            if (const auto* i = std::get_if<std::int64_t>(&raw.v); i && (*i == 0 || *i == 1)) return Value(*i == 1);
            return std::nullopt;
        case Kind::number:
            if (const auto* i = std::get_if<std::int64_t>(&raw.v)) return Value(static_cast<double>(*i));
            if (const auto* d = std::get_if<double>(&raw.v); d && !std::isnan(*d)) return Value(*d);
            return std::nullopt;
        case Kind::text:
            if (raw.is_null() || raw.is_string()) return raw;
            return std::nullopt;
        case Kind::mapping:
            if (raw.is_null() || raw.is_map()) return raw;
            return std::nullopt;
    }
    return std::nullopt;
}

void check_kind(K key, Kind kind) {
    if (Config::entry(key).kind != kind)
        throw std::logic_error("config key " + std::string(Config::entry(key).name) + " read as " + kind_name(kind));
}

}  // namespace

const std::array<Config::Entry, Config::KEY_COUNT>& Config::table() {
    static const std::array<Entry, KEY_COUNT> TABLE = {{
        {K::hotkey, "hotkey", Kind::text, "right_opt_shift"},
        {K::correction, "correction", Kind::flag, true},
        {K::cleanup_fillers, "cleanup_fillers", Kind::flag, true},
        {K::stt_model, "stt_model", Kind::text, nullptr},
        {K::llm_model, "llm_model", Kind::text, nullptr},
        {K::language, "language", Kind::text, "ru"},
        {K::indicator, "indicator", Kind::flag, true},
        {K::show_name, "show_name", Kind::flag, true},
        {K::sounds, "sounds", Kind::flag, true},
        {K::append_space, "append_space", Kind::flag, true},
        {K::keep_in_clipboard, "keep_in_clipboard", Kind::flag, true},
        {K::max_record_seconds, "max_record_seconds", Kind::number, 600.0},
        {K::silence_rms, "silence_rms", Kind::number, 100.0},
        {K::proxy, "proxy", Kind::text, nullptr},
        {K::paste_check_ms, "paste_check_ms", Kind::number, 500.0},
        {K::paste_keys, "paste_keys", Kind::mapping, nullptr},
        {K::upload_format, "upload_format", Kind::text, "wav"},
        {K::api_base, "api_base", Kind::text, GROQ_BASE},
        {K::auto_retry, "auto_retry", Kind::flag, true},
    }};
    return TABLE;
}

const Config::Entry* Config::find(std::string_view name) {
    for (const auto& e : table())
        if (e.name == name) return &e;
    return nullptr;
}

Config::Config() {
    for (const auto& e : table()) values_[static_cast<std::size_t>(e.key)] = e.fallback;
}

const Config& Config::defaults() {
    static const Config DEFAULTS;
    return DEFAULTS;
}

Config::Config(const Value& mapping) : Config() {
    for (const auto& e : table()) {
        const Value* raw = mapping.find(std::string(e.name));
        if (!raw) continue;
        if (auto v = resolve(e.kind, *raw)) {
            values_[static_cast<std::size_t>(e.key)] = std::move(*v);
        } else {
            log::warn("config.yaml: %s: %s is not %s; using %s", std::string(e.name).c_str(),
                      describe_value(*raw).c_str(), kind_name(e.kind), describe_value(e.fallback).c_str());
        }
    }
}

bool Config::on(Key key) const {
    check_kind(key, Kind::flag);
    return std::get<bool>(values_[static_cast<std::size_t>(key)].v);
}

double Config::number(Key key) const {
    check_kind(key, Kind::number);
    return std::get<double>(values_[static_cast<std::size_t>(key)].v);
}

std::optional<std::string> Config::text(Key key) const {
    check_kind(key, Kind::text);
    const Value& v = values_[static_cast<std::size_t>(key)];
    if (v.is_null()) return std::nullopt;
    return std::get<std::string>(v.v);
}

std::string Config::required_text(Key key) const {
    auto t = text(key);
    if (!t) throw std::runtime_error("В config.yaml нет настройки " + std::string(entry(key).name));
    return *t;
}

const Value& Config::mapping(Key key) const {
    check_kind(key, Kind::mapping);
    return values_[static_cast<std::size_t>(key)];
}

Config Config::with(Key key, const Value& value) const {
    Config next = *this;
    const Entry& e = entry(key);
    auto v = resolve(e.kind, value);
    if (!v) throw std::logic_error("config key " + std::string(e.name) + " set to " + describe_value(value));
    next.values_[static_cast<std::size_t>(key)] = std::move(*v);
    return next;
}

std::string Config::render(Key key, const Value& value) {
    const Entry& e = entry(key);
    const auto v = resolve(e.kind, value);
    if (!v) throw std::logic_error("config key " + std::string(e.name) + " set to " + describe_value(value));
    if (const auto* b = std::get_if<bool>(&v->v)) return *b ? "true" : "false";
    if (const auto* d = std::get_if<double>(&v->v)) {
        if (std::trunc(*d) == *d && std::fabs(*d) < 1e15) return std::to_string(static_cast<std::int64_t>(*d));
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    if (v->is_null()) return "";
    if (e.kind == Kind::mapping) throw std::logic_error("config key " + std::string(e.name) + " is a mapping");
    // Text: plain when it reads back as itself, else double-quoted.
    const auto& s = std::get<std::string>(v->v);
    const bool plain = !s.empty() && resolve_plain_scalar(s) == Value(s) &&
                       s.find_first_of(":#'\"{}[],&*!|>%@`\\\n\r\t") == std::string::npos && s.front() != ' ' &&
                       s.back() != ' ' && s.front() != '-' && s.front() != '?';
    if (plain) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace murmel
