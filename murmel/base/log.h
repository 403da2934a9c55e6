#pragma once
// The program's one log: every diagnostic is one line on standard error,
// "YYYY-MM-DD HH:MM:SS.mmm <level>: <text>" with the local time. The program points descriptors 1
// and 2 at murmel.log when it does not run on a terminal (redirect_output_to_log), so C libraries
// and Qt write there too; that file becomes murmel.log.1 at MAX_LOG_BYTES.
//
// Levels: error (a failure the user is told of or that loses work), warn (a bad setting replaced
// by its default, a skipped entry), info (notices, start and end), debug (the timing points;
// written only when the environment variable VOXLET_TRACE is set).
//
// Threads: any. One write(2) per line under a mutex, so lines of several threads never
// interleave. Nothing here throws: a line that cannot be built or written is lost.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#if defined(__GNUC__) || defined(__clang__)
#define MURMEL_LOG_FORMAT(i) __attribute__((format(printf, i, i + 1)))
#else
#define MURMEL_LOG_FORMAT(i)
#endif

namespace murmel::log {

enum class Level { debug, info, warn, error };

/// True when debug lines are written: VOXLET_TRACE is set (read once, at the first call).
inline bool debug_enabled() noexcept {
    static const bool on = std::getenv("VOXLET_TRACE") != nullptr;
    return on;
}

/// "YYYY-MM-DD HH:MM:SS.mmm <level>: <text>\n", `when` in local time; trailing line ends of the
/// text are dropped.
std::string format_line(Level level, std::chrono::system_clock::time_point when, std::string_view text);

/// The text of every line passes through the filter before it is written (the program's secret
/// scrub: murmel::register_secret installs it). nullptr removes it.
using Filter = std::string (*)(std::string);
void set_filter(Filter filter) noexcept;

/// Writes one line at `level` now (a debug line only when debug_enabled()).
void write(Level level, std::string_view text) noexcept;

/// printf-style formats, checked by the compiler.
void error(const char* format, ...) noexcept MURMEL_LOG_FORMAT(1);
void warn(const char* format, ...) noexcept MURMEL_LOG_FORMAT(1);
void info(const char* format, ...) noexcept MURMEL_LOG_FORMAT(1);
/// Does nothing without VOXLET_TRACE; a caller whose arguments cost something tests
/// debug_enabled() first.
void debug(const char* format, ...) noexcept MURMEL_LOG_FORMAT(1);

/// The size at which murmel.log becomes murmel.log.1 (one old log is kept).
inline constexpr std::uintmax_t MAX_LOG_BYTES = std::uintmax_t{1} << 20;

/// When standard error is not a terminal: opens the log for appending (created 0600; moved to
/// <log>.1 first when it has reached MAX_LOG_BYTES) and makes it descriptors 1 and 2 (so C
/// libraries and every thread write there too), both streams line-buffered. Returns true when
/// redirected. When the log cannot be opened, says so on standard error and keeps the old
/// outputs. From then on, write() moves a log that has reached MAX_LOG_BYTES to <log>.1
/// (replacing the older one) after a line and points 1 and 2 at a new log.
bool redirect_output_to_log(const std::filesystem::path& log_path);

}  // namespace murmel::log

#undef MURMEL_LOG_FORMAT
