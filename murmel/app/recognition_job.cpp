#include "murmel/app/recognition_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <system_error>
#include <thread>

#include "murmel/app/texts.h"

namespace murmel {

namespace fs = std::filesystem;

namespace {

/// Kept recordings of one second beyond this count are not kept (the message says so).
constexpr int MAX_SAME_SECOND = 1000;

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

/// Creates `path` only if it does not exist yet; false when it does. Throws on other failures.
bool reserve_name(const fs::path& path) {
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
    const RecordingResult result = recorder_.stop();
    if (!result.wav) {
        events_.put("done");  // too short, or nothing left after trimming
        return;
    }
    const fs::path& wav = *result.wav;
    if (static_cast<double>(result.loudness) < settings_.number(Config::Key::silence_rms)) {
        remove_quietly(wav);
        events_.put("error", std::string(texts::SILENCE));
        return;
    }
    _work(wav);
}

void RecognitionJob::_work(const fs::path& wav) {
    try {
        ProcessResult r = pipeline_.process(wav);
        if (r.corrector_unavailable) events_.put("notify", std::string(texts::CORRECTOR_UNAVAILABLE));
        const std::string& text = r.final_text;
        if (text.empty()) {
            events_.put("error", std::string(texts::NOTHING_HEARD));
        } else if (!paster_.accessibility_trusted()) {
            paster_.copy_text(text);
            events_.put("notify", std::string(texts::NO_PASTE_PERMISSION));
            events_.put("done", text);
        } else if (paster_.secure_input_active()) {
            // Neither pasted nor copied: the menu's last-dictation entry still has it.
            events_.put("notify", std::string(texts::SECURE_FIELD));
            events_.put("done", text);
        } else {
            const std::string suffix = settings_.on(Config::Key::append_space) ? " " : "";
            {
                std::lock_guard lock(paste_lock_);
                paster_.paste(text + suffix, settings_.on(Config::Key::keep_in_clipboard));
            }
            if (settings_.on(Config::Key::sounds)) sounds_.play(SOUND_DONE);
            events_.put("done", text);
        }
    } catch (const std::exception& e) {
        const std::string addition = _keep_recording(wav);
        events_.put("error", texts::RECOGNITION_FAILED_PREFIX + std::string(e.what()) + "." + addition);
    } catch (...) {
        const std::string addition = _keep_recording(wav);
        events_.put("error", texts::RECOGNITION_FAILED_PREFIX + std::string(texts::UNKNOWN_FAILURE) + "." + addition);
    }
    remove_quietly(wav);  // after a move there is nothing left here
}

std::string RecognitionJob::_keep_recording(const fs::path& wav) {
    try {
        fs::create_directories(failed_dir_);
        const double now = clock_.now();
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
            if (ec) {
                remove_quietly(target);
                return "";
            }
            return texts::RECORDING_KEPT;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot keep the recording: %s\n", e.what());
    }
    return "";
}

void ThreadJobLauncher::start_job() {
    RecognitionJob& job = job_;
    std::thread([&job] { job.run(); }).detach();
}

}  // namespace murmel
