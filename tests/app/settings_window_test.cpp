// The settings window on the offscreen platform: an editor per setting named by its label, a
// save of the edited fields (and none while one is refused), the restart offer, defaults, Esc
// and Enter, and the keys of .env, masked and checked one by one.

#include "murmel/app/settings_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "murmel/pipeline/config_edit.h"
#include "murmel/pipeline/keys.h"
#include "murmel/pipeline/yaml_load.h"
#include "pill_qt_app.h"
#include "support/temp_dir.h"

using namespace murmel;

namespace {

using K = Config::Key;
using murmel::testing::read_file;
using murmel::testing::TempDir;
using murmel::testing::write_file;

// The comments, including the inline one after `language`, and the key order must survive a save.
// The save test compares the whole file text.
const std::string CONFIG =
    "# Voxlet settings\n# The chat model corrects.\ncorrection: true\nlanguage: ru  # speech\n"
    "max_record_seconds: 600\nhotkey: right_opt_shift\n";
// Only GOOD_KEY passes the check stub. Both keys share the prefix that is shown in masked rows.
const std::string GOOD_KEY = "gsk_good_0123456789abcdef";
const std::string BAD_KEY = "gsk_bad_0123456789abcdefgh";

// Each test gets its own config.yaml and .env in a temporary folder. The seams count the window's
// calls out instead of acting on the system.
struct Fixture {
    TempDir dir;
    int reloads = 0, restarts = 0;
    std::vector<std::string> removed;
    SettingsWindowSeams seams;

    Fixture() {
        offscreen_app();
        write_file(dir / "config.yaml", CONFIG);
        write_file(dir / ".env", "GROQ_API_KEY_1=" + GOOD_KEY + "\n");
        seams.config_path = dir / "config.yaml";
        seams.env_path = dir / ".env";
        // Builds a Config from the file just written and discards it, then counts the call. A save
        // with the window open therefore shows up as reloads == 1.
        seams.reload = [this] {
            (void)Config(parse_yaml(read_file(dir / "config.yaml"), "config.yaml"));
            ++reloads;
        };
        // This single name follows the default entry, so it lands at microphone index 1.
        seams.inputs = [] { return std::vector<std::string>{"Built-in Audio"}; };
        // New keys are stored under the next free number. With GROQ_API_KEY_1 present the first
        // added key becomes GROQ_API_KEY_2.
        seams.add_key = [this](const std::string& key) {
            append_key_entry(dir / ".env", next_key_number(read_file(dir / ".env")), key);
        };
        // Records each removed name, so the test can check that only the selected row was removed.
        seams.remove_key = [this](const std::string& name) {
            removed.push_back(name);
            remove_key_entry(dir / ".env", name);
        };
        seams.check_key = [](const std::string& key) { return key == GOOD_KEY; };
        seams.restart = [this] { ++restarts; };
        // Confirms every question at once by calling `yes`, so steps that ask before acting run
        // without a dialog.
        seams.confirm = [](const QString&, std::function<void()> yes) { yes(); };
    }
};

// Casts the editor of `key` to the widget type the test expects. A missing editor or the wrong
// type records a failure that names the setting.
template <class W>
W* field(SettingsWindow& w, K key) {
    auto* editor = qobject_cast<W*>(w.editor(key));
    EXPECT_NE(editor, nullptr) << Config::entry(key).name;
    return editor;
}

// Returns the visible row texts of the key list in order, which is how the masking and the check
// results are read.
std::vector<std::string> key_rows(SettingsWindow& w) {
    std::vector<std::string> out;
    for (int r = 0; r < w.key_list()->count(); ++r)
        out.push_back(w.key_list()->item(r)->text().toStdString());
    return out;
}

TEST(SettingsWindow, EverySettingHasAnEditorNamedByItsLabelWithItsDescription) {
    Fixture f;
    SettingsWindow w(f.seams);
    w.open_window();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Voxlet — настройки"));
    for (const auto& e : Config::table()) {
        QWidget* editor = w.editor(e.key);
        ASSERT_NE(editor, nullptr) << e.name;
        // The accessible name comes from the setting's label table, not from the raw config name.
        EXPECT_EQ(editor->accessibleName().toStdString(), setting_label(e.name)->label);
        EXPECT_EQ(editor->toolTip().toStdString(), e.description);
    }
    // The window's own controls, by the names a screen reader reads.
    std::vector<QString> names;
    for (const QWidget* widget : w.findChildren<QWidget*>()) names.push_back(widget->accessibleName());
    // Each control is looked up by accessible name among all child widgets, so only its presence
    // is checked, not its place.
    for (const char* name : {"Микрофон", "Запускать при входе", "Сохранить", "Отмена", "Ключи API",
                             "Новый ключ", "Добавить ключ", "Удалить", "Проверить", "По умолчанию: Язык"})
        EXPECT_NE(std::find(names.begin(), names.end(), QString::fromUtf8(name)), names.end()) << name;
    EXPECT_EQ(w.microphone()->itemText(0), QStringLiteral("По умолчанию"));

    // Escape closes the window without saving.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST(SettingsWindow, SavingWritesTheEditedFieldsAndNothingWhileOneIsRefused) {
    Fixture f;
    SettingsWindow w(f.seams);
    w.open_window();
    field<QCheckBox>(w, K::correction)->setChecked(false);
    field<QLineEdit>(w, K::language)->setText("en");
    // 99999 is outside the allowed range of 1 to 3600, so the whole save is refused. The other
    // edits are not written either.
    field<QLineEdit>(w, K::max_record_seconds)->setText("99999");
    w.save_button()->click();
    // The file is unchanged byte for byte and reload is not called. The window stays open showing
    // the refusal.
    EXPECT_EQ(read_file(f.dir / "config.yaml"), CONFIG);
    EXPECT_EQ(f.reloads, 0);
    EXPECT_TRUE(w.isVisible());
    ASSERT_FALSE(w.refusal(K::max_record_seconds)->isHidden());
    EXPECT_NE(w.refusal(K::max_record_seconds)->text().indexOf("допустимо от 1 до 3600"), -1);
    // The refusal text is also set as the editor's accessible description, so a screen reader
    // announces it.
    EXPECT_EQ(w.editor(K::max_record_seconds)->accessibleDescription(),
              w.refusal(K::max_record_seconds)->text());
    EXPECT_TRUE(w.refusal(K::language)->isHidden());

    // Fixed, and saved with Enter: the default button, wherever the focus is.
    field<QLineEdit>(w, K::max_record_seconds)->setText("600");
    EXPECT_EQ(w.microphone()->itemText(1), QStringLiteral("Built-in Audio"));
    // Choosing the listed input saves it as a new `microphone:` line at the end of the file.
    w.microphone()->setCurrentIndex(1);
    // Return pressed in the language field still triggers Save, because Save is the default
    // button.
    QTest::keyClick(field<QLineEdit>(w, K::language), Qt::Key_Return);
    EXPECT_EQ(read_file(f.dir / "config.yaml"),
              "# Voxlet settings\n# The chat model corrects.\ncorrection: false\nlanguage: en  # speech\n"
              "max_record_seconds: 600\nhotkey: right_opt_shift\nmicrophone: Built-in Audio\n");
    EXPECT_EQ(f.reloads, 1);
    EXPECT_FALSE(w.isVisible());
    // None of the edited settings needs a restart, so restart is not called and the window closes.
    EXPECT_EQ(f.restarts, 0);
}

TEST(SettingsWindow, ASettingReadAtStartOffersTheRestartAndDefaultsComeBack) {
    Fixture f;
    SettingsWindow w(f.seams);
    w.open_window();
    auto* hotkey = field<QComboBox>(w, K::hotkey);
    // The hotkey is read at start-up. Saving it writes the file but keeps the window open and
    // shows the restart button.
    hotkey->setCurrentIndex(hotkey->findData(QStringLiteral("fn_shift")));
    w.save_button()->click();
    EXPECT_NE(read_file(f.dir / "config.yaml").find("hotkey: fn_shift\n"), std::string::npos);
    EXPECT_TRUE(w.isVisible());
    ASSERT_FALSE(w.restart_button()->isHidden());
    w.restart_button()->click();
    EXPECT_EQ(f.restarts, 1);

    // The default of each kind comes back into its field, and is saved like any edit.
    field<QLineEdit>(w, K::language)->setText("de");
    w.reset_button(K::language)->click();
    w.reset_button(K::hotkey)->click();
    // paste_check_ms is absent from CONFIG, yet its reset button still fills in the default of
    // 500.
    w.reset_button(K::paste_check_ms)->click();
    EXPECT_EQ(field<QLineEdit>(w, K::language)->text(), QStringLiteral("ru"));
    EXPECT_EQ(hotkey->currentData().toString(), QStringLiteral("right_opt_shift"));
    EXPECT_EQ(field<QLineEdit>(w, K::paste_check_ms)->text(), QStringLiteral("500"));
    w.save_button()->click();
    // Parses the saved file again, to show that the reset values were written and not just
    // displayed.
    const Config saved(parse_yaml(read_file(f.dir / "config.yaml"), "config.yaml"));
    EXPECT_EQ(saved.hotkey(), HotkeyKind::right_opt_shift);
    EXPECT_EQ(saved.number(K::paste_check_ms), 500);
    EXPECT_EQ(saved.text(K::language), "ru");
}

TEST(SettingsWindow, KeysAreListedMaskedAddedCheckedOneByOneAndRemoved) {
    Fixture f;
    SettingsWindow w(f.seams);
    w.open_window();
    // A masked row shows the entry name, the first four characters of the key, an ellipsis and the
    // last four.
    EXPECT_EQ(key_rows(w), std::vector<std::string>{"GROQ_API_KEY_1: gsk_…cdef"});

    // A key without the expected prefix is refused: no row is added and the status text names the
    // prefix.
    w.new_key()->setText("sk-other");
    w.add_key_button()->click();
    EXPECT_EQ(key_rows(w).size(), 1U);
    EXPECT_NE(w.status()->text().indexOf("gsk_"), -1);

    w.new_key()->setText(QString::fromStdString(" " + BAD_KEY + " "));
    EXPECT_EQ(w.new_key()->echoMode(), QLineEdit::Password);
    w.add_key_button()->click();
    EXPECT_TRUE(w.new_key()->text().isEmpty());
    EXPECT_EQ(key_entries(read_file(f.dir / ".env")).back(), (KeyEntry{"GROQ_API_KEY_2", BAD_KEY}));

    w.check_keys_button()->click();
    // Checking runs asynchronously, so the test waits up to 5000 ms until both rows carry a
    // result.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return key_rows(w)[0].ends_with("действует") && key_rows(w)[1].ends_with("отклонён"); }, 5000))
        << key_rows(w)[0] << " / " << key_rows(w)[1];
    EXPECT_EQ(key_rows(w)[1], "GROQ_API_KEY_2: gsk_…efgh — отклонён");
    // No row may contain a full key, whether or not it has been checked.
    for (const std::string& row : key_rows(w))
        EXPECT_TRUE(row.find(GOOD_KEY) == std::string::npos && row.find(BAD_KEY) == std::string::npos) << row;

    w.key_list()->setCurrentRow(1);
    // Only the selected row's entry name reaches remove_key. The remaining row keeps its earlier
    // check result.
    w.remove_key_button()->click();
    EXPECT_EQ(f.removed, std::vector<std::string>{"GROQ_API_KEY_2"});
    EXPECT_EQ(key_rows(w), std::vector<std::string>{"GROQ_API_KEY_1: gsk_…cdef — действует"});
}

}  // namespace
