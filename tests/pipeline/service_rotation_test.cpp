// The rotating sender against the in-process fake service, with time scaled down (set
// VOXLET_TEST_REAL_TIMING=1 to run the table at the program's real time-outs).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fake_service/fake_service.h"
#include "murmel/pipeline/http_client.h"
#include "murmel/pipeline/keys.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using voxlet::fake::FakeAnswer;
using voxlet::fake::FakeService;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

bool real_timing() {
    // Any non-empty value switches to real timing.
    const char* v = std::getenv("VOXLET_TEST_REAL_TIMING");
    return v && *v;
}

// The program's proportions at 1/50: deadline 1.2 s, pause 10 ms, read time-out 0.6 s.
PostTiming scaled_timing() {
    // Real timing uses the defaults unchanged; otherwise every value is the default divided by 50:
    // 60 s to 1200 ms, 500 ms to 10 ms, 30 s to 600 ms and 10 s to 200 ms.
    if (real_timing()) return PostTiming{};
    PostTiming t;
    t.deadline = 1200ms;
    t.retry_pause = 10ms;
    t.http = HttpTimeouts{200ms, 600ms, 600ms, 200ms};
    return t;
}

Strings logged_keys(const FakeService& fake) {
    // Keys of the fake's logged requests, in arrival order.
    Strings keys;
    for (const auto& r : fake.requests()) keys.push_back(r.key);
    return keys;
}

std::string long_body() {
    std::string body = "{\"error\":\"";
    // Each word is ten two-byte letters plus a space. With the 10-character prefix and 2-character
    // tail the body is 342 code points, more than the 200 the error message keeps.
    for (int i = 0; i < 30; ++i) body += "перегрузка ";  // 11 code points, 21 bytes each
    return body + "\"}";
}

TEST(PostRotating, DefaultTimingIsTheProgramsOwn) {
    const PostTiming t;
    EXPECT_EQ(t.deadline, 60s);
    EXPECT_EQ(t.retry_pause, 500ms);
    EXPECT_EQ(t.http.connect, 10s);
    EXPECT_EQ(t.http.read, 30s);
    EXPECT_EQ(t.http.write, 30s);
    EXPECT_EQ(t.http.pool, 10s);
}

TEST(PostRotating, EmptyKeysFailWithTheOnboardingHint) {
    // No keys fail at once, with the onboarding hint as the whole message.
    HttpClient client(std::nullopt);
    std::atomic<std::uint64_t> idx{0};
    try {
        post_rotating(client, {}, idx, "http://127.0.0.1:9/x", {}, PostTiming{});
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Нет ключа Groq — добавь через первый запуск или файл .env (GROQ_API_KEY_1=gsk_...)");
    }
}

struct RotationCase {
    const char* name;
    Strings keys;
    // The first attempt uses keys[start_idx % keys.size()]: start 4 with three keys begins at k2.
    std::uint64_t start_idx;
    std::vector<FakeAnswer> answers;
    int calls;                  // calls made one after the other
    Strings expected_keys;      // keys of the requests, in order
    std::string error;          // expected failure message of the last call ("" = success)
    // How far the shared index moves; in the table it grows by one per failed attempt and not for
    // a success, so the next call starts on the key that last worked.
    std::uint64_t idx_growth;
    bool timed_out = false;     // the deadline, not the attempt count, ended the call
};

FakeAnswer answer(const char* endpoint, const char* key, int status, int times = 0,
                  std::optional<std::string> body = std::nullopt,
                  std::chrono::milliseconds delay = 0ms) {
    FakeAnswer a;
    a.endpoint = endpoint;
    a.key = key;
    a.status = status;
    a.times = times;
    a.body = std::move(body);
    a.delay = delay;
    return a;
}

// A 200 answer whose body arrives one byte per `every`: 400 bytes, far longer than any deadline.
FakeAnswer trickling(std::chrono::milliseconds every) {
    // The body is 397 bytes; at read/4 per byte (150 ms scaled) it would take about a minute,
    // though every byte arrives inside the read time-out.
    FakeAnswer a = answer("", "", 200, 0, "{\"text\": \"" + std::string(385, 'a') + "\"}");
    a.trickle = every;
    return a;
}

TEST(PostRotating, RotationTable) {
    const PostTiming timing = scaled_timing();
    // Three read time-outs, so a hanging attempt is always ended by the read time-out or the
    // deadline, never by an answer.
    const auto hang = timing.http.read * 3;  // longer than the read time-out
    const std::string body503 = long_body();
    // Its first 200 code points: "{\"error\":\"" (10), 17 whole words of 11, 3 more.
    std::string start503 = "{\"error\":\"";
    for (int i = 0; i < 17; ++i) start503 += "перегрузка ";
    start503 += "пер";
    // In the 401 case the second call starts on k2, where the first ended; the non-JSON success
    // ends the call after one request without moving the index.
    const std::vector<RotationCase> cases = {
        {"429 once then 200 on one key", {"k1"}, 0,
         {answer("transcriptions", "k1", 429, 1)}, 1, {"k1", "k1"}, "", 1},
        {"three keys all 503 from the current index", {"k1", "k2", "k3"}, 4,
         {answer("", "", 503, 0, body503)}, 1, {"k2", "k3", "k1", "k2", "k3", "k1"},
         "Groq request failed on all keys: HTTP 503: " + start503, 6},
        {"401 on the first key moves on, and the next call starts there", {"k1", "k2"}, 0,
         {answer("", "k1", 401)}, 2, {"k1", "k2", "k2"}, "", 1},
        {"both keys hang: the second attempt gets only what is left of the deadline", {"k1", "k2"}, 0,
         {answer("", "", 200, 0, std::nullopt, hang)}, 1, {"k1", "k2"},
         "Groq request failed on all keys: Operation timed out", 2, true},
        {"a server that trickles a byte below the read time-out is cut at the deadline", {"k1"}, 0,
         {trickling(timing.http.read / 4)}, 1, {"k1"},
         "Groq request failed on all keys: Operation timed out", 1, true},
        {"a success that is not JSON fails at once", {"k1", "k2"}, 0,
         {answer("", "", 200, 0, "<html>oops</html>")}, 1, {"k1"},
         "Groq answered with a body that is not JSON", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService fake;
        for (const auto& a : c.answers) fake.add_answer(a);
        fake.start();
        HttpClient client(std::nullopt, timing.http);
        std::atomic<std::uint64_t> idx{c.start_idx};

        // A real file part, so every attempt shows it was sent whole.
        const auto wav = std::filesystem::temp_directory_path() / "voxlet-rotation.wav";
        // The stream is a temporary closed at the end of the statement, so the file is complete
        // before the first send.
        std::ofstream(wav, std::ios::binary) << std::string(48'000, 'w');
        PostRequest request;
        request.data = {{"model", "m"}, {"temperature", "0"}};
        request.files = {{"file", wav, "voxlet-rotation.wav", "audio/wav"}};
        const std::string url = fake.base_url() + "/audio/transcriptions";

        const auto start = Clock::now();
        std::string error;
        nlohmann::json result;
        // Calls run one after another on the same index; result keeps the last success and error
        // the last failure.
        for (int i = 0; i < c.calls; ++i) {
            try {
                result = post_rotating(client, c.keys, idx, url, request, timing);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        }
        const auto elapsed = Clock::now() - start;
        std::filesystem::remove(wav);

        EXPECT_EQ(logged_keys(fake), c.expected_keys);
        // Subtracting start_idx gives the growth this case caused.
        EXPECT_EQ(idx.load() - c.start_idx, c.idx_growth);
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(result.value("text", ""), voxlet::fake::DEFAULT_TRANSCRIPT);
        } else {
            // Whole message for the status case; the client's own text continues the others.
            EXPECT_TRUE(error.starts_with(c.error)) << error;
            // Only the status case compares the whole message; transport failures append the
            // client's own text after the prefix.
            if (c.error.find("HTTP 503") != std::string::npos) EXPECT_EQ(error, c.error);
        }
        const auto requests = fake.requests();
        for (const auto& r : requests) {
            // Every attempt, retries included, must carry the whole 48,000-byte part.
            ASSERT_EQ(r.files.size(), 1U);
            EXPECT_EQ(r.files[0].size, 48'000U);
        }
        // A failed attempt is followed by the pause before the next one.
        for (std::size_t i = 1; i < requests.size(); ++i) {
            // A 2xx in the log needs no pause after it; this skips a success followed by the next
            // call as well as the delayed 200s of the hanging case.
            if (requests[i - 1].status >= 200 && requests[i - 1].status < 300) continue;
            EXPECT_GE(requests[i].t_ms - requests[i - 1].t_ms,
                      static_cast<double>(timing.retry_pause.count()) - 1.0);
        }
        if (c.timed_out) {
            // With scaled timing the call must end between 1.2 s and 1.5 s: cut at the deadline,
            // not after a further full read time-out.
            EXPECT_GE(elapsed, timing.deadline);
            EXPECT_LT(elapsed, timing.deadline + timing.http.read / 2);
        }
    }
}

// The 429-then-200 case at the program's real defaults: the pause of 0.5 s is wired.
TEST(PostRotating, RealDefaultPauseBetweenAttempts) {
    FakeService fake;
    fake.add_answer(answer("chat", "k1", 429, 1));
    fake.start();
    HttpClient client(std::nullopt);
    std::atomic<std::uint64_t> idx{0};
    PostRequest request;
    request.json_body = nlohmann::json{{"messages", nlohmann::json::array()}};
    // PostTiming{} is the real default timing, whatever VOXLET_TEST_REAL_TIMING says.
    const auto result =
        post_rotating(client, {"k1"}, idx, fake.base_url() + "/chat/completions", request, PostTiming{});
    EXPECT_EQ(result["choices"][0]["finish_reason"], "stop");
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2U);
    const double gap = requests[1].t_ms - requests[0].t_ms;
    // The gap must cover the 500 ms pause, less 1 ms of slack, and stay under 900 ms.
    EXPECT_GE(gap, 499.0);
    EXPECT_LT(gap, 900.0);
}

TEST(PostRotating, TransportFailureTextBecomesTheLastError) {
    // A port nothing listens on: take a free one from a stopped fake.
    int port = 0;
    {
        FakeService fake;
        fake.start();
        port = fake.port();
    }
    PostTiming timing = scaled_timing();
    HttpClient client(std::nullopt, timing.http);
    std::atomic<std::uint64_t> idx{0};
    PostRequest request;
    request.json_body = nlohmann::json::object();
    try {
        post_rotating(client, {"gsk_secret_a", "gsk_secret_b"}, idx,
                      "http://127.0.0.1:" + std::to_string(port) + "/openai/v1/chat/completions",
                      request, timing);
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        const std::string msg = e.what();
        EXPECT_TRUE(msg.starts_with("Groq request failed on all keys: ")) << msg;
        EXPECT_NE(msg.find("Couldn't connect to server"), std::string::npos) << msg;
        // Neither key may appear in the message.
        EXPECT_EQ(msg.find("gsk_secret"), std::string::npos) << msg;
    }
    // Two keys give four attempts, as three gave six in the table: two rounds over the list.
    EXPECT_EQ(idx.load(), 4U);
}

TEST(ValidateKey, TrueExactlyForStatus200) {
    voxlet::fake::FakeScript script;
    script.accepted_keys = {"gsk_good"};
    FakeService fake(script);
    fake.add_answer(answer("models", "gsk_204", 204));
    fake.start();
    // Only status 200 counts: the accepted key passes, while the rejected one and the 204 fail.
    EXPECT_TRUE(validate_key("gsk_good", std::nullopt, fake.base_url()));
    EXPECT_FALSE(validate_key("gsk_bad", std::nullopt, fake.base_url()));
    EXPECT_FALSE(validate_key("gsk_204", std::nullopt, fake.base_url()));
    const auto requests = fake.requests();
    // Each check is one GET to the models endpoint.
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].endpoint, "models");
    const int port = fake.port();
    fake.stop();
    // Once the fake is stopped the connection fails, and that yields false rather than an
    // exception.
    EXPECT_FALSE(validate_key("gsk_good", std::nullopt,
                              "http://127.0.0.1:" + std::to_string(port) + "/openai/v1"));
}

TEST(ValidateKey, TimeOutIsAFailure) {
    FakeService fake;
    fake.add_answer(answer("models", "", 200, 0, std::nullopt, 2s));
    fake.start();
    const auto start = Clock::now();
    // The last argument caps the check at 100 ms against a 2 s delay, so false must come well
    // under a second.
    EXPECT_FALSE(validate_key("gsk_slow", std::nullopt, fake.base_url(), 100ms));
    EXPECT_LT(Clock::now() - start, 1s);
}

}  // namespace
}  // namespace murmel
