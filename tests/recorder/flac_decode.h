/*
 * Decodes a FLAC byte string in memory with libFLAC's stream decoder, through callbacks that share
 * one State. The read callback feeds bytes from the string, the metadata callback copies the
 * STREAMINFO fields, and the write callback appends each frame's first-channel samples as 16-bit
 * values. MD5 checking is turned on before init, so ok becomes true only when the whole stream
 * decodes and finish() also succeeds.
 */
#pragma once
// Decodes a FLAC stream held in memory with libFLAC, for checking what the encoder wrote.

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace murmel::test {

// STREAMINFO fills the header fields and the write callback fills samples; ok stays false unless
// decoding and the checksum check both succeed.
struct DecodedFlac {
    bool ok = false;
    unsigned channels = 0, bits = 0, rate = 0;
    std::uint64_t total_samples = 0;  ///< as STREAMINFO says
    bool has_md5 = false;
    std::vector<char> samples;  ///< 16-bit little-endian, as the WAV data chunk holds them
};

inline DecodedFlac decode_flac(const std::string& bytes) {
    struct State {
        const std::string& in;
        std::size_t at = 0;
        DecodedFlac out;
    } state{bytes};
    // Copies at most the *n bytes the decoder asks for and moves the cursor on; with nothing left
    // it sets *n to 0 and reports end of stream.
    auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* n, void* user) {
        auto* s = static_cast<State*>(user);
        const std::size_t left = s->in.size() - s->at;
        if (left == 0) {
            *n = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        *n = std::min(*n, left);
        std::memcpy(buffer, s->in.data() + s->at, *n);
        s->at += *n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    // Only channel 0 is read and each value is narrowed to int16, which is exact for the mono
    // 16-bit streams the tests expect; bytes are copied in host order.
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                    void* user) {
        auto* s = static_cast<State*>(user);
        for (unsigned i = 0; i < frame->header.blocksize; ++i) {
            const auto v = static_cast<std::int16_t>(buffer[0][i]);
            char b[2];
            std::memcpy(b, &v, 2);
            s->out.samples.insert(s->out.samples.end(), b, b + 2);
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* user) {
        auto* s = static_cast<State*>(user);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
        const auto& info = m->data.stream_info;
        s->out.channels = info.channels;
        s->out.bits = info.bits_per_sample;
        s->out.rate = info.sample_rate;
        s->out.total_samples = info.total_samples;
        // has_md5 becomes true as soon as any byte of the signature is nonzero.
        for (unsigned char c : info.md5sum) s->out.has_md5 = s->out.has_md5 || c != 0;
    };
    // Records nothing: the result rests on the return values of process_until_end_of_stream and
    // finish.
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    // The deleter frees the decoder on every return path, including a failed init.
    std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> d(FLAC__stream_decoder_new(),
                                                                           &FLAC__stream_decoder_delete);
    FLAC__stream_decoder_set_md5_checking(d.get(), true);
    // If init fails, the result comes back with ok false and all fields empty.
    if (FLAC__stream_decoder_init_stream(d.get(), read, nullptr, nullptr, nullptr, nullptr, write, metadata,
                                         error, &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return state.out;
    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(d.get());
    // finish() checks the MD5 of the decoded samples against STREAMINFO's.
    state.out.ok = decoded && FLAC__stream_decoder_finish(d.get());
    return state.out;
}

}  // namespace murmel::test
