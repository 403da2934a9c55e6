/*
 * Reads and edits the .env-style key files and sends requests that rotate over the keys. Every
 * reader goes through parse_env, so gather_keys, key_entries, next_key_number and
 * without_key_entry agree on what counts as an entry. An edit either appends one line or rewrites
 * the whole file atomically without the matching lines. The only shared state is the key index of
 * post_rotating, which all its callers advance, so a failure in one job moves every job to the
 * next key.
 */
#include "murmel/pipeline/keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "murmel/base/files.h"
#include "murmel/pipeline/answer.h"
#include "murmel/pipeline/http_client.h"
#include "murmel/pipeline/scrub.h"

namespace murmel {

namespace {

// Trims spaces, tabs and carriage returns from both ends, so a CRLF line loses its '\r'; a line of
// blanks alone gives an empty view.
std::string_view trim_blanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_env(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // UTF-8 byte order mark
    std::vector<std::pair<std::string, std::string>> entries;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        std::string_view line = trim_blanks(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);

        if (line.empty() || line.front() == '#') continue;
        // Both prefixes are seven characters long, so substr(7) drops either one, and the name is
        // trimmed again after it.
        if (line.starts_with("export ") || line.starts_with("export\t"))
            line = trim_blanks(line.substr(7));
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = trim_blanks(line.substr(0, eq));
        std::string_view value = trim_blanks(line.substr(eq + 1));
        // Quotes come off only when the first and last characters are the same quote character:
        // "x" becomes x with any inner spaces kept, while 'x" and a lone quote character stay as
        // written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (name.empty()) continue;
        entries.emplace_back(std::string(name), std::string(value));
    }
    return entries;
}

std::vector<std::string> gather_keys(const std::filesystem::path& secrets_path,
                                     const std::filesystem::path& env_path) {
    // std::map orders UTF-8 strings byte by byte, which is code point order.
    std::map<std::string, std::string> merged;
    // The env file is read second, so its value wins for a name that both files give.
    for (const auto& path : {secrets_path, env_path}) {
        std::error_code ec;
        if (path.empty() || !std::filesystem::exists(path, ec)) continue;
        for (auto& [name, value] : parse_env(files::read_file(path))) merged[name] = std::move(value);
    }
    std::vector<std::string> keys;
    // Names sort byte by byte, so GROQ_API_KEY_10 comes before GROQ_API_KEY_2.
    for (const auto& [name, value] : merged)
        if (name.starts_with(KEY_ENTRY_PREFIX) && !value.empty()) keys.push_back(value);
    // The files are still read first, so an unreadable file throws even when onboarding is forced.
    if (force_onboard()) keys.clear();
    return keys;
}

bool force_onboard() {
    const char* v = std::getenv(FORCE_ONBOARD_ENV);
    return v && *v;
}

std::vector<KeyEntry> key_entries(std::string_view env_text) {
    std::vector<KeyEntry> out;
    for (auto& entry : parse_env(env_text)) {
        // Named, not a structured binding: clang 14 lets no lambda capture one.
        std::string& name = entry.first;
        if (!name.starts_with(KEY_ENTRY_PREFIX)) continue;
        const auto same = std::find_if(out.begin(), out.end(), [&](const KeyEntry& e) { return e.name == name; });
        if (same != out.end())
            same->key = std::move(entry.second);
        else
            out.push_back({std::move(name), std::move(entry.second)});
    }
    // Empty entries are removed only after merging, so a name whose last value is empty disappears
    // even when an earlier line gave it a key.
    std::erase_if(out, [](const KeyEntry& e) { return e.key.empty(); });
    return out;
}

std::size_t next_key_number(std::string_view env_text) {
    std::size_t highest = 0;
    const std::size_t prefix = std::string_view(KEY_ENTRY_PREFIX).size();
    for (const KeyEntry& entry : key_entries(env_text)) {
        std::size_t n = 0;
        const char* end = entry.name.data() + entry.name.size();
        // Only an all-digit suffix counts: GROQ_API_KEY_3 gives 3, while GROQ_API_KEY_3b and
        // GROQ_API_KEY_x are ignored; with keys 1 and 4 the result is 5.
        const auto [stop, error] = std::from_chars(entry.name.data() + prefix, end, n);
        if (error == std::errc() && stop == end) highest = std::max(highest, n);
    }
    return highest + 1;
}

std::string without_key_entry(std::string_view env_text, std::string_view name) {
    std::string out;
    while (!env_text.empty()) {
        const auto eol = env_text.find('\n');
        // Each line keeps its own '\n', so kept lines are copied byte for byte and the output ends
        // as the input did.
        const std::string_view line = env_text.substr(0, eol == std::string_view::npos ? env_text.size() : eol + 1);
        env_text.remove_prefix(line.size());
        const auto entries = parse_env(line);
        // Parsing each line on its own catches every spelling of the assignment, with export,
        // spaces or quotes, while comments and lines for other names stay.
        if (entries.size() == 1 && entries.front().first == name) continue;
        out += line;
    }
    return out;
}

void remove_key_entry(const std::filesystem::path& env_path, std::string_view name) {
    const std::string text = files::read_file(env_path);
    const std::string kept = without_key_entry(text, name);
    if (kept == text) return;
    try {
        files::write_atomically(env_path, kept);
    } catch (const files::WriteError& e) {
        throw std::runtime_error("cannot write " + env_path.string() + ": " + std::strerror(e.code().value()));
    }
}

void append_key_entry(const std::filesystem::path& env_path, std::size_t number,
                      const std::string& key) {
    // The leading newline keeps the entry on a line of its own when the file does not end with
    // one.
    const std::string line = "\n" + std::string(KEY_ENTRY_PREFIX) + std::to_string(number) + "=" +
                             key + "\n";
    // O_APPEND adds to an existing file without rewriting it; the 0600 mode applies only when
    // O_CREAT makes a new file.
    files::Fd fd(::open(env_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0 || !files::write_all(fd.get(), line) || !fd.close())
        throw std::runtime_error("cannot write " + env_path.string() + ": " + std::strerror(errno));
}

nlohmann::json post_rotating(HttpClient& client, const std::vector<std::string>& keys,
                             std::atomic<std::uint64_t>& key_idx, const std::string& url,
                             const PostRequest& request, const PostTiming& timing) {
    if (keys.empty())
        throw ServiceError(
            std::string("Нет ключа Groq — добавь через первый запуск или файл .env (GROQ_API_KEY_1=") +
            KEY_PREFIX + "...)",
            {});

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timing.deadline;
    std::string last_error;
    std::vector<int> statuses;
    // With three keys there are at most six attempts, enough to pass over each key twice when no
    // other caller moves key_idx.
    const std::size_t attempts = keys.size() * 2;
    for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
        // Each attempt may use what is left of the budget, and no more.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // ceil turns a remainder of 0.4 ms into 1 ms, so only a spent budget stops the loop;
        // stopping before any attempt throws with an empty message and no statuses.
        if (left.count() <= 0) break;
        // The index is read afresh on each attempt, so failures in other callers move this one
        // too; a success leaves it alone, and the next request reuses the key that worked.
        const std::string& key = keys[key_idx.load() % keys.size()];
        HttpResponse response;
        try {
            response = client.post(url, {{"Authorization", "Bearer " + key}}, request, left);
        } catch (const HttpTransportError& e) {
            key_idx.fetch_add(1);
            last_error = scrub(e.what(), keys);
            statuses.push_back(0);
            std::this_thread::sleep_for(timing.retry_pause);
            continue;
        }
        if (response.status < 200 || response.status > 299) {
            // 429/500/502/503 ask for another key; every other status is a failed attempt.
            // Both move on to the next key after the same pause.
            key_idx.fetch_add(1);
            statuses.push_back(static_cast<int>(response.status));
            last_error = status_failure(response.status, response.body, keys);
            std::this_thread::sleep_for(timing.retry_pause);
            continue;
        }
        return answer_json(response.body);
    }
    // statuses records every attempt in order, 0 for a transport failure, e.g. {429, 0, 503}.
    throw ServiceError("Groq request failed on all keys: " + last_error, std::move(statuses));
}

}  // namespace murmel
