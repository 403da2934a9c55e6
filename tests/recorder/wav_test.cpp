/*
 * Checks the 44-byte header that wav_header builds. Checks that write_wav_in puts a 0600 file with
 * a fresh name in the given folder and removes it when a write fails. Checks that read_wav walks
 * RIFF chunks, skipping unknown ones, and throws on broken or missing files.
 */
#include "murmel/recorder/wav.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(Wav, HeaderIsTheCanonical44Bytes) {
    const auto h = wav_header(6);
    // The size fields follow the data length: 42 at byte 4 is 36 plus the 6 data bytes, and 6 sits
    // at byte 40.
    const unsigned char expected[44] = {'R', 'I', 'F',  'F',  42,  0,   0,    0,    'W', 'A', 'V',
                                        'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                        1,   0,   0x80, 0x3E, 0,   0,   0x00, 0x7D, 0,   0,   2,
                                        0,   16,  0,    'd',  'a', 't', 'a',  6,    0,   0,   0};
    EXPECT_EQ(0, std::memcmp(h.data(), expected, 44));
    const auto big = wav_header(0x01020304);
    // 0x01020304 + 36 = 0x01020328, written least significant byte first.
    EXPECT_EQ(0, std::memcmp(big.data() + 4, "\x28\x03\x02\x01", 4));
    EXPECT_EQ(0, std::memcmp(big.data() + 40, "\x04\x03\x02\x01", 4));
}

TEST(Wav, FileInTheGivenFolderPrivateAndReadableBack) {
    murmel::testing::TempDir dir;
    const std::string a = "abcd", b = "ef";
    // The pieces are written back to back as one data chunk of six bytes.
    const std::span<const char> pieces[] = {a, b};
    const fs::path one = write_wav_in(dir.path(), pieces);
    const fs::path two = write_wav_in(dir.path(), pieces);

    // Each call creates a new file, so the same pieces give two paths.
    EXPECT_NE(one, two);
    EXPECT_EQ(one.parent_path(), dir.path());
    EXPECT_EQ(one.extension(), ".wav");
    struct stat st {};
    ASSERT_EQ(0, ::stat(one.c_str(), &st));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::file_size(one), 44u + 6u);

    const WavFile wav = read_wav(one);
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sample_rate, 16000u);
    EXPECT_EQ(wav.byte_rate, 32000u);
    EXPECT_EQ(wav.block_align, 2);
    EXPECT_EQ(wav.bits_per_sample, 16);
    EXPECT_EQ(wav.data_offset, 44u);
    EXPECT_EQ(std::string(wav.data.begin(), wav.data.end()), "abcdef");
}

TEST(Wav, CreateFailureNamesThePath) {
    const std::string a = "abcd";
    const std::span<const char> pieces[] = {a};
    try {
        write_wav_in("/nonexistent/voxlet-test", pieces);
        FAIL() << "expected a failure";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/voxlet-test"), std::string::npos) << e.what();
    }
}

// A write that fails half-way (here: the file size limit) leaves no file behind.
TEST(Wav, PartlyWrittenFileIsRemoved) {
    murmel::testing::TempDir dir;
    const std::string big(100000, 'x');
    const std::span<const char> pieces[] = {big};
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // 100000 bytes cannot fit under a 4096-byte limit, so the write stops partway.
    EXPECT_THROW(write_wav_in(dir.path(), pieces), std::system_error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Wav, ReadsChunkLayoutsAndRejectsBrokenFiles) {
    murmel::testing::TempDir dir;
    const auto file = [&](const std::string& name, const std::string& bytes) {
        const fs::path p = dir.path() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    };
    const auto h = wav_header(4);
    const std::string fmt(h.data() + 12, h.data() + 36);
    const std::string riff = "RIFF\x30\0\0\0WAVE"s;
    // A LIST chunk of odd length (padded) before "data".
    const fs::path listed = file("list.wav", riff + fmt + "LIST\x03\0\0\0abc\0"s + "data\x04\0\0\0wxyz"s);
    const WavFile wav = read_wav(listed);
    EXPECT_EQ(std::string(wav.data.begin(), wav.data.end()), "wxyz");
    EXPECT_EQ(wav.data_offset, 56u);

    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"text", "hello world, not audio"},
             {"no fmt", riff + "data\x04\0\0\0wxyz"s},
             {"cut data", riff + fmt + "data\x10\0\0\0wxyz"s},
             {"no data", riff + fmt},
         }) {
        EXPECT_THROW(read_wav(file("bad.wav", bytes)), std::runtime_error) << name;
    }
    EXPECT_THROW(read_wav(dir.path() / "missing.wav"), std::runtime_error);
}

}  // namespace
}  // namespace murmel
