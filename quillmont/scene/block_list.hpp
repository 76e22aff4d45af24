#pragma once
// A fixed number of default-made entries, made in blocks of 64 as they are first asked for: a
// scene of many nodes pays for the entries of the nodes that are looked at, not for every list
// of every node. The last block holds only the entries below size(): a scene of a few nodes
// does not pay for 64. Entries never move once made. Safe to ask from any number of threads;
// moving or destroying the list needs exclusive access.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace quillmont {

template <class T>
class BlockList {
public:
    BlockList() = default;
    explicit BlockList(std::size_t n)
        : blocks_(std::make_unique<std::atomic<T*>[]>((n + kBlock - 1) / kBlock)), size_(n) {}
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    BlockList(BlockList&& other) noexcept
        : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
    BlockList& operator=(BlockList&& other) noexcept {
        if (this != &other) {
            release();
            blocks_ = std::move(other.blocks_);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~BlockList() { release(); }

    std::size_t size() const { return size_; }

    // Makes the entry's block when it is the first asked for; i must be below size().
    T& operator[](std::size_t i) {
        std::atomic<T*>& slot = blocks_[i / kBlock];
        T* block = slot.load(std::memory_order_acquire);
        if (block == nullptr) {
            const std::size_t first = i - i % kBlock;
            auto fresh = std::make_unique<T[]>(std::min(kBlock, size_ - first));
            // The loser of a race drops its block and takes the winner's.
            if (slot.compare_exchange_strong(block, fresh.get(), std::memory_order_acq_rel)) {
                block = fresh.release();
            }
        }
        return block[i % kBlock];
    }

    // The entry when its block was ever made, else null (the entry was never asked for).
    T* made(std::size_t i) {
        T* block = blocks_[i / kBlock].load(std::memory_order_acquire);
        return block == nullptr ? nullptr : &block[i % kBlock];
    }

private:
    static constexpr std::size_t kBlock = 64;

    void release() {
        if (!blocks_) return;
        for (std::size_t b = 0; b < (size_ + kBlock - 1) / kBlock; ++b) {
            delete[] blocks_[b].load(std::memory_order_relaxed);
        }
        blocks_.reset();
    }

    std::unique_ptr<std::atomic<T*>[]> blocks_;
    std::size_t size_ = 0;
};

}  // namespace quillmont
