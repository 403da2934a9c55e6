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
        bool packaged;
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
        EXPECT_EQ(p.packaged, c.packaged);
        EXPECT_EQ(p.base_dir, c.base);
        EXPECT_EQ(p.data_dir, c.data);
    }
    EXPECT_EQ(murmel::resolve_paths(dev, Os::linux_like, env_of({{"HOME", "/home/u"}}), src).secrets_path,
              "/home/u/Basalt Project/.secrets.env");
}

TEST(Paths, RealExecutableInTheBuildTreeIsDevelopmentMode) {
    const Paths p = murmel::resolve_paths(fs::path(VOXLET_TEST_BINARY_DIR) / "murmel/app/voxlet");
    EXPECT_FALSE(p.packaged);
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
        paths_.packaged = true;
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

TEST_F(PrepareDataDir, FirstRunCopiesBothForTheUserAloneLaterRunsKeepEdits) {
    murmel::prepare_data_dir(paths_);
    EXPECT_EQ(read_file(paths_.config_path()), "correction: true\n");
    EXPECT_EQ(read_file(paths_.dictionary_path()), "terms:\n");
    EXPECT_EQ(mode_of(paths_.data_dir), 0700u);
    EXPECT_EQ(mode_of(paths_.config_path()), 0600u);
    EXPECT_EQ(mode_of(paths_.dictionary_path()), 0600u);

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

TEST_F(PrepareDataDir, ExistingFilesAreTightenedNeverLoosened) {
    fs::create_directories(paths_.failed_dir());
    write_file(paths_.config_path(), "correction: false\n");
    write_file(paths_.dictionary_path(), "terms:\n");
    write_file(paths_.history_path(), "{}\n");
    write_file(paths_.log_path(), "line\n");
    write_file(paths_.failed_dir() / "20250101-000000.wav", "RIFF");
    const std::vector<std::pair<fs::path, unsigned>> before_after = {
        {paths_.data_dir, 0700u},          {paths_.failed_dir(), 0700u},
        {paths_.config_path(), 0600u},     {paths_.dictionary_path(), 0600u},
        {paths_.history_path(), 0600u},    {paths_.log_path(), 0600u},
        {paths_.failed_dir() / "20250101-000000.wav", 0600u}};
    for (const auto& [path, mode] : before_after) fs::permissions(path, fs::perms(fs::is_directory(path) ? 0755 : 0644));
    write_file(paths_.env_path(), "GROQ_API_KEY_1=gsk_x\n");
    fs::permissions(paths_.env_path(), fs::perms(0644));

    murmel::prepare_data_dir(paths_);
    for (const auto& [path, mode] : before_after) EXPECT_EQ(mode_of(path), mode) << path;
    EXPECT_EQ(mode_of(paths_.env_path()), 0644u) << "key files are reported, not changed";

    // Tighter modes than the program's own stay as they are.
    fs::permissions(paths_.config_path(), fs::perms(0400));
    fs::permissions(paths_.data_dir, fs::perms(0500));
    murmel::prepare_data_dir(paths_);
    EXPECT_EQ(mode_of(paths_.config_path()), 0400u);
    EXPECT_EQ(mode_of(paths_.data_dir), 0500u);
    fs::permissions(paths_.data_dir, fs::perms(0700));
}

TEST_F(PrepareDataDir, KeyFilesReadableByOthersAreNamedOnce) {
    paths_.secrets_path = dir_ / "home/Basalt Project/.secrets.env";
    murmel::prepare_data_dir(paths_);
    EXPECT_THAT(murmel::loose_key_files(paths_), ::testing::IsEmpty()) << "missing files are fine";
    write_file(paths_.env_path(), "GROQ_API_KEY_1=gsk_x\n");
    write_file(paths_.secrets_path, "GROQ_API_KEY_2=gsk_y\n");
    fs::permissions(paths_.env_path(), fs::perms(0600));
    fs::permissions(paths_.secrets_path, fs::perms(0600));
    EXPECT_THAT(murmel::loose_key_files(paths_), ::testing::IsEmpty());

    fs::permissions(paths_.env_path(), fs::perms(0640));
    fs::permissions(paths_.secrets_path, fs::perms(0604));
    const auto loose = murmel::loose_key_files(paths_);
    ASSERT_EQ(loose.size(), 2u);
    EXPECT_EQ(loose[0].file, paths_.env_path());
    EXPECT_EQ(loose[0].mode, 0640u);
    EXPECT_EQ(loose[1].file, paths_.secrets_path);
    EXPECT_EQ(loose[1].mode, 0604u);
    fs::permissions(paths_.env_path(), fs::perms(0620));  // writable, not readable: no notice
    fs::permissions(paths_.secrets_path, fs::perms(0600));
    EXPECT_THAT(murmel::loose_key_files(paths_), ::testing::IsEmpty());
}

TEST_F(PrepareDataDir, DevelopmentModeCreatesNothing) {
    paths_.packaged = false;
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
