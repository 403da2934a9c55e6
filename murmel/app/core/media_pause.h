#pragma once
// Media players paused while a recording runs (the `pause_media` setting): the players that play
// when a recording starts are paused, and when it ends those this program paused are resumed, each
// only when it is still paused (one the user stopped, resumed or closed meanwhile is left alone).
//
// Threads: the main thread, where recordings start and end. The players' calls wait a short
// while at most.

#include <memory>
#include <string>
#include <vector>

namespace murmel {

/// The media players the session offers (Linux: MPRIS players on the session bus), in the
/// program's terms.
class MediaPlayers {
public:
    enum class Status { playing, paused, stopped, unknown };

    virtual ~MediaPlayers() = default;
    /// The players present now, by a name that stays theirs while they run.
    virtual std::vector<std::string> names() = 0;
    /// unknown when the player does not answer.
    virtual Status status(const std::string& name) = 0;
    /// Asks without waiting for the answer.
    virtual void pause(const std::string& name) = 0;
    virtual void play(const std::string& name) = 0;
};

class MediaPause {
public:
    explicit MediaPause(MediaPlayers& players) : players_(players) {}

    /// Pauses every player that plays now; remembers them.
    void recording_started();
    /// Resumes the players recording_started paused that are still paused; forgets them all.
    void recording_ended();

private:
    MediaPlayers& players_;
    std::vector<std::string> paused_;
};

}  // namespace murmel
