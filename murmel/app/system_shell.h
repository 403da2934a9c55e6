#pragma once
// This OS's shell: the status item with the menu, notifications, alerts, the audio, and
// the accessory (menu-bar only) activation policy. X11: a tray icon (qt_shell_linux.cpp); macOS: a
// status item with a text title (status_item_mac.mm).

#include <functional>
#include <memory>
#include <string>

#include "murmel/app/core/media_pause.h"
#include "murmel/app/core/shell.h"
#include "murmel/recorder/recorder.h"

class QAction;
class QMenu;

namespace murmel {

/// The status item and its menu, notifications and alerts. Created and used on the main thread.
class SystemShell : public Shell {
public:
    /// The status item's menu; the application fills it.
    virtual QMenu& menu() = 0;
    /// The menu entry that set_last_title retitles.
    virtual void set_last_item(QAction* item) = 0;
    /// Appends the closing separator and the quit item, which calls `on_quit`.
    virtual void add_quit_item(std::function<void()> on_quit) = 0;
};

/// This OS's status item showing the idle symbol; needs the QApplication.
std::unique_ptr<SystemShell> make_system_shell();

/// This OS's audio: the microphone input and the sounds, both usable from any thread.
struct SystemAudio {
    std::shared_ptr<AudioInput> input;
    std::unique_ptr<Sounds> sounds;
};
SystemAudio make_system_audio();

/// This OS's media players, for pausing them while recording (Linux: the MPRIS players on the
/// session bus; macOS offers no public way to pause another application's playback: none).
std::unique_ptr<MediaPlayers> make_media_players();

/// Makes the process an accessory application: no Dock icon, no application menu. Called once
/// on the main thread after the QApplication exists; nothing to do where there is no Dock.
void make_tray_only_app();

/// Picks the toolkit's platform plugin before the QApplication exists: on Linux the display
/// server the session's backend uses (unless the user set QT_QPA_PLATFORM); elsewhere Qt's own.
void choose_toolkit_platform();

}  // namespace murmel
