#pragma once
// The tree of shape uses below a document's root, one node per (shape, parent node), in
// depth-first pre-order with children in file order: the nodes a scene of the document has.
// A shape graph is a DAG in a sound file; a hostile one may reach a shape from itself, or
// share sub-shapes so that the paths multiply. The walk ends both with a message.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::brep_file {

struct ShapeNode {
    std::optional<std::size_t> parent;  // node index; none for the root
    std::size_t shape = 0;              // index into BrepDocument.shapes
    Transform placement;                // product of the locations from the root down to this use
    bool inside_body = false;           // some node above has geometry
    bool reversed = false;              // parity of the Reversed orientations from the root
};

// More nodes than this end the walk: shared sub-shapes are expanded once per path.
inline constexpr std::size_t kMaxShapeNodes = std::size_t{1} << 20;

// The nodes a document may expand to: a floor plus a share per shape record and reference, so
// a small file cannot ask for a tree out of proportion to it; never more than kMaxShapeNodes.
std::size_t shape_node_limit(const BrepDocument& document);

// Children of a shape that differ in shape, location or orientation are distinct nodes; a
// reference repeated in one list is one. `has_geometry` is asked once per node, parents before
// children; its answer sets `inside_body` of every node below. The children of a face are not
// nodes.
ReadResult<std::vector<ShapeNode>> walk_shape_tree(
    const BrepDocument& document, const std::function<bool(const ShapeNode&)>& has_geometry);

// For every shape of the document at once, whether some face reachable from it (itself
// included) has a surface or a triangulation (presence only), in time linear in its references.
std::vector<bool> face_geometry_per_shape(const BrepDocument& document);

// The location a reference names, or the identity when it names none in the table.
const Transform& reference_location(const BrepDocument& document,
                                    const std::optional<std::size_t>& location);

// Whether the reference names a location of the table (else it stands for the identity).
inline bool names_location(const BrepDocument& document,
                           const std::optional<std::size_t>& location) {
    return location && *location < document.locations.size();
}

// Whether composing the transform with the identity, on either side, gives its numbers back
// bit for bit: all are finite and none is a negative zero (−0 + 0 is +0, 0 · ∞ is NaN).
inline bool composes_exactly(const Transform& t) {
    const double values[12] = {t.x.x, t.x.y, t.x.z, t.y.x,      t.y.y,      t.y.z,
                               t.z.x, t.z.y, t.z.z, t.origin.x, t.origin.y, t.origin.z};
    constexpr std::uint64_t kExponent = 0x7FF0000000000000ull;
    constexpr std::uint64_t kNegativeZero = 0x8000000000000000ull;
    for (const double v : values) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        if ((bits & kExponent) == kExponent || bits == kNegativeZero) return false;
    }
    return true;
}

// compose_transforms(placement, reference_location(document, location)), without the product
// where it changes nothing: a reference naming no location leaves a placement that composes
// exactly (`exact`, from composes_exactly) as it is.
inline Transform place_by_reference(const BrepDocument& document, const Transform& placement,
                                    bool exact, const std::optional<std::size_t>& location) {
    if (exact && !names_location(document, location)) return placement;
    return compose_transforms(placement, reference_location(document, location));
}

// transform_point by one placement. By the identity's own numbers (no −0: an edge placed by
// no location) the product of a finite point is the point with its zeros made +0, which three
// additions give.
class PointPlacement {
public:
    explicit PointPlacement(const Transform& placement)
        : placement_(placement),
          identity_(placement == Transform::identity() && composes_exactly(placement)) {}
    Vec3 operator()(const Vec3& p) const {
        if (identity_ && std::isfinite(p.x + p.y + p.z)) return {p.x + 0.0, p.y + 0.0, p.z + 0.0};
        return transform_point(placement_, p);
    }

private:
    const Transform& placement_;
    bool identity_;
};

}  // namespace quillmont::brep_file
