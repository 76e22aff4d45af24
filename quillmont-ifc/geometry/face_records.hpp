#pragma once
// Faces that lie on surfaces, as an element's items are converted: each with its boundary
// loops sampled into edge polylines, and the body they assemble into. Exact pieces of an element
// are such bodies or boolean combinations of them.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-brep/planar_polygon.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::ifc {

struct EdgePolyline {
    std::vector<Vec3> points;               // in loop direction
    std::optional<std::uint64_t> edge_key;  // equal on the edges of two faces sharing an edge
};

struct EdgeLoopRecord {
    std::vector<EdgePolyline> edges;  // in loop order
    std::uint8_t kind = 0;            // 0 outer, 1 inner
};

struct IfcFaceRecord {
    std::optional<PlanarPolygon> polygon;  // absent for faces on curved surfaces
    std::vector<EdgeLoopRecord> loops;     // outer first
    Surface surface;                       // in the loops' coordinates
    std::optional<Surface> exact_surface;  // placed in element coordinates, when it could be
    std::uint8_t reversed = 0;             // the face looks against the surface normal
};

// A face on a plane, which needs neither a polygon nor a second, placed surface: an element
// of many flat faces keeps a small record per face until its body is assembled.
struct PlanarFaceRecord {
    std::vector<EdgeLoopRecord> loops;  // outer first
    Frame frame;                        // the plane, in element coordinates
    std::uint8_t reversed = 0;
};

// A finished body, or a boolean of two piece lists (op 0 union, 1 intersection, 2 difference).
struct BrepPiece {
    TrimmedBrep body;
    std::vector<BrepPiece> first;
    std::vector<BrepPiece> second;
    std::uint8_t op = 0;
    bool boolean = false;
};

struct AssembledBrep {
    TrimmedBrep body;
    double size = 0.0;  // largest extent of the edge points' box, 0 when none
};

// One surface and one face per record, one loop per loop record and one trim per edge
// polyline (its points moved into the body); then the loops made only of keyless polylines
// (poly loops) are welded with every point a corner (share_polyline_edges). The polygons and
// placed surfaces are not read.
AssembledBrep assemble_face_brep(std::vector<IfcFaceRecord> records);
// The same with the planar faces first, each on its plane.
AssembledBrep assemble_face_brep(std::vector<PlanarFaceRecord> planar,
                                 std::vector<IfcFaceRecord> records);

// Which points of keyless loops end edges: every point, or only the given corners.
struct EdgeCorners {
    bool every_point = false;
    std::vector<Vec3> points;
};

// Gives the body's faces shared edges where their keyless loops run along each other: every
// loop whose trims all lack an edge key is taken as one closed ring of points, cut at the
// corners into pieces, one trim each (its own point list, in loop direction); two pieces that
// run between the same two corners through the same points (within the tolerance, either way)
// share one fresh edge key, any other piece (a third use too) takes a key of its own. Loops with keyed trims,
// rings with a non-finite point or no corner on them, and bodies that carry per-trim facts are
// left as they are.
void share_polyline_edges(TrimmedBrep& body, const EdgeCorners& corners, double tolerance);

// The tolerance at which a body's polyline corners are one: relative to its points' extent.
double edge_weld_tolerance(const TrimmedBrep& body);

// A copy of the body on the given surfaces, index by index, with its point lists mapped by the
// transform; none when the surfaces do not match the body's count.
std::optional<TrimmedBrep> place_brep_with_surfaces(const TrimmedBrep& body,
                                                    const std::vector<Surface>& surfaces,
                                                    const Transform& transform);

// The body carried by an affine transform with its analytic surfaces on unit frames again, as
// the meshers read them: a plane takes any transform; a cylinder, cone, sphere or torus only one
// that scales evenly without shear, its radii scaled; none otherwise.
std::optional<TrimmedBrep> place_body(const TrimmedBrep& body, const Transform& transform);

// Widens the box by the sampled edge points of the piece; of a boolean only its first operands
// count, since its result lies inside them.
void brep_piece_bounds(const BrepPiece& piece, Vec3& lo, Vec3& hi);

}  // namespace quillmont::ifc
