// The speech and chat answer handling. Input: two bytes of status, then the body. A success
// status goes through the JSON reading, the transcript and the correction result; a failure
// status through the failure text. Properties: only std::runtime_error escapes, no key is ever
// in a failure text, and no recognised text holds a control character or is over the cap.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "murmel/pipeline/answer.h"
#include "murmel/pipeline/correction.h"
#include "murmel/pipeline/text.h"

namespace {

const std::vector<std::string> SECRETS = {"gsk_fuzzKEY0123456789abcdefABCDEF", "proxyPass:w0rd"};

bool safe(const std::string& s) {
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) return false;
    }
    return murmel::text::length(s) <= murmel::text::MAX_RECOGNISED_CODE_POINTS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const long status = 100 + (data[0] | data[1] << 8) % 500;
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    if (status < 200 || status > 299) {
        const std::string failure = murmel::status_failure(status, body, SECRETS);
        for (const auto& secret : SECRETS)
            murmel::fuzz::require(failure.find(secret) == std::string::npos, "a secret in a failure text");
        murmel::fuzz::require(safe(failure), "a control character in a failure text");
        return 0;
    }
    nlohmann::json answer;
    try {
        answer = murmel::answer_json(body);
    } catch (const std::runtime_error&) {
        return 0;
    }
    std::string transcript;
    try {
        transcript = murmel::transcript_from_answer(answer);
    } catch (const std::runtime_error&) {  // no "text": a failure, not silence
    }
    murmel::fuzz::require(safe(transcript), "an unsafe transcript");
    try {
        const std::string raw = transcript.empty() ? "проверка связи" : transcript;
        murmel::fuzz::require(safe(murmel::correction_result(raw, answer)), "an unsafe corrected text");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
