#pragma once
// An AudioInput whose blocks the test delivers by hand, on whatever thread it likes.

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "murmel/recorder/recorder.h"

namespace murmel::test {

class FakeAudioInput : public AudioInput {
public:
    std::string fail;                ///< when set, open() throws this text
    std::function<void()> on_abort;  ///< runs inside abort_and_close(), before it returns
    int opens = 0;
    int aborts = 0;

    std::unique_ptr<AudioStream> open(BlockFn on_block, EndFn on_end = {}, const std::string& = {}) override {
        if (!fail.empty()) throw std::runtime_error(fail);
        ++opens;
        std::lock_guard lock(mutex_);
        on_block_ = std::move(on_block);
        on_end_ = std::move(on_end);
        return std::make_unique<Stream>(*this);
    }

    /// Ends the stream by itself, as a device that went away would.
    void end(const std::string& reason) {
        EndFn fn;
        {
            std::lock_guard lock(mutex_);
            fn = on_end_;
        }
        if (fn) fn(reason);
    }

    /// Delivers one block as the audio thread would.
    void deliver(const std::vector<char>& block) {
        BlockFn fn;
        {
            std::lock_guard lock(mutex_);
            fn = on_block_;
        }
        fn(block.data(), block.size());
    }

private:
    struct Stream : AudioStream {
        explicit Stream(FakeAudioInput& input) : input_(input) {}
        void abort_and_close() noexcept override {
            ++input_.aborts;
            if (input_.on_abort) input_.on_abort();
        }
        FakeAudioInput& input_;
    };

    std::mutex mutex_;
    BlockFn on_block_;
    EndFn on_end_;
};

}  // namespace murmel::test
