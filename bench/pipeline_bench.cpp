// Figures for the recognition pipeline's text work:
//   clean_transcript on a 20,000-character transcript with repeats and junk at both ends,
//   the correction system prompt with a 500-term dictionary,
//   the spoken replacements (200 phrases) on the same transcript, and the whole-utterance
//   command check on it (target: replacements within 50 µs),
//   one history append (open, one write, close).

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "murmel/pipeline/cleaning.h"
#include "murmel/pipeline/commands.h"
#include "murmel/pipeline/correction.h"
#include "murmel/pipeline/history.h"
#include "murmel/pipeline/replacements.h"
#include "murmel/pipeline/text.h"

namespace {

std::string long_transcript() {
    std::string s = "Спасибо за просмотр. Субтитры сделал DimaTorzok. ";
    int i = 0;
    while (murmel::text::length(s) < 19'900) {
        const std::string sentence = "Предложение номер " + std::to_string(i++) +
                                     " про деплой на версель и докер, как бы.";
        s += sentence + " ";
        if (i % 5 == 0) s += sentence + " " + sentence + " ";  // repeats to collapse
    }
    s += "Продолжение следует... Ставьте лайки! Подписывайтесь на канал!";
    return s;
}

void BM_CleanTranscript(benchmark::State& state) {
    const std::string text = long_transcript();
    for (auto _ : state) benchmark::DoNotOptimize(murmel::clean_transcript(text));
    state.counters["chars"] = static_cast<double>(murmel::text::length(text));
}
BENCHMARK(BM_CleanTranscript)->Unit(benchmark::kMicrosecond);

void BM_CorrectionPrompt500Terms(benchmark::State& state) {
    murmel::Settings settings;
    for (int i = 0; i < 500; ++i) {
        settings.dictionary.push_back({"Term" + std::to_string(i),
                                       {"терм" + std::to_string(i), "тёрм" + std::to_string(i)}});
    }
    for (auto _ : state) benchmark::DoNotOptimize(murmel::correction_system_prompt(settings));
}
BENCHMARK(BM_CorrectionPrompt500Terms)->Unit(benchmark::kMicrosecond);

// 200 phrases: most never occur, a few occur in every sentence (a word inside it, a two-word
// phrase, a deletion and a line break), as a user's list grows.
std::vector<murmel::Replacement> replacement_phrases() {
    std::vector<murmel::Replacement> entries = {
        {"версель", "Vercel"}, {"как бы", ""}, {"про деплой", "про deploy"}, {"новая строка", "\n"}};
    for (int i = 0; entries.size() < 200; ++i) {
        entries.push_back({"фраза " + std::to_string(i) + " слово", "P" + std::to_string(i)});
        entries.push_back({"термин" + std::to_string(i), "T" + std::to_string(i)});
    }
    return entries;
}

void BM_Replacements200Phrases(benchmark::State& state) {
    const std::string text = long_transcript();
    const murmel::Replacements replacements(replacement_phrases());
    for (auto _ : state) benchmark::DoNotOptimize(replacements.apply(text));
    state.counters["chars"] = static_cast<double>(murmel::text::length(text));
    state.counters["phrases"] = static_cast<double>(replacements.size());
}
BENCHMARK(BM_Replacements200Phrases)->Unit(benchmark::kMicrosecond);

void BM_CommandCheck(benchmark::State& state) {
    const std::string text = long_transcript();
    const murmel::SpokenCommands commands;
    for (auto _ : state) benchmark::DoNotOptimize(commands.match(text));
}
BENCHMARK(BM_CommandCheck)->Unit(benchmark::kMicrosecond);

void BM_HistoryAppend(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("voxlet-bench-history-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "history.jsonl";
    const std::string raw(400, 'x');
    for (auto _ : state) {
        const std::string line = murmel::history_line(murmel::history_timestamp(std::time(nullptr)),
                                                      12, raw, "Привет.\nКак дела?");
        benchmark::DoNotOptimize(murmel::append_line(file, line));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HistoryAppend)->Unit(benchmark::kMicrosecond);

}  // namespace
