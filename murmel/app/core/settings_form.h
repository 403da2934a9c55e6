#pragma once
// The settings window's logic without its widgets: the label and group of every setting, what
// each field holds, which fields the user changed, whether the settings table takes them, and the
// changes a save writes. The window only shows fields and passes edits on.
//
// A field holds what an editor shows: a switch's state, or the text of a number, text, choice or
// mapping field (a choice's text is the value config.yaml holds; a mapping's is in YAML's flow
// style, {kitty: "ctrl+shift+v"}).
//
// Threads: plain values; the window uses them on the main thread.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "murmel/pipeline/config.h"
#include "murmel/pipeline/config_edit.h"
#include "murmel/pipeline/value.h"

namespace murmel {

enum class SettingGroup { recording, recognition, correction, paste, appearance };

struct SettingLabel {
    std::string_view name;   ///< the key in config.yaml
    std::string_view label;  ///< what the window shows, also the control's accessible name
    SettingGroup group;
};

/// Every setting the window knows, group by group in the window's order. A name the settings
/// table does not hold (yet) is skipped by the window.
std::span<const SettingLabel> setting_labels();
/// The label of a setting, or nullptr for one the window does not know.
const SettingLabel* setting_label(std::string_view name);
/// The groups in the window's order, and each one's title.
std::span<const SettingGroup> setting_groups();
std::string_view group_title(SettingGroup group);

using FieldValue = std::variant<bool, std::string>;

/// The field that shows `value` (a value as the table reads it: bool, double, text or null, or a
/// mapping).
FieldValue field_of(Config::Key key, const Value& value);
/// The value the table is asked to take from a field: a switch's state; a number field's text
/// as config.yaml would read it (empty: none, which is the default); a mapping field's text read
/// as YAML (empty: none); a text field's text with its outer blanks removed.
Value value_of(Config::Key key, const FieldValue& field);

class SettingsForm {
public:
    /// The fields of the file's top-level mapping (null for an empty file): a key that is absent,
    /// or whose value the table refuses, shows its default.
    explicit SettingsForm(const Value& file);

    const FieldValue& field(Config::Key key) const { return current_[index(key)]; }
    /// The field at the table's default.
    static FieldValue default_field(Config::Key key);
    /// The user's edit.
    void edit(Config::Key key, FieldValue value);

    /// A field the table refuses, with its message.
    struct Refusal {
        Config::Key key;
        std::string message;
    };
    /// What a save does: the changed settings to write, or the refusals (then nothing is
    /// written); `restart` when a written setting is read at start only.
    struct Plan {
        std::vector<SettingChange> changes;
        std::vector<Refusal> refusals;
        bool restart = false;
    };
    /// The plan for the fields that differ from what the window showed when it opened: the
    /// others keep whatever the file holds when it is written.
    Plan plan() const;

private:
    static std::size_t index(Config::Key key) { return static_cast<std::size_t>(key); }

    std::array<FieldValue, Config::KEY_COUNT> opened_;
    std::array<FieldValue, Config::KEY_COUNT> current_;
};

}  // namespace murmel
