#include "murmel/cli/cli.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include "murmel/pipeline/pipeline.h"
#include "murmel/pipeline/version.h"
#include "murmel/recorder/wav.h"

namespace murmel::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* FAILURE_PREFIX = "Распознавание не удалось: ";
constexpr const char* NOTHING_HEARD = "Не расслышал — в записи нет внятной речи";
constexpr const char* VERSION_FLAG = "--version";

bool is_help_word(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "help"; }

// Recognises one file; prints the final text (and the warning). True on success.
bool recognize_one(Pipeline& pipeline, const fs::path& wav, std::ostream& out, std::ostream& err) {
    try {
        const ProcessResult result = pipeline.process(wav);
        if (result.warning) err << *result.warning << '\n' << std::flush;
        if (result.final_text.empty()) err << NOTHING_HEARD << ": " << wav.string() << '\n' << std::flush;
        out << result.final_text << '\n' << std::flush;
        return true;
    } catch (const std::exception& e) {
        err << FAILURE_PREFIX << e.what() << '\n' << std::flush;
    } catch (...) {
        err << FAILURE_PREFIX << "неизвестная ошибка" << '\n' << std::flush;
    }
    return false;
}

std::unique_ptr<Pipeline> make_pipeline(const Paths& paths, const PostTiming& timing,
                                        std::ostream& err) {
    try {
        return std::make_unique<Pipeline>(paths, timing);
    } catch (const std::exception& e) {
        err << "Не удалось загрузить настройки: " << e.what() << '\n';
    }
    return nullptr;
}

int cmd_recognize(const std::vector<std::string>& files, const Paths& paths, std::ostream& out,
                  std::ostream& err, const PostTiming& timing) {
    if (files.empty()) {
        err << "voxlet-cli recognize: укажи хотя бы один WAV-файл\n";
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

    const auto pipeline = make_pipeline(paths, timing, err);
    if (!pipeline) return EXIT_FAILED;
    int status = EXIT_OK;
    for (const auto& f : files) {
        if (!recognize_one(*pipeline, f, out, err)) status = EXIT_FAILED;
    }
    return status;
}

int cmd_retry(const Paths& paths, std::ostream& out, std::ostream& err, const PostTiming& timing) {
    const std::vector<fs::path> files = kept_recordings(paths.failed_dir());
    if (files.empty()) {
        err << "Нет сохранённых записей в " << paths.failed_dir().string() << '\n';
        return EXIT_OK;
    }
    const auto pipeline = make_pipeline(paths, timing, err);
    if (!pipeline) return EXIT_FAILED;
    int status = EXIT_OK;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& wav = files[i];
        err << '[' << i + 1 << '/' << files.size() << "] " << wav.filename().string() << '\n'
            << std::flush;
        if (const std::string problem = wav_problem(wav); !problem.empty()) {
            err << FAILURE_PREFIX << problem << '\n' << std::flush;
            status = EXIT_FAILED;
            continue;
        }
        if (!recognize_one(*pipeline, wav, out, err)) {
            status = EXIT_FAILED;  // the recording stays for the next retry
            continue;
        }
        std::error_code ec;
        if (!fs::remove(wav, ec) && ec) {
            err << "Не удалось удалить " << wav.string() << ": " << ec.message() << '\n';
        }
    }
    return status;
}

}  // namespace

std::string usage() {
    return "Использование:\n"
           "  voxlet-cli recognize ФАЙЛ.wav…  распознать файлы; каждый итоговый текст — отдельной\n"
           "                                  строкой в стандартный вывод\n"
           "  voxlet-cli retry                распознать записи из папки failed/ (старые первыми);\n"
           "                                  удачно распознанные удаляются\n"
           "  voxlet-cli --version            версия\n"
           "  voxlet-cli --help               эта справка\n"
           "\n"
           "Настройки, ключи и история — те же, что у Voxlet. Предупреждения, ошибки и ход работы\n"
           "пишутся в стандартный поток ошибок.\n"
           "Код выхода: 0 — всё распознано, 1 — что-то не распознано, 2 — ошибка в аргументах.\n";
}

std::string wav_problem(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return "нет такого файла: " + path.string();
    if (fs::is_directory(path, ec)) return "это папка, а не WAV-файл: " + path.string();
    try {
        (void)read_wav(path);
    } catch (const std::exception& e) {
        return "не читается как WAV-файл: " + path.string() + " (" + e.what() + ")";
    }
    return {};
}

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

bool needs_data_folder(const std::vector<std::string>& args) {
    return !args.empty() && !is_help_word(args.front()) && args.front() != VERSION_FLAG;
}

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
    if (command == "recognize") {
        return cmd_recognize({args.begin() + 1, args.end()}, paths, out, err, timing);
    }
    if (command == "retry") {
        if (args.size() > 1) {
            err << "voxlet-cli retry: лишние аргументы\n";
            return EXIT_USAGE;
        }
        return cmd_retry(paths, out, err, timing);
    }
    err << "voxlet-cli: неизвестная команда «" << command << "». Справка: voxlet-cli --help\n";
    return EXIT_USAGE;
}

}  // namespace murmel::cli
