// The upload of a recording to the HTTPS fake service behind an emulated 50 ms round trip (a
// latency-adding relay on loopback; cpp-httplib's OpenSSL server with a certificate made here):
// from the call of the client's post() to the whole request having arrived at the service.
//   BM_Upload/cold/*: the first request of a client: TCP and TLS handshakes come first;
//   BM_Upload/prewarmed/*: the first request of a client that prewarmed its connection while a
//                          recording of 0.3 s went on: the TLS handshake comes first;
//   BM_Upload/open/*: a request on the client's open connection: the upload itself.
// Sizes: 60 s of speech as FLAC (about 0.9 MB) and as WAV (1.9 MB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "bench/latency_relay.h"
#include "fake_service/fake_service.h"
#include "fake_service/test_certificate.h"
#include "murmel/pipeline/http_client.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr auto ONE_WAY = std::chrono::milliseconds(25);

struct Service {
    fs::path dir = fs::temp_directory_path() / ("voxlet-network-bench-" + std::to_string(::getpid()));
    voxlet::fake::TestCertificate cert = voxlet::fake::make_test_certificate(dir);
    voxlet::fake::FakeService fake{{}, voxlet::fake::FakeTls{cert.cert_pem, cert.key_pem}};
    std::unique_ptr<voxlet::bench::LatencyRelay> relay;
    std::string url;

    Service() {
        fake.start();
        relay = std::make_unique<voxlet::bench::LatencyRelay>(fake.port(), ONE_WAY);
        url = "https://127.0.0.1:" + std::to_string(relay->port()) + "/openai/v1/audio/transcriptions";
    }
    ~Service() {
        relay.reset();
        fake.stop();
        fs::remove_all(dir);
    }
};

Service& service() {
    static Service s;
    return s;
}

PostRequest upload(std::size_t bytes) {
    std::mt19937 rng(3);
    std::string data(bytes, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    PostRequest r;
    r.data = {{"model", "whisper-large-v3-turbo"}, {"language", "ru"}, {"temperature", "0"}};
    r.files.push_back(FilePart{"file", "audio.flac", "audio.flac", "audio/flac", std::move(data)});
    return r;
}

// Seconds from `sent` to the arrival of the last request the service logged.
double to_arrival(SteadyClock::time_point sent) {
    const auto log = service().fake.requests();
    return std::chrono::duration<double>(log.back().arrived - sent).count();
}

enum class Before { nothing, prewarm, request };

void BM_Upload(benchmark::State& state, Before before) {
    Service& s = service();
    const PostRequest request = upload(static_cast<std::size_t>(state.range(0)));
    const HttpHeaders headers = {{"Authorization", "Bearer gsk_bench"}};
    for (auto _ : state) {
        HttpClient client(std::nullopt, {}, 1, s.cert.cert_pem.string());
        if (before == Before::request) client.post(s.url, headers, request);  // opens the connection
        if (before == Before::prewarm) {
            client.prewarm(s.url);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        const auto sent = SteadyClock::now();
        const HttpResponse r = client.post(s.url, headers, request);
        if (r.status != 200) state.SkipWithError("the service did not answer 200");
        state.SetIterationTime(to_arrival(sent));
    }
    state.counters["rtt_ms"] = 2.0 * static_cast<double>(ONE_WAY.count());
}
void sizes_and_runs(benchmark::internal::Benchmark* b) {
    b->Arg(920'000)->Arg(1'920'044)->UseManualTime()->Unit(benchmark::kMillisecond);
    b->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
}
BENCHMARK_CAPTURE(BM_Upload, cold, Before::nothing)->Apply(sizes_and_runs);
BENCHMARK_CAPTURE(BM_Upload, prewarmed, Before::prewarm)->Apply(sizes_and_runs);
BENCHMARK_CAPTURE(BM_Upload, open, Before::request)->Apply(sizes_and_runs);

}  // namespace
}  // namespace murmel
