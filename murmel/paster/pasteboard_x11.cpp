// The X CLIPBOARD through QClipboard. Qt's clipboard belongs to the GUI thread: calls from other
// threads are marshalled there and wait for it; calls on the GUI thread run directly.

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QString>
#include <QThread>
#include <stdexcept>

#include "murmel/paster/paster.h"

namespace murmel {
namespace {

// Runs `fn` on the GUI thread and returns when it has run.
template <typename Fn>
void on_gui_thread(Fn&& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QGuiApplication*>(app))
        throw std::runtime_error("clipboard: no GUI application is running");
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}

// Shared by every thread; holds no state of its own.
class QtPasteboard final : public Pasteboard {
public:
    std::optional<std::string> read_text() override {
        std::optional<std::string> text;
        on_gui_thread([&] {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
            if (data && data->hasText()) text = data->text().toStdString();
        });
        return text;
    }

    void write_text(const std::string& text) override {
        on_gui_thread([&] {
            QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
        });
    }

    void write_marked_text(const std::string& text) override {
        on_gui_thread([&] {
            auto* data = new QMimeData;
            data->setText(QString::fromStdString(text));
            data->setData(QString::fromLatin1(TRANSIENT), QByteArray());
            data->setData(QString::fromLatin1(CONCEALED), QByteArray());
            // Linux clipboard managers (Klipper and those following it) skip entries with this hint.
            data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
            QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        });
    }
};

}  // namespace

Pasteboard& system_pasteboard() {
    static QtPasteboard board;
    return board;
}

}  // namespace murmel
