#include "murmel/app/core/instances.h"

#include <signal.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <thread>

#include "app/core/startup_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using murmel::testing::Child;
using murmel::testing::TempDir;

const std::string HELPER = STARTUP_HELPER;

TEST(Instances, OnlyTheProgramsOwnExecutablesMatch) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/home/u/voxlet/build/dev/murmel/app/voxlet", true},
        {"/home/u/My Projects/voxlet/build/murmel/app/voxlet", true},
        {"/Applications/Voxlet.app/Contents/MacOS/Voxlet", true},
        {"/usr/local/bin/voxlet", true},
        {"/usr/bin/vim", false},
        {"/x/murmel/app/main.cpp", false},
        {"/x/murmel/app", false},
        {"/usr/local/bin/voxlet-cli", false},
        {"/usr/local/bin/voxlet-notes", false},
        {"/x/murmel/app/voxlet_test", false},
        {"/x/notmurmel/app/voxlet", false},
        {"/x/rebin/voxlet", false},
        {"/Applications/Voxlet.app/Contents/MacOS/VoxletHelper", false},
        {"", false},
    };
    for (const auto& [executable, expected] : cases)
        EXPECT_EQ(murmel::is_instance_executable(executable), expected) << executable;
}

// Real child processes stand in for the running copy: the test helper copied to
// <temp>/murmel/app/voxlet, so that the system names it as the program's executable, holding the
// lock file of a temporary folder. No real copy of the program on this machine is ever involved.
class ReplaceRunningCopy : public ::testing::Test {
protected:
    ReplaceRunningCopy() {
        fs::create_directories(copy_.parent_path());
        fs::copy_file(HELPER, copy_);
        options_.ask_to_quit = [this] {
            ++asked_;
            return answer_();
        };
        options_.quit_wait = 5s;  // bounds a hang only: every case ends sooner or by the kill
    }

    std::vector<std::string> copy(const char* mode) const { return {copy_.string(), mode, lock_.string()}; }

    TempDir dir_;
    const fs::path copy_ = dir_ / "murmel/app/voxlet";
    const fs::path lock_ = dir_ / "voxlet.lock";
    murmel::ReplaceOptions options_;
    std::function<murmel::QuitAnswer()> answer_ = [] { return murmel::QuitAnswer::answered; };
    int asked_ = 0;
};

TEST_F(ReplaceRunningCopy, AFreeLockIsTakenAtOnceAndNamesThisProcess) {
    {
        auto lock = murmel::replace_running_copy(lock_, options_);
        ASSERT_TRUE(lock);
        EXPECT_EQ(asked_, 0);
        // Another process finds it taken. (Record locks never conflict within one process, and
        // reading the file here would let go of it: so a child looks, and the file is read after.)
        EXPECT_THROW(Child(copy("hold")), std::runtime_error);
        EXPECT_EQ(murmel::InstanceLock::named(lock_), getpid());
    }
    // Let go with the descriptor, as at the process's end: the next start takes it.
    Child next(copy("hold"));
    EXPECT_EQ(murmel::InstanceLock::holder(lock_), next.pid());
}

TEST_F(ReplaceRunningCopy, TheRunningCopyIsNamedByTheLockAndTheSystem) {
    Child running(copy("hold"));
    EXPECT_EQ(murmel::InstanceLock::holder(lock_), running.pid());
    EXPECT_EQ(murmel::InstanceLock::named(lock_), running.pid());
    EXPECT_TRUE(murmel::is_own_instance(running.pid()));
    EXPECT_FALSE(murmel::is_own_instance(getpid())) << "never this process";
    const auto info = murmel::process_info(running.pid());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->uid, getuid());
    EXPECT_EQ(info->executable, fs::canonical(copy_));
}

TEST_F(ReplaceRunningCopy, ACopyThatAnswersQuitsByItselfAndIsNotSignalled) {
    Child running(copy("hold"));
    // Its orderly quit, as the bus's Quit makes it: it ends a moment after answering.
    std::thread quitting;
    answer_ = [&] {
        quitting = std::thread([&] {
            std::this_thread::sleep_for(200ms);
            ::kill(running.pid(), SIGUSR1);
        });
        return murmel::QuitAnswer::answered;
    };
    const auto lock = murmel::replace_running_copy(lock_, options_);
    quitting.join();
    EXPECT_TRUE(lock);
    EXPECT_EQ(asked_, 1);
    EXPECT_EQ(running.wait_for_signal(), SIGUSR1) << "signalled by the new start";
    EXPECT_EQ(murmel::InstanceLock::named(lock_), getpid());
}

TEST_F(ReplaceRunningCopy, WithoutTheBusTheCopyGetsTheQuitSignal) {
    Child running(copy("hold"));
    answer_ = [] { return murmel::QuitAnswer::not_on_bus; };
    EXPECT_TRUE(murmel::replace_running_copy(lock_, options_));
    EXPECT_EQ(running.wait_for_signal(), SIGTERM);
}

TEST_F(ReplaceRunningCopy, ACopyThatHangsIsKilled) {
    struct Row {
        murmel::QuitAnswer answer;
        const char* why;
    };
    for (const Row& row : {Row{murmel::QuitAnswer::no_answer, "silent on the bus: killed without the wait"},
                           Row{murmel::QuitAnswer::answered, "answered but never ended: killed after the wait"},
                           Row{murmel::QuitAnswer::not_on_bus, "ignores the quit signal: killed after the wait"}}) {
        Child running(copy("hold-ignore"));
        answer_ = [&] { return row.answer; };
        // Silent on the bus means its loop does not run: no point waiting for it to quit.
        options_.quit_wait = row.answer == murmel::QuitAnswer::no_answer ? 60s : 300ms;
        EXPECT_TRUE(murmel::replace_running_copy(lock_, options_)) << row.why;
        EXPECT_EQ(running.wait_for_signal(), SIGKILL) << row.why;
        EXPECT_EQ(murmel::InstanceLock::named(lock_), getpid()) << row.why;
    }  // the lock went with the returned object: the next row's copy takes it
}

TEST_F(ReplaceRunningCopy, AnotherProgramHoldingTheFileIsNeverSignalled) {
    // Same user, "voxlet" in its name, the lock file's pid its own: still not the program.
    const fs::path stranger = dir_ / "bin/voxlet-notes";
    fs::create_directories(stranger.parent_path());
    fs::copy_file(HELPER, stranger);
    Child other({stranger.string(), "hold", lock_.string()});
    EXPECT_FALSE(murmel::replace_running_copy(lock_, options_));
    EXPECT_EQ(asked_, 0);
    EXPECT_TRUE(other.running());
}

TEST(RuntimeDir, WithoutXdgRuntimeDirAPrivateFolderOfThisUser) {
    TempDir dir;
    murmel::testing::ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
    murmel::testing::ScopedEnv tmp("TMPDIR", dir.path().c_str());
    const fs::path own = dir / ("voxlet-" + std::to_string(getuid()));
    EXPECT_EQ(murmel::runtime_dir(), own);
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(murmel::instance_lock_path(), own / "voxlet.lock");

    // Opened to others by someone: refused, never used.
    fs::permissions(own, fs::perms::others_all, fs::perm_options::add);
    EXPECT_THROW(murmel::runtime_dir(), std::runtime_error);
    fs::remove(own);
    fs::create_directory_symlink(dir.path(), own);  // a link planted in its place
    EXPECT_THROW(murmel::runtime_dir(), std::runtime_error);

    murmel::testing::ScopedEnv set("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(murmel::instance_lock_path(), fs::path("/run/user/4242/voxlet.lock"));
}

TEST(Restart, KeepsThePidAndDropsTheArguments) {
    TempDir dir;
    const fs::path out = dir / "starts.txt";
    const auto r = murmel::testing::run_process({HELPER, "restart", "--selfcheck", "x"},
                                                {{"VOXLET_HELPER_OUT", out.string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(murmel::testing::read_file(out));
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    const std::string pid = first.substr(0, first.find(' '));
    EXPECT_EQ(first, pid + " 4 " + HELPER + " restart --selfcheck x");
    EXPECT_EQ(second, pid + " 1 " + fs::canonical(HELPER).string());
}

}  // namespace
