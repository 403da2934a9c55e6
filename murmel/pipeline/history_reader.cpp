#include "murmel/pipeline/history_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

#include "murmel/pipeline/history.h"

namespace murmel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const fs::path& path, const char* what) {
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

files::Fd open_for_reading(const fs::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != ENOENT) throw_errno(path, "cannot open");
    return files::Fd(fd);
}

std::uint64_t size_of(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

/// `length` bytes at `offset`, fewer when the file ends first.
std::string read_at(int fd, std::uint64_t offset, std::size_t length) {
    std::string out(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot read the history");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

/// The entry a line holds, or false for a line that is not one.
bool parse_line(std::string_view line, HistoryEntry& entry) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return false;
    const auto text_of = [&json](const char* key) -> std::string {
        const auto it = json.find(key);
        return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    entry.text = text_of("final");
    if (entry.text.empty()) entry.text = text_of("raw");
    if (entry.text.empty()) return false;
    entry.ts = text_of("ts");
    return true;
}

}  // namespace

std::uint64_t history_line_digest(std::string_view line) { return std::hash<std::string_view>{}(line); }

HistoryReader::HistoryReader(const fs::path& path, std::size_t chunk_bytes)
    : fd_(open_for_reading(path)), chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)), position_(size_of(fd_.get())) {}

void HistoryReader::_read_chunk() {
    const std::uint64_t start = position_ > chunk_bytes_ ? position_ - chunk_bytes_ : 0;
    std::string buf = read_at(fd_.get(), start, static_cast<std::size_t>(position_ - start));
    if (buf.size() != position_ - start) {
        // The file was cut short under us (rewritten by hand): stop at what is whole.
        position_ = 0;
        pending_.clear();
        return;
    }
    buf += pending_;
    pending_.clear();
    position_ = start;
    std::size_t p = 0;
    if (start > 0) {
        // The first bytes belong to a line that began in the part not read yet.
        const std::size_t nl = buf.find('\n');
        if (nl == std::string::npos) {
            pending_ = std::move(buf);
            return;
        }
        p = nl + 1;
        pending_ = buf.substr(0, p);
    }
    std::vector<Line> lines;
    while (p < buf.size()) {
        const std::size_t nl = buf.find('\n', p);
        const std::size_t end = nl == std::string::npos ? buf.size() : nl + 1;
        lines.push_back(Line{start + p, buf.substr(p, end - p)});
        p = end;
    }
    // Older lines go below the ones still waiting, which are all newer.
    lines_.insert(lines_.begin(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

std::vector<HistoryEntry> HistoryReader::next(std::size_t max_entries) {
    std::vector<HistoryEntry> out;
    while (out.size() < max_entries) {
        if (lines_.empty()) {
            if (position_ == 0) {
                if (pending_.empty()) break;
                lines_.push_back(Line{0, std::move(pending_)});  // the file's first line
                pending_.clear();
            } else {
                _read_chunk();
            }
            continue;
        }
        Line line = std::move(lines_.back());
        lines_.pop_back();
        HistoryEntry entry;
        if (!parse_line(line.bytes, entry)) continue;
        entry.offset = line.offset;
        entry.length = static_cast<std::uint32_t>(std::min<std::size_t>(line.bytes.size(), UINT32_MAX));
        entry.digest = history_line_digest(line.bytes);
        out.push_back(std::move(entry));
    }
    return out;
}

RemoveOutcome remove_history_entry(const fs::path& path, const HistoryEntry& entry) {
    const files::Fd fd = open_for_reading(path);
    if (!fd.valid()) return RemoveOutcome::not_found;
    const std::uint64_t size = size_of(fd.get());
    const std::string content = read_at(fd.get(), 0, static_cast<std::size_t>(size));
    const auto is_entry = [&](std::size_t at, std::size_t len) {
        return len == entry.length && at + len <= content.size() &&
               history_line_digest(std::string_view(content).substr(at, len)) == entry.digest;
    };
    std::size_t found = std::string::npos;
    if (entry.offset < content.size() && is_entry(static_cast<std::size_t>(entry.offset), entry.length)) {
        found = static_cast<std::size_t>(entry.offset);
    } else {
        std::uint64_t best_distance = std::numeric_limits<std::uint64_t>::max();
        for (std::size_t p = 0; p < content.size();) {
            const std::size_t nl = content.find('\n', p);
            const std::size_t end = nl == std::string::npos ? content.size() : nl + 1;
            const std::uint64_t distance = p > entry.offset ? p - entry.offset : entry.offset - p;
            if (is_entry(p, end - p) && distance < best_distance) {
                found = p;
                best_distance = distance;
            }
            p = end;
        }
    }
    if (found == std::string::npos) return RemoveOutcome::not_found;
    std::string kept = content.substr(0, found);
    kept.append(content, found + entry.length);
    files::write_atomically(path, kept);
    // A dictation appended between the read and the replacement went into the old file: carry it over.
    if (const std::uint64_t grown = size_of(fd.get()); grown > size) {
        const std::string late = read_at(fd.get(), size, static_cast<std::size_t>(grown - size));
        if (!append_line(path, late)) throw_errno(path, "cannot append to");
    }
    return RemoveOutcome::removed;
}

}  // namespace murmel
