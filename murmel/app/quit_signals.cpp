/*
 * Brings quit signals into the Qt event loop through a self-pipe. The constructor makes the pipe,
 * publishes its write end to the handler, watches the read end, and only then installs the
 * handlers. The destructor restores the default handlers before it closes the pipe.
 */
#include "murmel/app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace murmel {

namespace {

constexpr int QUIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// The write end, for the handler (which may touch nothing but async-signal-safe calls).
volatile sig_atomic_t g_write_fd = -1;

extern "C" void on_quit_signal(int) {
    const int saved = errno;
    const char byte = 1;
    // The non-blocking write fails quietly on a full pipe, and then a pending byte already wakes
    // the reader; errno is saved and restored around it.
    if (g_write_fd >= 0) (void)!::write(g_write_fd, &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
    if (::pipe(fds_) != 0) throw std::system_error(errno, std::generic_category(), "signal pipe");
    for (int fd : fds_) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    g_write_fd = fds_[1];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char buf[16];
        // Drains every pending byte, so signals that arrive together give one callback.
        while (::read(fds_[0], buf, sizeof buf) > 0) {
        }
        on_signal_();
    });
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : QUIT_SIGNALS) ::sigaction(sig, &sa, nullptr);
}

QuitSignals::~QuitSignals() {
    for (int sig : QUIT_SIGNALS) ::signal(sig, SIG_DFL);
    g_write_fd = -1;
    notifier_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
}

}  // namespace murmel
