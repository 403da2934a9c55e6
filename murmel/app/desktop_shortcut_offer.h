#pragma once
// The desktop's own shortcut in the program (GNOME on Wayland, where the program hears no keys):
// asked for once per data folder, shown in the tray menu, which removes it or sets it again.
//
// Threads: main thread only (a modal question, menu actions).

#include <QAction>
#include <QMenu>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "murmel/hotkey/desktop_shortcut.h"

namespace murmel {

class DesktopShortcutOffer {
public:
    /// Asks the user whether to set the shortcut; true for yes.
    using Ask = std::function<bool()>;
    using Notify = std::function<void(const std::string&)>;

    DesktopShortcutOffer(std::unique_ptr<DesktopShortcut> shortcut, Ask ask, Notify notify);

    /// Asks once (the marker file remembers it) while the shortcut is not set, and sets it on a
    /// yes. The keys set now or before; none when there is no shortcut.
    std::optional<std::string> offer_once(const std::filesystem::path& marker);
    /// Appends the menu entry: "… — убрать" while set, "Назначить …" otherwise.
    void add_menu_item(QMenu& menu);
    /// The keys as the desktop has them now; none while the shortcut is not set.
    std::optional<std::string> current() { return shortcut_->current(); }
    /// The keys it offers ("Super+Shift+D").
    std::string offered_keys() const { return shortcut_->offered_keys(); }
    /// Removes the shortcut while it is set, sets it otherwise; says what happened.
    void toggle();

private:
    void _refresh();

    std::unique_ptr<DesktopShortcut> shortcut_;
    Ask ask_;
    Notify notify_;
    QAction* action_ = nullptr;
};

/// The modal question (Qt): "Назначить сочетание Super+Shift+D для диктовки?".
bool ask_desktop_shortcut();

}  // namespace murmel
