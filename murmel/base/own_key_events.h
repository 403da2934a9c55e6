#pragma once
// The key events the program posts itself (the paste keystroke, and the release of the modifiers
// held before it), so that the hotkey's event tap can tell them from the user's: XTest events
// carry no mark of their sender. The poster notes each event just before it sends it; the tap
// takes the first matching event it sees as the program's own and passes every other one on. A
// note the tap never sees (the server dropped the event) is forgotten after OWN_KEY_EVENT_WINDOW,
// so at worst a user's event within that time of a paste is taken for the program's.
//
// Threads: any thread; one list per process under a lock.

#include <chrono>
#include <deque>
#include <mutex>

namespace murmel {

/// How long a noted event waits for the tap to see it.
inline constexpr std::chrono::milliseconds OWN_KEY_EVENT_WINDOW{2000};

class OwnKeyEvents {
public:
    using Clock = std::chrono::steady_clock;

    /// The process's one list (the poster's and the tap's).
    static OwnKeyEvents& instance();

    /// The program is about to post `key` (a keycode in the session's own numbering) going down
    /// (`down`) or up.
    void expect(int key, bool down, Clock::time_point now = Clock::now());
    /// True when `key` going down or up is an event the program noted and nobody has taken yet;
    /// it is then off the list.
    bool take(int key, bool down, Clock::time_point now = Clock::now());

private:
    struct Note {
        int key;
        bool down;
        Clock::time_point until;
    };
    std::mutex mutex_;
    std::deque<Note> notes_;
};

}  // namespace murmel
