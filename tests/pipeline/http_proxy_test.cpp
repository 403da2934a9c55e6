// Requests through a real proxy: a tinyproxy started on a free loopback port with a config of
// its own (never the system one).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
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

namespace murmel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// A tinyproxy in the foreground, optionally demanding basic authentication.
class TinyProxy {
public:
    explicit TinyProxy(const std::string& auth = "") {
        port_ = free_port();
        std::ofstream conf(dir_ / "tinyproxy.conf");
        conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
             << "LogFile \"" << (dir_ / "tinyproxy.log").string() << "\"\nLogLevel Info\n"
             << "Allow 127.0.0.1\nViaProxyName \"voxlet-test-proxy\"\n";
        if (getuid() == 0) conf << "User nobody\nGroup nogroup\n";
        if (!auth.empty()) conf << "BasicAuth " << auth << "\n";
        conf.close();
        fs::permissions(dir_, fs::perms::all);  // the log must be writable after the user switch
        pid_ = fork();
        if (pid_ == 0) {
            const std::string conf_path = (dir_ / "tinyproxy.conf").string();
            execlp("tinyproxy", "tinyproxy", "-d", "-c", conf_path.c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(10ms);
    }
    ~TinyProxy() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    bool running() const { return accepts(port_); }
    std::string log() const { return murmel::testing::read_file(dir_ / "tinyproxy.log"); }

private:
    murmel::testing::TempDir temp_;
    fs::path dir_ = temp_.path();
    int port_ = 0;
    pid_t pid_ = -1;
};

TEST(HttpProxy, RequestsPassThroughTheConfiguredProxy) {
    TinyProxy proxy;
    ASSERT_TRUE(proxy.running()) << proxy.log();
    voxlet::fake::FakeService fake;
    fake.start();
    HttpClient client("http://127.0.0.1:" + std::to_string(proxy.port()), HttpTimeouts{2s, 5s, 5s, 2s});
    PostRequest request;
    request.json_body = nlohmann::json{{"model", "m"}};
    const auto response =
        client.post(fake.base_url() + "/chat/completions", {{"Authorization", "Bearer k"}}, request);
    EXPECT_EQ(response.status, 200);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_NE(requests[0].via.find("voxlet-test-proxy"), std::string::npos);
    EXPECT_EQ(requests[0].key, "k");
}

TEST(HttpProxy, ProxyCredentialsWorkAndNeverShowInFailures) {
    TinyProxy proxy("voxuser s3cr3t-pw");
    ASSERT_TRUE(proxy.running()) << proxy.log();
    voxlet::fake::FakeService fake;
    fake.start();
    const std::string base = "127.0.0.1:" + std::to_string(proxy.port());
    HttpClient good("http://voxuser:s3cr3t-pw@" + base, HttpTimeouts{2s, 5s, 5s, 2s});
    const auto r = good.get(fake.base_url() + "/models", {{"Authorization", "Bearer k"}});
    EXPECT_EQ(r.status, 200) << r.body << proxy.log();
    HttpClient wrong("http://voxuser:wrong-pw@" + base, HttpTimeouts{2s, 5s, 5s, 2s});
    EXPECT_EQ(wrong.get(fake.base_url() + "/models", {{"Authorization", "Bearer k"}}).status, 401);
    EXPECT_EQ(fake.requests().size(), 1U);  // the rejected one never reached the service
}

TEST(HttpProxy, DeadProxyYieldsTheClientsFailureText) {
    const int dead = free_port();
    HttpClient client("socks5h://voxuser:s3cr3t-pw@127.0.0.1:" + std::to_string(dead),
                      HttpTimeouts{2s, 2s, 2s, 2s});
    try {
        client.get("http://127.0.0.1:9/openai/v1/models", {{"Authorization", "Bearer gsk_hidden"}});
        FAIL() << "no failure";
    } catch (const HttpTransportError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(std::to_string(dead)), std::string::npos) << text;
        EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
        EXPECT_EQ(text.find("gsk_hidden"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace murmel
