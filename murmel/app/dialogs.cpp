/*
 * Qt implementations of two modal interactions. The text prompt blocks in its own exec() and
 * returns the answer. The removal question opens window-modal, returns at once and answers later
 * through a callback.
 */
#include "murmel/app/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "murmel/texts/texts.h"

namespace murmel {

std::optional<std::string> qt_ask_text(const TextPrompt& prompt) {
    QDialog dialog;
    dialog.setWindowTitle(QString::fromStdString(prompt.title));
    // The layout and widgets are parented to the dialog on the stack, which deletes them when it
    // goes out of scope.
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(QString::fromStdString(prompt.message), &dialog);
    // Plain text, so markup in the message is shown as typed.
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    auto* field = new QLineEdit(QString::fromStdString(prompt.default_text), &dialog);
    field->setFixedSize(prompt.field_width, prompt.field_height);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QString::fromStdString(prompt.ok_label), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromStdString(prompt.cancel_label), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    // A tray application has no active window: bring the dialog to the front for the paste.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    // Cancel, Esc or closing the window gives none; OK gives the text as typed, untrimmed.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return field->text().toStdString();
}

void ask_removal(QWidget* parent, const QString& question, std::function<void()> yes) {
    // Allocated on the heap because open() returns at once; WA_DeleteOnClose frees it after the
    // answer.
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Voxlet"), question, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* accept = box->addButton(QString::fromUtf8(texts::HISTORY_DELETE), QMessageBox::DestructiveRole);
    QPushButton* reject = box->addButton(QString::fromUtf8(texts::HISTORY_CANCEL), QMessageBox::RejectRole);
    box->setDefaultButton(reject);  // a removal is never the default
    box->setEscapeButton(reject);
    // yes is moved into the slot, which runs after ask_removal has returned; only the accept
    // button calls it.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [accept, yes = std::move(yes)](QAbstractButton* clicked) {
        if (clicked == accept) yes();
    });
    box->open();
}

}  // namespace murmel
