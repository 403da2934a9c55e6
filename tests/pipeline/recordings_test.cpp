// Keeping recordings in failed/ and recovering those a crash left in pending/: real files in a
// temporary folder.

#include "murmel/pipeline/recordings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>

#include "support/temp_dir.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using murmel::testing::read_file;
using murmel::testing::TempDir;
using murmel::testing::write_file;

// Sorted file names in a folder, or an empty list when the folder does not exist, so a test can
// check a folder that was never created; sorting removes directory_iterator's unspecified order
// from the comparison.
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// ensure_private_dir must both narrow an existing folder to owner-only access and create a missing
// nested path with that same access.
TEST(Recordings, PrivateFolderIsCreatedAndTightened) {
    TempDir dir;
    fs::create_directories(dir / "pending");
    // Opening the folder to everyone first means an owner_all result can only come from
    // tightening, not from the mode it was created with.
    fs::permissions(dir / "pending", fs::perms::all);
    ensure_private_dir(dir / "pending");
    ensure_private_dir(dir / "a" / "b");
    // Masking with perms::all drops the set-uid, set-gid and sticky bits, so only the rwx bits are
    // compared.
    EXPECT_EQ(fs::status(dir / "pending").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(dir / "a" / "b").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(Recordings, KeepRenamesUnderTheTimeNameAndNeverReplaces) {
    TempDir dir;
    // Names are built from local time, so TZ is pinned to UTC and tzset makes the C library reread
    // it; otherwise the expected names would depend on the machine's zone.
    murmel::testing::ScopedEnv tz("TZ", "UTC");
    ::tzset();
    // The fraction .2 does not appear in the names below: only whole seconds are used.
    const double t = 1'700'000'000.2;  // 2023-11-14 22:13:20 UTC
    for (int i = 0; i < 3; ++i) write_file(dir / "pending" / ("r" + std::to_string(i) + ".wav"), "RIFF" + std::to_string(i));
    // Three keeps in the same second: the first takes the bare name and the later ones get -2 and
    // -3 rather than replacing it.
    EXPECT_EQ(keep_recording(dir / "pending" / "r0.wav", dir / "failed", t), dir / "failed" / "20231114-221320.wav");
    EXPECT_EQ(keep_recording(dir / "pending" / "r1.wav", dir / "failed", t), dir / "failed" / "20231114-221320-2.wav");
    EXPECT_EQ(keep_recording(dir / "pending" / "r2.wav", dir / "failed", t), dir / "failed" / "20231114-221320-3.wav");
    ::unsetenv("TZ");
    ::tzset();
    // The -2 file holds r1's bytes, so the second keep went to the second name and nothing was
    // overwritten.
    EXPECT_EQ(read_file(dir / "failed" / "20231114-221320-2.wav"), "RIFF1");
    // Keeping moves the file, so pending ends up empty.
    EXPECT_TRUE(names(dir / "pending").empty());
}

TEST(Recordings, KeepFailingLeavesTheFileAndSaysWhy) {
    TempDir dir;
    write_file(dir / "pending" / "r.wav", "RIFF");
    // A regular file where the failed folder belongs makes that folder impossible to create.
    write_file(dir / "failed", "a file where the folder should be");
    try {
        keep_recording(dir / "pending" / "r.wav", dir / "failed", 1'700'000'000);
        FAIL() << "keeping must fail";
    } catch (const std::runtime_error& e) {
        // The error text must name the failed folder's path.
        EXPECT_NE(std::string(e.what()).find((dir / "failed").string()), std::string::npos) << e.what();
    }
    // After the failure the recording is still in pending with its contents intact.
    EXPECT_EQ(read_file(dir / "pending" / "r.wav"), "RIFF");

    // A folder that refuses new files: nothing reserved stays behind either.
    fs::remove(dir / "failed");
    fs::create_directories(dir / "failed");
    // Read and search but no write: the folder exists, yet no new entry can be made in it.
    fs::permissions(dir / "failed", fs::perms::owner_read | fs::perms::owner_exec);
    // Root bypasses directory permission bits, so the refusal cannot be provoked there and the
    // check is skipped.
    if (::geteuid() != 0) {
        EXPECT_THROW(keep_recording(dir / "pending" / "r.wav", dir / "failed", 1'700'000'000), std::runtime_error);
        EXPECT_TRUE(fs::exists(dir / "pending" / "r.wav"));
    }
    // Write permission comes back so the folder can be removed later; the empty listing then shows
    // the failed keep left no reserved name behind.
    fs::permissions(dir / "failed", fs::perms::owner_all);
    EXPECT_TRUE(names(dir / "failed").empty());
}

// /dev/shm is another file system on Linux: the copy path with its flush, and the source kept
// until the copy is complete.
TEST(Recordings, KeepAcrossFileSystemsCopiesThenRemoves) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system here";
    TempDir dir;
    // The process id keeps concurrent runs from sharing one file name.
    const fs::path source = fs::path("/dev/shm") / ("voxlet-keep-" + std::to_string(::getpid()) + ".wav");
    write_file(source, std::string(200'000, 'w'));
    struct stat a {}, b {};
    ::stat("/dev/shm", &a);
    ::stat(dir.path().c_str(), &b);
    // Equal st_dev means one file system, where a plain rename would succeed and the copy path
    // would not run; the source is removed by hand because it lies outside the temporary folder.
    if (a.st_dev == b.st_dev) {
        fs::remove(source);
        GTEST_SKIP() << "the temporary folder is on /dev/shm's file system";
    }
    const fs::path kept = keep_recording(source, dir / "failed", 1'700'000'000);
    // After a cross-device keep the source is gone and the copy has every one of its 200,000
    // bytes.
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(fs::file_size(kept), 200'000u);
}

TEST(Recordings, RecoveryMovesEveryRecordingNamedByItsTime) {
    TempDir dir;
    // A pending folder that does not exist gives an empty result, not an error.
    EXPECT_TRUE(recover_pending(dir / "pending", dir / "failed").kept.empty());  // no folder: nothing
    write_file(dir / "pending" / "voxlet-aaaaaa.wav", "one");
    write_file(dir / "pending" / "voxlet-bbbbbb.wav", "two");
    // Only the two wav files count as recordings; the text file must stay in pending.
    write_file(dir / "pending" / "notes.txt", "not a recording");
    // Five hours back makes the recording time clearly differ from the time of the recovery.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(5);
    fs::last_write_time(dir / "pending" / "voxlet-aaaaaa.wav", when);
    fs::last_write_time(dir / "pending" / "voxlet-bbbbbb.wav", when);
    const Recovery r = recover_pending(dir / "pending", dir / "failed");
    EXPECT_EQ(r.kept.size(), 2u);
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(names(dir / "pending"), std::vector<std::string>{"notes.txt"});
    const auto kept = names(dir / "failed");
    ASSERT_EQ(kept.size(), 2u);
    // Both carry the same second, five hours ago, not the time of the recovery.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::file_clock::to_sys(when).time_since_epoch())
                          .count();
    // The file time is converted to system time and cut to whole seconds, the same input
    // failed_recording_name takes here for the expected base name.
    const std::string name = failed_recording_name(static_cast<double>(secs), 1);
    EXPECT_EQ(kept[1], name);
    // Both files carry one second, so one gets -2; sorted, it comes first because '-' sorts before
    // '.'. Its name is the base name minus the four characters of .wav, plus -2.wav.
    EXPECT_EQ(kept[0], name.substr(0, name.size() - 4) + "-2.wav");
}

TEST(RecordingClaim, OneHolderAcrossProcessesFreedByDeathAndFollowsARename) {
    TempDir dir;
    const fs::path wav = dir / "a.wav";
    write_file(wav, "RIFF");
    {
        // A second take in the same process fails, so a claim is not shared within a process.
        std::optional<RecordingClaim> mine = RecordingClaim::take(wav);
        ASSERT_TRUE(mine);
        EXPECT_FALSE(RecordingClaim::take(wav));  // a second open of the same file, same process
        // The claim follows the file itself through a rename: the new path is still held.
        const fs::path moved = dir / "b.wav";
        fs::rename(wav, moved);
        EXPECT_FALSE(RecordingClaim::take(moved));
        // Renamed back so the later steps find the file at its first path; leaving this scope
        // drops the claim.
        fs::rename(moved, wav);
    }
    // Another process holds it, then dies without letting go by itself.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    // The child takes the claim, reports y or n through the pipe and then waits in pause until
    // killed, so it never lets go by itself.
    if (child == 0) {
        std::optional<RecordingClaim> theirs = RecordingClaim::take(wav);
        const char c = theirs ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // 'y' also proves the claim held in the block above was released when it went out of scope.
    EXPECT_EQ(c, 'y');
    EXPECT_FALSE(RecordingClaim::take(wav));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // SIGKILL followed by waitpid makes sure the child has fully exited; its death alone frees the
    // claim, so taking it again succeeds.
    std::optional<RecordingClaim> after = RecordingClaim::take(wav);
    ASSERT_TRUE(after);
    EXPECT_TRUE(fs::exists(wav));  // nothing lost
}

TEST(RecordingClaim, TheHolderRemovesTheFileBeforeLettingGo) {
    TempDir dir;
    const fs::path wav = dir / "a.wav";
    write_file(wav, "RIFF");
    std::optional<RecordingClaim> first = RecordingClaim::take(wav);
    ASSERT_TRUE(first);
    // The file is deleted while the claim is still held; after the release there is no file for a
    // second take to find, so take returns nothing.
    ASSERT_TRUE(first->remove(wav));
    EXPECT_FALSE(fs::exists(wav));
    first.reset();
    EXPECT_FALSE(RecordingClaim::take(wav));  // nothing left to recognise twice
}

}  // namespace
}  // namespace murmel
