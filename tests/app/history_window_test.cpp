// The history window on the offscreen platform: newest first, the search as one types (case and
// Cyrillic), the buttons on the current row, deletion after the confirmation, Esc and Enter, and
// the kept recordings' section.

#include "murmel/app/history_window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "murmel/pipeline/history.h"
#include "pill_qt_app.h"
#include "support/temp_dir.h"

using namespace murmel;

namespace {

using murmel::testing::read_file;
using murmel::testing::TempDir;
using murmel::testing::write_file;

// Builds one history line stamped at the given minute of a fixed hour, zero-padding one digit, so
// 5 gives "10:05:00".
std::string line(int minute, const std::string& text) {
    return history_line("2026-12-15 10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00", 1,
                        "raw", text);
}

// Mixed-case Cyrillic with Ё, a word whose German spelling needs case folding, and Latin, so the
// search cases cover folding across scripts.
const std::vector<std::string> TEXTS = {"Привет, мир", "Ёлка в лесу", "STRASSE закрыта", "проверка ПРИВЕТА",
                                        "Kubernetes кластер"};

// Each test gets its own folder with a history file of the five TEXTS, oldest first, and seams
// that record copies, pastes, notices and confirmation questions in vectors the test reads back.
struct Fixture {
    TempDir dir;
    std::string content;
    std::vector<std::string> copied, pasted, notices;
    std::vector<QString> questions;
    bool answer = true;
    HistoryWindowSeams seams;

    Fixture() {
        offscreen_app();
        for (std::size_t i = 0; i < TEXTS.size(); ++i) content += line(static_cast<int>(i), TEXTS[i]);
        write_file(dir / "history.jsonl", content);
        seams.history_path = dir / "history.jsonl";
        seams.copy_text = [this](const std::string& t) { copied.push_back(t); };
        seams.paste_again = [this](const std::string& t) { pasted.push_back(t); };
        // Records the question and runs the action only while answer is true, so one fixture
        // covers both the refused and the accepted deletion.
        seams.confirm = [this](const QString& q, std::function<void()> yes) {
            questions.push_back(q);
            if (answer) yes();
        };
        seams.notify = [this](const std::string& t) { notices.push_back(t); };
    }
};

// The texts in model order, which is the order shown: newest first.
std::vector<std::string> rows(HistoryWindow& w) {
    std::vector<std::string> out;
    for (int r = 0; r < w.model().rowCount(); ++r) out.push_back(w.model().entry(r).text);
    return out;
}

/// Types `text` into the search afresh, one key event per character (QTest::keyClicks knows
/// only ASCII keys).
void type(HistoryWindow& w, const QString& text) {
    w.search()->clear();
    // Each event carries the character as its text with an unknown key code, so the line edit
    // inserts it as typed, Cyrillic included.
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, w.search(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

TEST(HistoryWindow, NewestFirstAndTheSearchIgnoresCaseInAnyScript) {
    Fixture f;
    HistoryWindow w(f.seams);
    w.open_window();
    w.read_all();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Voxlet — история"));
    // The file is oldest first; the model shows it reversed.
    EXPECT_EQ(rows(w), (std::vector<std::string>(TEXTS.rbegin(), TEXTS.rend())));
    // Row 4 is the oldest line, minute 0: the time is shown without seconds, then two spaces and
    // the text.
    EXPECT_EQ(w.model().data(w.model().index(4)).toString(), QStringLiteral("2026-12-15 10:00  Привет, мир"));

    const struct {
        QString typed;
        std::vector<std::string> expected;
    } cases[] = {
        {QStringLiteral("привет"), {"проверка ПРИВЕТА", "Привет, мир"}},
        {QStringLiteral("ПРИВЕТА"), {"проверка ПРИВЕТА"}},
        {QStringLiteral("ёЛКА"), {"Ёлка в лесу"}},
        {QStringLiteral("Straße"), {"STRASSE закрыта"}},  // ß folds to ss: lower case alone would miss it
        {QStringLiteral("KUBER"), {"Kubernetes кластер"}},
        {QStringLiteral("нет такого"), {}},
        {QString(), std::vector<std::string>(TEXTS.rbegin(), TEXTS.rend())},
    };
    for (const auto& c : cases) {
        type(w, c.typed);
        EXPECT_EQ(rows(w), c.expected) << c.typed.toStdString();
        // The first row left is the current one: Enter pastes it, the buttons act on it.
        EXPECT_EQ(w.paste_button()->isEnabled(), !c.expected.empty()) << c.typed.toStdString();
    }
    // Deleting letters widens the search again.
    type(w, QStringLiteral("привета"));
    EXPECT_EQ(rows(w).size(), 1u);
    QTest::keyClick(w.search(), Qt::Key_Backspace);
    // "привета" matches one row; Backspace leaves "привет", which matches two.
    EXPECT_EQ(rows(w).size(), 2u);
}

TEST(HistoryWindow, ControlsAreNamedAndInReadingOrder) {
    Fixture f;
    // With a kept seam the kept-recordings list is shown and becomes the sixth Tab stop.
    f.seams.kept = [] { return std::vector<KeptRecording>{}; };
    HistoryWindow w(f.seams);
    w.open_window();
    EXPECT_EQ(w.search()->accessibleName(), QStringLiteral("Поиск"));
    EXPECT_EQ(w.copy_button()->accessibleName(), QStringLiteral("Копировать"));
    EXPECT_EQ(w.paste_button()->accessibleName(), QStringLiteral("Вставить снова"));
    EXPECT_EQ(w.delete_button()->accessibleName(), QStringLiteral("Удалить"));
    EXPECT_TRUE(w.paste_button()->isDefault());
    // The tab chain as Tab walks it: only the widgets that take the focus by Tab.
    std::vector<QWidget*> order{w.search()};
    // Walks the focus chain from the search and stops at six widgets or when the chain comes back
    // round.
    for (QWidget* next = w.search()->nextInFocusChain(); order.size() < 6 && next != w.search();
         next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(&w) && next->isEnabled()) order.push_back(next);
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order[1], w.list());
    EXPECT_EQ(order[2], w.copy_button());
    EXPECT_EQ(order[3], w.paste_button());
    EXPECT_EQ(order[4], w.delete_button());
    EXPECT_EQ(order[5], w.kept_list());
}

TEST(HistoryWindow, EnterPastesTheRowTheSearchLeftAndClosesTheWindow) {
    Fixture f;
    HistoryWindow w(f.seams);
    w.open_window();
    type(w, QStringLiteral("ёлка"));
    QTest::keyClick(w.search(), Qt::Key_Return);
    EXPECT_EQ(f.pasted, (std::vector<std::string>{"Ёлка в лесу"}));
    EXPECT_FALSE(w.isVisible());

    w.open_window();  // read afresh, the search cleared
    EXPECT_EQ(w.model().rowCount(), 5);
    // Row 1 is the second newest line, "проверка ПРИВЕТА", which the copy must hand over.
    w.list()->setCurrentIndex(w.model().index(1));
    w.copy_button()->click();
    EXPECT_EQ(f.copied, (std::vector<std::string>{"проверка ПРИВЕТА"}));
    // Esc only hides the window; the paste count stays at one.
    QTest::keyClick(w.search(), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(f.pasted.size(), 1u);
}

TEST(HistoryWindow, DeleteAsksThenRemovesOnlyThatLine) {
    Fixture f;
    HistoryWindow w(f.seams);
    w.open_window();
    type(w, QStringLiteral("кластер"));
    f.answer = false;
    w.delete_button()->click();
    EXPECT_EQ(f.questions.size(), 1u);
    // Refused: one question was asked, and the file is unchanged byte for byte.
    EXPECT_EQ(read_file(f.dir / "history.jsonl"), f.content);

    f.answer = true;
    w.delete_button()->click();
    // The search still holds "кластер", so removing its only match leaves no rows.
    EXPECT_EQ(rows(w), std::vector<std::string>{});
    std::string expected;
    // The removed line was the newest, the last in the file, so the first four lines remain.
    for (std::size_t i = 0; i + 1 < TEXTS.size(); ++i) expected += line(static_cast<int>(i), TEXTS[i]);
    EXPECT_EQ(read_file(f.dir / "history.jsonl"), expected);
    // Another one after it, found at its shifted place.
    type(w, QStringLiteral("привет, мир"));
    w.delete_button()->click();
    // "Привет, мир" is the first line in the file; deleting it drops exactly that prefix.
    EXPECT_EQ(read_file(f.dir / "history.jsonl"), expected.substr(line(0, TEXTS[0]).size()));
    EXPECT_TRUE(f.notices.empty());
}

TEST(HistoryWindow, KeptRecordingsWithTheirStateAndDeletion) {
    Fixture f;
    // The list follows the seam's order, so b.wav is row 0 and a.wav row 1.
    std::vector<KeptRecording> kept = {{f.dir / "b.wav", 1'800'000'000, false}, {f.dir / "a.wav", 1'700'000'000, true}};
    std::vector<std::filesystem::path> removed;
    int recognised = 0;
    f.seams.kept = [&] { return kept; };
    f.seams.kept_state = [](const KeptRecording& k) { return std::string(k.left_alone ? "плохая" : "ждёт"); };
    f.seams.recognise_now = [&] { ++recognised; };
    f.seams.remove_kept = [&](const std::filesystem::path& p) {
        removed.push_back(p);
        // Removes the entry from the backing vector so the refreshed list shows one fewer.
        std::erase_if(kept, [&](const KeptRecording& k) { return k.path == p; });
        return true;
    };
    HistoryWindow w(f.seams);
    w.open_window();
    ASSERT_EQ(w.kept_list()->count(), 2);
    EXPECT_TRUE(w.kept_list()->item(0)->text().endsWith(QStringLiteral(" — ждёт")));
    EXPECT_TRUE(w.kept_list()->item(1)->text().endsWith(QStringLiteral(" — плохая")));
    // Deleting a kept recording stays disabled until a row is current.
    EXPECT_FALSE(w.kept_delete_button()->isEnabled());
    w.kept_list()->setCurrentRow(1);
    f.answer = false;
    w.kept_delete_button()->click();
    EXPECT_TRUE(removed.empty());
    f.answer = true;
    w.kept_delete_button()->click();
    EXPECT_EQ(removed, (std::vector<std::filesystem::path>{f.dir / "a.wav"}));
    EXPECT_EQ(w.kept_list()->count(), 1);
    // The history's own "Удалить" was not touched.
    EXPECT_EQ(read_file(f.dir / "history.jsonl"), f.content);
}

TEST(HistoryWindow, AMissingHistoryIsAnEmptyList) {
    Fixture f;
    // Points at a file that does not exist.
    f.seams.history_path = f.dir / "none.jsonl";
    HistoryWindow w(f.seams);
    w.open_window();
    EXPECT_EQ(w.model().rowCount(), 0);
    EXPECT_FALSE(w.paste_button()->isEnabled());
    EXPECT_TRUE(f.notices.empty());
}

}  // namespace
