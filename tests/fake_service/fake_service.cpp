/*
 * Serves an OpenAI-style HTTP or HTTPS API for tests, answering model listing, transcription and
 * chat requests under any path prefix. Each request goes through Impl::handle: it is logged, its
 * uploaded files are saved, and pick chooses the first scripted answer that matches its endpoint,
 * key and remaining uses, or otherwise a default 200 or 401 depending on the key. The chosen
 * answer sets the status and body, and can delay the reply or send it one byte at a time. All
 * mutable state lives in Impl behind one mutex, and a script file, when set, is re-read on each
 * request and applied over the script given in code. Construct, configure, then start; stop, also
 * called by the destructor, ends any pending delays and joins the server thread.
 */
#include "fake_service/fake_service.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace voxlet::fake {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The markers the chat echo looks for in the last user message.
const char* const BEGIN_MARK = "---НАЧАЛО---";
const char* const END_MARK = "---КОНЕЦ---";

// Classifies by path suffix only, so "/openai/v1/chat/completions" gives "chat" whatever the
// prefix.
std::string endpoint_of(const std::string& path) {
    auto ends_with = [&](std::string_view tail) { return path.ends_with(tail); };
    if (ends_with("/models")) return "models";
    if (ends_with("/audio/transcriptions")) return "transcriptions";
    if (ends_with("/chat/completions")) return "chat";
    return "other";
}

// Gives an empty key when the header is missing or not a Bearer header; pick's default answer
// never accepts an empty key.
std::string bearer_key(const httplib::Request& req) {
    const std::string auth = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    return auth.starts_with(prefix) ? auth.substr(prefix.size()) : std::string();
}

// The text between the markers of the last user message (the whole message without markers).
std::string echo_correction(const json& body) {
    // The loop overwrites content on every user message, so the last user message with a string
    // content wins; with none, content stays empty.
    std::string content;
    if (body.is_object() && body.contains("messages") && body["messages"].is_array()) {
        for (const auto& m : body["messages"])
            if (m.is_object() && m.value("role", "") == "user" && m.contains("content") &&
                m["content"].is_string())
                content = m["content"].get<std::string>();
    }
    // Begin is the first marker and end the last, so for "BEGIN_MARK\nabc\nEND_MARK" the text is
    // "\nabc\n" before trimming. Missing or reversed markers return the whole message.
    const auto begin = content.find(BEGIN_MARK);
    const auto end = content.rfind(END_MARK);
    if (begin == std::string::npos || end == std::string::npos || end < begin) return content;
    std::string text = content.substr(begin + std::strlen(BEGIN_MARK),
                                      end - begin - std::strlen(BEGIN_MARK));
    // Only one newline is stripped at each end, so "\nabc\n" becomes "abc".
    if (text.starts_with('\n')) text.erase(0, 1);
    if (text.ends_with('\n')) text.pop_back();
    return text;
}

// Shaped like an OpenAI error object, with the HTTP status as its code.
json error_body(int status, const std::string& message) {
    return {{"error", {{"message", message}, {"type", "fake_error"}, {"code", status}}}};
}

// A missing or unreadable file reads as an empty string.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

// Absent members default to status 200, no delay and times 0, which pick treats as unlimited. A
// string body is used verbatim, any other JSON body is dumped, and with no body handle builds the
// endpoint's default reply.
FakeAnswer FakeAnswer::from_json(const json& j) {
    FakeAnswer a;
    a.endpoint = j.value("endpoint", "");
    a.key = j.value("key", "");
    a.status = j.value("status", 200);
    a.delay = std::chrono::milliseconds(j.value("delay_ms", 0));
    if (j.contains("body")) {
        const auto& b = j["body"];
        a.body = b.is_string() ? b.get<std::string>() : b.dump();
    }
    a.content_type = j.value("content_type", "application/json");
    a.times = j.value("times", 0);
    a.trickle = std::chrono::milliseconds(j.value("trickle_ms", 0));
    return a;
}

// Members missing from the JSON keep the base's values; an "answers" member replaces the whole
// list rather than extending it.
FakeScript FakeScript::from_json(const json& j, FakeScript base) {
    FakeScript s = std::move(base);
    if (j.contains("accepted_keys")) s.accepted_keys = j["accepted_keys"].get<std::vector<std::string>>();
    if (j.contains("transcript")) s.transcript = j["transcript"].get<std::string>();
    if (j.contains("answers")) {
        s.answers.clear();
        for (const auto& a : j["answers"]) s.answers.push_back(FakeAnswer::from_json(a));
    }
    return s;
}

json LoggedRequest::to_json() const {
    json fields_json = json::object();
    for (const auto& [name, value] : fields) fields_json[name] = value;
    json files_json = json::array();
    for (const auto& f : files)
        files_json.push_back({{"field", f.field},
                              {"filename", f.filename},
                              {"size", f.size},
                              {"content_type", f.content_type}});
    // "json" is null for requests that were not sent as JSON.
    return {{"t_ms", t_ms},        {"method", method}, {"path", path},
            {"endpoint", endpoint}, {"key", key},       {"fields", fields_json},
            {"files", files_json},  {"json", json_body ? *json_body : json(nullptr)},
            {"via", via},           {"status", status}};
}

struct FakeService::Impl {
    // An SSLServer when TLS is given; server then refers to it through the base class.
    explicit Impl(const std::optional<FakeTls>& tls)
        : server_ptr(tls ? std::make_unique<httplib::SSLServer>(tls->cert_pem.c_str(), tls->key_pem.c_str())
                         : std::make_unique<httplib::Server>()),
          server(*server_ptr) {}

    std::unique_ptr<httplib::Server> server_ptr;
    // Bound from server_ptr in the initializer list, so server_ptr must stay declared before it.
    httplib::Server& server;
    std::thread thread;
    // Reset by start, so logged t_ms counts from when the server began listening.
    Clock::time_point started = Clock::now();

    std::mutex mutex;  // guards everything below
    std::condition_variable stop_cv;
    bool stopping = false;
    FakeScript base;    // the script set in code; a script file's members apply over it
    FakeScript script;  // in force
    // Kept the same length as script.answers: set_script resets it and add_answer extends it
    // alongside.
    std::vector<int> used;  // uses of each scripted answer
    std::filesystem::path script_file;
    std::string script_text;
    std::filesystem::path log_file;
    std::filesystem::path upload_dir;
    int uploads = 0;  // requests with file parts so far
    std::vector<LoggedRequest> log;

    // Resets all use counts, so a reloaded script gives every answer its full number of uses
    // again.
    void set_script(FakeScript s) {
        script = std::move(s);
        used.assign(script.answers.size(), 0);
    }

    // Picks the answer for one request; returns false when the script file is broken.
    bool pick(const std::string& endpoint, const std::string& key, FakeAnswer& out,
              std::string& transcript) {
        // The whole choice, including the script reload, runs under the lock, so concurrent
        // requests use each answer's count one at a time.
        std::lock_guard lock(mutex);
        if (!script_file.empty()) {
            std::string text = read_text(script_file);
            // The file is applied only when its text changed. Before the first load script_text is
            // empty, so a missing or empty file keeps the script set in code.
            if (text != script_text) {
                try {
                    set_script(FakeScript::from_json(json::parse(text), base));
                    script_text = std::move(text);
                } catch (const std::exception& e) {
                    std::cerr << "voxlet-fake-service: bad script " << script_file << ": "
                              << e.what() << std::endl;
                    return false;
                }
            }
        }
        transcript = script.transcript;
        // The first matching answer in list order wins; an empty endpoint or key on an answer
        // matches any.
        for (std::size_t i = 0; i < script.answers.size(); ++i) {
            const FakeAnswer& a = script.answers[i];
            if (!a.endpoint.empty() && a.endpoint != endpoint) continue;
            if (!a.key.empty() && a.key != key) continue;
            // An answer with times 0 never runs out.
            if (a.times > 0 && used[i] >= a.times) continue;
            ++used[i];
            out = a;
            return true;
        }
        // The fallback accepts a non-empty key when the list is empty or contains it; with
        // accepted_keys {"k1"}, key "k2" gets 401.
        const auto& acc = script.accepted_keys;
        const bool accepted = !key.empty() &&
                              (acc.empty() || std::find(acc.begin(), acc.end(), key) != acc.end());
        // The default answer has no body, so handle builds the endpoint's normal reply.
        out = FakeAnswer{};
        out.status = accepted ? 200 : 401;
        return true;
    }

    // Saves each file part as a numbered copy; all files of one request share a number, e.g. the
    // third request with "rec.wav" writes "003-rec.wav". filename() drops any directories from the
    // client's name, and the counter advances only when a file was written.
    void save_uploads(const httplib::Request& req) {
        std::lock_guard lock(mutex);
        if (upload_dir.empty()) return;
        bool any = false;
        char number[16];
        std::snprintf(number, sizeof number, "%03d-", uploads + 1);
        for (const auto& [name, part] : req.files) {
            if (part.filename.empty()) continue;
            std::filesystem::create_directories(upload_dir);
            std::ofstream(upload_dir / (number + std::filesystem::path(part.filename).filename().string()),
                          std::ios::binary)
                << part.content;
            any = true;
        }
        if (any) ++uploads;
    }

    // The log file is opened in append mode per request and gets one JSON line per request.
    void record(LoggedRequest entry) {
        std::lock_guard lock(mutex);
        if (!log_file.empty()) {
            std::ofstream out(log_file, std::ios::app);
            out << entry.to_json().dump() << '\n';
        }
        log.push_back(std::move(entry));
    }

    // Runs on a server pool thread for each request; shared state is touched only through the
    // locked helpers and the delay waits.
    void handle(const httplib::Request& req, httplib::Response& res) {
        LoggedRequest entry;
        entry.arrived = Clock::now();
        entry.t_ms = std::chrono::duration<double, std::milli>(entry.arrived - started).count();
        entry.method = req.method;
        entry.path = req.path;
        entry.endpoint = endpoint_of(req.path);
        entry.key = bearer_key(req);
        entry.via = req.get_header_value("Via");
        entry.client_port = req.remote_port;
        // Multipart parts without a filename are plain form fields; for files only the size is
        // logged, not the content.
        for (const auto& [name, part] : req.files) {
            if (part.filename.empty())
                entry.fields.emplace_back(name, part.content);
            else
                entry.files.push_back({name, part.filename, part.content.size(), part.content_type});
        }
        save_uploads(req);
        json body_json;
        if (req.get_header_value("Content-Type").starts_with("application/json")) {
            // The no-exceptions parse gives a discarded value for invalid JSON instead of
            // throwing.
            body_json = json::parse(req.body, nullptr, false);
            entry.json_body = body_json;
        }

        FakeAnswer answer;
        std::string transcript;
        // A broken script file turns every request into a 500 until it is fixed.
        if (!pick(entry.endpoint, entry.key, answer, transcript)) {
            answer = FakeAnswer{};
            answer.status = 500;
            answer.body = error_body(500, "the fake service's script is malformed").dump();
        }
        std::string body;
        // A scripted body is sent as is whatever the status; defaults are built only when it is
        // absent.
        if (answer.body) {
            body = *answer.body;
        } else if (answer.status >= 200 && answer.status < 300) {
            if (entry.endpoint == "models")
                body = json{{"object", "list"},
                            {"data", json::array({{{"id", "fake-stt"}, {"object", "model"}},
                                                  {{"id", "fake-llm"}, {"object", "model"}}})}}
                           .dump();
            else if (entry.endpoint == "transcriptions")
                body = json{{"text", transcript}}.dump();
            else if (entry.endpoint == "chat")
                body = json{{"id", "fake-completion"},
                            {"object", "chat.completion"},
                            {"choices", json::array({{{"index", 0},
                                                      {"finish_reason", "stop"},
                                                      {"message",
                                                       {{"role", "assistant"},
                                                        {"content", echo_correction(body_json)}}}}})}}
                           .dump();
            else {
                // A success status on an unknown path still becomes 404.
                answer.status = 404;
                body = error_body(404, "unknown endpoint").dump();
            }
        } else {
            // 401 gets the invalid-key message; any other failure status a generic one.
            body = error_body(answer.status, answer.status == 401 ? "Invalid API Key"
                                                                  : "scripted failure")
                       .dump();
        }
        // Logged on arrival, so a test sees requests whose answer is still delayed.
        entry.status = answer.status;
        record(std::move(entry));
        // Waits on stop_cv instead of sleeping, so stop() ends the delay at once.
        if (answer.delay.count() > 0) {
            std::unique_lock lock(mutex);
            stop_cv.wait_for(lock, answer.delay, [this] { return stopping; });
        }
        res.status = answer.status;
        // Sends one byte per interval; a 10-byte body with a 50 ms trickle takes about half a
        // second. Returning false when stopping aborts the reply.
        if (answer.trickle.count() > 0) {
            // Shared so the provider lambda keeps the body alive after handle returns.
            auto text = std::make_shared<std::string>(std::move(body));
            const auto every = answer.trickle;
            res.set_chunked_content_provider(
                answer.content_type, [this, text, every](std::size_t offset, httplib::DataSink& sink) {
                    // offset counts the bytes already written, so reaching the size ends the
                    // reply.
                    if (offset >= text->size()) {
                        sink.done();
                        return true;
                    }
                    {
                        std::unique_lock lock(mutex);
                        if (stop_cv.wait_for(lock, every, [this] { return stopping; })) return false;
                    }
                    return sink.write(text->data() + offset, 1);
                });
            return;
        }
        res.set_content(body, answer.content_type.c_str());
    }
};

FakeService::FakeService(FakeScript script, std::optional<FakeTls> tls)
    : impl_(std::make_unique<Impl>(tls)), tls_(tls.has_value()) {
    // An invalid server, such as one built from an unusable certificate or key, fails construction
    // rather than failing on start.
    if (!impl_->server.is_valid()) throw std::runtime_error("fake service: the TLS certificate or key is unusable");
    // The base copy is kept so a script file can later be applied over it.
    impl_->base = script;
    impl_->set_script(std::move(script));
    auto& s = impl_->server;
    s.set_tcp_nodelay(true);  // otherwise each request on a reused connection stalls 40 ms
    s.set_keep_alive_max_count(10000);
    // An idle kept-alive connection holds a server thread until this time-out, and stop() waits
    // for it; 0 would drop a client that takes over ~10 ms to send its first request (a proxy
    // under load does). Destroy clients before the fake and stopping is prompt.
    s.set_keep_alive_timeout(1);
    // Up to 32 pool threads handle connections, so a delayed or trickling answer does not hold up
    // other requests.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // An exception while handling becomes a 500 with a JSON error body instead of ending the
    // connection.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        try {
            impl_->handle(req, res);
        } catch (const std::exception& e) {
            res.status = 500;
            res.set_content(error_body(500, e.what()).dump(), "application/json");
        }
    };
    // Every path is routed to one handler; endpoint_of sorts the paths out.
    s.Get(".*", handler);
    s.Post(".*", handler);
}

FakeService::~FakeService() { stop(); }

// Port 0 lets the system choose a port; a failed bind on a given port becomes -1 and throws. After
// the thread starts, start spins until the server runs, so requests sent right after start returns
// are answered.
void FakeService::start(const std::string& host, int port) {
    auto& s = impl_->server;
    host_ = host;
    port_ = port == 0 ? s.bind_to_any_port(host) : (s.bind_to_port(host, port) ? port : -1);
    if (port_ <= 0) throw std::runtime_error("fake service: cannot bind " + host + ":" + std::to_string(port));
    impl_->started = Clock::now();
    impl_->thread = std::thread([&s] { s.listen_after_bind(); });
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeService::stop() {
    // Does nothing if never started or already stopped, since the joined thread is no longer
    // joinable.
    if (!impl_->thread.joinable()) return;
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the lock so a delayed or trickling handler waiting on stop_cv sees it when
        // notified.
        impl_->stopping = true;
    }
    impl_->stop_cv.notify_all();
    impl_->server.stop();
    impl_->thread.join();
}

std::string FakeService::base_url() const {
    // Only meaningful after start, which sets host_ and port_.
    return (tls_ ? "https://" : "http://") + host_ + ":" + std::to_string(port_) + "/openai/v1";
}

// Replaces both the base and the script in force, resetting all use counts.
void FakeService::set_script(FakeScript script) {
    std::lock_guard lock(impl_->mutex);
    impl_->base = script;
    impl_->set_script(std::move(script));
}

// Appends to the script in force only, not the base, so a later script-file reload drops answers
// added this way.
void FakeService::add_answer(FakeAnswer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->script.answers.push_back(std::move(answer));
    impl_->used.push_back(0);
}

void FakeService::set_script_file(std::filesystem::path path) {
    std::lock_guard lock(impl_->mutex);
    // Clearing script_text makes the next request apply the file if it has any text.
    impl_->script_file = std::move(path);
    impl_->script_text.clear();
}

void FakeService::set_upload_dir(std::filesystem::path path) {
    std::lock_guard lock(impl_->mutex);
    impl_->upload_dir = std::move(path);
}

void FakeService::set_log_file(std::filesystem::path path) {
    std::lock_guard lock(impl_->mutex);
    impl_->log_file = std::move(path);
}

// Returns a copy taken under the lock, so the caller can read it while requests keep arriving.
std::vector<LoggedRequest> FakeService::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

void FakeService::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

}  // namespace voxlet::fake
