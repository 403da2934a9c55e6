// The settings window's logic: every setting has a label and a group, fields show the file,
// only edited fields are written, a refused field stops the whole save, and a save keeps the
// file's comments and what was changed in it by hand meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "murmel/app/core/settings_form.h"
#include "murmel/pipeline/config_edit.h"
#include "murmel/pipeline/yaml_load.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

using K = Config::Key;

// Parses the text as the program's YAML, naming it config.yaml as its source.
Value parsed(const std::string& text) { return parse_yaml(text, "config.yaml"); }

// Three rules are checked for every entry in Config::table(). The entry has a label. No two
// entries share a label, because set::insert returns false on a repeat. The label's group is one
// of setting_groups().
TEST(SettingsForm, EverySettingHasOneLabelInAGroupAndTheNamedControlsExist) {
    std::set<std::string_view> labels;
    for (const auto& e : Config::table()) {
        const SettingLabel* label = setting_label(e.name);
        ASSERT_NE(label, nullptr) << e.name;
        EXPECT_TRUE(labels.insert(label->label).second) << "label used twice: " << label->label;
        EXPECT_NE(std::find(setting_groups().begin(), setting_groups().end(), label->group),
                  setting_groups().end());
    }
    // Each of these labels must belong to some table entry; a renamed setting label fails here.
    for (const std::string_view name :
         {"Микрофон", "Горячая клавиша", "Язык", "Коррекция текста (LLM)", "Адрес сервиса",
          "Модель распознавания", "Модель коррекции", "Формат отправки", "Звуки", "Индикатор"})
        EXPECT_TRUE(labels.contains(name)) << name;
    // Titles are compared in the order setting_groups() returns them, so reordering the groups
    // changes this expectation.
    std::vector<std::string_view> titles;
    for (const SettingGroup group : setting_groups()) titles.push_back(group_title(group));
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Запись", "Распознавание", "Коррекция", "Вставка",
                                                     "Внешний вид"}));
}

// The form shows the parsed file where the table accepts a value. silence_rms: -5 is refused and
// shows the default "100". An empty proxy shows as an empty string, and correction: no as false.
// Missing keys (sounds, hotkey) show their defaults. A mapping shows in flow style with its values
// quoted.
TEST(SettingsForm, FieldsShowTheFileAndTheDefaultsForWhatItLacksOrTheTableRefuses) {
    const SettingsForm form(
        parsed("language: de\nmax_record_seconds: 120\nsilence_rms: -5\nproxy:\n"
               "correction: no\npaste_keys:\n  kitty: ctrl_shift_v\n"));
    struct Case {
        K key;
        FieldValue shown;
    };
    const Case cases[] = {
        {K::language, std::string("de")},
        {K::max_record_seconds, std::string("120")},
        {K::silence_rms, std::string("100")},  // refused in the file: the default the program runs on
        {K::proxy, std::string()},
        {K::correction, false},
        {K::sounds, true},
        {K::hotkey, std::string("right_opt_shift")},
        {K::paste_keys, std::string("{kitty: \"ctrl_shift_v\"}")},
    };
    // A failure message names the key by its table name.
    for (const auto& c : cases) EXPECT_EQ(form.field(c.key), c.shown) << Config::entry(c.key).name;
    // default_field is static and needs no file: paste_check_ms defaults to 500, shown as text.
    EXPECT_EQ(SettingsForm::default_field(K::paste_check_ms), FieldValue(std::string("500")));
}

// Each case starts from a fresh form over "language: ru" and applies its edits in order. It then
// compares the plan's changes, the refused keys in their order, and whether a restart is needed.
TEST(SettingsForm, ASaveWritesTheEditedFieldsOnlyAndNothingWhileOneIsRefused) {
    struct Edit {
        K key;
        FieldValue value;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        std::vector<SettingChange> changes;
        std::vector<K> refused;
        bool restart;
    };
    // Worked cases. " en " is trimmed to "en". sounds set to false and back to true, and
    // max_record_seconds set to "600", are no change, since these equal what the form already
    // showed. An emptied number becomes Value(), and emptying commands that the file lacks is no
    // change. Any refusal empties the changes, even beside a valid edit.
    const Case cases[] = {
        {"nothing edited", {}, {}, {}, false},
        {"correction off and English",
         {{K::correction, false}, {K::language, std::string(" en ")}},
         {{K::correction, false}, {K::language, "en"}},
         {},
         false},
        {"edited back to what it was",
         {{K::sounds, false}, {K::sounds, true}, {K::max_record_seconds, std::string("600")}},
         {},
         {},
         false},
        {"a number", {{K::paste_check_ms, std::string("750")}}, {{K::paste_check_ms, 750}}, {}, false},
        {"an emptied number is its default",
         {{K::silence_rms, std::string("")}},
         {{K::silence_rms, Value()}},
         {},
         false},
        {"a mapping in flow style, and one emptied",
         {{K::paste_keys, std::string("{kitty: ctrl+shift+v}")}, {K::commands, std::string("")}},
         {{K::paste_keys, Map{{"kitty", "ctrl+shift+v"}}}},
         {},
         false},
        {"not a mapping", {{K::paste_keys, std::string("kitty")}}, {}, {K::paste_keys}, false},
        {"read at start",
         {{K::hotkey, std::string("fn_shift")}, {K::sounds, false}},
         {{K::hotkey, "fn_shift"}, {K::sounds, false}},
         {},
         true},
        {"out of range, with a good edit beside it",
         {{K::max_record_seconds, std::string("99999")}, {K::language, std::string("en")}},
         {},
         {K::max_record_seconds},
         false},
        {"not a number, and an address the table refuses",
         {{K::paste_check_ms, std::string("soon")}, {K::api_base, std::string("http://example.com")}},
         {},
         {K::paste_check_ms, K::api_base},
         false},
    };
    for (const auto& c : cases) {
        SettingsForm form(parsed("language: ru\n"));
        for (const auto& [key, value] : c.edits) form.edit(key, value);
        const SettingsForm::Plan plan = form.plan();
        EXPECT_EQ(plan.changes, c.changes) << c.name;
        std::vector<K> refused;
        // Each refusal carries the table's text: "<key name>:" followed by what is admissible
        // ("допустимо").
        for (const auto& r : plan.refusals) {
            refused.push_back(r.key);
            // The table's own message, naming the key and what it admits.
            EXPECT_NE(r.message.find(std::string(Config::entry(r.key).name) + ":"), std::string::npos)
                << r.message;
            EXPECT_NE(r.message.find("допустимо"), std::string::npos) << r.message;
        }
        EXPECT_EQ(refused, c.refused) << c.name;
        EXPECT_EQ(plan.restart, c.restart) << c.name;
    }
}

// The form is built from the file as opened, and then the file is edited by hand. write_settings
// applies only the plan's changes to the file as it is now. So the hand-made sounds: false
// survives, and so do the comments, the blank line, the trailing "# on" and the unknown key
// my_own.
TEST(SettingsForm, ASaveKeepsCommentsOrderUnknownKeysAndTheFilesOwnChangesMeanwhile) {
    testing::TempDir dir;
    const auto path = dir / "config.yaml";
    const std::string opened =
        "# Voxlet\n# Correct the transcript.\ncorrection: true  # on\n\nlanguage: ru\nmy_own: keep "
        "me\nsounds: true\n";
    testing::write_file(path, opened);
    SettingsForm form(parsed(opened));
    form.edit(K::correction, false);
    form.edit(K::language, std::string("en"));
    // Meanwhile the user switches the sounds off by hand: the window did not touch them.
    const std::string by_hand = std::string(opened).replace(opened.find("sounds: true"), 12, "sounds: false");
    testing::write_file(path, by_hand);

    write_settings(path, form.plan().changes);
    EXPECT_EQ(read_text_file(path),
              "# Voxlet\n# Correct the transcript.\ncorrection: false  # on\n\nlanguage: en\nmy_own: keep "
              "me\nsounds: false\n");
    // Reading the written file back confirms that every value the plan and the hand edit set takes
    // effect.
    const Config config(parsed(read_text_file(path)));
    EXPECT_FALSE(config.on(K::correction));
    EXPECT_EQ(config.text(K::language), "en");
    EXPECT_FALSE(config.on(K::sounds));
}

// A mapping is written on the key's own line; one written over several lines by hand is not
// rewritten, and the file stays as it was.
TEST(SettingsForm, AMappingIsWrittenOnItsLineOrNotAtAll) {
    // The shipped file has an empty paste_keys followed by a commented example. The edit fills the
    // key's own line in flow style, with quoted values, and leaves the comment below it.
    testing::TempDir dir;
    const auto path = dir / "config.yaml";
    const std::string shipped = "# Paste keys.\npaste_keys:\n#   kitty: ctrl+shift+v\nsounds: true\n";
    testing::write_file(path, shipped);
    SettingsForm form(parsed(shipped));
    form.edit(K::paste_keys, std::string("{kitty: ctrl+shift+v, emacs: ctrl+y}"));
    write_settings(path, form.plan().changes);
    EXPECT_EQ(read_text_file(path),
              "# Paste keys.\npaste_keys: {kitty: \"ctrl+shift+v\", emacs: \"ctrl+y\"}\n#   kitty: "
              "ctrl+shift+v\nsounds: true\n");
    // A round trip: the field read from the written file equals the text that was written.
    EXPECT_EQ(SettingsForm(parsed(read_text_file(path))).field(K::paste_keys),
              FieldValue(std::string("{kitty: \"ctrl+shift+v\", emacs: \"ctrl+y\"}")));

    // Here the mapping is written in block style, over several lines. Rewriting it throws
    // std::runtime_error, and the file must stay byte for byte as it was.
    const std::string block = "paste_keys:\n  kitty: ctrl+shift+v\n";
    testing::write_file(path, block);
    SettingsForm edited(parsed(block));
    edited.edit(K::paste_keys, std::string("{xterm: shift+insert}"));
    EXPECT_THROW(write_settings(path, edited.plan().changes), std::runtime_error);
    EXPECT_EQ(read_text_file(path), block);
}

}  // namespace
}  // namespace murmel
