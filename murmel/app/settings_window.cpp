/*
 * Builds a modal settings dialog from the configuration tables. Each labelled entry gets a row: an
 * editor chosen by the entry's kind, a reset button and a hidden refusal label. An autostart box,
 * an optional desktop-shortcut group and an API key group are added as well. Opening reloads
 * config.yaml into a SettingsForm while loading_ is set, so that filling the fields is not taken
 * as edits; from then on every editor change goes to the form. Save asks the form for a plan, then
 * either shows refusals or writes, reloads and closes or offers a restart. Key checks run on
 * detached threads and queue their results back.
 */
#include "murmel/app/settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "murmel/app/dialogs.h"
#include "murmel/app/menu.h"
#include "murmel/base/files.h"
#include "murmel/base/log.h"
#include "murmel/pipeline/config_edit.h"
#include "murmel/pipeline/scrub.h"
#include "murmel/pipeline/service.h"
#include "murmel/pipeline/yaml_load.h"
#include "murmel/texts/texts.h"

namespace murmel {

namespace {

constexpr std::string_view MICROPHONE = "microphone";

// An explicit length is used, so views that are not null-terminated convert correctly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QPushButton* button(std::string_view label, QWidget* parent) {
    auto* b = new QPushButton(qs(label), parent);
    b->setAccessibleName(qs(label));
    b->setAutoDefault(false);  // Enter means "Сохранить", wherever the focus is
    return b;
}

/// What a choice shows for a value config.yaml holds: the menu's title for a hotkey.
QString choice_title(Config::Key key, std::string_view value) {
    // Hotkeys are stored by name; the label whose kind maps to that name supplies the shown title.
    // Any other key, or an unmatched name, shows the raw value.
    if (key == Config::Key::hotkey)
        for (const auto& label : HOTKEY_LABELS)
            if (Config::hotkey_name(label.kind) == value) return qs(label.title);
    return qs(value);
}

/// The text a field shows, for the reset button's tooltip.
std::string shown_text(const FieldValue& value) {
    // Anything that is not a bool is read as a string.
    if (const bool* on = std::get_if<bool>(&value)) return *on ? "вкл." : "выкл.";
    return std::get<std::string>(value);
}

}  // namespace

SettingsWindow::SettingsWindow(SettingsWindowSeams seams, QWidget* parent)
    : QDialog(parent), seams_(std::move(seams)) {
    setWindowTitle(qs(texts::SETTINGS_TITLE));
    setAccessibleName(qs(texts::SETTINGS_TITLE));
    resize(620, 560);
    auto* layout = new QVBoxLayout(this);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    // Groups appear in setting_groups order; the desktop-shortcut group exists only when its seam
    // is set.
    for (const SettingGroup group : setting_groups()) column->addWidget(_build_group(group));
    if (seams_.desktop_shortcut) column->addWidget(_build_desktop_shortcut());
    column->addWidget(_build_keys());
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_);

    auto* actions = new QHBoxLayout;
    // Hidden until a save reports that a restart is needed.
    restart_ = button(texts::SETTINGS_RESTART, this);
    restart_->hide();
    cancel_ = button(texts::SETTINGS_CANCEL, this);
    save_ = button(texts::SETTINGS_SAVE, this);
    save_->setDefault(true);
    actions->addWidget(restart_);
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(save_);
    layout->addLayout(actions);

    connect(save_, &QPushButton::clicked, this, [this] { _save(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);  // Esc does the same
    connect(restart_, &QPushButton::clicked, this, [this] {
        if (seams_.restart) seams_.restart();
    });
}

QWidget* SettingsWindow::_build_group(SettingGroup group) {
    auto* box = new QGroupBox(qs(group_title(group)));
    box->setAccessibleName(qs(group_title(group)));
    auto* form = new QFormLayout(box);
    // A label belongs only to its own group's box, and labels whose name Config does not know get
    // no row.
    for (const SettingLabel& label : setting_labels()) {
        if (label.group != group) continue;
        const Config::Entry* entry = Config::find(label.name);
        if (!entry) continue;

        QWidget* editor = _editor_for(*entry, label, box);
        editor->setAccessibleName(qs(label.label));
        editor->setToolTip(qs(entry->description));
        editor->setAccessibleDescription(qs(entry->description));
        auto* field = new QWidget(box);
        auto* stack = new QVBoxLayout(field);
        stack->setContentsMargins(0, 0, 0, 0);
        auto* line = new QHBoxLayout;
        line->addWidget(editor, 1);
        // The row's fields are editor, refusal label and reset button; the button is created just
        // below.
        Row row{editor, new QLabel(field), nullptr};
        row.reset = button("↺", field);
        // Width is taken from the height, so the button stays nearly square.
        row.reset->setFixedWidth(row.reset->sizeHint().height() + 4);
        row.reset->setAccessibleName(qs(texts::settings_reset_name(std::string(label.label))));
        row.reset->setToolTip(
            qs(texts::settings_reset_tip(shown_text(SettingsForm::default_field(entry->key)))));
        line->addWidget(row.reset);
        // Reset only puts the default into the editor. The editor's change signal then records it
        // in the form as an ordinary edit, and nothing is written before Save.
        connect(row.reset, &QPushButton::clicked, this,
                [this, key = entry->key] { _show_field(key, SettingsForm::default_field(key)); });
        stack->addLayout(line);
        row.refusal->setWordWrap(true);
        row.refusal->setTextFormat(Qt::PlainText);
        row.refusal->setStyleSheet(QStringLiteral("color: #b00020"));
        row.refusal->hide();
        stack->addWidget(row.refusal);
        auto* name = new QLabel(qs(label.label), box);
        name->setBuddy(editor);
        form->addRow(name, field);
        // The row must be stored before _connect_editor, which looks it up with at().
        rows_[entry->key] = row;
        _connect_editor(entry->key);
    }
    if (group == SettingGroup::appearance) {
        autostart_ = new QCheckBox(box);
        autostart_->setAccessibleName(qs(texts::MENU_AUTOSTART));
        // Without an autostart_state seam the box stays disabled and _load never sets it.
        autostart_->setEnabled(static_cast<bool>(seams_.autostart_state));
        auto* name = new QLabel(qs(texts::MENU_AUTOSTART), box);
        name->setBuddy(autostart_);
        form->addRow(name, autostart_);
    }
    return box;
}

QWidget* SettingsWindow::_editor_for(const Config::Entry& entry, const SettingLabel& label, QWidget* parent) {
    // Flags get a checkbox and mappings, lists and numbers get a line edit. Text falls through to
    // choose between the microphone list, free text and a fixed choice list.
    switch (entry.kind) {
        case Config::Kind::flag:
            return new QCheckBox(parent);
        case Config::Kind::mapping:
        case Config::Kind::list:
        case Config::Kind::number:
            return new QLineEdit(parent);
        case Config::Kind::text:
            break;
    }
    if (label.name == MICROPHONE) return microphone_ = new QComboBox(parent);  // filled at each opening
    if (entry.choices.empty()) return new QLineEdit(parent);
    auto* choice = new QComboBox(parent);
    for (const std::string_view value : entry.choices)
        choice->addItem(choice_title(entry.key, value), qs(value));
    return choice;
}

void SettingsWindow::_connect_editor(Config::Key key) {
    QWidget* editor = rows_.at(key).editor;
    // Every change of a field, typed or from the accessibility bridge, is the user's unless the
    // window is filling the fields itself.
    const auto edited = [this, key](FieldValue value) {
        // Changes made while loading, or before the first _load has created a form, are ignored.
        if (loading_ || !form_) return;
        form_->edit(key, std::move(value));
        // A fresh edit clears the stale refusal; the next Save recomputes it.
        rows_.at(key).refusal->hide();
    };
    if (auto* flag = qobject_cast<QCheckBox*>(editor))
        connect(flag, &QCheckBox::toggled, this, [edited](bool on) { edited(on); });
    else if (auto* choice = qobject_cast<QComboBox*>(editor))
        connect(choice, &QComboBox::currentIndexChanged, this,
                [edited, choice] { edited(choice->currentData().toString().toStdString()); });
    else if (auto* text = qobject_cast<QLineEdit*>(editor))
        connect(text, &QLineEdit::textChanged, this,
                [edited](const QString& now) { edited(now.toStdString()); });
}

QWidget* SettingsWindow::_build_desktop_shortcut() {
    auto* box = new QGroupBox(qs(texts::SETTINGS_DESKTOP_SHORTCUT), this);
    box->setAccessibleName(qs(texts::SETTINGS_DESKTOP_SHORTCUT));
    auto* row = new QHBoxLayout(box);
    shortcut_label_ = new QLabel(box);
    shortcut_label_->setTextFormat(Qt::PlainText);
    shortcut_button_ = new QPushButton(box);
    row->addWidget(shortcut_label_, 1);
    row->addWidget(shortcut_button_);
    // The state is read back after toggling, so the label and button show what the seam reports,
    // not what was asked.
    connect(shortcut_button_, &QPushButton::clicked, this, [this] {
        if (seams_.toggle_desktop_shortcut) seams_.toggle_desktop_shortcut();
        _refresh_desktop_shortcut();
    });
    _refresh_desktop_shortcut();
    return box;
}

void SettingsWindow::_refresh_desktop_shortcut() {
    if (!shortcut_label_ || !seams_.desktop_shortcut) return;
    const std::optional<std::string> keys = seams_.desktop_shortcut();
    // No value means no shortcut is bound, and the button then offers to add one.
    shortcut_label_->setText(keys ? qs(*keys) : qs(texts::SETTINGS_DESKTOP_SHORTCUT_NONE));
    const char* action = keys ? texts::SETTINGS_DESKTOP_SHORTCUT_REMOVE : texts::SETTINGS_DESKTOP_SHORTCUT_ADD;
    shortcut_button_->setText(qs(action));
    shortcut_button_->setAccessibleName(qs(action));
}

QWidget* SettingsWindow::_build_keys() {
    auto* box = new QGroupBox(qs(texts::KEYS_GROUP));
    box->setAccessibleName(qs(texts::KEYS_GROUP));
    auto* layout = new QVBoxLayout(box);
    key_list_ = new QListWidget(box);
    key_list_->setAccessibleName(qs(texts::KEYS_LIST));
    key_list_->setMaximumHeight(110);
    layout->addWidget(key_list_);

    auto* form = new QFormLayout;
    new_key_ = new QLineEdit(box);
    new_key_->setEchoMode(QLineEdit::Password);  // a key is never whole on screen
    new_key_->setAccessibleName(qs(texts::KEYS_NEW));
    auto* name = new QLabel(qs(texts::KEYS_NEW), box);
    name->setBuddy(new_key_);
    form->addRow(name, new_key_);
    layout->addLayout(form);

    auto* actions = new QHBoxLayout;
    add_key_ = button(texts::KEYS_ADD, box);
    remove_key_ = button(texts::KEYS_REMOVE, box);
    check_keys_ = button(texts::KEYS_CHECK, box);
    actions->addWidget(add_key_);
    actions->addWidget(remove_key_);
    actions->addWidget(check_keys_);
    actions->addStretch(1);
    layout->addLayout(actions);

    connect(add_key_, &QPushButton::clicked, this, [this] { _add_key(); });
    connect(remove_key_, &QPushButton::clicked, this, [this] { _remove_key(); });
    connect(check_keys_, &QPushButton::clicked, this, [this] { _check_keys(); });
    // Removing is possible only while a row is selected; -1 means none.
    connect(key_list_, &QListWidget::currentRowChanged, this,
            [this](int row) { remove_key_->setEnabled(row >= 0); });
    remove_key_->setEnabled(false);
    return box;
}

// Returns null for keys that have no row.
QWidget* SettingsWindow::editor(Config::Key key) const {
    const auto at = rows_.find(key);
    return at == rows_.end() ? nullptr : at->second.editor;
}

QLabel* SettingsWindow::refusal(Config::Key key) const {
    const auto at = rows_.find(key);
    return at == rows_.end() ? nullptr : at->second.refusal;
}

QPushButton* SettingsWindow::reset_button(Config::Key key) const {
    const auto at = rows_.find(key);
    return at == rows_.end() ? nullptr : at->second.reset;
}

void SettingsWindow::open_window() {
    // Reopening a visible window only raises it, so unsaved edits survive.
    if (!isVisible()) {
        _load();
        _refresh_keys();
        _refresh_desktop_shortcut();
        status_->clear();
        restart_->hide();
    }
    show();
    raise();
    activateWindow();
}

void SettingsWindow::_load() {
    Value file;
    try {
        // On a read or parse failure the status shows the error and the form starts from an empty
        // value.
        file = parse_yaml(read_text_file(seams_.config_path), seams_.config_path.string());
    } catch (const std::exception& e) {
        status_->setText(qs(texts::settings_not_reread(e.what())));
    }
    // A file whose top level is not a mapping is treated as empty.
    form_.emplace(file.is_map() ? file : Value());
    loading_ = true;
    for (const auto& [key, row] : rows_) {
        _show_field(key, form_->field(key));
        row.refusal->hide();
        row.editor->setAccessibleDescription(row.editor->toolTip());
    }
    if (autostart_ && seams_.autostart_state)
        autostart_->setChecked(autostart_opened_ = seams_.autostart_state());
    loading_ = false;
}

void SettingsWindow::_show_field(Config::Key key, const FieldValue& value) {
    QWidget* editor = rows_.at(key).editor;
    if (auto* flag = qobject_cast<QCheckBox*>(editor)) {
        flag->setChecked(std::get<bool>(value));
    } else if (auto* choice = qobject_cast<QComboBox*>(editor)) {
        const std::string& chosen = std::get<std::string>(value);
        // The microphone list is refilled first, so the chosen device is present before it is
        // selected.
        if (choice == microphone_) _fill_inputs(chosen);
        // findData gives -1 for an unknown value, and max turns that into the first item: the
        // default input for the microphone.
        choice->setCurrentIndex(std::max(0, choice->findData(qs(chosen))));
    } else if (auto* text = qobject_cast<QLineEdit*>(editor)) {
        text->setText(qs(std::get<std::string>(value)));
        text->setCursorPosition(0);  // a long address shows its beginning
    }
}

void SettingsWindow::_fill_inputs(const std::string& chosen) {
    // The blocker keeps the refill's own index changes away from the form. On the reset path
    // loading_ is false and would not stop them.
    const QSignalBlocker quiet(microphone_);
    microphone_->clear();
    // The first item's empty data stands for the system's default input.
    microphone_->addItem(qs(texts::SETTINGS_DEFAULT_INPUT), QString());
    std::vector<std::string> inputs = seams_.inputs ? seams_.inputs() : std::vector<std::string>{};
    // A chosen input that is not present now stays the choice.
    if (!chosen.empty() && std::find(inputs.begin(), inputs.end(), chosen) == inputs.end())
        inputs.push_back(chosen);
    for (const std::string& input : inputs) microphone_->addItem(qs(input), qs(input));
}

void SettingsWindow::_save() {
    if (!form_) return;
    const SettingsForm::Plan plan = form_->plan();
    // Old refusals are cleared and new ones shown before any early return.
    _show_refusals(plan.refusals);
    if (!plan.refusals.empty()) {
        status_->setText(qs(texts::SETTINGS_REFUSED));
        // Focus goes to the first refused field.
        rows_.at(plan.refusals.front().key).editor->setFocus();
        return;
    }
    // Autostart is applied on its own, before the file is written and even if writing then fails.
    if (autostart_ && seams_.set_autostart && autostart_->isChecked() != autostart_opened_) {
        seams_.set_autostart(autostart_->isChecked());
        autostart_opened_ = autostart_->isChecked();
    }
    // With no changes the file is neither written nor reloaded, but the restart check below still
    // runs.
    if (!plan.changes.empty()) {
        try {
            write_settings(seams_.config_path, plan.changes);
        } catch (const std::exception& e) {
            log::error("settings: not saved: %s", e.what());
            status_->setText(qs(texts::settings_not_saved(e.what())));
            return;
        }
        try {
            if (seams_.reload) seams_.reload();
        } catch (const std::exception& e) {
            // Written, but another line of the file keeps the program on its previous settings.
            _load();
            status_->setText(qs(texts::settings_not_reread(e.what())));
            return;
        }
    }
    // Without a needed restart a successful save simply closes the window.
    if (!plan.restart) {
        hide();
        return;
    }
    _load();  // later edits are compared with what is saved now
    status_->setText(qs(texts::SETTINGS_SAVED_RESTART));
    restart_->show();
}

void SettingsWindow::_show_refusals(const std::vector<SettingsForm::Refusal>& refusals) {
    for (const auto& [key, row] : rows_) {
        // Every row is reset first, with its accessible description back to the tooltip, and then
        // only the refused rows are marked.
        row.refusal->hide();
        row.editor->setAccessibleDescription(row.editor->toolTip());
    }
    for (const auto& [key, message] : refusals) {
        const Row& row = rows_.at(key);
        row.refusal->setText(qs(message));
        row.refusal->show();
        row.editor->setAccessibleDescription(qs(message));  // read out with the field
    }
}

void SettingsWindow::_refresh_keys() {
    keys_.clear();
    // The error code makes exists() report false instead of throwing; a failed read is caught
    // below.
    std::error_code absent;
    try {
        if (std::filesystem::exists(seams_.env_path, absent))
            keys_ = key_entries(files::read_file(seams_.env_path));
    } catch (const std::exception& e) {
        status_->setText(qs(texts::KEYS_NOT_CHANGED + scrub_known(e.what())));
    }
    // The selection is restored by index after the rebuild, when that row still exists.
    const int current = key_list_->currentRow();
    key_list_->clear();
    for (const KeyEntry& entry : keys_) {
        const auto state = key_states_.find(entry.name);
        // The key is always shown masked, followed by its last check state, which is empty when
        // never checked.
        const QString row = qs(texts::key_row(entry.name, masked_secret(entry.key),
                                              state == key_states_.end() ? std::string() : state->second));
        auto* item = new QListWidgetItem(row, key_list_);
        item->setData(Qt::AccessibleTextRole, row);
    }
    if (current >= 0 && current < key_list_->count()) key_list_->setCurrentRow(current);
    remove_key_->setEnabled(key_list_->currentRow() >= 0);
}

void SettingsWindow::_add_key() {
    // Surrounding spaces are trimmed; empty input is ignored silently and a key without KEY_PREFIX
    // is refused.
    const std::string key = new_key_->text().trimmed().toStdString();
    if (key.empty()) return;
    if (!key.starts_with(KEY_PREFIX)) {
        status_->setText(qs(texts::key_prefix_needed(KEY_PREFIX)));
        return;
    }
    try {
        if (seams_.add_key) seams_.add_key(key);
    } catch (const std::exception& e) {
        log::error("settings: key not stored: %s", scrub_known(e.what()).c_str());
        status_->setText(qs(texts::KEYS_NOT_CHANGED + scrub_known(e.what())));
        return;
    }
    new_key_->clear();
    status_->clear();
    _refresh_keys();
}

void SettingsWindow::_remove_key() {
    const int row = key_list_->currentRow();
    if (row < 0 || row >= static_cast<int>(keys_.size())) return;
    // The name is captured now: the confirmation may run later, after keys_ was rebuilt, when the
    // row index may point elsewhere.
    auto remove = [this, name = keys_[static_cast<std::size_t>(row)].name] {
        try {
            if (seams_.remove_key) seams_.remove_key(name);
        } catch (const std::exception& e) {
            log::error("settings: key not removed: %s", scrub_known(e.what()).c_str());
            status_->setText(qs(texts::KEYS_NOT_CHANGED + scrub_known(e.what())));
            return;
        }
        // A removed key's check result must not show up on a later entry of the same name.
        key_states_.erase(name);
        _refresh_keys();
    };
    // A confirm seam replaces the built-in question dialog.
    if (seams_.confirm)
        seams_.confirm(qs(texts::KEYS_REMOVE_ASK), std::move(remove));
    else
        ask_removal(this, qs(texts::KEYS_REMOVE_ASK), std::move(remove));
}

void SettingsWindow::_check_keys() {
    if (!seams_.check_key) return;
    for (const KeyEntry& entry : keys_) {
        // Every key shows the checking state at once, through the refresh after the loop.
        key_states_[entry.name] = texts::KEYS_CHECKING;
        // The check waits on the network: off the main thread, its answer queued back.
        std::thread([check = seams_.check_key, entry, window = QPointer<SettingsWindow>(this)] {
            const bool valid = check(entry.key);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [window, entry, valid] {
                    // The guarded pointer is null when the window was destroyed during the check,
                    // and the result is then dropped.
                    if (window) window->_key_checked(entry.name, entry.key, valid);
                },
                Qt::QueuedConnection);
        }).detach();
    }
    _refresh_keys();
}

void SettingsWindow::_key_checked(const std::string& name, const std::string& key, bool valid) {
    // A result for an entry that has since changed is no longer this entry's.
    const bool same = std::any_of(keys_.begin(), keys_.end(),
                                  [&](const KeyEntry& e) { return e.name == name && e.key == key; });
    // Both name and key must still match; a key replaced under the same name ignores the old
    // result.
    if (!same) return;
    key_states_[name] = valid ? texts::KEYS_VALID : texts::KEYS_REJECTED;
    _refresh_keys();
}

}  // namespace murmel
