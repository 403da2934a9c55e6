/*
 * Builds the kept-recordings submenu from a RetryQueue. fill_kept_menu clears it and adds the
 * disabled counters, the two commands and, below a separator, one copy action per recognised text;
 * add_kept_menu inserts the submenu and refills it each time it is about to show. Every command
 * goes through on_trigger.
 */
#include "murmel/app/kept_menu.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include <exception>
#include <filesystem>

#include "murmel/app/core/retry_queue.h"
#include "murmel/texts/texts.h"
#include "murmel/base/log.h"

namespace murmel {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A command's failure is logged and never reaches Qt.
void on_trigger(QAction* action, std::function<void()> fn) {
    // The action is the connection's context, so the slot goes with it when clear() deletes the
    // old actions; an empty function does nothing.
    QObject::connect(action, &QAction::triggered, action, [fn = std::move(fn)] {
        if (!fn) return;
        try {
            fn();
        } catch (const std::exception& e) {
            log::error("kept recordings menu: %s", e.what());
        }
    });
}

}  // namespace

void fill_kept_menu(QMenu& submenu, const RetryQueue& queue, const KeptMenuActions& actions) {
    submenu.clear();
    QAction* waiting = submenu.addAction(qs(texts::menu_kept_waiting(queue.waiting())));
    waiting->setEnabled(false);
    if (const std::size_t alone = queue.left_alone(); alone > 0)
        submenu.addAction(qs(texts::menu_kept_left_alone(alone)))->setEnabled(false);
    if (queue.waiting_for_keys()) submenu.addAction(qs(texts::MENU_KEPT_KEYS))->setEnabled(false);
    on_trigger(submenu.addAction(qs(texts::MENU_KEPT_NOW)), actions.recognise_now);
    on_trigger(submenu.addAction(qs(texts::MENU_KEPT_OPEN)), actions.open_folder);
    const auto& texts = queue.recognised();
    if (texts.empty()) return;
    submenu.addSeparator();
    // Newest first: the one the last notice spoke of is on top.
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        QAction* item = submenu.addAction(qs(texts::menu_kept_text(clock_time(it->recorded_at), it->text)));
        // Each item holds its own copy of the text and of the copy function, so a click does not
        // depend on the queue's state at that time.
        on_trigger(item, [copy = actions.copy_text, text = it->text] {
            if (copy) copy(text);
        });
    }
}

QMenu* add_kept_menu(QMenu& menu, QAction* before, const RetryQueue& queue, KeptMenuActions actions) {
    auto* submenu = new QMenu(qs(texts::MENU_KEPT), &menu);
    if (before)
        menu.insertMenu(before, submenu);
    else
        menu.addMenu(submenu);
    fill_kept_menu(*submenu, queue, actions);
    // The queue is captured by reference, so it must outlive the submenu; the actions are kept by
    // value for every refill.
    QObject::connect(submenu, &QMenu::aboutToShow, submenu, [submenu, &queue, actions = std::move(actions)] {
        fill_kept_menu(*submenu, queue, actions);
    });
    return submenu;
}

bool open_folder(const std::string& dir) {
    std::error_code ignored;
    // An error while creating the directory is ignored; a failure shows only as openUrl's false
    // result.
    std::filesystem::create_directories(dir, ignored);
    // xdg-open on Linux, the Finder on macOS.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(qs(dir)));
}

}  // namespace murmel
