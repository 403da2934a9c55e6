#include "murmel/pipeline/paths.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using murmel::Os;
using murmel::Paths;
using murmel::testing::read_file;
using murmel::testing::TempDir;
using murmel::testing::write_file;
using ::testing::HasSubstr;

murmel::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
        if (auto it = vars.find(name); it != vars.end()) return it->second;
        return std::nullopt;
    };
}

TEST(Paths, ModesAndDataFolders) {
    TempDir dir;
    const fs::path src = "/src/voxlet/murmel";
    // An installed Linux prefix and a macOS bundle, each with its resource folder.
    fs::create_directories(dir / "prefix/bin");
    fs::create_directories(dir / "prefix/share/voxlet");
    fs::create_directories(dir / "Voxlet.app/Contents/MacOS");
    fs::create_directories(dir / "Voxlet.app/Contents/Resources");
    const fs::path installed = dir / "prefix/bin/voxlet";
    const fs::path bundle = dir / "Voxlet.app/Contents/MacOS/Voxlet";
    const fs::path dev = dir / "build/dev/murmel/app/voxlet";

    struct Case {
        fs::path exe;
        Os os;
        std::map<std::string, std::string> env;
        bool frozen;
        fs::path base, data;
    };
    const std::vector<Case> cases = {
        {dev, Os::linux_like, {{"HOME", "/home/u"}}, false, src, src},
        {dev, Os::mac, {{"HOME", "/Users/u"}}, false, src, src},
        {installed,
         Os::linux_like,
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}},
         true,
         dir / "prefix/share/voxlet",
         "/cfg/Voxlet"},
        {installed,
         Os::linux_like,
         {{"HOME", "/home/u"}},
         true,
         dir / "prefix/share/voxlet",
         "/home/u/.config/Voxlet"},
        // XDG: empty or relative values are ignored.
        {installed,
         Os::linux_like,
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel"}},
         true,
         dir / "prefix/share/voxlet",
         "/home/u/.config/Voxlet"},
        {installed,
         Os::linux_like,
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}},
         true,
         dir / "prefix/share/voxlet",
         "/home/u/.config/Voxlet"},
        {bundle,
         Os::mac,
         {{"HOME", "/Users/u"}},
         true,
         dir / "Voxlet.app/Contents/Resources",
         "/Users/u/Library/Application Support/Voxlet"},
    };
    for (const auto& c : cases) {
        const Paths p = murmel::resolve_paths(c.exe, c.os, env_of(c.env), src);
        SCOPED_TRACE(c.exe.string() + " " + c.data.string());
        EXPECT_EQ(p.frozen, c.frozen);
        EXPECT_EQ(p.base_dir, c.base);
        EXPECT_EQ(p.data_dir, c.data);
    }
    EXPECT_EQ(murmel::resolve_paths(dev, Os::linux_like, env_of({{"HOME", "/home/u"}}), src).secrets_path,
              "/home/u/Basalt Project/.secrets.env");
}

TEST(Paths, RealExecutableInTheBuildTreeIsDevelopmentMode) {
    const Paths p = murmel::resolve_paths(fs::path(VOXLET_TEST_BINARY_DIR) / "murmel/app/voxlet");
    EXPECT_FALSE(p.frozen);
    EXPECT_EQ(p.base_dir, fs::path(VOXLET_TEST_SOURCE_DIR) / "murmel");
    EXPECT_EQ(p.data_dir, p.base_dir);
    EXPECT_EQ(p.log_path(), p.base_dir / "murmel.log");
}

class PrepareDataDir : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir_ / "res/config.yaml", "correction: true\n");
        write_file(dir_ / "res/dictionary.yaml", "terms:\n");
        fs::permissions(dir_ / "res/config.yaml", fs::perms(0640));
        fs::permissions(dir_ / "res/dictionary.yaml", fs::perms(0604));
        paths_.frozen = true;
        paths_.base_dir = dir_ / "res";
        paths_.data_dir = dir_ / "home/.config/Voxlet";
    }
    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
    TempDir dir_;
    Paths paths_;
};

TEST_F(PrepareDataDir, FirstRunCopiesBothWithModesLaterRunsKeepEdits) {
    murmel::prepare_data_dir(paths_);
    EXPECT_EQ(read_file(paths_.config_path()), "correction: true\n");
    EXPECT_EQ(read_file(paths_.dictionary_path()), "terms:\n");
    EXPECT_EQ(mode_of(paths_.config_path()), 0640u);
    EXPECT_EQ(mode_of(paths_.dictionary_path()), 0604u);

    write_file(paths_.config_path(), "correction: false\n");
    write_file(paths_.dictionary_path(), "terms:\n  Mine: [мой]\n");
    murmel::prepare_data_dir(paths_);
    EXPECT_EQ(read_file(paths_.config_path()), "correction: false\n");
    EXPECT_EQ(read_file(paths_.dictionary_path()), "terms:\n  Mine: [мой]\n");

    fs::remove(paths_.dictionary_path());
    murmel::prepare_data_dir(paths_);
    EXPECT_EQ(read_file(paths_.dictionary_path()), "terms:\n");
    EXPECT_EQ(read_file(paths_.config_path()), "correction: false\n");
}

TEST_F(PrepareDataDir, DevelopmentModeCreatesNothing) {
    paths_.frozen = false;
    murmel::prepare_data_dir(paths_);
    EXPECT_FALSE(fs::exists(dir_ / "home"));
}

TEST_F(PrepareDataDir, FailuresSayWhat) {
    fs::remove(dir_ / "res/dictionary.yaml");
    try {
        murmel::prepare_data_dir(paths_);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr((dir_ / "res/dictionary.yaml").string() + " is missing"));
    }
    write_file(dir_ / "file", "");
    paths_.data_dir = dir_ / "file/Voxlet";  // a parent that is a file
    EXPECT_THROW(murmel::prepare_data_dir(paths_), std::runtime_error);
}

}  // namespace
