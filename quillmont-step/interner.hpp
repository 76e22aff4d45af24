#pragma once
// A list of distinct names addressed by 32-bit id, with a hashed index from the exact bytes
// of a name back to its id. The list and the index always agree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmont::step {

class NameInterner {
public:
    NameInterner();

    // The id of `name` (exact bytes), or none.
    std::optional<std::uint32_t> find(std::string_view name) const;
    // The id of `name`, appending a copy when it is new. The caller checks `size()` against
    // the 32-bit limit before interning from file data.
    std::uint32_t intern(std::string_view name);
    // Gives `id` the name `name`; false (and nothing changes) when `name` is already present.
    bool rename(std::uint32_t id, std::string_view name);

    const std::string& operator[](std::uint32_t id) const { return names_[id]; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(names_.size()); }
    bool empty() const { return names_.empty(); }
    const std::vector<std::string>& names() const { return names_; }

    auto begin() const { return names_.begin(); }
    auto end() const { return names_.end(); }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    std::uint64_t hash(std::string_view name) const;
    // The slot that holds `name`, or the empty slot where it would go.
    std::size_t probe(std::string_view name, std::uint64_t h) const;
    void grow();
    void erase_slot(std::size_t slot);

    std::vector<std::string> names_;
    std::vector<std::uint64_t> hashes_;  // per id, so growing the index rehashes nothing
    std::vector<std::uint32_t> slots_;   // open addressing, power-of-two size, ids or kEmpty
    std::uint64_t seed_;
};

}  // namespace quillmont::step
