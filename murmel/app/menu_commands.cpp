#include "murmel/app/menu_commands.h"

#include "murmel/app/config_edit.h"
#include "murmel/app/dictionary_edit.h"
#include "murmel/app/menu.h"

namespace murmel {

void MenuCommands::toggle_correction(bool enabled) {
    seams_.set_setting("correction", Value(enabled));
    edit_config_file(seams_.config_path,
                     [&](const std::string& text) { return set_correction_line(text, enabled); });
}

void MenuCommands::set_hotkey(const std::string& kind) {
    seams_.set_setting("hotkey", Value(kind));
    edit_config_file(seams_.config_path, [&](const std::string& text) { return set_hotkey_line(text, kind); });
    seams_.alert("Voxlet", "Горячая клавиша: " + hotkey_title(kind) + ".\nПерезапускаю, чтобы применить.");
    seams_.restart();
}

void MenuCommands::add_word() {
    const std::optional<std::string> input =
        seams_.ask_text({ADD_WORD_TITLE, ADD_WORD_MESSAGE, "", "Добавить", "Отмена", 320, 24});
    if (!input) return;
    const std::optional<NewWord> word = parse_word_input(*input);
    if (!word) return;
    add_word_to_file(seams_.dictionary_path, *word);
    seams_.reload();
    seams_.notify("Добавлено: " + word->term);
}

void MenuCommands::copy_last(const std::optional<std::string>& last_text) {
    if (!last_text) return;
    seams_.copy_text(*last_text);
    seams_.notify(LAST_COPIED);
}

}  // namespace murmel
