#include "murmel/app/app.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "murmel/app/app_parts.h"
#include "murmel/app/event_wake.h"
#include "murmel/app/core/instances.h"
#include "murmel/app/core/paste_settings.h"
#include "murmel/texts/texts.h"
#include "murmel/base/log.h"
#include "murmel/base/session.h"
#include "murmel/base/trace.h"
#include "murmel/paster/paster.h"
#include "murmel/pipeline/recordings.h"

namespace murmel {

namespace {

/// Lets the last notification leave over the session bus before the process ends.
constexpr int EXIT_DELAY_MS = 300;

// A started recording is a dictation on its way: the service's connection opens meanwhile.
class RecorderAdapter final : public RecorderControl {
public:
    RecorderAdapter(Recorder& recorder, Pipeline& pipeline) : recorder_(recorder), pipeline_(pipeline) {}
    void start() override {
        recorder_.start();
        pipeline_.prewarm();
    }
    Capture end() override { return recorder_.end(); }
    Capture take() override { return recorder_.take(); }
    void close_device() override { recorder_.close_device(); }
    bool recording() const override { return recorder_.recording(); }

private:
    Recorder& recorder_;
    Pipeline& pipeline_;
};

class PipelineRecognizer final : public Recognizer {
public:
    explicit PipelineRecognizer(Pipeline& pipeline) : pipeline_(pipeline) {}
    ProcessResult process(const std::filesystem::path& wav, std::string flac) override {
        return pipeline_.process(wav, std::move(flac));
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
    PasteOutcome paste(const std::string& text, bool keep) override {
        PasteOptions options = paste_options(pipeline_.settings()->config);
        options.keep_in_clipboard = keep;
        return murmel::paste(text, options);
    }

private:
    Pipeline& pipeline_;
};

}  // namespace

double retry_pause_scale() {
    const char* text = std::getenv(RETRY_PAUSE_SCALE_ENV);
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    return end && *end == '\0' && scale > 0 ? scale : 1.0;
}

Config PipelineSettings::config() const { return pipeline_.settings()->config; }

MurmelApp::MurmelApp(Paths paths, AppParts parts)
    : shell_(make_system_shell()),                               // 1. the status item, showing the idle symbol
      pipeline_(std::make_unique<Pipeline>(std::move(paths))),  // 2.
      settings_view_(*pipeline_) {
    // 3. No key: the onboarding returns with one or ends the program.
    if (pipeline_->keys().empty()) {
        (parts.onboard_key ? parts.onboard_key : onboard_with_dialogs)(*this);
    }
    // 4.
    if (settings_view_.on(Config::Key::indicator)) pill_ = (parts.make_pill ? parts.make_pill : make_pill)(*this);

    // 6.–8. The queue exists already; the recorder, the job and the controller with its fields.
    const double max_seconds = settings_view_.number(Config::Key::max_record_seconds);
    SystemAudio audio = make_system_audio();
    recorder_ = std::make_unique<Recorder>(
        std::move(audio.input), max_seconds, [this] { events_.put(ev::LengthLimit{}); },
        InputSignals{[this](const std::string& reason) { events_.put(ev::InputLost{reason}); },
                     [this] { events_.put(ev::InputSilent{}); }});
    recorder_control_ = std::make_unique<RecorderAdapter>(*recorder_, *pipeline_);
    recognizer_ = std::make_unique<PipelineRecognizer>(*pipeline_);
    paster_ = std::make_unique<SystemInserter>(*pipeline_);
    sounds_ = std::move(audio.sounds);
    const Paths& where = pipeline_->paths();
    set_paster_state_folder(where.data_dir);
    job_ = std::make_unique<RecognitionJob>(*recognizer_, *paster_, events_, paste_lock_, *sounds_, settings_view_,
                                            clock_, RecordingFolders{where.pending_dir(), where.failed_dir()});
    controller_ = std::make_unique<Controller>(*shell_, *sounds_, *recorder_control_, events_, *job_, clock_,
                                               settings_view_, pill_.get(), end_process);
    // 5. The title and the indicator show idle.
    controller_->show();

    // Recordings a crash, a kill or a power cut left behind: kept, and said once.
    const Recovery recovered = recover_pending(where.pending_dir(), where.failed_dir());
    for (const auto& problem : recovered.problems) log::error("cannot recover %s", problem.c_str());
    if (!recovered.kept.empty()) {
        std::vector<std::string> names;
        for (const auto& kept : recovered.kept) names.push_back(kept.filename().string());
        controller_->notify(texts::recovered_text(names));
    }
    // Key files that others may read: one notice at start (logged like every notice).
    if (const auto loose = loose_key_files(where); !loose.empty()) {
        std::string notice;
        for (const auto& key_file : loose)
            notice += (notice.empty() ? "" : "\n") + texts::loose_key_file(key_file.file.string(), key_file.mode);
        controller_->notify(notice);
    }

    // The kept recordings, tried again in the background; never pasted.
    RetrySeams retry_seams;
    retry_seams.recognise = [this](const std::filesystem::path& wav) { return pipeline_->process(wav); };
    retry_seams.key_stamp = [where] { return key_files_stamp({where.secrets_path, where.env_path()}); };
    retry_seams.reload_keys = [this] { pipeline_->reload_keys(); };
    retry_seams.spawn = [](std::function<void()> work) { return std::thread(std::move(work)); };
    retry_seams.notify = [this](const std::string& text) { controller_->notify(text); };
    retry_ = std::make_unique<RetryQueue>(where.failed_dir(), std::move(retry_seams), clock_.now(),
                                          retry_pause_scale());
    controller_->set_job_listener([this](const ev::JobEnded& ended) {
        if (ended.service) retry_->dictation_ended(*ended.service, clock_.now());
    });

    // 9. The menu, closed by the separator and the toolkit's quit item.
    (parts.build_menu ? parts.build_menu : build_full_menu)(*this, shell_->menu());
    if (auto shortcut = make_desktop_shortcut(executable_path(nullptr).parent_path() / "voxlet-cli")) {
        shortcut_offer_ = std::make_unique<DesktopShortcutOffer>(
            std::move(shortcut), ask_desktop_shortcut, [this](const std::string& text) { controller_->notify(text); });
        shortcut_offer_->add_menu_item(shell_->menu());
    }
    shell_->add_quit_item([this] { events_.put(ev::Quit{false}); });
    quit_signals_ = std::make_unique<QuitSignals>([this] { events_.put(ev::Quit{false}); });

    // 10.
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

    // 11.
    if (!paste_capability().keystroke()) request_paste_permission();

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

    // 12.–13. The callbacks run on the hotkey thread: they only queue.
    _start_hotkey(where.data_dir);

    // 14.
    if (!paste_capability().keystroke()) request_paste_permission();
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
    if (source != HotkeySource::display_server) {
        // A Wayland session: which way the hotkey comes is said once, and again when it changes.
        // Without its own hotkey, the notice gives this desktop's binding lines where it knows them.
        std::string notice = source == HotkeySource::none ? texts::WAYLAND_HOTKEY_NONE : texts::WAYLAND_HOTKEY_DEVICES;
        // GNOME runs a shortcut of its own for the program, asked for once.
        const std::optional<std::string> desktop_keys =
            shortcut_offer_ ? shortcut_offer_->offer_once(data_dir / SHORTCUT_ASKED_FILE) : std::nullopt;
        if (desktop_keys) {
            notice = texts::gnome_shortcut_set(*desktop_keys);
        } else if (source == HotkeySource::none) {
            const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
            if (const std::string lines = texts::bindings_for_desktop(desktop ? desktop : ""); !lines.empty())
                notice += "\n" + lines;
        }
        if (announce_once(data_dir / HOTKEY_NOTICE_FILE, notice)) controller_->notify(notice);
        log::info("Wayland session; hotkey %s", source == HotkeySource::none
                                                    ? (desktop_keys ? "through the desktop's shortcut" : "through voxlet-cli only")
                                                    : "from /dev/input");
        if (source == HotkeySource::none) return;
    }
    // A hotkey line without a value means the default, not "no hotkey".
    const std::string kind = settings_view_.config().text(Config::Key::hotkey).value_or(
        *Config::defaults().text(Config::Key::hotkey));
    listener_ = std::make_unique<HotkeyListener>(
        kind, [this] { events_.put(ev::Press{clock_.now()}); }, [this] { events_.put(ev::Release{clock_.now()}); },
        [this] { events_.put(ev::Toggle{clock_.now()}); });
    try {
        listener_->start();
        trace_point("listener-ready");
    } catch (const std::exception& e) {
        if (source == HotkeySource::input_devices) {
            // The compositor's bindings still reach the program: it keeps running without its own keys.
            controller_->notify(e.what() + std::string("\n") + texts::WAYLAND_HOTKEY_NONE);
            listener_.reset();
            return;
        }
        shell_->alert(texts::NO_PERMISSION_TITLE, e.what());
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

bool announce_once(const std::filesystem::path& marker, const std::string& text) {
    std::error_code error;
    if (std::filesystem::exists(marker, error)) {
        std::ifstream in(marker, std::ios::binary);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (said == text) return false;
    }
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) log::warn("cannot write %s", marker.c_str());
    return true;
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
