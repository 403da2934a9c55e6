/*
 * Masks secrets in texts and keeps a process-wide register of them. masked_secret builds the mask
 * by counting code points, and scrub replaces every occurrence, longest secret first.
 * register_secret adds to the register under its mutex and installs scrub_known as the log filter.
 * scrub_known scrubs with a copy of that register, and proxy_secrets gives the credential forms of
 * a proxy URL for registering.
 */
#include "murmel/pipeline/scrub.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "murmel/base/log.h"
#include "murmel/pipeline/text.h"

namespace murmel {
namespace {

constexpr std::size_t SHOWN_ENDS = 4;
constexpr std::size_t MIN_SHOWN_LENGTH = 16;

std::mutex& register_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& registered() {
    static std::vector<std::string> secrets;
    return secrets;
}

// Turns each "%" followed by two hex digits into that byte ("p%40ss" → "p@ss"); a "%" without two
// hex digits after it is kept as it stands.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const std::string hex(s.substr(i + 1, 2));
            char* end = nullptr;
            const long c = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(c);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

}  // namespace

std::string masked_secret(std::string_view secret) {
    const std::size_t n = text::length(secret);
    if (n < MIN_SHOWN_LENGTH) return "…";
    const std::string head = text::prefix(secret, SHOWN_ENDS);
    // The last four code points: skip all but them from the front.
    std::size_t i = 0;
    // For a 20-code-point secret this skips 16 code points, leaving i at the byte where the last
    // four start; counting code points rather than bytes keeps a multi-byte character whole.
    for (std::size_t k = 0; k < n - SHOWN_ENDS; ++k) text::next_code_point(secret, i);
    return head + "…" + std::string(secret.substr(i));
}

std::string scrub(std::string text, const std::vector<std::string>& secrets) {
    std::vector<const std::string*> order;
    for (const auto& s : secrets)
        if (!s.empty()) order.push_back(&s);
    // Longest first: with secrets "abc" and "abcdef", "abcdef" is masked whole before "abc" could
    // cut into it.
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->size() > b->size(); });
    for (const std::string* secret : order) {
        const std::string mask = masked_secret(*secret);
        // The search resumes after the inserted mask, so a mask is never searched again.
        for (std::size_t at = text.find(*secret); at != std::string::npos;
             at = text.find(*secret, at + mask.size()))
            text.replace(at, secret->size(), mask);
    }
    return text;
}

void register_secret(const std::string& secret) {
    if (secret.empty()) return;
    std::lock_guard lock(register_mutex());
    auto& all = registered();
    if (std::find(all.begin(), all.end(), secret) == all.end()) all.push_back(secret);
    log::set_filter(&scrub_known);  // from the first secret on, every log line is scrubbed
}

std::vector<std::string> proxy_secrets(std::string_view proxy_url) {
    const auto scheme_end = proxy_url.find("://");
    const auto start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const auto at = proxy_url.find('@', start);
    if (at == std::string_view::npos) return {};
    const std::string_view userinfo = proxy_url.substr(start, at - start);
    std::vector<std::string> out{std::string(userinfo)};
    if (const auto colon = userinfo.find(':'); colon != std::string_view::npos) {
        const std::string_view password = userinfo.substr(colon + 1);
        out.emplace_back(password);
        out.push_back(percent_decode(password));
    }
    return out;
}

std::string scrub_known(std::string text) {
    std::vector<std::string> secrets;
    {
        std::lock_guard lock(register_mutex());
        // A copy taken under the lock, so the scrubbing itself runs without holding the mutex.
        secrets = registered();
    }
    return scrub(std::move(text), secrets);
}

}  // namespace murmel
