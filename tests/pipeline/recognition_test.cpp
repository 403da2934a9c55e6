// Transcription, correction and the processing run against the in-process fake service.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "murmel/pipeline/answer.h"
#include "murmel/pipeline/pipeline.h"
#include "murmel/recorder/wav.h"
#include "pipeline/recognition_fixture.h"
#include "recorder/flac_decode.h"

namespace murmel {
namespace {

using testing::DataDir;
using testing::write_wav;
using voxlet::fake::FakeAnswer;

// Builds a chat completion answer with one choice that finished with stop and whose assistant
// message holds content.
nlohmann::json chat_answer(const std::string& content) {
    return {{"choices", {{{"finish_reason", "stop"}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
}

// A scripted fake-service answer for the named endpoint, with the given HTTP status and raw body.
FakeAnswer answer(const std::string& endpoint, int status, const std::string& body) {
    FakeAnswer a;
    a.endpoint = endpoint;
    a.status = status;
    a.body = body;
    return a;
}

// Keeps only the logged requests for one endpoint name, such as transcriptions or chat, in the
// order the service logged them.
std::vector<voxlet::fake::LoggedRequest> requests_to(const DataDir& d, const std::string& endpoint) {
    std::vector<voxlet::fake::LoggedRequest> out;
    for (auto& r : d.service.requests())
        if (r.endpoint == endpoint) out.push_back(r);
    return out;
}

// Records the multipart parts of speech requests as they arrive on the wire, in order and with
// their bytes (the fake service keeps only what a parsed form holds).
class WireCapture {
public:
    // One multipart part: its field name, a filename and content type when it carries a file, and
    // its raw bytes.
    struct Part {
        std::string name, filename, content_type, content;
    };

    explicit WireCapture(std::string answer) : answer_(std::move(answer)) {
        server_.Post("/v1/audio/transcriptions",
                     [this](const httplib::Request&, httplib::Response& res,
                            const httplib::ContentReader& reader) {
                         std::vector<Part> parts;
                         // The first callback opens a new part for each header, and the second
                         // appends the bytes that follow to the most recently opened part. Parts
                         // therefore stay in wire order with their exact content.
                         reader(
                             [&](const httplib::MultipartFormData& h) {
                                 parts.push_back({h.name, h.filename, h.content_type, {}});
                                 return true;
                             },
                             [&](const char* data, std::size_t n) {
                                 parts.back().content.append(data, n);
                                 return true;
                             });
                         // The handler runs on the server thread while the test calls requests()
                         // from its own thread, hence the lock.
                         const std::lock_guard lock(mutex_);
                         requests_.push_back(std::move(parts));
                         // Every request gets the same fixed answer body.
                         res.set_content(answer_, "application/json");
                     });
        // Binds a free loopback port first, so base_url is known before the server thread starts
        // listening.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Listening runs on its own thread. The loop after this line waits until the server
        // reports running, so the first request cannot find it closed.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop makes listen_after_bind return; joining before stopping would block forever.
    ~WireCapture() {
        server_.stop();
        thread_.join();
    }
    // Includes /v1 so that the client's transcription request lands on the
    // /v1/audio/transcriptions handler.
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
    // Returns a copy taken under the lock.
    std::vector<std::vector<Part>> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::string answer_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::vector<Part>> requests_;
};

// Reads the whole file as bytes, for comparison with what went over the wire.
std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Transcribe, SendsTheFormInOrderAndCleansTheAnswer) {
    DataDir d;
    WireCapture wire(R"({"text": "  Привет. привет. Как дела? Спасибо за просмотр!\n"})");
    // Points the client at WireCapture rather than the fake service, since the fake service keeps
    // only parsed forms.
    d.write_config("language: en\n", true, wire.base_url());
    const auto wav = d.dir / "запись 1.wav";
    write_wav(wav, 32000);
    Pipeline p(d.paths(), DataDir::fast_timing());

    // The answer comes back trimmed. The second sentence is dropped as a repeat of the first that
    // differs only in case, and the last sentence after the question is dropped too.
    EXPECT_EQ(p.transcribe(wav), "Привет. Как дела?");

    const auto reqs = wire.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& parts = reqs[0];
    // Four text fields come first in a fixed order, then the file part. With no upload_format set,
    // the WAV file is sent unchanged.
    ASSERT_EQ(parts.size(), 5u);
    // The prompt lists the dictionary's terms in their file order, Docker included although it has
    // no variants. language comes from the config line written above.
    const std::pair<std::string, std::string> fields[] = {
        {"model", "whisper-test"},
        {"language", "en"},
        {"prompt", "Технический разговор. Термины: Vercel, Docker."},
        {"temperature", "0"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(parts[i].name, fields[i].first);
        EXPECT_EQ(parts[i].content, fields[i].second);
        EXPECT_EQ(parts[i].filename, "");
    }
    EXPECT_EQ(parts[4].name, "file");
    // The part's filename is the file's own name, with its space and Cyrillic letters kept.
    EXPECT_EQ(parts[4].filename, "запись 1.wav");
    EXPECT_EQ(parts[4].content_type, "audio/wav");
    EXPECT_EQ(parts[4].content, file_bytes(wav));
}

// upload_format: flac sends the samples as FLAC (the recorder's encoding when there is one, else
// the file's); WAV otherwise, and for a file that is not the recorder's format.
TEST(Transcribe, UploadFormatPicksTheAudioPart) {
    DataDir d;
    WireCapture wire(R"({"text": "ok"})");
    const auto wav = d.dir / "rec.wav";
    write_wav(wav, 32000);
    const auto stereo = d.dir / "stereo.wav";
    {
        auto header = wav_header(8000);
        // Byte 22 is the low byte of the little-endian channel count in the WAV header, so this
        // file is no longer 16 kHz mono.
        header[22] = 2;  // two channels
        std::ofstream out(stereo, std::ios::binary);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        out << std::string(8000, '\1');
    }
    struct Case {
        const char* format;
        std::filesystem::path file;
        std::string encoded;
        const char* filename;
        const char* content_type;
    };
    // flac with nothing encoded converts the file's samples and names the part audio.flac. flac
    // with an encoding sends that encoding verbatim. wav ignores the encoding and sends the file
    // as it is. The stereo file falls back to WAV under its own name even when flac is asked for.
    const Case cases[] = {
        {"flac", wav, "", "audio.flac", "audio/flac"},
        {"flac", wav, "fLaC from the recorder", "audio.flac", "audio/flac"},
        {"wav", wav, "fLaC from the recorder", "rec.wav", "audio/wav"},
        {"flac", stereo, "", "stereo.wav", "audio/wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.file.filename().string() + " " + c.encoded);
        // The config is rewritten and a new Pipeline is built for each case, so each run uses that
        // case's upload_format.
        d.write_config(std::string("upload_format: ") + c.format + "\n", true, wire.base_url());
        Pipeline p(d.paths(), DataDir::fast_timing());
        EXPECT_EQ(p.transcribe(c.file, c.encoded), "ok");
        const auto requests = wire.requests();
        // The last part of the newest request is the audio.
        const auto& part = requests.back().back();
        EXPECT_EQ(part.filename, c.filename);
        EXPECT_EQ(part.content_type, c.content_type);
        // The check depends on the case: a passed encoding must arrive byte for byte, a FLAC made
        // from the file must decode to the WAV's samples, and a WAV part must equal the file.
        if (!c.encoded.empty() && std::string(c.format) == "flac") {
            EXPECT_EQ(part.content, c.encoded);
        } else if (std::string(c.content_type) == "audio/flac") {
            const auto decoded = test::decode_flac(part.content);
            ASSERT_TRUE(decoded.ok);
            EXPECT_EQ(decoded.samples, read_wav(c.file).data);
        } else {
            EXPECT_EQ(part.content, file_bytes(c.file));
        }
    }
}

TEST(Transcribe, SendsTheKeyToTheSpeechEndpoint) {
    DataDir d;
    const auto wav = d.dir / "a.wav";
    write_wav(wav, 100);
    Pipeline p(d.paths(), DataDir::fast_timing());
    // With the fixture's default config, the request goes to the fake service under /openai/v1 and
    // carries the first key from .env.
    EXPECT_EQ(p.transcribe(wav), voxlet::fake::DEFAULT_TRANSCRIPT);
    const auto reqs = requests_to(d, "transcriptions");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/openai/v1/audio/transcriptions");
    EXPECT_EQ(reqs[0].key, "gsk_test1");
}

TEST(Transcribe, DefaultsAndAnEmptyText) {
    DataDir d;
    // An empty dictionary leaves the prompt's term list empty, so the prompt ends in a bare colon
    // followed by a full stop.
    d.write_dictionary("");
    const auto wav = d.dir / "a.wav";
    write_wav(wav, 100);
    Pipeline p(d.paths(), DataDir::fast_timing());
    // This answer is scripted after the Pipeline is built and still answers the request.
    // Whitespace-only text becomes an empty transcript, not an error.
    d.service.add_answer(answer("transcriptions", 200, R"({"text": "  \n "})"));
    EXPECT_EQ(p.transcribe(wav), "");
    const auto reqs = requests_to(d, "transcriptions");
    ASSERT_FALSE(reqs.empty());
    const auto field = [&](const std::string& name) {
        for (const auto& [k, v] : reqs[0].fields)
            if (k == name) return v;
        return std::string("<absent>");
    };
    // A config without a language line sends ru.
    EXPECT_EQ(field("language"), "ru");
    EXPECT_EQ(field("prompt"), "Технический разговор. Термины: .");
}

// A success status whose answer has no string "text" is not silence: the recording must be kept.
TEST(Transcribe, AnswersWithoutAStringTextAreMalformed) {
    DataDir d;
    const auto wav = d.dir / "a.wav";
    write_wav(wav, 100);
    Pipeline p(d.paths(), DataDir::fast_timing());
    for (const char* body : {R"({})", R"({"text": null})", R"({"error": {"message": "quota"}})", R"(["text"])",
                             R"({"text": 5})", R"("portal")"}) {
        // Clearing the script before each body keeps an answer left from one iteration from
        // serving the next.
        d.service.set_script({});
        d.service.add_answer(answer("transcriptions", 200, body));
        try {
            p.process(wav);
            ADD_FAILURE() << body << " must fail";
        } catch (const std::runtime_error& e) {
            // Every body fails with the same malformed-answer prefix in the runtime_error,
            // followed by details.
            EXPECT_TRUE(std::string(e.what()).starts_with("ответ сервиса неверного формата (нет строки text): "))
                << e.what();
        }
    }
    // No failed run writes a history line.
    EXPECT_TRUE(d.history().empty());
}

TEST(Transcribe, FailuresReachTheCaller) {
    DataDir d;
    const auto wav = d.dir / "a.wav";
    write_wav(wav, 100);
    {
        // A missing file fails before any request.
        Pipeline p(d.paths(), DataDir::fast_timing());
        // A missing audio file throws before any request is logged.
        EXPECT_THROW(p.transcribe(d.dir / "missing.wav"), std::runtime_error);
        EXPECT_TRUE(d.service.requests().empty());
    }
    {
        d.write_config("");
        // A 400 answer fails the whole run, and the message carries the all-keys failure prefix.
        d.service.add_answer(answer("transcriptions", 400, R"({"error": "bad"})"));
        Pipeline p(d.paths(), DataDir::fast_timing());
        try {
            p.process(wav);
            ADD_FAILURE() << "a rejected request must fail the run";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Groq request failed on all keys: "), std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(d.history().empty());
    }
}

TEST(Transcribe, AnswerOverOneMebibyteIsAClearErrorWithoutRetry) {
    DataDir d;
    const auto wav = d.dir / "a.wav";
    write_wav(wav, 100);
    // Two keys are configured, so a retry on the next key would show up as a second request.
    std::ofstream(d.dir / ".env") << "GROQ_API_KEY_1=gsk_test1\nGROQ_API_KEY_2=gsk_test2\n";
    // 2u << 20 is 2 MiB of text, twice the one-mebibyte limit.
    d.service.add_answer(answer("transcriptions", 200, R"({"text": ")" + std::string(2u << 20, 'a') + R"("})"));
    Pipeline p(d.paths(), DataDir::fast_timing());
    try {
        p.process(wav);
        ADD_FAILURE() << "a 2 MiB answer was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), answer_too_large());
    }
    EXPECT_EQ(d.service.requests().size(), 1u) << "the same server would answer the next key alike";
    EXPECT_TRUE(d.history().empty());
}

TEST(Transcribe, ARejectedKeyEchoedByTheServiceIsMaskedInTheError) {
    DataDir d;
    const auto wav = d.dir / "a.wav";
    write_wav(wav, 100);
    const std::string key = "gsk_echoedKEY0123456789abcdefXYZ";
    std::ofstream(d.dir / ".env") << "GROQ_API_KEY_1=" << key << "\n";
    // The service echoes the key in its 401 body. The error keeps the status and the body, but
    // shows the key only as its first four and last four characters with an ellipsis between them.
    d.service.add_answer(answer("transcriptions", 401, R"({"error": {"message": "Invalid API Key )" + key + R"("}})"));
    Pipeline p(d.paths(), DataDir::fast_timing());
    try {
        p.process(wav);
        ADD_FAILURE() << "a rejected key was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find(key), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("HTTP 401: {\"error\": {\"message\": \"Invalid API Key gsk_…fXYZ\"}}"),
                  std::string::npos)
            << e.what();
    }
}

TEST(Correct, SendsTheChatBody) {
    DataDir d;
    d.service.add_answer(answer("chat", 200, chat_answer("Деплой на Vercel.").dump()));
    Pipeline p(d.paths(), DataDir::fast_timing());
    const std::string raw = "деплой на версель";
    EXPECT_EQ(p.correct(raw), "Деплой на Vercel.");

    const auto reqs = requests_to(d, "chat");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/openai/v1/chat/completions");
    ASSERT_TRUE(reqs[0].json_body.has_value());
    const auto& body = *reqs[0].json_body;
    EXPECT_EQ(body["model"], "chat-test");
    EXPECT_TRUE(body["temperature"].is_number_float());
    // temperature must be the float 0.2 and max_completion_tokens the integer 1024, not strings or
    // another kind of number.
    EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.2);
    EXPECT_TRUE(body["max_completion_tokens"].is_number_integer());
    EXPECT_EQ(body["max_completion_tokens"], 1024);
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    // The system prompt is the one _correction_system_prompt builds. It puts each dictionary
    // variant on its own line, with an arrow pointing to its term.
    EXPECT_EQ(body["messages"][0]["content"], p._correction_system_prompt());
    const std::string prompt = p._correction_system_prompt();
    EXPECT_NE(prompt.find("\nверсель → Vercel\nверсел → Vercel"), std::string::npos);
    EXPECT_EQ(body["messages"][1]["role"], "user");
    // The raw text sits between a start marker line and an end marker line inside the user
    // message.
    EXPECT_EQ(body["messages"][1]["content"],
              "Транскрипция между маркерами. Верни только исправленный текст, без маркеров.\n"
              "---НАЧАЛО---\nдеплой на версель\n---КОНЕЦ---");
}

// One processing run: extra config lines, whether the models are written, the speech answer body,
// an optional chat answer, and the expected raw and final texts, warning flag and chat request
// count.
struct ProcessCase {
    const char* name;
    std::string config;                 // extra config.yaml lines
    bool with_models;
    std::string transcript_body;        // the speech answer
    std::optional<FakeAnswer> chat;     // scripted chat answer, if any
    std::string raw, final_text;
    bool warning;
    std::size_t chat_requests;
};

TEST(Process, CorrectionIsOptional) {
    // A chat answer of 500 costs two chat requests, and a malformed 200 answer costs one. Both
    // leave final equal to raw with corrector_unavailable set. A transcript cleaned to nothing, or
    // correction set to false or left null, sends no chat request.
    const ProcessCase cases[] = {
        {"corrected", "", true, R"({"text": "ну деплой на версель"})",
         answer("chat", 200, chat_answer("Деплой на Vercel.").dump()), "ну деплой на версель",
         "Деплой на Vercel.", false, 1},
        {"empty transcript skips the correction", "", true, R"({"text": "Спасибо за просмотр."})",
         std::nullopt, "", "", false, 0},
        {"correction off", "correction: false\n", true, R"({"text": "как есть"})", std::nullopt,
         "как есть", "как есть", false, 0},
        {"correction null counts as off", "correction:\n", true, R"({"text": "как есть"})",
         std::nullopt, "как есть", "как есть", false, 0},
        {"failing corrector", "", true, R"({"text": "сырой текст"})",
         answer("chat", 500, R"({"error": "down"})"), "сырой текст", "сырой текст", true, 2},
        {"malformed chat answer", "", true, R"({"text": "сырой текст"})",
         answer("chat", 200, R"({"choices": []})"), "сырой текст", "сырой текст", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh DataDir per case gives each run its own script, request log and history.
        DataDir d;
        d.write_config(c.config, c.with_models);
        d.service.add_answer(answer("transcriptions", 200, c.transcript_body));
        if (c.chat) d.service.add_answer(*c.chat);
        const auto wav = d.dir / "a.wav";
        // 48000 bytes at 32000 bytes a second is 1.5 s, which history records as sec 2.
        write_wav(wav, 48000);
        Pipeline p(d.paths(), DataDir::fast_timing());

        const ProcessResult r = p.process(wav);
        EXPECT_EQ(r.raw, c.raw);
        EXPECT_EQ(r.final_text, c.final_text);
        EXPECT_EQ(r.corrector_unavailable, c.warning);
        EXPECT_EQ(requests_to(d, "chat").size(), c.chat_requests);

        const auto lines = d.history();
        // Every case, including the warning ones, writes exactly one history line.
        ASSERT_EQ(lines.size(), 1u);
        const auto j = nlohmann::json::parse(lines[0]);
        EXPECT_EQ(j["raw"], c.raw);
        EXPECT_EQ(j["final"], c.final_text);
        EXPECT_EQ(j["sec"], 2);
    }
}

TEST(Process, ReplacementsComeLastAndCommandsSkipTheChatModel) {
    struct Case {
        const char* name;
        std::string transcript;
        std::optional<FakeAnswer> chat;
        std::string final_text;
        SpokenCommand command;
        std::size_t chat_requests;
    };
    // Replacements run on the chat model's output, or on the raw text when the corrector fails,
    // and they match regardless of case, since the capitalised phrase is replaced too. A whole
    // utterance that is a command sets command, gives a bracketed marker as final text and sends
    // no chat request. The same phrase inside longer text stays dictation.
    const Case cases[] = {
        {"the chat model's text is replaced", "привет смайлик точка с запятой да",
         answer("chat", 200, chat_answer("Привет, смайлик! Точка с запятой да.").dump()), "Привет, 🙂! ; да.",
         SpokenCommand::none, 1},
        {"a failing corrector's raw text is replaced", "привет смайлик",
         answer("chat", 500, R"({"error": "down"})"), "привет 🙂", SpokenCommand::none, 2},
        {"a whole-utterance command", "Отмена.", std::nullopt, "[команда: отмена]", SpokenCommand::cancel, 0},
        {"a command phrase inside a dictation is text", "отправь письмо",
         answer("chat", 200, chat_answer("Отправь письмо, смайлик.").dump()), "Отправь письмо, 🙂.",
         SpokenCommand::none, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataDir d;
        d.write_dictionary("replace:\n  смайлик: 🙂\n  точка с запятой: \";\"\nterms:\n  Vercel: [версель]\n");
        d.service.add_answer(answer("transcriptions", 200, nlohmann::json{{"text", c.transcript}}.dump()));
        if (c.chat) d.service.add_answer(*c.chat);
        const auto wav = d.dir / "a.wav";
        write_wav(wav, 48000);
        Pipeline p(d.paths(), DataDir::fast_timing());

        const ProcessResult r = p.process(wav);
        EXPECT_EQ(r.raw, c.transcript);
        EXPECT_EQ(r.final_text, c.final_text);
        EXPECT_EQ(r.command, c.command);
        const auto chats = requests_to(d, "chat");
        EXPECT_EQ(chats.size(), c.chat_requests);
        for (const auto& chat : chats) {  // the chat model saw the phrase, not its replacement
            // value_or(nullptr) turns a missing body into JSON null, whose dump contains neither
            // text.
            const std::string body = chat.json_body.value_or(nullptr).dump();
            EXPECT_NE(body.find(c.transcript), std::string::npos);
            EXPECT_EQ(body.find("🙂"), std::string::npos);
        }

        const auto lines = d.history();
        ASSERT_EQ(lines.size(), 1u);
        const auto j = nlohmann::json::parse(lines[0]);
        EXPECT_EQ(j["raw"], c.transcript);
        EXPECT_EQ(j["final"], c.final_text);
    }
}

TEST(Process, TheApplicationsProfileSetsLanguageCorrectionAndPromptAndTheReplacementsStillApply) {
    struct Case {
        const char* name;
        AppNames app;
        std::string language;
        std::string prompt;
        std::size_t chat_requests;
        std::string final_text;
    };
    // The speech prompt is this glossary built from the dictionary; for a matching profile, the
    // profile's prompt follows after a space.
    const std::string glossary = "Технический разговор. Термины: Vercel.";
    // *term matches xterm by its ending, so that case sends en, skips the chat model and gets only
    // the replacement. The other two cases use the global ru and keep the chat model's capital and
    // full stop.
    const Case cases[] = {
        {"a terminal: English, no chat model", {"xterm", "XTerm"}, "en", glossary + " bash, git", 0, "ls 🙂"},
        {"no profile: the global settings", {"firefox"}, "ru", glossary, 1, "Ls 🙂."},
        {"no application known", {}, "ru", glossary, 1, "Ls 🙂."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataDir d;
        d.write_config("profiles:\n  - match: \"*term\"\n    correction: false\n    language: en\n"
                       "    prompt: bash, git\n");
        d.write_dictionary("replace:\n  смайлик: 🙂\nterms:\n  Vercel: [версель]\n");
        d.service.add_answer(answer("transcriptions", 200, R"({"text": "ls смайлик"})"));
        // Both answers are scripted in every case; the terminal case leaves the chat answer
        // unused.
        d.service.add_answer(answer("chat", 200, chat_answer("Ls смайлик.").dump()));
        const auto wav = d.dir / "a.wav";
        write_wav(wav, 100);
        Pipeline p(d.paths(), DataDir::fast_timing());

        // The second argument is left empty, and the third passes the application's names.
        EXPECT_EQ(p.process(wav, {}, c.app).final_text, c.final_text);
        const auto speech = requests_to(d, "transcriptions");
        ASSERT_EQ(speech.size(), 1u);
        // Copies the form fields into a map so they can be looked up by name.
        std::map<std::string, std::string> fields(speech[0].fields.begin(), speech[0].fields.end());
        EXPECT_EQ(fields["language"], c.language);
        EXPECT_EQ(fields["prompt"], c.prompt);
        EXPECT_EQ(requests_to(d, "chat").size(), c.chat_requests);
    }
}

TEST(Process, AbsentOrEmptyModelsAreTheDefaults) {
    // An absent model key, a key with no value and an empty quoted string all lead to the default
    // models.
    for (const std::string config : {std::string(""), std::string("stt_model:\nllm_model: ''\n")}) {
        SCOPED_TRACE(config);
        DataDir d;
        d.write_config(config, /*with_models=*/false);
        d.service.add_answer(answer("chat", 200, chat_answer("Готово.").dump()));
        const auto wav = d.dir / "a.wav";
        write_wav(wav, 100);
        Pipeline p(d.paths(), DataDir::fast_timing());
        const ProcessResult r = p.process(wav);
        EXPECT_EQ(r.final_text, "Готово.");
        // The speech answer is not scripted here, so the fake service's default transcript is what
        // gets corrected.
        const auto speech = requests_to(d, "transcriptions");
        ASSERT_EQ(speech.size(), 1u);
        const std::pair<std::string, std::string> model{"model", "whisper-large-v3-turbo"};
        EXPECT_NE(std::find(speech[0].fields.begin(), speech[0].fields.end(), model), speech[0].fields.end());
        const auto chat = requests_to(d, "chat");
        ASSERT_EQ(chat.size(), 1u);
        EXPECT_EQ(chat[0].json_body->at("model"), "llama-3.3-70b-versatile");
    }
}

TEST(Process, HistoryLineCarriesTheRecordingLength) {
    DataDir d;
    d.write_config("correction: false\n");
    // One Pipeline serves all four runs, and each run adds one history line.
    Pipeline p(d.paths(), DataDir::fast_timing());
    // 0.5 s, 1.5 s, 2.5 s of audio after the header; a 40-byte file.
    for (const std::uint32_t bytes : {16000u, 48000u, 80000u}) {
        // At 32000 bytes a second these are 0.5, 1.5 and 2.5 s. sec holds 0, 2 and 2 for them, so
        // a half rounds to the even neighbour.
        write_wav(d.dir / (std::to_string(bytes) + ".wav"), bytes);
        p.process(d.dir / (std::to_string(bytes) + ".wav"));
    }
    // 40 bytes is shorter than the 44-byte header; the run still succeeds, and its length counts
    // as 0.
    std::ofstream(d.dir / "short.wav", std::ios::binary) << std::string(40, 'x');
    p.process(d.dir / "short.wav");

    const auto lines = d.history();
    ASSERT_EQ(lines.size(), 4u);
    const int expected[] = {0, 2, 2, 0};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto j = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(j["sec"], expected[i]) << lines[i];
        // "YYYY-MM-DD HH:MM:SS"
        EXPECT_EQ(j["ts"].get<std::string>().size(), 19u);
    }
    // The line keeps the key order ts, sec, raw, final, with a space after each colon and comma.
    // The text is the fake service's default transcript, unchanged because correction is off.
    EXPECT_EQ(lines[0].rfind("{\"ts\": \"", 0), 0u);
    EXPECT_NE(lines[0].find("\", \"sec\": 0, \"raw\": \"Привет, это проверка связи.\", \"final\": "
                            "\"Привет, это проверка связи.\"}"),
              std::string::npos)
        << lines[0];
}

}  // namespace
}  // namespace murmel
