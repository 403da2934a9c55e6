#include "murmel/pipeline/answer.h"

#include <stdexcept>

#include "murmel/pipeline/cleaning.h"
#include "murmel/pipeline/scrub.h"
#include "murmel/pipeline/text.h"

namespace murmel {

namespace {

constexpr std::size_t SHOWN_BODY_CODE_POINTS = 200;
constexpr const char* MALFORMED_ANSWER = "ответ сервиса неверного формата (нет строки text): ";

}  // namespace

std::string answer_too_large() { return "ответ сервиса больше 1 МиБ — не принят"; }

nlohmann::json answer_json(std::string_view body) {
    if (body.size() > MAX_ANSWER_BYTES) throw std::runtime_error(answer_too_large());
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {  // also a number beyond double's range
        throw std::runtime_error(std::string("Groq answered with a body that is not JSON: ") + e.what());
    }
}

std::string status_failure(long status, std::string_view body, const std::vector<std::string>& secrets) {
    // Controls go first (a key split by them would join up again), then the secrets, and only
    // then the cut: a cut first could leave part of a key.
    const std::string shown = scrub_known(scrub(text::recognised(body), secrets));
    return "HTTP " + std::to_string(status) + ": " + text::prefix(shown, SHOWN_BODY_CODE_POINTS);
}

std::string transcript_from_answer(const nlohmann::json& answer) {
    // An answer without a string "text" (an error object with status 200, null, an array, a
    // captive portal's JSON) is no transcript: treating it as silence would lose the recording.
    const auto t = answer.is_object() ? answer.find("text") : answer.end();
    if (!answer.is_object() || t == answer.end() || !t->is_string())
        throw std::runtime_error(std::string(MALFORMED_ANSWER) + text::prefix(scrub_known(answer.dump()), 200));
    return clean_transcript(text::trim(text::recognised(t->get_ref<const std::string&>())));
}

}  // namespace murmel
