#pragma once
// "Voxlet — настройки": every setting of the settings table, grouped, each with the editor its
// kind implies (a switch, a choice, a number or text field, a mapping in YAML's flow style), its
// description as the tooltip and a button that brings back its default; "Запускать при входе";
// the API keys of .env, masked, with "Добавить ключ", "Удалить" and "Проверить" (a live check per
// key); "Сохранить" and "Отмена". The logic (what changed, what the table refuses, what a save
// writes) is SettingsForm's; this is its widgets.
//
// A save writes only the fields the user changed, into the file as it stands then; a refused
// field shows the table's message beside it and nothing is written. One instance: open_window()
// raises it.
//
// Threads: main thread. A key check runs on a thread of its own and reports back through the
// window's event queue.

#include <QDialog>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "murmel/app/core/settings_form.h"
#include "murmel/pipeline/keys.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace murmel {

struct SettingsWindowSeams {
    std::filesystem::path config_path;
    std::filesystem::path env_path;
    /// Reads config.yaml again, so the saved settings take effect; throws with the cause.
    std::function<void()> reload;
    /// The names of the sound inputs present now, for "Микрофон" (empty function: none listed).
    std::function<std::vector<std::string>()> inputs;
    /// Whether Voxlet starts at login, and the change of it (empty: the system offers none).
    std::function<bool()> autostart_state;
    std::function<void(bool)> set_autostart;
    /// Stores a key in .env, removes the entry of that name; both throw with the cause.
    std::function<void(const std::string& key)> add_key;
    std::function<void(const std::string& name)> remove_key;
    /// The live check of one key against the service (runs on a thread of its own).
    std::function<bool(const std::string& key)> check_key;
    /// Restarts the program.
    std::function<void()> restart;
    /// Asks whether to remove something and calls `yes` after a yes. Empty: ask_removal.
    std::function<void(const QString& question, std::function<void()> yes)> confirm;
};

class SettingsWindow final : public QDialog {
    Q_OBJECT

public:
    explicit SettingsWindow(SettingsWindowSeams seams, QWidget* parent = nullptr);

    /// Shows the window with the file's values now, or raises it when it is open already.
    void open_window();

    /// The editor of a setting (the tests drive them); nullptr for one the window does not show.
    QWidget* editor(Config::Key key) const;
    /// The message beside a refused field (hidden when the field is taken).
    QLabel* refusal(Config::Key key) const;
    QPushButton* reset_button(Config::Key key) const;
    QPushButton* save_button() const { return save_; }
    QPushButton* restart_button() const { return restart_; }
    QLabel* status() const { return status_; }
    QListWidget* key_list() const { return key_list_; }
    QLineEdit* new_key() const { return new_key_; }
    QPushButton* add_key_button() const { return add_key_; }
    QPushButton* remove_key_button() const { return remove_key_; }
    QPushButton* check_keys_button() const { return check_keys_; }
    QComboBox* microphone() const { return microphone_; }

private:
    struct Row {
        QWidget* editor = nullptr;
        QLabel* refusal = nullptr;
        QPushButton* reset = nullptr;
    };

    QWidget* _build_group(SettingGroup group);
    QWidget* _build_keys();
    QWidget* _editor_for(const Config::Entry& entry, const SettingLabel& label, QWidget* parent);
    void _connect_editor(Config::Key key);
    /// Reads the file and shows its values.
    void _load();
    void _show_field(Config::Key key, const FieldValue& value);
    void _fill_inputs(const std::string& chosen);
    void _save();
    void _show_refusals(const std::vector<SettingsForm::Refusal>& refusals);
    void _refresh_keys();
    void _add_key();
    void _remove_key();
    void _check_keys();
    void _key_checked(const std::string& name, const std::string& key, bool valid);

    SettingsWindowSeams seams_;
    std::optional<SettingsForm> form_;
    std::map<Config::Key, Row> rows_;
    QCheckBox* autostart_ = nullptr;
    bool autostart_opened_ = false;
    QComboBox* microphone_ = nullptr;  ///< "По умолчанию" and the inputs present at the opening
    QLabel* status_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* restart_ = nullptr;
    QListWidget* key_list_ = nullptr;
    QLineEdit* new_key_ = nullptr;
    QPushButton* add_key_ = nullptr;
    QPushButton* remove_key_ = nullptr;
    QPushButton* check_keys_ = nullptr;
    std::vector<KeyEntry> keys_;
    std::map<std::string, std::string> key_states_;  ///< by entry name: the last check's word
    bool loading_ = false;                           ///< fields being filled from the file
};

}  // namespace murmel
