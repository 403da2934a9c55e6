/*
 * Dispatches voxlet-cli command lines. run() picks help, version, a control command sent to the
 * running program through call_control, recognize or retry. Recognize checks every file with
 * wav_problem, then builds one Pipeline and passes each file through recognize_one. Retry walks
 * the failed folder's kept recordings oldest first, claiming, recognising and removing each while
 * the claim is held. Final texts go to `out`, everything else to `err`, and any failure sets the
 * exit status.
 */
#include "murmel/cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include "murmel/base/control_client.h"
#include "murmel/texts/texts.h"
#include "murmel/pipeline/pipeline.h"
#include "murmel/pipeline/recordings.h"
#include "murmel/pipeline/version.h"
#include "murmel/recorder/wav.h"

namespace murmel::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* VERSION_FLAG = "--version";
constexpr const char* APP_FLAG = "--app";

bool is_help_word(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

// The commands to the running program and the methods they call.
const std::pair<const char*, const char*> CONTROL_COMMANDS[] = {
    {"toggle", "Toggle"}, {"start", "Start"}, {"stop", "Stop"}, {"cancel", "Cancel"}, {"status", "Status"},
    {"settings", "ShowSettings"}, {"history", "ShowHistory"}};

// Linear search over CONTROL_COMMANDS; nullptr means "not a control command" to both run and
// needs_data_folder.
const char* control_method(const std::string& command) {
    for (const auto& [name, method] : CONTROL_COMMANDS)
        if (command == name) return method;
    return nullptr;
}

// An unreached program gives EXIT_NOT_RUNNING. A reply without a state prints nothing. A recording
// also prints its seconds with one decimal, so 12.34 is printed as 12.3.
int cmd_control(const std::string& method, std::ostream& out, std::ostream& err) {
    const ControlReply reply = call_control(method);
    if (!reply.reached) {
        err << texts::cli_not_running(reply.error) << '\n';
        return EXIT_NOT_RUNNING;
    }
    if (!reply.state) return EXIT_OK;
    out << control_state_word(*reply.state);
    if (*reply.state == ControlState::recording) {
        std::ostringstream seconds;
        seconds.setf(std::ios::fixed);
        seconds.precision(1);
        seconds << reply.seconds;
        out << ' ' << seconds.str();
    }
    out << '\n';
    return EXIT_OK;
}

// Recognises one file; prints the final text (and the warning). True on success.
bool recognize_one(Pipeline& pipeline, const fs::path& wav, std::ostream& out, std::ostream& err,
                   const AppNames& app = {}) {
    // Exceptions become a failure line, so one bad file does not stop the rest. An empty final
    // text still counts as success: a note goes to err and an empty line to out.
    try {
        const ProcessResult result = pipeline.process(wav, {}, app);
        if (result.corrector_unavailable) err << texts::CORRECTOR_UNAVAILABLE << '\n' << std::flush;
        if (result.final_text.empty()) err << texts::NOTHING_HEARD << ": " << wav.string() << '\n' << std::flush;
        out << result.final_text << '\n' << std::flush;
        return true;
    } catch (const std::exception& e) {
        err << texts::RECOGNITION_FAILED_PREFIX << e.what() << '\n' << std::flush;
    } catch (...) {
        err << texts::RECOGNITION_FAILED_PREFIX << texts::UNKNOWN_FAILURE << '\n' << std::flush;
    }
    return false;
}

// Returns nullptr, with the reason on err, when the Pipeline constructor throws; callers turn that
// into EXIT_FAILED.
std::unique_ptr<Pipeline> make_pipeline(const Paths& paths, const PostTiming& timing,
                                        std::ostream& err) {
    try {
        return std::make_unique<Pipeline>(paths, timing);
    } catch (const std::exception& e) {
        err << texts::CLI_SETTINGS_FAILED << e.what() << '\n';
    }
    return nullptr;
}

// `args`: the files, after `--app CLASS` when the profile of that application is to apply.
int cmd_recognize(const std::vector<std::string>& args, const Paths& paths, std::ostream& out,
                  std::ostream& err, const PostTiming& timing) {
    AppNames app;
    std::vector<std::string> files = args;
    // --app is honoured only in front: "--app Firefox a.wav" gives app {Firefox} and files
    // {a.wav}. "--app" alone or with an empty class is a usage error.
    if (!files.empty() && files.front() == APP_FLAG) {
        if (files.size() < 2 || files[1].empty()) {
            err << texts::CLI_NO_APP << '\n';
            return EXIT_USAGE;
        }
        app.push_back(files[1]);
        files.erase(files.begin(), files.begin() + 2);
    }
    if (files.empty()) {
        err << texts::CLI_NO_FILES << '\n';
        return EXIT_USAGE;
    }
    // Every argument is checked before the first request, so a typo costs no work.
    bool bad = false;
    for (const auto& f : files) {
        if (const std::string problem = wav_problem(f); !problem.empty()) {
            err << "voxlet-cli recognize: " << problem << '\n';
            bad = true;
        }
    }
    if (bad) return EXIT_USAGE;

    // Built only once every file has passed, and shared by all the files.
    const auto pipeline = make_pipeline(paths, timing, err);
    if (!pipeline) return EXIT_FAILED;
    // A failed file makes the run EXIT_FAILED, but the later files are still recognised.
    int status = EXIT_OK;
    for (const auto& f : files) {
        if (!recognize_one(*pipeline, f, out, err, app)) status = EXIT_FAILED;
    }
    return status;
}

int cmd_retry(const Paths& paths, std::ostream& out, std::ostream& err, const PostTiming& timing) {
    // Empty as well when the folder is missing; that case ends with a note and EXIT_OK.
    const std::vector<fs::path> files = kept_recordings(paths.failed_dir());
    if (files.empty()) {
        err << texts::cli_nothing_kept(paths.failed_dir().string()) << '\n';
        return EXIT_OK;
    }
    const auto pipeline = make_pipeline(paths, timing, err);
    if (!pipeline) return EXIT_FAILED;
    int status = EXIT_OK;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& wav = files[i];
        // Progress such as "[2/5] name.wav" goes to err, keeping out for final texts only.
        err << '[' << i + 1 << '/' << files.size() << "] " << wav.filename().string() << '\n'
            << std::flush;
        // The running program may be recognising it right now: one recogniser per file.
        std::optional<RecordingClaim> claim = RecordingClaim::take(wav);
        if (!claim) {
            err << texts::cli_taken(wav.string()) << '\n' << std::flush;
            continue;
        }
        // Checked only after the claim is held. An unreadable file counts as a failure and stays
        // in the folder.
        if (const std::string problem = wav_problem(wav); !problem.empty()) {
            err << texts::RECOGNITION_FAILED_PREFIX << problem << '\n' << std::flush;
            status = EXIT_FAILED;
            continue;
        }
        if (!recognize_one(*pipeline, wav, out, err)) {
            status = EXIT_FAILED;  // the recording stays for the next retry
            continue;
        }
        // Removed before the claim is let go, so nobody recognises it a second time.
        if (!claim->remove(wav)) err << texts::cli_cannot_remove(wav.string(), std::strerror(errno)) << '\n';
    }
    return status;
}

}  // namespace

std::string usage() { return texts::CLI_USAGE; }

// The error_code overloads keep the filesystem checks from throwing. Reading the whole file with
// read_wav is the readability test, and its exception text goes into the message.
std::string wav_problem(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return texts::cli_no_such_file(path.string());
    if (fs::is_directory(path, ec)) return texts::cli_a_folder(path.string());
    try {
        (void)read_wav(path);
    } catch (const std::exception& e) {
        return texts::cli_not_wav(path.string(), e.what());
    }
    return {};
}

// A file whose modification time cannot be read gets the minimum time and sorts first. Pairs sort
// by time, then path, so equal times fall back to name order. An iteration error ends the scan
// with what was found so far.
std::vector<fs::path> kept_recordings(const fs::path& dir) {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code fec;
        if (p.extension() != ".wav" || !it->is_regular_file(fec)) continue;
        const auto mtime = it->last_write_time(fec);
        found.emplace_back(fec ? fs::file_time_type::min() : mtime, p);
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    out.reserve(found.size());
    for (auto& [t, p] : found) out.push_back(std::move(p));
    return out;
}

// Follows run's dispatch: help words, --version and control commands return false, and so does an
// empty argument list.
bool needs_data_folder(const std::vector<std::string>& args) {
    return !args.empty() && !is_help_word(args.front()) && args.front() != VERSION_FLAG &&
           !control_method(args.front());
}

// Checks run in this order: empty, help words, --version, control commands, recognize, retry.
// Control commands and retry reject any extra argument with EXIT_USAGE.
int run(const std::vector<std::string>& args, const Paths& paths, std::ostream& out,
        std::ostream& err, const PostTiming& timing) {
    if (args.empty()) {
        err << usage();
        return EXIT_USAGE;
    }
    const std::string& command = args.front();
    if (is_help_word(command)) {
        out << usage();
        return EXIT_OK;
    }
    if (command == VERSION_FLAG) {
        out << "voxlet-cli " << voxlet_version() << '\n';
        return EXIT_OK;
    }
    if (const char* method = control_method(command)) {
        if (args.size() > 1) {
            err << texts::cli_extra_arguments(command) << '\n';
            return EXIT_USAGE;
        }
        return cmd_control(method, out, err);
    }
    if (command == "recognize") {
        return cmd_recognize({args.begin() + 1, args.end()}, paths, out, err, timing);
    }
    if (command == "retry") {
        if (args.size() > 1) {
            err << texts::CLI_RETRY_EXTRA << '\n';
            return EXIT_USAGE;
        }
        return cmd_retry(paths, out, err, timing);
    }
    err << texts::cli_unknown_command(command) << '\n';
    return EXIT_USAGE;
}

}  // namespace murmel::cli
