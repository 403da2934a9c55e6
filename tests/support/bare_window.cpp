// A target that never reads the clipboard: a bare X window (WM_CLASS "voxlet-bare",
// "VoxletBare") that takes the keyboard focus, swallows every key and asks for no selection.
// Prints its window id once mapped and focused; ends when its standard input closes.
// Usage: bare_window
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bare_window: no display\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 50, 100, 300, 80, 0, 0,
                                              WhitePixel(display, DefaultScreen(display)));
    XStoreName(display, window, "voxlet-bare-window");
    char instance[] = "voxlet-bare", name[] = "VoxletBare";
    XClassHint hint{instance, name};
    XSetClassHint(display, window, &hint);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask);
    XMapRaised(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) break;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::printf("%lu\n", window);
    std::fflush(stdout);
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (true) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);  // keys are swallowed
        }
        if (::poll(fds, 2, -1) < 0) break;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
