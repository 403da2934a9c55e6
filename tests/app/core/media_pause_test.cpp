// Players paused while recording: only those that played, resumed only when still paused.

#include "murmel/app/core/media_pause.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace murmel {
namespace {

using Status = MediaPlayers::Status;

// Players that act on pause and play at once, and log the calls they get.
class FakePlayers final : public MediaPlayers {
public:
    // The fake's whole state, name to status; being an ordered map, it also fixes the order in
    // which names() reports players, so the expected call logs list "a" before "b".
    std::map<std::string, Status> players;
    // Every pause and play request in the order it came, including requests for names no longer in
    // players.
    std::vector<std::string> calls;

    // Names come back in the map's sorted key order, so with "a" and "b" both playing, "pause a"
    // is logged before "pause b".
    std::vector<std::string> names() override {
        std::vector<std::string> out;
        for (const auto& [name, status] : players) out.push_back(name);
        return out;
    }
    // A name missing from the map, as after a player is closed, reads as unknown.
    Status status(const std::string& name) override {
        const auto it = players.find(name);
        return it == players.end() ? Status::unknown : it->second;
    }
    // The call is always logged, but only a playing player changes state; paused, stopped, unknown
    // or missing ones are left as they are.
    void pause(const std::string& name) override {
        calls.push_back("pause " + name);
        if (players.count(name) && players[name] == Status::playing) players[name] = Status::paused;
    }
    // Any known player becomes playing whatever its status, while an erased name stays absent and
    // is only logged.
    void play(const std::string& name) override {
        calls.push_back("play " + name);
        if (players.count(name)) players[name] = Status::playing;
    }
};

// Each row runs one recording on a fresh fake: start, the user's meanwhile action, end, then
// compares the call log and the final statuses.
TEST(MediaPause, Table) {
    struct Row {
        const char* name;
        std::map<std::string, Status> before;
        std::function<void(FakePlayers&)> meanwhile;  // while recording
        std::vector<std::string> calls;
        std::map<std::string, Status> after;
    };
    const auto nothing = [](FakePlayers&) {};
    const Row rows[] = {
        {"only the playing one is paused, and resumed",
         {{"a", Status::playing}, {"b", Status::paused}, {"c", Status::stopped}},
         nothing,
         {"pause a", "play a"},
         {{"a", Status::playing}, {"b", Status::paused}, {"c", Status::stopped}}},
        {"resumed by the user meanwhile: left alone",
         {{"a", Status::playing}},
         [](FakePlayers& p) { p.players["a"] = Status::playing; },
         {"pause a"},
         {{"a", Status::playing}}},
        {"stopped by the user meanwhile: stays stopped",
         {{"a", Status::playing}},
         [](FakePlayers& p) { p.players["a"] = Status::stopped; },
         {"pause a"},
         {{"a", Status::stopped}}},
        {"closed meanwhile",
         {{"a", Status::playing}, {"b", Status::playing}},
         [](FakePlayers& p) { p.players.erase("a"); },
         {"pause a", "pause b", "play b"},
         {{"b", Status::playing}}},
        {"one that starts playing meanwhile is not touched",
         {{"a", Status::paused}},
         [](FakePlayers& p) { p.players["a"] = Status::playing; },
         {},
         {{"a", Status::playing}}},
        {"one that does not answer is not paused",
         {{"a", Status::unknown}},
         nothing,
         {},
         {{"a", Status::unknown}}},
    };
    // The rows rely on MediaPause seeing changes made through players after it was constructed,
    // since meanwhile edits the fake directly.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakePlayers players;
        players.players = row.before;
        // In "closed meanwhile", a reads unknown at the end, so only b is played again, giving
        // "pause a", "pause b", "play b".
        MediaPause pause(players);
        pause.recording_started();
        row.meanwhile(players);
        pause.recording_ended();
        EXPECT_EQ(players.calls, row.calls);
        EXPECT_EQ(players.players, row.after);
    }
}

// Two recordings in a row: the second finds a already paused, so it pauses nothing and owes
// nothing, and the log keeps only the first cycle's two calls.
TEST(MediaPause, EachRecordingResumesOnlyWhatItPaused) {
    FakePlayers players;
    players.players = {{"a", Status::playing}};
    MediaPause pause(players);
    pause.recording_started();
    pause.recording_ended();
    // The user pauses it; the next recording finds it paused and must not start it.
    players.players["a"] = Status::paused;
    pause.recording_started();
    pause.recording_ended();
    pause.recording_ended();  // an end without a start (an idle stop) resumes nothing either
    EXPECT_EQ(players.calls, (std::vector<std::string>{"pause a", "play a"}));
    EXPECT_EQ(players.players["a"], Status::paused);
}

}  // namespace
}  // namespace murmel
