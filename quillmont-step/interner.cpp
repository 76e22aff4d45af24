/*
 * Gives each distinct name an id, its position in names_, and finds it again through slots_, an
 * open-addressed table of ids with linear probing. hashes_ runs parallel to names_, so growing and
 * deleting need not rehash a string. Every change must keep a name reachable from its home slot
 * without crossing an empty one, because probe stops there.
 */
#include "quillmont-step/interner.hpp"

#include "quillmont-platform/random_seed.hpp"

#include "quillmont/fault.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::step {

NameInterner::NameInterner() : slots_(16, kEmpty), seed_(platform::process_random_seed()) {}

std::uint64_t NameInterner::hash(std::string_view name) const {
    return quillmont::detail::hash_bytes(name, seed_);
}

// Returns the slot holding the name or, if it is absent, the empty slot where it would go. The
// loop ends because intern keeps at least half the slots empty.
std::size_t NameInterner::probe(std::string_view name, std::uint64_t h) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t id = slots_[slot];
        if (id == kEmpty || (hashes_[id] == h && names_[id] == name)) return slot;
    }
}

std::optional<std::uint32_t> NameInterner::find(std::string_view name) const {
    const std::uint32_t id = slots_[probe(name, hash(name))];
    if (id == kEmpty) return std::nullopt;
    return id;
}

std::uint32_t NameInterner::intern(std::string_view name) {
    const std::uint64_t h = hash(name);
    std::size_t slot = probe(name, h);
    if (slots_[slot] != kEmpty) return slots_[slot];
    if (names_.size() >= kEmpty) throw InternalFault("name interner is full");
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    hashes_.push_back(h);
    slots_[slot] = id;
    // Load factor at most one half keeps the probes short.
    if (names_.size() * 2 > slots_.size()) grow();
    return id;
}

void NameInterner::grow() {
    std::vector<std::uint32_t> bigger(slots_.size() * 2, kEmpty);
    const std::size_t mask = bigger.size() - 1;
    for (std::uint32_t id = 0; id < names_.size(); ++id) {
        std::size_t slot = hashes_[id] & mask;
        while (bigger[slot] != kEmpty) slot = (slot + 1) & mask;
        bigger[slot] = id;
    }
    slots_ = std::move(bigger);
}

void NameInterner::erase_slot(std::size_t slot) {
    // Backward-shift deletion keeps every remaining name reachable from its home slot.
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = slot;
    for (std::size_t next = (hole + 1) & mask; slots_[next] != kEmpty; next = (next + 1) & mask) {
        const std::size_t home = hashes_[slots_[next]] & mask;
        // Move the entry into the hole unless its home lies cyclically in (hole, next].
        const bool home_after_hole = ((next - home) & mask) < ((next - hole) & mask);
        // With the hole at 4 and an entry at 5, home 3 moves the entry back, while home 5 leaves
        // it, as a search from 5 does not pass 4.
        if (!home_after_hole) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = kEmpty;
}

bool NameInterner::rename(std::uint32_t id, std::string_view name) {
    if (id >= names_.size()) throw InternalFault("rename of a type id outside the arena");
    const std::uint64_t h = hash(name);
    // A name already in use, even by this same id, gives false with nothing changed.
    if (slots_[probe(name, h)] != kEmpty) return false;
    // Must run before names_ and hashes_ are overwritten, since the probe finds the slot by the
    // old values. The new name is probed again afterwards because the shift may have moved
    // entries.
    erase_slot(probe(names_[id], hashes_[id]));
    names_[id] = std::string(name);
    hashes_[id] = h;
    slots_[probe(name, h)] = id;
    return true;
}

}  // namespace quillmont::step
