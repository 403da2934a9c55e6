// Holds an active keyboard grab, as a password prompt does, until it is killed or its standard
// input closes. Prints "grabbed" once the grab is held. Usage: grab_keyboard
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "grab_keyboard: cannot open the display\n");
        return 1;
    }
    const int result = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    if (result != GrabSuccess) {
        std::fprintf(stderr, "grab_keyboard: grab failed (%d)\n", result);
        XCloseDisplay(display);
        return 1;
    }
    XSync(display, False);
    std::printf("grabbed\n");
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    XUngrabKeyboard(display, CurrentTime);
    XCloseDisplay(display);
    return 0;
}
