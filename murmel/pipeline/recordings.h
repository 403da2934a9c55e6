#pragma once
// Where recordings live: pending/ while a recognition job works on one, failed/ once it is kept
// for a later `voxlet-cli retry`. Both sit in the data folder, so keeping a recording is a rename
// on one file system; a file is removed from pending/ only after the rename is confirmed or a
// copy has reached the disk. Used by the application, voxlet-cli and anything that works the
// kept recordings again.
//
// Free functions, safe on any thread; two callers never get the same kept name.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "murmel/base/files.h"

namespace murmel {

/// Creates `dir` and its parents and makes `dir` readable by the user alone (0700). Throws
/// std::filesystem_error naming the folder.
void ensure_private_dir(const std::filesystem::path& dir);

/// The name of a kept recording made at wall-clock `time`: local time as "%Y%m%d-%H%M%S", then
/// "-N" for the N-th recording of that second (N ≥ 2), then ".wav".
std::string failed_recording_name(double time, int n);

/// Moves `wav` into `failed_dir` (created when missing) under the name of `time` and returns the
/// new path. The source goes only after a confirmed rename or a copy flushed to the disk. Throws
/// std::runtime_error saying why (the failed folder's path and the system's reason); `wav` then
/// stays where it was.
std::filesystem::path keep_recording(const std::filesystem::path& wav, const std::filesystem::path& failed_dir,
                                     double time);

/// What start-up recovery did.
struct Recovery {
    std::vector<std::filesystem::path> kept;  ///< the new paths in failed/
    std::vector<std::string> problems;        ///< one line per recording that stayed in pending/
};

/// Moves every .wav file left in `pending_dir` (by a crash, a kill or a power cut) into
/// `failed_dir`, each named by its modification time. A missing pending folder is nothing to do.
Recovery recover_pending(const std::filesystem::path& pending_dir, const std::filesystem::path& failed_dir);

/// One recogniser per kept recording, across processes: an exclusive, non-blocking flock on the
/// file itself, held while this lives. The system drops it when the holder dies, so a crash
/// leaves the file in place and free. The lock follows the file through a rename.
class RecordingClaim {
public:
    /// Claims `path`: none when another holder has it, or when it is gone (a holder that
    /// recognised it removes it before letting go).
    static std::optional<RecordingClaim> take(const std::filesystem::path& path);

    /// Deletes the claimed file while still holding it (after it was recognised). False with
    /// errno set when unlinking failed.
    bool remove(const std::filesystem::path& path);

private:
    explicit RecordingClaim(files::Fd fd) : fd_(std::move(fd)) {}
    files::Fd fd_;  ///< closing it lets go of the lock
};

}  // namespace murmel
