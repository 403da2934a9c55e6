/*
 * Decides where the API key may be sent and whether the service accepts it. api_base_allowed
 * splits off the scheme, extracts the host with url_host, and accepts https, or http only for a
 * loopback host. validate_key sends one authenticated GET.
 */
#include "murmel/pipeline/service.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "murmel/pipeline/http_client.h"

namespace murmel {

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

/// The host of an absolute URL's authority, without brackets, user information or port.
std::string url_host(std::string_view rest) {
    // Example: "user@[::1]:8080/v1" → authority "user@[::1]:8080" → "[::1]:8080" → "::1"; the last
    // "@" ends the user information.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) return std::string(authority.substr(1, authority.find(']') - 1));
    return std::string(authority.substr(0, authority.find(':')));
}

bool is_loopback_host(const std::string& host) {
    const std::string h = lower_ascii(host);
    if (h == "localhost" || h == "localhost.") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
        static const in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
        return std::equal(std::begin(v6.s6_addr), std::end(v6.s6_addr), std::begin(loopback.s6_addr));
    }
    return false;
}

}  // namespace

bool api_base_allowed(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    const std::string scheme = lower_ascii(url.substr(0, sep));
    const std::string host = url_host(url.substr(sep + 3));
    if (host.empty()) return false;
    return scheme == "https" || (scheme == "http" && is_loopback_host(host));
}

bool validate_key(const std::string& key, const std::optional<std::string>& proxy,
                  const std::string& api_base, std::chrono::milliseconds timeout) {
    try {
        // A connection of its own: the pipeline's client may not exist yet (onboarding).
        HttpClient client(proxy, HttpTimeouts{timeout, timeout, timeout, timeout}, 1);
        // Any status other than 200, including a redirect or a server error, counts as an unusable
        // key.
        return client.get(api_base + "/models", {{"Authorization", "Bearer " + key}}).status == 200;
    } catch (const std::exception&) {
        return false;  // every failure of the check means the key cannot be used
    }
}

}  // namespace murmel
