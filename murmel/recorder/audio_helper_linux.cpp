/*
 * Runs recording and sound playing in a spawned child process and talks to it over a
 * SOCK_SEQPACKET pair, one framed message per record. _connect_locked starts the child on demand
 * under mutex_ and gives each child a reader thread, which turns the child's records into stream
 * state changes, listing answers and callback calls, and reaps the child when the pair ends.
 * open(), inputs() and _close_stream() send a request under an id from next_id_ and wait on
 * answered_ for the reader's update, killing a child that stays silent past the timeout. Each
 * stream's own deliver mutex lets closing wait out a callback in flight without holding mutex_,
 * and the idle timer stops a child with no stream registered.
 */
#include "murmel/recorder/audio_helper_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "murmel/base/files.h"
#include "murmel/base/log.h"

extern char** environ;

namespace murmel {

namespace audio_helper {

// The kind byte is taken as it is; bytes 1 to 4 are the id in host order, as send copied it in,
// and the payload is a view into `record`, valid only while that buffer is.
std::optional<Message> parse(std::string_view record) {
    if (record.size() < HEADER_BYTES) return std::nullopt;
    std::uint32_t id = 0;
    std::memcpy(&id, record.data() + 1, sizeof id);
    return Message{static_cast<Kind>(record[0]), id, record.substr(HEADER_BYTES)};
}

bool send(int fd, Kind kind, std::uint32_t id, std::string_view payload) noexcept {
    char header[HEADER_BYTES];
    header[0] = static_cast<char>(kind);
    std::memcpy(header + 1, &id, sizeof id);
    std::size_t at = 0;
    // The do-while sends at least one record, so an empty payload goes out as a bare 5-byte
    // header; longer payloads are cut into records of at most MAX_RECORD - HEADER_BYTES = 32763
    // bytes, each repeating the header: 70000 bytes go as 32763, 32763 and 4474.
    do {
        const std::size_t part = std::min(payload.size() - at, MAX_RECORD - HEADER_BYTES);
        iovec parts[2] = {{header, HEADER_BYTES}, {const_cast<char*>(payload.data() + at), part}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        ssize_t sent;
        do sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        // Any failure but an interruption ends the message with false; records already sent stay
        // sent.
        if (sent < 0) return false;
        at += part;
    } while (at < payload.size());
    return true;
}

}  // namespace audio_helper

namespace ah = audio_helper;

// One helper process and its end of the pair. `dead` (under AudioHelper::mutex_) once the reader
// saw the end of the pair: every stream of it has ended.
struct AudioHelper::Connection {
    pid_t pid = 0;
    files::Fd fd;
    std::thread reader;
    bool dead = false;
    bool stopping = false;  // the program ended it: its exit is expected
};

// A stream's state. `deliver` guards the callback, so that closing can wait out a block being
// delivered; the rest is under AudioHelper::mutex_.
struct AudioHelper::Stream {
    enum class State { opening, open, failed, ended };
    std::mutex deliver;
    BlockFn on_block;
    EndFn on_end;
    // opening until the reader sees opened or failed; ended after closed or the helper's end; an
    // opening stream becomes failed when the helper ends.
    State state = State::opening;
    bool default_instead = false;
    std::string error;
    std::shared_ptr<Connection> connection;
};

class AudioHelper::HelperStream final : public AudioStream {
public:
    HelperStream(AudioHelper& owner, std::uint32_t id, std::shared_ptr<Stream> stream)
        : owner_(owner), id_(id), stream_(std::move(stream)) {}
    ~HelperStream() override { abort_and_close(); }
    HelperStream(const HelperStream&) = delete;
    HelperStream& operator=(const HelperStream&) = delete;

    // A second call finds stream_ empty, so the destructor after an explicit close does nothing.
    void abort_and_close() noexcept override {
        if (!stream_) return;
        owner_._close_stream(id_, stream_);
        stream_.reset();
    }

private:
    AudioHelper& owner_;
    const std::uint32_t id_;
    std::shared_ptr<Stream> stream_;
};

AudioHelper::AudioHelper(std::filesystem::path program, std::chrono::milliseconds linger, const WaitClock& clock)
    : program_(std::move(program)), idle_(linger, [this] { _stop_if_idle(); }, clock) {
    std::lock_guard lock(mutex_);
    try {
        // _connect_locked expects mutex_ held; the reader thread it starts may already be waiting
        // for it.
        _connect_locked();
    } catch (const std::exception& e) {
        log::warn("recorder: %s", e.what());
    }
}

AudioHelper::~AudioHelper() {
    std::unique_lock lock(mutex_);
    _stop(lock);
}

pid_t AudioHelper::pid() const {
    std::lock_guard lock(mutex_);
    // A helper marked dead reports 0 although it may not be reaped yet.
    return connection_ && !connection_->dead ? connection_->pid : 0;
}

std::shared_ptr<AudioHelper::Connection> AudioHelper::_connect_locked() {
    idle_.touch();
    if (connection_ && !connection_->dead) return connection_;
    if (connection_) {
        // Its reader has marked it dead and takes this lock no more.
        if (connection_->reader.joinable()) connection_->reader.join();
        connection_.reset();
    }
    int pair[2];
    // SOCK_SEQPACKET keeps each record whole, so one recv gives one message; CLOEXEC keeps our end
    // out of the child.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error(std::string("cannot start the audio helper: ") + std::strerror(errno));
    files::Fd ours(pair[0]);
    // Above the helper's descriptor, so that the dup2 below always makes a new, inheritable one.
    files::Fd theirs(::fcntl(pair[1], F_DUPFD_CLOEXEC, ah::SOCKET_FD + 1));
    ::close(pair[1]);
    if (!theirs.valid())
        throw std::runtime_error(std::string("cannot start the audio helper: ") + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto SOCKET_FD gives the child its end as descriptor 3 without close-on-exec, while
    // `theirs` itself stays close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), ah::SOCKET_FD);
    posix_spawnattr_init(&attributes);
    // The program's blocked signals and handlers are its own (a quit signal read from a pipe).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string path = program_.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start the audio helper " + path + ": " + std::strerror(rc));

    auto connection = std::make_shared<Connection>();
    connection->pid = pid;
    connection->fd = std::move(ours);
    // The reader holds its own shared_ptr, so the Connection lives on after connection_ is reset
    // or replaced, until the thread ends.
    connection->reader = std::thread([this, connection] { _read(connection); });
    connection_ = connection;
    return connection;
}

void AudioHelper::_read(std::shared_ptr<Connection> connection) {
    std::vector<char> buffer(ah::MAX_RECORD);
    for (;;) {
        const ssize_t got = ::recv(connection->fd.get(), buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        // 0 (the pair was shut) or an error other than EINTR ends the loop and leads to the
        // cleanup below.
        if (got <= 0) break;
        const auto message = ah::parse({buffer.data(), static_cast<std::size_t>(got)});
        if (!message) continue;
        std::shared_ptr<Stream> stream;
        {
            std::lock_guard lock(mutex_);
            if (message->kind == ah::Kind::inputs) {
                // An answer is kept only while inputs() still waits on this id; the payload is
                // copied out because the buffer is reused by the next recv.
                if (const auto it = listings_.find(message->id); it != listings_.end()) it->second = message->payload;
                answered_.notify_all();
                continue;
            }
            const auto it = streams_.find(message->id);
            // Records for an id no longer registered, or for a stream of an earlier helper, are
            // dropped.
            if (it == streams_.end() || it->second->connection != connection) continue;
            stream = it->second;
            switch (message->kind) {
                case ah::Kind::opened:
                    stream->state = Stream::State::open;
                    stream->default_instead = message->payload == ah::DEFAULT_INSTEAD;
                    break;
                case ah::Kind::failed:
                    stream->state = Stream::State::failed;
                    stream->error = message->payload;
                    break;
                case ah::Kind::closed:
                    stream->state = Stream::State::ended;
                    break;
                default:
                    break;
            }
            // State answers only wake the waiters; block and lost go on to delivery below, outside
            // mutex_.
            if (message->kind != ah::Kind::block && message->kind != ah::Kind::lost) {
                answered_.notify_all();
                continue;
            }
        }
        // Under the stream's own mutex so closing can wait for it; blocks following opened can
        // arrive here before open() has returned, and the payload points into the buffer, valid
        // only during on_block.
        std::lock_guard deliver(stream->deliver);
        if (message->kind == ah::Kind::lost) {
            // exchange clears on_end before the call, so a stream reports its end at most once,
            // through lost or through the helper's end below.
            if (stream->on_end) std::exchange(stream->on_end, nullptr)(std::string(message->payload));
        } else if (stream->on_block) {
            stream->on_block(message->payload.data(), message->payload.size());
        }
    }

    bool expected;
    std::vector<std::shared_ptr<Stream>> ended;  // were open: they say so once the lock is let go
    {
        std::lock_guard lock(mutex_);
        connection->dead = true;
        expected = connection->stopping;
        // Opening streams fail with the text open() will throw, open ones end and are told below,
        // ended ones stay ended and failed ones are left alone.
        for (auto& [id, stream] : streams_)
            if (stream->connection == connection && stream->state != Stream::State::failed) {
                if (stream->state == Stream::State::open) ended.push_back(stream);
                if (stream->state == Stream::State::opening) stream->error = "the audio helper stopped";
                stream->state =
                    stream->state == Stream::State::opening ? Stream::State::failed : Stream::State::ended;
            }
        answered_.notify_all();
    }
    // A helper the program stopped itself ends its streams silently.
    if (!expected)
        for (const auto& stream : ended) {
            std::lock_guard deliver(stream->deliver);
            if (stream->on_end) std::exchange(stream->on_end, nullptr)("the audio helper stopped");
        }
    int status = 0;
    pid_t waited = 0;
    if (expected) {
        // Asked to stop: it has a moment to close its streams, then it is killed.
        for (int tick = 0; tick < 200 && waited == 0; ++tick) {
            waited = ::waitpid(connection->pid, &status, WNOHANG);
            if (waited == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (waited == 0) ::kill(connection->pid, SIGKILL);
    }
    if (waited == 0) {
        // The blocking wait reaps the child whichever way it ended, so no zombie stays.
        do waited = ::waitpid(connection->pid, &status, 0);
        while (waited < 0 && errno == EINTR);
    }
    // Only an unexpected end is logged, with its signal or status.
    if (expected || waited < 0) return;
    if (WIFSIGNALED(status))
        log::error("recorder: the audio helper ended by signal %d", WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0)
        log::error("recorder: the audio helper ended with status %d", WEXITSTATUS(status));
    else
        log::error("recorder: the audio helper ended");
}

std::unique_ptr<AudioStream> AudioHelper::open(BlockFn on_block, EndFn on_end, const std::string& input) {
    auto stream = std::make_shared<Stream>();
    stream->on_block = std::move(on_block);
    stream->on_end = std::move(on_end);
    std::unique_lock lock(mutex_);
    // Throws when the helper cannot be started; nothing is registered yet then.
    stream->connection = _connect_locked();
    const std::uint32_t id = ++next_id_;
    // Registered before the request is sent, so the reader's answer finds it.
    streams_.emplace(id, stream);
    const auto forget = [&] {
        streams_.erase(id);
        idle_.touch();
    };
    if (!ah::send(stream->connection->fd.get(), ah::Kind::open, id, input)) {
        forget();
        throw std::runtime_error("the audio helper stopped");
    }
    if (!answered_.wait_for(lock, ANSWER_TIMEOUT, [&] { return stream->state != Stream::State::opening; })) {
        forget();
        // The stream is already forgotten, so the killed helper's reader leaves it alone but ends
        // the helper's other streams; the next call starts a new helper.
        _kill_locked(*stream->connection);
        throw std::runtime_error("the audio helper did not answer");
    }
    // failed carries the helper's reason or the reader's "the audio helper stopped".
    if (stream->state != Stream::State::open) {
        forget();
        throw std::runtime_error(stream->error);
    }
    auto opened = std::make_unique<HelperStream>(*this, id, stream);
    opened->set_default_instead(stream->default_instead);
    return opened;
}

std::vector<InputDevice> AudioHelper::inputs() {
    std::unique_lock lock(mutex_);
    std::shared_ptr<Connection> connection;
    try {
        connection = _connect_locked();
    } catch (const std::exception& e) {
        log::warn("recorder: %s", e.what());
        return {};
    }
    const std::uint32_t id = ++next_id_;
    // Listings take ids from the same counter as streams, so the reader's two maps do not share an
    // id.
    listings_.emplace(id, std::nullopt);
    if (ah::send(connection->fd.get(), ah::Kind::list, id))
        answered_.wait_for(lock, LIST_TIMEOUT, [&] { return listings_[id] || connection->dead; });
    const std::optional<std::string> answer = std::move(listings_[id]);
    listings_.erase(id);
    idle_.touch();
    if (!answer) {
        log::warn("recorder: the audio helper did not list the inputs");
        return {};
    }
    return decode_inputs(*answer);
}

void AudioHelper::_close_stream(std::uint32_t id, const std::shared_ptr<Stream>& stream) {
    {
        std::unique_lock lock(mutex_);
        // Only an open stream is closed in the helper; one that already ended or failed is just
        // unregistered.
        if (stream->state == Stream::State::open) {
            if (!ah::send(stream->connection->fd.get(), ah::Kind::close, id) ||
                !answered_.wait_for(lock, ANSWER_TIMEOUT,
                                    [&] { return stream->state != Stream::State::open; }))
                _kill_locked(*stream->connection);  // its reader ends the stream
        }
        streams_.erase(id);
        idle_.touch();
    }
    // A block being delivered finishes first; none follows.
    std::lock_guard deliver(stream->deliver);
    // Assigning nullptr destroys the callbacks and what they captured now, not when the reader
    // drops its last reference.
    stream->on_block = nullptr;
    stream->on_end = nullptr;
}

void AudioHelper::_kill_locked(Connection& connection) {
    // Not reaped before its reader marks it dead under the lock held here: the id is still its.
    if (!connection.dead) ::kill(connection.pid, SIGKILL);
}

void AudioHelper::play(std::string_view event_id, std::string_view description) {
    // The event id and description are split by a NUL byte; id 0 because no answer is awaited.
    std::string payload(event_id);
    payload += '\0';
    payload += description;
    std::lock_guard lock(mutex_);
    try {
        // The result of send is not checked; only a helper that cannot be started is reported.
        ah::send(_connect_locked()->fd.get(), ah::Kind::play, 0, payload);
    } catch (const std::exception& e) {
        // Once: every later sound would fail alike, and a recording says so itself.
        if (!sound_failed_)
            log::warn("sound %.*s: %s", static_cast<int>(description.size()), description.data(), e.what());
        sound_failed_ = true;
    }
}

void AudioHelper::_stop_if_idle() {
    std::unique_lock lock(mutex_);
    // A registered stream keeps the helper running; the check and the start of the stop share one
    // lock hold.
    if (streams_.empty()) _stop(lock);
}

void AudioHelper::_stop(std::unique_lock<std::mutex>& lock) {
    // Taking connection_ out makes the next _connect_locked start a new helper instead of reusing
    // this one.
    std::shared_ptr<Connection> connection = std::move(connection_);
    if (!connection) return;
    connection->stopping = true;
    // The helper reads the end of the pair and exits; the reader then sees it too.
    ::shutdown(connection->fd.get(), SHUT_RDWR);
    // Unlocked for the join because the reader locks mutex_ while finishing; relocked because the
    // caller's lock must be held again on return.
    lock.unlock();
    if (connection->reader.joinable()) connection->reader.join();
    lock.lock();
}

std::filesystem::path audio_helper_program(const std::filesystem::path& executable) {
    const auto dir = executable.parent_path();
    const auto beside = dir / "voxlet-audio";
    std::error_code ec;
    // An error from the check counts as no file beside the executable.
    if (std::filesystem::is_regular_file(beside, ec)) return beside;
    return dir.parent_path() / "libexec" / "voxlet" / "voxlet-audio";
}

}  // namespace murmel
