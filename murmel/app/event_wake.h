#pragma once
// Wake on event: a put on the empty event queue, from any thread, runs the drain on the main
// thread as soon as its event loop gets to it (a queued call), instead of at the next tick of
// the drain timer. The timer stays, so nothing depends on the wake alone.
//
// Threads: called on the main thread; the drain runs there.

#include <functional>

#include "murmel/app/core/event_queue.h"

class QObject;

namespace murmel {

/// From now on every put on the empty `events` queues one call of `drain` on `context`'s
/// thread. The caller clears it (events.set_wake({})) before `context` goes away.
void drain_on_put(EventQueue& events, QObject& context, std::function<void()> drain);

}  // namespace murmel
