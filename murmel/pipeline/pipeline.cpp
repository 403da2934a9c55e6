// Pipeline: construction, settings reload, keys and the rotating sender. The recognition
// methods live in pipeline_recognition.cpp.

#include "murmel/pipeline/pipeline.h"

#include "murmel/pipeline/http_client.h"
#include "murmel/pipeline/keys.h"

namespace murmel {

Pipeline::Pipeline(Paths paths, PostTiming timing)
    : paths_(std::move(paths)), settings_(paths_), timing_(timing) {
    reload();
    keys_ = gather_keys(paths_.secrets_path, paths_.env_path());
    const Config& config = settings_.snapshot()->config;
    proxy_ = config.text(Config::Key::proxy);
    if (proxy_ && proxy_->empty()) proxy_.reset();
    const auto base = config.text(Config::Key::api_base);
    api_base_ = base && !base->empty() ? *base : std::string(GROQ_BASE);
    while (!api_base_.empty() && api_base_.back() == '/') api_base_.pop_back();
    client_ = std::make_unique<HttpClient>(proxy_, timing_.http);
    key_idx_.store(0);
}

Pipeline::~Pipeline() = default;

void Pipeline::reload() { settings_.reload(); }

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
    std::lock_guard lock(keys_mutex_);
    keys_ = std::move(fresh);
}

void Pipeline::add_key(const std::string& key) {
    std::size_t count = 0;
    {
        std::lock_guard lock(keys_mutex_);
        keys_.push_back(key);
        count = keys_.size();
    }
    if (force_onboard()) return;  // the key serves this run only
    append_key_entry(paths_.env_path(), count, key);
}

nlohmann::json Pipeline::_post(const std::string& url, const PostRequest& request) {
    return post_rotating(*client_, keys(), key_idx_, url, request, timing_);
}

}  // namespace murmel
