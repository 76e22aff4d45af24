#pragma once
// An append-only list addressed by index, stored in blocks of 2^Bits elements so that growing
// it never moves what is stored: a parse's peak memory stays near the arena's final size
// instead of the three times that a doubling vector reaches while it copies.
//
// Runs are appended whole and each lies in one allocation, so a run can be read as a span.
// A run that does not fit in the current block starts at the next block boundary; the
// indices skipped there are never handed out, and reading them is an internal fault. The
// first block starts small and grows, so small files stay small.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "quillmont/fault.hpp"

namespace quillmont::step {

template <typename T, unsigned Bits>
class BlockList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    static constexpr std::size_t kBlock = std::size_t{1} << Bits;

    BlockList() = default;
    BlockList(BlockList&&) noexcept = default;
    BlockList& operator=(BlockList&&) noexcept = default;

    // The index space used so far (stored elements plus skipped indices).
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const T& operator[](std::size_t i) const {
        // With no skipped index every index below the size is stored: one comparison checks it.
        if (gaps_ ? !stored(i, 1) : i >= size_) fault();
        return slot_base_[i >> Bits][i & kMask];
    }
    // `count` elements from `start`, which must be one stored run (or part of one).
    std::span<const T> run(std::size_t start, std::size_t count) const {
        if (count == 0) return {};
        check(start, count);
        return {&slot_base_[start >> Bits][start & kMask], count};
    }

    // Calls visit(index, element) for every stored element in index order, skipped indices
    // left out: a walk over the whole list without a range check per element.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (std::size_t slot = 0; slot < slot_base_.size(); ++slot) {
            const std::size_t first = slot << Bits;
            const std::size_t end = std::min(first + kBlock, segment_end_[slot_segment_[slot]]);
            const T* const base = slot_base_[slot];
            for (std::size_t i = first; i < end; ++i) visit(i, base[i - first]);
        }
    }

    // Appends `items` contiguously and returns the index of the first.
    std::size_t append(std::span<const T> items) {
        const std::size_t n = items.size();
        std::size_t start = size_;
        if (n == 0) return start;
        T* const dst = append_room(n, start);
        // Most runs are a handful of values; a plain loop beats a call to memcpy for those.
        if (n <= 8) {
            for (std::size_t k = 0; k < n; ++k) dst[k] = items[k];
        } else {
            std::memcpy(static_cast<void*>(dst), items.data(), n * sizeof(T));
        }
        return start;
    }
    // Appends room for `n > 0` contiguous elements, which the caller fills before anything
    // reads them; `start` gets the index of the first.
    T* append_room(std::size_t n, std::size_t& start) {
        if (size_ + n > capacity_end_) make_room(n);
        start = size_;
        T* const dst = current_ + (start - current_start_);
        size_ += n;
        segment_end_.back() = size_;
        return dst;
    }
    std::size_t push_back(const T& item) { return append(std::span<const T>(&item, 1)); }

    // Gives the last segment back its unused tail (a copy of what it holds), so a list that
    // is complete costs what it stores. Later appends start a new segment.
    void shrink_to_fit() {
        if (segments_.empty()) return;
        Segment& last = segments_.back();
        const std::size_t used = size_ - current_start_;
        if (used == 0 || used == last.capacity) return;
        auto data = allocate(used);
        std::memcpy(static_cast<void*>(data.get()), last.data.get(), used * sizeof(T));
        last.data = std::move(data);
        last.capacity = used;
        current_ = last.data.get();
        const std::size_t first_slot = current_start_ >> Bits;
        for (std::size_t slot = first_slot; slot < slot_base_.size(); ++slot)
            slot_base_[slot] = current_ + (slot - first_slot) * kBlock;
        capacity_end_ = size_;
    }

    // Bytes allocated for storage.
    std::size_t allocated_bytes() const {
        std::size_t bytes = 0;
        for (const Segment& s : segments_) bytes += s.capacity * sizeof(T);
        return bytes;
    }

private:
    static constexpr std::size_t kMask = kBlock - 1;
    static constexpr std::size_t kFirstCapacity = std::min<std::size_t>(256, kBlock);

    struct Free {
        void operator()(T* p) const { std::allocator<T>().deallocate(p, capacity); }
        std::size_t capacity = 0;
    };
    struct Segment {
        std::unique_ptr<T, Free> data;
        std::size_t capacity = 0;
    };

    bool stored(std::size_t start, std::size_t count) const {
        const std::size_t slot = start >> Bits;
        return !(slot >= slot_base_.size() || start + count > segment_end_[slot_segment_[slot]] ||
                 start + count < start);
    }
    [[noreturn]] static void fault() { throw InternalFault("index outside the stored values"); }
    void check(std::size_t start, std::size_t count) const {
        if (!stored(start, count)) fault();
    }

    static std::unique_ptr<T, Free> allocate(std::size_t capacity) {
        return std::unique_ptr<T, Free>(std::allocator<T>().allocate(capacity), Free{capacity});
    }

    void make_room(std::size_t n) {
        // The first block grows by doubling until it is a whole block.
        if (segments_.size() == 1 && size_ + n <= kBlock) {
            Segment& first = segments_[0];
            const std::size_t capacity = std::min(kBlock, std::max(first.capacity * 2, size_ + n));
            auto data = allocate(capacity);
            std::memcpy(static_cast<void*>(data.get()), first.data.get(), size_ * sizeof(T));
            first.data = std::move(data);
            first.capacity = capacity;
            current_ = first.data.get();
            slot_base_[0] = current_;
            capacity_end_ = capacity;
            return;
        }
        const std::size_t start = (size_ + kMask) & ~kMask;
        if (start != size_) gaps_ = true;
        const std::size_t blocks = (n + kMask) >> Bits;
        const std::size_t capacity = segments_.empty() ? std::max(kFirstCapacity, n) : blocks * kBlock;
        Segment segment{allocate(capacity), capacity};
        current_ = segment.data.get();
        current_start_ = start;
        const auto id = static_cast<std::uint32_t>(segments_.size());
        for (std::size_t b = 0; b < std::max<std::size_t>(1, blocks); ++b) {
            slot_base_.push_back(current_ + b * kBlock);
            slot_segment_.push_back(id);
        }
        segments_.push_back(std::move(segment));
        segment_end_.push_back(start);
        size_ = start;
        capacity_end_ = start + capacity;
    }

    std::vector<Segment> segments_;
    std::vector<std::size_t> segment_end_;     // per segment: one past its last stored index
    std::vector<T*> slot_base_;                // per block of index space: its first element
    std::vector<std::uint32_t> slot_segment_;  // per block of index space: its segment
    T* current_ = nullptr;                     // storage of the last segment
    std::size_t current_start_ = 0;            // index of its first element
    std::size_t capacity_end_ = 0;             // one past the last index it can hold
    std::size_t size_ = 0;
    bool gaps_ = false;  // some index below size_ was skipped
};

}  // namespace quillmont::step
