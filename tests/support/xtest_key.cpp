// Presses or releases exactly one X keycode through XTest (xdotool would also press the other
// key of a left/right pair). Usage: xtest_key KEYCODE down|up|tap|hold
// The X server releases the keys a client pressed through XTest when that client disconnects,
// so `down` only lasts until this program exits; `hold` presses the key, prints "held" and keeps
// it down until standard input closes, then releases it. While holding, each "r" read from
// standard input releases and presses the key again in one request (printing "again"): a
// release and a press that reach the listener together.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s KEYCODE down|up|tap\n", argv[0]);
        return 2;
    }
    const long code = std::strtol(argv[1], nullptr, 10);
    const bool down = std::strcmp(argv[2], "down") == 0;
    const bool up = std::strcmp(argv[2], "up") == 0;
    const bool tap = std::strcmp(argv[2], "tap") == 0;
    const bool hold = std::strcmp(argv[2], "hold") == 0;
    if (code < 8 || code > 255 || !(down || up || tap || hold)) {
        std::fprintf(stderr, "usage: %s KEYCODE(8-255) down|up|tap|hold\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xtest_key: cannot open the display\n");
        return 1;
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "xtest_key: no XTest extension\n");
        XCloseDisplay(display);
        return 1;
    }
    const auto key = static_cast<unsigned>(code);
    if (down || tap) XTestFakeKeyEvent(display, key, True, CurrentTime);
    if (up || tap) XTestFakeKeyEvent(display, key, False, CurrentTime);
    if (hold) {
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XSync(display, False);
        std::printf("held\n");
        std::fflush(stdout);
        char buffer[64];
        for (ssize_t n; (n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != 'r') continue;
                XTestFakeKeyEvent(display, key, False, CurrentTime);
                XTestFakeKeyEvent(display, key, True, CurrentTime);
                XSync(display, False);
                std::printf("again\n");
                std::fflush(stdout);
            }
        }
        XTestFakeKeyEvent(display, key, False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
