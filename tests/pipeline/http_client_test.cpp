#include "murmel/pipeline/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <list>
#include <set>

#include <gtest/gtest.h>

#include "fake_service/fake_service.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using voxlet::fake::FakeAnswer;
using voxlet::fake::FakeService;
using Clock = std::chrono::steady_clock;

FakeAnswer slow(std::chrono::milliseconds delay, int times = 0) {
    FakeAnswer a;
    a.delay = delay;
    a.times = times;
    return a;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { fake.start(); }
    FakeService fake;
};

TEST_F(HttpClientTest, MultipartFormCarriesFieldsAndTheWholeFile) {
    const testing::TempDir dir;
    const auto wav = dir / "voxlet-http-тест.wav";
    testing::write_file(wav, std::string(1'500'000, '\x01'));  // past libcurl's Expect size
    HttpClient client(std::nullopt);
    PostRequest request;
    request.data = {{"model", "whisper"}, {"language", "ru"}, {"prompt", "Глоссарий: Voxlet"}};
    request.files = {{"file", wav, wav.filename().string(), "audio/wav"}};
    const auto start = Clock::now();
    const auto response = client.post(fake.base_url() + "/audio/transcriptions",
                                      {{"Authorization", "Bearer gsk_a"}}, request);
    EXPECT_LT(Clock::now() - start, 500ms);  // no waiting for a 100-continue

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(nlohmann::json::parse(response.body)["text"], voxlet::fake::DEFAULT_TRANSCRIPT);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.key, "gsk_a");
    EXPECT_EQ(r.fields, (std::vector<std::pair<std::string, std::string>>{
                            {"language", "ru"}, {"model", "whisper"}, {"prompt", "Глоссарий: Voxlet"}}));
    ASSERT_EQ(r.files.size(), 1U);
    EXPECT_EQ(r.files[0].field, "file");
    EXPECT_EQ(r.files[0].filename, "voxlet-http-тест.wav");
    EXPECT_EQ(r.files[0].size, 1'500'000U);
    EXPECT_EQ(r.files[0].content_type, "audio/wav");
}

TEST_F(HttpClientTest, JsonBodyAndStatusesAreAnswers) {
    HttpClient client(std::nullopt);
    PostRequest request;
    request.json_body = nlohmann::json{{"model", "m"}, {"temperature", 0.2},
                                       {"messages", {{{"role", "user"},
                                                      {"content", "x\n---НАЧАЛО---\nпривет\n---КОНЕЦ---"}}}}};
    const auto ok = client.post(fake.base_url() + "/chat/completions", {{"Authorization", "Bearer k"}}, request);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(nlohmann::json::parse(ok.body)["choices"][0]["message"]["content"], "привет");
    ASSERT_TRUE(fake.requests()[0].json_body.has_value());
    EXPECT_EQ(*fake.requests()[0].json_body, *request.json_body);

    const auto no_key = client.get(fake.base_url() + "/models", {});
    EXPECT_EQ(no_key.status, 401);
}

TEST_F(HttpClientTest, EnvironmentProxyIsNeverUsed) {
    // A dead proxy in every variable libcurl knows: the direct request must still succeed.
    std::list<testing::ScopedEnv> env;
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        env.emplace_back(name, "http://127.0.0.1:1");
    env.emplace_back("NO_PROXY", "");
    HttpClient client(std::nullopt);
    const auto response = client.get(fake.base_url() + "/models", {{"Authorization", "Bearer k"}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(fake.requests().at(0).via, "");
}

TEST_F(HttpClientTest, ReadTimeOutIsTheClientsOwnText) {
    fake.add_answer(slow(3s));
    HttpClient client(std::nullopt, HttpTimeouts{1s, 250ms, 1s, 1s});
    const auto start = Clock::now();
    try {
        client.get(fake.base_url() + "/models", {{"Authorization", "Bearer gsk_hidden"}});
        FAIL() << "no failure";
    } catch (const HttpTransportError& e) {
        EXPECT_STREQ(e.what(), "read time-out: no answer from the server for 0.25 s");
    }
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 600ms);
}

TEST(HttpClient, WriteTimeOutIsTheClientsOwnText) {
    // A server that takes the connection but never reads it: the upload stalls once the buffers
    // are full, while the read time-out is far away.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const int small = 4096;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/chat";

    HttpClient client(std::nullopt, HttpTimeouts{1s, 5s, 250ms, 1s});
    PostRequest request;
    request.data = {{"blob", std::string(16 << 20, 'x')}};  // far more than the socket buffers hold
    const auto start = Clock::now();
    try {
        client.post(url, {}, request);
        ADD_FAILURE() << "no failure";
    } catch (const HttpTransportError& e) {
        EXPECT_STREQ(e.what(), "write time-out: the request could not be sent for 0.25 s");
    }
    EXPECT_LT(Clock::now() - start, 3s);  // the kernel takes bytes for about a second more here
    ::close(listener);
}

TEST_F(HttpClientTest, WaitingForAFreeConnectionTimesOut) {
    fake.add_answer(slow(800ms, 1));
    HttpClient client(std::nullopt, HttpTimeouts{1s, 5s, 1s, 100ms}, 1);
    auto busy = std::async(std::launch::async, [&] {
        return client.get(fake.base_url() + "/models", {{"Authorization", "Bearer k"}}).status;
    });
    std::this_thread::sleep_for(150ms);  // the one connection is now held by the slow answer
    EXPECT_THROW(client.get(fake.base_url() + "/models", {}), HttpTransportError);
    EXPECT_EQ(busy.get(), 200);
    EXPECT_EQ(client.get(fake.base_url() + "/models", {{"Authorization", "Bearer k"}}).status, 200);
}

TEST_F(HttpClientTest, ConcurrentRequestsGetConnectionsThatAreKeptForLaterOnes) {
    fake.add_answer(slow(300ms, 2));
    HttpClient client(std::nullopt, HttpTimeouts{}, 2);
    auto get = [&] { return client.get(fake.base_url() + "/models", {{"Authorization", "Bearer k"}}).status; };
    auto a = std::async(std::launch::async, get);
    auto b = std::async(std::launch::async, get);
    EXPECT_EQ(a.get(), 200);
    EXPECT_EQ(b.get(), 200);
    EXPECT_EQ(get(), 200);
    EXPECT_EQ(get(), 200);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 4U);
    const std::set<int> first{requests[0].client_port, requests[1].client_port};
    EXPECT_EQ(first.size(), 2U);  // two at once: two connections
    EXPECT_TRUE(first.contains(requests[2].client_port));
    EXPECT_TRUE(first.contains(requests[3].client_port));
}

TEST(HttpClient, UnreadableFilePartSendsNothing) {
    HttpClient client(std::nullopt);
    PostRequest request;
    request.files = {{"file", "/nonexistent/voxlet.wav", "voxlet.wav", "audio/wav"}};
    try {
        client.post("http://127.0.0.1:1/", {}, request);
        FAIL() << "no failure";
    } catch (const HttpTransportError&) {
        FAIL() << "a local file problem is not a transport failure";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/voxlet.wav"), std::string::npos);
    }
}

TEST(HttpClient, FormatsSeconds) {
    EXPECT_EQ(format_seconds(30s), "30 s");
    EXPECT_EQ(format_seconds(250ms), "0.25 s");
    EXPECT_EQ(format_seconds(10'005ms), "10.005 s");
}

}  // namespace
}  // namespace murmel
