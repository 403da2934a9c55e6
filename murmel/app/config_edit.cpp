#include "murmel/app/config_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>

#include <yaml-cpp/yaml.h>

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

// The plain one-line values of a top-level `key`, by line (0-based): where the parser finds the
// key at column 0 of a line that reads "key: value", the value being a plain scalar that stands
// whole on that line (no tag, anchor, quotes, block or continuation line). Only those lines can
// be rewritten without changing what any other key reads. None when the text does not parse,
// and none when any occurrence of the key is not such a line: the last one is what the loader
// reads, and rewriting only the others would change nothing it sees.
std::map<std::size_t, std::string> plain_values(const std::string& text, std::string_view key) {
    std::map<std::size_t, std::string> out;
    YAML::Node doc;
    try {
        doc = YAML::Load(text);
    } catch (const YAML::Exception&) {
        return out;
    }
    if (!doc.IsMap()) return out;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const YAML::Node k = it->first;  // copies: the iterator hands out a temporary pair
        const YAML::Node v = it->second;
        if (!k.IsScalar() || k.Scalar() != key) continue;
        const bool plain = k.Tag() == "?" && k.Mark().column == 0 && (v.IsScalar() || v.IsNull()) &&
                           v.Tag() == "?" && !v.Scalar().empty() && v.Mark().line == k.Mark().line &&
                           static_cast<std::size_t>(v.Mark().column) == key.size() + 2;
        if (!plain) return {};
        out.emplace(static_cast<std::size_t>(k.Mark().line), v.Scalar());
    }
    return out;
}

// Rewrites the value of every line that plain_values names, when `accept` takes the old value.
template <class Accept>
std::string set_plain_value(std::string_view text, std::string_view key, std::string_view value,
                            Accept&& accept) {
    const std::string prefix = std::string(key) + ": ";
    auto values = plain_values(std::string(text), key);
    for (const auto& [line, old] : values)
        if (!accept(old)) values.clear();  // one value that may not be replaced: none is
    std::size_t line_no = 0;
    return for_each_line(text, [&](std::string_view line) {
        const auto found = values.find(line_no++);
        if (found == values.end() || !line.starts_with(prefix)) return std::string(line);
        const std::string_view rest = line.substr(prefix.size());
        if (!rest.starts_with(found->second)) return std::string(line);
        return prefix + std::string(value) + std::string(rest.substr(found->second.size()));
    });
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

std::string normalize_line_ends(std::string_view text) { return text::normalize_line_ends(text); }

std::string set_correction_line(std::string_view text, bool enabled) {
    return set_plain_value(text, "correction", enabled ? "true" : "false",
                           [](const std::string& old) { return old == "true" || old == "false"; });
}

std::string set_hotkey_line(std::string_view text, std::string_view kind) {
    return set_plain_value(text, "hotkey", kind, [](const std::string&) { return true; });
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

    // A new settings file is the user's alone (it can hold a proxy password).
    TempFile tmp;
    std::random_device random;
    for (int attempt = 0; attempt < 100 && tmp.fd < 0; ++attempt) {
        const std::string name = "." + target.filename().string() + ".tmp" +
                                 std::to_string(::getpid()) + "-" + std::to_string(random());
        const std::string candidate = (target.parent_path() / name).string();
        tmp.fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
