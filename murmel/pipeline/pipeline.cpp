// Pipeline: construction, settings reload, keys and the rotating sender. The recognition
// methods live in pipeline_recognition.cpp.

#include "murmel/pipeline/pipeline.h"

#include <stdexcept>

#include "murmel/base/files.h"
#include "murmel/pipeline/http_client.h"
#include "murmel/pipeline/keys.h"
#include "murmel/pipeline/scrub.h"

namespace murmel {

Pipeline::Pipeline(Paths paths, PostTiming timing)
    : paths_(std::move(paths)), settings_(paths_), timing_(timing) {
    reload();
    keys_ = gather_keys(paths_.secrets_path, paths_.env_path());
    for (const auto& key : keys_) register_secret(key);
    // Both checked by the settings table when read: an empty proxy reads as none, an empty
    // api_base as the default.
    const Config& config = settings_.snapshot()->config;
    proxy_ = config.text(Config::Key::proxy);
    if (proxy_)
        for (const auto& secret : proxy_secrets(*proxy_)) register_secret(secret);
    api_base_ = *config.text(Config::Key::api_base);
    while (!api_base_.empty() && api_base_.back() == '/') api_base_.pop_back();
    client_ = std::make_unique<HttpClient>(proxy_, timing_.http);
    key_idx_.store(0);
}

Pipeline::~Pipeline() = default;

void Pipeline::reload() { settings_.reload(); }

void Pipeline::prewarm() { client_->prewarm(api_base_); }

std::vector<std::string> Pipeline::keys() const {
    std::lock_guard lock(keys_mutex_);
    return keys_;
}

void Pipeline::reload_keys() {
    std::vector<std::string> fresh;
    try {
        fresh = gather_keys(paths_.secrets_path, paths_.env_path());
    } catch (const std::exception&) {
        return;  // half-written or unreadable for now: the next change reads them again
    }
    for (const auto& key : fresh) register_secret(key);  // masked in every text from now on
    std::lock_guard lock(keys_mutex_);
    keys_ = std::move(fresh);
}

void Pipeline::add_key(const std::string& key) {
    {
        std::lock_guard lock(keys_mutex_);
        keys_.push_back(key);
        register_secret(key);
    }
    if (force_onboard()) return;  // the key serves this run only
    std::error_code absent;
    const std::filesystem::path env = paths_.env_path();
    const std::string text = std::filesystem::exists(env, absent) ? files::read_file(env) : std::string();
    append_key_entry(env, next_key_number(text), key);
}

void Pipeline::remove_key(const std::string& name) {
    remove_key_entry(paths_.env_path(), name);
    reload_keys();
}

nlohmann::json Pipeline::post(const std::string& url, const PostRequest& request) {
    return post_rotating(*client_, keys(), key_idx_, url, request, timing_);
}

}  // namespace murmel
