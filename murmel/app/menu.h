#pragma once
// The status item's menu entries: cancel, correction on/off, the hotkey submenu, add a word, the
// last dictation, the microphone submenu, pausing the players while recording, starting at login
// (where the system offers it) and restart. The shell closes the menu with the separator and its quit item.
//
// Threads: built and used on the main thread; the callbacks run there.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "murmel/base/hotkey_kind.h"
#include "murmel/recorder/input_devices.h"
#include "murmel/texts/texts.h"

class QAction;
class QMenu;

namespace murmel {

struct HotkeyLabel {
    HotkeyKind kind;
    std::string_view title;
};

/// HOTKEY_LABELS: the hotkey kinds in menu order with their titles.
inline constexpr std::array<HotkeyLabel, 3> HOTKEY_LABELS = {{
    {HotkeyKind::right_opt_shift, texts::HOTKEY_RIGHT_OPT_SHIFT},
    {HotkeyKind::right_option, texts::HOTKEY_RIGHT_OPTION},
    {HotkeyKind::fn_shift, texts::HOTKEY_FN_SHIFT},
}};

/// The menu's title of a hotkey kind.
std::string hotkey_title(HotkeyKind kind);

/// What the entries call. `toggle_correction` receives whether the item now carries the check
/// mark; `set_hotkey` the chosen kind. `autostart_state` answers whether Voxlet starts at login
/// (read when the menu is built, each time it opens and after each change; empty: no such
/// entry); `set_autostart` receives the wanted state. `inputs` lists the inputs present and
/// `microphone` gives the setting, both read each time the microphone submenu opens;
/// `set_microphone` receives the chosen input's name (empty: the default). `pause_media` is read
/// each time the menu opens; `set_pause_media` receives the wanted state.
struct MenuActions {
    std::function<void()> cancel_recording;
    std::function<void(bool)> toggle_correction;
    std::function<void(HotkeyKind)> set_hotkey;
    std::function<void()> add_word;
    std::function<void()> copy_last;
    std::function<bool()> autostart_state;
    std::function<void(bool)> set_autostart;
    std::function<void()> restart;
    std::function<std::vector<InputDevice>()> inputs;
    std::function<std::string()> microphone;
    std::function<void(const std::string&)> set_microphone;
    std::function<bool()> pause_media;
    std::function<void(bool)> set_pause_media;
};

/// The microphone submenu's entries: "По умолчанию", then the inputs by their descriptions (an
/// input whose description another one shares by its id too), and the chosen one when it is
/// absent (disabled); `current` (the setting) is checked. Each entry's data is the name it
/// writes into the setting.
void fill_microphone_menu(QMenu& menu, const std::vector<InputDevice>& inputs, const std::string& current,
                          std::function<void(const std::string&)> choose);

class VoxletMenu {
public:
    /// Adds the entries to `menu` (which owns them); `correction` and `hotkey` set the check
    /// marks.
    VoxletMenu(QMenu& menu, bool correction, HotkeyKind hotkey, MenuActions actions);

    QAction* cancel_item = nullptr;
    QAction* correction_item = nullptr;
    QMenu* hotkey_menu = nullptr;
    std::vector<QAction*> hotkey_items;  ///< in HOTKEY_LABELS order
    QAction* add_word_item = nullptr;
    QAction* last_item = nullptr;
    QMenu* microphone_menu = nullptr;
    QAction* pause_media_item = nullptr;
    QAction* autostart_item = nullptr;  ///< null when the system offers no autostart
    QAction* restart_item = nullptr;

private:
    void add_microphone_entries(QMenu& menu, MenuActions& actions);
    void add_autostart_item(QMenu& menu, std::function<bool()> state, std::function<void(bool)> set);
};

}  // namespace murmel
