// Figures for the history window with a large history: 50,000 dictations, about 10 MB of
// history.jsonl, on the offscreen platform.
//   OpenToFirstRows   the window built, opened and its list painted (the newest rows)
//   ReadAll           the rest of the file read into the list (it happens between events)
//   Filter*           one keystroke of the search over every entry: the first letter, a letter
//                     more (narrowing), a letter less (a full pass again), and a whole word pasted
// Run with --benchmark_repetitions=N --benchmark_report_aggregates_only=true for medians.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QListView>

#include <benchmark/benchmark.h>

#include "murmel/app/history_window.h"
#include "murmel/pipeline/history.h"
#include "tests/support/temp_dir.h"

namespace {

using murmel::HistoryWindow;
using murmel::HistoryWindowSeams;

constexpr int ENTRIES = 50'000;

QApplication& app() {
    static int argc = 1;
    static char name[] = "history-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *a;
}

/// The history file, written once per run: sentences of Russian words, "кластер" in about one
/// entry of a hundred.
const std::filesystem::path& history() {
    static murmel::testing::TempDir dir;
    static const std::filesystem::path path = [] {
        static const char* words[] = {"привет", "сегодня", "проверка", "диктовки", "текст", "задача", "сервер",
                                      "деплой", "версия", "надо", "сделать", "отчёт", "встреча", "завтра",
                                      "Docker", "GitHub", "потом", "ошибка", "исправить", "письмо"};
        std::mt19937 random(42);
        std::string content;
        for (int i = 0; i < ENTRIES; ++i) {
            std::string text;
            for (int w = 0; w < 5; ++w) text += std::string(words[random() % std::size(words)]) + " ";
            if (i % 100 == 7) text += "кластер ";
            text += std::to_string(i);
            content += murmel::history_line("2026-12-15 10:15:00", 3, text, text);
        }
        murmel::testing::write_file(dir / "history.jsonl", content);
        return dir / "history.jsonl";
    }();
    return path;
}

std::unique_ptr<HistoryWindow> open_window() {
    HistoryWindowSeams seams;
    seams.history_path = history();
    auto w = std::make_unique<HistoryWindow>(seams);
    w->open_window();
    w->list()->viewport()->repaint();
    return w;
}

void OpenToFirstRows(benchmark::State& state) {
    app();
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(history())) / 1e6;
    for (auto _ : state) {
        auto w = open_window();
        benchmark::DoNotOptimize(w->model().rowCount());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(OpenToFirstRows)->Unit(benchmark::kMillisecond);

void ReadAll(benchmark::State& state) {
    app();
    for (auto _ : state) {
        state.PauseTiming();
        auto w = open_window();
        state.ResumeTiming();
        w->read_all();
        benchmark::DoNotOptimize(w->model().total());
        state.PauseTiming();
        if (w->model().total() != ENTRIES) state.SkipWithError("not every entry was read");
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(ReadAll)->Unit(benchmark::kMillisecond);

/// One keystroke: the search goes from `from` to `to`, and the list repaints.
void keystroke(benchmark::State& state, const QString& from, const QString& to) {
    app();
    auto w = open_window();
    w->read_all();
    for (auto _ : state) {
        state.PauseTiming();
        w->search()->setText(from);
        state.ResumeTiming();
        w->search()->setText(to);
        w->list()->viewport()->repaint();
    }
    state.counters["rows"] = w->model().rowCount();
}

void FilterFirstLetter(benchmark::State& state) { keystroke(state, QString(), QStringLiteral("к")); }
void FilterNextLetter(benchmark::State& state) { keystroke(state, QStringLiteral("клас"), QStringLiteral("класт")); }
void FilterLetterLess(benchmark::State& state) { keystroke(state, QStringLiteral("класт"), QStringLiteral("клас")); }
void FilterWordPasted(benchmark::State& state) { keystroke(state, QString(), QStringLiteral("КЛАСТЕР")); }
BENCHMARK(FilterFirstLetter)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterNextLetter)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterLetterLess)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterWordPasted)->Unit(benchmark::kMillisecond);

}  // namespace
