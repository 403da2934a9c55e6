// The program's own key events as the hotkey's tap sees them: each noted event is taken once, in
// its direction only, and a note the tap never saw lapses.
#include <gtest/gtest.h>

#include "murmel/base/own_key_events.h"

using namespace murmel;
using namespace std::chrono_literals;

namespace {

const OwnKeyEvents::Clock::time_point T0{1000s};

TEST(OwnKeyEvents, EachNotedEventIsTakenOnceInItsDirection) {
    OwnKeyEvents own;
    own.expect(108, false, T0);  // the paste releases the held right Alt
    own.expect(37, true, T0);    // and presses Control
    EXPECT_FALSE(own.take(108, true, T0)) << "the user's press is not the paste's release";
    EXPECT_FALSE(own.take(62, false, T0)) << "another key";
    EXPECT_TRUE(own.take(37, true, T0)) << "out of order: still the program's";
    EXPECT_TRUE(own.take(108, false, T0 + 10ms));
    EXPECT_FALSE(own.take(108, false, T0 + 20ms)) << "the user's release that follows is the user's";
}

TEST(OwnKeyEvents, TheSameEventNotedTwiceIsTakenTwice) {
    OwnKeyEvents own;
    own.expect(37, false, T0);
    own.expect(37, false, T0);
    EXPECT_TRUE(own.take(37, false, T0));
    EXPECT_TRUE(own.take(37, false, T0));
    EXPECT_FALSE(own.take(37, false, T0));
}

TEST(OwnKeyEvents, ANoteNeverSeenLapses) {
    OwnKeyEvents own;
    own.expect(108, false, T0);
    own.expect(37, true, T0 + OWN_KEY_EVENT_WINDOW);
    EXPECT_FALSE(own.take(108, false, T0 + OWN_KEY_EVENT_WINDOW + 1ms));
    EXPECT_TRUE(own.take(37, true, T0 + OWN_KEY_EVENT_WINDOW + 1ms)) << "a later note still holds";
}

}  // namespace
