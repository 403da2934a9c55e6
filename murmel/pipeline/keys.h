#pragma once
// API keys: reading the .env-style key files, storing a new key, and sending a request that
// rotates over the keys on failures.
//
// Threads: the file functions run on the main thread (construction, onboarding); post_rotating
// runs on recognition-job threads, several at once over the same key index.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "murmel/pipeline/service.h"

namespace murmel {

class HttpClient;

/// A request that failed on every attempt. what() is the message of the last failure;
/// `statuses` holds every attempt's HTTP status, in order, 0 for a failure in transport. Empty
/// when there was no key to try.
class ServiceError : public std::runtime_error {
public:
    ServiceError(const std::string& what, std::vector<int> statuses)
        : std::runtime_error(what), statuses(std::move(statuses)) {}
    std::vector<int> statuses;
};

inline constexpr const char* KEY_ENTRY_PREFIX = "GROQ_API_KEY_";
inline constexpr const char* FORCE_ONBOARD_ENV = "VOXLET_FORCE_ONBOARD";

/// The assignments of a .env-style text, in file order. One NAME=VALUE per line; blank lines and
/// lines starting with '#' are ignored, as are lines without '='; an optional "export " prefix;
/// spaces around name and value trimmed; one pair of matching quotes around the value removed.
std::vector<std::pair<std::string, std::string>> parse_env(std::string_view text);

/// The keys of the secrets file and then the data folder's .env (missing files are skipped):
/// later entries replace earlier ones of the same name, entries named GROQ_API_KEY_* with a
/// non-empty value give the keys, ordered by name (code point order, case as written).
/// Throws std::runtime_error when a file exists but cannot be read.
std::vector<std::string> gather_keys(const std::filesystem::path& secrets_path,
                                     const std::filesystem::path& env_path);

/// True when VOXLET_FORCE_ONBOARD is set to a non-empty value.
bool force_onboard();

/// Appends "\nGROQ_API_KEY_<number>=<key>\n" to the .env file; a new file is created readable and
/// writable by the user alone (it holds secrets). Throws std::runtime_error when it cannot write.
void append_key_entry(const std::filesystem::path& env_path, std::size_t number,
                      const std::string& key);

/// A key entry of a .env text: its name (GROQ_API_KEY_<n>) and the key.
struct KeyEntry {
    std::string name;
    std::string key;
    friend bool operator==(const KeyEntry&, const KeyEntry&) = default;
};

/// The key entries of a .env text with a value, in file order (a name given twice: its last
/// value, where it first stood), as gather_keys reads them.
std::vector<KeyEntry> key_entries(std::string_view env_text);

/// The number of the next key entry: one more than the highest GROQ_API_KEY_<n> with a value in
/// the text, so a new entry never takes the place of a key that is there.
std::size_t next_key_number(std::string_view env_text);

/// The text without the lines that assign `name`; every other line stays as it is.
std::string without_key_entry(std::string_view env_text, std::string_view name);

/// Removes the entry `name` from the .env file in one atomic replacement (the file keeps its
/// mode). Throws std::runtime_error when it cannot.
void remove_key_entry(const std::filesystem::path& env_path, std::string_view name);

/// Sends one POST, rotating keys on failures: at most twice as many attempts as keys, each
/// attempt bounded by what is left of the deadline, a pause after each failed attempt. key_idx is shared by
/// every caller and only grows. Returns the parsed JSON answer; throws std::runtime_error with
/// the failure message (never holding a key): ServiceError when no attempt succeeded.
nlohmann::json post_rotating(HttpClient& client, const std::vector<std::string>& keys,
                             std::atomic<std::uint64_t>& key_idx, const std::string& url,
                             const PostRequest& request, const PostTiming& timing);

}  // namespace murmel
