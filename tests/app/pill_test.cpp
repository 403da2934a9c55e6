/*
 * Tests the pill indicator. The pure placement functions put its top-left corner horizontally
 * centred on the first screen, 2 pixels from the top edge. The text tests cover each state's menu
 * title and pill text. The widget test builds a Pill from a screen-list callback and checks its
 * size, window flags and texts. It also checks that the callback is read only when the shown state
 * changes.
 */
#include "murmel/app/pill.h"
#include "murmel/app/state_texts.h"

#include <gtest/gtest.h>

#include "pill_qt_app.h"

using namespace murmel;

namespace {

// The pill is 132 × 24, so x = (800 − 132) / 2 = 334. In y-up coordinates the bottom-left corner
// sits at 600 − 2 − 24 = 574, which becomes y = 2 on X11.
TEST(PillPosition, BottomLeftFormulaAndX11Conversion) {
    // 800 × 600 at (0, 0): (334, 574) with y upwards, (334, 2) on X11.
    EXPECT_EQ(pill_origin({0, 0, 800, 600}), (ScreenPoint{334, 574}));
    // pill_top_left takes a list of screens but places the pill on the first one only.
    EXPECT_EQ(pill_top_left({{0, 0, 800, 600}}), (ScreenPoint{334, 2}));
    // A first screen at a non-zero origin; the second screen of the list is ignored.
    EXPECT_EQ(pill_top_left({{1920, 100, 1280, 1024}, {0, 0, 1920, 1080}}), (ScreenPoint{1920 + 574, 102}));
    // A 1920-wide first screen gives x = (1920 − 132) / 2 = 894. The second screen does not change
    // the result.
    EXPECT_EQ(pill_top_left({{0, 0, 1920, 1080}, {1920, 0, 800, 600}}), (ScreenPoint{894, 2}));
    // The flip is its own inverse.
    const ScreenRect r{10, 20, 300, 200};
    EXPECT_EQ(flip_rect(flip_rect(r, 1080), 1080), r);
    // With no screens there is nothing to place on, so the result is empty.
    EXPECT_EQ(pill_top_left({}), std::nullopt);
}

TEST(StateTexts, TitlesAndPillTextsOfEveryState) {
    struct Row {
        IndicatorState state;
        const char* symbol;
        const char* pill;
    };
    const Row rows[] = {
        {IndicatorState::idle, "🎙", "🎙 Voxlet"},
        {IndicatorState::recording, "🔴", "🔴 Запись"},
        {IndicatorState::recording_silent, "🔇", "🔇 Не слышно"},
        {IndicatorState::processing, "⏳", "⏳ Обработка"},
        {IndicatorState::error, "❗", "❗ Не распознал"},
    };
    // Without a label the title is the symbol alone. With a label the name follows it after a
    // space.
    for (const Row& r : rows) {
        EXPECT_EQ(status_title(r.state, false), r.symbol);
        EXPECT_EQ(status_title(r.state, true), std::string(r.symbol) + " Voxlet");
        EXPECT_EQ(pill_text(r.state), r.pill);
    }
    // With elapsed seconds, the processing text shows the counter instead of the word.
    EXPECT_EQ(pill_text(IndicatorState::processing, std::chrono::seconds(7)), "⏳ 7с");
}

TEST(Pill, ShowsStatesAndTheCounterAndFollowsTheFirstScreen) {
    offscreen_app();
    std::vector<ScreenRect> screens{{0, 0, 800, 600}, {800, 0, 1920, 1080}};
    // The callback captures `screens` by reference, so a later reassignment is seen the next time
    // the pill reads it.
    Pill pill([&] { return screens; });
    EXPECT_TRUE(pill.isVisible());
    EXPECT_EQ(pill.size(), QSize(132, 24));
    // This is the first screen of the list, 800 × 600, placed as in the formula test.
    EXPECT_EQ(pill.pos(), QPoint(334, 2));
    EXPECT_EQ(pill.text(), "🎙 Voxlet");
    const Qt::WindowFlags flags = pill.windowFlags();
    for (Qt::WindowType f : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                             Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(f)) << f;
    EXPECT_TRUE(pill.testAttribute(Qt::WA_TranslucentBackground));

    struct Shown {
        IndicatorState state;
        std::optional<std::chrono::seconds> elapsed;
        const char* text;
    };
    const Shown cases[] = {
        {IndicatorState::recording, std::nullopt, "🔴 Запись"},
        {IndicatorState::processing, std::nullopt, "⏳ Обработка"},
        {IndicatorState::error, std::nullopt, "❗ Не распознал"},
        {IndicatorState::idle, std::nullopt, "🎙 Voxlet"},
        {IndicatorState::processing, std::chrono::seconds(7), "⏳ 7с"},
    };
    for (const Shown& c : cases) {
        pill.show_state(c.state, c.elapsed);
        EXPECT_EQ(pill.text(), c.text);
    }

    // The position is taken again at each change, and only then.
    screens = {{100, 50, 1024, 768}};
    // Changing the screen list alone does not move the pill.
    EXPECT_EQ(pill.pos(), QPoint(334, 2));
    pill.show_state(IndicatorState::processing, std::chrono::seconds(8));
    // After the change the new first screen is used: 100 + (1024 − 132) / 2 = 546, and y = 50 + 2.
    EXPECT_EQ(pill.pos(), QPoint(100 + 446, 52));
}

}  // namespace
