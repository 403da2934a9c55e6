#pragma once
// The paste keystroke through the RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop): a
// portal session with a keyboard device, which the desktop grants after asking the user (GNOME
// shows a dialog; from portal version 2 a restore token spares the later runs that question; KDE
// asks nothing).
//
// The session is opened on the first paste, kept for the program's life and opened again after
// the desktop closes it. The paste path never waits for the user's answer: until the session has
// started, post_paste throws with the reason, so the text stays on the clipboard with a notice. A
// refusal is not asked again until the program starts again.
//
// Threads: any. Pastes run one at a time under a mutex; the portal's answers arrive on the portal
// client's thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "murmel/base/portal_linux.h"
#include "murmel/paster/paster.h"

namespace murmel {

class RemoteDesktopKeys final : public KeyPoster {
public:
    struct Options {
        /// Where the restore token is kept (created 0600); empty: nowhere.
        std::filesystem::path token_file;
        /// The portal's bus; empty: the session bus.
        std::string bus_address;
        /// How long the portal's steps without a question may take.
        std::chrono::milliseconds step_limit{std::chrono::seconds(30)};
        /// How long the user may leave the question open before it is withdrawn.
        std::chrono::milliseconds consent_limit{std::chrono::minutes(5)};
        /// How long a paste waits for a session that should start without a question (a restore
        /// token is kept, or the desktop asks nothing). Otherwise a paste never waits.
        std::chrono::milliseconds quiet_start{std::chrono::milliseconds(1500)};
        /// Whether the desktop asks the user before a session starts (GNOME does; KDE lets an
        /// unsandboxed program in with a notification only).
        bool asks_user = true;
    };
    enum class State { Closed, Asking, Started, Refused };

    explicit RemoteDesktopKeys(Options options);
    ~RemoteDesktopKeys() override;
    RemoteDesktopKeys(const RemoteDesktopKeys&) = delete;
    RemoteDesktopKeys& operator=(const RemoteDesktopKeys&) = delete;

    /// True when the portal serves RemoteDesktop with a keyboard; asks the portal on the first
    /// call only.
    bool available();
    State state() const;

    /// None: the portal does not say which window has the focus.
    std::optional<WindowClass> focused_window_class() override { return std::nullopt; }
    /// Releases what an interrupted paste of this session left down, then posts the chord. Throws
    /// std::runtime_error while the session is not started (and starts opening it).
    void post_paste(const Chord& chord) override;

private:
    void _open(std::unique_lock<std::mutex>& lock);
    void _created(std::uint64_t attempt, const portal::Response& r);
    void _selected(std::uint64_t attempt, const portal::Response& r);
    void _started(std::uint64_t attempt, const portal::Response& r);
    void _closed(std::uint64_t attempt);
    /// Ends the attempt: the state, the reason, and the session handed out for closing.
    std::unique_ptr<portal::Session> _end(State state, std::string reason);
    void _key(std::uint16_t code, bool down);
    std::string _stored_token() const;

    const Options options_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Closed;
    std::string failure_;
    std::uint64_t attempt_ = 0;
    std::uint32_t version_ = 0;
    std::unique_ptr<portal::Portal> portal_;
    std::unique_ptr<portal::Session> session_;
    std::vector<std::uint16_t> held_;  // keys this session pressed and has not released
    bool primed_ = false;              // this session's first key has been sent
};

}  // namespace murmel
