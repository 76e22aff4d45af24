#include "quillmont-ifc/geometry/extruded_solid.hpp"

#include <cmath>
#include <optional>
#include <string_view>

#include "quillmont-extrusion/extrusion_brep.hpp"
#include "quillmont-extrusion/extrusion_lines.hpp"
#include "quillmont-extrusion/extrusion_mesh.hpp"
#include "quillmont-ifc/geometry/face_records.hpp"
#include "quillmont-ifc/geometry/item_outputs.hpp"
#include "quillmont-ifc/profile/profiles.hpp"
#include "quillmont-ifc/structure/placement.hpp"

namespace quillmont::ifc {

namespace {

// An exact body has a side face per profile segment; past this many the body (a million faces
// of a million-point polyline took 16 s and 2.6 GB) is not built, and the element keeps its mesh.
constexpr std::size_t kMaxExactProfileSegments = 65536;

std::size_t profile_segments(const IfcProfileOutline& profile) {
    std::size_t n =
        profile.outer_beziers.empty() ? profile.outer.size() : profile.outer_beziers.size();
    for (const auto& h : profile.holes) n += h.size();
    for (const auto& h : profile.inner_beziers) n += h.size();
    return n;
}

// A polygonal profile swept straight: flat side quads into the mesh and the two caps as planar
// polygons, triangulated with the element's other polygons when its mesh is first asked for.
// The same solid the general extrusion mesher makes, without sampling straight segments as
// curves.
void push_prism(IfcItemContext& context, const IfcProfileOutline& profile, const Transform& frame,
                const Vec3& vector, const Transform& placement) {
    IfcItemCollector& out = context.collector;
    const Transform to_element = compose_transforms(placement, frame);
    const Vec3 local_vector = [&] {
        // The vector in the frame's own coordinates (the frame is orthonormal).
        return Vec3{dot(vector, frame.x), dot(vector, frame.y), dot(vector, frame.z)};
    }();
    const bool upward = local_vector.z >= 0.0;
    Mesh sides;
    const auto ring_sides = [&](const std::vector<Vec3>& ring) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Vec3 a = ring[i];
            const Vec3 b = ring[(i + 1) % ring.size()];
            const Vec3 c = b + local_vector;
            const Vec3 d = a + local_vector;
            if (upward) {
                mesh_push_facet(sides, a, b, c);
                mesh_push_facet(sides, a, c, d);
            } else {
                mesh_push_facet(sides, a, c, b);
                mesh_push_facet(sides, a, d, c);
            }
        }
    };
    ring_sides(profile.outer);
    for (const auto& h : profile.holes) ring_sides(h);
    mesh_transform(sides, to_element);
    append_element_mesh(out.mesh, std::move(sides));
    const auto cap = [&](const Vec3& offset, const Vec3& normal) {
        PlanarPolygon p;
        p.normal = normal;
        for (const Vec3& q : profile.outer) p.outer.push_back(q + offset);
        for (const auto& h : profile.holes) {
            std::vector<Vec3> ring;
            ring.reserve(h.size());
            for (const Vec3& q : h) ring.push_back(q + offset);
            p.holes.push_back(std::move(ring));
        }
        push_item_polygon(context, std::move(p), to_element);
    };
    cap({0.0, 0.0, 0.0}, {0.0, 0.0, upward ? -1.0 : 1.0});
    cap(local_vector, {0.0, 0.0, upward ? 1.0 : -1.0});
    // The outline: each ring at both ends and a line along the extrusion through every point.
    std::vector<std::vector<Vec3>> lines;
    const auto ring_lines = [&](const std::vector<Vec3>& ring) {
        std::vector<Vec3> start(ring), end;
        start.push_back(ring.front());
        for (const Vec3& q : start) end.push_back(q + local_vector);
        for (const Vec3& q : ring) lines.push_back({q, q + local_vector});
        lines.push_back(std::move(start));
        lines.push_back(std::move(end));
    };
    ring_lines(profile.outer);
    for (const auto& h : profile.holes) ring_lines(h);
    push_polyline_pairs(out.line_segments, lines, to_element);
}

extrusion::ProfileRing ring_segments(const std::vector<Vec3>& ring) {
    std::vector<Point2> points;
    points.reserve(ring.size());
    for (const Vec3& p : ring) points.push_back({p.x, p.y});
    return extrusion::polygon_to_cubic_segments(points);
}

// The extrusion's faces made to share their edges: each side face runs along its segment's
// sampled points at the bottom and back along the same points moved by the vector at the top,
// so its four corners are profile vertices at both ends; the caps are cut at those corners.
void share_extrusion_edges(TrimmedBrep& body, const Vec3& vector) {
    const double tolerance = edge_weld_tolerance(body);
    EdgeCorners corners;
    for (const BrepFace& face : body.faces) {
        if (face.loops.size() != 1) continue;
        const BrepLoop* loop = brep_loop(body, face.loops[0]);
        if (loop == nullptr || loop->trims.size() != 1) continue;
        const BrepTrim* trim = brep_trim(body, loop->trims[0]);
        const std::vector<Vec3>* points =
            trim == nullptr ? nullptr : brep_point_list(body, trim->point_list);
        if (points == nullptr || points->size() < 4 || points->size() % 2 != 0) continue;
        const std::vector<Vec3>& p = *points;
        const std::size_t n = p.size() / 2;
        bool side = true;
        for (std::size_t i = 0; i < n && side; ++i)
            side = distance(p[2 * n - 1 - i], p[i] + vector) <= tolerance;
        if (!side) continue;
        corners.points.insert(corners.points.end(), {p[0], p[n - 1], p[n], p[2 * n - 1]});
    }
    share_polyline_edges(body, corners, tolerance);
}

// The extrusion's exact body, built in the solid's own frame and then carried by the item's
// placement, which may scale, mirror or shear; an extrusion that has no body leaves the element
// without exact geometry.
void push_extrusion_body(IfcItemContext& context, const IfcProfileOutline& profile,
                         const Transform& frame, const Vec3& vector, const Transform& placement) {
    extrusion::ExtrusionSpec spec;
    if (profile.outer_beziers.empty()) {
        spec.outer = ring_segments(profile.outer);
        for (const auto& h : profile.holes) spec.holes.push_back(ring_segments(h));
    } else {
        spec.outer = profile.outer_beziers;
        spec.holes = profile.inner_beziers;
    }
    spec.frame = frame;
    spec.vector = vector;
    std::optional<TrimmedBrep> body = extrusion::extrusion_to_brep(spec, 0.5f);
    if (body) share_extrusion_edges(*body, vector);
    if (body && !(placement == Transform::identity())) {
        body = place_body(*body, placement);
    }
    if (!body) {
        context.brep_pieces.reset();
        return;
    }
    BrepPiece piece;
    piece.body = std::move(*body);
    context.brep_pieces->push_back(std::move(piece));
}

// An extrusion's sweep in the solid's own frame: the extruded vector (Depth along
// ExtrudedDirection) and the Position that places it.
struct Sweep {
    Vec3 local;
    Transform position = Transform::identity();
};

// The warnings of a depth that is not a finite number and of a zero depth; the collector keeps
// them by view, so they are static texts.
struct DepthTexts {
    std::string_view not_finite;
    std::string_view zero;
    std::string_view negative;
};
constexpr DepthTexts kExtrudedDepth{
    "IfcExtrudedAreaSolid has a Depth that is not a finite number",
    "IfcExtrudedAreaSolid has zero Depth",
    "IfcExtrudedAreaSolid has a negative Depth; it is extruded against its ExtrudedDirection"};
constexpr DepthTexts kTaperedDepth{
    "IfcExtrudedAreaSolidTapered has a Depth that is not a finite number",
    "IfcExtrudedAreaSolidTapered has zero Depth",
    "IfcExtrudedAreaSolidTapered has a negative Depth; it is extruded against its "
    "ExtrudedDirection"};

// Empty, with its warning, when the depth is not a finite nonzero number (1.E400 reads as
// infinite: an extrusion along it would come out flat). A negative depth, which the type does
// not allow, is swept as written, against the direction, and said.
std::optional<Sweep> read_sweep(IfcItemContext& context, EntityRef item, const DepthTexts& texts) {
    IfcItemCollector& out = context.collector;
    const double depth = step::instance_attr_number(item, "Depth").value_or(0.0);
    if (std::isinf(depth) || std::isnan(depth)) {
        push_item_warning(out, item, texts.not_finite);
        return std::nullopt;
    }
    if (!(std::abs(depth) >= 1e-12)) {
        push_item_warning(out, item, texts.zero);
        return std::nullopt;
    }
    if (depth < 0.0) push_item_warning(out, item, texts.negative);
    Sweep sweep;
    sweep.local = {0.0, 0.0, depth};
    if (const StepValue d = step::instance_attr(item, "ExtrudedDirection");
        d.is(StepValue::Reference)) {
        if (const auto dir = direction_of(context.arena, d.reference_name()))
            sweep.local = *dir * depth;
    }
    if (const StepValue p = step::instance_attr(item, "Position"); p.is(StepValue::Reference))
        sweep.position = ifc_axis_placement(context.arena, p.reference_name());
    return sweep;
}

}  // namespace

void convert_extruded_area_solid(IfcItemContext& context, EntityRef item,
                                 const Transform& placement) {
    IfcItemCollector& out = context.collector;
    const StepValue area = step::instance_attr(item, "SweptArea");
    if (!area.is(StepValue::Reference)) {
        push_item_warning(out, item, "IfcExtrudedAreaSolid has no SweptArea");
        return;
    }
    const ProfileResult profile =
        build_ifc_profile(context.arena, area.reference_name(), context.settings);
    if (!profile) {
        if (const auto p = step::arena_resolve_id(context.arena, area.reference_name())) {
            push_item_warning(out, *p, profile.error());
        } else {
            out.warnings.push_back({std::string(), profile.error(), instance_name(item)});
        }
        return;
    }
    const auto sweep = read_sweep(context, item, kExtrudedDepth);
    if (!sweep) return;
    const Transform& position = sweep->position;
    const Vec3& local = sweep->local;

    // The extrusion is built in the solid's own orthonormal frame and then moved by the item's
    // placement as a whole, so that a scaled or sheared mapped-item operator moves positions as
    // points and normals by the inverse transpose.
    const Vec3 vector = transform_direction(position, local);
    if (context.brep_pieces) {
        if (profile_segments(*profile) > kMaxExactProfileSegments) {
            push_item_warning(out, item,
                              "IfcExtrudedAreaSolid profile has too many segments for an exact "
                              "body; the element has its mesh only");
            context.brep_pieces.reset();
        } else {
            push_extrusion_body(context, *profile, position, vector, placement);
        }
    }
    if (profile->outer_beziers.empty()) {
        push_prism(context, *profile, position, vector, placement);
        return;
    }
    extrusion::ExtrusionSpec spec;
    spec.outer = profile->outer_beziers;
    spec.holes = profile->inner_beziers;
    spec.frame = position;
    spec.vector = vector;
    Mesh mesh = extrusion::mesh_extrusion(spec, 0.5f);
    mesh_transform(mesh, placement);
    append_element_mesh(out.mesh, std::move(mesh));
    if (auto edges = extrusion::extrusion_edges(spec, 1))
        push_polyline_pairs(out.edge_segments, *edges, placement);
    push_polyline_pairs(out.line_segments, extrusion::extrusion_polylines(spec, 0.5f), placement);
}

void convert_tapered_extrusion(IfcItemContext& context, EntityRef item,
                               const Transform& placement) {
    IfcItemCollector& out = context.collector;
    const auto profile_of = [&](std::string_view name) -> std::optional<IfcProfileOutline> {
        const StepValue area = step::instance_attr(item, name);
        if (!area.is(StepValue::Reference)) {
            push_item_warning(out, item, "IfcExtrudedAreaSolidTapered lacks a profile");
            return std::nullopt;
        }
        ProfileResult profile =
            build_ifc_profile(context.arena, area.reference_name(), context.settings);
        if (!profile) {
            if (const auto p = step::arena_resolve_id(context.arena, area.reference_name())) {
                push_item_warning(out, *p, profile.error());
            } else {
                out.warnings.push_back({std::string(), profile.error(), instance_name(item)});
            }
            return std::nullopt;
        }
        return std::move(*profile);
    };
    const auto start = profile_of("SweptArea");
    if (!start) return;
    const auto end = profile_of("EndSweptArea");
    if (!end) return;
    bool same = start->outer.size() == end->outer.size() &&
                start->holes.size() == end->holes.size() && start->outer.size() >= 3;
    for (std::size_t h = 0; same && h < start->holes.size(); ++h)
        same = start->holes[h].size() == end->holes[h].size();
    if (!same) {
        push_item_warning(out, item,
                          "tapered extrusion not read: its two profiles' outlines differ");
        return;
    }
    const auto sweep = read_sweep(context, item, kTaperedDepth);
    if (!sweep) return;
    const Transform& frame = sweep->position;
    const Vec3& local = sweep->local;
    // Its exact body is not made: the element keeps its mesh alone.
    context.brep_pieces.reset();
    const Transform to_element = compose_transforms(placement, frame);
    const bool upward = local.z >= 0.0;
    Mesh sides;
    const auto ring_sides = [&](const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::size_t j = (i + 1) % a.size();
            const Vec3 p = a[i], q = a[j], r = b[j] + local, t = b[i] + local;
            if (upward) {
                mesh_push_facet(sides, p, q, r);
                mesh_push_facet(sides, p, r, t);
            } else {
                mesh_push_facet(sides, p, r, q);
                mesh_push_facet(sides, p, t, r);
            }
        }
    };
    ring_sides(start->outer, end->outer);
    for (std::size_t h = 0; h < start->holes.size(); ++h)
        ring_sides(start->holes[h], end->holes[h]);
    mesh_transform(sides, to_element);
    append_element_mesh(out.mesh, std::move(sides));
    const auto cap = [&](const IfcProfileOutline& o, const Vec3& offset, const Vec3& normal) {
        PlanarPolygon p;
        p.normal = normal;
        for (const Vec3& q : o.outer) p.outer.push_back(q + offset);
        for (const auto& h : o.holes) {
            std::vector<Vec3> ring;
            ring.reserve(h.size());
            for (const Vec3& q : h) ring.push_back(q + offset);
            p.holes.push_back(std::move(ring));
        }
        push_item_polygon(context, std::move(p), to_element);
    };
    cap(*start, {0.0, 0.0, 0.0}, {0.0, 0.0, upward ? -1.0 : 1.0});
    cap(*end, local, {0.0, 0.0, upward ? 1.0 : -1.0});
}

}  // namespace quillmont::ifc
