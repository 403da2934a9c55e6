#include "murmel/pipeline/recordings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "murmel/base/files.h"

namespace murmel {

namespace fs = std::filesystem;

namespace {

/// Kept recordings of one second beyond this count are not kept (the caller says so).
constexpr int MAX_SAME_SECOND = 1000;

std::string reason(int error) { return std::strerror(error); }

/// Creates `path` only if it does not exist yet; false when it does. Throws on other failures.
bool reserve_name(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw std::runtime_error("не создать файл в " + path.parent_path().string() + ": " + reason(errno));
    }
    ::close(fd);
    return true;
}

/// Copies `from` over the reserved `to` and flushes it to the disk; throws saying why.
void copy_synced(const fs::path& from, const fs::path& to) {
    const files::Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw std::runtime_error("не прочитать " + from.string() + ": " + reason(errno));
    files::Fd out(::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    const auto fail = [&] { return std::runtime_error("не записать " + to.string() + ": " + reason(errno)); };
    if (out.get() < 0) throw fail();
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail();
        if (n == 0) break;
        if (!files::write_all(out.get(), {buf, static_cast<std::size_t>(n)})) throw fail();
    }
    if (::fsync(out.get()) != 0 || !out.close()) throw fail();
}

double modification_time(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return static_cast<double>(std::time(nullptr));
    return static_cast<double>(st.st_mtime);
}

}  // namespace

void ensure_private_dir(const fs::path& dir) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

std::string failed_recording_name(double time, int n) {
    const auto t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    std::string name = buf;
    if (n > 1) name += "-" + std::to_string(n);
    return name + ".wav";
}

fs::path keep_recording(const fs::path& wav, const fs::path& failed_dir, double time) {
    std::error_code ec;
    fs::create_directories(failed_dir, ec);
    if (ec || !fs::is_directory(failed_dir))
        throw std::runtime_error("папка " + failed_dir.string() + " недоступна: " +
                                 (ec ? ec.message() : std::string("на её месте файл")));
    // The user's alone, whoever made it (a failure leaves it as it was: the recording still counts).
    fs::permissions(failed_dir, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, ec);
    for (int n = 1; n <= MAX_SAME_SECOND; ++n) {
        // Reserving the name first keeps two recordings kept in the same second apart.
        const fs::path target = failed_dir / failed_recording_name(time, n);
        if (!reserve_name(target)) continue;
        if (::rename(wav.c_str(), target.c_str()) == 0) return target;
        if (errno != EXDEV) {
            const int e = errno;
            ::unlink(target.c_str());
            throw std::runtime_error("не перенести " + wav.string() + " в " + failed_dir.string() + ": " + reason(e));
        }
        // Another file system: the source goes only once the copy is on the disk.
        try {
            copy_synced(wav, target);
        } catch (...) {
            ::unlink(target.c_str());
            throw;
        }
        ::unlink(wav.c_str());
        return target;
    }
    throw std::runtime_error("в " + failed_dir.string() + " нет свободного имени для записи");
}

Recovery recover_pending(const fs::path& pending_dir, const fs::path& failed_dir) {
    Recovery out;
    std::error_code ec;
    for (fs::directory_iterator it(pending_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code fec;
        if (p.extension() != ".wav" || !it->is_regular_file(fec)) continue;
        try {
            out.kept.push_back(keep_recording(p, failed_dir, modification_time(p)));
        } catch (const std::exception& e) {
            out.problems.push_back(p.string() + ": " + e.what());
        }
    }
    return out;
}

std::optional<RecordingClaim> RecordingClaim::take(const fs::path& path) {
    files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return std::nullopt;
    int rc;
    do rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::nullopt;
    // The previous holder may have removed (or replaced) the file before letting go: the claim
    // counts only while the name still leads to the locked file.
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev || held.st_nlink == 0)
        return std::nullopt;
    return RecordingClaim(std::move(fd));
}

bool RecordingClaim::remove(const fs::path& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace murmel
