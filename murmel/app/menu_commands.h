#pragma once
// The menu's commands: correction on/off, the hotkey choice, adding a
// dictionary word, copying the last dictation. Written against small seams (settings access,
// dialogs, notifications, restart, clipboard) so they run in tests without a display; the
// application object supplies the real ones.
//
// Threads: main thread. A setting that cannot be written is reported in an alert; a failure to
// add a word propagates (the menu logs it and abandons the command).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "murmel/app/dialogs.h"
#include "murmel/pipeline/config.h"
#include "murmel/pipeline/value.h"

namespace murmel {

struct MenuCommandSeams {
    std::filesystem::path config_path;
    std::filesystem::path dictionary_path;
    std::function<void(Config::Key key, const Value& value)> set_setting;  ///< in memory only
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

    /// The item's check mark is now `enabled`: sets `correction` in memory and in config.yaml;
    /// when the file cannot take it, says so (the choice then holds until the next start).
    void toggle_correction(bool enabled);
    /// A choice that applies at once (`microphone`, `pause_media`): sets it in memory and in
    /// config.yaml; when the file cannot take it, says so (the choice then holds until the next
    /// start).
    void choose(Config::Key key, const Value& value);
    /// Writes `hotkey` into config.yaml and reads it back, then sets it in memory, tells the user
    /// and restarts. When the write fails: an alert with the cause, and no restart.
    void set_hotkey(HotkeyKind kind);
    /// Asks for "Term = spelling, …", adds it to dictionary.yaml, reloads and notifies; when the
    /// settings cannot be read again (a value the table refuses, say), the notice says so and the
    /// previous settings stay.
    void add_word();
    /// Puts the last dictation on the clipboard and says so; nothing without one.
    void copy_last(const std::optional<std::string>& last_text);
    /// Starts the program afresh, once its work in progress is saved.
    void restart() { seams_.restart(); }

private:
    MenuCommandSeams seams_;
};

}  // namespace murmel
