#pragma once
// The speech service's contract: base URL, key page, key prefix, and what one request carries.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace murmel {

inline constexpr const char* GROQ_BASE = "https://api.groq.com/openai/v1";
inline constexpr const char* KEYS_PAGE_URL = "https://console.groq.com/keys";
inline constexpr const char* KEY_PREFIX = "gsk_";

/// A file part of a multipart form: the file at `path`, read whole from its beginning by every
/// attempt, or `data` when that is not empty.
struct FilePart {
    std::string field;         ///< form field name, e.g. "file"
    std::filesystem::path path;
    std::string filename;      ///< the file name sent (the path's last component)
    std::string content_type;  ///< e.g. "audio/wav"
    std::string data;          ///< the content, held in memory (e.g. the FLAC of `path`)
};

/// What one POST sends: form fields and file parts (multipart), or a JSON body.
struct PostRequest {
    std::vector<std::pair<std::string, std::string>> data;  ///< form fields, in order
    std::vector<FilePart> files;
    std::optional<nlohmann::json> json_body;
};

/// Time-outs of the HTTP client (the defaults are the program's; tests scale them down).
struct HttpTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds read{30'000};
    std::chrono::milliseconds write{30'000};
    std::chrono::milliseconds pool{10'000};  ///< waiting for a free connection
    std::chrono::milliseconds idle{60'000};  ///< an open connection unused this long is closed
};

/// Timing of the rotating sender (defaults are the program's; tests scale them down).
struct PostTiming {
    std::chrono::milliseconds deadline{60'000};
    std::chrono::milliseconds retry_pause{500};
    HttpTimeouts http{};
};

/// Whether `url` can serve as api_base: an https address with a host, or an http one for this
/// machine only (localhost, 127.0.0.0/8, ::1): elsewhere the key would travel in clear text.
bool api_base_allowed(std::string_view url);

/// One GET of api_base + "/models" on a connection of its own, through proxy when set and not
/// empty, `timeout` for every phase. True exactly for status 200; false for every failure.
bool validate_key(const std::string& key, const std::optional<std::string>& proxy,
                  const std::string& api_base = GROQ_BASE,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(15'000));

}  // namespace murmel
