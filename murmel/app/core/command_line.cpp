/*
 * Turns the arguments after the program name into a launch mode, and builds the version and help
 * texts. parse_command_line scans every argument and records which known flags appeared. It
 * returns a usage error, with a message for standard error, at the first other word that starts
 * with "-". After the scan, help outranks version, which outranks selfcheck; with none of them the
 * mode is run. help_text joins fixed text with the version and the folders in the given paths.
 */
#include "murmel/app/core/command_line.h"

#include <array>
#include <string_view>

#include "murmel/app/core/startup.h"
#include "murmel/texts/texts.h"
#include "murmel/pipeline/version.h"

namespace murmel {
namespace {

constexpr const char* VERSION_FLAG = "--version";
// Matched exactly, so "-help" or "--help=x" count as unknown options.
constexpr std::array<std::string_view, 2> HELP_FLAGS{"--help", "-h"};

bool is_help(std::string_view arg) {
    for (auto flag : HELP_FLAGS)
        if (arg == flag) return true;
    return false;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
    bool help = false, version = false, selfcheck = false;
    for (int i = 1; i < argc; ++i) {
        // A null entry becomes an empty word, which matches no flag and does not start with "-",
        // so it is skipped like any plain word.
        const std::string_view arg = argv[i] ? argv[i] : "";
        // An unknown option returns at once, so later words are never read: "--help -x" and "-x
        // --help" both give usage_error.
        if (is_help(arg))
            help = true;
        else if (arg == VERSION_FLAG)
            version = true;
        else if (arg == SELFCHECK_FLAG)
            selfcheck = true;
        else if (arg.starts_with("-"))
            return {LaunchMode::usage_error,
                    "voxlet: неизвестный параметр «" + std::string(arg) + "». Справка: voxlet --help\n"};
    }
    // The order of these checks sets the precedence: "--selfcheck --version -h" gives help.
    if (help) return {LaunchMode::help, {}};
    if (version) return {LaunchMode::version, {}};
    if (selfcheck) return {LaunchMode::selfcheck, {}};
    // A default CommandLine has mode run and an empty error.
    return {};
}

std::string version_text() { return "voxlet " + std::string(voxlet_version()) + "\n"; }

std::string help_text(const Paths& paths) {
    const std::string data = paths.data_dir.string();
    std::string text =
        "Voxlet " + std::string(voxlet_version()) +
        " — диктовка в любое окно: сочетание клавиш начинает и останавливает запись,\n"
        "распознанный текст вставляется в окно с фокусом.\n"
        "\n"
        "Использование: voxlet [--selfcheck | --version | --help]\n"
        "  --selfcheck  проверить настройки, словарь и ключи и выйти (0 — всё в порядке)\n"
        "  --version    показать версию\n"
        "  --help, -h   эта справка\n"
        "\n"
        "Папка данных: " + data + "\n"
        "  config.yaml      настройки (с комментариями)\n"
        "  dictionary.yaml  ваш словарь: замены фраз и термины\n"
        "  .env             ключи API (GROQ_API_KEY_1=…), права 0600\n"
        "  history.jsonl    история диктовок\n"
        "  pending/         записи, которые сейчас распознаются\n"
        "  failed/          записи, которые не удалось распознать (voxlet-cli retry)\n"
        "  murmel.log       журнал, когда Voxlet запущен не из терминала\n";
    // The line naming base_dir is added only when paths.packaged is set.
    if (paths.packaged)
        text += "Исходные настройки: " + paths.base_dir.string() + " (копируются в папку данных при первом запуске)\n";
    text +=
        "\n"
        "Управление из командной строки и привязок клавиш окружения:\n"
        "  voxlet-cli toggle | start | stop | cancel | status\n"
        "\n"
        "В сеансе Wayland своя горячая клавиша Voxlet слышна только при доступе к /dev/input\n"
        "(группа input). Иначе назначьте сочетание в окружении:\n" +
        texts::WAYLAND_BINDINGS +
        "\n"
        "Выход: меню значка Voxlet в трее → «Выйти».\n"
        "Перезапуск: то же меню → «Перезапустить», или просто запустить voxlet ещё раз —\n"
        "новая копия останавливает прежнюю.\n";
    return text;
}

}  // namespace murmel
