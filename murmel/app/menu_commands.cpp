/*
 * Implements the menu's commands against MenuCommandSeams, so every effect goes through a seam
 * function. Settings that apply at once are set in memory first and then written to config.yaml. A
 * write failure there only raises an alert and keeps the in-memory value. The hotkey reverses this
 * order: the memory change, the notice and the restart follow only a successful write.
 */
#include "murmel/app/menu_commands.h"

#include "murmel/pipeline/config_edit.h"
#include "murmel/pipeline/dictionary_edit.h"
#include "murmel/app/menu.h"
#include "murmel/texts/texts.h"

namespace murmel {

void MenuCommands::toggle_correction(bool enabled) {
    seams_.set_setting(Config::Key::correction, Value(enabled));
    try {
        write_setting(seams_.config_path, Config::Key::correction, Value(enabled));
    } catch (const std::exception& e) {
        seams_.alert(texts::SETTING_NOT_SAVED_TITLE,
                     texts::setting_not_saved(e.what()) + texts::CORRECTION_NOT_SAVED_ADDITION);
    }
}

void MenuCommands::choose(Config::Key key, const Value& value) {
    seams_.set_setting(key, value);
    try {
        write_setting(seams_.config_path, key, value);
    } catch (const std::exception& e) {
        seams_.alert(texts::SETTING_NOT_SAVED_TITLE, texts::setting_not_saved(e.what()) + texts::CHOICE_NOT_SAVED_ADDITION);
    }
}

void MenuCommands::set_hotkey(HotkeyKind kind) {
    const Value name(std::string(Config::hotkey_name(kind)));
    try {
        write_setting(seams_.config_path, Config::Key::hotkey, name);
    } catch (const std::exception& e) {
        seams_.alert(texts::SETTING_NOT_SAVED_TITLE, texts::setting_not_saved(e.what()) + texts::HOTKEY_NOT_SAVED_ADDITION);
        // Returning here leaves memory unchanged and skips the restart, so a failed write changes
        // nothing.
        return;
    }
    seams_.set_setting(Config::Key::hotkey, name);
    seams_.alert(texts::APP_NAME, texts::hotkey_restart(hotkey_title(kind)));
    seams_.restart();
}

void MenuCommands::add_word() {
    const std::optional<std::string> input = seams_.ask_text(
        {texts::ADD_WORD_TITLE, texts::ADD_WORD_MESSAGE, "", texts::ADD_WORD_OK, texts::ADD_WORD_CANCEL, 320, 24});
    // A cancelled dialog gives no value, and input that parse_word_input rejects is dropped
    // without any notice.
    if (!input) return;
    const std::optional<NewWord> word = parse_word_input(*input);
    if (!word) return;
    // Errors from writing the dictionary are not caught here; they propagate to the caller and
    // skip both the reload and the notice.
    add_word_to_file(seams_.dictionary_path, *word);
    std::string notice = texts::word_added(word->term);
    try {
        seams_.reload();
    } catch (const std::exception& e) {
        // The word is in the file; what loaded is in use, the rest stays as it was.
        notice += "\n" + texts::settings_not_reread(e.what());
    }
    seams_.notify(notice);
}

void MenuCommands::copy_last(const std::optional<std::string>& last_text) {
    // Without a last dictation, neither the clipboard nor the notifications are touched.
    if (!last_text) return;
    seams_.copy_text(*last_text);
    seams_.notify(texts::LAST_COPIED);
}

}  // namespace murmel
