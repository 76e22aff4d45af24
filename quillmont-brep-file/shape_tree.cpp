#include "quillmont-brep-file/shape_tree.hpp"

#include <unordered_set>

#include <fmt/format.h>

namespace quillmont::brep_file {

namespace {

const Transform kIdentity = Transform::identity();

// One node whose children are being walked.
struct Frame {
    std::size_t node;
    std::size_t next_child = 0;
};

// (parent node, child shape): node indices stay below 2^20 and shape indices below 2^40.
std::uint64_t child_key(std::size_t node, std::size_t shape) {
    return (static_cast<std::uint64_t>(node) << 40) | static_cast<std::uint64_t>(shape);
}

}  // namespace

const Transform& reference_location(const BrepDocument& document,
                                    const std::optional<std::size_t>& location) {
    if (location && *location < document.locations.size()) return document.locations[*location];
    return kIdentity;
}

bool shape_has_face_geometry(const BrepDocument& document, std::size_t shape) {
    std::vector<bool> seen(document.shapes.size(), false);
    std::vector<std::size_t> stack{shape};
    while (!stack.empty()) {
        const std::size_t index = stack.back();
        stack.pop_back();
        if (index >= document.shapes.size() || seen[index]) continue;
        seen[index] = true;
        const BrepShape& s = document.shapes[index];
        if (s.kind == ShapeKind::Face && (s.surface || s.triangulation)) return true;
        for (const ShapeRef& child : s.children) stack.push_back(child.shape);
    }
    return false;
}

ReadResult<std::vector<ShapeNode>> walk_shape_tree(
    const BrepDocument& document, const std::function<bool(const ShapeNode&)>& has_geometry) {
    std::vector<ShapeNode> nodes;
    if (!document.root || document.root->shape >= document.shapes.size()) return nodes;

    // Shapes standing on the path from the root to the node being walked: meeting one again
    // below itself is a cycle.
    std::vector<bool> on_path(document.shapes.size(), false);
    std::vector<bool> node_has_geometry;
    std::vector<Frame> frames;
    std::unordered_set<std::uint64_t> children_made;

    auto enter = [&](ShapeNode node) -> ReadResult<void> {
        if (nodes.size() >= kMaxShapeNodes) {
            return tl::unexpected(
                fmt::format("the shape graph of this file expands to more than {} uses of shapes",
                            kMaxShapeNodes));
        }
        const std::size_t index = nodes.size();
        const bool geometry = has_geometry(node);
        nodes.push_back(node);
        node_has_geometry.push_back(geometry);
        const BrepShape& shape = document.shapes[node.shape];
        if (shape.kind != ShapeKind::Face) {
            on_path[node.shape] = true;
            frames.push_back({index, 0});
        }
        return {};
    };

    const Transform& root_placement = reference_location(document, document.root->location);
    if (auto r = enter({std::nullopt, document.root->shape, root_placement, false}); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    while (!frames.empty()) {
        Frame& frame = frames.back();
        const ShapeNode& parent = nodes[frame.node];
        const BrepShape& shape = document.shapes[parent.shape];
        if (frame.next_child >= shape.children.size()) {
            on_path[parent.shape] = false;
            frames.pop_back();
            continue;
        }
        const ShapeRef& ref = shape.children[frame.next_child++];
        if (ref.shape >= document.shapes.size()) continue;
        // A shape named twice in one list is one child.
        if (!children_made.insert(child_key(frame.node, ref.shape)).second) continue;
        if (on_path[ref.shape]) {
            const BrepShape& looped = document.shapes[ref.shape];
            return tl::unexpected(
                fmt::format("the {} #{} contains itself", shape_kind_name(looped.kind), ref.shape));
        }
        ShapeNode child{
            frame.node, ref.shape,
            compose_transforms(parent.placement, reference_location(document, ref.location)),
            parent.inside_body || node_has_geometry[frame.node]};
        // `frame` and `parent` may move when enter() grows the vectors.
        if (auto r = enter(child); !r) return tl::unexpected(std::move(r.error()));
    }
    return nodes;
}

}  // namespace quillmont::brep_file
