#include "murmel/app/config_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "murmel/pipeline/text.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

// Applies `edit_line` to every line of LF-separated text (the final line may lack its LF).
template <class EditLine>
std::string for_each_line(std::string_view text, EditLine&& edit_line) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        out += edit_line(line);
        if (end == std::string_view::npos) break;
        out += '\n';
        pos = end + 1;
    }
    return out;
}

// Length in bytes of the UTF-8 sequence starting with byte b (1 for invalid bytes).
std::size_t utf8_length(unsigned char b) {
    if (b >= 0xF0 && b < 0xF8) return 4;
    if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
    if (b >= 0xC0) return 2;
    return 1;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (n == 1 || i + n > s.size()) return b;
    char32_t c = b & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    return c;
}

// Byte length of the leading run of non-white-space code points of s.
std::size_t non_space_run(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t n = utf8_length(static_cast<unsigned char>(s[i]));
        if (i + n > s.size()) n = 1;
        if (text::is_space(decode_at(s, i, n))) break;
        i += n;
    }
    return i;
}

std::runtime_error file_error(const char* what, const fs::path& path, int err) {
    return std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

// Closes a descriptor and removes the temporary file unless released.
struct TempFile {
    int fd = -1;
    std::string path;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

}  // namespace

std::string normalize_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string set_correction_line(std::string_view text, bool enabled) {
    const std::string value = enabled ? "correction: true" : "correction: false";
    return for_each_line(text, [&](std::string_view line) {
        for (std::string_view old : {"correction: true", "correction: false"}) {
            if (line.starts_with(old)) return value + std::string(line.substr(old.size()));
        }
        return std::string(line);
    });
}

std::string set_hotkey_line(std::string_view text, std::string_view kind) {
    constexpr std::string_view KEY = "hotkey: ";
    return for_each_line(text, [&](std::string_view line) {
        if (!line.starts_with(KEY)) return std::string(line);
        const std::string_view rest = line.substr(KEY.size());
        const std::size_t run = non_space_run(rest);
        if (run == 0) return std::string(line);
        return std::string(KEY) + std::string(kind) + std::string(rest.substr(run));
    });
}

std::string read_text_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw file_error("cannot read", path, errno);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw file_error("cannot read", path, errno);
    return content;
}

void write_file_atomically(const fs::path& path, std::string_view content) {
    // Write through a symbolic link to the file it names, so the link survives.
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(path, ec)) {
        const fs::path resolved = fs::canonical(path, ec);
        if (!ec) target = resolved;
    }
    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;

    // open() with 0666 lets the umask decide a new file's mode, without touching the
    // process-wide umask that other threads rely on.
    TempFile tmp;
    std::random_device random;
    for (int attempt = 0; attempt < 100 && tmp.fd < 0; ++attempt) {
        const std::string name = "." + target.filename().string() + ".tmp" +
                                 std::to_string(::getpid()) + "-" + std::to_string(random());
        const std::string candidate = (target.parent_path() / name).string();
        tmp.fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (tmp.fd >= 0) tmp.path = candidate;
        else if (errno != EEXIST) break;
    }
    if (tmp.fd < 0) throw file_error("cannot create a temporary file for", target, errno);

    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(tmp.fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw file_error("cannot write", target, errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (existed && ::fchmod(tmp.fd, st.st_mode & 07777) != 0)
        throw file_error("cannot set the mode of", target, errno);
    if (::fsync(tmp.fd) != 0) throw file_error("cannot flush", target, errno);
    const int fd = tmp.fd;
    tmp.fd = -1;
    if (::close(fd) != 0) throw file_error("cannot write", target, errno);
    if (::rename(tmp.path.c_str(), target.c_str()) != 0) throw file_error("cannot replace", target, errno);
    tmp.path.clear();
}

}  // namespace murmel
