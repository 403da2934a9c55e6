// The pipeline object's keys half: construction, add_key, and post shared by several threads.

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "fake_service/fake_service.h"
#include "murmel/pipeline/keys.h"
#include "murmel/pipeline/pipeline.h"
#include "murmel/pipeline/scrub.h"
#include "support/temp_dir.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using murmel::testing::read_file;
using murmel::testing::TempDir;
using murmel::testing::write_file;
using voxlet::fake::FakeService;
using Strings = std::vector<std::string>;

// The shipped settings in the source tree; VOXLET_TEST_SOURCE_DIR comes from the build.
const std::filesystem::path SHIPPED = std::filesystem::path(VOXLET_TEST_SOURCE_DIR) / "murmel";

// A data folder with the shipped settings plus extra config lines, and the key files.
Paths data_folder(const TempDir& dir, const std::string& extra_config, const char* env,
                  const char* secrets = nullptr) {
    Paths p;
    // One folder serves as both base and data directory; the secrets file sits elsewhere, under a
    // folder name containing a space.
    p.base_dir = p.data_dir = dir.path() / "data";
    p.secrets_path = dir.path() / "home" / "Basalt Project" / ".secrets.env";
    std::string config = read_file(SHIPPED / "config.yaml");
    // When the extra lines set proxy, the shipped proxy line is deleted so the key appears once.
    // Worked: in "a\nproxy: x\nb", at is the newline before proxy, and erasing from at+1 for (next
    // newline - at) characters removes "proxy: x\n" together with its newline.
    if (extra_config.find("proxy:") != std::string::npos) {  // replace the shipped proxy line
        const auto at = config.find("\nproxy:");
        config.erase(at + 1, config.find('\n', at + 1) - at);
    }
    write_file(p.config_path(), config + "\n" + extra_config + "\n");
    write_file(p.dictionary_path(), read_file(SHIPPED / "dictionary.yaml"));
    // A null env or secrets leaves that file absent.
    if (env) write_file(p.env_path(), env);
    if (secrets) write_file(p.secrets_path, secrets);
    return p;
}

class EnvVar {
public:
    // Sets the variable for the scope; the destructor unsets it rather than restoring any earlier
    // value.
    EnvVar(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~EnvVar() { unsetenv(name_); }

private:
    const char* name_;
};

TEST(PipelineKeys, ConstructionGathersKeysReadsSettingsAndSendsNothing) {
    FakeService fake;
    fake.start();
    TempDir dir;
    // A dead proxy in the environment must not matter: only the proxy setting counts.
    EnvVar http_proxy("http_proxy", "http://127.0.0.1:1");
    // Both proxy variables point at a port nothing should serve; the post below reaching the fake
    // shows they were not used.
    EnvVar all_proxy("ALL_PROXY", "http://127.0.0.1:1");
    const Paths paths = data_folder(dir, "api_base: " + fake.base_url() + "/",
                                    "GROQ_API_KEY_2=gsk_env2\nGROQ_API_KEY_1=\n",
                                    "GROQ_API_KEY_1=gsk_hidden\nGROQ_API_KEY_10=gsk_ten\n");
    Pipeline pipeline(paths);
    // The empty KEY_1 in .env keeps the secrets file's KEY_1 out of the list, while KEY_10 from
    // secrets and KEY_2 from .env are both taken, in the order shown.
    EXPECT_EQ(pipeline.keys(), (Strings{"gsk_ten", "gsk_env2"}));
    EXPECT_EQ(pipeline.api_base(), fake.base_url());  // a trailing slash is dropped
    EXPECT_EQ(pipeline.proxy(), std::nullopt);        // "proxy:" with no value
    // The rotation index starts at zero, and building the object sends no request.
    EXPECT_EQ(pipeline._key_idx(), 0U);
    EXPECT_TRUE(fake.requests().empty());

    PostRequest request;
    request.json_body = nlohmann::json{{"model", "m"}};
    // The first post goes out with the first key of the list.
    const auto answer = pipeline.post(pipeline.api_base() + "/chat/completions", request);
    EXPECT_TRUE(answer.contains("choices"));
    ASSERT_EQ(fake.requests().size(), 1U);
    EXPECT_EQ(fake.requests()[0].key, "gsk_ten");
}

TEST(PipelineKeys, ServiceSettingsDefaults) {
    struct Case {
        std::string config;
        std::string api_base;
        std::optional<std::string> proxy;
    };
    // An absent or empty api_base falls back to GROQ_BASE; a proxy comes only from the setting.
    const Case cases[] = {
        {"", GROQ_BASE, std::nullopt},
        {"api_base: \"\"", GROQ_BASE, std::nullopt},
        {"api_base: http://localhost:8080/v1\nproxy: socks5h://127.0.0.1:1080",
         "http://localhost:8080/v1", "socks5h://127.0.0.1:1080"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Pipeline pipeline(data_folder(dir, c.config, nullptr));
        EXPECT_EQ(pipeline.api_base(), c.api_base) << c.config;
        EXPECT_EQ(pipeline.proxy(), c.proxy) << c.config;
        // With no .env written, no key is found.
        EXPECT_TRUE(pipeline.keys().empty());
    }
}

TEST(PipelineKeys, AddKeyAppendsAPrivateEntryThatReadsBack) {
    TempDir dir;
    const Paths paths = data_folder(dir, "", "GROQ_API_KEY_1=\n");
    {
        Pipeline pipeline(paths);
        ASSERT_TRUE(pipeline.keys().empty());
        pipeline.add_key("gsk_onboarded");
        EXPECT_EQ(pipeline.keys(), Strings{"gsk_onboarded"});
    }
    // The file keeps its empty KEY_1 and gains a blank line plus a new KEY_1 line; a fresh
    // Pipeline on the next line reads the key back, so the empty entry does not hide it.
    EXPECT_EQ(read_file(paths.env_path()), "GROQ_API_KEY_1=\n\nGROQ_API_KEY_1=gsk_onboarded\n");
    EXPECT_EQ(Pipeline(paths).keys(), Strings{"gsk_onboarded"});

    TempDir fresh;
    // With no .env at all, add_key creates it readable and writable by the owner only.
    const Paths fresh_paths = data_folder(fresh, "", nullptr);
    Pipeline pipeline(fresh_paths);
    pipeline.add_key("gsk_first");
    struct stat st {};
    ASSERT_EQ(stat(fresh_paths.env_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
}

TEST(PipelineKeys, KeysReloadedFromTheFilesAreMaskedInTexts) {
    TempDir dir;
    const Paths paths = data_folder(dir, "", "GROQ_API_KEY_1=gsk_first_key_0123456789\n");
    Pipeline pipeline(paths);
    const std::string later = "gsk_written_later_by_hand_9876";
    // The file is rewritten by hand after construction; reload_keys must pick up the new key and
    // register it so scrub_known masks it in messages.
    write_file(paths.env_path(), "GROQ_API_KEY_1=" + later + "\n");
    pipeline.reload_keys();
    EXPECT_EQ(pipeline.keys(), Strings{later});
    EXPECT_EQ(scrub_known("HTTP 401: bad key " + later), "HTTP 401: bad key " + masked_secret(later));
}

TEST(PipelineKeys, ForceOnboardUsesTheKeyForThisRunOnly) {
    TempDir dir;
    const Paths paths = data_folder(dir, "", "GROQ_API_KEY_1=gsk_stored\n");
    // With the forced-onboarding variable set, stored keys are ignored and an added key lives in
    // memory only, leaving the file as it was.
    EnvVar force(FORCE_ONBOARD_ENV, "1");
    Pipeline pipeline(paths);
    EXPECT_TRUE(pipeline.keys().empty());
    pipeline.add_key("gsk_this_run");
    EXPECT_EQ(pipeline.keys(), Strings{"gsk_this_run"});
    EXPECT_EQ(read_file(paths.env_path()), "GROQ_API_KEY_1=gsk_stored\n");
}

TEST(PipelineKeys, AddKeyWriteFailurePropagatesWithTheKeyKept) {
    TempDir dir;
    const Paths paths = data_folder(dir, "", nullptr);
    Pipeline pipeline(paths);
    // A folder at the .env path makes the write fail.
    std::filesystem::create_directory(paths.env_path());  // .env cannot be opened as a file
    EXPECT_THROW(pipeline.add_key("gsk_kept"), std::runtime_error);
    // The exception propagates, yet the key is already in the list for this run.
    EXPECT_EQ(pipeline.keys(), Strings{"gsk_kept"});
}

// Eight threads whose requests all fail: every attempt is counted once in _key_idx.
TEST(PipelineConcurrency, EightFailingCallersLoseNoIncrement) {
    FakeService fake;
    voxlet::fake::FakeAnswer busy;
    busy.status = 503;
    fake.add_answer(busy);
    fake.start();
    TempDir dir;
    PostTiming timing;
    // A tiny pause and a long deadline: each call ends by running out of attempts, not out of
    // time.
    timing.retry_pause = 1ms;
    timing.deadline = 10s;
    Pipeline pipeline(data_folder(dir, "api_base: " + fake.base_url(),
                                  "GROQ_API_KEY_1=a\nGROQ_API_KEY_2=b\nGROQ_API_KEY_3=c\n"),
                      timing);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            PostRequest request;
            request.json_body = nlohmann::json{{"n", 1}};
            try {
                pipeline.post(pipeline.api_base() + "/chat/completions", request);
            } catch (const std::runtime_error& e) {
                // Only the all-keys 503 message is counted, so a different error cannot pass as
                // one.
                if (std::string(e.what()).starts_with("Groq request failed on all keys: HTTP 503"))
                    ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 8);
    // Each call makes six attempts over three keys, as in the rotation table's 503 case, and each
    // attempt bumps the shared index once; a lost concurrent increment would leave it below 48.
    EXPECT_EQ(pipeline._key_idx(), 8U * 6U);
    EXPECT_EQ(fake.requests().size(), 8U * 6U);
}

}  // namespace
}  // namespace murmel
