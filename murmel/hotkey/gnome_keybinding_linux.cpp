// The custom keybinding list is a GVariant array of settings paths. It is parsed strictly: only
// quoted plain paths are understood, and a list with anything else is never rewritten.

#include "murmel/hotkey/gnome_keybinding_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

// The process's environment, handed unchanged to gsettings.
extern char** environ;

namespace murmel::gnome {
namespace {

// How long one gsettings run may take before it is killed.
constexpr std::chrono::seconds GSETTINGS_LIMIT{5};

// At least two characters, '/' at both ends, and only ASCII letters, digits, '/', '-' and '_'.
// "/a/" passes; "/" and "/a b/" fail. Such paths need no escaping inside quotes.
bool plain_path(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.back() != '/') return false;
    return std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
               c == '-' || c == '_';
    });
}

// Trims only spaces, tabs and newlines; gsettings ends its output with a newline.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A GVariant string as gsettings prints it ('…' with \-escapes, or "…"); none for anything else.
std::optional<std::string> parse_string(std::string_view text) {
    // A backslash drops itself and keeps the next character, except right before the closing
    // quote, where it stays. "'<Super>d'\n" gives <Super>d, and 'it\'s' gives it's.
    text = trim(text);
    if (text.size() < 2 || (text.front() != '\'' && text.front() != '"') || text.back() != text.front())
        return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && i + 2 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace

std::optional<std::vector<std::string>> parse_path_list(std::string_view text) {
    text = trim(text);
    // An empty list prints as "@as []". Its type prefix is dropped, and the result is an empty
    // vector, not none.
    if (text.starts_with("@as")) text = trim(text.substr(3));
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    text = trim(text.substr(1, text.size() - 2));
    std::vector<std::string> paths;
    while (!text.empty()) {
        const char q = text.front();
        if (q != '\'' && q != '"') return std::nullopt;
        // The closing quote is the next one of the same kind; plain paths hold no quotes or
        // backslashes, so no escape can hide it.
        const std::size_t end = text.find(q, 1);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view path = text.substr(1, end - 1);
        if (!plain_path(path)) return std::nullopt;
        paths.emplace_back(path);
        text = trim(text.substr(end + 1));
        // A trailing comma, as in ['/a/',], leaves nothing more to read and is accepted.
        if (text.empty()) break;
        if (text.front() != ',') return std::nullopt;
        text = trim(text.substr(1));
    }
    return paths;
}

// {"/a/", "/b/"} gives ['/a/', '/b/'], and an empty vector gives []. Paths are written unescaped,
// so they must be plain.
std::string format_path_list(const std::vector<std::string>& paths) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) out += (i ? ", '" : "'") + paths[i] + "'";
    return out + "]";
}

std::string readable_keys(std::string_view accelerator) {
    std::string out;
    const auto add = [&out](std::string_view part) {
        if (!out.empty()) out += '+';
        out += part;
    };
    // Each leading <Name> becomes one part, with Control and Primary shown as Ctrl. A '<' without
    // '>' ends the loop, and the rest is taken as the key. "<Super><Shift>d" gives Super+Shift+D.
    while (!accelerator.empty() && accelerator.front() == '<') {
        const std::size_t end = accelerator.find('>');
        if (end == std::string_view::npos) break;
        const std::string_view name = accelerator.substr(1, end - 1);
        add(name == "Control" || name == "Primary" ? std::string_view("Ctrl") : name);
        accelerator.remove_prefix(end + 1);
    }
    std::string key(accelerator);
    // Only a one-character key is upper-cased; longer names stay as written.
    if (key.size() == 1) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    if (!key.empty()) add(key);
    return out;
}

std::string command_for(const std::string& program, const std::string& argument) {
    // A program of letters, digits, '/', '-', '_' and '.' goes in as it is; anything else is
    // quoted.
    const bool plain = std::all_of(program.begin(), program.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
               c == '-' || c == '_' || c == '.';
    });
    if (plain) return program + " " + argument;
    // GLib's shell splitting: inside single quotes nothing is special; a quote ends and reopens.
    std::string quoted = "'";
    // Each ' becomes '\'' (close, escaped quote, reopen). "/opt/my app/cli" gives '/opt/my
    // app/cli' toggle.
    for (char c : program) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "' " + argument;
}

// Without a runner, run_gsettings is used.
CustomKeybinding::CustomKeybinding(std::string command, Runner run)
    : command_(std::move(command)), run_(run ? std::move(run) : Runner(run_gsettings)) {}

// list-keys fails when the schema is not installed, so its success alone gives the answer.
bool CustomKeybinding::available() { return run_({"list-keys", MEDIA_KEYS}).has_value(); }

std::optional<std::string> CustomKeybinding::current() {
    const auto list = _list();
    // None when the list cannot be read or parsed, or when it lacks the entry.
    if (!list || std::find(list->begin(), list->end(), VOXLET_BINDING_PATH) == list->end()) return std::nullopt;
    const auto keys = run_({"get", std::string(CUSTOM_BINDING) + ":" + VOXLET_BINDING_PATH, "binding"});
    if (!keys) return std::nullopt;
    // A binding value that is not a quoted string gives an empty string rather than none: the
    // entry exists, but its keys are unreadable.
    return parse_string(*keys).value_or(std::string());
}

void CustomKeybinding::add() {
    const auto list = _list();
    // Reading the list first means an unparsable list stops add() before anything is written.
    if (!list) throw std::runtime_error("список своих сочетаний GNOME не прочитан");
    // The entry first, then the list: gsd-media-keys binds an entry as it appears in the list.
    _set("name", "Voxlet");
    _set("command", command_);
    _set("binding", VOXLET_KEYS);
    // The entry's keys are written on every call and the list only when the path is missing, so
    // repeated calls add it once.
    if (std::find(list->begin(), list->end(), VOXLET_BINDING_PATH) != list->end()) return;
    std::vector<std::string> extended = *list;
    extended.emplace_back(VOXLET_BINDING_PATH);
    _set_list(extended);
}

void CustomKeybinding::remove() {
    const auto list = _list();
    if (!list) throw std::runtime_error("список своих сочетаний GNOME не прочитан");
    std::vector<std::string> kept = *list;
    // Removes every copy of the path; the list is written only when something was removed.
    std::erase(kept, VOXLET_BINDING_PATH);
    if (kept.size() != list->size()) _set_list(kept);
    const std::string schema = std::string(CUSTOM_BINDING) + ":" + VOXLET_BINDING_PATH;
    // The results of the three resets are not checked, so a failed reset does not throw.
    for (const char* key : {"binding", "command", "name"}) run_({"reset", schema, key});
}

std::optional<std::vector<std::string>> CustomKeybinding::_list() {
    const auto text = run_({"get", MEDIA_KEYS, "custom-keybindings"});
    if (!text) return std::nullopt;
    return parse_path_list(*text);
}

void CustomKeybinding::_set(const std::string& key, const std::string& value) {
    // schema:path names the relocatable schema at the entry's own path.
    if (!run_({"set", std::string(CUSTOM_BINDING) + ":" + VOXLET_BINDING_PATH, key, quote(value)}))
        throw std::runtime_error("gsettings не записал " + key + " сочетания Voxlet");
}

void CustomKeybinding::_set_list(const std::vector<std::string>& paths) {
    if (!run_({"set", MEDIA_KEYS, "custom-keybindings", format_path_list(paths)}))
        throw std::runtime_error("gsettings не записал список своих сочетаний");
}

std::optional<std::string> run_gsettings(const std::vector<std::string>& args) {
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except as the stdout that dup2 makes from
    // the write end.
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<char*> argv;
    std::string name = "gsettings";
    argv.push_back(name.data());
    // argv needs mutable char*, so the arguments are copied and argv points into the copies, which
    // outlive the spawn.
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "gsettings", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed so that read sees end-of-file once gsettings exits.
    close(out[1]);
    if (failed != 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + GSETTINGS_LIMIT;
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // A timeout or an interrupted poll goes round again; the deadline check then ends the
        // loop.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // A run past the deadline is killed so that waitpid returns. The child is reaped either way,
    // retrying on EINTR.
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Output counts only after a normal exit with status 0 within the time limit.
    if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace murmel::gnome
