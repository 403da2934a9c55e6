/*
 * Implements HeadlessSway. The constructor creates a private runtime folder with a minimal config
 * and spawns sway in it with a filtered environment, running it as nobody through setpriv when the
 * process is root. It then polls the folder until a wayland-* socket appears. After that it saves
 * and replaces WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DISPLAY. The destructor stops sway through
 * _stop(), which also deletes the folder, and then restores those three variables; log() reads
 * sway.log, which receives the child's stdout and stderr.
 */
#include "support/headless_sway.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace voxlet_test {
namespace fs = std::filesystem;
namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// Returns nullopt for an unset variable, unlike an empty one, so restore() can unset rather than
// set it to "".
std::optional<std::string> env(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

}  // namespace

HeadlessSway::HeadlessSway() {
    std::string tmpl = (fs::temp_directory_path() / "voxlet_sway_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    _dir = tmpl;
    const bool root = geteuid() == 0;
    // The unprivileged sway must be able to create its socket and lock file in this folder.
    if (root && chown(_dir.c_str(), NOBODY, NOGROUP) != 0) throw std::runtime_error("chown failed");
    {
        std::ofstream config(_dir / "config");
        config << "xwayland disable\n"
                  "default_border none\n"
                  "focus_follows_mouse no\n";
    }

    // The child's environment: this process's, with the compositor's own settings.
    std::vector<std::string> vars;
    // Drops the host's display variables, SWAYSOCK and any variable starting with "WLR_", so sway
    // neither connects to the host's compositor nor picks up its backend settings.
    for (char** e = environ; *e; ++e) {
        const std::string var(*e);
        // An entry without '=' has find() return npos, so its whole text counts as the name.
        const std::string name = var.substr(0, var.find('='));
        if (name != "WAYLAND_DISPLAY" && name != "DISPLAY" && name != "XDG_RUNTIME_DIR" &&
            name.rfind("WLR_", 0) != 0 && name != "SWAYSOCK")
            vars.push_back(var);
    }
    for (const char* setting : {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                "WLR_HEADLESS_OUTPUTS=1", "WLR_RENDERER=pixman"})
        vars.emplace_back(setting);
    vars.push_back("XDG_RUNTIME_DIR=" + _dir.string());
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    std::vector<std::string> args;
    // setpriv switches the real and effective user and group ids and clears supplementary groups
    // before running sway.
    if (root)
        args = {"setpriv", "--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOGROUP),
                "--clear-groups"};
    for (const std::string& a : {std::string("sway"), std::string("-c"), (_dir / "config").string()})
        args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string log = (_dir / "sway.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The dup2 comes after the open, so stderr shares the log's file description and offset with
    // stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        _pid = -1;
        fs::remove_all(_dir);
        throw std::runtime_error("cannot start sway");
    }

    // The socket appears once sway accepts clients; its lock file sits beside it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (_socket.empty() && std::chrono::steady_clock::now() < deadline) {
        // If sway has already exited, waiting stops at once; _pid is cleared so that _stop() does
        // not signal a reaped pid.
        if (waitpid(_pid, nullptr, WNOHANG) == _pid) {
            _pid = -1;
            break;
        }
        std::error_code ec;
        // The error_code form makes an unreadable folder yield no entries this round instead of
        // throwing; the lock file is skipped by the socket check.
        for (const auto& entry : fs::directory_iterator(_dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) _socket = name;
        }
        if (_socket.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (_socket.empty()) {
        // The log is read before _stop(), which deletes the folder that holds sway.log.
        const std::string text = this->log();
        _stop();
        throw std::runtime_error("sway did not start: " + text);
    }
    _previous_display = env("WAYLAND_DISPLAY");
    _previous_runtime = env("XDG_RUNTIME_DIR");
    _previous_x = env("DISPLAY");
    setenv("WAYLAND_DISPLAY", _socket.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", _dir.c_str(), 1);
    unsetenv("DISPLAY");  // clients must not fall back to X11
}

HeadlessSway::~HeadlessSway() {
    _stop();
    restore("WAYLAND_DISPLAY", _previous_display);
    restore("XDG_RUNTIME_DIR", _previous_runtime);
    restore("DISPLAY", _previous_x);
}

// Can run twice: _pid becomes -1 after the reap, and remove_all with an error_code ignores a
// folder that is already gone.
void HeadlessSway::_stop() {
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
        _pid = -1;
    }
    std::error_code ec;
    fs::remove_all(_dir, ec);
}

std::string HeadlessSway::log() const {
    std::ifstream in(_dir / "sway.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace voxlet_test
