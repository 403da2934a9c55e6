/*
 * Encodes raw little-endian 16-bit mono samples into a complete FLAC stream held in a string. The
 * samples may be split across pieces at any byte. encode_flac sets up a libFLAC stream encoder and
 * feeds it samples in blocks of 4096. The encoder passes its output to on_write, which writes into
 * a Sink at its cursor. At finish, on_seek and on_tell let the encoder move that cursor back to
 * rewrite the header. Any libFLAC failure becomes a std::runtime_error through fail.
 */
#include "murmel/recorder/flac.h"

#include <FLAC/stream_encoder.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "murmel/recorder/recorder.h"

namespace murmel {
namespace {

// Frees the encoder through libFLAC when the unique_ptr goes out of scope, including when fail
// throws partway through.
struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
using Encoder = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

// The encoded stream in memory; libFLAC seeks back to the start to rewrite STREAMINFO at the end.
struct Sink {
    std::string bytes;
    // The write cursor, which can sit below bytes.size() after a seek, so that later writes
    // overwrite in place instead of appending.
    std::size_t at = 0;
};

FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t n,
                                        uint32_t, uint32_t, void* user) noexcept {
    auto* sink = static_cast<Sink*>(user);
    try {
        // The string grows only when a write runs past its end. resize may throw, and nothing may
        // escape a noexcept callback, so a throw becomes a fatal write status.
        if (sink->at + n > sink->bytes.size()) sink->bytes.resize(sink->at + n);
    } catch (...) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    std::memcpy(sink->bytes.data() + sink->at, buffer, n);
    sink->at += n;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* user) noexcept {
    auto* sink = static_cast<Sink*>(user);
    // An offset equal to size() is the end of the stream and allowed; anything past what was
    // written is refused.
    if (offset > sink->bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    sink->at = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* user) noexcept {
    *offset = static_cast<const Sink*>(user)->at;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Appends libFLAC's name for the encoder's current state, so the message gives the cause as well
// as the step.
[[noreturn]] void fail(FLAC__StreamEncoder* e, const char* what) {
    throw std::runtime_error(std::string("FLAC: ") + what + ": " +
                             FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)]);
}

}  // namespace

std::string encode_flac(std::span<const std::span<const char>> pieces, unsigned level) {
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    // Two bytes per sample, so 32001 bytes give 16000 samples; the odd byte is dropped here just
    // as the loop below never pushes it.
    const std::size_t samples = total / 2;

    Encoder encoder(FLAC__stream_encoder_new());
    if (!encoder) throw std::bad_alloc();
    FLAC__StreamEncoder* e = encoder.get();
    FLAC__stream_encoder_set_channels(e, 1);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, SAMPLE_RATE);
    FLAC__stream_encoder_set_compression_level(e, level);
    // Set before init; it equals the number of samples pushed below.
    FLAC__stream_encoder_set_total_samples_estimate(e, samples);

    Sink sink;
    sink.bytes.reserve(total / 2 + 8192);  // speech compresses to about half
    // No read callback is given. The sink is called into until finish returns, so it must live
    // until then.
    if (FLAC__stream_encoder_init_stream(e, &on_write, &on_seek, &on_tell, nullptr, &sink) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        fail(e, "cannot start the encoder");

    // Samples go in blocks; a sample split between two pieces is joined through `pending`.
    constexpr std::size_t BLOCK = 4096;
    std::array<FLAC__int32, BLOCK> block{};
    std::size_t filled = 0;
    int pending = -1;  // the low byte of a sample whose high byte is in the next piece
    auto push = [&](std::uint8_t lo, std::uint8_t hi) {
        // Joins the bytes little-endian and reads the 16 bits as signed: lo 0x34 and hi 0xFF give
        // 0xFF34, which is -204.
        block[filled++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
        if (filled == BLOCK) {
            // With one channel, interleaved and per-channel sample counts are the same.
            if (!FLAC__stream_encoder_process_interleaved(e, block.data(), BLOCK)) fail(e, "encoding failed");
            filled = 0;
        }
    };
    for (const auto& piece : pieces) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(piece.data());
        std::size_t i = 0;
        const std::size_t n = piece.size();
        // The first byte of this piece completes the previous piece's leftover sample. An empty
        // piece leaves pending set, so the join waits for the next non-empty piece.
        if (pending >= 0 && n > 0) {
            push(static_cast<std::uint8_t>(pending), p[0]);
            pending = -1;
            i = 1;
        }
        // A 5-byte piece starting at i = 0 pushes 2 samples, and its byte 4 becomes pending.
        for (; i + 1 < n; i += 2) push(p[i], p[i + 1]);
        if (i < n) pending = p[i];
    }
    // Flushes the partly filled last block; a byte still pending here is never encoded.
    if (filled > 0 &&
        !FLAC__stream_encoder_process_interleaved(e, block.data(), static_cast<std::uint32_t>(filled)))
        fail(e, "encoding failed");
    // finish encodes what the encoder still holds and, through on_seek, rewrites the header at the
    // start of sink.bytes.
    if (!FLAC__stream_encoder_finish(e)) fail(e, "cannot finish the stream");
    return std::move(sink.bytes);
}

}  // namespace murmel
