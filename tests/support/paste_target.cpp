// A paste target: one focused QLineEdit whose text is written to FILE on every change (through a
// temporary file and a rename, so readers never see half a text). Once the window has the
// keyboard focus it writes FILE.ready. Usage: paste_target FILE
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>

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
            poll.stop();
        } else {
            edit.activateWindow();
        }
    });
    poll.start(20);
    return app.exec();
}
