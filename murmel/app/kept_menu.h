#pragma once
// The "Сохранённые записи" submenu: the kept recordings recognised since the start (a click
// copies the text), how many still wait and how many are left alone, "Распознать сейчас" and
// "Открыть папку". Its entries are rebuilt from the retry queue each time it opens.
//
// Threads: built and used on the main thread; the callbacks run there.

#include <functional>
#include <string>

class QAction;
class QMenu;

namespace murmel {

class RetryQueue;

struct KeptMenuActions {
    std::function<void(const std::string&)> copy_text;  ///< a recognised text was clicked
    std::function<void()> recognise_now;
    std::function<void()> open_folder;
};

/// Adds the submenu to `menu` (which owns it) above `before` (at the end when null) and returns
/// it.
QMenu* add_kept_menu(QMenu& menu, QAction* before, const RetryQueue& queue, KeptMenuActions actions);

/// Fills `submenu` from the queue's state now (add_kept_menu calls it whenever it opens).
void fill_kept_menu(QMenu& submenu, const RetryQueue& queue, const KeptMenuActions& actions);

/// Opens `dir` in the file manager (created first when missing); false when that fails.
bool open_folder(const std::string& dir);

}  // namespace murmel
