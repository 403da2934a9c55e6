// A plain green window that reports the clicks it receives, for the click-through checks: a
// normal (managed, undecorated) window at the given geometry. Prints "ready WINDOW_ID" once
// shown, then "press X Y" (screen coordinates) for each button press. Ends when standard input
// closes. Usage: click_target X Y WIDTH HEIGHT
#include <QApplication>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

class Target final : public QWidget {
public:
    Target() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setWindowTitle(QStringLiteral("voxlet-click-target"));
        setStyleSheet(QStringLiteral("background: #00ff00;"));
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint p = event->globalPosition().toPoint();
        std::printf("press %d %d\n", p.x(), p.y());
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: click_target X Y WIDTH HEIGHT\n");
        return 2;
    }
    Target target;
    target.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    target.show();
    QTimer::singleShot(300, [&] {
        std::printf("ready %llu\n", static_cast<unsigned long long>(target.winId()));
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
    });
    return QApplication::exec();
}
