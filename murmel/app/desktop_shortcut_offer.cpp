/*
 * Offers, sets and removes the desktop shortcut through the DesktopShortcut it owns. offer_once
 * asks through ask_ only when no shortcut is set and the marker file is absent, and it writes the
 * marker before asking. toggle flips the shortcut from the menu entry. Both report through
 * notify_. _refresh keeps the entry's text in step with the desktop's state once add_menu_item has
 * created the entry.
 */
#include "murmel/app/desktop_shortcut_offer.h"

#include <QMessageBox>
#include <QPushButton>
#include <fstream>

#include "murmel/base/log.h"
#include "murmel/texts/texts.h"

namespace murmel {

DesktopShortcutOffer::DesktopShortcutOffer(std::unique_ptr<DesktopShortcut> shortcut, Ask ask, Notify notify)
    : shortcut_(std::move(shortcut)), ask_(std::move(ask)), notify_(std::move(notify)) {}

std::optional<std::string> DesktopShortcutOffer::offer_once(const std::filesystem::path& marker) {
    // An existing shortcut returns its keys without asking or writing the marker.
    if (auto keys = shortcut_->current()) return keys;
    std::error_code error;
    // An error while checking counts as absent, so the question is asked.
    if (std::filesystem::exists(marker, error)) return std::nullopt;
    // Asked once, whatever the answer: the menu sets it later.
    std::ofstream(marker) << "asked\n";
    if (!ask_()) {
        log::info("the desktop shortcut was declined");
        return std::nullopt;
    }
    try {
        shortcut_->add();
        // Does nothing until add_menu_item has created the entry.
        _refresh();
        log::info("the desktop shortcut %s was set", shortcut_->offered_keys().c_str());
        // The keys read back from the desktop, not the offered ones.
        return shortcut_->current();
    } catch (const std::exception& e) {
        notify_(texts::gnome_shortcut_failed(e.what()));
        return std::nullopt;
    }
}

void DesktopShortcutOffer::add_menu_item(QMenu& menu) {
    action_ = menu.addAction(QString());
    QObject::connect(action_, &QAction::triggered, [this] { toggle(); });
    _refresh();
}

void DesktopShortcutOffer::toggle() {
    try {
        if (shortcut_->current()) {
            shortcut_->remove();
            notify_(texts::GNOME_SHORTCUT_REMOVED);
        } else {
            shortcut_->add();
            // Falls back to the offered keys when the desktop reports none right after adding.
            notify_(texts::gnome_shortcut_set(shortcut_->current().value_or(shortcut_->offered_keys())));
        }
    } catch (const std::exception& e) {
        notify_(texts::gnome_shortcut_failed(e.what()));
    }
    // Also runs after a failure, so the entry follows whatever state the desktop ended in.
    _refresh();
}

void DesktopShortcutOffer::_refresh() {
    if (!action_) return;
    const auto keys = shortcut_->current();
    action_->setText(QString::fromStdString(keys ? texts::menu_gnome_shortcut(shortcut_->offered_keys())
                                                 : texts::menu_gnome_shortcut_add(shortcut_->offered_keys())));
}

bool ask_desktop_shortcut() {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(texts::GNOME_SHORTCUT_TITLE),
                    QString::fromUtf8(texts::GNOME_SHORTCUT_QUESTION));
    box.setInformativeText(QString::fromUtf8(texts::GNOME_SHORTCUT_DETAIL));
    QPushButton* yes = box.addButton(QString::fromUtf8(texts::GNOME_SHORTCUT_YES), QMessageBox::AcceptRole);
    box.addButton(QString::fromUtf8(texts::GNOME_SHORTCUT_NO), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.exec();
    // Anything but the yes button, including closing the box, counts as no.
    return box.clickedButton() == yes;
}

}  // namespace murmel
