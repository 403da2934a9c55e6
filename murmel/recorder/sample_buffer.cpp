/*
 * Stores bytes in fixed slabs of SLAB_BYTES, filling the last slab before adding another, and
 * reads them back as spans over the slabs.
 */
#include "murmel/recorder/sample_buffer.h"

#include <algorithm>
#include <cstring>

namespace murmel {

void SampleBuffer::append(const void* data, std::size_t bytes) {
    const char* from = static_cast<const char*>(data);
    while (bytes > 0) {
        const std::size_t used = size_ % SLAB_BYTES;
        // At a slab boundary a new slab is added only when none is left beyond the filled ones.
        if (used == 0 && size_ / SLAB_BYTES == slabs_.size())
            slabs_.push_back(
                std::make_unique_for_overwrite<char[]>(SLAB_BYTES));  // NOLINT(modernize-avoid-c-arrays)
        // A block crossing a boundary is split: the rest of the current slab first, then the next
        // slab.
        const std::size_t n = std::min(bytes, SLAB_BYTES - used);
        std::memcpy(slabs_[size_ / SLAB_BYTES].get() + used, from, n);
        from += n;
        bytes -= n;
        size_ += n;
    }
}

void SampleBuffer::clear() {
    // Swapping with an empty vector also releases the vector's capacity.
    std::vector<std::unique_ptr<char[]>>().swap(slabs_);  // NOLINT(modernize-avoid-c-arrays)
    size_ = 0;
}

std::vector<std::span<const char>> SampleBuffer::pieces() const {
    std::vector<std::span<const char>> out;
    out.reserve(slabs_.size());
    std::size_t left = size_;
    for (const auto& slab : slabs_) {
        if (left == 0) break;
        // Every slab is full except possibly the last, which holds what is left.
        const std::size_t n = std::min(left, SLAB_BYTES);
        out.emplace_back(slab.get(), n);
        left -= n;
    }
    return out;
}

}  // namespace murmel
