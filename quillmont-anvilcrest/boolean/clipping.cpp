/*
 * Sorts two operands' polygons by whether they come within tolerance of the other's bounding box,
 * builds BSP trees from the near ones, and runs the clips that yield a join, cut, common or sheet
 * split. partition_operands has to run first: it fills the trees, shared-face sets, planes and
 * triangle grids that clip_operands relies on. Far polygons skip clipping and are kept or dropped
 * whole, depending on the operation. Each inversion of a tree is paired with a second one, so the
 * trees end in the orientation they came in.
 */
#include "quillmont-anvilcrest/boolean/clipping.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-anvilcrest/boolean/box.hpp"
#include "quillmont-anvilcrest/boolean/bsp_polygon.hpp"
#include "quillmont-anvilcrest/boolean/side_classification.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

Box3 polygons_box(std::span<const BspPolygon> polygons) {
    Box3 b;
    for (const BspPolygon& p : polygons) {
        for (const BspVertex& v : p.vertices) b.add(v.position);
    }
    return b;
}

// Compares bounding boxes only, so a polygon can count as near without meeting the other operand;
// that costs clipping work but loses nothing. The bounds are inclusive and widened by tol: with
// tol 0.01 and other.hi.x = 10, a polygon starting at x = 10.005 passes the x test, while one
// starting at 10.02 is far.
bool near_box(const BspPolygon& p, const Box3& other, double tol) {
    const Box3 own = polygons_box(std::span<const BspPolygon>(&p, 1));
    return own.lo.x <= other.hi.x + tol && own.hi.x >= other.lo.x - tol &&
           own.lo.y <= other.hi.y + tol && own.hi.y >= other.lo.y - tol &&
           own.lo.z <= other.hi.z + tol && own.hi.z >= other.lo.z - tol;
}

void divide(std::vector<BspPolygon>& polygons, const Box3& other, double tol,
            std::vector<BspPolygon>& near, std::vector<BspPolygon>& far) {
    for (BspPolygon& p : polygons) (near_box(p, other, tol) ? near : far).push_back(std::move(p));
    polygons.clear();
}

bool has_face(const std::vector<FaceRef>& list, const FaceRef& f) {
    return std::find(list.begin(), list.end(), f) != list.end();
}

// Walks the polygons already filed in the tree, so it has to run after the build. Repeats in
// neighbours do no harm, since the list serves only as a membership test.
void add_planes(BspTree& tree, const std::vector<FaceRef>& neighbours) {
    for (const BspNode& n : tree.nodes) {
        for (const BspPolygon& p : n.polygons) {
            if (!has_face(neighbours, p.face_ref())) continue;
            const bool known =
                std::any_of(tree.planes.begin(), tree.planes.end(), [&](const SplitPlane& q) {
                    // For unit normals this cosine allows about 4.5e-5 radians between them.
                    // Opposite normals give a negative product, so two planes that coincide but
                    // face opposite ways are both kept.
                    return dot(q.normal, p.normal) > 0.999999999 &&
                           std::fabs(q.offset - p.offset) <= tree.epsilon;
                });
            if (!known) tree.planes.push_back({p.normal, p.offset, p.operand, p.face});
        }
    }
}

// The operand's triangles filed for the pieces of the other operand, which all lie in that
// operand's box: the grid of a body a chain of joins accumulates then files only the part the
// last operand reaches, and the columns of the rays through it.
std::optional<TriangleGrid> operand_grid(const FaceTriangleMap& map, const Box3& other,
                                         double tol) {
    std::vector<std::uint32_t> faces;
    faces.reserve(map.size());
    for (const auto& [face, tris] : map) faces.push_back(face);
    // Ascending faces: the grid's triangle order then does not follow the map's hashing.
    std::sort(faces.begin(), faces.end());
    std::vector<GridEntry> entries;
    for (std::uint32_t f : faces) {
        for (const Triangle& t : map.at(f)) entries.push_back({f, t});
    }
    return build_triangle_grid(std::move(entries), tol, &other);
}

void append(std::vector<BspPolygon>& out, std::vector<BspPolygon>&& more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
    more.clear();
}

}  // namespace

PartitionedOperands partition_operands(std::vector<BspPolygon> polygons_a,
                                       std::vector<BspPolygon> polygons_b,
                                       std::span<const CoincidentFacePair> pairs,
                                       const std::vector<FaceGrid>& shared_surface_grids,
                                       const std::array<FaceAdjacency, 2>& adjacency,
                                       const FaceTriangles& face_triangles, BooleanOp op,
                                       double tol, const BooleanControl& control) {
    const double epsilon = 1e-4 * tol;
    control.report("partitioning", 0, 2);
    // Both boxes are taken before the first divide, which empties the list it sorts.
    const Box3 box_a = polygons_box(polygons_a);
    const Box3 box_b = polygons_box(polygons_b);
    std::vector<BspPolygon> near_a;
    std::vector<BspPolygon> near_b;
    PartitionedOperands out;
    divide(polygons_a, box_b, tol, near_a, out.far_a);
    divide(polygons_b, box_a, tol, near_b, out.far_b);
    // A sheet is only cut by b and never clips anything itself, so its near polygons stay in a
    // flat list and a remains an empty tree.
    if (op == BooleanOp::SplitSheet) {
        out.a = bsp_new(epsilon);
        out.sheet = std::move(near_a);
    } else {
        out.a = bsp_build(std::move(near_a), epsilon, control);
    }
    control.report("partitioning", 1, 2);
    out.b = bsp_build(std::move(near_b), epsilon, control);

    // The assignments above replace whole trees, so grids, shared faces, planes and tolerance can
    // only be added from here on.
    for (const FaceGrid& g : shared_surface_grids) {
        if (g.ids.empty()) throw InternalFault("boolean: shared-surface grid without faces");
        (g.ids[0].operand == 0 ? out.a : out.b).face_grids.push_back(g);
    }
    std::array<std::vector<FaceRef>, 2> neighbours;
    for (const CoincidentFacePair& pair : pairs) {
        // The pair is stored crosswise: each tree records the faces of the other operand, so first
        // is expected to belong to operand 0 and second to operand 1.
        out.a.shared_faces.insert(pair.second);
        out.b.shared_faces.insert(pair.first);
    }
    auto in_pairs = [&](const FaceRef& f) {
        return std::any_of(pairs.begin(), pairs.end(), [&](const CoincidentFacePair& p) {
            return p.first == f || p.second == f;
        });
    };
    for (const CoincidentFacePair& pair : pairs) {
        for (const FaceRef& f : {pair.first, pair.second}) {
            // The operand is tested first, which keeps the adjacency lookup beside it within its
            // two entries.
            if (f.operand > 1 || f.face >= adjacency[f.operand].size())
                throw InternalFault("boolean: paired face beyond the adjacency table");
            for (std::uint64_t g : adjacency[f.operand][f.face]) {
                const FaceRef ref{f.operand, static_cast<std::uint32_t>(g)};
                // Only faces that border a paired face without being paired themselves supply
                // planes.
                if (!in_pairs(ref)) neighbours[f.operand].push_back(ref);
            }
        }
    }
    add_planes(out.a, neighbours[0]);
    add_planes(out.b, neighbours[1]);
    out.a.tolerance = tol;
    out.b.tolerance = tol;
    control.poll();
    if (op != BooleanOp::SplitSheet)
        out.a.triangle_grid = operand_grid(face_triangles[0], box_b, tol);
    out.b.triangle_grid = operand_grid(face_triangles[1], box_a, tol);
    return out;
}

std::vector<BspPolygon> clip_operands(PartitionedOperands& parts, BooleanOp op,
                                      const BooleanControl& control) {
    control.report("clipping", 0, 1);
    BspTree& a = parts.a;
    BspTree& b = parts.b;
    std::vector<BspPolygon> out;
    switch (op) {
        case BooleanOp::Join:
            // Each operand loses what lies inside the other. b is then clipped again while turned
            // over, so its remaining polygons are also judged with the opposite facing; this
            // matters for faces lying on a's surface, which both operands could otherwise
            // contribute.
            bsp_clip_to(a.nodes, b, control);
            bsp_clip_to(b.nodes, a, control);
            bsp_invert(b);
            bsp_clip_to(b.nodes, a, control);
            bsp_invert(b);
            out = bsp_take_polygons(a);
            append(out, bsp_take_polygons(b));
            append(out, std::move(parts.far_a));
            append(out, std::move(parts.far_b));
            break;
        case BooleanOp::Cut: {
            // With a inverted, clipping b against it keeps the pieces of b inside a, which become
            // the walls of the cut, while a keeps what lies outside b.
            bsp_invert(a);
            bsp_clip_to(a.nodes, b, control);
            bsp_clip_to(b.nodes, a, control);
            bsp_invert(b);
            bsp_clip_to(b.nodes, a, control);
            bsp_invert(b);
            bsp_invert(a);
            out = bsp_take_polygons(a);
            append(out, std::move(parts.far_a));
            std::vector<BspPolygon> from_b = bsp_take_polygons(b);
            // a is already back in its own orientation, so b's pieces are reversed one by one to
            // face out of the remaining solid.
            for (BspPolygon& p : from_b) turn_over(p);
            append(out, std::move(from_b));
            // Far polygons of b do not reach a's box, so they cannot bound the cut.
            parts.far_b.clear();
            break;
        }
        case BooleanOp::Common:
            // Each tree is inverted before it clips, so the inside pieces survive on both sides.
            // Far polygons lie outside the other operand's box and therefore cannot belong to the
            // common part.
            bsp_invert(a);
            bsp_clip_to(b.nodes, a, control);
            bsp_invert(b);
            bsp_clip_to(a.nodes, b, control);
            bsp_clip_to(b.nodes, a, control);
            bsp_invert(a);
            bsp_invert(b);
            out = bsp_take_polygons(a);
            append(out, bsp_take_polygons(b));
            parts.far_a.clear();
            parts.far_b.clear();
            break;
        case BooleanOp::SplitSheet: {
            // This clip works on a copy because the second one needs the whole sheet again; the
            // two calls differ only in b's orientation and so return the outside and inside
            // pieces.
            std::vector<BspPolygon> outside = bsp_clip_polygons(b, parts.sheet, control);
            bsp_invert(b);
            std::vector<BspPolygon> inside = bsp_clip_polygons(b, std::move(parts.sheet), control);
            bsp_invert(b);
            // The flag tells the inside pieces from the outside ones once both share a single
            // list.
            for (BspPolygon& p : inside) p.flipped = 1;
            out = std::move(outside);
            append(out, std::move(inside));
            append(out, std::move(parts.far_a));
            break;
        }
    }
    return out;
}

}  // namespace quillmont::anvilcrest::boolean
