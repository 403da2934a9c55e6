#pragma once
// MurmelApp: the tray application. Its construction loads the pipeline, runs the key onboarding
// when there is no key, creates the indicator, the event queue, the recorder, the controller and
// the menu, recovers the recordings a crash left in pending/, starts the timers, the stop-signal
// handling and the hotkey listener, and asks for the paste permission.
//
// Threads: created and used on the main thread; the hotkey thread, the audio thread and
// recognition jobs reach it only through the event queue (jobs also through their own members).

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "murmel/app/control_bus.h"
#include "murmel/app/desktop_shortcut_offer.h"
#include "murmel/app/core/controller.h"
#include "murmel/app/core/event_queue.h"
#include "murmel/app/quit_signals.h"
#include "murmel/app/core/recognition_job.h"
#include "murmel/app/core/retry_queue.h"
#include "murmel/app/system_shell.h"
#include "murmel/app/core/shell.h"
#include "murmel/hotkey/hotkey_listener.h"
#include "murmel/pipeline/paths.h"
#include "murmel/pipeline/pipeline.h"
#include "murmel/recorder/recorder.h"

namespace murmel {

class MurmelApp;

/// The pieces plugged into the construction; an empty one takes the program's own
/// (app_parts.h: the key dialog, the pill, the full menu).
struct AppParts {
    /// Returns once a working key has been added, or ends the program (no key at start).
    std::function<void(MurmelApp&)> onboard_key;
    /// The floating indicator (created only when the indicator setting is on).
    std::function<std::unique_ptr<Indicator>(MurmelApp&)> make_pill;
    /// Fills the tray menu, above the closing separator and quit item.
    std::function<void(MurmelApp&, QMenu&)> build_menu;
};

/// Reads the pipeline's current settings snapshot at each call.
class PipelineSettings final : public SettingsView {
public:
    explicit PipelineSettings(const Pipeline& pipeline) : pipeline_(pipeline) {}
    Config config() const override;

private:
    const Pipeline& pipeline_;
};

class MurmelApp {
public:
    /// Builds everything in order; returns only when the program may run (a QApplication must
    /// exist). Ends the process with status 0 when the hotkey listener cannot start.
    explicit MurmelApp(Paths paths, AppParts parts = {});
    ~MurmelApp();
    MurmelApp(const MurmelApp&) = delete;
    MurmelApp& operator=(const MurmelApp&) = delete;

    Pipeline& pipeline() { return *pipeline_; }
    Controller& controller() { return *controller_; }
    SystemShell& shell() { return *shell_; }
    Indicator* pill() { return pill_.get(); }
    EventQueue& events() { return events_; }
    const SettingsView& settings() const { return settings_view_; }
    RetryQueue& retry_queue() { return *retry_; }
    /// The inputs present now, to choose the `microphone` setting from (the sound system's
    /// descriptions; empty when it cannot be asked). Waits for the sound system a short while
    /// at most.
    std::vector<InputDevice> inputs() const { return input_->inputs(); }

    /// Open the settings or the history window, or raise it when open; the windows' code fills
    /// them while the menu is built. The control interface and the menu call them (empty: the
    /// call does nothing). Main thread.
    std::function<void()> show_settings;
    std::function<void()> show_history;

    /// Pastes a text again (from the history) on a thread of its own, as a dictation is pasted:
    /// after the running pastes, with the same checks, fallbacks and notices. `focus`: the window
    /// to give the focus back to first (focused_window() before the program's window opened).
    void paste_text(std::string text, std::optional<std::uint64_t> focus);

private:
    /// The recorder, the recognition job and the controller over the pipeline.
    void _build_core();
    /// The tray menu, its quit item, and the quit signals.
    void _build_menu(const AppParts& parts);
    /// The drain of the event queue and the one-second tick.
    void _start_timers();
    /// The control interface on the session bus.
    void _publish_control_bus();
    /// The hotkey from this session's source; in a Wayland session also the notice of where it
    /// comes from. Ends the process when the display server's hotkey cannot start.
    void _start_hotkey(const std::filesystem::path& data_dir);

    std::unique_ptr<SystemShell> shell_;
    std::unique_ptr<Pipeline> pipeline_;
    PipelineSettings settings_view_;
    std::unique_ptr<Indicator> pill_;
    EventQueue events_;
    std::shared_ptr<AudioInput> input_;  ///< the recorder's, also asked for the inputs present
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<RecorderControl> recorder_control_;
    std::unique_ptr<Recognizer> recognizer_;
    std::unique_ptr<TextInserter> paster_;
    std::unique_ptr<Sounds> sounds_;
    SystemClock clock_;
    std::mutex paste_lock_;
    std::unique_ptr<RecognitionJob> job_;
    std::unique_ptr<Controller> controller_;
    std::unique_ptr<RetryQueue> retry_;
    std::unique_ptr<ControlBus> control_bus_;
    std::unique_ptr<QuitSignals> quit_signals_;
    QTimer timer_;   ///< the drain, every 0.05 s (and at once on a put: drain_on_put)
    QTimer ticker_;  ///< the tick, every 1 s
    std::unique_ptr<HotkeyListener> listener_;
    std::unique_ptr<DesktopHotkeys> desktop_hotkeys_;  ///< KDE on Wayland only
    std::unique_ptr<DesktopShortcutOffer> shortcut_offer_;  ///< GNOME on Wayland only
};

/// The drain and tick periods.
inline constexpr int DRAIN_MS = 50;
inline constexpr int TICK_MS = 1000;

/// Ends the process once quitting is over (a short moment later, so the last notification
/// leaves), or restarts it in place. Main thread.
void end_process(bool restart);

/// The entry point's last steps: the Qt application, MurmelApp, and the run loop. Does not
/// return: the process ends through the controller's quit (end_process).
[[noreturn]] void run_app(int argc, char** argv, const Paths& paths, AppParts parts = {});

}  // namespace murmel
