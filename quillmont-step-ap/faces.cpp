#include "quillmont-step-ap/faces.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "quillmont-brep/geometry_transform.hpp"
#include "quillmont-platform/env.hpp"
#include "quillmont-step-ap/curves.hpp"
#include "quillmont-step-ap/surfaces.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step-resources/units.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::step {

namespace {

constexpr double kFacesInf = std::numeric_limits<double>::infinity();

struct OrientedFaceId {
    std::uint64_t face = 0;
    bool flipped = false;
};

// What one walk shares across its branches: the instances on the current path (a shell, set,
// solid or mapped item met again below itself is a cycle and adds nothing) and a step budget,
// so that items placing each other many times over still end.
struct FaceWalk {
    const EntityArena& arena;
    std::unordered_set<std::uint64_t> on_path;
    std::uint64_t steps = 0;
    // Units of the representations met so far, and the file's, worked out once per walk.
    std::unordered_map<std::uint64_t, RepresentationUnits> units;
    std::optional<std::pair<std::optional<double>, double>> file_units;

    bool step() { return ++steps <= kFaceWalkStepLimit; }

    const RepresentationUnits& units_of(EntityRef representation) {
        const auto [it, fresh] = units.try_emplace(representation.record().id);
        if (fresh) {
            if (!file_units)
                file_units.emplace(file_length_factor(arena), file_plane_angle_factor(arena));
            it->second =
                representation_units(arena, representation, file_units->first, file_units->second);
        }
        return it->second;
    }
};

// The units of the coordinates the walk is in: the length relative to the file's and the
// plane-angle unit.
struct WalkUnits {
    double length_scale = 1.0;
    std::optional<double> angle_factor;
};

void walk_records(FaceWalk& walk, std::uint64_t item, const Transform& placement,
                  std::uint32_t depth, std::uint32_t nesting, const WalkUnits& units,
                  std::vector<FaceRecord>& out);

void walk_face_ids(FaceWalk& walk, std::uint64_t id, bool flipped, std::uint32_t nesting,
                   std::uint32_t mapped_depth, std::vector<OrientedFaceId>& out);

void walk_face_list(FaceWalk& walk, EntityRef owner, std::string_view name, bool flipped,
                    std::uint32_t nesting, std::uint32_t mapped_depth,
                    std::vector<OrientedFaceId>& out) {
    for (const std::uint64_t id : reference_ids(attr_list(owner, name))) {
        walk_face_ids(walk, id, flipped, nesting + 1, mapped_depth, out);
    }
}

void walk_face_ids(FaceWalk& walk, std::uint64_t id, bool flipped, std::uint32_t nesting,
                   std::uint32_t mapped_depth, std::vector<OrientedFaceId>& out) {
    if (nesting > kShellNestingLimit || !walk.step()) return;
    const auto item = arena_resolve_id(walk.arena, id);
    if (!item) return;
    const std::string_view type = entity_type_name(*item);
    if (type == "ADVANCED_FACE" || type == "FACE_SURFACE" || type == "ORIENTED_FACE" ||
        type == "CURVE_BOUNDED_SURFACE") {
        out.push_back({id, flipped});
        return;
    }
    if (!walk.on_path.insert(id).second) return;
    if (type == "OPEN_SHELL" || type == "CLOSED_SHELL" || type == "CONNECTED_FACE_SET") {
        walk_face_list(walk, *item, "cfs_faces", flipped, nesting, mapped_depth, out);
    } else if (type == "ORIENTED_CLOSED_SHELL") {
        // The element's faces, turned over when the shell is used against its own sense.
        const StepValue element = instance_attr(*item, "closed_shell_element");
        if (element.is(StepValue::Reference)) {
            const bool turned = flipped != attr_is_false(*item, "orientation");
            walk_face_ids(walk, element.reference_name(), turned, nesting + 1, mapped_depth, out);
        }
    } else if (type == "MANIFOLD_SOLID_BREP" || type == "FACETED_BREP" ||
               type == "BREP_WITH_VOIDS") {
        const StepValue outer = instance_attr(*item, "outer");
        if (outer.is(StepValue::Reference))
            walk_face_ids(walk, outer.reference_name(), flipped, nesting + 1, mapped_depth, out);
        for (const std::uint64_t v : reference_ids(attr_list(*item, "voids"))) {
            // A void goes through the mapped-item walk; placements are dropped, and the walk
            // keeps this path, its depth and its nesting, so that a void placing its own solid
            // ends and a chain of solids each the void of the next stays within the stack.
            std::vector<FaceRecord> records;
            walk_records(walk, v, Transform::identity(), mapped_depth, nesting + 1, WalkUnits{},
                         records);
            for (const FaceRecord& r : records) out.push_back({r.face, r.flipped != flipped});
        }
    } else if (type == "SHELL_BASED_SURFACE_MODEL") {
        walk_face_list(walk, *item, "sbsm_boundary", flipped, nesting, mapped_depth, out);
    } else if (type == "GEOMETRIC_SET" || type == "GEOMETRIC_CURVE_SET") {
        for (const std::uint64_t element : reference_ids(attr_list(*item, "elements"))) {
            const std::size_t before = out.size();
            walk_face_ids(walk, element, flipped, nesting + 1, mapped_depth, out);
            if (out.size() != before) continue;
            const auto surface = arena_resolve_id(walk.arena, element);
            if (!surface) continue;
            const SurfaceResult read =
                convert_step_surface(walk.arena, *surface, Transform::identity());
            if (read || !refuses_kind(read.error())) out.push_back({element, flipped});
        }
    }
    walk.on_path.erase(id);
}

// An axis placement, or a cartesian transformation operator (the mapping target of a mapped
// item may be either; an operator's scale is in its axes).
std::optional<Transform> frame_of(std::optional<EntityRef> placement) {
    if (!placement) return std::nullopt;
    const auto frame =
        entity_type_name(*placement).starts_with("CARTESIAN_TRANSFORMATION_OPERATOR")
            ? read_transformation_operator(*placement)
            : read_axis_placement(*placement);
    if (!frame) return std::nullopt;
    return frame_transform(*frame);
}

// `nesting` counts every level above this one, mapped items and shells alike: with the mapped
// depth it bounds the walk's recursion, whichever way the levels alternate.
void walk_records(FaceWalk& walk, std::uint64_t item_id, const Transform& placement,
                  std::uint32_t depth, std::uint32_t nesting, const WalkUnits& units,
                  std::vector<FaceRecord>& out) {
    if (depth > kMappedItemDepthLimit || nesting > kShellNestingLimit || !walk.step()) return;
    const auto item = arena_resolve_id(walk.arena, item_id);
    if (!item) return;
    if (!same_name_ignoring_case(entity_type_name(*item), "mapped_item")) {
        std::vector<OrientedFaceId> ids;
        walk_face_ids(walk, item_id, false, nesting, depth, ids);
        for (const OrientedFaceId& f : ids)
            out.push_back({f.face, placement, f.flipped, units.angle_factor});
        return;
    }
    const auto source = instance_attr_ref(*item, "mapping_source");
    if (!source || !instance_attr(*source, "mapping_origin").is(StepValue::Reference)) return;
    const auto target = frame_of(instance_attr_ref(*item, "mapping_target"));
    const auto origin = frame_of(instance_attr_ref(*source, "mapping_origin"));
    if (!target || !origin) return;
    const auto origin_inverse = invert_transform(*origin);
    if (!origin_inverse) return;
    const auto mapped = instance_attr_ref(*source, "mapped_representation");
    if (!mapped) return;
    const StepValue items = instance_attr(*mapped, "items");
    if (!items.is(StepValue::List)) return;
    if (!walk.on_path.insert(item_id).second) return;
    // The mapped representation may state its own units: its lengths are scaled into those of
    // the representation that maps it, and its angles read in its own unit.
    const RepresentationUnits own = walk.units_of(*mapped);
    WalkUnits inner{own.length_scale, own.angle_factor};
    Transform into_outer = compose_transforms(*target, *origin_inverse);
    if (own.length_scale != units.length_scale) {
        into_outer = compose_transforms(
            *target, compose_transforms(scale_transform(own.length_scale / units.length_scale),
                                        *origin_inverse));
    }
    const Transform next = compose_transforms(placement, into_outer);
    for (const std::uint64_t child : reference_ids(arena_values(walk.arena, items.range()))) {
        walk_records(walk, child, next, depth + 1, nesting + 1, inner, out);
    }
    walk.on_path.erase(item_id);
}

// ---- faces into a body ----

struct LoopPiece {
    std::optional<std::uint64_t> edge;
    std::vector<Vec3> points;
    std::optional<Curve> curve;
};

bool is_identity_placement(const Transform& t) {
    return t == Transform::identity();
}

std::vector<Vec3> placed_points(std::vector<Vec3> points, const Transform& t) {
    if (is_identity_placement(t)) return points;
    for (Vec3& p : points) p = transform_point(t, p);
    return points;
}

std::optional<Curve> placed_space_curve(std::optional<Curve> curve, const Transform& t) {
    curve = trim_space_curve(std::move(curve));
    if (!curve || is_identity_placement(t)) return curve;
    std::optional<Curve> slot;
    transform_curve_to(slot, std::move(*curve), t);
    return slot;
}

// Edges that cancel in nested pairs of opposite directions enclose no area.
bool edge_list_is_slit(ValueSpan values, EntityRef owner) {
    std::vector<OrientedEdgeStep> stack;
    std::size_t cursor = 0;
    bool failed = false;
    bool any = false;
    while (const auto next = next_oriented_edge(values, cursor, owner, failed)) {
        any = true;
        if (!stack.empty() && stack.back().edge == next->edge &&
            stack.back().forward != next->forward) {
            stack.pop_back();
        } else {
            stack.push_back(*next);
        }
    }
    return !failed && any && stack.empty();
}

std::vector<LoopPiece> bound_pieces(const EntityArena& arena, EntityRef loop, const Transform& t,
                                    double angle_factor, EdgeCurveCache& edge_cache, bool& slit) {
    std::vector<LoopPiece> pieces;
    const std::string_view type = entity_type_name(loop);
    if (type == "VERTEX_LOOP") {
        const auto vertex = instance_attr_ref(loop, "loop_vertex");
        const auto geometry = vertex ? instance_attr_ref(*vertex, "vertex_geometry") : std::nullopt;
        if (const auto p = geometry ? read_vec3_attr(*geometry, "coordinates") : std::nullopt) {
            pieces.push_back({std::nullopt, placed_points({*p}, t), std::nullopt});
        }
    }
    if (type == "POLY_LOOP") {
        std::vector<Vec3> points;
        std::vector<std::uint64_t> ids;
        for (const StepValue& v : attr_list(loop, "polygon")) {
            const auto ref = value_ref(loop, v);
            const auto p = ref ? read_vec3_attr(*ref, "coordinates") : std::nullopt;
            if (!p) {
                if (points.empty()) continue;
                break;
            }
            points.push_back(*p);
            ids.push_back(v.is(StepValue::Reference) ? v.reference_name() : 0);
        }
        points = placed_points(std::move(points), t);
        // A side between the same two points of the file is one edge of every facet that has
        // it, so that the facets of a faceted shell share their edges. The key lies above every
        // entity name an edge curve gives.
        constexpr std::uint64_t kName = std::uint64_t{1} << 31;
        const auto side_key = [&](std::size_t i, std::size_t j) -> std::optional<std::uint64_t> {
            const std::uint64_t a = std::min(ids[i], ids[j]);
            const std::uint64_t b = std::max(ids[i], ids[j]);
            if (a == 0 || a == b || b >= kName) return std::nullopt;
            return (std::uint64_t{1} << 63) | (a << 31) | b;
        };
        for (std::size_t i = 1; i <= points.size(); ++i) {
            const Vec3& a = points[i - 1];
            const Vec3& b = points[i % points.size()];
            if (distance_squared(a, b) > 0.0)
                pieces.push_back({side_key(i - 1, i % points.size()), {a, b}, std::nullopt});
        }
    }
    const StepValue edges = instance_attr(loop, "edge_list");
    if (edges.is(StepValue::List)) {
        const auto values = arena_values(arena, edges.range());
        slit = edge_list_is_slit(values, loop);
        for (const StepValue& v : values) {
            const auto oriented = value_ref(loop, v);
            if (!oriented) continue;
            auto edge = convert_oriented_edge(arena, *oriented, angle_factor, edge_cache);
            if (!edge || edge->points.empty()) continue;
            if (edge->points.size() == 1) {
                pieces.push_back(
                    {std::nullopt, placed_points(std::move(edge->points), t), std::nullopt});
                continue;
            }
            std::optional<std::uint64_t> key;
            const StepValue element = instance_attr(*oriented, "edge_element");
            if (element.is(StepValue::Reference)) key = element.reference_name();
            pieces.push_back({key, placed_points(std::move(edge->points), t),
                              placed_space_curve(std::move(edge->curve), t)});
        }
    }
    return pieces;
}

// The space curve an edge got in the first loop that used it, per placement copy and
// plane-angle unit: converting the edge again gives the same curve, so its use in another loop
// refers to that one and a body holds one curve per edge. A second use in the same loop (a
// seam) keeps a curve of its own, since consecutive trims of a loop on one curve are read as
// one piece of edge.
struct EdgeCurveShare {
    std::map<std::array<std::uint64_t, 3>, std::pair<std::uint64_t, std::uint64_t>> first;
    std::uint64_t copy = 0;
    double angle_factor = 1.0;

    std::uint64_t store(TrimmedBrep& body, std::optional<std::uint64_t> edge, Curve curve,
                        std::uint64_t loop) {
        std::array<std::uint64_t, 3> key{};
        bool fresh = false;
        if (edge) {
            key = {*edge, copy, std::bit_cast<std::uint64_t>(angle_factor)};
            const auto it = first.find(key);
            if (it != first.end() && it->second.second != loop) {
                const std::uint64_t shared = it->second.first;
                first.erase(it);
                return shared;
            }
            fresh = it == first.end();
        }
        const std::uint64_t index = body.space_curves.size();
        body.space_curves.push_back(std::move(curve));
        if (fresh) first.emplace(key, std::pair{index, loop});
        return index;
    }
};

void append_loop(TrimmedBrep& body, BrepFace& face, std::vector<LoopPiece> pieces, LoopKind kind,
                 EdgeCurveShare* share = nullptr) {
    const std::uint64_t loop_index = body.loops.size();
    BrepLoop loop;
    loop.kind = kind;
    for (LoopPiece& piece : pieces) {
        BrepTrim trim;
        trim.point_list = body.point_lists.size();
        // The body keeps its points while it is meshed; flattening leaves the room it grew.
        piece.points.shrink_to_fit();
        body.point_lists.push_back(std::move(piece.points));
        if (piece.curve && share) {
            trim.space_curve = share->store(body, piece.edge, std::move(*piece.curve), loop_index);
        } else if (piece.curve) {
            trim.space_curve = body.space_curves.size();
            body.space_curves.push_back(std::move(*piece.curve));
        }
        trim.edge = piece.edge;
        loop.trims.push_back(body.trims.size());
        body.trims.push_back(trim);
    }
    face.loops.push_back(body.loops.size());
    body.loops.push_back(std::move(loop));
}

void append_domain_loop(TrimmedBrep& body, BrepFace& face, const Surface& surface) {
    const SurfaceDomain d = surface_domain(surface);
    if (!std::isfinite(d.u0) || !std::isfinite(d.u1) || !std::isfinite(d.v0) ||
        !std::isfinite(d.v1) || !(d.u0 < d.u1) || !(d.v0 < d.v1)) {
        return;
    }
    // A spline's sides are its isocurves, exactly: a curve fitted through the samples strays
    // from the surface between them, and the neighbour that shares the side strays apart.
    const auto* nurbs = std::get_if<Surface::Nurbs>(&surface.kind);
    const auto side = [&](double ua, double va, double ub, double vb) {
        std::vector<Vec3> points;
        points.reserve(25);
        for (int i = 0; i <= 24; ++i) {
            points.push_back(
                surface_point(surface, ua + (i * (ub - ua)) / 24, va + (i * (vb - va)) / 24));
        }
        std::optional<Curve> curve;
        double run = 0.0;
        for (std::size_t i = 1; i < points.size(); ++i) run += distance(points[i - 1], points[i]);
        const bool collapsed = !(run > 1e-9 * (1.0 + length(points.front())));
        if (nurbs != nullptr && !collapsed) {
            auto iso = ua == ub ? nurbs_surface_isocurve(nurbs->surface, ua, std::nullopt)
                                : nurbs_surface_isocurve(nurbs->surface, std::nullopt, va);
            if (iso) curve = Curve{Curve::Nurbs{std::move(*iso)}};
        }
        return LoopPiece{std::nullopt, std::move(points), std::move(curve)};
    };
    std::vector<LoopPiece> pieces;
    pieces.push_back(side(d.u0, d.v0, d.u1, d.v0));
    pieces.push_back(side(d.u1, d.v0, d.u1, d.v1));
    pieces.push_back(side(d.u1, d.v1, d.u0, d.v1));
    pieces.push_back(side(d.u0, d.v1, d.u0, d.v0));
    append_loop(body, face, std::move(pieces), LoopKind::Outer);
}

// A segment whose sense flag turns it away from both neighbours, where taken as its curve runs
// it meets both: some writers flag one segment of a closed boundary against its curve. It is
// taken the way that closes the ring; a boundary whose every sense is turned is left to the
// chaining below.
void turn_lone_reversed_pieces(std::vector<LoopPiece>& pieces) {
    const std::size_t n = pieces.size();
    if (n < 2) return;
    double size = 0.0;
    for (const LoopPiece& p : pieces) {
        if (p.points.empty()) return;
        size = std::fmax(size, distance(p.points.front(), p.points.back()));
    }
    const double tol = size * 1e-9;
    if (!(tol > 0.0) || !std::isfinite(tol)) return;
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<Vec3>& prev = pieces[(i + n - 1) % n].points;
        const std::vector<Vec3>& next = pieces[(i + 1) % n].points;
        std::vector<Vec3>& own = pieces[i].points;
        const double kept = distance(prev.back(), own.front()) + distance(own.back(), next.front());
        const double turned =
            distance(prev.back(), own.back()) + distance(own.front(), next.front());
        if (turned <= tol && kept > tol) std::reverse(own.begin(), own.end());
    }
}

// The segments of a bounded surface's boundary in the order in which each starts nearest to
// where the one before it ends, when that order closes with smaller gaps than the file's: some
// writers reverse every segment's sense and leave the list as it was, and a ring taken in list
// order then jumps between the sides.
void chain_boundary_pieces(std::vector<LoopPiece>& pieces) {
    const std::size_t n = pieces.size();
    if (n < 3) return;
    for (const LoopPiece& p : pieces)
        if (p.points.empty()) return;
    const auto gap = [&](const LoopPiece& a, const LoopPiece& b) {
        return distance(a.points.back(), b.points.front());
    };
    const auto total = [&](const std::vector<std::size_t>& order) {
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            sum += gap(pieces[order[k]], pieces[order[(k + 1) % n]]);
        return sum;
    };
    std::vector<std::size_t> listed(n), chained{0};
    for (std::size_t k = 0; k < n; ++k) listed[k] = k;
    std::vector<std::uint8_t> used(n, 0);
    used[0] = 1;
    while (chained.size() < n) {
        std::size_t best = n;
        double best_gap = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < n; ++k) {
            if (used[k]) continue;
            const double g = gap(pieces[chained.back()], pieces[k]);
            if (best == n || g < best_gap) best = k, best_gap = g;
        }
        used[best] = 1;
        chained.push_back(best);
    }
    // Not a number compares false: the file's order stays.
    if (!(total(chained) < 0.5 * total(listed))) return;
    std::vector<LoopPiece> out;
    out.reserve(n);
    for (const std::size_t k : chained) out.push_back(std::move(pieces[k]));
    pieces = std::move(out);
}

void append_bound_loops(const EntityArena& arena, TrimmedBrep& body, BrepFace& face,
                        EntityRef entity, const FaceRecord& record, double angle_factor,
                        EdgeCurveCache& edge_cache, EdgeCurveShare& share) {
    const bool bounded_surface =
        same_name_ignoring_case(entity_type_name(entity), "CURVE_BOUNDED_SURFACE");
    const StepValue bounds = instance_attr(entity, bounded_surface ? "boundaries" : "bounds");
    if (!bounds.is(StepValue::List)) return;
    for (const StepValue& v : arena_values(arena, bounds.range())) {
        const auto bound = value_ref(entity, v);
        if (!bound) continue;
        const std::string_view type = entity_type_name(*bound);
        LoopKind kind = LoopKind::Unknown;
        if (same_name_ignoring_case(type, "BOUNDARY_CURVE")) kind = LoopKind::Inner;
        if (same_name_ignoring_case(type, "OUTER_BOUNDARY_CURVE") || type == "FACE_OUTER_BOUND")
            kind = LoopKind::Outer;
        std::vector<LoopPiece> pieces;
        if (bounded_surface) {
            for (EdgePolyline& segment : convert_composite_segments(arena, *bound, angle_factor)) {
                pieces.push_back({std::nullopt,
                                  placed_points(std::move(segment.points), record.placement),
                                  placed_space_curve(std::move(segment.curve), record.placement)});
            }
            turn_lone_reversed_pieces(pieces);
            chain_boundary_pieces(pieces);
        } else {
            const auto loop = instance_attr_ref(*bound, "bound");
            if (!loop) continue;
            bool slit = false;
            pieces = bound_pieces(arena, *loop, record.placement, angle_factor, edge_cache, slit);
            if (slit) kind = LoopKind::Slit;
            if (attr_is_false(*bound, "orientation")) {
                std::reverse(pieces.begin(), pieces.end());
                for (LoopPiece& p : pieces) std::reverse(p.points.begin(), p.points.end());
            }
        }
        append_loop(body, face, std::move(pieces), kind, &share);
    }
}

enum class PlaneFit { None, Fitted, OnPlaneAgainst };

// A faceted face is its polygons: the plane it names only repeats them, and some writers name
// one plane for every facet of a body. Where the polygons stand off that plane by more than a
// millionth of their extent, the face lies in the plane of its polygons (Newell's normal, turned
// so that the face keeps facing the way its outer polygon winds). A face on a plane that others
// were fitted away from faces the way its polygons wind too (OnPlaneAgainst tells where they
// wind against it): that plane's senses are no better than its place.
PlaneFit fit_plane_to_polygons(TrimmedBrep& body, const BrepFace& face) {
    if (!face.surface || !body.surfaces[*face.surface]) return PlaneFit::None;
    auto* plane = std::get_if<Surface::Plane>(&body.surfaces[*face.surface]->kind);
    if (!plane) return PlaneFit::None;
    Vec3 normal{0.0, 0.0, 0.0};
    Vec3 sum{0.0, 0.0, 0.0};
    std::size_t count = 0;
    std::vector<const Vec3*> points;
    for (const std::uint64_t l : face.loops) {
        std::vector<const Vec3*> ring;
        for (const std::uint64_t t : body.loops[l].trims) {
            const BrepTrim& trim = body.trims[t];
            // Polygon sides only: no curve, and no key but a side's (its top bit set).
            if (trim.space_curve || !trim.point_list || (trim.edge && (*trim.edge >> 63) == 0))
                return PlaneFit::None;
            for (const Vec3& p : body.point_lists[*trim.point_list]) ring.push_back(&p);
        }
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Vec3& a = *ring[i];
            const Vec3& b = *ring[(i + 1) % ring.size()];
            normal = normal + Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x),
                                   (a.x - b.x) * (a.y + b.y)};
            sum = sum + a;
            ++count;
        }
        points.insert(points.end(), ring.begin(), ring.end());
    }
    const double area2 = length(normal);
    if (count < 3 || !(area2 > 0.0) || !std::isfinite(area2)) return PlaneFit::None;
    const Vec3 centre = sum / static_cast<double>(count);
    double extent = 0.0;
    double off_named = 0.0;
    const Vec3 z = normal / area2;
    double off_fitted = 0.0;
    const Vec3 named_z = plane->frame.z_axis / length(plane->frame.z_axis);
    for (const Vec3* p : points) {
        extent = std::fmax(extent, distance(*p, centre));
        off_named = std::fmax(off_named, std::fabs(dot(*p - plane->frame.origin, named_z)));
        off_fitted = std::fmax(off_fitted, std::fabs(dot(*p - centre, z)));
    }
    if (!(off_named > 1e-6 * extent) || !(off_fitted < off_named)) {
        const bool against = dot(named_z, z) * (face.reversed ? -1.0 : 1.0) < 0.0;
        return against ? PlaneFit::OnPlaneAgainst : PlaneFit::None;
    }
    const Vec3 facing = face.reversed ? -z : z;
    Vec3 x = plane->frame.x_axis - facing * dot(plane->frame.x_axis, facing);
    if (!(length(x) > 1e-9 * length(plane->frame.x_axis))) {
        x = std::fabs(facing.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
        x = x - facing * dot(x, facing);
    }
    x = x / length(x);
    plane->frame = Frame{centre, x, cross(facing, x), facing};
    return PlaneFit::Fitted;
}

double characteristic_size_of(const TrimmedBrep& body) {
    double size = -std::numeric_limits<double>::infinity();
    Vec3 lo{kFacesInf, kFacesInf, kFacesInf};
    Vec3 hi{-kFacesInf, -kFacesInf, -kFacesInf};
    bool any = false;
    const auto take = [&](const Vec3& p) {
        if (!std::isnan(p.x)) lo.x = std::fmin(lo.x, p.x), hi.x = std::fmax(hi.x, p.x);
        if (!std::isnan(p.y)) lo.y = std::fmin(lo.y, p.y), hi.y = std::fmax(hi.y, p.y);
        if (!std::isnan(p.z)) lo.z = std::fmin(lo.z, p.z), hi.z = std::fmax(hi.z, p.z);
    };
    for (const auto& list : body.point_lists) {
        any = true;
        for (const Vec3& p : list) take(p);
    }
    if (any) size = std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    if (size > 0.0 && std::isfinite(size)) return size;
    lo = {kFacesInf, kFacesInf, kFacesInf};
    hi = {-kFacesInf, -kFacesInf, -kFacesInf};
    bool sampled = false;
    for (const auto& surface : body.surfaces) {
        if (!surface) continue;
        const SurfaceDomain d = surface_domain(*surface);
        for (int i = 0; i <= 3; ++i) {
            for (int j = 0; j <= 3; ++j) {
                take(surface_point(*surface, d.u0 + (i * (d.u1 - d.u0)) / 3,
                                   d.v0 + (j * (d.v1 - d.v0)) / 3));
                sampled = true;
            }
        }
    }
    if (sampled) {
        const double s = std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
        if (s > 0.0 && std::isfinite(s)) return s;
    }
    return size;
}

}  // namespace

void collect_face_records(const EntityArena& arena, std::uint64_t item, const Transform& placement,
                          std::uint32_t depth, std::vector<FaceRecord>& out) {
    FaceWalk walk{arena, {}, 0, {}, {}};
    walk_records(walk, item, placement, depth, 0, WalkUnits{}, out);
}

void collect_representation_face_records(const EntityArena& arena, std::uint64_t representation,
                                         std::uint64_t item, std::vector<FaceRecord>& out) {
    const auto rep = arena_resolve_id(arena, representation);
    if (!rep) return;
    const RepresentationUnits units = representation_units(arena, *rep);
    FaceWalk walk{arena, {}, 0, {}, {}};
    const Transform start =
        units.length_scale == 1.0 ? Transform::identity() : scale_transform(units.length_scale);
    walk_records(walk, item, start, 0, 0, WalkUnits{units.length_scale, units.angle_factor}, out);
}

std::vector<std::uint64_t> collect_face_ids(const EntityArena& arena, std::uint64_t item) {
    FaceWalk walk{arena, {}, 0, {}, {}};
    std::vector<OrientedFaceId> faces;
    walk_face_ids(walk, item, false, 0, 0, faces);
    std::vector<std::uint64_t> ids;
    ids.reserve(faces.size());
    for (const OrientedFaceId& f : faces) ids.push_back(f.face);
    return ids;
}

std::optional<Curve> trim_space_curve(std::optional<Curve> curve) {
    for (std::uint32_t guard = 0; curve && guard < kCurveNestingLimit + 1; ++guard) {
        auto& kind = curve->kind;
        if (std::holds_alternative<Curve::Line>(kind) ||
            std::holds_alternative<Curve::Circle>(kind) ||
            std::holds_alternative<Curve::Ellipse>(kind) ||
            std::holds_alternative<Curve::Parabola>(kind) ||
            std::holds_alternative<Curve::Hyperbola>(kind)) {
            return curve;
        }
        if (const auto* n = std::get_if<Curve::Nurbs>(&kind)) {
            if (nurbs_curve_is_valid(n->curve)) return curve;
            return std::nullopt;
        }
        if (auto* t = std::get_if<Curve::Trimmed>(&kind)) {
            if (t->basis.get() == nullptr) return std::nullopt;
            Curve basis = std::move(*t->basis.get());
            curve = std::move(basis);
            continue;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<OrientedEdgeStep> next_oriented_edge(ValueSpan values, std::size_t& cursor,
                                                   EntityRef owner, bool& failed) {
    while (cursor < values.size()) {
        const auto element = value_ref(owner, values[cursor++]);
        if (!element) continue;
        const StepValue edge = instance_attr(*element, "edge_element");
        if (!edge.is(StepValue::Reference)) {
            failed = true;
            return std::nullopt;
        }
        return OrientedEdgeStep{edge.reference_name(), !attr_is_false(*element, "orientation")};
    }
    return std::nullopt;
}

namespace faces_detail {

std::array<std::uint64_t, 12> transform_bits(const Transform& t) {
    const double v[12] = {t.x.x, t.x.y, t.x.z, t.y.x, t.y.y, t.y.z,
                          t.z.x, t.z.y, t.z.z, t.origin.x, t.origin.y, t.origin.z};
    std::array<std::uint64_t, 12> bits{};
    static_assert(sizeof v == sizeof bits);
    std::memcpy(bits.data(), v, sizeof v);
    return bits;
}

// Edges of the first placement keep their instance names; every further copy of an edge gets
// a key of its own above all of them, remembered with the edge it copies.
void split_copied_edges(FacesBrep& out, const std::vector<std::uint64_t>& trim_copy) {
    std::uint64_t next = 0;
    bool copies = false;
    for (std::size_t i = 0; i < out.body.trims.size(); ++i) {
        const auto& edge = out.body.trims[i].edge;
        if (edge) next = std::max(next, *edge);
        copies = copies || (i < trim_copy.size() && trim_copy[i] != 0);
    }
    if (!copies) return;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> keys;
    for (std::size_t i = 0; i < out.body.trims.size() && i < trim_copy.size(); ++i) {
        auto& edge = out.body.trims[i].edge;
        if (!edge || trim_copy[i] == 0) continue;
        const auto [it, made] = keys.try_emplace({*edge, trim_copy[i]}, 0);
        if (made) {
            it->second = ++next;
            out.edge_entities.emplace(it->second, *edge);
        }
        edge = it->second;
    }
}

}  // namespace faces_detail

FacesBrep faces_to_brep(const EntityArena& arena, std::span<const FaceRecord> records) {
    TrimmedBrep body = trimmed_brep_new();
    body.curves_complete = 1;
    body.loops_oriented = 1;
    const bool why = platform::env_var("QUILLMONT_SURFACE_WHY").has_value();
    std::optional<double> file_angle;
    // Which copy of the walk's placements each trim was made under: the same edge placed twice
    // is two edges, so that the two copies never share their locked points.
    std::map<std::array<std::uint64_t, 12>, std::uint64_t> placement_copies;
    std::vector<std::uint64_t> trim_copy;
    EdgeCurveCache edge_cache;
    EdgeCurveShare curve_share;
    std::unordered_set<std::uint32_t> fitted_planes;
    std::vector<std::pair<std::size_t, std::uint32_t>> against_planes;
    for (const FaceRecord& record : records) {
        const std::uint64_t copy =
            placement_copies.try_emplace(faces_detail::transform_bits(record.placement),
                                         placement_copies.size())
                .first->second;
        struct CopyOfTrims {
            std::vector<std::uint64_t>& out;
            const TrimmedBrep& body;
            std::uint64_t copy;
            ~CopyOfTrims() { out.resize(body.trims.size(), copy); }
        } mark{trim_copy, body, copy};
        BrepFace face;
        const auto resolved = resolve_oriented_face(arena, record.face);
        if (!resolved) {
            body.faces.push_back(std::move(face));
            continue;
        }
        const EntityRef entity = resolved->face;
        std::optional<EntityRef> surface_entity = instance_attr_ref(entity, "face_geometry");
        if (!surface_entity) surface_entity = instance_attr_ref(entity, "basis_surface");
        const bool bare = !surface_entity;
        if (bare) surface_entity = entity;
        if (!record.angle_factor && !file_angle) file_angle = file_plane_angle_factor(arena);
        const double angle = record.angle_factor ? *record.angle_factor : *file_angle;
        SurfaceResult surface =
            convert_face_surface(arena, *surface_entity, record.placement, angle);
        if (!surface) {
            if (why)
                std::fprintf(stderr, "[surface-why] face surface not a shape: %.*s\n",
                             static_cast<int>(surface.error().text.size()),
                             surface.error().text.data());
            brep_note_skipped(body, std::string(surface.error().text));
        }
        const bool same_sense = !attr_is_false(entity, "same_sense");
        face.reversed =
            static_cast<std::uint8_t>((!same_sense) != (resolved->reversed != record.flipped));
        if (surface) {
            face.surface = body.surfaces.size();
            body.surfaces.push_back(std::move(*surface));
            const Surface& placed = *body.surfaces.back();
            if (bare) {
                append_domain_loop(body, face, placed);
            } else {
                curve_share.copy = copy;
                curve_share.angle_factor = angle;
                append_bound_loops(arena, body, face, entity, record, angle, edge_cache,
                                   curve_share);
                const PlaneFit fit = fit_plane_to_polygons(body, face);
                if (fit == PlaneFit::Fitted) fitted_planes.insert(surface_entity->index);
                if (fit == PlaneFit::OnPlaneAgainst)
                    against_planes.emplace_back(body.faces.size(), surface_entity->index);
            }
        }
        body.faces.push_back(std::move(face));
    }
    for (const auto& [f, plane] : against_planes) {
        if (fitted_planes.contains(plane)) body.faces[f].reversed ^= 1;
    }
    const double size = characteristic_size_of(body);
    FacesBrep out{std::move(body), size, {}};
    faces_detail::split_copied_edges(out, trim_copy);
    // The body lives while it is meshed, the peak of an open: its lists lose the slack they
    // grew with.
    TrimmedBrep& b = out.body;
    b.point_lists.shrink_to_fit();
    b.space_curves.shrink_to_fit();
    b.surfaces.shrink_to_fit();
    b.trims.shrink_to_fit();
    b.loops.shrink_to_fit();
    b.faces.shrink_to_fit();
    return out;
}

}  // namespace quillmont::step
