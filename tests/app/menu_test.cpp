/*
 * Tests build the tray menu through VoxletMenu and the saved-recordings submenu through
 * add_kept_menu, then compare titles, check marks and enabled states against fixed lists. Each
 * test wires MenuActions callbacks to local lambdas that record what the menu asked for. It then
 * triggers entries or emits aboutToShow to show that the menu rereads state when it opens and that
 * exceptions thrown by callbacks stay inside them. For the kept-menu test, a RetryQueue first runs
 * over a temporary folder with seams that execute at once, so the queue already holds results when
 * the submenu is built.
 */
#include "murmel/app/menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "murmel/app/kept_menu.h"
#include "murmel/app/qt_shell.h"
#include "murmel/pipeline/config.h"
#include "murmel/app/core/retry_queue.h"
#include "murmel/pipeline/keys.h"
#include "murmel/recorder/wav.h"
#include "pill_qt_app.h"
#include "support/temp_dir.h"

using namespace murmel;

namespace {

// Flattens a menu into strings, with "---" for separators, so one vector comparison checks both
// the order and where the separator sits.
std::vector<std::string> titles(const QMenu* menu) {
    std::vector<std::string> out;
    for (const QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "---" : a->text().toStdString());
    return out;
}

TEST(Menu, EntriesInOrderWithQuitBelowTheSeparator) {
    // Called before any QMenu is created, because Qt widgets need an application object to exist
    // first.
    offscreen_app();
    QtShell shell;  // the status item whose menu the application fills and closes
    // With empty actions there is no autostart entry (see NoAutostartEntryWhereTheSystemHasNone),
    // so the expected list runs from the media-pause switch straight to restart.
    VoxletMenu m(shell.menu(), true, HotkeyKind::right_opt_shift, {});
    int quits = 0;
    // The quit item is added after VoxletMenu has filled the menu, which is why it ends up below
    // the separator as the last entry.
    shell.add_quit_item([&] { ++quits; });
    EXPECT_EQ(titles(&shell.menu()), (std::vector<std::string>{
                                    "Отменить запись (не распознавать)", "Коррекция текста (LLM)", "Горячая клавиша",
                                    "Добавить слово в словарь…", "Последняя диктовка: —", "Микрофон",
                                    "Пауза плееров во время записи", "Перезапустить", "---", "Выйти"}));
    // Only the Fn entry has the same label on every OS; the two right-hand modifier entries go
    // through texts::per_os.
    EXPECT_EQ(titles(m.hotkey_menu),
              (std::vector<std::string>{texts::per_os("Правые Alt + Shift", "Правые Option + Shift"),
                                        texts::per_os("Правый Alt (держать / тап)", "Правый Option (держать / тап)"),
                                        "🌐 Fn + Shift (клавиатура Mac)"}));
    // The third top-level entry is the one that opens the hotkey submenu.
    EXPECT_EQ(shell.menu().actions()[2]->menu(), m.hotkey_menu);
    // These four entries run a command rather than flip a setting, so none of them may carry a
    // check mark.
    for (QAction* a : {m.cancel_item, m.add_word_item, m.last_item, m.restart_item})
        EXPECT_FALSE(a->isCheckable()) << a->text().toStdString();
    // The quit item asks the program to quit; the program decides when (after its jobs).
    shell.menu().actions().back()->trigger();
    // The quit callback runs synchronously and exactly once when the item is triggered.
    EXPECT_EQ(quits, 1);
}

TEST(Menu, CheckMarksFollowTheSettings) {
    offscreen_app();
    struct Case {
        bool correction;
        HotkeyKind hotkey;
        std::vector<bool> checked;
    };
    // Each checked vector follows the order of hotkey_items (right_opt_shift, right_option,
    // fn_shift), so exactly one mark matches the configured hotkey.
    const Case cases[] = {
        {true, HotkeyKind::right_opt_shift, {true, false, false}},
        {false, HotkeyKind::right_option, {false, true, false}},
        {true, HotkeyKind::fn_shift, {false, false, true}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh QMenu, so entries from an earlier case cannot pile up in it.
        QMenu menu;
        VoxletMenu m(menu, c.correction, c.hotkey, {});
        EXPECT_EQ(m.correction_item->isChecked(), c.correction);
        std::vector<bool> checked;
        for (QAction* a : m.hotkey_items) checked.push_back(a->isChecked());
        EXPECT_EQ(checked, c.checked);
    }
}

TEST(Menu, EntriesCallTheirCommands) {
    offscreen_app();
    std::vector<std::string> calls;
    MenuActions actions;
    actions.cancel_recording = [&] { calls.push_back("cancel"); };
    actions.toggle_correction = [&](bool on) { calls.push_back(on ? "correction on" : "correction off"); };
    actions.set_hotkey = [&](HotkeyKind kind) {
        calls.push_back("hotkey " + std::string(Config::hotkey_name(kind)));
    };
    actions.add_word = [&] { throw std::runtime_error("disk full"); };  // must not reach Qt
    actions.copy_last = [&] { calls.push_back("copy"); };
    actions.restart = [&] { calls.push_back("restart"); };
    QMenu menu;
    VoxletMenu m(menu, true, HotkeyKind::right_opt_shift, actions);

    m.cancel_item->trigger();
    // The correction entry starts checked, so the first trigger reports the new state, off, and
    // the second one reports on.
    m.correction_item->trigger();
    m.correction_item->trigger();
    m.hotkey_items[0]->trigger();  // the checked one still calls
    m.hotkey_items[2]->trigger();
    // add_word throws here, yet trigger returns normally and nothing is recorded, so the expected
    // list goes from fn_shift straight to copy.
    m.add_word_item->trigger();
    m.last_item->trigger();
    m.restart_item->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel", "correction off", "correction on", "hotkey right_opt_shift",
                                               "hotkey fn_shift", "copy", "restart"}));
    // The hotkey check marks wait for the restart.
    EXPECT_TRUE(m.hotkey_items[0]->isChecked());
    // Triggering fn_shift called set_hotkey but left the marks where they were.
    EXPECT_FALSE(m.hotkey_items[2]->isChecked());
}

TEST(Menu, AutostartEntryAboveRestartShowsTheStateAndKeepsItAfterAFailure) {
    offscreen_app();
    bool on = false;
    std::vector<bool> asked;
    MenuActions actions;
    // Supplying autostart_state is what makes the autostart entry appear.
    actions.autostart_state = [&] { return on; };
    actions.set_autostart = [&](bool wanted) {
        asked.push_back(wanted);
        if (asked.size() == 3) throw std::runtime_error("read-only folder");  // must not reach Qt
        on = wanted;
    };
    QMenu menu;
    VoxletMenu m(menu, true, HotkeyKind::right_opt_shift, actions);
    const auto t = titles(&menu);
    // Nine entries are the seven fixed ones plus autostart and restart; there is no separator or
    // quit entry because no shell added one.
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[7], "Запускать при входе");
    EXPECT_EQ(t[8], "Перезапустить");
    ASSERT_NE(m.autostart_item, nullptr);
    EXPECT_TRUE(m.autostart_item->isCheckable());
    // The first mark comes from autostart_state, which returns false here.
    EXPECT_FALSE(m.autostart_item->isChecked());

    m.autostart_item->trigger();  // on
    EXPECT_TRUE(m.autostart_item->isChecked());
    m.autostart_item->trigger();  // off
    EXPECT_FALSE(m.autostart_item->isChecked());
    m.autostart_item->trigger();  // on, but it fails: the mark shows what is
    // The third request throws before on is set, so on stays false and the mark stays off with it.
    EXPECT_FALSE(m.autostart_item->isChecked());
    // Every request is recorded, the failed one included.
    EXPECT_EQ(asked, (std::vector<bool>{true, false, true}));

    // Changed outside the menu (the file removed or added by hand): shown when the menu opens.
    on = true;
    // Emitting aboutToShow on the top menu makes it call autostart_state again.
    emit menu.aboutToShow();
    EXPECT_TRUE(m.autostart_item->isChecked());
}

TEST(Menu, MicrophoneSubmenuListsTheInputsPresentWhenItOpensAndChecksTheSetting) {
    offscreen_app();
    const InputDevice built_in{"alsa_input.pci", "Built-in Audio"};
    const InputDevice usb_a{"alsa_input.usb-1", "USB Mic"};
    // These two devices share a display name and differ only by id, which forces the menu to show
    // the ids.
    const InputDevice usb_b{"alsa_input.usb-2", "USB Mic"};
    struct Case {
        const char* name;
        std::vector<InputDevice> inputs;
        std::string current;
        std::vector<std::string> titles;
        std::vector<std::string> checked;
        std::vector<std::string> disabled;
    };
    // An empty current setting checks the default entry. A setting that names no present input
    // adds a disabled, checked entry with a suffix. Duplicate names are shown with their id in
    // parentheses.
    const Case cases[] = {
        {"the default", {built_in}, "", {"По умолчанию", "Built-in Audio"}, {"По умолчанию"}, {}},
        {"a present input", {built_in}, "Built-in Audio", {"По умолчанию", "Built-in Audio"}, {"Built-in Audio"}, {}},
        {"an absent input", {built_in}, "Headset",
         {"По умолчанию", "Built-in Audio", "Headset (не подключён)"}, {"Headset (не подключён)"},
         {"Headset (не подключён)"}},
        {"two of one name go by their ids", {usb_a, usb_b}, "alsa_input.usb-2",
         {"По умолчанию", "USB Mic (alsa_input.usb-1)", "USB Mic (alsa_input.usb-2)"},
         {"USB Mic (alsa_input.usb-2)"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is empty while the menu is built and is filled only afterwards, so the entries
        // must come from aboutToShow and not from the constructor.
        std::vector<InputDevice> present;  // nothing yet when the menu is built
        std::vector<std::string> chosen;
        MenuActions actions;
        actions.inputs = [&] { return present; };
        actions.microphone = [&] { return c.current; };
        actions.set_microphone = [&](const std::string& name) { chosen.push_back(name); };
        QMenu menu;
        VoxletMenu m(menu, true, HotkeyKind::right_opt_shift, actions);
        present = c.inputs;
        // The signal is emitted on the submenu itself, not on the top menu.
        emit m.microphone_menu->aboutToShow();
        EXPECT_EQ(titles(m.microphone_menu), c.titles);
        std::vector<std::string> checked, disabled;
        for (QAction* a : m.microphone_menu->actions()) {
            if (a->isChecked()) checked.push_back(a->text().toStdString());
            if (!a->isEnabled()) disabled.push_back(a->text().toStdString());
        }
        EXPECT_EQ(checked, c.checked);
        EXPECT_EQ(disabled, c.disabled);
        // Each entry writes the name the setting finds it by.
        for (QAction* a : m.microphone_menu->actions()) a->trigger();
        std::vector<std::string> names;
        for (QAction* a : m.microphone_menu->actions())
            if (a->isEnabled()) names.push_back(a->data().toString().toStdString());
        EXPECT_EQ(chosen, names);
        for (const std::string& name : chosen)
            if (!name.empty()) EXPECT_TRUE(find_input(c.inputs, name)) << name;
    }
}

TEST(Menu, PauseMediaSwitchShowsTheSetting) {
    offscreen_app();
    bool on = false;
    std::vector<bool> asked;
    MenuActions actions;
    actions.pause_media = [&] { return on; };
    actions.set_pause_media = [&](bool wanted) {
        asked.push_back(wanted);
        on = wanted;
    };
    QMenu menu;
    VoxletMenu m(menu, true, HotkeyKind::right_opt_shift, actions);
    // The initial mark comes from pause_media, which returns false.
    EXPECT_FALSE(m.pause_media_item->isChecked());
    m.pause_media_item->trigger();
    EXPECT_TRUE(m.pause_media_item->isChecked());
    m.pause_media_item->trigger();
    EXPECT_FALSE(m.pause_media_item->isChecked());
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    on = true;  // read again when the menu opens
    emit menu.aboutToShow();
    EXPECT_TRUE(m.pause_media_item->isChecked());
}

TEST(Menu, NoAutostartEntryWhereTheSystemHasNone) {
    offscreen_app();
    QMenu menu;
    VoxletMenu m(menu, true, HotkeyKind::right_opt_shift, {});
    // With no autostart_state callback, the entry is never created and its pointer stays null.
    EXPECT_EQ(m.autostart_item, nullptr);
    EXPECT_EQ(titles(&menu).back(), "Перезапустить");
}

}  // namespace

namespace {

/// A retry queue over a temporary failed/ whose attempts run at once.
struct KeptQueue {
    // The temporary directory owns the failed/ folder and everything written into it.
    murmel::testing::TempDir dir;
    std::filesystem::path failed = dir / "failed";
    // Feeds one field of the key-file stamp that the queue reads, so a test can change the stamp
    // by changing this value.
    long long keys = 1;
    // Set per test after construction; the seam calls it through this, so a new value takes effect
    // on the next attempt.
    std::function<ProcessResult(const std::filesystem::path&)> recognise;
    std::unique_ptr<RetryQueue> queue;
    KeptQueue() {
        std::filesystem::create_directories(failed);
        RetrySeams seams;
        // The seams capture this, so a KeptQueue must stay where it was built and must not be
        // copied or moved.
        seams.recognise = [this](const std::filesystem::path& p) { return recognise(p); };
        seams.key_stamp = [this] { return KeyFilesStamp{{KeyFilesStamp::File{true, 1, keys, 1}}}; };
        seams.reload_keys = [] {};
        // Runs the work inline and returns an empty std::thread, so each attempt finishes inside
        // the call that started it.
        seams.spawn = [](std::function<void()> work) {
            work();
            return std::thread();
        };
        seams.notify = [](const std::string&) {};
        queue = std::make_unique<RetryQueue>(failed, std::move(seams), RetrySchedule::Time{});
    }
    /// A recording written `minute` minutes into the past hour (the queue goes oldest first).
    void recording(const std::string& name, int minute) {
        // The header describes 3200 data bytes, and exactly 3200 bytes follow it.
        const auto header = wav_header(3200);
        std::string data(header.begin(), header.end());
        data.append(3200, '\x11');
        murmel::testing::write_file(failed / name, data);
        aged(name, minute);
    }
    void aged(const std::string& name, int minute) {
        const auto now = std::filesystem::file_time_type::clock::now();
        // Minute m gives a file written 60 − m minutes ago; for example, minute 1 is 59 minutes
        // old and minute 5 is 55, so a lower minute means an older file.
        std::filesystem::last_write_time(failed / name, now - std::chrono::minutes(60 - minute));
    }
    void round() {
        queue->recognise_now();
        // recognise_now asks for a pass, and six ticks at 1 to 6 seconds past the queue's zero
        // time let the queue work through it.
        for (int i = 0; i < 6; ++i) queue->tick(RetrySchedule::Time{} + std::chrono::seconds(1 + i), false, false);
    }
};

}  // namespace

TEST(KeptMenu, ListsTheStateAndTheTextsNewestFirstAClickCopiesTheWholeText) {
    offscreen_app();
    KeptQueue k;
    const std::string long_text(70, 'x');
    std::vector<std::string> texts_back = {"первый", long_text};
    // refused.wav fails with status 400 and later.wav with 401; every other file takes the next
    // text in order, so a.wav gets the short text and b.wav the 70-character one.
    k.recognise = [&](const std::filesystem::path& p) {
        if (p.filename() == "refused.wav") throw ServiceError("HTTP 400", {400});
        if (p.filename() == "later.wav") throw ServiceError("HTTP 401", {401});
        const std::string t = texts_back.front();
        texts_back.erase(texts_back.begin());
        return ProcessResult{t, t, false};
    };
    k.recording("a.wav", 1);
    k.recording("b.wav", 2);
    k.round();
    // Tried in this order; the refused keys end the round.
    murmel::testing::write_file(k.failed / "notes.wav", "not a recording");
    k.aged("notes.wav", 3);
    k.recording("refused.wav", 4);
    k.recording("later.wav", 5);
    k.round();

    QMenu top;
    // The restart action serves as the anchor, and the kept submenu is inserted directly above it.
    QAction* restart = top.addAction("Перезапустить");
    std::vector<std::string> copied;
    int now = 0, opened = 0;
    // The three callbacks are, in order, copy a text, recognise now and open the folder.
    QMenu* sub = add_kept_menu(top, restart, *k.queue,
                               {[&](const std::string& t) { copied.push_back(t); }, [&] { ++now; }, [&] { ++opened; }});
    EXPECT_EQ(titles(&top), (std::vector<std::string>{"Сохранённые записи", "Перезапустить"}));
    const std::vector<std::string> got = titles(sub);
    // Eight entries: three state lines, two commands, a separator and one line per recognised
    // text.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "Ждут распознавания: 1");  // later.wav: refused keys may change
    // The two files the queue will not retry on its own are notes.wav and refused.wav.
    EXPECT_EQ(got[1], "Не распознаю сам: 2 (не запись Voxlet или сервис её отверг)");
    EXPECT_EQ(got[2], "Ключи отклонены — жду, когда изменится .env");
    EXPECT_EQ(got[3], "Распознать сейчас");
    EXPECT_EQ(got[4], "Открыть папку");
    EXPECT_EQ(got[5], "---");
    // The newest text comes first, and its label is cut to 60 characters plus an ellipsis inside
    // the quotes.
    EXPECT_TRUE(got[6].ends_with(" «" + std::string(60, 'x') + "…»")) << got[6];
    EXPECT_TRUE(got[7].ends_with(" «первый»")) << got[7];
    // The three state lines only show information, so they are disabled.
    for (int i : {0, 1, 2}) EXPECT_FALSE(sub->actions()[i]->isEnabled()) << got[static_cast<std::size_t>(i)];

    sub->actions()[6]->trigger();
    sub->actions()[3]->trigger();
    sub->actions()[4]->trigger();
    // The copy callback receives the full 70-character text, not the shortened label.
    EXPECT_EQ(copied, std::vector<std::string>{long_text});
    EXPECT_EQ(now, 1);
    EXPECT_EQ(opened, 1);

    // Rebuilt when it opens: the new state shows.
    std::filesystem::remove(k.failed / "later.wav");
    // The submenu is rebuilt from the queue each time it opens, so deleting the waiting file
    // brings the count down to 0.
    emit sub->aboutToShow();
    EXPECT_EQ(titles(sub)[0], "Ждут распознавания: 0");
}
