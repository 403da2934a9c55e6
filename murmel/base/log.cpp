/*
 * Stamps every line with the time and level, passes its text through the optional filter, and
 * writes it to descriptor 2 with one write under a process-wide mutex. After each line it checks
 * whether the redirected log has reached MAX_LOG_BYTES. The printf-style entry points format into
 * a 512-byte stack buffer and use a heap string only for longer lines. The shared state lives in
 * function-local statics, so it is created at first use.
 */
#include "murmel/base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "murmel/base/files.h"

namespace murmel::log {
namespace {

std::mutex& log_mutex() {  // one line at a time; the redirect and the rotation
    static std::mutex m;
    return m;
}

std::atomic<Filter>& filter() {
    // Atomic, so set_filter may swap the filter while other threads write; it is loaded once per
    // line.
    static std::atomic<Filter> f{nullptr};
    return f;
}

std::filesystem::path& redirected_log() {  // the log that 1 and 2 point at; empty when none
    static std::filesystem::path path;
    return path;
}

const char* level_name(Level level) {
    switch (level) {
        case Level::debug:
            return "debug";
        case Level::info:
            return "info";
        case Level::warn:
            return "warn";
        case Level::error:
            return "error";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// With MAX_LOG_BYTES at 1 MiB, a log of 1048576 bytes or more counts as full.
bool is_full(const struct stat& st) { return static_cast<std::uintmax_t>(st.st_size) >= MAX_LOG_BYTES; }

/// murmel.log becomes murmel.log.1, replacing the older one.
void move_to_old(const std::filesystem::path& log_path) {
    (void)::rename(log_path.c_str(), (log_path.string() + ".1").c_str());
}

/// Opens the log for appending and makes it descriptors 1 and 2.
bool point_output_at(const std::filesystem::path& log_path) {
    // With O_APPEND each line lands at the end of the file, even when other descriptors write to
    // it too.
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Buffered stdio text is flushed first, so it goes to the old target rather than the new one.
    std::fflush(stdout);
    std::fflush(stderr);
    // dup2 leaves close-on-exec off on 1 and 2: a restarted image writes to the same log.
    const bool ok = ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
    ::close(fd);
    // The temporary descriptor is closed either way; 1 and 2 keep their own copies.
    return ok;
}

// Runs with log_mutex held. fstat on descriptor 2 measures the file actually being written, which
// can differ from whatever now has the log's name.
void rotate_locked() {
    const std::filesystem::path& log_path = redirected_log();
    struct stat st {};
    // Nothing happens unless output was redirected, so output on a terminal or a pipe never
    // rotates.
    if (log_path.empty() || ::fstat(STDERR_FILENO, &st) != 0 || !is_full(st)) return;
    std::fflush(stdout);
    std::fflush(stderr);
    // After the rename, 1 and 2 go on writing to what is now <log>.1 until point_output_at opens
    // the original name again.
    move_to_old(log_path);
    // When a new log cannot be opened, writing goes on into the old one.
    (void)point_output_at(log_path);
}

// vsnprintf uses up its va_list, so a copy is taken for a second pass. Example: for a
// 700-character line it returns 700 after filling only 511 characters of small; the text is then
// formatted again into a 701-byte string, and the terminator is dropped.
void write_formatted(Level level, const char* format, va_list args) noexcept {
    if (level == Level::debug && !debug_enabled()) return;
    char small[512];
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    // A format error loses the line.
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(again);
        write(level, std::string_view(small, static_cast<std::size_t>(n)));
        return;
    }
    // A failed allocation is caught here; the copy is ended on both paths.
    try {
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.pop_back();
        va_end(again);
        write(level, text);
    } catch (...) {
        va_end(again);
    }
}

}  // namespace

std::string format_line(Level level, std::chrono::system_clock::time_point when, std::string_view text) {
    const auto since_epoch = when.time_since_epoch();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::seconds>(since_epoch)));
    // The remainder is negative for times before the epoch, and adding 1000 keeps the printed
    // milliseconds within 0 to 999.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000;
    std::tm local{};
    // The reentrant localtime_r, since lines come from any thread.
    localtime_r(&seconds, &local);
    char stamp[48];
    // The date and time take 19 characters, which leaves room in the 48-byte buffer for ".mmm ".
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + length, sizeof stamp - length, ".%03d ",
                  static_cast<int>(millis < 0 ? millis + 1000 : millis));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::string line = stamp;
    line.append(level_name(level)).append(": ").append(text).push_back('\n');
    return line;
}

void set_filter(Filter f) noexcept { filter().store(f); }

void write(Level level, std::string_view text) noexcept {
    // Debug lines are dropped before any formatting is paid for.
    if (level == Level::debug && !debug_enabled()) return;
    try {
        const auto now = std::chrono::system_clock::now();
        // The line is built, and the filter run, before the mutex is taken, so only the write and
        // the rotation check are serialized.
        const std::string line = [&] {
            const Filter f = filter().load();
            if (!f) return format_line(level, now, text);
            return format_line(level, now, f(std::string(text)));
        }();
        std::lock_guard lock(log_mutex());
        (void)files::write_all(STDERR_FILENO, line);
        // The check comes after the line, so the line that crosses the limit still goes into the
        // old file.
        rotate_locked();
    } catch (...) {  // no memory for the line: it is lost rather than the caller's work
    }
}

// Defines each of the four printf-style functions; va_end is paired with va_start in the same
// function, as varargs require.
#define MURMEL_LOG_LEVEL(name, level)             \
    void name(const char* format, ...) noexcept { \
        va_list args;                             \
        va_start(args, format);                   \
        write_formatted(level, format, args);     \
        va_end(args);                             \
    }
MURMEL_LOG_LEVEL(error, Level::error)
MURMEL_LOG_LEVEL(warn, Level::warn)
MURMEL_LOG_LEVEL(info, Level::info)
MURMEL_LOG_LEVEL(debug, Level::debug)
#undef MURMEL_LOG_LEVEL

bool redirect_output_to_log(const std::filesystem::path& log_path) {
    // Output on a terminal is left where it is.
    if (::isatty(STDERR_FILENO)) return false;
    std::unique_lock lock(log_mutex());
    // A log that is already full at start is rotated before it is opened.
    if (struct stat st{}; ::stat(log_path.c_str(), &st) == 0 && is_full(st)) move_to_old(log_path);
    if (!point_output_at(log_path)) {
        // errno is saved before the unlock and the logging, either of which may change it.
        const int err = errno;
        // The lock is released first, because error() ends in write(), which takes the same mutex,
        // and std::mutex is not recursive.
        lock.unlock();
        error("cannot open the log %s: %s", log_path.c_str(), std::strerror(err));
        return false;
    }
    // Line buffering, because output to a file would otherwise be fully buffered and stdio text
    // would reach the log long after the write(2) lines around it.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    // Set last, so rotation in write() begins only once 1 and 2 really point at the log.
    redirected_log() = log_path;
    return true;
}

}  // namespace murmel::log
