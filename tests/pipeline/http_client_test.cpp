#include "murmel/pipeline/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fake_service/fake_service.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using voxlet::fake::FakeAnswer;
using voxlet::fake::FakeService;
using Clock = std::chrono::steady_clock;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3s) {
    const auto deadline = Clock::now() + timeout;
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return done();
}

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
    // The one connection is held by the slow answer once its request has arrived.
    ASSERT_TRUE(wait_until([&] { return fake.requests().size() == 1; }));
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

// An HTTP/1.1 server on loopback that answers every request 204 and counts the connections it
// took and those the client closed. It can close the first connection at once, unanswered. As
// a proxy it answers in the target's place.
class ConnectionCounter {
public:
    explicit ConnectionCounter(bool close_first = false) : close_first_(close_first) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { _serve(); });
    }
    ~ConnectionCounter() {
        stop_ = true;
        thread_.join();
        for (const auto& [fd, _] : open_) ::close(fd);
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
    int accepted() const { return accepted_; }
    int closed_by_client() const { return closed_by_client_; }

private:
    void _serve() {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const auto& [fd, _] : open_) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
            for (const pollfd& p : fds) {
                if (!p.revents) continue;
                if (p.fd == listener_) {
                    const int fd = ::accept(listener_, nullptr, nullptr);
                    if (accepted_ == 0 && close_first_)
                        ::close(fd);
                    else
                        open_[fd];
                    ++accepted_;  // after the close: a test that sees the count sees it closed
                    continue;
                }
                char buffer[4096];
                const ssize_t n = ::recv(p.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ++closed_by_client_;
                    ::close(p.fd);
                    open_.erase(p.fd);
                    continue;
                }
                std::string& request = open_[p.fd];
                request.append(buffer, static_cast<std::size_t>(n));
                if (request.find("\r\n\r\n") == std::string::npos) continue;
                request.clear();
                const std::string answer = "HTTP/1.1 204 No Content\r\n\r\n";
                (void)!::send(p.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        }
    }

    bool close_first_;
    int listener_ = -1;
    int port_ = 0;
    std::map<int, std::string> open_;  // descriptor → what has arrived of its request
    std::atomic<int> accepted_{0}, closed_by_client_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The next request goes out on the connection prewarm() opened: to the service, or to the proxy.
TEST(HttpClient, APrewarmedConnectionCarriesTheNextRequest) {
    for (const bool via_proxy : {false, true}) {
        SCOPED_TRACE(via_proxy ? "via the proxy" : "direct");
        ConnectionCounter server;
        HttpClient client(via_proxy ? std::optional(server.url()) : std::nullopt);
        const std::string url = via_proxy ? "http://service.invalid/v1" : server.url();
        client.prewarm(url);
        ASSERT_TRUE(wait_until([&] { return server.accepted() == 1 && client.has_warm_connection(); }));
        EXPECT_EQ(client.get(url + "/models", {}).status, 204);
        EXPECT_EQ(server.accepted(), 1);
    }
}

TEST(HttpClient, AWarmConnectionThePeerClosedIsNotUsed) {
    ConnectionCounter server(/*close_first=*/true);
    HttpClient client(std::nullopt);
    client.prewarm(server.url());
    // Counted once the server has closed it; the client holds it as warm until it tries it.
    ASSERT_TRUE(wait_until([&] { return server.accepted() == 1 && client.has_warm_connection(); }));
    EXPECT_EQ(client.get(server.url() + "/models", {}).status, 204);
    EXPECT_EQ(server.accepted(), 2);
    client.prewarm("http://127.0.0.1:1/v1");  // nobody listens: nothing changes
    EXPECT_EQ(client.get(server.url() + "/models", {}).status, 204);
}

// Whether libcurl is mapped into this process; always false where it is linked for good.
bool libcurl_loaded() {
#ifdef __linux__
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libcurl.so") != std::string::npos) return true;
#endif
    return false;
}

// An idle client closes its connections and lets libcurl go; the next request loads it again.
TEST(HttpClient, IdleConnectionsAreClosedAndOpenedAgainWhenNeeded) {
    ConnectionCounter server;
    HttpTimeouts timeouts;
    timeouts.idle = 300ms;
    HttpClient client(std::nullopt, timeouts);
    EXPECT_EQ(client.get(server.url() + "/models", {}).status, 204);
    EXPECT_TRUE(wait_until([&] { return server.closed_by_client() == 1; }));
    EXPECT_TRUE(wait_until([] { return !libcurl_loaded(); }));
    client.prewarm(server.url());  // never used
    ASSERT_TRUE(wait_until([&] { return server.accepted() == 2; }));
    EXPECT_TRUE(wait_until([&] { return server.closed_by_client() == 2; }));
    EXPECT_TRUE(wait_until([] { return !libcurl_loaded(); }));
    EXPECT_EQ(client.get(server.url() + "/models", {}).status, 204);
    EXPECT_EQ(server.accepted(), 3);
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
