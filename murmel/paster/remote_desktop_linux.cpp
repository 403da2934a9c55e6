// The RemoteDesktop portal's session: CreateSession → SelectDevices (keyboard) → Start, each a
// portal request answered by its Response signal, chained on the portal client's thread; then
// NotifyKeyboardKeycode for every key of a paste.

#include "murmel/paster/remote_desktop_linux.h"

#include <stdexcept>
#include <thread>
#include <utility>

#include "murmel/base/files.h"
#include "murmel/base/log.h"
#include "murmel/paster/evdev_codes.h"

namespace murmel {
namespace {

using namespace portal;

// The interface name for every property read and method call below; the portal object path comes
// from DESKTOP_PATH.
constexpr const char* REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop";
/// After the lone Shift that opens a session's keys, before the chord.
constexpr std::chrono::milliseconds FIRST_KEY_PAUSE{50};
// The same bit is asked for as "types" in SelectDevices and checked in AvailableDeviceTypes and in
// Start's "devices" result.
constexpr std::uint32_t KEYBOARD = 1;  // the device type bit
// persist_mode: kept until the user revokes it (portal version 2 and later).
constexpr std::uint32_t PERSIST_UNTIL_REVOKED = 2;
// Each NotifyKeyboardKeycode call waits at most this long. A call that throws ends the session in
// post_paste's catch, and the next paste opens a new one.
constexpr std::chrono::milliseconds KEY_CALL_LIMIT{2000};

// Thrown by post_paste while the session waits for the user's answer. The paste fails now, and the
// session keeps opening in the background.
constexpr const char* ASKING =
    "Voxlet ждёт разрешения на ввод клавиш — подтвердите его в окне «Удалённый рабочий стол», "
    "следующая диктовка вставится сама";
// Both the reason stored by _started and the message post_paste throws. post_paste reopens only
// from Closed and no code here leaves Refused, so every later paste of this object throws this.
constexpr const char* REFUSED =
    "ввод клавиш не разрешён в окне «Удалённый рабочий стол»; Voxlet спросит снова после перезапуска";

// Turns a failed portal step and its Response into the reason kept in failure_, which post_paste
// throws while Closed.
std::string why(const char* step, const Response& r) {
    return describe_end("портал удалённого рабочего стола", step, r);
}

}  // namespace

// Nothing is connected here; the portal connection is made by the first available() or _open().
RemoteDesktopKeys::RemoteDesktopKeys(Options options) : options_(std::move(options)) {}

// Session and portal are moved out under the lock and destroyed after it is released, because the
// portal thread's callbacks take mutex_ and joining that thread while holding it could deadlock.
// The session goes first because it was built on *portal_.
RemoteDesktopKeys::~RemoteDesktopKeys() {
    std::unique_ptr<Session> session;
    std::unique_ptr<Portal> portal;
    {
        std::lock_guard lock(mutex_);
        ++attempt_;  // answers still on their way are ignored
        session = std::move(session_);
        portal = std::move(portal_);
    }
    session.reset();  // closes it on the portal's side
    portal.reset();   // joins the portal's thread
}

// Reconnects when there is no connection or it dropped, then reads AvailableDeviceTypes. A missing
// property, a value that is not uint32, or a missing keyboard bit gives false. An exception is
// kept in failure_ and also gives false.
bool RemoteDesktopKeys::available() {
    std::unique_lock lock(mutex_);
    try {
        if (!portal_ || !portal_->connected()) portal_ = std::make_unique<Portal>(options_.bus_address);
        const auto types = portal_->property(REMOTE_DESKTOP, "AvailableDeviceTypes");
        const auto* bits = types ? types->get<std::uint32_t>() : nullptr;
        return bits && (*bits & KEYBOARD);
    } catch (const std::exception& e) {
        failure_ = e.what();
        return false;
    }
}

// A snapshot only; portal answers may change it right after the lock is released.
RemoteDesktopKeys::State RemoteDesktopKeys::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// The key code is looked up before the lock, so an unmappable chord throws without touching the
// session.
void RemoteDesktopKeys::post_paste(const Chord& chord) {
    const auto key = evdev_key_code(chord.key);
    if (!key) throw std::runtime_error("нет кода клавиши для " + chord.to_string());
    std::unique_lock lock(mutex_);
    // The desktop closed the session, but _closed has not run yet. It is ended here, and the
    // Session is destroyed with mutex_ released, as every path in this class does.
    if (state_ == State::Started && session_ && session_->closed()) {
        auto gone = _end(State::Closed, "сеанс удалённого рабочего стола закрыт");
        lock.unlock();
        gone.reset();
        lock.lock();
    }
    // Opening moves to Asking, or leaves Closed with failure_ set when the portal cannot be
    // reached.
    if (state_ == State::Closed) {
        _open(lock);
        // The paste waits up to quiet_start only when no dialog is expected. The wait ends as soon
        // as _started or _end notifies changed_. With a stored token and the default 1500 ms, a
        // Start answered in 300 ms lets this same paste go through; otherwise it throws ASKING.
        if (state_ == State::Asking && (!options_.asks_user || !_stored_token().empty()))
            changed_.wait_for(lock, options_.quiet_start, [this] { return state_ != State::Asking; });
    }
    // Closed here means _open could not reach the portal, or the attempt ended during the wait;
    // failure_ holds why.
    switch (state_) {
        case State::Asking: throw std::runtime_error(ASKING);
        case State::Refused: throw std::runtime_error(REFUSED);
        case State::Closed: throw std::runtime_error(failure_);
        case State::Started: break;
    }
    try {
        // What an interrupted paste of this session left down goes up first. Keys the user holds
        // on the real keyboard belong to another device, which the portal cannot release.
        while (!held_.empty()) _key(held_.back(), false);
        // primed_ is reset by _started, so the priming Shift is sent once per session.
        if (!primed_) {
            // GNOME now and then drops the first key of a new session: a lone Shift goes first.
            _key(EVDEV_LEFTSHIFT, true);
            _key(EVDEV_LEFTSHIFT, false);
            primed_ = true;
            // The pause sits between the priming Shift and the chord.
            std::this_thread::sleep_for(FIRST_KEY_PAUSE);
        }
        // Modifiers go down in the order evdev_modifier_codes returns, the key is tapped, then the
        // modifiers are released in reverse. For Ctrl+Shift+V that is Ctrl, Shift, V down, V up,
        // Shift up, Ctrl up.
        const std::vector<std::uint16_t> modifiers = evdev_modifier_codes(chord.modifiers);
        for (std::uint16_t code : modifiers) _key(code, true);
        _key(*key, true);
        _key(*key, false);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) _key(*it, false);
    } catch (const std::exception& e) {
        // The session is gone or broken: the next paste opens a new one.
        held_.clear();
        // The session is ended and destroyed outside the lock before the throw, so the next paste
        // finds Closed and reopens.
        auto gone = _end(State::Closed, e.what());
        lock.unlock();
        gone.reset();
        throw std::runtime_error(std::string("ввод клавиш через портал не удался: ") + e.what());
    }
}

// Called only while Started, so portal_ and session_ are set. held_ changes only after the call
// returns; a press that threw is not recorded, and a release removes every copy of the code.
void RemoteDesktopKeys::_key(std::uint16_t code, bool down) {
    portal_->call(DESKTOP_PATH, REMOTE_DESKTOP, "NotifyKeyboardKeycode",
                  {ObjectPath{session_->handle()}, Dict{}, std::int32_t{code}, std::uint32_t{down ? 1U : 0U}},
                  KEY_CALL_LIMIT);
    if (down)
        held_.push_back(code);
    else
        std::erase(held_, code);
}

// Runs with mutex_ held by the caller; the lock parameter itself is not used.
void RemoteDesktopKeys::_open(std::unique_lock<std::mutex>&) {
    try {
        if (!portal_ || !portal_->connected()) portal_ = std::make_unique<Portal>(options_.bus_address);
        // The version is read once per object. A missing or non-uint32 value counts as 1, which
        // sends neither persist_mode nor a restore token.
        if (version_ == 0) {
            const auto version = portal_->property(REMOTE_DESKTOP, "version");
            const auto* v = version ? version->get<std::uint32_t>() : nullptr;
            version_ = v ? *v : 1;
        }
    } catch (const std::exception& e) {
        // State stays Closed, so the waiting paste throws this reason.
        failure_ = e.what();
        return;
    }
    state_ = State::Asking;
    // A new attempt number; answers carrying an older number fail the equality checks in the
    // callbacks and are dropped.
    const std::uint64_t attempt = ++attempt_;
    log::info("portal: opening a remote desktop session (version %u)", version_);
    // The answer arrives on the portal client's thread, which runs _created under mutex_.
    portal_->request(REMOTE_DESKTOP, "CreateSession", {}, {{"session_handle_token", portal_->new_token()}},
                     options_.step_limit, [this, attempt](Response r) { _created(attempt, r); });
}

// First step answer. On success it stores the Session, whose close callback is bound to this
// attempt, and requests SelectDevices. On failure or an empty handle, the attempt ends as Closed.
void RemoteDesktopKeys::_created(std::uint64_t attempt, const Response& r) {
    std::unique_ptr<Session> gone;
    {
        std::lock_guard lock(mutex_);
        if (attempt != attempt_) return;
        const std::string handle = session_handle(r);
        if (!r.ok() || handle.empty()) {
            gone = _end(State::Closed, why("CreateSession", r));
        } else {
            session_ = std::make_unique<Session>(*portal_, handle, [this, attempt] { _closed(attempt); });
            Dict options{{"types", KEYBOARD}};
            // persist_mode and restore_token are sent only to version 2 and later. An empty or
            // unreadable token file sends no restore_token.
            if (version_ >= 2) {
                options.insert_or_assign("persist_mode", PERSIST_UNTIL_REVOKED);
                if (std::string token = _stored_token(); !token.empty())
                    options.insert_or_assign("restore_token", std::move(token));
            }
            portal_->request(REMOTE_DESKTOP, "SelectDevices", {ObjectPath{handle}}, std::move(options),
                             options_.step_limit, [this, attempt](Response a) { _selected(attempt, a); });
        }
    }
}

// session_ is checked as well, because _end may already have handed it out for closing.
void RemoteDesktopKeys::_selected(std::uint64_t attempt, const Response& r) {
    std::unique_ptr<Session> gone;
    {
        std::lock_guard lock(mutex_);
        if (attempt != attempt_ || !session_) return;
        if (!r.ok()) {
            gone = _end(State::Closed, why("SelectDevices", r));
        } else {
            // The question, if any, is asked now; the user may take their time.
            portal_->request(REMOTE_DESKTOP, "Start", {ObjectPath{session_->handle()}, std::string()}, {},
                             options_.consent_limit, [this, attempt](Response a) { _started(attempt, a); });
        }
    }
}

// Cancelled means the user declined the dialog and becomes Refused. Any other failure, or a grant
// without the keyboard bit, becomes Closed.
void RemoteDesktopKeys::_started(std::uint64_t attempt, const Response& r) {
    std::unique_ptr<Session> gone;
    {
        std::lock_guard lock(mutex_);
        if (attempt != attempt_ || !session_) return;
        const auto* devices = find<std::uint32_t>(r.results, "devices");
        if (r.status == Status::Cancelled) {
            log::info("portal: the user refused the remote desktop session");
            gone = _end(State::Refused, REFUSED);
        } else if (!r.ok()) {
            gone = _end(State::Closed, why("Start", r));
        } else if (!devices || !(*devices & KEYBOARD)) {
            gone = _end(State::Closed, "портал не дал клавиатуру");
        } else {
            // A new restore token is kept only when a token file is configured. A failed write is
            // logged and the session starts anyway.
            if (const auto* token = find<std::string>(r.results, "restore_token");
                token && !options_.token_file.empty()) {
                try {
                    files::write_atomically(options_.token_file, *token);
                } catch (const std::exception& e) {
                    log::warn("portal: the restore token was not kept: %s", e.what());
                }
            }
            // The new session starts with nothing held and not primed.
            state_ = State::Started;
            held_.clear();
            primed_ = false;
            log::info("portal: the remote desktop session has started");
        }
    }
    // This wakes a paste waiting in its quiet_start wait, after the lock is released; the _end
    // paths have already notified under the lock.
    changed_.notify_all();
}

// Fired by the Session when the desktop closes it. A close from an earlier attempt is ignored;
// otherwise the next paste reopens.
void RemoteDesktopKeys::_closed(std::uint64_t attempt) {
    std::unique_ptr<Session> gone;
    {
        std::lock_guard lock(mutex_);
        if (attempt != attempt_) return;
        log::info("portal: the desktop closed the remote desktop session");
        gone = _end(State::Closed, "сеанс удалённого рабочего стола закрыт");
    }
    changed_.notify_all();
}

// The caller holds mutex_ and must destroy the returned Session after releasing it. Incrementing
// attempt_ also silences this Session's own close callback.
std::unique_ptr<Session> RemoteDesktopKeys::_end(State state, std::string reason) {
    state_ = state;
    failure_ = std::move(reason);
    ++attempt_;  // later answers of this attempt are ignored
    changed_.notify_all();
    return std::move(session_);
}

// A missing token file setting or a read error gives an empty token, treated like having none.
// Trailing CR and LF are stripped, so "abc\r\n" becomes "abc".
std::string RemoteDesktopKeys::_stored_token() const {
    if (options_.token_file.empty()) return {};
    try {
        std::string token = files::read_file(options_.token_file, 4096);
        while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
        return token;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace murmel
