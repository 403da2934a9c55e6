#pragma once
// The recognition pipeline: settings and dictionary, API keys and the rotating request sender,
// transcription and cleaning, correction, and the processing run with its history log. A thin
// facade; each concern lives in its own unit.
//
// Threads: constructed and changed (reload, set_setting, add_key) on the main thread; transcribe,
// correct, process and post run on recognition-job threads, several at once.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "murmel/pipeline/commands.h"
#include "murmel/pipeline/paths.h"
#include "murmel/pipeline/service.h"
#include "murmel/pipeline/settings.h"

namespace murmel {

class HttpClient;

struct ProcessResult {
    std::string raw;
    /// The text to paste: corrected, then with the spoken replacements; for a command, what the
    /// history says of it.
    std::string final_text;
    bool corrector_unavailable = false;  ///< the corrector failed: final_text is the raw text
    /// The whole transcript was this command's phrase: it runs instead of a paste.
    SpokenCommand command = SpokenCommand::none;
};

class Pipeline {
public:
    /// reload(), then the keys, then the HTTP client (with the proxy and api_base settings read
    /// once here). Sends no request. Throws when a settings file cannot be loaded or the settings
    /// table refuses a value.
    explicit Pipeline(Paths paths, PostTiming timing = {});
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // --- settings ---
    void reload();
    std::shared_ptr<const Settings> settings() const { return settings_.snapshot(); }
    /// In-memory change of one setting (the menu's choices).
    void set_setting(Config::Key key, const Value& value) { settings_.set_config(key, value); }
    const Paths& paths() const { return paths_; }

    // --- keys and requests ---
    std::vector<std::string> keys() const;
    /// Reads the key files again (they changed on disk); keeps the old keys when they cannot be
    /// read. Any thread.
    void reload_keys();
    /// Appends the key and, unless VOXLET_FORCE_ONBOARD is set, stores it in .env under the next
    /// free entry name.
    void add_key(const std::string& key);
    /// Removes the .env entry `name` (GROQ_API_KEY_<n>) and reads the keys again. Throws
    /// std::runtime_error when the file cannot be rewritten.
    void remove_key(const std::string& name);
    /// The proxy setting as read at construction (none when unset or empty).
    const std::optional<std::string>& proxy() const { return proxy_; }
    /// The service's base URL as read at construction (api_base setting, default GROQ_BASE).
    const std::string& api_base() const { return api_base_; }
    /// Sends a POST, rotating keys on failures; returns the parsed JSON answer or throws
    /// std::runtime_error with the failure message.
    nlohmann::json post(const std::string& url, const PostRequest& request);
    std::uint64_t _key_idx() const { return key_idx_.load(); }
    /// Opens a connection to the service in the background, ahead of a request (a recording
    /// has started). Sends nothing; failures are ignored.
    void prewarm();

    // --- recognition ---
    /// `flac`: the recorder's FLAC of the same samples, used when upload_format is flac (empty:
    /// encoded from the file then).
    std::string transcribe(const std::filesystem::path& wav_path, std::string flac = {});
    /// The same in an application: its language, and its prompt after the glossary.
    std::string transcribe(const std::filesystem::path& wav_path, std::string flac, const AppSettings& app);
    std::string _glossary_prompt() const;
    std::string correct(const std::string& raw_text);
    std::string _correction_system_prompt() const;
    /// `app`: the application the recording was made for (AppNames); its profile's language,
    /// correction and prompt apply.
    ProcessResult process(const std::filesystem::path& wav_path, std::string flac = {}, const AppNames& app = {});
    void _log_history(const std::string& raw, const std::string& final_text, std::int64_t audio_sec);

private:
    Paths paths_;
    SettingsStore settings_;
    PostTiming timing_;
    std::optional<std::string> proxy_;
    std::string api_base_;
    mutable std::mutex keys_mutex_;
    std::vector<std::string> keys_;
    std::unique_ptr<HttpClient> client_;
    std::atomic<std::uint64_t> key_idx_{0};
};

}  // namespace murmel
