#include "murmel/pipeline/service.h"

#include "murmel/pipeline/http_client.h"

namespace murmel {

bool validate_key(const std::string& key, const std::optional<std::string>& proxy,
                  const std::string& api_base, std::chrono::milliseconds timeout) {
    try {
        // A connection of its own: the pipeline's client may not exist yet (onboarding).
        HttpClient client(proxy, HttpTimeouts{timeout, timeout, timeout, timeout}, 1);
        return client.get(api_base + "/models", {{"Authorization", "Bearer " + key}}).status == 200;
    } catch (const std::exception&) {
        return false;  // every failure of the check means the key cannot be used
    }
}

}  // namespace murmel
