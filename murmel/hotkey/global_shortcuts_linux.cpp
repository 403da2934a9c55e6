// CreateSession carries the shortcuts in its `shortcuts` option: version 1 of KDE's backend binds
// them there and answers with them; a backend that answers without them gets BindShortcuts.

#include "murmel/hotkey/global_shortcuts_linux.h"

#include <mutex>
#include <optional>
#include <stdexcept>

#include "murmel/base/log.h"
#include "murmel/base/portal_linux.h"

namespace murmel {
namespace {

using namespace portal;

constexpr const char* GLOBAL_SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* TOGGLE_ID = "toggle";
constexpr const char* HOLD_ID = "hold";

// Both shortcuts as an array of (id, options) structs, signature (sa{sv}). The options carry the
// description the desktop shows and the keys asked for. The same list goes to CreateSession and,
// when needed, to BindShortcuts.
Array shortcut_list() {
    const auto shortcut = [](const char* id, const char* description, const char* trigger) {
        return Value(Struct{{std::string(id), Dict{{"description", description}, {"preferred_trigger", trigger}}}});
    };
    return Array{"(sa{sv})",
                 {shortcut(TOGGLE_ID, "Voxlet: начать или закончить диктовку", PORTAL_TOGGLE_TRIGGER),
                  shortcut(HOLD_ID, "Voxlet: диктовка, пока клавиши нажаты", PORTAL_HOLD_TRIGGER)}};
}

// The reason start() throws: describe_end's text, built from the portal's name, the failed step
// and the response.
std::string failure(const char* step, const Response& r) {
    return describe_end("портал сочетаний клавиш", step, r);
}

}  // namespace

bool global_shortcuts_offered() {
    // A function-local static, so the bus is asked once per process and the answer is kept even if
    // a portal appears later. Any exception while connecting or reading the version counts as not
    // offered.
    static const bool offered = [] {
        try {
            Portal portal;
            return portal.property(GLOBAL_SHORTCUTS, "version").has_value();
        } catch (const std::exception&) {
            return false;
        }
    }();
    return offered;
}

// Shared between the object and the signal handlers, which hold it only weakly. The mutex guards
// the handle and both key strings, which start() writes while the portal's thread and the getters
// read.
struct PortalShortcuts::State {
    Callbacks callbacks;
    std::unique_ptr<Portal> portal;
    std::unique_ptr<Session> session;
    mutable std::mutex mutex;
    std::string handle;  // the session's, once started
    std::string toggle_keys = PORTAL_TOGGLE_TRIGGER, hold_keys = PORTAL_HOLD_TRIGGER;

    /// The keys the answer names for each shortcut ("trigger_description").
    void take_triggers(const Dict& results) {
        // Skipped: entries that are not two-field structs, entries that lack an id, and entries
        // with an empty description. Other ids are ignored, and a shortcut the answer does not
        // name keeps its previous keys.
        const auto* list = find<Array>(results, "shortcuts");
        if (!list) return;
        std::lock_guard lock(mutex);
        for (const Value& item : list->items) {
            const auto* entry = item.get<Struct>();
            if (!entry || entry->fields.size() != 2) continue;
            const auto* id = entry->fields[0].get<std::string>();
            const auto* props = entry->fields[1].get<Dict>();
            const auto* keys = props ? find<std::string>(*props, "trigger_description") : nullptr;
            if (!id || !keys || keys->empty()) continue;
            if (*id == TOGGLE_ID) toggle_keys = *keys;
            if (*id == HOLD_ID) hold_keys = *keys;
        }
    }

    // The first argument is the session path and the second the shortcut id. Only the handle check
    // holds the lock, so a callback that calls toggle_keys() or hold_keys() does not deadlock on
    // the same mutex.
    void on_signal(const Signal& signal, bool activated) {
        if (signal.args.size() < 2) return;
        const auto* session_path = signal.args[0].get<ObjectPath>();
        const auto* id = signal.args[1].get<std::string>();
        if (!session_path || !id) return;
        {
            std::lock_guard lock(mutex);
            // The handle stays empty until start() stores it, so a signal naming a session that
            // early is dropped.
            if (session_path->value != handle) return;
        }
        // toggle fires on Activated only; hold maps Activated to press and Deactivated to release.
        if (*id == TOGGLE_ID) {
            if (activated && callbacks.toggle) callbacks.toggle();
        } else if (*id == HOLD_ID) {
            const auto& call = activated ? callbacks.press : callbacks.release;
            if (call) call();
        }
    }
};

// A failed connection is logged, not thrown: the object exists with no portal, and start() then
// throws.
PortalShortcuts::PortalShortcuts(Callbacks callbacks, std::string bus_address) : state_(std::make_shared<State>()) {
    state_->callbacks = std::move(callbacks);
    try {
        state_->portal = std::make_unique<Portal>(bus_address);
    } catch (const std::exception& e) {
        state_->portal.reset();
        log::warn("GlobalShortcuts portal: %s", e.what());
    }
}

PortalShortcuts::~PortalShortcuts() {
    state_->session.reset();  // closes it
    // The session goes first, while the portal it was opened on still exists.
    state_->portal.reset();
}

void PortalShortcuts::start(std::chrono::milliseconds limit) {
    if (!state_->portal) throw std::runtime_error("портал сочетаний клавиш: нет сеансовой шины");
    Portal& portal = *state_->portal;
    // Subscribed before the session exists, so that no press right after the start is missed; the
    // handler drops signals of other sessions.
    std::weak_ptr<State> weak = state_;
    for (const bool activated : {true, false})
        portal.subscribe(GLOBAL_SHORTCUTS, activated ? "Activated" : "Deactivated", DESKTOP_PATH,
                         [weak, activated](const Signal& signal) {
                             // A signal that arrives after the object is gone finds no state and
                             // is ignored.
                             if (auto state = weak.lock()) state->on_signal(signal, activated);
                         });
    Response created = portal.request_wait(GLOBAL_SHORTCUTS, "CreateSession", {},
                                           {{"session_handle_token", portal.new_token()}, {"shortcuts", shortcut_list()}},
                                           limit);
    const std::string handle = session_handle(created);
    // A refused request, or an answer without a handle, throws before any session object exists.
    if (!created.ok() || handle.empty()) throw std::runtime_error(failure("CreateSession", created));
    state_->session = std::make_unique<Session>(portal, handle, [] {
        log::warn("the desktop closed the GlobalShortcuts session: the shortcuts are gone until the next start");
    });
    {
        std::lock_guard lock(state_->mutex);
        state_->handle = handle;
    }
    // An answer that lists the shortcuts means CreateSession already bound them. Otherwise they
    // are bound explicitly, with an empty parent-window string.
    if (find<Array>(created.results, "shortcuts")) {
        state_->take_triggers(created.results);
        return;
    }
    Response bound = portal.request_wait(GLOBAL_SHORTCUTS, "BindShortcuts",
                                         {ObjectPath{handle}, shortcut_list(), std::string()}, {}, limit);
    if (!bound.ok()) throw std::runtime_error(failure("BindShortcuts", bound));
    state_->take_triggers(bound.results);
}

std::string PortalShortcuts::toggle_keys() const {
    std::lock_guard lock(state_->mutex);
    return state_->toggle_keys;
}

std::string PortalShortcuts::hold_keys() const {
    std::lock_guard lock(state_->mutex);
    return state_->hold_keys;
}

}  // namespace murmel
