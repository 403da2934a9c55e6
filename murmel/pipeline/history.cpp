/*
 * Builds and appends history log lines. String fields are escaped by hand into a fixed JSON
 * layout, and the recording length is derived from the WAV file's size. append_line then puts each
 * finished line at the end of the file in one write.
 */
#include "murmel/pipeline/history.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "murmel/base/files.h"

namespace murmel {

namespace {

constexpr std::uintmax_t WAV_HEADER_BYTES = 44;
// 16000 samples a second, 2 bytes each.
constexpr std::uintmax_t BYTES_PER_SECOND = 32000;  // 16 kHz, mono, 16-bit

}  // namespace

void append_json_string_body(std::string& out, std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0x0F];
                } else {
                    out += ch;
                }
        }
    }
}

std::string history_timestamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buf, n);
}

std::string history_line(std::string_view ts, std::int64_t sec, std::string_view raw,
                         std::string_view final_text) {
    std::string line;
    line.reserve(48 + ts.size() + raw.size() + final_text.size());
    line += "{\"ts\": \"";
    append_json_string_body(line, ts);
    line += "\", \"sec\": ";
    line += std::to_string(sec);
    line += ", \"raw\": \"";
    append_json_string_body(line, raw);
    line += "\", \"final\": \"";
    append_json_string_body(line, final_text);
    line += "\"}\n";
    return line;
}

std::int64_t audio_seconds_from_size(std::uintmax_t file_size) {
    const std::uintmax_t bytes = file_size > WAV_HEADER_BYTES ? file_size - WAV_HEADER_BYTES : 0;
    std::uintmax_t q = bytes / BYTES_PER_SECOND;
    const std::uintmax_t twice_rest = 2 * (bytes % BYTES_PER_SECOND);
    // Ties go to the even count. A size of 48044 leaves 48000 bytes: q = 1 with exactly half a
    // second left, so the result is 2. A size of 16044 gives q = 0 and stays 0.
    if (twice_rest > BYTES_PER_SECOND || (twice_rest == BYTES_PER_SECOND && q % 2 == 1)) ++q;
    return static_cast<std::int64_t>(q);
}

std::int64_t audio_seconds(const std::filesystem::path& wav_path) noexcept {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(wav_path, ec);
    // The error_code overload of file_size does not throw, which keeps the function noexcept; a
    // missing file gives 0.
    return ec ? 0 : audio_seconds_from_size(size);
}

bool append_line(const std::filesystem::path& path, std::string_view line) noexcept {
    int raw_fd = -1;
    do {
        raw_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    } while (raw_fd < 0 && errno == EINTR);
    if (raw_fd < 0) return false;
    const files::Fd fd(raw_fd);
    // The whole line in one write (a file takes it whole): with O_APPEND the kernel places it at
    // the end atomically with respect to other appenders, so lines of concurrent runs never mix.
    return files::write_all(fd.get(), line);
}

}  // namespace murmel
