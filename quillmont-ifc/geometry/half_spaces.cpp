/*
 * Turns a half space into something finite that can be subtracted from an element. The base
 * surface is first reduced to a point and a normal pointing into the removed material, and the
 * mesh path and the exact path both work from that plane. The mesh path clips a prism of the
 * polygonal boundary at the plane, while the exact path stands a box on the plane and, for a
 * polygonal half space, intersects it with the same prism. Prism and box are sized from the bounds
 * of the operand being cut, so those bounds must be in the same element coordinates as the plane.
 */
#include "quillmont-ifc/geometry/half_spaces.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "quillmont-brep/fill/plane_clip.hpp"
#include "quillmont-extrusion/extrusion_brep.hpp"
#include "quillmont-extrusion/extrusion_mesh.hpp"
#include "quillmont-ifc/curves/curve_points.hpp"
#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

// A length that is tiny or NaN fails the comparison and gives the zero vector, so callers test for
// zero instead of dividing by it.
Vec3 unit_or_zero(const Vec3& v) {
    const double l = length(v);
    return l > 1e-30 ? v / l : Vec3{0.0, 0.0, 0.0};
}

std::array<Vec3, 8> box_corners(const Vec3& lo, const Vec3& hi) {
    std::array<Vec3, 8> c;
    // Bits 0, 1 and 2 of the index choose the high x, y and z: corner 5 is (hi.x, lo.y, hi.z).
    for (int i = 0; i < 8; ++i)
        c[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    return c;
}

// 1% of the box's largest extent, at least 0.01: enough that a cutter face never lies on a
// face of the operand it cuts.
double box_margin(const Vec3& lo, const Vec3& hi) {
    // The 1.0 among the extents sets the floor: a 4 by 3 by 0.2 box gives 0.04, and a box under
    // one unit in each direction gives 0.01.
    return 0.01 * std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), std::fmax(hi.z - lo.z, 1.0));
}

// Drops z, so the points must already be in the plane of the frame that the ring is extruded from.
extrusion::ProfileRing ring_of(const std::vector<Vec3>& points) {
    std::vector<Point2> flat;
    flat.reserve(points.size());
    for (const Vec3& p : points) flat.push_back({p.x, p.y});
    return extrusion::polygon_to_cubic_segments(flat);
}

// Signed area, positive for a counter-clockwise ring: (0,0), (2,0), (2,1) gives 1, and the reverse
// order gives -1. The last point is joined to the first by the modulo, so the ring need not repeat
// it.
double shoelace(const std::vector<Vec3>& points) {
    double a = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3& p = points[i];
        const Vec3& q = points[(i + 1) % points.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return 0.5 * a;
}

std::optional<TrimmedBrep> body_of(const extrusion::ExtrusionSpec& spec) {
    return extrusion::extrusion_to_brep(spec, 0.5f);
}

BrepPiece body_piece(TrimmedBrep body) {
    BrepPiece p;
    p.body = std::move(body);
    return p;
}

// Operator 2 subtracts the second list from the first. An empty cutter list is allowed and stands
// for an operand that nothing is taken from.
BrepPiece difference_of(std::vector<BrepPiece> first, std::vector<BrepPiece> cutters) {
    BrepPiece p;
    p.boolean = true;
    p.op = 2;
    p.first = std::move(first);
    p.second = std::move(cutters);
    return p;
}

}  // namespace

bool is_half_space_type(std::string_view type) {
    return type == "IFCHALFSPACESOLID" || type == "IFCBOXEDHALFSPACE" ||
           type == "IFCPOLYGONALBOUNDEDHALFSPACE";
}

std::optional<HalfSpacePlane> half_space_plane(const EntityArena& arena, EntityRef half_space,
                                               const Transform& placement) {
    const StepValue base = step::instance_attr(half_space, "BaseSurface");
    if (!base.is(StepValue::Reference)) return std::nullopt;
    const auto surface = step::arena_resolve_id(arena, base.reference_name());
    if (!surface) return std::nullopt;
    const StepValue position = step::instance_attr(*surface, "Position");
    if (!position.is(StepValue::Reference)) return std::nullopt;
    const Transform frame =
        compose_transforms(placement, ifc_axis_placement(arena, position.reference_name()));
    // The removed side is the one the plane's normal points away from, unless the flag is false.
    const StepValue flag = step::instance_attr(half_space, "AgreementFlag");
    // Only an explicit false turns the side round; an absent or non-logical flag counts as
    // agreement.
    const bool agrees =
        !(flag.is(StepValue::Logical) && flag.logical_value() == step::LogicalValue::False);
    // A scaling placement also scales the axis, so it is made unit again. An axis of no length
    // yields a zero normal, which the exact path treats as cutting nothing.
    const Vec3 z = unit_or_zero(frame.z);
    // With the surface's z axis up at height 3 and the flag true, the normal is (0,0,-1) and the
    // material below 3 is removed.
    return HalfSpacePlane{frame.origin, agrees ? -z : z};
}

std::optional<extrusion::ExtrusionSpec> bounded_half_space_prism(const EntityArena& arena,
                                                                 const IfcCurveSettings& settings,
                                                                 EntityRef half_space,
                                                                 const Transform& placement,
                                                                 const Vec3& lo, const Vec3& hi) {
    const StepValue boundary = step::instance_attr(half_space, "PolygonalBoundary");
    if (!boundary.is(StepValue::Reference)) return std::nullopt;
    CurvePoints points = ifc_curve_points(arena, boundary.reference_name(), settings, 0);
    if (!points || points->size() < 2) return std::nullopt;
    std::vector<Vec3>& ring = *points;
    // A closed boundary repeats its first point at the end, but the ring is passed on unclosed.
    // Trailing points within 1e-10 of the first are dropped, so a square given as five points
    // keeps four.
    while (ring.size() >= 2 && dot(ring.back() - ring.front(), ring.back() - ring.front()) <= 1e-20)
        ring.pop_back();
    if (ring.size() < 3) return std::nullopt;
    const StepValue position = step::instance_attr(half_space, "Position");
    if (!position.is(StepValue::Reference)) return std::nullopt;
    const Transform frame =
        compose_transforms(placement, ifc_axis_placement(arena, position.reference_name()));
    // Heights along a unit axis: a scaling placement scales the frame's axes, and the prism
    // must still span the box in element units.
    const Vec3 axis = unit_or_zero(frame.z);
    if (axis == Vec3{0.0, 0.0, 0.0}) return std::nullopt;
    // Starting inverted lets fmin and fmax skip NaN heights; if no corner gives a number, high
    // stays below low and the check after the loop returns none.
    double low = INFINITY;
    double high = -INFINITY;
    for (const Vec3& c : box_corners(lo, hi)) {
        const double h = dot(c - frame.origin, axis);
        low = std::fmin(low, h);
        high = std::fmax(high, h);
    }
    if (!(high >= low)) return std::nullopt;
    const double margin = box_margin(lo, hi);
    // The extruders want the outer ring counter-clockwise as seen along their axis.
    const bool mirrored = dot(cross(frame.x, frame.y), axis) < 0.0;
    // A mirroring placement makes a ring that is counter-clockwise in its own x and y appear
    // clockwise along the axis. The ring is therefore reversed when it is clockwise in an
    // unmirrored frame or counter-clockwise in a mirrored one, but not when both or neither hold.
    if ((shoelace(ring) < 0.0) != mirrored) std::reverse(ring.begin(), ring.end());
    extrusion::ExtrusionSpec spec;
    spec.outer = ring_of(ring);
    // The frame's x and y keep their scale, which sizes the boundary, and only z is replaced by
    // the unit axis the heights were measured on. For heights 0 to 3 and a margin of 0.03, the
    // prism starts at -0.03 and is 3.06 long.
    spec.frame = frame;
    spec.frame.z = axis;
    spec.frame.origin = frame.origin + axis * (low - margin);
    spec.vector = axis * (high - low + 2.0 * margin);
    return spec;
}

std::optional<Mesh> bounded_half_space_cutter(const EntityArena& arena,
                                              const IfcCurveSettings& settings,
                                              EntityRef half_space, const Transform& placement,
                                              std::span<const Vec3> points,
                                              const HalfSpacePlane& plane) {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    for (const Vec3& p : points) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    // With no points the box is still inverted, so this also returns none for empty input.
    if (!(hi.x >= lo.x) || !(hi.y >= lo.y) || !(hi.z >= lo.z)) return std::nullopt;
    const auto spec = bounded_half_space_prism(arena, settings, half_space, placement, lo, hi);
    if (!spec) return std::nullopt;
    const Mesh prism = extrusion::mesh_extrusion(*spec, 0.5f);
    // The plane's normal points into the material, and that is the part to keep as the cutter, so
    // the clip is given the opposite direction.
    return clip_mesh_core(prism, plane.origin, -plane.normal, true);
}

std::optional<BrepPiece> half_space_difference_piece(std::optional<std::vector<BrepPiece>> first,
                                                     const HalfSpacePlane& plane,
                                                     EntityRef half_space,
                                                     const IfcItemContext& context,
                                                     const Transform& placement) {
    if (!first) return std::nullopt;
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    for (const BrepPiece& p : *first) brep_piece_bounds(p, lo, hi);
    if (!(hi.x >= lo.x) || !(hi.y >= lo.y) || !(hi.z >= lo.z)) return std::nullopt;
    const double n_length = length(plane.normal);
    // The result is still a difference, not none, so a degenerate plane leaves the operand its
    // exact body.
    if (!(n_length > 1e-30)) return difference_of(std::move(*first), {});
    const Vec3 z = plane.normal / n_length;
    const std::array<Vec3, 8> corners = box_corners(lo, hi);
    // The farthest the operand's box reaches into the material, measured from the plane. For a box
    // from z 0 to 3 and a plane at 2 with its normal up, this is 1; at zero or below the box has
    // nothing to remove.
    double height = -INFINITY;
    for (const Vec3& c : corners) height = std::fmax(height, dot(z, c - plane.origin));
    if (!(height > 0.0)) return difference_of(std::move(*first), {});

    const double ax = std::fabs(z.x);
    const double ay = std::fabs(z.y);
    const double az = std::fabs(z.z);
    // Picks a coordinate axis other than the one z leans towards most, so the cross product cannot
    // nearly vanish. For z = (0,0,1) it takes the x axis, giving x = (0,1,0) and y = (-1,0,0), a
    // right-handed frame in which the square below runs counter-clockwise about z.
    const Vec3 r = (ax >= ay && ax >= az) ? Vec3{0.0, 1.0, 0.0}
                   : ay < az              ? Vec3{1.0, 0.0, 0.0}
                                          : Vec3{0.0, 0.0, 1.0};
    Vec3 x = cross(z, r);
    const double xl = length(x);
    x = xl > 1e-30 ? x / xl : Vec3{0.0, 0.0, 1.0};
    const Vec3 y = cross(z, x);
    const double margin = box_margin(lo, hi);
    // The square is centred on the plane's origin, which may lie far from the operand, so its half
    // side must reach the most distant corner in either direction.
    double half = 0.0;
    for (const Vec3& c : corners) {
        half = std::fmax(half, std::fmax(std::fabs(dot(x, c - plane.origin)),
                                         std::fabs(dot(y, c - plane.origin))));
    }
    half += margin;

    extrusion::ExtrusionSpec box;
    const std::vector<Point2> square{{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    box.outer = extrusion::polygon_to_cubic_segments(square);
    box.frame = Transform{x, y, z, plane.origin};
    // The margin is added at the far end only: the near face has to lie exactly on the plane,
    // because it makes the cut. In the example above, the box runs from 2 to 3.03.
    box.vector = z * (height + margin);
    std::optional<TrimmedBrep> box_body = body_of(box);
    if (!box_body) return difference_of(std::move(*first), {});

    BrepPiece cutter;
    if (step::entity_type_name(half_space) == "IFCPOLYGONALBOUNDEDHALFSPACE") {
        const auto prism_spec = bounded_half_space_prism(context.arena, context.settings,
                                                         half_space, placement, lo, hi);
        if (!prism_spec) return std::nullopt;
        std::optional<TrimmedBrep> prism = body_of(*prism_spec);
        if (!prism) return std::nullopt;
        // Operator 1 intersects, limiting the cut to the boundary. Each side holds a single body,
        // since the boolean tree evaluation refuses an intersection of more.
        cutter.boolean = true;
        cutter.op = 1;
        cutter.first.push_back(body_piece(std::move(*prism)));
        cutter.second.push_back(body_piece(std::move(*box_body)));
    } else {
        cutter = body_piece(std::move(*box_body));
    }
    std::vector<BrepPiece> cutters;
    cutters.push_back(std::move(cutter));
    return difference_of(std::move(*first), std::move(cutters));
}

}  // namespace quillmont::ifc
