#include "murmel/app/app_parts.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "murmel/app/autostart.h"
#include "murmel/app/dialogs.h"
#include "murmel/app/history_window.h"
#include "murmel/app/core/instances.h"
#include "murmel/app/kept_menu.h"
#include "murmel/app/menu.h"
#include "murmel/app/menu_commands.h"
#include "murmel/app/onboarding.h"
#include "murmel/app/pill.h"
#include "murmel/app/settings_window.h"
#include "murmel/base/log.h"
#include "murmel/base/session.h"
#include "murmel/hotkey/hotkey_listener.h"
#include "murmel/paster/paster.h"
#include "murmel/pipeline/scrub.h"

namespace murmel {

void onboard_with_dialogs(MurmelApp& app) {
    Pipeline& pipeline = app.pipeline();
    OnboardingSeams seams;
    seams.open_url = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    seams.ask_text = qt_ask_text;
    seams.alert = [&app](const std::string& title, const std::string& text) {
        app.shell().alert(title, scrub_known(text));
    };
    seams.validate_key = [&pipeline](const std::string& key) {
        return validate_key(key, pipeline.proxy(), pipeline.api_base());
    };
    seams.add_key = [&pipeline](const std::string& key) { pipeline.add_key(key); };
    // Right Alt+Shift only where the program hears keys; elsewhere the desktop's shortcut.
    switch (hotkey_source()) {
        case HotkeySource::none: seams.ready_text = texts::KEY_OK_TEXT_DESKTOP_KEYS; break;
        case HotkeySource::desktop_portal: seams.ready_text = texts::KEY_OK_TEXT_PORTAL_KEYS; break;
        case HotkeySource::display_server:
        case HotkeySource::input_devices: break;
    }
    seams.exit_program = [](int status) {
        std::fflush(nullptr);
        std::_Exit(status);
    };
    onboard_key(seams, KEYS_PAGE_URL, KEY_PREFIX);
}

std::unique_ptr<Indicator> make_pill(MurmelApp&) {
    // A Wayland window cannot place itself: the indicator would float only on a layer-shell
    // surface, which this toolkit does not make. The tray icon's title carries the state there.
    if (display_server() == DisplayServer::Wayland) {
        log::info("Wayland session: no floating indicator; the tray shows the state");
        return nullptr;
    }
    return std::make_unique<Pill>();
}

namespace {

/// Starting at login for the running executable, where the system offers it; a failed change
/// is told in a notification.
void add_autostart_actions(MenuActions& actions, Controller& controller) {
    std::shared_ptr<Autostart> autostart;
    try {
        autostart = make_autostart(QCoreApplication::applicationFilePath().toStdString());
    } catch (const std::exception& e) {
        log::warn("no autostart entry: %s", e.what());
        return;
    }
    if (!autostart->available()) return;
    actions.autostart_state = [autostart] { return autostart->enabled(); };
    actions.set_autostart = [autostart, &controller](bool on) {
        try {
            autostart->set_enabled(on);
        } catch (const std::exception& e) {
            log::error("autostart: %s", e.what());
            controller.notify(std::string(texts::AUTOSTART_FAILED) + e.what());
        }
    };
}

/// A text the user asked for from the menu, onto the clipboard. Where the session's own
/// clipboard path fails (a Wayland compositor without data-control, such as GNOME's), the
/// toolkit's clipboard takes it: the menu click has just given the program the input focus it
/// needs there.
void copy_from_menu(const std::string& text) {
    try {
        copy_text(text);
    } catch (const std::exception& e) {
        log::warn("clipboard: %s; copied through the toolkit", e.what());
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    }
}

/// The state line of a kept recording in the history window.
std::string kept_state(const KeptRecording& kept, const RetryQueue& queue, bool automatic) {
    if (kept.left_alone) return texts::KEPT_STATE_BAD;
    if (queue.waiting_for_keys()) return texts::KEPT_STATE_KEYS;
    const SystemClock clock;
    if (const auto now = clock.now(); automatic && queue.next_attempt_at() > now) {
        // The schedule runs on the monotonic clock; people read the wall clock's time.
        const auto at = clock.wall() + std::chrono::duration_cast<Clock::Wall::duration>(queue.next_attempt_at() - now);
        return texts::kept_state_next(clock_time(epoch_seconds(at)));
    }
    return texts::KEPT_STATE_WAITING;
}

/// "История…" and the window it opens (also through the control interface's ShowHistory).
void add_history(MurmelApp& app, QMenu& menu, QAction* before) {
    RetryQueue& queue = app.retry_queue();
    Controller& controller = app.controller();
    HistoryWindowSeams seams;
    seams.history_path = app.pipeline().paths().history_path();
    seams.copy_text = [&controller](const std::string& text) {
        copy_from_menu(text);
        controller.notify(texts::HISTORY_COPIED);
    };
    // The window that had the focus when the history opened: the text goes back there.
    auto focus = std::make_shared<std::optional<std::uint64_t>>();
    seams.paste_again = [&app, focus](const std::string& text) { app.paste_text(text, *focus); };
    seams.notify = [&controller](const std::string& text) { controller.notify(text); };
    seams.kept = [&queue] { return queue.kept_recordings(); };
    seams.kept_state = [&queue, &app](const KeptRecording& kept) {
        return kept_state(kept, queue, app.settings().on(Config::Key::auto_retry));
    };
    seams.recognise_now = [&queue] { queue.recognise_now(); };
    seams.remove_kept = [](const std::filesystem::path& path) { return remove_kept(path); };
    seams.open_folder = [&queue] {
        if (!open_folder(queue.failed_dir().string())) log::error("cannot open %s", queue.failed_dir().c_str());
    };
    auto window = std::make_shared<std::unique_ptr<HistoryWindow>>();
    app.show_history = [window, focus, seams = std::move(seams)] {
        if (!*window) *window = std::make_unique<HistoryWindow>(seams);
        HistoryWindow& shown = **window;
        const std::optional<std::uint64_t> now = focused_window();
        // Raised again while it has the focus itself: the window to go back to stays the same.
        if (!(shown.isVisible() && now && *now == static_cast<std::uint64_t>(shown.winId()))) *focus = now;
        shown.open_window();
    };
    auto* item = new QAction(QString::fromUtf8(texts::MENU_HISTORY), &menu);
    menu.insertAction(before, item);
    QObject::connect(item, &QAction::triggered, item, [&app] { app.show_history(); });
}

/// "Настройки…" and the window it opens (also through the control interface's ShowSettings).
void add_settings(MurmelApp& app, QMenu& menu, QAction* before, std::function<bool()> autostart_state,
                  std::function<void(bool)> set_autostart) {
    Pipeline& pipeline = app.pipeline();
    SettingsWindowSeams seams;
    seams.config_path = pipeline.paths().config_path();
    seams.env_path = pipeline.paths().env_path();
    seams.reload = [&pipeline] { pipeline.reload(); };
    seams.inputs = [&app] {
        std::vector<std::string> names;
        for (const InputDevice& input : app.inputs()) names.push_back(input.description);
        return names;
    };
    seams.autostart_state = std::move(autostart_state);
    seams.set_autostart = std::move(set_autostart);
    seams.add_key = [&pipeline](const std::string& key) { pipeline.add_key(key); };
    seams.remove_key = [&pipeline](const std::string& name) { pipeline.remove_key(name); };
    // The proxy and the address are read once at start; the check runs on a thread of its own.
    seams.check_key = [proxy = pipeline.proxy(), base = pipeline.api_base()](const std::string& key) {
        return validate_key(key, proxy, base);
    };
    seams.restart = [&app] { app.events().put(ev::Quit{true}); };
    auto window = std::make_shared<std::unique_ptr<SettingsWindow>>();
    app.show_settings = [window, seams = std::move(seams)] {
        if (!*window) *window = std::make_unique<SettingsWindow>(seams);
        (*window)->open_window();
    };
    auto* item = new QAction(QString::fromUtf8(texts::MENU_SETTINGS), &menu);
    item->setMenuRole(QAction::NoRole);  // stays in the menu, where the other entries are
    menu.insertAction(before, item);
    QObject::connect(item, &QAction::triggered, item, [&app] { app.show_settings(); });
}

}  // namespace

void build_full_menu(MurmelApp& app, QMenu& menu) {
    Pipeline& pipeline = app.pipeline();
    Controller& controller = app.controller();

    MenuCommandSeams seams;
    seams.config_path = pipeline.paths().config_path();
    seams.dictionary_path = pipeline.paths().dictionary_path();
    seams.set_setting = [&pipeline](Config::Key key, const Value& value) { pipeline.set_setting(key, value); };
    seams.reload = [&pipeline] { pipeline.reload(); };
    seams.notify = [&controller](const std::string& text) { controller.notify(text); };
    seams.ask_text = qt_ask_text;
    seams.alert = [&app](const std::string& title, const std::string& text) {
        app.shell().alert(title, scrub_known(text));
    };
    seams.restart = [&app] { app.events().put(ev::Quit{true}); };
    seams.copy_text = copy_from_menu;
    auto commands = std::make_shared<MenuCommands>(std::move(seams));

    MenuActions actions;
    actions.cancel_recording = [&controller] { controller.cancel_recording(); };
    actions.toggle_correction = [commands](bool enabled) { commands->toggle_correction(enabled); };
    actions.set_hotkey = [commands](HotkeyKind kind) { commands->set_hotkey(kind); };
    actions.add_word = [commands] { commands->add_word(); };
    actions.copy_last = [commands, &controller] { commands->copy_last(controller.last_text()); };
    actions.restart = [commands] { commands->restart(); };
    actions.inputs = [&app] { return app.inputs(); };
    actions.microphone = [&pipeline] {
        return pipeline.settings()->config.text(Config::Key::microphone).value_or("");
    };
    actions.set_microphone = [commands](const std::string& name) {
        commands->choose(Config::Key::microphone, Value(name));
    };
    actions.pause_media = [&pipeline] { return pipeline.settings()->config.on(Config::Key::pause_media); };
    actions.set_pause_media = [commands](bool on) { commands->choose(Config::Key::pause_media, Value(on)); };
    add_autostart_actions(actions, controller);

    std::function<bool()> autostart_state = actions.autostart_state;
    std::function<void(bool)> set_autostart = actions.set_autostart;
    const Config& config = pipeline.settings()->config;
    const VoxletMenu entries(menu, config.on(Config::Key::correction), config.hotkey(), std::move(actions));
    app.shell().set_last_item(entries.last_item);
    // The settings window changes the correction too: the check mark shows the setting in use.
    QObject::connect(&menu, &QMenu::aboutToShow, entries.correction_item, [item = entries.correction_item, &app] {
        item->setChecked(app.settings().on(Config::Key::correction));
    });

    RetryQueue& queue = app.retry_queue();
    KeptMenuActions kept;
    kept.copy_text = [&controller](const std::string& text) {
        copy_from_menu(text);
        controller.notify(texts::KEPT_COPIED);
    };
    kept.recognise_now = [&queue] { queue.recognise_now(); };
    kept.open_folder = [&queue] {
        if (!open_folder(queue.failed_dir().string())) log::error("cannot open %s", queue.failed_dir().c_str());
    };
    // Below the last dictation, above "Перезапустить" (which stays right above quitting).
    add_settings(app, menu, entries.restart_item, std::move(autostart_state), std::move(set_autostart));
    add_history(app, menu, entries.restart_item);
    add_kept_menu(menu, entries.restart_item, queue, std::move(kept));
}

}  // namespace murmel
