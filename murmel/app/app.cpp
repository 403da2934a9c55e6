#include "murmel/app/app.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "murmel/app/app_parts.h"
#include "murmel/app/event_wake.h"
#include "murmel/app/core/hotkey_policy.h"
#include "murmel/app/core/instances.h"
#include "murmel/app/core/microphone_notice.h"
#include "murmel/app/core/paste_settings.h"
#include "murmel/app/core/retry_wiring.h"
#include "murmel/app/core/startup_notices.h"
#include "murmel/texts/texts.h"
#include "murmel/base/log.h"
#include "murmel/base/session.h"
#include "murmel/base/trace.h"
#include "murmel/paster/paster.h"

namespace murmel {

namespace {

/// Lets the last notification leave over the session bus before the process ends.
constexpr int EXIT_DELAY_MS = 300;

// A started recording is a dictation on its way: the service's connection opens meanwhile. It
// records from the input the `microphone` setting names, or says once that it is absent; with
// `pause_media` the players that play are paused while it runs.
class RecorderAdapter final : public RecorderControl {
public:
    RecorderAdapter(Recorder& recorder, Pipeline& pipeline, EventQueue& events)
        : recorder_(recorder), pipeline_(pipeline), events_(events), players_(make_media_players()),
          media_(*players_) {}
    void start() override {
        const Config config = pipeline_.settings()->config;
        const std::string wanted = config.text(Config::Key::microphone).value_or("");
        const InputUsed used = recorder_.start(wanted);
        if (auto notice = absent_.started(wanted, used)) events_.put(ev::Notice{std::move(*notice)});
        pipeline_.prewarm();
        if (config.on(Config::Key::pause_media)) media_.recording_started();
    }
    Capture end() override {
        Capture capture = recorder_.end();
        media_.recording_ended();
        return capture;
    }
    Capture take() override {
        Capture capture = recorder_.take();
        media_.recording_ended();
        return capture;
    }
    void close_device() override { recorder_.close_device(); }
    bool recording() const override { return recorder_.recording(); }

private:
    Recorder& recorder_;
    Pipeline& pipeline_;
    EventQueue& events_;
    AbsentMicrophoneNotice absent_;
    std::unique_ptr<MediaPlayers> players_;
    MediaPause media_;
};

class PipelineRecognizer final : public Recognizer {
public:
    explicit PipelineRecognizer(Pipeline& pipeline) : pipeline_(pipeline) {}
    ProcessResult process(const std::filesystem::path& wav, std::string flac, const AppNames& app) override {
        return pipeline_.process(wav, std::move(flac), app);
    }

private:
    Pipeline& pipeline_;
};

class SystemInserter final : public TextInserter {
public:
    explicit SystemInserter(Pipeline& pipeline) : pipeline_(pipeline) {}
    PasteCapability capability() override { return paste_capability(); }
    bool secure_input_active() override { return murmel::secure_input_active(); }
    bool copy_text(const std::string& text) override {
        try {
            murmel::copy_text(text);
            return true;
        } catch (const std::exception& e) {
            log::warn("clipboard: %s", e.what());
            return false;
        }
    }
    AppNames focused_app() override { return app_names(system_key_poster().focused_window_class()); }
    PasteOutcome paste(const std::string& text, bool keep, const std::optional<std::string>& chord) override {
        PasteOptions options = paste_options(pipeline_.settings()->config, chord);
        options.keep_in_clipboard = keep;
        return murmel::paste(text, options);
    }
    void press_enter() override { murmel::press_enter(); }

private:
    Pipeline& pipeline_;
};

}  // namespace

Config PipelineSettings::config() const { return pipeline_.settings()->config; }

MurmelApp::MurmelApp(Paths paths, AppParts parts)
    : shell_(make_system_shell()),  // the status item first, showing the idle symbol
      pipeline_(std::make_unique<Pipeline>(std::move(paths))),
      settings_view_(*pipeline_) {
    // No key: the onboarding returns with one or ends the program.
    if (pipeline_->keys().empty()) (parts.onboard_key ? parts.onboard_key : onboard_with_dialogs)(*this);
    if (settings_view_.on(Config::Key::indicator)) pill_ = (parts.make_pill ? parts.make_pill : make_pill)(*this);
    _build_core();
    controller_->show();  // the title and the indicator show idle

    for (const std::string& notice : startup_notices(pipeline_->paths())) controller_->notify(notice);
    retry_ = make_retry_queue(*pipeline_, [this](const std::string& text) { controller_->notify(text); }, clock_.now());
    controller_->set_job_listener([this](const ev::JobEnded& ended) {
        if (ended.service) retry_->dictation_ended(*ended.service, clock_.now());
    });

    _build_menu(parts);
    _start_timers();
    if (!paste_capability().keystroke()) request_paste_permission();
    _publish_control_bus();
    _start_hotkey(pipeline_->paths().data_dir);
}

void MurmelApp::_build_core() {
    SystemAudio audio = make_system_audio();
    input_ = audio.input;
    recorder_ = std::make_unique<Recorder>(
        std::move(audio.input), settings_view_.number(Config::Key::max_record_seconds),
        [this] { events_.put(ev::LengthLimit{}); },
        InputSignals{[this](const std::string& reason) { events_.put(ev::InputLost{reason}); },
                     [this] { events_.put(ev::InputSilent{}); }});
    recorder_control_ = std::make_unique<RecorderAdapter>(*recorder_, *pipeline_, events_);
    recognizer_ = std::make_unique<PipelineRecognizer>(*pipeline_);
    paster_ = std::make_unique<SystemInserter>(*pipeline_);
    sounds_ = std::move(audio.sounds);
    const Paths& where = pipeline_->paths();
    set_paster_state_folder(where.data_dir);
    job_ = std::make_unique<RecognitionJob>(*recognizer_, *paster_, events_, paste_lock_, *sounds_, settings_view_,
                                            clock_, RecordingFolders{where.pending_dir(), where.failed_dir()});
    controller_ = std::make_unique<Controller>(*shell_, *sounds_, *recorder_control_, events_, *job_, clock_,
                                               settings_view_, pill_.get(), end_process);
}

void MurmelApp::_build_menu(const AppParts& parts) {
    // The desktop's shortcut first: the settings window shows it too.
    if (auto shortcut = make_desktop_shortcut(executable_path(nullptr).parent_path() / "voxlet-cli"))
        shortcut_offer_ = std::make_unique<DesktopShortcutOffer>(
            std::move(shortcut), ask_desktop_shortcut, [this](const std::string& text) { controller_->notify(text); });
    (parts.build_menu ? parts.build_menu : build_full_menu)(*this, shell_->menu());
    if (shortcut_offer_) shortcut_offer_->add_menu_item(shell_->menu());
    shell_->add_quit_item([this] { events_.put(ev::Quit{false}); });
    quit_signals_ = std::make_unique<QuitSignals>([this] { events_.put(ev::Quit{false}); });
}

void MurmelApp::_start_timers() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { controller_->poll_events(); });
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
        controller_->tick();
        // A retry never starts while the user records, a dictation is recognised, or on the way out.
        const bool busy = controller_->phase() == Phase::recording || controller_->jobs_in_flight() > 0 ||
                          controller_->quitting();
        retry_->tick(clock_.now(), busy, settings_view_.on(Config::Key::auto_retry));
    });
    timer_.start(DRAIN_MS);
    ticker_.start(TICK_MS);
    // A hotkey, a job's outcome or the length limit is handled at once, not at the next drain.
    drain_on_put(events_, timer_, [this] { controller_->poll_events(); });
}

void MurmelApp::_publish_control_bus() {
    // Commands from the session bus (voxlet-cli, compositor bindings) queue like the hotkey.
    control_bus_ = std::make_unique<ControlBus>(ControlBus::Commands{
        [this] { events_.put(ev::Toggle{clock_.now()}); },
        [this] { events_.put(ev::Press{clock_.now()}); },
        [this] { events_.put(ev::Release{clock_.now()}); },
        [this] { controller_->cancel_recording(); },
        [this] { events_.put(ev::Quit{false}); },
        [this] {
            if (show_settings) show_settings();
        },
        [this] {
            if (show_history) show_history();
        },
        [this] { return controller_->status(); },
    });
    if (const std::string problem = control_bus_->publish(); !problem.empty())
        log::warn("control interface: %s", problem.c_str());
}

MurmelApp::~MurmelApp() { events_.set_wake({}); }

void MurmelApp::paste_text(std::string text, std::optional<std::uint64_t> focus) {
    // Detached like a recognition job: the paste check waits, and the program ends with _Exit.
    std::thread([this, text = std::move(text), focus] {
        if (focus && !focus_window(*focus, std::chrono::seconds(1)))
            log::warn("history: the previous window did not take the focus back");
        std::lock_guard lock(paste_lock_);
        if (std::optional<std::string> error = deliver_text(*paster_, events_, *sounds_, settings_view_, text))
            events_.put(ev::Notice{*std::move(error)});
    }).detach();
}

void MurmelApp::_start_hotkey(const std::filesystem::path& data_dir) {
    const HotkeySource source = hotkey_source();
    // GNOME on Wayland runs a shortcut of its own for the program, asked for once.
    std::optional<std::string> desktop_keys;
    if (source != HotkeySource::display_server && shortcut_offer_)
        desktop_keys = shortcut_offer_->offer_once(data_dir / SHORTCUT_ASKED_FILE);
    // KDE runs the program's shortcuts through its portal; the callbacks only queue.
    if (source == HotkeySource::desktop_portal) {
        try {
            desktop_hotkeys_ = start_desktop_hotkeys([this] { events_.put(ev::Press{clock_.now()}); },
                                                     [this] { events_.put(ev::Release{clock_.now()}); },
                                                     [this] { events_.put(ev::Toggle{clock_.now()}); });
            desktop_keys = texts::portal_keys(desktop_hotkeys_->toggle_keys(), desktop_hotkeys_->hold_keys());
            trace_point("listener-ready");
        } catch (const std::exception& e) {
            log::warn("the desktop's shortcuts: %s", e.what());
            controller_->notify(e.what());
        }
    }
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    const HotkeyPlan plan = plan_hotkey(source, desktop_keys, desktops ? desktops : "");
    if (!plan.notice.empty() && announce_once(data_dir / HOTKEY_NOTICE_FILE, plan.notice))
        controller_->notify(plan.notice);
    if (!plan.log_line.empty())
        log::info("Wayland session; hotkey %.*s", static_cast<int>(plan.log_line.size()), plan.log_line.data());
    if (!plan.own_listener) return;

    // The callbacks run on the hotkey thread: they only queue.
    listener_ = std::make_unique<HotkeyListener>(
        settings_view_.config().hotkey(), [this] { events_.put(ev::Press{clock_.now()}); },
        [this] { events_.put(ev::Release{clock_.now()}); },
        [this] { events_.put(ev::Toggle{clock_.now()}); });
    try {
        listener_->start();
        trace_point("listener-ready");
    } catch (const std::exception& e) {
        if (const std::optional<std::string> notice = listener_failure_notice(source, e.what())) {
            controller_->notify(*notice);
            listener_.reset();
            return;
        }
        shell_->alert(texts::NO_PERMISSION_TITLE, e.what());
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

void end_process(bool restart) {
    QTimer::singleShot(EXIT_DELAY_MS, [restart] {
        std::fflush(nullptr);
        if (restart) {
            try {
                restart_program(QCoreApplication::applicationFilePath().toStdString());
            } catch (const std::exception& e) {
                log::error("cannot restart: %s", e.what());
            }
        }
        std::_Exit(0);
    });
}

namespace {

// Qt's own messages go to the one log too, at their level.
void qt_message_to_log(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const QByteArray text = message.toUtf8();
    switch (type) {
        case QtDebugMsg:
            log::debug("qt: %s", text.constData());
            break;
        case QtInfoMsg:
            log::info("qt: %s", text.constData());
            break;
        case QtWarningMsg:
            log::warn("qt: %s", text.constData());
            break;
        case QtCriticalMsg:
        case QtFatalMsg:
            log::error("qt: %s", text.constData());
            break;
    }
}

}  // namespace

void run_app(int argc, char** argv, const Paths& paths, AppParts parts) {
    qInstallMessageHandler(qt_message_to_log);
    choose_toolkit_platform();
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Voxlet"));
    QApplication::setQuitOnLastWindowClosed(false);  // alerts closing must not end the program
    make_tray_only_app();                            // no Dock icon, no application menu
    MurmelApp app(paths, std::move(parts));
    const int status = QApplication::exec();
    // Only the toolkit ends the loop on its own (the session closing): a live recording is still
    // kept; running jobs keep theirs in pending/. No destructor may race the job threads.
    app.controller().request_quit(false);
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace murmel
