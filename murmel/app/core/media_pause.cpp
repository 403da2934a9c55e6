/*
 * Pauses the players found playing and later resumes, by name, those of them still paused.
 */
#include "murmel/app/core/media_pause.h"

namespace murmel {

void MediaPause::recording_started() {
    for (const std::string& name : players_.names())
        if (players_.status(name) == MediaPlayers::Status::playing) {
            players_.pause(name);
            paused_.push_back(name);
        }
}

void MediaPause::recording_ended() {
    for (const std::string& name : paused_)
        if (players_.status(name) == MediaPlayers::Status::paused) players_.play(name);
    // Forgotten whether resumed or not, so the next recording starts empty.
    paused_.clear();
}

}  // namespace murmel
