#include "quillmont-brep-file/shape_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include <fmt/format.h>

namespace quillmont::brep_file {

namespace {

const Transform kIdentity = Transform::identity();

// One node whose children are being walked.
struct WalkFrame {
    std::size_t node;
    std::size_t next_child = 0;
    bool geometry = false;  // has_geometry's answer for the node
    bool exact = false;     // the node's placement composes exactly (composes_exactly)
};

// Appends to `out` the positions in the shape's list of its distinct references, in file
// order.
void append_distinct_children(const BrepShape& shape, std::vector<std::uint32_t>& out) {
    const std::size_t first = out.size();
    // Most shapes have a handful of children: comparing with those kept costs less than
    // sorting, which long lists need to stay within n log n.
    constexpr std::size_t kScanned = 16;
    if (shape.children.size() <= kScanned) {
        const auto same = [](const ShapeRef& a, const ShapeRef& b) {
            return a.shape == b.shape &&
                   a.location.value_or(SIZE_MAX) == b.location.value_or(SIZE_MAX) &&
                   a.orientation == b.orientation;
        };
        for (std::size_t i = 0; i < shape.children.size(); ++i) {
            const ShapeRef& ref = shape.children[i];
            const auto kept = out.begin() + static_cast<std::ptrdiff_t>(first);
            if (std::none_of(kept, out.end(),
                             [&](std::uint32_t k) { return same(shape.children[k], ref); }))
                out.push_back(static_cast<std::uint32_t>(i));
        }
        return;
    }
    // Long lists in reference order: the first position of each run of equal references is
    // the one kept (no node per reference, as a set would make).
    const auto key = [&shape](std::uint32_t i) {
        const ShapeRef& r = shape.children[i];
        return std::tuple{r.shape, r.location.value_or(SIZE_MAX), r.orientation};
    };
    std::vector<std::uint32_t> order(shape.children.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&key](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    std::vector<bool> kept(order.size(), false);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || key(order[k]) != key(order[k - 1])) kept[order[k]] = true;
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i]) out.push_back(static_cast<std::uint32_t>(i));
    }
}

}  // namespace

const Transform& reference_location(const BrepDocument& document,
                                    const std::optional<std::size_t>& location) {
    if (location && *location < document.locations.size()) return document.locations[*location];
    return kIdentity;
}

std::vector<bool> face_geometry_per_shape(const BrepDocument& document) {
    const std::size_t n = document.shapes.size();
    std::vector<bool> answer(n, false);
    // A file writes each shape after its sub-shapes, so every reference names an earlier
    // record: then one pass in table order has each answer ready before its users ask.
    bool earlier_only = true;
    for (std::size_t i = 0; i < n && earlier_only; ++i) {
        const BrepShape& s = document.shapes[i];
        bool found = s.kind == ShapeKind::Face && (s.surface || s.triangulation);
        for (const ShapeRef& ref : s.children) {
            if (ref.shape >= n) continue;
            if (ref.shape >= i) {
                earlier_only = false;
                break;
            }
            found = found || answer[ref.shape];
        }
        answer[i] = found;
    }
    if (earlier_only) return answer;
    answer.assign(n, false);

    // Post-order over the graph; a shape met again while it is open (a cycle) adds nothing.
    std::vector<std::uint8_t> state(n, 0);  // 0 new, 1 open, 2 done
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // (shape, next child)
    for (std::size_t start = 0; start < n; ++start) {
        if (state[start] != 0) continue;
        state[start] = 1;
        stack.push_back({start, 0});
        while (!stack.empty()) {
            auto& [index, next] = stack.back();
            const BrepShape& s = document.shapes[index];
            if (next == 0 && s.kind == ShapeKind::Face && (s.surface || s.triangulation))
                answer[index] = true;
            if (next < s.children.size()) {
                const std::size_t child = s.children[next++].shape;
                if (child >= n) continue;
                if (state[child] == 2) {
                    if (answer[child]) answer[index] = true;
                } else if (state[child] == 0) {
                    state[child] = 1;
                    stack.push_back({child, 0});
                }
                continue;
            }
            state[index] = 2;
            const bool found = answer[index];
            stack.pop_back();
            if (found && !stack.empty()) answer[stack.back().first] = true;
        }
    }
    return answer;
}

std::size_t shape_node_limit(const BrepDocument& document) {
    constexpr std::size_t kFloor = std::size_t{1} << 16;
    constexpr std::size_t kPerRecord = 64;
    std::size_t records = document.shapes.size();
    for (const BrepShape& shape : document.shapes) records += shape.children.size();
    if (records >= (kMaxShapeNodes - kFloor) / kPerRecord) return kMaxShapeNodes;
    return kFloor + kPerRecord * records;
}

ReadResult<std::vector<ShapeNode>> walk_shape_tree(
    const BrepDocument& document, const std::function<bool(const ShapeNode&)>& has_geometry) {
    std::vector<ShapeNode> nodes;
    if (!document.root || document.root->shape >= document.shapes.size()) return nodes;

    // Shapes standing on the path from the root to the node being walked: meeting one again
    // below itself is a cycle.
    std::vector<bool> on_path(document.shapes.size(), false);
    std::vector<WalkFrame> frames;
    // Each shape's distinct references, made once however many paths expand it: positions
    // [first, end) of one list for all shapes, so a file of many small bodies does not pay an
    // allocation per shape.
    struct DistinctRange {
        std::size_t first = 0, end = 0;
        bool made = false;
    };
    std::vector<DistinctRange> distinct(document.shapes.size());
    std::vector<std::uint32_t> distinct_positions;

    const std::size_t limit = shape_node_limit(document);
    // A file that shares no shape has a node per face and per shape above faces: room for
    // that many at once, not grown (and copied) by doubling.
    std::size_t expected = 1;
    for (const BrepShape& shape : document.shapes) expected += shape.kind >= ShapeKind::Face;
    expected = std::min(expected, limit);
    nodes.reserve(expected);
    // The node is made in place in `nodes`; `exact` tells whether its placement composes
    // exactly, as far as its children need to know.
    auto enter = [&](std::optional<std::size_t> parent, std::size_t shape_index,
                     const Transform& placement, bool inside_body, bool reversed,
                     bool exact) -> ReadResult<void> {
        if (nodes.size() >= limit) {
            return tl::unexpected(fmt::format(
                "the shape graph of this file expands to more than {} uses of shapes", limit));
        }
        const std::size_t index = nodes.size();
        const ShapeNode& node =
            nodes.emplace_back(ShapeNode{parent, shape_index, placement, inside_body, reversed});
        const bool geometry = has_geometry(node);
        const BrepShape& shape = document.shapes[shape_index];
        if (shape.kind != ShapeKind::Face) {
            DistinctRange& range = distinct[shape_index];
            if (!range.made) {
                range.first = distinct_positions.size();
                append_distinct_children(shape, distinct_positions);
                range.end = distinct_positions.size();
                range.made = true;
            }
            on_path[shape_index] = true;
            frames.push_back({index, 0, geometry, exact});
        }
        return {};
    };

    const Transform& root_placement = reference_location(document, document.root->location);
    const bool root_reversed = document.root->orientation == Orientation::Reversed;
    if (auto r = enter(std::nullopt, document.root->shape, root_placement, false, root_reversed,
                       composes_exactly(root_placement));
        !r) {
        return tl::unexpected(std::move(r.error()));
    }
    while (!frames.empty()) {
        WalkFrame& frame = frames.back();
        const ShapeNode& parent = nodes[frame.node];
        const BrepShape& shape = document.shapes[parent.shape];
        const DistinctRange& children = distinct[parent.shape];
        if (frame.next_child >= children.end - children.first) {
            on_path[parent.shape] = false;
            frames.pop_back();
            continue;
        }
        const ShapeRef& ref =
            shape.children[distinct_positions[children.first + frame.next_child++]];
        if (ref.shape >= document.shapes.size()) continue;
        if (on_path[ref.shape]) {
            const BrepShape& looped = document.shapes[ref.shape];
            return tl::unexpected(
                fmt::format("the {} #{} contains itself", shape_kind_name(looped.kind), ref.shape));
        }
        // A reference without a location keeps an exactly composing placement as it is.
        const bool located = !frame.exact || names_location(document, ref.location);
        const Transform placement =
            located ? compose_transforms(parent.placement, reference_location(document, ref.location))
                    : parent.placement;
        const bool exact = located ? composes_exactly(placement) : true;
        // `frame` and `parent` may move when enter() grows the vectors: the fields are read
        // before.
        if (auto r = enter(frame.node, ref.shape, placement, parent.inside_body || frame.geometry,
                           parent.reversed != (ref.orientation == Orientation::Reversed), exact);
            !r) {
            return tl::unexpected(std::move(r.error()));
        }
    }
    return nodes;
}

}  // namespace quillmont::brep_file
