/*
 * Fills a FileStamp from stat(2), which follows symbolic links, and takes the modification time
 * from Linux's st_mtim in nanoseconds.
 */
#include <sys/stat.h>

#include "murmel/base/files.h"

namespace murmel::files {

FileStamp file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISREG(st.st_mode), static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<unsigned long long>(st.st_ino)};
}

}  // namespace murmel::files
