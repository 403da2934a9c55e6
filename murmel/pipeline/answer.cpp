#include "murmel/pipeline/answer.h"

#include <stdexcept>

#include "murmel/pipeline/cleaning.h"
#include "murmel/pipeline/scrub.h"
#include "murmel/pipeline/text.h"

namespace murmel {

namespace {

constexpr std::size_t SHOWN_BODY_CODE_POINTS = 200;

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
    std::string transcript;
    if (answer.is_object()) {
        const auto t = answer.find("text");
        if (t != answer.end() && t->is_string())
            transcript = text::recognised(t->get_ref<const std::string&>());
    }
    return clean_transcript(text::trim(transcript));
}

}  // namespace murmel
