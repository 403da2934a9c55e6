// The recognition methods of Pipeline: transcription, correction, the processing run and the
// history log. They glue the pure units (cleaning, correction, history) to post.

#include <ctime>
#include <fstream>
#include <stdexcept>

#include "murmel/pipeline/answer.h"
#include "murmel/pipeline/cleaning.h"
#include "murmel/pipeline/correction.h"
#include "murmel/pipeline/history.h"
#include "murmel/pipeline/pipeline.h"
#include "murmel/pipeline/text.h"
#include "murmel/pipeline/upload.h"

namespace murmel {

std::string Pipeline::_glossary_prompt() const {
    return glossary_prompt(settings()->dictionary);
}

std::string Pipeline::transcribe(const std::filesystem::path& wav_path, std::string flac) {
    const std::shared_ptr<const Settings> s = settings();
    return transcribe(wav_path, std::move(flac), s->profiles->settings_for({}, s->config));
}

std::string Pipeline::transcribe(const std::filesystem::path& wav_path, std::string flac, const AppSettings& app) {
    const std::shared_ptr<const Settings> s = settings();
    std::string prompt = glossary_prompt(s->dictionary);
    if (!app.prompt.empty()) prompt += (prompt.empty() ? "" : " ") + app.prompt;
    PostRequest request;
    request.data = {
        {"model", *s->config.text(Config::Key::stt_model)},  // never empty: the default
        {"language", app.language.value_or("")},
        {"prompt", prompt},
        {"temperature", "0"},
    };

    nlohmann::json answer;
    {
        // The file stays open exactly while its request runs; a missing or unreadable file
        // fails here, before any request.
        std::ifstream wav(wav_path, std::ios::binary);
        if (!wav) throw std::runtime_error("не удалось открыть файл записи " + wav_path.string());
        request.files.push_back(audio_part(wav_path, upload_flac(s->config), std::move(flac)));
        answer = post(api_base() + "/audio/transcriptions", request);
    }

    return transcript_from_answer(answer);
}

std::string Pipeline::_correction_system_prompt() const {
    return correction_system_prompt(*settings());
}

std::string Pipeline::correct(const std::string& raw_text) {
    const std::shared_ptr<const Settings> s = settings();
    PostRequest request;
    request.json_body = correction_body(*s, raw_text);
    return correction_result(raw_text, post(api_base() + "/chat/completions", request));
}

ProcessResult Pipeline::process(const std::filesystem::path& wav_path, std::string flac, const AppNames& app) {
    const std::shared_ptr<const Settings> s = settings();
    const AppSettings in_app = s->profiles->settings_for(app, s->config);
    ProcessResult result;
    result.raw = transcribe(wav_path, std::move(flac), in_app);
    result.command = s->commands->match(result.raw);
    if (result.command != SpokenCommand::none) {
        // A command is not text: the chat model is not asked, the history says what ran.
        result.final_text = command_history_text(result.command);
        _log_history(result.raw, result.final_text, audio_seconds(wav_path));
        return result;
    }
    result.final_text = result.raw;
    if (!result.raw.empty() && in_app.correction) {
        try {
            result.final_text = correct(result.raw);
        } catch (...) {
            // A failing corrector never costs the user the transcript.
            result.final_text = result.raw;
            result.corrector_unavailable = true;
        }
    }
    // Last, so the chat model can neither see nor undo them.
    result.final_text = s->replacements->apply(result.final_text);
    _log_history(result.raw, result.final_text, audio_seconds(wav_path));
    return result;
}

void Pipeline::_log_history(const std::string& raw, const std::string& final_text,
                            std::int64_t audio_sec) {
    try {
        append_line(paths_.history_path(),
                    history_line(history_timestamp(std::time(nullptr)), audio_sec, raw, final_text));
    } catch (...) {
        // History is optional: a failure (even out of memory) must not end the run.
    }
}

}  // namespace murmel
