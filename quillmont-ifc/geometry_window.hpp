#pragma once
// The scene source of an IFC scene: its geometry table covers only the nodes that can show
// geometry (the prototypes and geometry nodes, which the node table puts last), so that the
// many nodes of relations, property sets and other rooted instances carry no per-node entries
// in the table's lists. Nodes before the window answer as nodes without geometry do.

#include <cstdint>
#include <memory>

#include "quillmont-ifc/geometry/element_bodies.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::ifc {

class GeometryWindow final : public SceneSource {
public:
    // The table's node k is the scene's node first + k; the scene has `count` nodes.
    // The log's lines follow the table's diagnostics.
    GeometryWindow(GeometryTable table, std::uint64_t first, std::uint64_t count,
                   std::shared_ptr<const BodyFailureLog> body_failures = nullptr)
        : table_(std::move(table)),
          first_(first),
          count_(count),
          body_failures_(std::move(body_failures)) {}

    QUILLMONT_SCENE_SOURCE_OVERRIDES

    const GeometryTable& table() const { return table_; }
    std::uint64_t first() const { return first_; }

private:
    // The table's index of a node inside the window.
    std::optional<std::uint64_t> inside(std::uint64_t node) const {
        if (node < first_ || node >= count_) return std::nullopt;
        return node - first_;
    }

    GeometryTable table_;
    std::uint64_t first_ = 0;
    std::uint64_t count_ = 0;
    std::shared_ptr<const BodyFailureLog> body_failures_;
};

}  // namespace quillmont::ifc
