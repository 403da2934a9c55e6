// The onboarding against the fake speech service with the real key check and key store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include "fake_service/fake_service.h"
#include "murmel/pipeline/config_edit.h"
#include "murmel/app/onboarding.h"
#include "murmel/pipeline/pipeline.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace murmel;

namespace {

// Each test gets its own fake service and a temporary folder whose config points api_base at that
// service. secrets_path names a file that is never created, so a Pipeline starts with no keys.
class OnboardingService : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("VOXLET_FORCE_ONBOARD");
        service.start();
        std::ofstream(dir / "config.yaml") << "stt_model: s\nllm_model: l\napi_base: " << service.base_url() << "\n";
        std::ofstream(dir / "dictionary.yaml") << "terms:\n";
        paths.data_dir = dir;
        paths.base_dir = dir;
        paths.secrets_path = dir / "no-secrets.env";
    }
    void TearDown() override {
        ::unsetenv("VOXLET_FORCE_ONBOARD");
        service.stop();
    }

    // Runs the onboarding with scripted dialog answers; returns the alert titles.
    std::vector<std::string> run(Pipeline& pipeline, std::deque<std::optional<std::string>> answers) {
        std::vector<std::string> titles;
        OnboardingSeams seams;
        seams.open_url = [](const std::string&) {};
        seams.ask_text = [&](const TextPrompt&) {
            auto a = answers.front();
            answers.pop_front();
            return a;
        };
        seams.alert = [&](const std::string& title, const std::string&) { titles.push_back(title); };
        // Uses the real key check with the pipeline's proxy and api_base, so every check becomes a
        // request to the fake service.
        seams.validate_key = [&](const std::string& key) {
            return validate_key(key, pipeline.proxy(), pipeline.api_base());
        };
        seams.add_key = [&](const std::string& key) { pipeline.add_key(key); };
        // Records the status instead of ending the process, so cancelling can be asserted.
        seams.exit_program = [&](int status) { titles.push_back("exit " + std::to_string(status)); };
        onboard_key(seams, KEYS_PAGE_URL, KEY_PREFIX);
        return titles;
    }

    // Key checks go to the models endpoint, so this counts how many keys actually reached the
    // service.
    std::size_t model_requests() {
        std::size_t n = 0;
        for (const auto& r : service.requests()) n += r.endpoint == "models";
        return n;
    }

    // The fake service accepts only this key.
    voxlet::fake::FakeService service{voxlet::fake::FakeScript{{"gsk_good"}}};
    const murmel::testing::TempDir temp;
    const fs::path dir = temp.path();
    Paths paths;
};

TEST_F(OnboardingService, AcceptedKeyIsStoredAsTheFirstEntry) {
    Pipeline pipeline(paths);
    ASSERT_TRUE(pipeline.keys().empty());
    // The three answers are a wrong prefix, a key the service rejects, and the good key wrapped in
    // whitespace and CRLF, which must be trimmed.
    const auto titles = run(pipeline, {"wrong", "gsk_revoked", " gsk_good\r\n"});
    EXPECT_EQ(titles, (std::vector<std::string>{"Voxlet: ключ не подошёл", "Voxlet: ключ не подошёл",
                                                "Voxlet: ключ работает!"}));
    EXPECT_EQ(model_requests(), 2u);  // none for the wrong prefix
    EXPECT_EQ(pipeline.keys(), std::vector<std::string>{"gsk_good"});
    // The accepted key is written to .env in the data folder under the first numbered name.
    EXPECT_NE(read_text_file(dir / ".env").find("GROQ_API_KEY_1=gsk_good\n"), std::string::npos);
    EXPECT_EQ(Pipeline(paths).keys(), std::vector<std::string>{"gsk_good"});  // the next start finds it
}

TEST_F(OnboardingService, ForcedOnboardingUsesTheKeyWithoutStoringIt) {
    ::setenv("VOXLET_FORCE_ONBOARD", "1", 1);
    Pipeline pipeline(paths);
    EXPECT_EQ(run(pipeline, {"gsk_good"}), std::vector<std::string>{"Voxlet: ключ работает!"});
    EXPECT_EQ(pipeline.keys(), std::vector<std::string>{"gsk_good"});
    // In forced mode the key is added to the running pipeline only, and no .env file is written.
    EXPECT_FALSE(fs::exists(dir / ".env"));
}

TEST_F(OnboardingService, CancelStoresNothing) {
    Pipeline pipeline(paths);
    EXPECT_EQ(run(pipeline, {std::nullopt}), std::vector<std::string>{"exit 0"});
    // Cancelling before any answer means no key check reaches the service.
    EXPECT_EQ(model_requests(), 0u);
    EXPECT_FALSE(fs::exists(dir / ".env"));
}

}  // namespace
