#include "murmel/app/core/instances.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/startup_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using murmel::KillOptions;
using murmel::testing::Child;
using murmel::testing::TempDir;
using ::testing::ElementsAre;

const std::string HELPER = STARTUP_HELPER;

TEST(Instances, OnlyTheProgramsOwnExecutableAsFirstWordMatches) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/home/u/voxlet/build/dev/murmel/app/voxlet", true},
        {"/home/u/My Projects/voxlet/build/murmel/app/voxlet", true},
        {"murmel/app/voxlet", true},
        {"/Applications/Voxlet.app/Contents/MacOS/Voxlet", true},
        {"/usr/local/bin/voxlet", true},
        {"voxlet", true},  // found through PATH
        {"/usr/bin/vim", false},
        {"vim", false},
        {"/x/murmel/app/main.cpp", false},
        {"/x/murmel/app", false},
        {"/usr/local/bin/voxlet-cli", false},
        {"/x/murmel/app/voxlet_test", false},
        {"/x/notmurmel/app/voxlet", false},
        {"/x/rebin/voxlet", false},
        {"/Applications/Voxlet.app/Contents/MacOS/VoxletHelper", false},
        {"", false},
    };
    for (const auto& [argv0, expected] : cases)
        EXPECT_EQ(murmel::is_instance_executable(argv0), expected) << argv0;
}

TEST(Instances, ProcessListSeesArgv0Exactly) {
    TempDir dir;
    const fs::path fake = dir / "with space/murmel/app/voxlet";
    fs::create_directories(fake.parent_path());
    fs::create_symlink(HELPER, fake);
    Child child({fake.string(), "term", "/x/murmel/app/main.cpp"});
    bool seen = false;
    for (const auto& p : murmel::list_processes())
        if (p.pid == child.pid()) {
            seen = true;
            EXPECT_EQ(p.argv0, fake.string());
            EXPECT_TRUE(murmel::is_instance_executable(p.argv0));
        }
    EXPECT_TRUE(seen);
}

// Real child processes stand in for other copies. They run as <temp>/murmel/app/voxlet (a link
// to the helper), and the test's matcher accepts exactly that path, so no real copy of the
// program on this machine is ever signalled.
class KillOtherInstances : public ::testing::Test {
protected:
    void SetUp() override {
        fake_ = dir_ / "murmel/app/voxlet";
        fs::create_directories(fake_.parent_path());
        fs::create_symlink(HELPER, fake_);
        options_.is_instance = [this](std::string_view argv0) { return argv0 == fake_.string(); };
        options_.pass_pause = 7ms;
        options_.term_wait = 7ms;
        options_.final_pause = 3ms;
    }

    std::vector<std::string> copy(const char* mode) const { return {fake_.string(), mode}; }

    TempDir dir_;
    fs::path fake_;
    KillOptions options_;
    std::vector<std::chrono::milliseconds> sleeps_;
};

TEST_F(KillOtherInstances, CopyEndingOnSigtermGetsOneSigtermAndNoSigkill) {
    Child copy1(copy("term"));
    Child own(copy("term"));                        // stands for this process
    Child decoy({HELPER, "term", fake_.string()});  // mentions the path only as an argument
    options_.own_pid = own.pid();
    options_.sleep = [&](std::chrono::milliseconds d) {
        sleeps_.push_back(d);
        // Like the real pause, give the signalled copy time to end.
        for (int i = 0; i < 200 && copy1.running(); ++i) std::this_thread::sleep_for(10ms);
    };
    murmel::kill_other_instances(options_);
    EXPECT_THAT(sleeps_, ElementsAre(7ms, 3ms));  // one pass, an empty second listing, the end
    EXPECT_EQ(copy1.wait_for_signal(), SIGTERM);
    EXPECT_TRUE(own.running());
    EXPECT_TRUE(decoy.running());
}

TEST_F(KillOtherInstances, CopyIgnoringSigtermGetsSigkillAfterThePause) {
    Child stubborn(copy("ignore"));
    options_.sleep = [&](std::chrono::milliseconds d) {
        sleeps_.push_back(d);
        std::this_thread::sleep_for(20ms);
    };
    murmel::kill_other_instances(options_);
    EXPECT_THAT(sleeps_, ElementsAre(7ms, 7ms, 3ms));
    EXPECT_EQ(stubborn.wait_for_signal(), SIGKILL);
}

TEST_F(KillOtherInstances, CopyIgnoringSigtermIsLookedAtUntilTheWaitIsOver) {
    Child stubborn(copy("ignore"));
    options_.term_wait = 20ms;
    options_.sleep = [&](std::chrono::milliseconds d) { sleeps_.push_back(d); };
    murmel::kill_other_instances(options_);
    // Three looks of 7 ms pass 20 ms; then SIGKILL, its pause, the end.
    EXPECT_THAT(sleeps_, ElementsAre(7ms, 7ms, 7ms, 7ms, 3ms));
    EXPECT_EQ(stubborn.wait_for_signal(), SIGKILL);
}

TEST_F(KillOtherInstances, NothingToStopStillPausesAtTheEnd) {
    options_.sleep = [&](std::chrono::milliseconds d) { sleeps_.push_back(d); };
    murmel::kill_other_instances(options_);
    EXPECT_THAT(sleeps_, ElementsAre(3ms));
}

TEST_F(KillOtherInstances, RealPausesAreHalfASecondAndAThird) {
    const KillOptions defaults;
    EXPECT_EQ(defaults.pass_pause, 500ms);
    EXPECT_EQ(defaults.term_wait, 3500ms);
    EXPECT_EQ(defaults.final_pause, 300ms);
    Child copy1(copy("term"));
    KillOptions real;
    real.is_instance = options_.is_instance;
    const auto start = std::chrono::steady_clock::now();
    murmel::kill_other_instances(real);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
    EXPECT_EQ(copy1.wait_for_signal(), SIGTERM);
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
