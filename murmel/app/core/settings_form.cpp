/*
 * Maps config.yaml values to the settings window's fields and back, and decides what a save
 * writes. The constructor fills two arrays, opened_ and current_, with one field per table key,
 * and edit() changes only current_. plan() takes each field that differs from its opened copy,
 * turns it back into a Value with value_of, and asks Config::read whether the table takes it. It
 * returns either all the changes or, when anything is refused, only the refusals. The label and
 * group tables feed the window's layout.
 */
#include "murmel/app/core/settings_form.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "murmel/pipeline/yaml_load.h"
#include "murmel/texts/texts.h"

namespace murmel {
namespace {

using G = SettingGroup;

// The labels sit beside the settings table: one row per key of config.yaml.
constexpr SettingLabel LABELS[] = {
    {"microphone", "Микрофон", G::recording},
    {"hotkey", texts::MENU_HOTKEY, G::recording},
    {"max_record_seconds", "Наибольшая длина записи, с", G::recording},
    {"silence_rms", "Порог тишины (громкость)", G::recording},
    {"pause_media", "Пауза плееров во время записи", G::recording},
    {"sounds", "Звуки", G::recording},
    {"language", "Язык", G::recognition},
    {"api_base", "Адрес сервиса", G::recognition},
    {"stt_model", "Модель распознавания", G::recognition},
    {"upload_format", "Формат отправки", G::recognition},
    {"proxy", "Прокси", G::recognition},
    {"auto_retry", "Распознавать сохранённые записи повторно", G::recognition},
    {"correction", texts::MENU_CORRECTION, G::correction},
    {"llm_model", "Модель коррекции", G::correction},
    {"cleanup_fillers", "Убирать слова-паразиты", G::correction},
    {"commands", "Голосовые команды", G::correction},
    {"append_space", "Пробел после текста", G::paste},
    {"keep_in_clipboard", "Оставлять текст в буфере обмена", G::paste},
    {"paste_check_ms", "Ожидание вставки, мс", G::paste},
    {"paste_keys", "Клавиши вставки по окнам", G::paste},
    {"profiles", "Профили приложений", G::paste},
    {"indicator", "Индикатор", G::appearance},
    {"show_name", "Название рядом со значком", G::appearance},
};

// The window's group order; group_title has a case for each of these five.
constexpr SettingGroup GROUPS[] = {G::recording, G::recognition, G::correction, G::paste, G::appearance};

// Cuts spaces and tabs at both ends: "  5 \t" has first 2 and last 2, so it gives "5". An
// all-blank string gives an empty one.
std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

}  // namespace

std::span<const SettingLabel> setting_labels() { return LABELS; }

const SettingLabel* setting_label(std::string_view name) {
    // Linear search by key name; an unknown name gives nullptr.
    const auto* at =
        std::find_if(std::begin(LABELS), std::end(LABELS), [&](const auto& l) { return l.name == name; });
    return at == std::end(LABELS) ? nullptr : at;
}

std::span<const SettingGroup> setting_groups() { return GROUPS; }

std::string_view group_title(SettingGroup group) {
    switch (group) {
        case G::recording:
            return "Запись";
        case G::recognition:
            return "Распознавание";
        case G::correction:
            return "Коррекция";
        case G::paste:
            return "Вставка";
        case G::appearance:
            return "Внешний вид";
    }
    // Reached only for a value outside the enumerators; gives an empty title.
    return {};
}

FieldValue field_of(Config::Key key, const Value& value) {
    // A flag expects the value to hold a bool. Null text, mapping or list values give an empty
    // field.
    switch (Config::entry(key).kind) {
        case Config::Kind::flag:
            return std::get<bool>(value.v);
        case Config::Kind::number:
            // A number is shown in the text Config::render writes for it.
            return Config::render(key, value);
        case Config::Kind::text:
            return value.is_null() ? std::string() : std::get<std::string>(value.v);
        case Config::Kind::mapping:
        case Config::Kind::list:
            return value.is_null() ? std::string() : describe_value(value);
    }
    throw std::logic_error("setting of no kind");
}

Value value_of(Config::Key key, const FieldValue& field) {
    // A switch gives its bool whatever the key's kind; any other field must hold text.
    if (const bool* on = std::get_if<bool>(&field)) return Value(*on);
    const std::string text = trimmed(std::get<std::string>(field));
    switch (Config::entry(key).kind) {
        // Empty means none, which Config::read treats as the default. Other text is read as a
        // plain YAML scalar would be.
        case Config::Kind::number: return text.empty() ? Value() : resolve_plain_scalar(text);
        case Config::Kind::mapping:
        case Config::Kind::list:
            if (text.empty()) return Value();
            try {
                // Text that fails to parse as YAML stays a string, and Config::read in plan()
                // judges it.
                return parse_yaml(text, "config.yaml");
            } catch (const std::runtime_error&) {
                return Value(text);  // not YAML: the table says what it admits
            }
        case Config::Kind::flag:
        case Config::Kind::text: break;
    }
    // Flag and text keys holding a text field arrive here: the trimmed text itself.
    return Value(text);
}

SettingsForm::SettingsForm(const Value& file) {
    for (const auto& e : Config::table()) {
        const Value* raw = file.find(std::string(e.name));
        // Starts at the default, so an absent key, or a value Config::read refuses, shows the
        // default.
        FieldValue shown = default_field(e.key);
        if (raw) {
            try {
                shown = field_of(e.key, Config::read(e.key, *raw));
            } catch (const std::runtime_error&) {
                // The program runs on the default meanwhile; a save rewrites it only when edited.
            }
        }
        // Both arrays start equal, so plan() sees no change until edit() is called.
        opened_[index(e.key)] = current_[index(e.key)] = std::move(shown);
    }
}

FieldValue SettingsForm::default_field(Config::Key key) { return field_of(key, Config::entry(key).fallback); }

void SettingsForm::edit(Config::Key key, FieldValue value) { current_[index(key)] = std::move(value); }

// Keys are visited in table order, so changes and refusals keep that order.
SettingsForm::Plan SettingsForm::plan() const {
    Plan plan;
    for (const auto& e : Config::table()) {
        // Only fields that differ are planned; editing back to the opened text counts as no
        // change.
        if (current_[index(e.key)] == opened_[index(e.key)]) continue;
        const Value value = value_of(e.key, current_[index(e.key)]);
        try {
            (void)Config::read(e.key, value);
        } catch (const std::runtime_error& refused) {
            // The message is Config::read's own, passed to the window as it is.
            plan.refusals.push_back({e.key, refused.what()});
            continue;
        }
        plan.changes.emplace_back(e.key, value);
        // Any written key that the table marks for restart sets restart.
        plan.restart = plan.restart || e.restart;
    }
    if (!plan.refusals.empty()) {
        plan.changes.clear();  // nothing is written while any field is refused
        // With nothing written, no restart is needed.
        plan.restart = false;
    }
    return plan;
}

}  // namespace murmel
