#pragma once
// The index from instance names (#n) to instance indices: a dense table when the names are
// compact, a hash map otherwise.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-step/records.hpp"

namespace quillmont::step {

class IdIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // An empty sparse index.
    IdIndex() = default;

    // Indexes `instances` in file order, so a repeated name resolves to the later instance.
    static IdIndex build(const InstanceTable& instances);

    std::optional<std::uint32_t> find(std::uint64_t id) const;

    bool dense() const { return dense_; }
    // Entries of the dense table (0 in the sparse form).
    std::size_t dense_size() const { return table_.size(); }

private:
    void insert_sparse(std::uint64_t id, std::uint32_t index);

    bool dense_ = false;
    std::vector<std::uint32_t> table_;  // dense: index by name; sparse: indices per slot
    std::vector<std::uint64_t> keys_;   // sparse only: names per slot
    std::uint64_t seed_ = 0;
};

}  // namespace quillmont::step
