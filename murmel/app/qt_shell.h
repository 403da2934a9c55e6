#pragma once
// The shell on Qt: a tray icon that shows the state symbol as its picture and the full status
// title as its tool tip, its menu, notifications over org.freedesktop.Notifications sent without
// waiting for an answer, and modal alerts. Sounds and the microphone go through the audio helper
// process, which ends (and with it the connection to the sound server) once the program is idle.
//
// Threads: QtShell is created and used on the main thread only. ThemeSounds may be used from any
// thread.

#include <QAction>
#include <QDBusConnection>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>
#include <string>

#include "murmel/app/core/shell.h"
#include "murmel/app/system_shell.h"

namespace murmel {

class AudioHelper;

class QtShell final : public SystemShell {
public:
    /// Creates the tray icon (shown at once with `initial_title`) and an empty menu.
    explicit QtShell(const std::string& initial_title);
    ~QtShell() override;

    void set_title(const std::string& title) override;
    void set_last_title(const std::string& title) override;
    void notify(const std::string& text) override;
    void alert(const std::string& title, const std::string& text) override;

    /// The tray icon's menu; the application fills it.
    QMenu& menu() override { return *menu_; }
    /// The menu entry that set_last_title retitles.
    void set_last_item(QAction* item) override { last_item_ = item; }
    /// Appends the closing separator and the quit item.
    void add_quit_item(std::function<void()> on_quit) override;

private:
    QIcon _symbol_icon(const QString& symbol);

    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QAction* last_item_ = nullptr;
    QHash<QString, QIcon> icons_;
    QDBusConnection bus_;
};

/// Named sounds as freedesktop sound theme events, played by the audio helper: the four macOS
/// sound names mapped onto theme events. A missing sound, theme or server is silent.
class ThemeSounds final : public Sounds {
public:
    explicit ThemeSounds(std::shared_ptr<AudioHelper> helper) : helper_(std::move(helper)) {}

    void play(const std::string& name) override;

    /// The sound theme event id for a sound name, or empty for an unknown name.
    static std::string event_id(const std::string& name);

private:
    std::shared_ptr<AudioHelper> helper_;
};

}  // namespace murmel
