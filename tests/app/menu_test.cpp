#include "murmel/app/menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "murmel/app/qt_shell.h"
#include "pill_qt_app.h"

using namespace murmel;

namespace {

std::vector<std::string> titles(const QMenu* menu) {
    std::vector<std::string> out;
    for (const QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "---" : a->text().toStdString());
    return out;
}

TEST(Menu, EntriesInOrderWithQuitBelowTheSeparator) {
    offscreen_app();
    QtShell shell("🎙");  // the status item whose menu the application fills and closes
    VoxletMenu m(shell.menu(), true, "right_opt_shift", {});
    int quits = 0;
    shell.add_quit_item([&] { ++quits; });
    EXPECT_EQ(titles(&shell.menu()), (std::vector<std::string>{
                                    "Отменить запись (не распознавать)", "Коррекция текста (LLM)", "Горячая клавиша",
                                    "Добавить слово в словарь…", "Последняя диктовка: —", "Перезапустить", "---",
                                    "Выйти"}));
    EXPECT_EQ(titles(m.hotkey_menu), (std::vector<std::string>{"Правые Option + Shift",
                                                               "Правый Option (держать / тап)",
                                                               "🌐 Fn + Shift (клавиатура Mac)"}));
    EXPECT_EQ(shell.menu().actions()[2]->menu(), m.hotkey_menu);
    for (QAction* a : {m.cancel_item, m.add_word_item, m.last_item, m.restart_item})
        EXPECT_FALSE(a->isCheckable()) << a->text().toStdString();
    // The quit item asks the program to quit; the program decides when (after its jobs).
    shell.menu().actions().back()->trigger();
    EXPECT_EQ(quits, 1);
}

TEST(Menu, CheckMarksFollowTheSettings) {
    offscreen_app();
    struct Case {
        bool correction;
        const char* hotkey;
        std::vector<bool> checked;
    };
    const Case cases[] = {
        {true, "right_opt_shift", {true, false, false}},
        {false, "right_option", {false, true, false}},
        {true, "fn_shift", {false, false, true}},
        {false, "left_ctrl", {false, false, false}},
    };
    for (const auto& c : cases) {
        QMenu menu;
        VoxletMenu m(menu, c.correction, c.hotkey, {});
        EXPECT_EQ(m.correction_item->isChecked(), c.correction) << c.hotkey;
        std::vector<bool> checked;
        for (QAction* a : m.hotkey_items) checked.push_back(a->isChecked());
        EXPECT_EQ(checked, c.checked) << c.hotkey;
        EXPECT_EQ(m.hotkey_items[0]->data().toString().toStdString(), "right_opt_shift");
    }
}

TEST(Menu, EntriesCallTheirCommands) {
    offscreen_app();
    std::vector<std::string> calls;
    MenuActions actions;
    actions.cancel_recording = [&] { calls.push_back("cancel"); };
    actions.toggle_correction = [&](bool on) { calls.push_back(on ? "correction on" : "correction off"); };
    actions.set_hotkey = [&](const std::string& kind) { calls.push_back("hotkey " + kind); };
    actions.add_word = [&] { throw std::runtime_error("disk full"); };  // must not reach Qt
    actions.copy_last = [&] { calls.push_back("copy"); };
    actions.restart = [&] { calls.push_back("restart"); };
    QMenu menu;
    VoxletMenu m(menu, true, "right_opt_shift", actions);

    m.cancel_item->trigger();
    m.correction_item->trigger();
    m.correction_item->trigger();
    m.hotkey_items[0]->trigger();  // the checked one still calls
    m.hotkey_items[2]->trigger();
    m.add_word_item->trigger();
    m.last_item->trigger();
    m.restart_item->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel", "correction off", "correction on", "hotkey right_opt_shift",
                                               "hotkey fn_shift", "copy", "restart"}));
    // The hotkey check marks wait for the restart.
    EXPECT_TRUE(m.hotkey_items[0]->isChecked());
    EXPECT_FALSE(m.hotkey_items[2]->isChecked());
}

}  // namespace
