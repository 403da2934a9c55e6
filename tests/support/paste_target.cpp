// A paste target: one focused QLineEdit (with VOXLET_TARGET_MULTILINE set, a QPlainTextEdit, which
// keeps line breaks and takes Enter as one) whose text is written to FILE on every change (through
// a temporary file and a rename, so readers never see half a text). Once the window has the
// keyboard focus it prints "ready" and writes FILE.ready. When standard input is a pipe, the
// program ends as soon as that pipe closes. Usage: paste_target FILE
//
// With VOXLET_TARGET_TYPES=PATH set (Wayland), every paste keystroke first appends what
// `wl-paste --list-types` says to PATH, before the field reads the clipboard: the types on offer
// at that moment of the paste.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

void write_file(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(data);
    file.commit();
}

// Notes the clipboard's types when a paste keystroke reaches the field.
class TypesAtPaste final : public QObject {
public:
    explicit TypesAtPaste(QString path) : path_(std::move(path)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Paste)) {
                QProcess list;
                list.start(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")});
                list.waitForFinished(3000);
                QFile out(path_);
                if (out.open(QIODevice::Append)) out.write(list.readAllStandardOutput() + "--\n");
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString path_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: paste_target FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QLineEdit line;
    QPlainTextEdit lines;
    const bool multiline = qEnvironmentVariableIsSet("VOXLET_TARGET_MULTILINE");
    QWidget& edit = multiline ? static_cast<QWidget&>(lines) : line;
    edit.setWindowTitle(QStringLiteral("voxlet-paste-target"));
    edit.resize(400, multiline ? 120 : 40);
    std::unique_ptr<TypesAtPaste> types;
    if (const QString at = qEnvironmentVariable("VOXLET_TARGET_TYPES"); !at.isEmpty()) {
        types = std::make_unique<TypesAtPaste>(at);
        edit.installEventFilter(types.get());
    }
    QObject::connect(&line, &QLineEdit::textChanged,
                     [&](const QString& text) { write_file(path, text.toUtf8()); });
    QObject::connect(&lines, &QPlainTextEdit::textChanged,
                     [&] { write_file(path, lines.toPlainText().toUtf8()); });
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    // Without a window manager activation may need a retry; report readiness once focused.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (edit.hasFocus() && edit.isActiveWindow()) {
            write_file(path + QStringLiteral(".ready"), QByteArray::number(edit.winId()));
            std::printf("ready\n");
            std::fflush(stdout);
            poll.stop();
        } else {
            edit.activateWindow();
        }
    });
    poll.start(20);
    struct stat in {};
    std::unique_ptr<QSocketNotifier> stdin_watch;
    if (fstat(STDIN_FILENO, &in) == 0 && S_ISFIFO(in.st_mode)) {
        stdin_watch = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdin_watch.get(), &QSocketNotifier::activated, [&] {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
        });
    }
    return app.exec();
}
