#pragma once
// The audio helper (Linux): the program records and plays its sounds in a small child process,
// voxlet-audio, started when audio is needed and stopped LINGER after the last recording or
// sound. The sound servers' client libraries that the audio libraries bring in can never be
// unloaded from a process (they are linked "nodelete"), so an idle program only lets go of them
// when the process that loaded them ends.
//
// The two sides speak over a SOCK_SEQPACKET pair, the helper's end on its descriptor 3: one
// record per message, a kind byte, a stream id (32 bits, host order), then the payload.
//
// Threads: open(), inputs() and play() on any thread. Each helper process has a reader thread that
// delivers blocks to the stream's callback and the answers to the waiting caller; no lock of
// AudioHelper is held while a callback runs. A helper that dies takes its streams with it: they
// deliver nothing more and each open one says it ended, what they delivered stays with the
// recorder, and the next open() or play() starts a new helper.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "murmel/base/idle_timer.h"
#include "murmel/base/wait_clock.h"
#include "murmel/recorder/recorder.h"

namespace murmel {

namespace audio_helper {

enum class Kind : char {
    open = 'O',    ///< program -> helper: open and start stream `id`; payload the input (AudioInput::open)
    close = 'C',   ///< program -> helper: abort and close stream `id`
    play = 'P',    ///< program -> helper: a sound theme event; payload "<event id>\0<description>"
    list = 'S',    ///< program -> helper: list the inputs present now, answered by `inputs`
    opened = 'K',  ///< helper -> program: stream `id` runs; its blocks follow. Payload DEFAULT_INSTEAD
                   ///< when the input asked for is absent and the default records
    inputs = 'I',  ///< helper -> program: the answer to `list` `id`; payload encode_inputs
    failed = 'E',  ///< helper -> program: stream `id` did not open; payload the reason
    block = 'B',   ///< helper -> program: samples of stream `id`
    closed = 'c',  ///< helper -> program: stream `id` is closed; none of its blocks follows
    lost = 'L',    ///< helper -> program: stream `id` ended by itself; payload the reason
};

/// The payload of `opened` for a stream that records from the default input instead.
inline constexpr std::string_view DEFAULT_INSTEAD = "default";
/// The helper's end of the pair.
inline constexpr int SOCKET_FD = 3;
inline constexpr std::size_t HEADER_BYTES = 5;
/// The largest record either side sends (blocks are cut to fit).
inline constexpr std::size_t MAX_RECORD = 32 * 1024;

struct Message {
    Kind kind;
    std::uint32_t id;
    std::string_view payload;
};

/// The message in one record, or none when it is shorter than a header.
std::optional<Message> parse(std::string_view record);

/// Sends one message (blocks: as many records as needed); false when the peer is gone. Never
/// raises SIGPIPE.
bool send(int fd, Kind kind, std::uint32_t id, std::string_view payload = {}) noexcept;

}  // namespace audio_helper

class AudioHelper final : public AudioInput {
public:
    static constexpr std::chrono::seconds LINGER{30};
    /// How long open() and closing wait for the helper's answer before giving it up.
    static constexpr std::chrono::seconds ANSWER_TIMEOUT{10};

    /// `program`: the helper's executable. The helper starts now, so that the first recording
    /// finds the audio library initialised; a failure here is logged and retried by open().
    /// `linger` passes by `clock`.
    explicit AudioHelper(std::filesystem::path program,
                         std::chrono::milliseconds linger = std::chrono::milliseconds(LINGER),
                         const WaitClock& clock = WaitClock::steady());
    /// Stops the helper (its streams end with it).
    ~AudioHelper() override;
    AudioHelper(const AudioHelper&) = delete;
    AudioHelper& operator=(const AudioHelper&) = delete;

    /// Throws std::runtime_error with the audio library's text, or the reason the helper could
    /// not be started or did not answer.
    std::unique_ptr<AudioStream> open(BlockFn on_block, EndFn on_end = {}, const std::string& input = {}) override;

    /// The inputs as the helper lists them, starting it when needed; empty when it cannot be
    /// started or does not answer in LIST_TIMEOUT.
    std::vector<InputDevice> inputs() override;
    /// A little longer than the helper waits for the sound server.
    static constexpr std::chrono::seconds LIST_TIMEOUT{3};

    /// Plays a sound theme event, starting the helper when needed; never waits for it. Failures
    /// are the helper's to log.
    void play(std::string_view event_id, std::string_view description);

    /// The running helper's process id, or 0.
    pid_t pid() const;

private:
    struct Connection;
    struct Stream;
    class HelperStream;

    std::shared_ptr<Connection> _connect_locked();
    void _read(std::shared_ptr<Connection> connection);
    void _close_stream(std::uint32_t id, const std::shared_ptr<Stream>& stream);
    void _kill_locked(Connection& connection);
    void _stop_if_idle();
    void _stop(std::unique_lock<std::mutex>& lock);

    const std::filesystem::path program_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::shared_ptr<Connection> connection_;
    std::map<std::uint32_t, std::shared_ptr<Stream>> streams_;
    std::map<std::uint32_t, std::optional<std::string>> listings_;  // by id: the answer, once it came
    std::uint32_t next_id_ = 0;
    bool sound_failed_ = false;
    IdleTimer idle_;  // last: its thread stops first
};

/// The helper's executable: voxlet-audio beside the running program (a build tree) or in
/// <prefix>/libexec/voxlet/ for a program in <prefix>/bin.
std::filesystem::path audio_helper_program(const std::filesystem::path& executable);

}  // namespace murmel
