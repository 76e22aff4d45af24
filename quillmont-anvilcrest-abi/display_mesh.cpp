/*
 * Meshes a solid for display, keeps the result in the solid, and answers box and edge colour
 * questions from it. display_mesh looks in solid.caches.meshes first; on a miss it tessellates the
 * body, flattens the edge polylines, colours them and stores the finished mesh. Polylines are tied
 * to edges by position: solid_edge_probes builds one probe per solid edge, and nearest_edge picks
 * the probe closest to a sample point. The box functions go through the same cache, so asking for
 * a box also makes, or reuses, the mesh at that tolerance.
 */
#include "quillmont-anvilcrest-abi/display_mesh.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/edges.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont/curve_to_nurbs.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {

double model_size(const TrimmedBrep& body) {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    for (const BrepTrim& t : body.trims) {
        const auto* points = brep_point_list(body, t.point_list);
        if (points == nullptr) continue;
        for (const Vec3& p : *points) {
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
    }
    const double size = std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    // Without points the difference is -inf, and coinciding points give 0; both fail here and take
    // the fallback. A flat 10 by 4 by 0 box still gives 10.
    if (size > 0.0 && std::isfinite(size)) return size;
    return brep_characteristic_size(body);
}

namespace display_mesh_detail {

// Exactly 2^32 - 1 still passes. Past that it throws instead of returning an AbiResult error.
std::uint32_t count32(std::size_t n) {
    if (n > 0xFFFFFFFFu) throw InternalFault("display mesh: more than 2^32 - 1 entries");
    return static_cast<std::uint32_t>(n);
}

// edge_colours may hold empty slots, so its size alone does not tell whether any edge is coloured.
// False lets display_mesh skip the probes and leave polyline_colours empty.
bool has_edge_colours(const AbiSolid& solid) {
    if (solid.edge_colour) return true;
    for (const auto& c : solid.edge_colours) {
        if (c) return true;
    }
    return false;
}

}  // namespace display_mesh_detail

using namespace display_mesh_detail;

EdgeProbe make_edge_probe(const SolidEdge& edge) {
    EdgeProbe probe;
    probe.box_min = {INFINITY, INFINITY, INFINITY};
    probe.box_max = {-INFINITY, -INFINITY, -INFINITY};
    double longest = 0.0;
    for (const EdgeSpan& s : edge.spans) {
        for (const Vec3& p : {s.start, s.end}) {
            probe.box_min = {std::fmin(probe.box_min.x, p.x), std::fmin(probe.box_min.y, p.y),
                             std::fmin(probe.box_min.z, p.z)};
            probe.box_max = {std::fmax(probe.box_max.x, p.x), std::fmax(probe.box_max.y, p.y),
                             std::fmax(probe.box_max.z, p.z)};
        }
        longest = std::fmax(longest, distance(s.start, s.end));
    }
    // The box is built from span ends only, so a curved edge can leave it. A half circle of radius
    // 1 held as one span has a chord of 2, which gives a reach of 1, just its bow.
    probe.reach = 0.5 * longest;
    if (std::optional<NurbsCurve> nurbs = curve_to_nurbs(edge.carrier);
        nurbs && nurbs_curve_is_valid(*nurbs)) {
        // Lines and conics come cut to the edge; a NURBS carrier may run past it.
        const auto [t0, t1] = std::holds_alternative<Curve::Nurbs>(curve_basis(edge.carrier).kind)
                                  ? nurbs_range_of_spans(*nurbs, edge.spans)
                                  : nurbs_curve_domain(*nurbs);
        // A range that cannot be clamped into falls back on the spans.
        if (t0 <= t1) {
            // nurbs_range_of_spans returns t0 > t1 for an edge that wraps through the closing
            // point of its carrier. Such an edge skips this branch and is measured by its straight
            // spans.
            probe.shape = EdgeProbe::Exact{std::move(*nurbs), t0, t1};
            return probe;
        }
    }
    EdgeProbe::Pieces pieces;
    pieces.numbers.reserve(6 * edge.spans.size());
    for (const EdgeSpan& s : edge.spans) {
        pieces.numbers.insert(pieces.numbers.end(),
                              {s.start.x, s.start.y, s.start.z, s.end.x, s.end.y, s.end.z});
    }
    probe.shape = std::move(pieces);
    return probe;
}

// The index in this list is also the index into solid.edge_colours, so the order must stay that of
// solid_edges_of.
std::vector<EdgeProbe> solid_edge_probes(const TrimmedBrep& body) {
    std::vector<EdgeProbe> probes;
    for (const SolidEdge& e : solid_edges_of(body)) probes.push_back(make_edge_probe(e));
    return probes;
}

std::optional<double> edge_probe_distance(const Vec3& point, const EdgeProbe& probe, double slack) {
    double d = INFINITY;
    if (const auto* exact = std::get_if<EdgeProbe::Exact>(&probe.shape)) {
        // The closest parameter is searched on the whole carrier, then clamped, so a point beyond
        // the edge is measured to the edge's end and not to the unused part of the curve.
        const double t = std::fmax(
            exact->t0, std::fmin(exact->t1, nurbs_curve_closest_param(exact->curve, point)));
        d = distance(point, nurbs_curve_point(exact->curve, t));
    } else {
        const std::vector<double>& s = std::get<EdgeProbe::Pieces>(probe.shape).numbers;
        for (std::size_t k = 0; k + 6 <= s.size(); k += 6) {
            d = std::fmin(d, distance_to_segment(point, {s[k], s[k + 1], s[k + 2]},
                                                 {s[k + 3], s[k + 4], s[k + 5]}));
        }
    }
    // A NaN distance fails this comparison too and comes back as none.
    if (d <= slack) return d;
    return std::nullopt;
}

std::optional<EdgeHit> nearest_edge(const Vec3& point, std::span<const std::vector<EdgeProbe>> sets,
                                    double slack) {
    for (std::size_t k = 0; k < sets.size(); ++k) {
        std::optional<EdgeHit> best;
        double best_d = 0.0;
        for (std::size_t e = 0; e < sets[k].size(); ++e) {
            const EdgeProbe& probe = sets[k][e];
            // The box test spares far edges the costly curve search. With a reach of 1 and a slack
            // of 0.1 the box grows by 1.1 on each side: the bow of the edge plus the distance
            // still accepted.
            const double w = probe.reach + slack;
            // Written so that a NaN coordinate fails the test.
            if (!(point.x >= probe.box_min.x - w && point.x <= probe.box_max.x + w &&
                  point.y >= probe.box_min.y - w && point.y <= probe.box_max.y + w &&
                  point.z >= probe.box_min.z - w && point.z <= probe.box_max.z + w))
                continue;
            const std::optional<double> d = edge_probe_distance(point, probe, slack);
            if (d && (!best || *d < best_d)) {
                best = EdgeHit{k, e};
                best_d = *d;
            }
        }
        if (best) return best;
    }
    return std::nullopt;
}

// The returned pointer is borrowed from the solid's cache. Each mesh sits behind its own smart
// pointer, so adding another tolerance later does not move it.
AbiResult<const DisplayMesh*> display_mesh(AbiSolid& solid, double tolerance, std::string_view op) {
    // Negated so that a NaN tolerance is refused as well.
    if (!(tolerance > 0.0 && std::isfinite(tolerance))) {
        return abi_error(fmt::format("{}: tolerance must be positive and finite", op));
    }
    // Tolerances are compared exactly: 0.1 and 0.1000001 make two cached meshes.
    for (const auto& m : solid.caches.meshes) {
        if (m->tolerance == tolerance) return m.get();
    }
    const TrimmedBrep& body = *solid.body;
    BrepFacesMesh meshed =
        mesh_trimmed_brep_faces(body, {.tolerance = tolerance, .filler_only = true});
    // An empty mesh of a body with faces would pass for a mesh of nothing.
    if (meshed.mesh.indices.empty() && !body.faces.empty()) {
        if (!meshed.diagnostics.empty())
            return abi_error(fmt::format("{}: {}", op, meshed.diagnostics.front().cause));
        return abi_error(
            fmt::format("{}: the solid meshes into no triangles at tolerance {}", op, tolerance));
    }
    auto out = std::make_unique<DisplayMesh>();
    out->tolerance = tolerance;
    // Starts count points, not floats, and have one entry more than there are polylines. Lines of
    // 2 and 3 points give 0, 2, 5, so line k runs from edge_starts[k] up to edge_starts[k + 1].
    out->edge_starts.push_back(0);
    std::size_t stored = 0;
    for (const auto& line : meshed.edge_polylines) {
        for (const Vec3& p : line) {
            out->edge_points.push_back(static_cast<float>(p.x));
            out->edge_points.push_back(static_cast<float>(p.y));
            out->edge_points.push_back(static_cast<float>(p.z));
        }
        stored += line.size();
        out->edge_starts.push_back(count32(stored));
    }
    if (has_edge_colours(solid)) {
        // The slack follows the size of the model: a size of 100 gives 4 * 0.02 = 0.08, and a tiny
        // body still gets 4e-9.
        const double slack = 4.0 * std::fmax(2e-4 * std::fmax(model_size(body), 0.0), 1e-9);
        const std::vector<EdgeProbe> probes = solid_edge_probes(body);
        for (const auto& line : meshed.edge_polylines) {
            std::array<double, 3> colour{-1.0, -1.0, -1.0};
            if (!line.empty()) {
                // End points may be shared with neighbouring edges and would match any of them.
                // Two points leave only the midpoint; three or more have an inner point at size /
                // 2, such as index 1 of 3.
                const Vec3 sample =
                    line.size() == 2 ? midpoint(line[0], line[1]) : line[line.size() / 2];
                if (const auto hit = nearest_edge(sample, {&probes, 1}, slack)) {
                    std::optional<Rgb> c;
                    if (hit->edge < solid.edge_colours.size() && solid.edge_colours[hit->edge])
                        c = solid.edge_colours[hit->edge];
                    // The edge's own colour wins over the colour for all edges. edge_colours may
                    // be shorter than the edge list, hence the bounds test. A polyline near no
                    // edge keeps -1 even when the solid has an edge colour.
                    if (!c) c = solid.edge_colour;
                    if (c) colour = {c->r, c->g, c->b};
                }
            }
            out->polyline_colours.insert(out->polyline_colours.end(), colour.begin(), colour.end());
        }
    }
    Mesh& mesh = meshed.mesh;
    // Called only for its throw: the triangles address vertices with 32-bit indices.
    count32(mesh.positions.size());
    out->positions32.reserve(mesh.positions.size() * 3);
    for (const Vec3& p : mesh.positions) {
        out->positions32.insert(
            out->positions32.end(),
            {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
    out->normals32.reserve(mesh.normals.size() * 3);
    for (const Vec3& n : mesh.normals) {
        out->normals32.insert(
            out->normals32.end(),
            {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
    }
    // The moves empty the source mesh, so they must stay after the float copies above.
    out->positions64 = std::move(mesh.positions);
    out->normals64 = std::move(mesh.normals);
    out->triangles = std::move(mesh.indices);
    out->face_triangle_counts = std::move(meshed.face_triangle_counts);
    // Guarantees one count per face of the body, with 0 for faces the mesher did not report at the
    // end.
    out->face_triangle_counts.resize(body.faces.size(), 0);
    // Only a finished mesh is stored, so a request that failed is meshed again next time.
    solid.caches.meshes.push_back(std::move(out));
    return solid.caches.meshes.back().get();
}

namespace display_mesh_detail {

// Folds the vertices of the cached mesh into a box; read chooses the float or the double
// coordinates. A body without faces has no vertices and returns the inverted box, +inf to -inf, as
// a success.
template <class Read>
AbiResult<Box> bounds_of(AbiSolid& solid, double tolerance, std::string_view op, Read read) {
    auto mesh = display_mesh(solid, tolerance, op);
    if (!mesh) return tl::unexpected(mesh.error());
    Box box{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    const std::size_t n = (*mesh)->positions64.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::array<double, 3> p = read(**mesh, i);
        for (int k = 0; k < 3; ++k) {
            box.min[k] = std::fmin(box.min[k], p[k]);
            box.max[k] = std::fmax(box.max[k], p[k]);
        }
    }
    return box;
}

}  // namespace display_mesh_detail

// Uses the float positions, so the box fits the float array handed out. It can differ slightly
// from abi_bounds64, since a double 0.1 becomes about 0.1000000015 as a float.
AbiResult<Box> abi_bounds(AbiSolid& solid, double tolerance) {
    return bounds_of(solid, tolerance, "bounds", [](const DisplayMesh& m, std::size_t i) {
        return std::array<double, 3>{m.positions32[3 * i], m.positions32[3 * i + 1],
                                     m.positions32[3 * i + 2]};
    });
}

AbiResult<Box> abi_bounds64(AbiSolid& solid, double tolerance) {
    return bounds_of(solid, tolerance, "bounds64", [](const DisplayMesh& m, std::size_t i) {
        const Vec3& p = m.positions64[i];
        return std::array<double, 3>{p.x, p.y, p.z};
    });
}

}  // namespace quillmont::anvilcrest
