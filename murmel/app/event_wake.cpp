#include "murmel/app/event_wake.h"

#include <QMetaObject>
#include <QObject>

namespace murmel {

void drain_on_put(EventQueue& events, QObject& context, std::function<void()> drain) {
    // Posting only queues: it never waits for the main thread and never uses the queue.
    events.set_wake([&context, drain = std::move(drain)] {
        QMetaObject::invokeMethod(&context, drain, Qt::QueuedConnection);
    });
}

}  // namespace murmel
