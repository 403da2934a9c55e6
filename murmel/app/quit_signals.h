#pragma once
// SIGTERM, SIGINT and SIGHUP (a second start, Ctrl+C, the end of the session) brought into the
// Qt event loop through a self-pipe: the handler only writes one byte, and the main thread reads
// it and calls back, so quitting runs the same orderly path as the menu's "Выйти".
//
// Threads: created on the main thread after the QApplication; the callback runs there.

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace murmel {

class QuitSignals {
public:
    /// Installs the handlers; `on_signal` runs on the main thread for each signal received.
    explicit QuitSignals(std::function<void()> on_signal);
    /// Puts the default handlers back.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::function<void()> on_signal_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace murmel
