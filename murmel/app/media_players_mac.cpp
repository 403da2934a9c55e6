// macOS: the system offers no public interface to pause or resume another application's
// playback (the Now Playing controls are a private framework), so there are no players to pause.
#include "murmel/app/system_shell.h"

namespace murmel {
namespace {

class NoPlayers final : public MediaPlayers {
public:
    std::vector<std::string> names() override { return {}; }
    Status status(const std::string&) override { return Status::unknown; }
    void pause(const std::string&) override {}
    void play(const std::string&) override {}
};

}  // namespace

std::unique_ptr<MediaPlayers> make_media_players() { return std::make_unique<NoPlayers>(); }

}  // namespace murmel
