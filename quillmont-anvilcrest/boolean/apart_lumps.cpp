#include "quillmont-anvilcrest/boolean/apart_lumps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/boolean/box.hpp"
#include "quillmont-anvilcrest/foundation/lumps.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-brep/body_queries.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

// The box meshes are made at this share of the operand's size: coarse enough to cost little
// beside the boolean, fine enough that separate lumps a few chord heights apart stay apart.
constexpr double kCoarseShare = 5e-3;

bool box_is_finite(const Box3& b) {
    return std::isfinite(b.lo.x) && std::isfinite(b.lo.y) && std::isfinite(b.lo.z) &&
           std::isfinite(b.hi.x) && std::isfinite(b.hi.y) && std::isfinite(b.hi.z);
}

Box3 grown(Box3 b, double by) {
    b.lo = {b.lo.x - by, b.lo.y - by, b.lo.z - by};
    b.hi = {b.hi.x + by, b.hi.y + by, b.hi.z + by};
    return b;
}

bool boxes_meet(const Box3& a, const Box3& b) {
    return a.lo.x <= b.hi.x && b.lo.x <= a.hi.x && a.lo.y <= b.hi.y && b.lo.y <= a.hi.y &&
           a.lo.z <= b.hi.z && b.lo.z <= a.hi.z;
}

// The operand's size from its vertices and edge curves, which sets the coarse chord; the box of a lump itself
// comes from its mesh, which also covers the bulge of faces between their edges.
double vertex_size(const TrimmedBrep& body) {
    Box3 box;
    for (const auto& [trim, ends] : body.trim_ends) {
        box.add(ends.first);
        box.add(ends.second);
    }
    for (const std::vector<Vec3>& points : body.point_lists)
        for (const Vec3& p : points) box.add(p);
    for (const BrepTrim& trim : body.trims) {
        const Curve* curve = brep_space_curve(body, trim.space_curve);
        if (curve == nullptr || !std::isfinite(trim.t0) || !std::isfinite(trim.t1)) continue;
        for (const double t : {trim.t0, 0.5 * (trim.t0 + trim.t1), trim.t1})
            box.add(curve_point(*curve, t));
    }
    if (!box_is_finite(box)) return 0.0;
    return std::max({box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z});
}

// Boxes that hold a curve or surface whole, from its own form; empty for a form without one.
using OptBox = std::optional<Box3>;

void add_box(Box3& into, const Box3& b) {
    into.add(b.lo);
    into.add(b.hi);
}

// The box of an ellipse's whole turn in its frame: along each axis e the half width is
// sqrt((a X.e)^2 + (b Y.e)^2).
Box3 turn_box(const Frame& f, double a, double b) {
    Box3 box;
    const double hx = std::hypot(a * f.x_axis.x, b * f.y_axis.x);
    const double hy = std::hypot(a * f.x_axis.y, b * f.y_axis.y);
    const double hz = std::hypot(a * f.x_axis.z, b * f.y_axis.z);
    box.add({f.origin.x - hx, f.origin.y - hy, f.origin.z - hz});
    box.add({f.origin.x + hx, f.origin.y + hy, f.origin.z + hz});
    return box;
}

Box3 points_box(const std::vector<Vec3>& points) {
    Box3 box;
    for (const Vec3& p : points) box.add(p);
    return box;
}

// A trim's stretch of its space curve: exact for lines, the whole turn for circles and
// ellipses, the control polygon for splines (weights positive), the points of a sampled curve.
OptBox trim_curve_box(const Curve& curve, const BrepTrim& trim, int depth = 0) {
    if (depth > 4) return std::nullopt;
    if (std::holds_alternative<Curve::Line>(curve.kind)) {
        if (!std::isfinite(trim.t0) || !std::isfinite(trim.t1)) return std::nullopt;
        Box3 box;
        box.add(curve_point(curve, trim.t0));
        box.add(curve_point(curve, trim.t1));
        return box;
    }
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind))
        return turn_box(c->frame, c->radius, c->radius);
    if (const auto* e = std::get_if<Curve::Ellipse>(&curve.kind)) return turn_box(e->frame, e->a, e->b);
    if (const auto* n = std::get_if<Curve::Nurbs>(&curve.kind)) {
        for (const double w : n->curve.weights)
            if (!(w > 0.0)) return std::nullopt;
        return points_box(n->curve.poles);
    }
    if (const auto* m = std::get_if<Curve::Sampled>(&curve.kind)) return points_box(m->points);
    if (const auto* t = std::get_if<Curve::Trimmed>(&curve.kind)) {
        if (t->basis.get() == nullptr) return std::nullopt;
        return trim_curve_box(*t->basis.get(), trim, depth + 1);
    }
    return std::nullopt;
}

// Faces on planes, cylinders, cones and extrusions lie in the hull of their bounds (and a cone's
// apex): the straight line of the surface through any point leaves the face on both sides.
// Spheres, tori and splines are boxed whole.
OptBox face_box(const TrimmedBrep& body, const BrepFace& face) {
    const Surface* surface = brep_face_surface(body, face);
    if (surface == nullptr || face.loops.empty()) return std::nullopt;
    if (const auto* sp = std::get_if<Surface::Sphere>(&surface->kind))
        return turn_box(Frame{sp->frame.origin, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, sp->radius,
                        sp->radius);
    if (const auto* t = std::get_if<Surface::Torus>(&surface->kind)) {
        Box3 box = turn_box(t->frame, t->major_radius + t->minor_radius,
                            t->major_radius + t->minor_radius);
        return grown(box, std::fabs(t->minor_radius));
    }
    if (const auto* n = std::get_if<Surface::Nurbs>(&surface->kind)) {
        for (const double w : n->surface.weights)
            if (!(w > 0.0)) return std::nullopt;
        return points_box(n->surface.poles);
    }
    const bool ruled = std::holds_alternative<Surface::Plane>(surface->kind) ||
                       std::holds_alternative<Surface::Cylinder>(surface->kind) ||
                       std::holds_alternative<Surface::Cone>(surface->kind) ||
                       std::holds_alternative<Surface::Extrusion>(surface->kind);
    if (!ruled) return std::nullopt;
    Box3 box;
    if (const auto* c = std::get_if<Surface::Cone>(&surface->kind)) {
        const double v = -c->radius / std::tan(c->half_angle);
        if (std::isfinite(v)) box.add(c->frame.origin + v * c->frame.z_axis);
    }
    for (const std::uint64_t l : face.loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (loop == nullptr) return std::nullopt;
        for (const std::uint64_t t : loop->trims) {
            const BrepTrim* trim = brep_trim(body, t);
            if (trim == nullptr) return std::nullopt;
            const Curve* curve = brep_space_curve(body, trim->space_curve);
            if (curve == nullptr) {
                // A collapsed trim (a pole or an apex) has no curve; its ends bound it.
                const auto ends = body.trim_ends.find(t);
                if (trim->edge || ends == body.trim_ends.end()) return std::nullopt;
                box.add(ends->second.first);
                box.add(ends->second.second);
                continue;
            }
            const OptBox b = trim_curve_box(*curve, *trim);
            if (!b) return std::nullopt;
            add_box(box, *b);
        }
    }
    return box;
}

// Every edge used by exactly two trims and every trim on an edge but those that collapse to a
// point: the lumps then follow from the edges alone, and a lump passed through unchanged counts
// as closed (the engine's own meshing judges everything else).
bool edges_pair(const TrimmedBrep& body) {
    std::unordered_map<std::uint64_t, std::uint32_t> uses;
    for (const BrepFace& face : body.faces) {
        const Surface* surface = brep_face_surface(body, face);
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr) return false;
            for (const std::uint64_t t : loop->trims) {
                const BrepTrim* trim = brep_trim(body, t);
                if (trim == nullptr) return false;
                if (trim->edge) {
                    ++uses[*trim->edge];
                } else if (!brep_trim_collapses(body, t, surface)) {
                    return false;
                }
            }
        }
    }
    for (const auto& [edge, n] : uses)
        if (n != 2) return false;
    return !uses.empty();
}

struct LumpBoxes {
    std::vector<std::vector<std::uint64_t>> lumps;
    std::vector<Box3> boxes;  // per lump, grown by the coarse chord so the exact faces lie inside
    Box3 whole;
};

// A box round each lump from a coarse mesh of the operand; empty when that mesh does not close
// (the engine then judges the operand whole and names what is open).
std::optional<LumpBoxes> meshed_lump_boxes(const TrimmedBrep& body, double tol) {
    const double size = vertex_size(body);
    if (!(size > 0.0)) return std::nullopt;
    const double chord = std::max(tol, kCoarseShare * size);
    const BrepMesh meshed = mesh_brep_default_filler(body, chord, 0.0);
    const Mesh& mesh = meshed.mesh;
    if (mesh.indices.size() < 12 || mesh_is_closed_oriented(weld_mesh(mesh)) != 0)
        return std::nullopt;

    LumpBoxes out;
    out.lumps = solid_lumps(body);
    std::vector<std::uint32_t> lump_of_face(body.faces.size(), 0);
    for (std::size_t l = 0; l < out.lumps.size(); ++l)
        for (const std::uint64_t f : out.lumps[l]) lump_of_face[f] = static_cast<std::uint32_t>(l);
    out.boxes.assign(out.lumps.size(), Box3{});
    std::size_t t = 0;
    for (std::size_t f = 0; f < meshed.face_triangle_counts.size(); ++f) {
        Box3& box = out.boxes[lump_of_face[f]];
        for (std::uint32_t k = 0; k < meshed.face_triangle_counts[f]; ++k, ++t) {
            if (3 * t + 2 >= mesh.indices.size()) return std::nullopt;
            for (int c = 0; c < 3; ++c) box.add(mesh.positions[mesh.indices[3 * t + c]]);
        }
    }
    if (3 * t != mesh.indices.size()) return std::nullopt;
    for (Box3& box : out.boxes) {
        if (!box_is_finite(box)) return std::nullopt;  // a lump that gave no triangles
        box = grown(box, chord + tol);
        out.whole.add(box.lo);
        out.whole.add(box.hi);
    }
    return out;
}

// Boxes from the faces' own forms where every face has one, else from a coarse mesh; none where
// the edges do not tell the lumps apart.
std::optional<LumpBoxes> lump_boxes(const TrimmedBrep& body, double tol) {
    if (!edges_pair(body)) return std::nullopt;
    LumpBoxes out;
    out.lumps = solid_lumps(body);
    out.boxes.assign(out.lumps.size(), Box3{});
    for (std::size_t l = 0; l < out.lumps.size(); ++l) {
        for (const std::uint64_t f : out.lumps[l]) {
            const OptBox b = face_box(body, body.faces[f]);
            if (!b || !box_is_finite(*b)) return meshed_lump_boxes(body, tol);
            add_box(out.boxes[l], *b);
        }
        // Room for the faces' rounding and the engine's tolerance.
        const Box3& b = out.boxes[l];
        const double size = std::max({b.hi.x - b.lo.x, b.hi.y - b.lo.y, b.hi.z - b.lo.z});
        out.boxes[l] = grown(b, 2.0 * tol + 1e-9 * size);
        add_box(out.whole, out.boxes[l]);
    }
    return out;
}

// The listed lumps as a body of their own, with only the records their faces use.
TrimmedBrep body_of_lumps(const TrimmedBrep& body, const LumpBoxes& boxes,
                          const std::vector<std::size_t>& chosen) {
    TrimmedBrep out = trimmed_brep_new();
    out.curves_complete = body.curves_complete;
    out.loops_oriented = body.loops_oriented;
    out.skipped_geometry = body.skipped_geometry;
    std::unordered_map<std::uint64_t, std::uint64_t> pcurves, point_lists, space_curves, surfaces;
    auto take = [](auto& map, std::optional<std::uint64_t> old, auto& into,
                   const auto& from) -> std::optional<std::uint64_t> {
        if (!old || *old >= from.size()) return std::nullopt;
        const auto [it, fresh] = map.emplace(*old, into.size());
        if (fresh) into.push_back(from[*old]);
        return it->second;
    };
    std::vector<std::uint64_t> faces;
    for (const std::size_t l : chosen)
        faces.insert(faces.end(), boxes.lumps[l].begin(), boxes.lumps[l].end());
    std::sort(faces.begin(), faces.end());
    for (const std::uint64_t f : faces) {
        BrepFace face = body.faces[f];
        face.surface = take(surfaces, face.surface, out.surfaces, body.surfaces);
        for (std::uint64_t& l : face.loops) {
            BrepLoop loop = body.loops.at(l);
            for (std::uint64_t& t : loop.trims) {
                BrepTrim trim = body.trims.at(t);
                trim.pcurve = take(pcurves, trim.pcurve, out.pcurves, body.pcurves);
                trim.point_list = take(point_lists, trim.point_list, out.point_lists,
                                       body.point_lists);
                trim.space_curve = take(space_curves, trim.space_curve, out.space_curves,
                                        body.space_curves);
                const std::uint64_t index = out.trims.size();
                if (const auto it = body.trim_ends.find(t); it != body.trim_ends.end())
                    out.trim_ends[index] = it->second;
                if (const auto it = body.trim_end_tolerances.find(t);
                    it != body.trim_end_tolerances.end())
                    out.trim_end_tolerances[index] = it->second;
                if (trim.edge) {
                    if (const auto it = body.edge_tolerances.find(*trim.edge);
                        it != body.edge_tolerances.end())
                        out.edge_tolerances[*trim.edge] = it->second;
                    if (body.marked_edges.contains(*trim.edge))
                        out.marked_edges.insert(*trim.edge);
                }
                out.trims.push_back(trim);
                t = index;
            }
            out.loops.push_back(std::move(loop));
            l = out.loops.size() - 1;
        }
        out.faces.push_back(std::move(face));
    }
    return out;
}

std::vector<std::size_t> every_lump(const LumpBoxes& side) {
    std::vector<std::size_t> all(side.lumps.size());
    for (std::size_t l = 0; l < all.size(); ++l) all[l] = l;
    return all;
}

}  // namespace

std::optional<ApartLumps> split_apart_lumps(const TrimmedBrep& first, const TrimmedBrep& second,
                                            BooleanOp op, double tol) {
    if (op == BooleanOp::SplitSheet) return std::nullopt;
    // The result takes the kept lumps as they are, so both operands must read their loops and
    // curves alike, and alike with what the engine builds where they meet.
    if (first.loops_oriented != second.loops_oriented ||
        first.curves_complete != second.curves_complete)
        return std::nullopt;
    const auto a = lump_boxes(first, tol);
    if (!a) return std::nullopt;
    const auto b = lump_boxes(second, tol);
    if (!b) return std::nullopt;

    std::vector<std::size_t> a_meeting, a_apart, b_meeting, b_apart;
    for (std::size_t l = 0; l < a->boxes.size(); ++l)
        (boxes_meet(a->boxes[l], b->whole) ? a_meeting : a_apart).push_back(l);
    for (std::size_t l = 0; l < b->boxes.size(); ++l)
        (boxes_meet(b->boxes[l], a->whole) ? b_meeting : b_apart).push_back(l);
    if (a_apart.empty() && b_apart.empty()) return std::nullopt;
    // A tolerance the engine refuses for either operand is refused in its words, met or not.
    if (brep_mesh_tolerance_refusal(first, tol) || brep_mesh_tolerance_refusal(second, tol))
        return std::nullopt;

    ApartLumps out;
    // A lump of one side may reach the other's box yet no lump of it: when no lump of either side
    // meets a lump of the other, the operands are apart whole.
    const bool meeting = !a_meeting.empty() && !b_meeting.empty();
    if (!meeting && op == BooleanOp::Common) return std::nullopt;  // the engine says "nothing left"
    out.meeting = meeting;
    if (meeting) {
        out.first_meeting = body_of_lumps(first, *a, a_meeting);
        out.second_meeting = body_of_lumps(second, *b, b_meeting);
    }
    if (op == BooleanOp::Common) return out;
    out.kept = body_of_lumps(first, *a, meeting ? a_apart : every_lump(*a));
    if (op == BooleanOp::Join)
        append_solid(out.kept, body_of_lumps(second, *b, meeting ? b_apart : every_lump(*b)));
    return out;
}

}  // namespace quillmont::anvilcrest::boolean
