#pragma once
// A data folder in a temporary directory wired to the in-process fake service, and WAV files of
// a given audio length, for the recognition and command-line tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_service/fake_service.h"
#include "murmel/pipeline/paths.h"
#include "murmel/pipeline/service.h"
#include "murmel/recorder/wav.h"
#include "support/temp_dir.h"

namespace murmel::testing {

namespace fs = std::filesystem;

/// Writes a canonical 44-byte-header PCM WAV (16 kHz mono 16-bit) with `data_bytes` of audio.
inline void write_wav(const fs::path& path, std::uint32_t data_bytes) {
    const auto header = wav_header(data_bytes);
    std::string data(data_bytes, '\0');
    for (std::uint32_t i = 0; i < data_bytes; ++i) data[i] = static_cast<char>(i * 7 + 3);
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out << data;
}

/// A temporary data folder (config.yaml, dictionary.yaml, .env with one key) pointing at a
/// running fake service. Removed at the end.
class DataDir {
    TempDir temp_;  // first: made before and removed after everything below

public:
    DataDir() {
        service.start();
        write_config("");
        write_dictionary("terms:\n  Vercel: [версель, версел]\n  Docker:\n");
        write_file(dir / ".env", "GROQ_API_KEY_1=gsk_test1\n");
    }
    ~DataDir() { service.stop(); }

    /// config.yaml with the models and api_base, plus `extra` lines.
    void write_config(const std::string& extra, bool with_models = true,
                      const std::string& api_base = {}) {
        std::ofstream out(dir / "config.yaml");
        out << "api_base: " << (api_base.empty() ? service.base_url() : api_base) << "\n";
        if (with_models) out << "stt_model: whisper-test\nllm_model: chat-test\n";
        out << extra;
    }
    void write_dictionary(const std::string& content) { std::ofstream(dir / "dictionary.yaml") << content; }

    Paths paths() const {
        Paths p;
        p.packaged = false;
        p.base_dir = dir;
        p.data_dir = dir;
        p.secrets_path = dir / "no-secrets.env";
        return p;
    }

    /// Fast retries so failing requests do not slow the suite.
    static PostTiming fast_timing() {
        PostTiming t;
        t.retry_pause = std::chrono::milliseconds(1);
        t.deadline = std::chrono::milliseconds(5'000);
        return t;
    }

    std::vector<std::string> history() const { return read_lines(dir / "history.jsonl"); }

    const fs::path dir = temp_.path();
    voxlet::fake::FakeService service;
};

}  // namespace murmel::testing
