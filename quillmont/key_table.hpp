#pragma once
// Maps and sets keyed by u64 whose entries live in one dense list, in the order they were added.
// A short list is searched by a scan, a list whose keys came in ascending order (trim indices,
// edge keys numbered as met) by bisection; past kScanned entries in any other order an IdTable
// over the keys' hashes finds them. The hash seed is drawn when that index is first built and
// kept inside the table, so a table made in one library is looked up with the same seed in the
// other. Adding never moves an entry within the list, and nothing is removed but by clear().

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "quillmont/seeded_hash.hpp"

namespace quillmont::detail {

// Where each key sits in a caller's dense list of n entries; key_at(i) reads the key of entry i.
class KeyPositions {
public:
    // Up to this many entries a scan is cheaper than hashing, and no index is held.
    static constexpr std::size_t kScanned = 8;

    KeyPositions() = default;
    KeyPositions(const KeyPositions&) = default;
    KeyPositions& operator=(const KeyPositions&) = default;
    // A moved-from table is empty and usable: its index goes with the move.
    KeyPositions(KeyPositions&& other) noexcept
        : index_(std::exchange(other.index_, std::nullopt)),
          seed_(other.seed_),
          ascending_(other.ascending_) {}
    KeyPositions& operator=(KeyPositions&& other) noexcept {
        index_ = std::exchange(other.index_, std::nullopt);
        seed_ = other.seed_;
        ascending_ = other.ascending_;
        return *this;
    }

    // The position of key, or n when no entry holds it.
    template <class KeyAt>
    std::size_t find(std::uint64_t key, std::size_t n, const KeyAt& key_at) const {
        if (n > kScanned) {
            if (index_) {
                const std::uint32_t i = index_->find(
                    hash_u64(key, seed_), [&](std::uint32_t id) { return key_at(id) == key; });
                return i == IdTable::kNone ? n : i;
            }
            if (ascending_) {
                std::size_t lo = 0;
                std::size_t hi = n;
                while (lo < hi) {
                    const std::size_t mid = lo + (hi - lo) / 2;
                    if (key_at(mid) < key)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                return lo < n && key_at(lo) == key ? lo : n;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (key_at(i) == key) return i;
        }
        return n;
    }

    // Entry n - 1, just appended, holds key, which no earlier entry holds; `room` is the list's
    // capacity, so an index built now needs no growth while the list has room. On a throw the
    // index is dropped (a scan finds every entry still) and the caller takes the entry back.
    template <class KeyAt>
    void added(std::uint64_t key, std::size_t n, std::size_t room, const KeyAt& key_at) {
        if (n <= kScanned) return;
        if (n == kScanned + 1) {
            ascending_ = true;
            for (std::size_t i = 1; i < n && ascending_; ++i) ascending_ = key_at(i - 1) < key_at(i);
        } else if (ascending_ && !(key_at(n - 2) < key)) {
            ascending_ = false;
        }
        if (ascending_) return;
        try {
            if (index_) {
                index_->insert(hash_u64(key, seed_), n - 1);
            } else {
                seed_ = hash_seed();
                IdTable index(room > n ? room : n);
                for (std::size_t i = 0; i < n; ++i) index.insert(hash_u64(key_at(i), seed_), i);
                index_ = std::move(index);
            }
        } catch (...) {
            index_.reset();
            throw;
        }
    }

    void clear() { index_.reset(); }

private:
    std::optional<IdTable> index_;
    std::uint64_t seed_ = 0;
    bool ascending_ = true;  // of the entries past the scanned size; judged on reaching it
};

template <class T>
class KeyMap {
public:
    using key_type = std::uint64_t;
    using mapped_type = T;
    using value_type = std::pair<const std::uint64_t, T>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    KeyMap() = default;
    KeyMap(const KeyMap&) = default;
    KeyMap(KeyMap&& other) noexcept
        : entries_(std::move(other.entries_)), positions_(std::move(other.positions_)) {
        other.entries_.clear();
    }
    // Entries hold a const key, so a copy is assigned by a move of a fresh copy.
    KeyMap& operator=(const KeyMap& other) {
        if (this != &other) *this = KeyMap(other);
        return *this;
    }
    KeyMap& operator=(KeyMap&& other) noexcept {
        entries_ = std::move(other.entries_);
        positions_ = std::move(other.positions_);
        other.entries_.clear();
        return *this;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(std::size_t n) { entries_.reserve(n); }
    void clear() {
        entries_.clear();
        positions_.clear();
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    iterator find(std::uint64_t key) { return entries_.begin() + position(key); }
    const_iterator find(std::uint64_t key) const { return entries_.begin() + position(key); }
    bool contains(std::uint64_t key) const { return position(key) < entries_.size(); }
    std::size_t count(std::uint64_t key) const { return contains(key) ? 1 : 0; }

    T& at(std::uint64_t key) { return const_cast<T&>(std::as_const(*this).at(key)); }
    const T& at(std::uint64_t key) const {
        const std::size_t i = position(key);
        if (i == entries_.size()) throw std::out_of_range("key map: no entry for the key");
        return entries_[i].second;
    }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(std::uint64_t key, Args&&... args) {
        const std::size_t i = position(key);
        if (i < entries_.size()) return {entries_.begin() + i, false};
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        try {
            positions_.added(key, entries_.size(), entries_.capacity(), key_at());
        } catch (...) {
            entries_.pop_back();
            throw;
        }
        return {entries_.end() - 1, true};
    }
    std::pair<iterator, bool> insert(const value_type& entry) {
        return try_emplace(entry.first, entry.second);
    }
    T& operator[](std::uint64_t key) { return try_emplace(key).first->second; }

private:
    struct KeyAt {
        const std::vector<value_type>& entries;
        std::uint64_t operator()(std::size_t i) const { return entries[i].first; }
    };
    KeyAt key_at() const { return {entries_}; }
    std::size_t position(std::uint64_t key) const {
        return positions_.find(key, entries_.size(), key_at());
    }

    std::vector<value_type> entries_;
    KeyPositions positions_;
};

class KeySet {
public:
    using key_type = std::uint64_t;
    using value_type = std::uint64_t;
    using const_iterator = std::vector<std::uint64_t>::const_iterator;
    using iterator = const_iterator;

    KeySet() = default;
    KeySet(const KeySet&) = default;
    KeySet& operator=(const KeySet&) = default;
    KeySet(KeySet&& other) noexcept
        : keys_(std::move(other.keys_)), positions_(std::move(other.positions_)) {
        other.keys_.clear();
    }
    KeySet& operator=(KeySet&& other) noexcept {
        keys_ = std::move(other.keys_);
        positions_ = std::move(other.positions_);
        other.keys_.clear();
        return *this;
    }

    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    void reserve(std::size_t n) { keys_.reserve(n); }
    void clear() {
        keys_.clear();
        positions_.clear();
    }

    const_iterator begin() const { return keys_.begin(); }
    const_iterator end() const { return keys_.end(); }

    const_iterator find(std::uint64_t key) const { return keys_.begin() + position(key); }
    bool contains(std::uint64_t key) const { return position(key) < keys_.size(); }
    std::size_t count(std::uint64_t key) const { return contains(key) ? 1 : 0; }

    std::pair<const_iterator, bool> insert(std::uint64_t key) {
        const std::size_t i = position(key);
        if (i < keys_.size()) return {keys_.begin() + i, false};
        keys_.push_back(key);
        try {
            positions_.added(key, keys_.size(), keys_.capacity(), key_at());
        } catch (...) {
            keys_.pop_back();
            throw;
        }
        return {keys_.end() - 1, true};
    }
    std::pair<const_iterator, bool> emplace(std::uint64_t key) { return insert(key); }

private:
    struct KeyAt {
        const std::vector<std::uint64_t>& keys;
        std::uint64_t operator()(std::size_t i) const { return keys[i]; }
    };
    KeyAt key_at() const { return {keys_}; }
    std::size_t position(std::uint64_t key) const {
        return positions_.find(key, keys_.size(), key_at());
    }

    std::vector<std::uint64_t> keys_;
    KeyPositions positions_;
};

}  // namespace quillmont::detail
