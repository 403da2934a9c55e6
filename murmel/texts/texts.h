#pragma once
// Every text the user reads, grouped by where it appears, with the wording for each system chosen
// here (paste keys, settings names, permission advice). Callers never choose wording by system.
//
// Error texts are a Russian lead joined with the cause: the program's own causes are Russian
// where they are raised; a library's or the system's own message stays as it is, in brackets.
//
// Plain constants and pure functions: any thread. voxlet-cli uses its section too (no Qt here).

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "murmel/base/os.h"
#include "murmel/paster/paste_capability.h"
#include "murmel/pipeline/text.h"

namespace murmel::texts {

/// The wording for this system: `linux` on Linux, `mac` on macOS.
constexpr const char* per_os(const char* linux_text, const char* mac) { return ON_MAC ? mac : linux_text; }

inline constexpr const char* APP_NAME = "Voxlet";
/// The paste keystroke as the user types it.
inline constexpr const char* PASTE_KEYS = per_os("Ctrl+V", "Cmd+V");

// --- The status item and the indicator (pill) ---
/// The states' symbols: the status item's picture and the start of its title.
inline constexpr const char* SYMBOL_IDLE = "🎙";
inline constexpr const char* SYMBOL_RECORDING = "🔴";
inline constexpr const char* SYMBOL_RECORDING_SILENT = "🔇";
inline constexpr const char* SYMBOL_PROCESSING = "⏳";
inline constexpr const char* SYMBOL_ERROR = "❗";
inline constexpr const char* PILL_IDLE = "🎙 Voxlet";
inline constexpr const char* PILL_RECORDING = "🔴 Запись";
inline constexpr const char* PILL_RECORDING_SILENT = "🔇 Не слышно";
inline constexpr const char* PILL_PROCESSING = "⏳ Обработка";
inline constexpr const char* PILL_ERROR = "❗ Не распознал";
/// The pill while processing: the symbol and the whole seconds so far.
inline std::string pill_processing_seconds(const std::string& icon, long long seconds) {
    return icon + " " + std::to_string(seconds) + "с";
}

// --- The menu ---
inline constexpr const char* MENU_CANCEL = "Отменить запись (не распознавать)";
inline constexpr const char* MENU_CORRECTION = "Коррекция текста (LLM)";
inline constexpr const char* MENU_HOTKEY = "Горячая клавиша";
inline constexpr const char* MENU_ADD_WORD = "Добавить слово в словарь…";
inline constexpr const char* MENU_LAST_EMPTY = "Последняя диктовка: —";
inline constexpr const char* MENU_LAST_PREFIX = "Последняя: ";
inline constexpr const char* MENU_AUTOSTART = "Запускать при входе";
inline constexpr const char* MENU_MICROPHONE = "Микрофон";
inline constexpr const char* MENU_MICROPHONE_DEFAULT = "По умолчанию";
inline std::string menu_microphone_absent(const std::string& name) { return name + " (не подключён)"; }
inline constexpr const char* MENU_PAUSE_MEDIA = "Пауза плееров во время записи";
inline constexpr const char* AUTOSTART_FAILED = "Не удалось изменить запуск при входе: ";
inline constexpr const char* MENU_RESTART = "Перезапустить";
inline constexpr const char* MENU_QUIT = "Выйти";
// Hotkey kinds as the menu names them (the kinds themselves are config.yaml values).
inline constexpr const char* HOTKEY_RIGHT_OPT_SHIFT = per_os("Правые Alt + Shift", "Правые Option + Shift");
inline constexpr const char* HOTKEY_RIGHT_OPTION =
    per_os("Правый Alt (держать / тап)", "Правый Option (держать / тап)");
inline constexpr const char* HOTKEY_FN_SHIFT = "🌐 Fn + Shift (клавиатура Mac)";

// --- Menu commands ---
inline constexpr const char* ADD_WORD_TITLE = "Добавить слово в словарь";
inline constexpr const char* ADD_WORD_MESSAGE =
    "Формат: Правильное = кривой1, кривой2\nНапример: Vercel = версель, версел";
inline constexpr const char* ADD_WORD_OK = "Добавить";
inline constexpr const char* ADD_WORD_CANCEL = "Отмена";
inline std::string word_added(const std::string& term) { return "Добавлено: " + term; }
inline const std::string LAST_COPIED = std::string("Последняя диктовка — в буфере, жми ") + PASTE_KEYS;
inline std::string hotkey_restart(const std::string& title) {
    return "Горячая клавиша: " + title + ".\nПерезапускаю, чтобы применить.";
}
inline constexpr const char* SETTING_NOT_SAVED_TITLE = "Voxlet: настройка не сохранена";
/// The alert when the menu cannot write its choice into config.yaml.
inline std::string setting_not_saved(const std::string& cause) {
    return "Не удалось записать выбор в config.yaml: " + cause + ".";
}
inline constexpr const char* HOTKEY_NOT_SAVED_ADDITION = "\nГорячая клавиша прежняя, перезапуска не будет.";
inline constexpr const char* CORRECTION_NOT_SAVED_ADDITION = "\nДо перезапуска коррекция работает по-новому.";
inline constexpr const char* CHOICE_NOT_SAVED_ADDITION = "\nДо перезапуска выбор действует, после — прежний.";

// --- config.yaml edits (causes) ---
inline std::string file_unreadable(const std::string& path, const std::string& why) {
    return "не читается файл " + path + " (" + why + ")";
}
inline std::string file_read_only(const std::string& path) { return "файл " + path + " только для чтения"; }
inline std::string file_unwritable(const std::string& path, const std::string& why) {
    return "не записывается файл " + path + " (" + why + ")";
}
inline std::string setting_not_read_back(const std::string& path, std::string_view key) {
    return "после правки " + path + " настройка " + std::string(key) +
           " читается иначе — поправь строку вручную";
}

// --- config.yaml values the settings table refuses ---
/// One refused value: "config.yaml: <key>: «<value>» — допустимо<allowed>", where `allowed` is
/// one of the pieces below.
inline std::string setting_refused(std::string_view key, const std::string& value,
                                   const std::string& allowed) {
    return "config.yaml: " + std::string(key) + ": «" + value + "» — допустимо" + allowed;
}
/// The closed set of a text: ": a, b, c".
inline std::string allowed_choices(std::span<const std::string_view> choices) {
    std::string out = ":";
    for (std::size_t i = 0; i < choices.size(); ++i) out += (i ? ", " : " ") + std::string(choices[i]);
    return out;
}
/// A number as the messages write it: 600, 0.5.
inline std::string number_text(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}
/// A number outside its range: " от 1 до 3600".
inline std::string allowed_range(double min, double max) {
    return " от " + number_text(min) + " до " + number_text(max);
}
/// Not a number where one within a range is due: ": число от 1 до 3600".
inline std::string allowed_number(double min, double max) { return ": число" + allowed_range(min, max); }
inline constexpr const char* ALLOWED_FLAG = ": true или false";
inline constexpr const char* ALLOWED_NUMBER = ": число";
inline constexpr const char* ALLOWED_TEXT = ": текст";
inline constexpr const char* ALLOWED_MAPPING = ": строки «имя: значение» с отступом под ключом";
inline constexpr const char* ALLOWED_LIST = ": список, строки «- …» с отступом под ключом";
inline constexpr const char* ALLOWED_API_BASE =
    "адрес с https:// (http:// — только для этого компьютера: localhost, 127.0.0.1, ::1; по сети ключ "
    "API ушёл бы открытым текстом)";
/// A rule of the table (such as ALLOWED_API_BASE) as the piece after "допустимо".
inline std::string allowed_rule(std::string_view rule) { return ": " + std::string(rule); }
/// Added to a notice when config.yaml or dictionary.yaml, re-read while running, is refused.
inline std::string settings_not_reread(const std::string& cause) {
    return "Настройки не перечитаны, действуют прежние: " + cause;
}

// --- Notifications during dictation ---
inline constexpr const char* FORCE_STOP = "Лимит записи 10 мин — распознаю то, что есть";
inline constexpr const char* MIC_FAILED_PREFIX = "Микрофон не открылся: ";
inline constexpr const char* MIC_LOST = "Микрофон пропал — запись остановлена; сказанное до этого распознаётся";
inline constexpr const char* MIC_SILENT = "Микрофон молчит: проверь, что выбран и не выключен";
inline std::string microphone_absent(const std::string& name) {
    return "Микрофон «" + name + "» не найден — пишу с микрофона по умолчанию";
}
inline constexpr const char* STUCK = "Обработка застряла (>2 мин) — сброшено.";
inline constexpr const char* SILENCE = per_os(
    "В записи тишина — микрофон молчит. Проверь источник звука по умолчанию в Настройках системы → Звук "
    "(или в pavucontrol).",
    "В записи тишина — микрофон молчит. Проверь входное устройство в Настройках → Звук.");
inline constexpr const char* NOTHING_HEARD = "Не расслышал — в записи нет внятной речи";
/// A text that was not pasted and that the clipboard did not take either (a Wayland compositor
/// without the data-control protocol, such as GNOME's): where it is instead.
inline constexpr const char* NOT_ON_CLIPBOARD = "Буфер обмена недоступен — текст в истории и в меню (пункт «Последняя»).";
/// No way to post the keystroke, worded by what blocks it. `copied`: the text is on the clipboard.
inline std::string no_paste_keys(PasteBlocker blocker, bool copied) {
    const std::string where = copied ? "Текст в буфере: жми Ctrl+V." : NOT_ON_CLIPBOARD;
    switch (blocker) {
    case PasteBlocker::no_permission:
        return std::string("Нет права Accessibility у Voxlet — вставить не могу. ") +
               (copied ? "Текст в буфере: жми Cmd+V." : NOT_ON_CLIPBOARD) +
               " Дай право: System Settings → Privacy → Универсальный доступ → Voxlet";
    case PasteBlocker::no_xtest:
        return "Вставить не могу: нет связи с X-сервером или на нём нет расширения XTest. " + where;
    case PasteBlocker::no_virtual_keyboard:
        return "Вставить не могу: композитор не даёт виртуальной клавиатуры, а /dev/uinput закрыт для записи "
               "(добавь себя в группу input). " + where;
    case PasteBlocker::none:
        break;
    }
    return "Вставить не могу. " + where;
}
inline constexpr const char* SECURE_FIELD = per_os("Клавиатура захвачена другим окном (пароль?) — вставка блокирована",
                                                   "Защищённое поле (пароль) — вставка блокирована");
inline constexpr const char* CORRECTOR_UNAVAILABLE = "Корректор недоступен — вставляю сырую расшифровку";
inline constexpr const char* RECOGNITION_FAILED_PREFIX = "Распознавание не удалось: ";
inline constexpr const char* UNKNOWN_FAILURE = "неизвестная ошибка";
inline constexpr const char* PASTE_FAILED_PREFIX = "Вставка не удалась: ";
inline constexpr const char* PASTE_FAILED_TAIL = ". Текст в буфере обмена.";
inline constexpr const char* ENTER_FAILED_PREFIX = "Не удалось нажать Enter: ";
inline constexpr const char* NOT_DELIVERED = "Не вставлено — текст в буфере обмена, вставь вручную";
inline constexpr const char* LATE_TEXT = "Текст распознан после сброса — он в буфере обмена, не вставлен.";
inline constexpr const char* LATE_TEXT_NOT_COPIED = "Текст распознан после сброса и не вставлен.";
inline constexpr const char* NOT_SAVED_PREFIX = "Запись не удалось сохранить: ";
inline constexpr const char* QUIT_KEPT_PREFIX = "Запись сохранена при выходе: ";
inline constexpr const char* QUIT_NOT_KEPT_PREFIX = "Запись при выходе не удалось сохранить: ";
/// What happens to a kept recording: the running program tries it again by itself; the CLI is
/// the manual way.
inline constexpr const char* RETRY_LATER =
    " — Voxlet распознает её сам, когда сервис ответит (вручную: voxlet-cli retry).";
/// Recordings a crash left in pending/, moved into failed/: `names` are their new file names.
/// The first few are named, the rest counted.
inline std::string recovered_text(const std::vector<std::string>& names) {
    constexpr std::size_t NAMED = 5;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < NAMED; ++i) list += (i ? ", failed/" : "failed/") + names[i];
    if (names.size() > NAMED) list += " и ещё " + std::to_string(names.size() - NAMED);
    return "Найдены записи, оставшиеся после сбоя: " + list +
           (names.size() == 1 ? RETRY_LATER : " — Voxlet распознает их сам, когда сервис ответит (вручную: voxlet-cli retry).");
}
/// A key file that group or others may read: the file, its mode (e.g. 0644) and the fix.
inline std::string loose_key_file(const std::string& path, unsigned mode) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode & 07777U);
    return "Файл с ключами " + path + " могут читать другие пользователи (права " + octal +
           "). Закрой доступ: chmod 600 '" + path + "'";
}

// --- Kept recordings recognised later (never pasted) ---
/// Characters of a late text shown in its notice and in the menu.
inline constexpr std::size_t KEPT_TEXT_CHARS = 60;
/// The first KEPT_TEXT_CHARS characters, with "…" when there is more.
inline std::string kept_excerpt(const std::string& text) {
    std::string out = text::prefix(text, KEPT_TEXT_CHARS);
    if (text::length(text) > KEPT_TEXT_CHARS) out += "…";
    return out;
}
/// `clock` is the recording's local time as HH:MM.
inline std::string kept_recognised(const std::string& clock, const std::string& text) {
    return "Распознана сохранённая запись от " + clock + ": «" + kept_excerpt(text) + "»";
}
inline std::string kept_nothing_heard(const std::string& clock) {
    return "Сохранённая запись от " + clock + " распознана: в ней нет внятной речи";
}
inline constexpr const char* MENU_KEPT = "Сохранённые записи";
inline std::string menu_kept_waiting(std::size_t count) { return "Ждут распознавания: " + std::to_string(count); }
inline std::string menu_kept_left_alone(std::size_t count) {
    return "Не распознаю сам: " + std::to_string(count) + " (не запись Voxlet или сервис её отверг)";
}
inline constexpr const char* MENU_KEPT_KEYS = "Ключи отклонены — жду, когда изменится .env";
inline constexpr const char* MENU_KEPT_NOW = "Распознать сейчас";
inline constexpr const char* MENU_KEPT_OPEN = "Открыть папку";
inline std::string menu_kept_text(const std::string& clock, const std::string& text) {
    return clock + " «" + kept_excerpt(text) + "»";
}
inline const std::string KEPT_COPIED = std::string("Текст сохранённой записи — в буфере, жми ") + PASTE_KEYS;

// --- The history window ---
inline constexpr const char* MENU_HISTORY = "История…";
inline constexpr const char* HISTORY_TITLE = "Voxlet — история";
inline constexpr const char* HISTORY_SEARCH = "Поиск";
inline constexpr const char* HISTORY_LIST = "Диктовки";
inline constexpr const char* HISTORY_COPY = "Копировать";
inline constexpr const char* HISTORY_PASTE = "Вставить снова";
inline constexpr const char* HISTORY_DELETE = "Удалить";
inline constexpr const char* HISTORY_CANCEL = "Отмена";
inline constexpr const char* HISTORY_DELETE_ASK = "Удалить эту диктовку из истории? Её не вернуть.";
inline constexpr const char* HISTORY_DELETE_GONE = "Этой диктовки в истории уже нет.";
inline constexpr const char* HISTORY_DELETE_FAILED = "Не удалось удалить диктовку из истории: ";
inline constexpr const char* HISTORY_READ_FAILED = "Не удалось прочитать историю: ";
inline constexpr const char* HISTORY_COPIED = "Текст из истории — в буфере обмена";
inline constexpr const char* KEPT_DELETE_ASK = "Удалить сохранённую запись? Её текст будет потерян.";
inline constexpr const char* KEPT_DELETE_BUSY = "Запись сейчас распознаётся — удалить её нельзя.";
inline std::string kept_row(const std::string& when, const std::string& state) { return when + " — " + state; }
inline constexpr const char* KEPT_STATE_BAD = "плохая запись — оставлена как есть";
inline constexpr const char* KEPT_STATE_KEYS = "ждёт: ключи отклонены";
inline constexpr const char* KEPT_STATE_WAITING = "ждёт";
inline std::string kept_state_next(const std::string& clock) { return "ждёт, следующая попытка в " + clock; }

// --- The settings window ---
inline constexpr const char* MENU_SETTINGS = "Настройки…";
inline constexpr const char* SETTINGS_TITLE = "Voxlet — настройки";
inline constexpr const char* SETTINGS_SAVE = "Сохранить";
inline constexpr const char* SETTINGS_CANCEL = "Отмена";
inline constexpr const char* SETTINGS_RESTART = "Перезапустить";
inline constexpr const char* SETTINGS_DEFAULT_INPUT = "По умолчанию";
inline std::string settings_reset_name(const std::string& label) { return "По умолчанию: " + label; }
inline std::string settings_reset_tip(const std::string& shown) {
    return "Вернуть значение по умолчанию: " + (shown.empty() ? std::string("пусто") : shown);
}
inline constexpr const char* SETTINGS_REFUSED = "Не сохранено: исправь отмеченные поля.";
inline constexpr const char* SETTINGS_SAVED = "Сохранено.";
inline constexpr const char* SETTINGS_SAVED_RESTART =
    "Сохранено. Часть изменений вступит в силу после перезапуска.";
inline std::string settings_not_saved(const std::string& cause) { return "Настройки не сохранены: " + cause; }
inline constexpr const char* SETTINGS_DESKTOP_SHORTCUT = "Сочетание GNOME";
inline constexpr const char* SETTINGS_DESKTOP_SHORTCUT_NONE = "не назначено";
inline constexpr const char* SETTINGS_DESKTOP_SHORTCUT_REMOVE = "Убрать сочетание";
inline constexpr const char* SETTINGS_DESKTOP_SHORTCUT_ADD = "Назначить сочетание";
inline constexpr const char* KEYS_GROUP = "Ключи";
inline constexpr const char* KEYS_LIST = "Ключи API";
inline constexpr const char* KEYS_NEW = "Новый ключ";
inline constexpr const char* KEYS_ADD = "Добавить ключ";
inline constexpr const char* KEYS_REMOVE = "Удалить";
inline constexpr const char* KEYS_CHECK = "Проверить";
inline constexpr const char* KEYS_CHECKING = "проверяется…";
inline constexpr const char* KEYS_VALID = "действует";
inline constexpr const char* KEYS_REJECTED = "отклонён";
inline std::string key_row(const std::string& name, const std::string& masked, const std::string& state) {
    return name + ": " + masked + (state.empty() ? "" : " — " + state);
}
inline std::string key_prefix_needed(const std::string& prefix) {
    return "Ключ должен начинаться с «" + prefix + "».";
}
inline constexpr const char* KEYS_REMOVE_ASK = "Удалить этот ключ из .env?";
inline constexpr const char* KEYS_NOT_CHANGED = "Ключи не изменены: ";

// --- Wayland sessions ---
/// Key bindings that call voxlet-cli, one block per desktop whose compositor hears the keys.
/// Start and stop on press and release record while the keys are held.
inline constexpr const char* SWAY_BINDINGS =
    "sway (~/.config/sway/config):\n"
    "  bindsym Mod4+Shift+d exec voxlet-cli toggle\n"
    "  bindsym Mod4+d exec voxlet-cli start\n"
    "  bindsym --release Mod4+d exec voxlet-cli stop\n";
inline constexpr const char* HYPRLAND_BINDINGS =
    "Hyprland (~/.config/hypr/hyprland.conf):\n"
    "  bind = SUPER SHIFT, D, exec, voxlet-cli toggle\n"
    "  bind = SUPER, D, exec, voxlet-cli start\n"
    "  bindr = SUPER, D, exec, voxlet-cli stop\n";
inline constexpr const char* KDE_BINDINGS =
    "KDE Plasma: Параметры системы → Клавиатура → Комбинации клавиш → «Добавить новую» →\n"
    "  «Команда или сценарий»: voxlet-cli toggle, затем назначьте сочетание, например Meta+Shift+D.\n";
inline constexpr const char* GNOME_BINDINGS =
    "GNOME (заменяет список своих сочетаний; если он не пуст, добавьте путь к нему):\n"
    "  K=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/voxlet/\n"
    "  gsettings set org.gnome.settings-daemon.plugins.media-keys custom-keybindings \"['$K']\"\n"
    "  gsettings set org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$K name Voxlet\n"
    "  gsettings set org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$K command 'voxlet-cli toggle'\n"
    "  gsettings set org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$K binding '<Super><Shift>d'\n";
/// All four, as the help gives them.
inline const std::string WAYLAND_BINDINGS =
    std::string(SWAY_BINDINGS) + HYPRLAND_BINDINGS + KDE_BINDINGS + GNOME_BINDINGS;
/// The block for the desktop that XDG_CURRENT_DESKTOP names (a colon-separated list, such as
/// "ubuntu:GNOME"); empty for another desktop or none.
inline std::string bindings_for_desktop(std::string_view desktops) {
    while (!desktops.empty()) {
        const std::size_t colon = desktops.find(':');
        std::string name(desktops.substr(0, colon));
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (name == "sway") return SWAY_BINDINGS;
        if (name == "hyprland") return HYPRLAND_BINDINGS;
        if (name == "kde") return KDE_BINDINGS;
        if (name == "gnome") return GNOME_BINDINGS;
        desktops = colon == std::string_view::npos ? std::string_view() : desktops.substr(colon + 1);
    }
    return {};
}
/// Said once per data folder and again when it changes: where the hotkey is heard in a Wayland session.
inline constexpr const char* WAYLAND_HOTKEY_DEVICES =
    "Сеанс Wayland: горячая клавиша слышна через устройства ввода (/dev/input, группа input). "
    "Можно и назначить сочетание в окружении на команду voxlet-cli toggle — см. voxlet --help.";
inline constexpr const char* WAYLAND_HOTKEY_NONE =
    "Сеанс Wayland: своя горячая клавиша не слышна. Назначь сочетание в настройках окружения на "
    "команду voxlet-cli toggle (или start/stop — держать для записи); строки для sway, Hyprland, KDE и "
    "GNOME — в voxlet --help. Либо добавь себя в группу input и перезапусти Voxlet.";

// --- GNOME: the desktop's own shortcut ---
inline constexpr const char* GNOME_SHORTCUT_TITLE = "Voxlet";
inline constexpr const char* GNOME_SHORTCUT_QUESTION = "Назначить сочетание Super+Shift+D для диктовки?";
inline constexpr const char* GNOME_SHORTCUT_DETAIL =
    "В сеансе GNOME на Wayland Voxlet не слышит клавиш сам. GNOME может запускать диктовку своим "
    "сочетанием: Voxlet добавит его к вашим сочетаниям, ничего не меняя в них. Убрать — в меню Voxlet.";
inline constexpr const char* GNOME_SHORTCUT_YES = "Назначить";
inline constexpr const char* GNOME_SHORTCUT_NO = "Не надо";
inline std::string gnome_shortcut_set(const std::string& keys) {
    return "Сочетание " + keys + " назначено в GNOME: нажмите его, чтобы начать диктовку, и ещё раз — "
           "чтобы распознать и вставить. Первая вставка спросит разрешение на ввод клавиш (окно «Удалённый "
           "рабочий стол»).";
}
inline std::string gnome_shortcut_failed(const std::string& why) {
    return "Сочетание GNOME не назначено: " + why;
}
inline std::string menu_gnome_shortcut(const std::string& keys) { return "Сочетание GNOME " + keys + " — убрать"; }
inline std::string menu_gnome_shortcut_add(const std::string& keys) { return "Назначить сочетание GNOME " + keys; }
inline constexpr const char* GNOME_SHORTCUT_REMOVED =
    "Сочетание Voxlet убрано из GNOME. Диктовку можно начать командой voxlet-cli toggle.";
// --- KDE: the shortcuts the desktop runs for the program (GlobalShortcuts portal) ---
inline std::string portal_keys(const std::string& toggle, const std::string& hold) {
    return toggle + " — начать и закончить, " + hold + " — держать для записи";
}
inline std::string portal_shortcuts_set(const std::string& keys) {
    return "Сочетания Voxlet: " + keys + ". Сменить их можно в Параметрах системы → Комбинации клавиш.";
}

/// Said once at start in a GNOME session on Wayland without an X server beside it.
inline constexpr const char* GNOME_NO_XWAYLAND =
    "Сеанс GNOME без XWayland: Voxlet не может положить текст в буфер обмена — текст будет в истории "
    "и в меню (пункт «Последняя»).";

// --- Key onboarding ---
inline constexpr const char* ONBOARD_TITLE = "Voxlet: первый запуск";
inline const std::string ONBOARD_MESSAGE =
    std::string("Voxlet бесплатно распознаёт речь через Groq — нужен твой ключ (тоже бесплатный).\n"
                "\n"
                "1. В браузере открылась страница Groq —\n"
                "    войди кнопкой «Continue with Google»\n"
                "    (из РФ может понадобиться VPN)\n"
                "2. Create API Key → Copy\n"
                "3. Вставь ключ сюда (") +
    PASTE_KEYS + ") и жми «Сохранить»";
inline constexpr const char* ONBOARD_OK = "Сохранить";
inline constexpr const char* ONBOARD_CANCEL = "Выйти";
inline constexpr const char* KEY_OK_TITLE = "Voxlet: ключ работает!";
inline constexpr const char* KEY_OK_TEXT =
    per_os("Готово. Диктовка: правые Alt+Shift — начать, ещё раз — распознать и вставить.",
           "Готово. Диктовка: правые Option+Shift — начать, ещё раз — распознать и вставить.");
/// The same where the program hears no keys itself (Wayland without the input group): the desktop's
/// shortcut starts it.
inline constexpr const char* KEY_OK_TEXT_DESKTOP_KEYS =
    "Готово. Диктовка: сочетание клавиш окружения для команды voxlet-cli toggle — начать, ещё раз — "
    "распознать и вставить.";
/// The same where the desktop runs the program's shortcuts (KDE), with the keys it asks for.
inline constexpr const char* KEY_OK_TEXT_PORTAL_KEYS =
    "Готово. Диктовка: Ctrl+Alt+D — начать, ещё раз — распознать и вставить (или держать Ctrl+Alt+H).";
inline constexpr const char* KEY_BAD_TITLE = "Voxlet: ключ не подошёл";
inline std::string key_bad_text(const std::string& prefix) {
    return "Ключ должен начинаться с " + prefix +
           " и быть активным. Скопируй его целиком со страницы Groq и вставь ещё раз.";
}

// --- The hotkey at start ---
inline constexpr const char* NO_PERMISSION_TITLE = "Voxlet: нет прав";

// --- voxlet-cli ---
inline constexpr const char* CLI_USAGE =
    "Использование:\n"
    "  voxlet-cli recognize ФАЙЛ.wav…  распознать файлы; каждый итоговый текст — отдельной\n"
    "                                  строкой в стандартный вывод\n"
    "  voxlet-cli recognize --app КЛАСС ФАЙЛ.wav…\n"
    "                                  то же с профилем приложения КЛАСС (profiles в config.yaml)\n"
    "  voxlet-cli retry                распознать записи из папки failed/ (старые первыми);\n"
    "                                  удачно распознанные удаляются; записи, которые сейчас\n"
    "                                  распознаёт Voxlet, пропускаются\n"
    "  voxlet-cli toggle               начать или закончить диктовку, как комбинация клавиш\n"
    "  voxlet-cli start                нажать комбинацию (удержание: диктовка до stop)\n"
    "  voxlet-cli stop                 отпустить комбинацию\n"
    "  voxlet-cli cancel               отменить запись без распознавания\n"
    "  voxlet-cli status               состояние: idle, recording СЕКУНДЫ или processing\n"
    "  voxlet-cli settings             открыть окно настроек Voxlet\n"
    "  voxlet-cli history              открыть окно истории диктовок\n"
    "  voxlet-cli --version            версия\n"
    "  voxlet-cli --help               эта справка\n"
    "\n"
    "Настройки, ключи и история — те же, что у Voxlet. Предупреждения, ошибки и ход работы\n"
    "пишутся в стандартный поток ошибок. Команды toggle…history обращаются к запущенному Voxlet\n"
    "через сессионную шину D-Bus; их можно назначить на клавиши в настройках оболочки.\n"
    "Код выхода: 0 — всё распознано, 1 — что-то не распознано, 2 — ошибка в аргументах,\n"
    "3 — Voxlet не запущен.\n";
inline constexpr const char* CLI_SETTINGS_FAILED = "Не удалось загрузить настройки: ";
inline constexpr const char* CLI_NO_FILES = "voxlet-cli recognize: укажи хотя бы один WAV-файл";
inline constexpr const char* CLI_NO_APP = "voxlet-cli recognize: после --app укажи класс окна приложения";
inline constexpr const char* CLI_RETRY_EXTRA = "voxlet-cli retry: лишние аргументы";
inline std::string cli_nothing_kept(const std::string& dir) { return "Нет сохранённых записей в " + dir; }
inline std::string cli_cannot_remove(const std::string& path, const std::string& why) {
    return "Не удалось удалить " + path + ": " + why;
}
inline std::string cli_taken(const std::string& path) {
    return "Пропускаю " + path + ": её уже распознаёт Voxlet или другой voxlet-cli (или она удалена)";
}
inline std::string cli_no_such_file(const std::string& path) { return "нет такого файла: " + path; }
inline std::string cli_a_folder(const std::string& path) { return "это папка, а не WAV-файл: " + path; }
inline std::string cli_not_wav(const std::string& path, const std::string& why) {
    return "не читается как WAV-файл: " + path + " (" + why + ")";
}
inline std::string cli_not_running(const std::string& why) {
    return why.empty() ? "Voxlet не запущен" : "Voxlet недоступен: " + why;
}
inline std::string cli_extra_arguments(const std::string& command) {
    return "voxlet-cli " + command + ": лишние аргументы";
}
inline std::string cli_unknown_command(const std::string& command) {
    return "voxlet-cli: неизвестная команда «" + command + "». Справка: voxlet-cli --help";
}

}  // namespace murmel::texts
