// A paste target: one focused QLineEdit whose text is written to FILE on every change (through a
// temporary file and a rename, so readers never see half a text). Once the window has the
// keyboard focus it prints "ready" and writes FILE.ready. When standard input is a pipe, the
// program ends as soon as that pipe closes. Usage: paste_target FILE
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

void write_file(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(data);
    file.commit();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: paste_target FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("voxlet-paste-target"));
    edit.resize(400, 40);
    QObject::connect(&edit, &QLineEdit::textChanged,
                     [&](const QString& text) { write_file(path, text.toUtf8()); });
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
