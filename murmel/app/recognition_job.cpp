/*
 * Runs what follows a stopped recording, on the calling thread: stop the recorder, drop empty or
 * silent takes, recognise, then paste, copy or only report. Every outcome reaches the rest of the
 * program as an event on the shared queue. When recognition throws, the recording is moved into
 * failed_dir under a reserved local-time name. Otherwise the WAV file is deleted. Pastes of
 * concurrent jobs are serialised by the shared paste lock.
 */
#include "murmel/app/recognition_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <system_error>
#include <thread>

namespace murmel {

namespace fs = std::filesystem;

namespace {

const char* const SILENCE_TEXT =
    "В записи тишина — микрофон молчит. Проверь входное устройство в Настройках → Звук.";
const char* const EMPTY_TEXT = "Не расслышал — в записи нет внятной речи";
const char* const NO_ACCESSIBILITY_TEXT =
    "Нет права Accessibility у Murmel — вставить не могу. Текст в буфере: жми Cmd+V. Дай право: System "
    "Settings → Privacy → Универсальный доступ → Murmel";
const char* const SECURE_FIELD_TEXT = "Защищённое поле (пароль) — вставка блокирована";
const char* const FAILED_PREFIX = "Распознавание не удалось: ";
const char* const KEPT_ADDITION = " Запись сохранена в failed/ — распознаю позже командой cli.";

/// Kept recordings of one second beyond this count are not kept (the message says so).
constexpr int MAX_SAME_SECOND = 1000;

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

/// Creates `path` only if it does not exist yet; false when it does. Throws on other failures.
bool reserve_name(const fs::path& path) {
    // O_EXCL makes the existence check and the creation one step, so of two jobs trying the same
    // name only one gets it; 0600 keeps the file private to the user.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw fs::filesystem_error("cannot create", path, std::error_code(errno, std::generic_category()));
    }
    ::close(fd);
    return true;
}

}  // namespace

std::string failed_recording_name(double time, int n) {
    // Fractions of a second are dropped; n = 1 gives no suffix and n = 3 adds "-3" before ".wav".
    const auto t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    std::string name = buf;
    if (n > 1) name += "-" + std::to_string(n);
    return name + ".wav";
}

RecognitionJob::RecognitionJob(RecorderControl& recorder, Recognizer& pipeline, TextInserter& paster,
                               EventQueue& events, std::mutex& paste_lock, Sounds& sounds,
                               const SettingsView& settings, const Clock& clock, fs::path failed_dir)
    : recorder_(recorder),
      pipeline_(pipeline),
      paster_(paster),
      events_(events),
      paste_lock_(paste_lock),
      sounds_(sounds),
      settings_(settings),
      clock_(clock),
      failed_dir_(std::move(failed_dir)) {}

void RecognitionJob::run() noexcept {
    try {
        _finish_recording();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "recognition job failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "recognition job failed\n");
    }
}

void RecognitionJob::_finish_recording() {
    // A throwing stop() escapes to run(), which only logs it.
    RecordingResult result = recorder_.stop();
    if (!result.wav) {
        events_.put("done");  // too short, or nothing left after trimming
        return;
    }
    const fs::path& wav = *result.wav;
    // The loudness is compared with the "silence_rms" setting, default 100: a recording of
    // loudness 80 is deleted and reported as silence without reaching the pipeline.
    if (static_cast<double>(result.loudness) < settings_.number("silence_rms", 100)) {
        remove_quietly(wav);
        events_.put("error", std::string(SILENCE_TEXT));
        return;
    }
    _work(wav, std::move(result.flac));
}

void RecognitionJob::_work(const fs::path& wav, std::string flac) {
    try {
        ProcessResult r = pipeline_.process(wav, std::move(flac));
        if (r.warning) events_.put("notify", *r.warning);
        const std::string& text = r.final_text;
        // The branches are tried in order: empty text, missing accessibility permission (clipboard
        // only), secure field (neither pasted nor copied), then the real paste.
        if (text.empty()) {
            events_.put("error", std::string(EMPTY_TEXT));
        } else if (!paster_.accessibility_trusted()) {
            paster_.copy_text(text);
            events_.put("notify", std::string(NO_ACCESSIBILITY_TEXT));
            events_.put("done", text);
        } else if (paster_.secure_input_active()) {
            // Neither pasted nor copied: the menu's last-dictation entry still has it.
            events_.put("notify", std::string(SECURE_FIELD_TEXT));
            events_.put("done", text);
        } else {
            const std::string suffix = settings_.on("append_space", true) ? " " : "";
            {
                // Jobs run concurrently, so the lock keeps one job's paste and clipboard restore
                // from interleaving with another's.
                std::lock_guard lock(paste_lock_);
                paster_.paste(text + suffix, settings_.on("keep_in_clipboard", true));
            }
            // The success sound plays only after a real paste, and only while the "sounds" setting
            // is on.
            if (settings_.on("sounds", true)) sounds_.play(SOUND_DONE);
            events_.put("done", text);
        }
    } catch (const std::exception& e) {
        // The recording is kept before the message is built, so the added sentence appears only
        // when the move succeeded.
        const std::string addition = _keep_recording(wav);
        events_.put("error", FAILED_PREFIX + std::string(e.what()) + "." + addition);
    } catch (...) {
        const std::string addition = _keep_recording(wav);
        events_.put("error", FAILED_PREFIX + std::string("unknown failure") + "." + addition);
    }
    // After a successful move the path no longer exists, and the error code swallows the failed
    // removal.
    remove_quietly(wav);  // after a move there is nothing left here
}

std::string RecognitionJob::_keep_recording(const fs::path& wav) {
    try {
        fs::create_directories(failed_dir_);
        const double now = clock_.now();
        // Up to MAX_SAME_SECOND names are tried; when all are taken the loop ends and the empty
        // addition is returned.
        for (int n = 1; n <= MAX_SAME_SECOND; ++n) {
            // Reserving the name first keeps two jobs failing in the same second apart.
            const fs::path target = failed_dir_ / failed_recording_name(now, n);
            if (!reserve_name(target)) continue;
            std::error_code ec;
            fs::rename(wav, target, ec);
            if (ec == std::errc::cross_device_link) {
                // The temporary folder may sit on another file system.
                fs::copy_file(wav, target, fs::copy_options::overwrite_existing, ec);
                if (!ec) remove_quietly(wav);
            }
            // On any failure the reserved placeholder is deleted, and the recording stays at its
            // temporary path, for _work to delete.
            if (ec) {
                remove_quietly(target);
                return "";
            }
            return KEPT_ADDITION;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot keep the recording: %s\n", e.what());
    }
    return "";
}

void ThreadJobLauncher::start_job() {
    RecognitionJob& job = job_;
    // The thread holds a reference to the one shared job object, which must outlive every detached
    // thread.
    std::thread([&job] { job.run(); }).detach();
}

}  // namespace murmel
