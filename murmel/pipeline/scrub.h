#pragma once
// Keeping secrets (API keys, the proxy password) out of every text the program shows or writes:
// error texts, log lines and notifications. A secret in a text becomes its first 4 and last 4
// characters around "…"; a secret shorter than 16 characters becomes "…" alone (its ends would
// give most of it away).
//
// Threads: the register is shared by every thread (guarded by a mutex).

#include <string>
#include <string_view>
#include <vector>

namespace murmel {

/// How a secret stands in texts: "gsk_…wxyz", or "…" for a short one.
std::string masked_secret(std::string_view secret);

/// `text` with every occurrence of each secret replaced by its masked form (longer secrets
/// first, so one that contains another is masked whole). Empty secrets are ignored.
std::string scrub(std::string text, const std::vector<std::string>& secrets);

/// Adds secrets to the process-wide register (duplicates and empty ones are ignored) and makes
/// scrub_known the log's filter, so no log line carries a registered secret.
void register_secret(const std::string& secret);
/// The secrets of a proxy URL: the user:password part, the password, and its percent-decoded
/// form. Empty when the URL carries no credentials.
std::vector<std::string> proxy_secrets(std::string_view proxy_url);

/// `text` scrubbed of every registered secret.
std::string scrub_known(std::string text);

}  // namespace murmel
