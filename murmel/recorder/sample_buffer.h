#pragma once
// Growing store of recorded bytes in fixed-size slabs: appending copies the bytes and allocates
// only once per slab (every 2 s of audio), and the whole recording is read back in place as a few
// pieces, without joining it into a second copy.
//
// Threads: not synchronised; the Recorder guards it with its lock.

#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "murmel/recorder/loudness.h"

namespace murmel {

class SampleBuffer {
public:
    SampleBuffer() = default;
    /// A moved-from buffer is empty.
    SampleBuffer(SampleBuffer&& other) noexcept
        : slabs_(std::move(other.slabs_)), size_(std::exchange(other.size_, 0)) {}
    SampleBuffer& operator=(SampleBuffer&& other) noexcept {
        slabs_ = std::move(other.slabs_);
        other.slabs_.clear();
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    /// Slab size: whole trimming windows, so that no window straddles two slabs.
    static constexpr std::size_t SLAB_BYTES = 20 * TRIM_WINDOW;

    /// Appends a copy of `bytes` bytes from `data`.
    void append(const void* data, std::size_t bytes);
    /// Total bytes appended since construction or the last clear().
    std::size_t size() const { return size_; }
    /// Drops everything and releases the memory.
    void clear();
    /// The bytes, in order, as slices of whole slabs (all but the last exactly SLAB_BYTES).
    std::vector<std::span<const char>> pieces() const;

private:
    std::vector<std::unique_ptr<char[]>> slabs_;  // NOLINT(modernize-avoid-c-arrays): raw slabs
    std::size_t size_ = 0;
};

}  // namespace murmel
