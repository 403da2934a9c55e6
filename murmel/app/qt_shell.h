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
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <map>
#include <memory>
#include <string>

#include "murmel/app/core/shell.h"
#include "murmel/app/system_shell.h"

namespace murmel {

class AudioHelper;

class QtShell final : public SystemShell {
public:
    /// Creates the tray icon (shown at once with the idle symbol) and an empty menu.
    QtShell();
    ~QtShell() override;

    void show_state(IndicatorState state, bool named) override;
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
    QIcon _symbol_icon(IndicatorState state);

    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QAction* last_item_ = nullptr;
    std::map<IndicatorState, QIcon> icons_;
    QDBusConnection bus_;
};

/// The sounds as freedesktop sound theme events, played by the audio helper. A missing sound,
/// theme or server is silent.
class ThemeSounds final : public Sounds {
public:
    explicit ThemeSounds(std::shared_ptr<AudioHelper> helper) : helper_(std::move(helper)) {}

    void play(Sound sound) override;

    /// The sound theme event id of a sound.
    static const char* event_id(Sound sound);

private:
    std::shared_ptr<AudioHelper> helper_;
};

}  // namespace murmel
