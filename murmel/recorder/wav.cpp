/*
 * Writes and reads PCM WAV files. wav_header builds the little-endian header for 16 kHz mono
 * 16-bit samples; write_wav_in writes it and then the pieces into a new uniquely named file, syncs
 * it and deletes it on any failure; read_wav loads a whole file and walks its chunks up to the
 * first data chunk that follows a fmt chunk.
 */
#include "murmel/recorder/wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "murmel/recorder/recorder.h"

namespace murmel {
namespace {

// A four-character chunk tag, without its terminating zero.
void _put_tag(char* at, std::string_view tag) { std::copy_n(tag.data(), 4, at); }

// Little-endian: the low byte first.
void _put16(char* at, std::uint16_t v) {
    at[0] = static_cast<char>(v & 0xFF);
    at[1] = static_cast<char>(v >> 8);
}

void _put32(char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Each byte is cast to unsigned char before shifting so that bytes of 0x80 and above are not
// sign-extended: bytes 0x10, 0x80 give 0x8010.
std::uint16_t _get16(const char* at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1])
                                                                              << 8);
}

std::uint32_t _get32(const char* at) {
    std::uint32_t v = 0;
    // Built from the most significant byte, at[3], down: bytes 01 00 00 00 give 1.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(at[i]);
    return v;
}

// Writes all of [p, p + n) to fd; false with errno set on failure.
bool _write_all(int fd, const char* p, std::size_t n) {
    // write may write fewer bytes than asked, so it loops; an interrupted write is retried.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

std::array<char, WAV_HEADER_BYTES> wav_header(std::uint32_t data_bytes) {
    std::array<char, WAV_HEADER_BYTES> h{};
    char* p = h.data();
    _put_tag(p, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data, so
    // 32000 data bytes give 32036.
    _put32(p + 4, 36 + data_bytes);
    _put_tag(p + 8, "WAVE");
    _put_tag(p + 12, "fmt ");
    _put32(p + 16, 16);
    _put16(p + 20, 1);  // PCM
    _put16(p + 22, 1);  // channels
    _put32(p + 24, SAMPLE_RATE);
    // 16000 samples per second times 2 bytes for one channel.
    _put32(p + 28, BYTES_PER_SECOND);
    _put16(p + 32, 2);   // block alignment
    _put16(p + 34, 16);  // bits per sample
    _put_tag(p + 36, "data");
    _put32(p + 40, data_bytes);
    return h;
}

std::filesystem::path write_wav_in(const std::filesystem::path& dir, std::span<const std::span<const char>> pieces) {
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    // Keeps 36 + total within the 32-bit RIFF size field.
    if (total > std::numeric_limits<std::uint32_t>::max() - 36)
        throw std::length_error("recording too long for a WAV file");

    // mkstemps replaces the six X's in `name` itself and keeps the 4-character ".wav" suffix.
    std::string name = (dir / "voxlet-XXXXXX.wav").string();
    const int fd = ::mkstemps(name.data(), 4);  // mode 0600, unique, never replaces a file
    if (fd < 0) throw std::system_error(errno, std::generic_category(), name);

    const auto header = wav_header(static_cast<std::uint32_t>(total));
    bool ok = _write_all(fd, header.data(), header.size());
    for (std::size_t k = 0; ok && k < pieces.size(); ++k)
        ok = _write_all(fd, pieces[k].data(), pieces[k].size());
    // On the disk before anyone relies on it: a recording must survive a power cut.
    if (ok) ok = ::fsync(fd) == 0;
    // errno is taken before close can change it; a failing close is reported only when everything
    // before it succeeded.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(name.c_str());  // nobody can use a half-written recording
        throw std::system_error(error, std::generic_category(), name);
    }
    return name;
}

WavFile read_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("не удаётся открыть " + path.string());
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("не удаётся прочитать " + path.string());
    const auto fail = [&](const char* what) { return std::runtime_error(path.string() + ": " + what); };
    // At least the 12-byte RIFF/WAVE preamble is required.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw fail("не файл WAV");

    WavFile wav;
    bool have_fmt = false;
    std::size_t at = 12;
    // Each chunk needs an 8-byte header: its tag and a 32-bit size.
    while (at + 8 <= bytes.size()) {
        const char* chunk = bytes.data() + at;
        const std::size_t size = _get32(chunk + 4);
        const std::size_t body = at + 8;
        // Compared with the bytes left after the header, so the check cannot overflow as at + size
        // might.
        if (size > bytes.size() - body) throw fail("файл WAV обрезан");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Bytes of a fmt chunk beyond the first 16 are ignored.
            if (size < 16) throw fail("неверный блок fmt");
            const char* f = bytes.data() + body;
            wav.format = _get16(f);
            wav.channels = _get16(f + 2);
            wav.sample_rate = _get32(f + 4);
            wav.byte_rate = _get32(f + 8);
            wav.block_align = _get16(f + 12);
            wav.bits_per_sample = _get16(f + 14);
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt) throw fail("блок data раньше блока fmt");
            wav.data_offset = body;
            wav.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                            bytes.begin() + static_cast<std::ptrdiff_t>(body + size));
            // Returns at the first data chunk; any chunks after it are not read.
            return wav;
        }
        at = body + size + (size & 1);  // chunks are padded to an even length
    }
    // Running out of chunks fails, naming the chunk that was not found.
    throw fail(have_fmt ? "нет блока data" : "нет блока fmt");
}

}  // namespace murmel
