// The fake service itself: its defaults, its script, and the standalone executable.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "fake_service/fake_service.h"
#include "murmel/pipeline/http_client.h"
#include "support/temp_dir.h"

namespace voxlet::fake {
namespace {

using namespace std::chrono_literals;
using murmel::HttpClient;
using murmel::PostRequest;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Builds the header the fake reads its key from: bearer("gsk_ok") sends "Authorization: Bearer
// gsk_ok".
murmel::HttpHeaders bearer(const std::string& key) { return {{"Authorization", "Bearer " + key}}; }

// A chat request whose user message is the second entry of messages. The fake's default answer
// echoes this content, or only the part between the ---НАЧАЛО--- and ---КОНЕЦ--- markers when they
// are present.
PostRequest chat(const std::string& content) {
    PostRequest r;
    r.json_body = json{{"model", "m"},
                       {"messages", {{{"role", "system"}, {"content", "правила"}},
                                     {{"role", "user"}, {"content", content}}}}};
    return r;
}

// Reads choices[0].message.content from a chat answer. json::parse throws on a body that is not
// JSON, so use it only on a 200 answer.
std::string answer_text(const murmel::HttpResponse& r) {
    return json::parse(r.body)["choices"][0]["message"]["content"].get<std::string>();
}

// With accepted_keys set to "gsk_ok" only, that key gets the defaults. Another key and a request
// with no header both get 401. An unknown path gets 404 even with the accepted key.
TEST(FakeService, DefaultsForAcceptedAndOtherKeys) {
    FakeScript script;
    script.accepted_keys = {"gsk_ok"};
    FakeService fake(script);
    fake.start();
    HttpClient client(std::nullopt);
    // Any path prefix works, so api_base can point anywhere on the fake.
    const std::string base = "http://127.0.0.1:" + std::to_string(fake.port()) + "/some/prefix";

    EXPECT_EQ(client.get(base + "/models", bearer("gsk_ok")).status, 200);
    EXPECT_EQ(client.get(base + "/models", bearer("gsk_other")).status, 401);
    // An empty header list sends no key at all, which the fake also treats as not accepted.
    EXPECT_EQ(client.get(base + "/models", {}).status, 401);
    EXPECT_EQ(client.post(base + "/chat/completions", bearer("gsk_other"), chat("x")).status, 401);

    const auto echoed = client.post(base + "/chat/completions", bearer("gsk_ok"),
                                    chat("Транскрипция.\n---НАЧАЛО---\nпривет мир\n---КОНЕЦ---"));
    EXPECT_EQ(answer_text(echoed), "привет мир");
    // Without the markers, the whole user content comes back unchanged.
    EXPECT_EQ(answer_text(client.post(base + "/chat/completions", bearer("gsk_ok"), chat("без маркеров"))),
              "без маркеров");

    // A form with text fields only and no file part still gets the default transcript.
    PostRequest form;
    form.data = {{"model", "stt"}};
    const auto stt = client.post(base + "/audio/transcriptions", bearer("gsk_ok"), form);
    EXPECT_EQ(json::parse(stt.body)["text"], DEFAULT_TRANSCRIPT);
    EXPECT_EQ(client.get(base + "/elsewhere", bearer("gsk_ok")).status, 404);
}

// No accepted keys are configured, so every key gets the defaults unless the scripted answer
// matches. Traced: k1 on transcriptions gets 200 (wrong key), and k2 on chat gets 200 (wrong
// endpoint). The first k2 transcription gets 503 "busy", and the second gets 200 because times = 1
// is spent.
TEST(FakeService, ScriptedAnswersMatchEndpointKeyAndCount) {
    FakeService fake;
    FakeAnswer once;
    once.endpoint = "transcriptions";
    once.key = "k2";
    once.status = 503;
    once.body = "busy";
    once.times = 1;
    fake.add_answer(once);
    fake.start();
    HttpClient client(std::nullopt);
    const std::string url = fake.base_url() + "/audio/transcriptions";
    PostRequest form;
    form.data = {{"model", "m"}};
    EXPECT_EQ(client.post(url, bearer("k1"), form).status, 200);  // another key
    EXPECT_EQ(client.post(fake.base_url() + "/chat/completions", bearer("k2"), chat("x")).status, 200);
    const auto first = client.post(url, bearer("k2"), form);
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(first.body, "busy");
    EXPECT_EQ(client.post(url, bearer("k2"), form).status, 200);  // used up
}

// The standalone executable, as the end-to-end tests run it.
class FakeProcess {
public:
    // Forks and runs the standalone executable with its log, script and port file inside dir. It
    // accepts only "gsk_ok" and binds any free port, which it reports through the port file.
    explicit FakeProcess(const fs::path& dir) : dir_(dir) {
        const fs::path exe =
            fs::path(VOXLET_TEST_BINARY_DIR) / "tests" / "fake_service" / "voxlet-fake-service";
        pid_ = fork();
        // Child branch. execl returns only when it fails, and _exit(127) then ends the child
        // without running the parent's destructors or test teardown.
        if (pid_ == 0) {
            const std::string log = (dir / "requests.jsonl").string();
            const std::string script = (dir / "script.json").string();
            const std::string port = (dir / "port").string();
            execl(exe.c_str(), exe.c_str(), "--port", "0", "--log", log.c_str(), "--script",
                  script.c_str(), "--port-file", port.c_str(), "--accept-key", "gsk_ok", nullptr);
            _exit(127);
        }
        // Polls every 10 ms, at most 500 times (about five seconds), until the port file holds a
        // nonzero port. If it never does, port_ stays 0 and the caller's ASSERT_GT fails.
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream in(dir / "port");
            in >> port_;
        }
    }
    // Uses SIGKILL only when stop() was not called. waitpid reaps the child so no zombie is left.
    ~FakeProcess() {
        if (pid_ > 0 && !stopped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    // Sends SIGTERM, which the executable waits for before stopping the service. Returns its exit
    // code, or -1 when it ended by a signal instead.
    int stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        stopped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool stopped_ = false;
};

TEST(FakeServiceProcess, ServesLogsAndFollowsScriptChanges) {
    const murmel::testing::TempDir temp;
    const fs::path& dir = temp.path();
    // The script file is written before the process starts, so its transcript "первый" applies
    // from the first request.
    std::ofstream(dir / "script.json") << R"({"transcript": "первый"})";
    FakeProcess process(dir);
    ASSERT_GT(process.port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(process.port()) + "/openai/v1";
    // The client sits in an optional so it can be destroyed before stop(), closing its connection.
    std::optional<HttpClient> holder(std::in_place, std::nullopt);
    HttpClient& client = *holder;

    const fs::path wav = dir / "запись.wav";
    // A known size of 1234 bytes, so the logged file size can be checked exactly.
    std::ofstream(wav, std::ios::binary) << std::string(1234, 'x');
    PostRequest form;
    form.data = {{"model", "stt"}, {"temperature", "0"}};
    form.files = {{"file", wav, "запись.wav", "audio/wav"}};
    EXPECT_EQ(json::parse(client.post(base + "/audio/transcriptions", bearer("gsk_ok"), form).body)["text"],
              "первый");
    EXPECT_EQ(client.get(base + "/models", bearer("gsk_bad")).status, 401);

    // The script changes while the service runs.
    std::ofstream(dir / "script.json")
        << R"({"answers": [{"endpoint": "chat", "key": "gsk_ok", "status": 429, "body": "slow down"}]})";
    // The service re-reads the script file before this request because its content changed. The
    // scripted 429 therefore serves it.
    const auto limited = client.post(base + "/chat/completions", bearer("gsk_ok"), chat("x"));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body, "slow down");
    holder.reset();  // close the kept-alive connection: the service then stops at once
    EXPECT_EQ(process.stop(), 0);

    std::ifstream log(dir / "requests.jsonl");
    std::vector<json> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(json::parse(line));
    // One JSON line per request: the transcription, the rejected models call and the scripted
    // chat.
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0]["method"], "POST");
    EXPECT_EQ(lines[0]["path"], "/openai/v1/audio/transcriptions");
    EXPECT_EQ(lines[0]["key"], "gsk_ok");
    EXPECT_EQ(lines[0]["fields"], (json{{"model", "stt"}, {"temperature", "0"}}));
    EXPECT_EQ(lines[0]["files"], json::array({{{"field", "file"},
                                               {"filename", "запись.wav"},
                                               {"size", 1234},
                                               {"content_type", "audio/wav"}}}));
    // A rejected request is logged too, with the status it was answered.
    EXPECT_EQ(lines[1]["status"], 401);
    EXPECT_EQ(lines[2]["json"]["messages"][1]["content"], "x");
    EXPECT_EQ(lines[2]["status"], 429);
}

}  // namespace
}  // namespace voxlet::fake
