#include "murmel/app/app.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "murmel/app/app_parts.h"
#include "murmel/app/event_wake.h"
#include "murmel/paster/paster.h"
#include "murmel/pipeline/upload.h"
#include "murmel/recorder/trace.h"

namespace murmel {

namespace {

const char* const NO_PERMISSION_TITLE = "Voxlet: нет прав";

// Stopping also encodes the FLAC upload when the upload format is FLAC at that moment.
class RecorderAdapter final : public RecorderControl {
public:
    RecorderAdapter(Recorder& recorder, const Pipeline& pipeline) : recorder_(recorder), pipeline_(pipeline) {}
    void start() override { recorder_.start(); }
    RecordingResult stop() override {
        return recorder_.stop(upload_flac(pipeline_.settings()->config) ? UploadFormat::flac : UploadFormat::wav);
    }
    bool recording() const override { return recorder_.recording(); }

private:
    Recorder& recorder_;
    const Pipeline& pipeline_;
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
    bool accessibility_trusted() override { return murmel::accessibility_trusted(); }
    bool secure_input_active() override { return murmel::secure_input_active(); }
    void copy_text(const std::string& text) override { murmel::copy_text(text); }
    void paste(const std::string& text, bool keep) override { murmel::paste(text, keep); }
};

}  // namespace

bool PipelineSettings::on(const std::string& key, bool def) const {
    return setting_on(pipeline_.settings()->config, key, def);
}

double PipelineSettings::number(const std::string& key, double def) const {
    return setting_number(pipeline_.settings()->config, key, def);
}

MurmelApp::MurmelApp(Paths paths, AppParts parts)
    : shell_(make_system_shell(ICON_IDLE)),                      // 1. the status item, named by the symbol
      pipeline_(std::make_unique<Pipeline>(std::move(paths))),  // 2.
      settings_view_(*pipeline_) {
    // 3. No key: the onboarding returns with one or ends the program.
    if (pipeline_->keys().empty()) {
        (parts.onboard_key ? parts.onboard_key : onboard_with_dialogs)(*this);
    }
    // 4.
    if (settings_view_.on("indicator", true)) pill_ = (parts.make_pill ? parts.make_pill : make_pill)(*this);

    // 6.–8. The queue exists already; the recorder, the job and the controller with its fields.
    const double max_seconds = settings_view_.number("max_record_seconds", 600);
    recorder_ = std::make_unique<Recorder>(make_portaudio_input(), max_seconds,
                                           [this] { events_.put("force_stop"); });
    recorder_control_ = std::make_unique<RecorderAdapter>(*recorder_, *pipeline_);
    recognizer_ = std::make_unique<PipelineRecognizer>(*pipeline_);
    paster_ = std::make_unique<SystemInserter>();
    sounds_ = make_system_sounds();
    job_ = std::make_unique<RecognitionJob>(*recorder_control_, *recognizer_, *paster_, events_, paste_lock_,
                                            *sounds_, settings_view_, clock_, pipeline_->paths().failed_dir());
    launcher_ = std::make_unique<ThreadJobLauncher>(*job_);
    controller_ = std::make_unique<Controller>(*shell_, *sounds_, *recorder_control_, events_, *launcher_, clock_,
                                               settings_view_, pill_.get());
    // 5. The title and the indicator show idle.
    controller_->_set_state(ICON_IDLE);

    // 9. The menu, closed by the separator and the toolkit's quit item.
    (parts.build_menu ? parts.build_menu : build_full_menu)(*this, shell_->menu());
    shell_->add_quit_item();

    // 10.
    QObject::connect(&timer_, &QTimer::timeout, [this] { controller_->poll_events(); });
    QObject::connect(&ticker_, &QTimer::timeout, [this] { controller_->tick(); });
    timer_.start(DRAIN_MS);
    ticker_.start(TICK_MS);
    // A hotkey, a job's outcome or the length limit is handled at once, not at the next drain.
    drain_on_put(events_, timer_, [this] { controller_->poll_events(); });

    // 11.
    if (!accessibility_trusted()) request_accessibility();

    // 12.–13. The callbacks run on the hotkey thread: they only queue.
    const std::string kind = setting_text(pipeline_->settings()->config, "hotkey", "right_opt_shift")
                                 .value_or("right_opt_shift");
    listener_ = std::make_unique<HotkeyListener>(
        kind, [this] { events_.put("press", clock_.now()); }, [this] { events_.put("release", clock_.now()); },
        [this] { events_.put("toggle", clock_.now()); });
    try {
        listener_->start();
        trace_point("listener-ready");
    } catch (const std::exception& e) {
        shell_->alert(NO_PERMISSION_TITLE, e.what());
        std::fflush(nullptr);
        std::_Exit(0);
    }

    // 14.
    if (!accessibility_trusted()) request_accessibility();
}

MurmelApp::~MurmelApp() { events_.set_wake({}); }

void run_app(int argc, char** argv, const Paths& paths, AppParts parts) {
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Voxlet"));
    QApplication::setQuitOnLastWindowClosed(false);  // alerts closing must not end the program
    make_accessory_app();                            // no Dock icon, no application menu
    MurmelApp app(paths, std::move(parts));
    const int status = QApplication::exec();
    // Quitting abandons running recognition jobs: no destructor may race them.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace murmel
