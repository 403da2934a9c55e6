#pragma once
// A fake of the speech service for tests: serves <any prefix>/models, /audio/transcriptions and
// /chat/completions on loopback with answers scripted per endpoint and per key, and logs every
// request it receives (in memory, and optionally as JSON lines in a file).
//
// Defaults without a scripted answer: an accepted key gets 200 (the models list, the fixed
// transcript, or a correction echoing the text between the ---НАЧАЛО--- / ---КОНЕЦ--- markers);
// any other key gets 401. With no accepted keys configured every key is accepted.
//
// Threads: start/stop and the setters on the test's thread; handlers on the server's pool.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace voxlet::fake {

inline constexpr const char* DEFAULT_TRANSCRIPT = "Привет, это проверка связи.";

/// One scripted answer. The first answer that matches a request and has uses left serves it.
struct FakeAnswer {
    std::string endpoint;  ///< "models", "transcriptions", "chat", or empty for every endpoint
    std::string key;       ///< the API key it applies to, or empty for every key
    int status = 200;
    std::chrono::milliseconds delay{0};  ///< wait before answering
    std::optional<std::string> body;     ///< none: the endpoint's default body for the status
    std::string content_type = "application/json";
    int times = 0;  ///< how many requests it serves; 0 = all of them
    /// > 0: the body goes out one byte per interval (a server that trickles), after the delay.
    std::chrono::milliseconds trickle{0};

    static FakeAnswer from_json(const nlohmann::json& j);
};

struct FakeScript {
    std::vector<std::string> accepted_keys;  ///< empty: every key is accepted
    std::string transcript = DEFAULT_TRANSCRIPT;
    std::vector<FakeAnswer> answers;

    /// {"accepted_keys": [...], "transcript": "...", "answers": [{"endpoint": "chat",
    /// "key": "...", "status": 503, "delay_ms": 100, "body": "...", "content_type": "...",
    /// "times": 1, "trickle_ms": 1000}, ...]}; every member optional, an absent one keeps its value from `base`.
    /// Throws nlohmann::json::exception when malformed.
    static FakeScript from_json(const nlohmann::json& j, FakeScript base);
};

struct LoggedFile {
    std::string field;
    std::string filename;
    std::size_t size = 0;
    std::string content_type;
};

struct LoggedRequest {
    double t_ms = 0;  ///< milliseconds since the service started
    std::string method;
    std::string path;
    std::string endpoint;  ///< "models", "transcriptions", "chat" or "other"
    std::string key;       ///< the bearer key, empty when none was sent
    std::vector<std::pair<std::string, std::string>> fields;  ///< multipart text fields
    std::vector<LoggedFile> files;
    std::optional<nlohmann::json> json_body;
    std::string via;  ///< the Via header a proxy adds, empty when direct
    int status = 0;   ///< the status answered
    int client_port = 0;  ///< the client's end of the connection: equal ports, one connection
    std::chrono::steady_clock::time_point arrived;  ///< when the whole request had arrived

    nlohmann::json to_json() const;
};

/// The certificate and key of the HTTPS mode (see test_certificate.h).
struct FakeTls {
    std::filesystem::path cert_pem;
    std::filesystem::path key_pem;
};

class FakeService {
public:
    /// Plain HTTP, or HTTPS with `tls` (base_url() then says https).
    explicit FakeService(FakeScript script = {}, std::optional<FakeTls> tls = std::nullopt);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    /// Binds host:port (0 = any free port) and serves until stop(). Throws when it cannot bind.
    void start(const std::string& host = "127.0.0.1", int port = 0);
    /// Releases delayed handlers and stops serving.
    void stop();

    int port() const { return port_; }
    /// http(s)://host:port/openai/v1, the value for the api_base setting.
    std::string base_url() const;

    void set_script(FakeScript script);
    void add_answer(FakeAnswer answer);
    /// Reads the script from this file before each request (when its content changed); the
    /// file's members replace those of the script set in code.
    void set_script_file(std::filesystem::path path);
    /// Appends every request as one JSON line to this file.
    void set_log_file(std::filesystem::path path);
    /// Writes every uploaded file part into this folder as "<request number>-<file name>"
    /// (numbers from 1, three digits), so a test can check what was sent byte for byte.
    void set_upload_dir(std::filesystem::path path);

    std::vector<LoggedRequest> requests() const;
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::string host_;
    bool tls_ = false;
};

}  // namespace voxlet::fake
