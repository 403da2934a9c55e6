// Presses key chords through KWin's fake-input keyboard, as a user's keyboard would: the KDE rig's
// way to fire a shortcut. KWin grants the interface only to a program that an applications
// folder's .desktop file names (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input).
// Usage: kwin_keys CHORD...   e.g. ctrl+alt+d  (chords are 150 ms apart)
#include <chrono>
#include <cstdio>
#include <thread>

#include "murmel/paster/paste_keys.h"
#include "murmel/paster/wayland.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CHORD...\n", argv[0]);
        return 2;
    }
    murmel::KeyPoster* keys = murmel::kwin_fake_input_keyboard();
    if (!keys) {
        std::fprintf(stderr, "KWin offers no fake-input keyboard to this program\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        const auto chord = murmel::parse_chord(argv[i]);
        if (!chord) {
            std::fprintf(stderr, "not a chord: %s\n", argv[i]);
            return 2;
        }
        if (i > 1) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        keys->post_paste(*chord);
    }
    return 0;
}
