#pragma once
// Booleans of an element's geometry on two levels. Meshes combine at once, while the file is
// read, through the BSP polygon boolean; exact bodies are only recorded then (as boolean pieces)
// and combined by the kernel's boolean when the element's body is first asked for.
//
// Both levels are bounded: a mesh boolean pays from a work budget that the element's booleans
// share and that the host's cancel flag empties, and an exact evaluation stops at the host's
// cancel flag and turns every fault of the engine into a failure, so one element never ends an
// open.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-csg/bsp.hpp"
#include "quillmont-ifc/geometry/face_records.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::ifc {

// The box of polygon corners, for telling which polygons can meet a cutter.
struct PolygonBox {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    void add(const Vec3& p) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    bool meets(const PolygonBox& o, double margin) const {
        return lo.x <= o.hi.x + margin && hi.x >= o.lo.x - margin && lo.y <= o.hi.y + margin &&
               hi.y >= o.lo.y - margin && lo.z <= o.hi.z + margin && hi.z >= o.lo.z - margin;
    }
};

inline PolygonBox polygon_box(const csg::CsgPolygon& p) {
    PolygonBox b;
    for (const Vec3& q : p.points) b.add(q);
    return b;
}

// An exact operand tree: a body, or an operation over two operand lists (op 0 union,
// 1 intersection, 2 difference, IFC's order). The boolean item converter builds it as the
// element's pieces.
using BrepBooleanNode = BrepPiece;

// Polygon tests one element's mesh booleans may spend together: a wall clipped by a few dozen
// planes stays far below it, a faceted operand of a hundred thousand triangles does not.
inline constexpr std::uint64_t kMeshBooleanWork = std::uint64_t{1} << 25;

// The two meshes welded by position at 1e-6, combined as polygon sets and welded again (keeping
// creases) at 1e-6. A difference splits only the polygons of a that reach b's box. Never fails.
Mesh mesh_csg_boolean(const Mesh& a, const Mesh& b, csg::CsgOp op);

// As mesh_csg_boolean, paid from work; none once the work is spent or its cancel flag is set
// (the caller then keeps its own fallback and says so).
// Positions times s, for a boolean run in metres on coordinates of another unit (normals keep:
// s is positive).
void scale_mesh_positions(Mesh& mesh, double s);

std::optional<Mesh> mesh_csg_boolean_within(const Mesh& a, const Mesh& b, csg::CsgOp op,
                                            csg::CsgWork& work);

// Why an exact evaluation gave up: the kernel's display text of the refusal (empty for a tree
// that is malformed rather than refused).
struct BrepBooleanFailure {
    std::string reason;
};

using BrepBooleanResult = tl::expected<std::vector<TrimmedBrep>, BrepBooleanFailure>;

// The tree's bodies in order, each operation replaced by its result: a difference cuts every
// right body from every left body (cut_bodies); a union or intersection needs one body on each
// side. A result the kernel finds empty is no body, not a failure. Every other refusal, a fault
// inside the engine and a set cancel flag fail the whole evaluation. The tree is only read.
BrepBooleanResult evaluate_brep_boolean_tree(std::span<const BrepBooleanNode> nodes,
                                             const std::atomic<std::uint8_t>* cancel = nullptr);

// Each cutter in turn cut from every remaining host; a host the cutter removes wholly is dropped.
// A refused cut fails the call (and prints the voiddbg line when QUILLMONT_VOIDDBG is set).
BrepBooleanResult cut_bodies(std::vector<TrimmedBrep> hosts, std::span<const TrimmedBrep> cutters,
                             const std::atomic<std::uint8_t>* cancel = nullptr);

// The kernel tolerance for a boolean of a with b: 1e-5 of a's size when both are planar, else
// size/217 of the smaller operand, so that a small round opening is not meshed at the
// coarseness of the long wall it is cut from; never below 1e-9. A size is the diagonal of the
// box of a body's points.
double brep_boolean_tolerance(const TrimmedBrep& a, const TrimmedBrep& b);

}  // namespace quillmont::ifc
