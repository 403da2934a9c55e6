#pragma once
// The menu's commands: correction on/off, the hotkey choice, adding a
// dictionary word, copying the last dictation. Written against small seams (settings access,
// dialogs, notifications, restart, clipboard) so they run in tests without a display; the
// application object supplies the real ones.
//
// Threads: main thread. A failure to read or write a settings file propagates (the menu logs it
// and abandons the command).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "murmel/app/dialogs.h"
#include "murmel/pipeline/value.h"

namespace murmel {

inline constexpr const char* ADD_WORD_TITLE = "Добавить слово в словарь";
inline constexpr const char* ADD_WORD_MESSAGE =
    "Формат: Правильное = кривой1, кривой2\nНапример: Vercel = версель, версел";
inline constexpr const char* LAST_COPIED = "Последняя диктовка — в буфере, жми Cmd+V";

struct MenuCommandSeams {
    std::filesystem::path config_path;
    std::filesystem::path dictionary_path;
    std::function<void(const std::string& key, Value value)> set_setting;  ///< in memory only
    std::function<void()> reload;  ///< re-reads config.yaml and dictionary.yaml; throws
    std::function<void(const std::string&)> notify;
    AskText ask_text;
    ShowAlert alert;
    std::function<void()> restart;  ///< asks the program to restart (after its jobs)
    std::function<void(const std::string&)> copy_text;
};

class MenuCommands {
public:
    explicit MenuCommands(MenuCommandSeams seams) : seams_(std::move(seams)) {}

    /// The item's check mark is now `enabled`: sets `correction` in memory and in config.yaml.
    void toggle_correction(bool enabled);
    /// Sets `hotkey` in memory and in config.yaml, tells the user and restarts.
    void set_hotkey(const std::string& kind);
    /// Asks for "Term = spelling, …", adds it to dictionary.yaml, reloads and notifies.
    void add_word();
    /// Puts the last dictation on the clipboard and says so; nothing without one.
    void copy_last(const std::optional<std::string>& last_text);
    /// Starts the program afresh, once its work in progress is saved.
    void restart() { seams_.restart(); }

private:
    MenuCommandSeams seams_;
};

}  // namespace murmel
