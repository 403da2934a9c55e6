/*
 * Builds the status item's menu entries and wires each one to a MenuActions callback, running
 * every callback through guarded so that an exception is logged and dropped inside the slot. Each
 * connection uses the action itself as context, so a slot goes away with its entry. Checkable
 * entries whose state lives elsewhere (pause media, autostart) reread their getter when the menu
 * opens and after every trigger, while hotkey items undo Qt's own toggle. The microphone submenu
 * is rebuilt by fill_microphone_menu each time it opens.
 */
#include "murmel/app/menu.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <exception>

#include "murmel/base/log.h"
#include "murmel/pipeline/scrub.h"

namespace murmel {
namespace {

// Passes the length explicitly, so a string_view that is not null-terminated still converts
// correctly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A menu command is a task: its failure abandons it and is logged, and never reaches Qt.
template <class Fn>
void guarded(const char* name, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log::error("menu command %s failed: %s", name, e.what());
    } catch (...) {
        // Exceptions not derived from std::exception carry no message, so only the command name is
        // logged.
        log::error("menu command %s failed", name);
    }
}

// name is stored as a raw pointer and read whenever the entry fires, so it must outlive the
// action; every caller here passes a string literal. An empty fn leaves the entry connected but
// inert.
void on_trigger(QAction* action, const char* name, std::function<void()> fn) {
    QObject::connect(action, &QAction::triggered, action, [name, fn = std::move(fn)] {
        if (fn) guarded(name, fn);
    });
}

}  // namespace

// Linear search over HOTKEY_LABELS; a kind that is not listed there yields an empty string.
std::string hotkey_title(HotkeyKind kind) {
    for (const auto& label : HOTKEY_LABELS)
        if (label.kind == kind) return std::string(label.title);
    return {};
}

// Entries are appended to m in the order of the statements below, which is the order the user
// sees.
VoxletMenu::VoxletMenu(QMenu& m, bool correction, HotkeyKind hotkey, MenuActions actions) {
    cancel_item = m.addAction(qs(texts::MENU_CANCEL));
    on_trigger(cancel_item, "cancel_recording", actions.cancel_recording);

    correction_item = m.addAction(qs(texts::MENU_CORRECTION));
    correction_item->setCheckable(true);
    correction_item->setChecked(correction);
    // QAction flips the check mark itself before `triggered`, which carries the new state.
    QObject::connect(correction_item, &QAction::triggered, correction_item,
                     [fn = actions.toggle_correction](bool checked) {
                         if (fn) guarded("toggle_correction", [&] { fn(checked); });
                     });

    hotkey_menu = m.addMenu(qs(texts::MENU_HOTKEY));
    for (const auto& label : HOTKEY_LABELS) {
        QAction* item = hotkey_menu->addAction(qs(label.title));
        item->setCheckable(true);
        item->setChecked(label.kind == hotkey);
        const HotkeyKind kind = label.kind;
        // The check marks stay as they are until the restart that applies the choice.
        QObject::connect(item, &QAction::triggered, item, [fn = actions.set_hotkey, item, kind](bool checked) {
            // Qt has already flipped this item's mark, and setting it to !checked restores the
            // previous state: clicking the unchecked fn_shift item leaves it unchecked and the old
            // choice still checked.
            item->setChecked(!checked);
            if (fn) guarded("set_hotkey", [&] { fn(kind); });
        });
        hotkey_items.push_back(item);
    }

    add_word_item = m.addAction(qs(texts::MENU_ADD_WORD));
    on_trigger(add_word_item, "add_word", actions.add_word);
    last_item = m.addAction(qs(texts::MENU_LAST_EMPTY));
    on_trigger(last_item, "copy_last", actions.copy_last);
    add_microphone_entries(m, actions);
    // Without an autostart_state getter the entry is never created and autostart_item stays null;
    // only autostart_state is moved out, and set_autostart is copied.
    if (actions.autostart_state) add_autostart_item(m, std::move(actions.autostart_state), actions.set_autostart);
    restart_item = m.addAction(qs(texts::MENU_RESTART));
    on_trigger(restart_item, "restart", actions.restart);
}

void fill_microphone_menu(QMenu& menu, const std::vector<InputDevice>& inputs, const std::string& current,
                          std::function<void(const std::string&)> choose) {
    // Removes whatever a previous fill added, so repeated opens do not stack entries.
    menu.clear();
    const auto add = [&](const std::string& title, const std::string& name) {
        QAction* item = menu.addAction(qs(title));
        item->setCheckable(true);
        item->setChecked(name == current);
        item->setData(qs(name));
        QObject::connect(item, &QAction::triggered, item, [choose, name] {
            if (choose) guarded("set_microphone", [&] { choose(name); });
        });
        return item;
    };
    // The empty name stands for the default input, and this entry is checked when current is
    // empty.
    add(texts::MENU_MICROPHONE_DEFAULT, "");
    // present records whether current matched some entry; an empty current already matches the
    // default entry.
    bool present = current.empty();
    for (const auto& input : inputs) {
        // An input counts as shared when another input has the same description (it always matches
        // itself, hence > 1). Two inputs described USB Mic with ids a and b then appear as USB Mic
        // (a) and USB Mic (b) and store a and b.
        const bool shared = std::count_if(inputs.begin(), inputs.end(), [&](const InputDevice& other) {
                                return other.description == input.description;
                            }) > 1;
        const std::string& name = shared ? input.id : input.description;
        add(shared ? input.description + " (" + input.id + ")" : input.description, name);
        present = present || name == current;
    }
    // A setting that matches no listed input still appears, checked because its name equals
    // current, but disabled, so the configured choice stays visible.
    if (!present) add(texts::menu_microphone_absent(current), current)->setEnabled(false);
}

void VoxletMenu::add_microphone_entries(QMenu& m, MenuActions& actions) {
    microphone_menu = m.addMenu(qs(texts::MENU_MICROPHONE));
    QMenu* submenu = microphone_menu;
    // The inputs present when it opens: a headset plugged in meanwhile is there.
    QObject::connect(submenu, &QMenu::aboutToShow, submenu,
                     [submenu, inputs = actions.inputs, current = actions.microphone, set = actions.set_microphone] {
                         // Empty getters give an empty input list and the default setting.
                         fill_microphone_menu(*submenu, inputs ? inputs() : std::vector<InputDevice>{},
                                              current ? current() : std::string(), set);
                     });
    // An initial fill with no inputs, so the submenu holds the default entry (plus any absent
    // current) before it is first opened.
    fill_microphone_menu(*submenu, {}, actions.microphone ? actions.microphone() : std::string(),
                         actions.set_microphone);

    QAction* item = pause_media_item = m.addAction(qs(texts::MENU_PAUSE_MEDIA));
    item->setCheckable(true);
    const auto state = actions.pause_media;
    item->setChecked(state && state());
    // Connected to the parent menu's aboutToShow, so the mark follows changes made outside the
    // menu; an empty getter shows it unchecked.
    QObject::connect(&m, &QMenu::aboutToShow, item, [item, state] { item->setChecked(state && state()); });
    QObject::connect(item, &QAction::triggered, item, [item, state, set = actions.set_pause_media](bool checked) {
        if (set) guarded("set_pause_media", [&] { set(checked); });
        // Rereads the state instead of trusting checked, so a setter that failed or threw leaves
        // the mark showing the actual state.
        item->setChecked(state && state());
    });
}

void VoxletMenu::add_autostart_item(QMenu& m, std::function<bool()> state, std::function<void(bool)> set) {
    QAction* item = autostart_item = m.addAction(qs(texts::MENU_AUTOSTART));
    item->setCheckable(true);
    // state is called without a check, so the caller must pass a non-empty getter; the constructor
    // does so only after testing it.
    item->setChecked(state());
    // The check mark shows what is, not what was asked: the entry may change outside the menu,
    // and a failed change leaves it as it was.
    QObject::connect(&m, &QMenu::aboutToShow, item, [item, state] { item->setChecked(state()); });
    QObject::connect(item, &QAction::triggered, item, [item, state, set = std::move(set)](bool checked) {
        if (set) guarded("set_autostart", [&] { set(checked); });
        item->setChecked(state());
    });
}

}  // namespace murmel
