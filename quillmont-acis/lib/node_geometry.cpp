/*
 * Makes drawable geometry from SAT wires and lumps. A wire is walked coedge by coedge and turned
 * into Bezier segments at once, in two passes, because the fitting tolerance depends on the size
 * of the whole wire. A lump's body is only measured here; meshing, estimating and patch making
 * wait in closures that share the body and run when called.
 */
#include "quillmont-acis/lib/node_geometry.hpp"

#include "quillmont-acis/convert/brep.hpp"
#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont-brep/body_estimate.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/edge_beziers.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont/curve_beziers.hpp"
#include "quillmont/flatten.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace quillmont::acis {

namespace {

// Grows a box over points, never letting a NaN coordinate in.
struct Extent {
    // Starts inverted, so the first point sets both corners and an empty box has size minus
    // infinity. Callers therefore test that size() is finite and positive before using it. hi is
    // built from lo, which must stay declared first.
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi{-lo.x, -lo.y, -lo.z};
    void add(const Vec3& p) {
        // fmin and fmax return the other operand when one is NaN, which std::min and std::max do
        // not guarantee.
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    double size() const { return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}); }
};

struct WireEdgeSample {
    std::vector<Vec3> polyline;
    Curve curve;
    bool closed = false;
};

}  // namespace

// Returns the segments in chain order, or none if the record is not a wire. A coedge without a
// usable curve or end points is left out and the walk goes on.
std::vector<BezierSegment> sat_wire_segments(const SatModel& model, std::uint64_t wire,
                                             SatConversionBudget& budget) {
    std::vector<WireEdgeSample> samples;
    const auto* w = sat_entity_at<SatEntity::Wire>(model, wire);
    std::unordered_set<std::uint64_t> seen;
    for (SatPointer at = w ? w->first_coedge : SatPointer{}; at;) {
        const auto* coedge = sat_entity_at<SatEntity::Coedge>(model, at);
        // A closed wire leads back to its first coedge; the set ends the walk there, and also in
        // any other loop.
        if (!coedge || !seen.insert(*at).second) break;
        // Advances before the checks below, so that their continue moves on to the next coedge.
        at = coedge->next_coedge;
        // A coedge is paid for before its edge is examined, so one that is then skipped costs a
        // trim too. With none left, the edges gathered so far are kept.
        if (budget.trims_left == 0) break;
        --budget.trims_left;
        const auto* edge = sat_entity_at<SatEntity::Edge>(model, coedge->edge);
        if (!edge || !edge->curve || *edge->curve >= model.geometry.size()) continue;
        const auto* curve = std::get_if<SatCurve>(&model.geometry[*edge->curve]);
        const auto s = sat_vertex_point(model, edge->start_vertex);
        const auto e = sat_vertex_point(model, edge->end_vertex);
        if (!curve || !s || !e) continue;
        WireEdgeSample sample{{}, sat_edge_curve(*curve, *s, *e), false};
        const Vec3& from = coedge->reversed ? *e : *s;
        const Vec3& to = coedge->reversed ? *s : *e;
        // The coedge's flag alone swaps the ends; the last argument is true when neither or both
        // of the flags are set.
        sample.polyline = flatten_curve(sample.curve, from, to, coedge->reversed == edge->reversed);
        // The limit grows with the distance from the origin: for ends 1000 units away it is about
        // 2e-6. The added 1.0 keeps it above zero for ends at the origin.
        sample.closed = edge->start_vertex == edge->end_vertex ||
                        length(*s - *e) <= 1e-9 * (length(*s) + length(*e) + 1.0);
        samples.push_back(std::move(sample));
    }
    Extent extent;
    for (const auto& sample : samples) {
        for (const Vec3& p : sample.polyline) extent.add(p);
    }
    const double size = extent.size();
    // A wire 250 units across gets 0.025. The fixed value serves a wire without points or with all
    // of them in one place.
    const double tolerance = std::isfinite(size) && size > 0 ? size * 1e-4 : 1e-4;
    std::vector<BezierSegment> out;
    for (const auto& sample : samples) {
        std::vector<BezierSegment> piece;
        if (sample.closed) {
            // A closed edge takes its whole curve, since coinciding ends mark no stretch of it.
            piece = curve_to_beziers_tol(sample.curve, tolerance);
        } else if (sample.polyline.size() >= 2) {
            piece = edge_curve_beziers(sample.curve, sample.polyline, tolerance);
        }
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

// The result is finite and positive whatever the body holds, so the detail settings derived from
// it have a usable scale.
double lump_size(const TrimmedBrep& body) {
    Extent extent;
    for (const auto& list : body.point_lists) {
        for (const Vec3& p : list) extent.add(p);
    }
    double size = extent.size();
    if (std::isfinite(size) && size > 0) return size;
    size = brep_characteristic_size(body);
    return std::isfinite(size) && size > 0 ? size : 1.0;
}

void paint_face_colours(Mesh& mesh, const std::vector<std::uint32_t>& face_triangle_counts,
                        const std::vector<FaceColour>& colours) {
    // Without any face colour mesh.colors is left as it was.
    if (std::none_of(colours.begin(), colours.end(),
                     [](const FaceColour& c) { return c.present != 0; }))
        return;
    mesh.colors.assign(mesh.positions.size(), Rgba{1.0f, 1.0f, 1.0f, 1.0f});
    std::uint64_t first = 0;
    const std::size_t faces = std::min(face_triangle_counts.size(), colours.size());
    for (std::size_t j = 0; j < faces; ++j) {
        // Triangles lie face after face: with counts 2 and 3, the second face owns indices 6 to
        // 14. A vertex shared by two coloured faces keeps the later colour.
        const std::uint64_t n = face_triangle_counts[j];
        if (colours[j].present) {
            const Rgba rgba{colours[j].red, colours[j].green, colours[j].blue, colours[j].alpha};
            const std::uint64_t end = std::min<std::uint64_t>(3 * (first + n), mesh.indices.size());
            for (std::uint64_t k = 3 * first; k < end; ++k) {
                if (mesh.indices[k] < mesh.colors.size()) mesh.colors[mesh.indices[k]] = rgba;
            }
        }
        // Uncoloured faces must be counted too, or the faces after them would paint the wrong
        // triangles.
        first += n;
    }
}

// Fixes the tolerances now and leaves the heavy work to the closures. Each holds its own
// SharedBrep, so none depends on the model or on this call's locals.
LumpProviders make_lump_providers(SharedBrep body, std::vector<FaceColour> colours) {
    const double s = lump_size(*body);
    const double t = tolerance_for_detail(0.5f, s);
    const double m = max_size_for_detail(0.3f, s);
    const double mesh_tolerance = std::max(t, 1e-9);
    LumpProviders out;
    out.brep = [body]() -> std::optional<SceneBrep> { return scene_brep_of(body); };
    out.estimator = [body, t, m]() -> std::optional<std::uint64_t> {
        return brep_triangle_estimate(*body, t, m);
    };
    // Leaves its captures unchanged, so it can run more than once. Moving the mesh out of meshed
    // does not touch the triangle counts, which the painting still needs.
    out.builder = [body, colours = std::move(colours), mesh_tolerance, m]() {
        BrepFacesMesh meshed =
            mesh_trimmed_brep_faces(*body, {.tolerance = mesh_tolerance, .max_edge = m});
        NodeBuild build;
        build.mesh = std::move(meshed.mesh);
        paint_face_colours(build.mesh, meshed.face_triangle_counts, colours);
        build.edge_polylines = std::move(meshed.edge_polylines);
        build.edge_beziers = brep_edge_beziers(*body, mesh_tolerance);
        for (const FaceMeshDiagnostic& d : meshed.diagnostics) build.diagnostics.push_back(d.cause);
        return build;
    };
    out.patches = [body, mesh_tolerance]() { return brep_to_gpu_patches(*body, mesh_tolerance); };
    return out;
}

}  // namespace quillmont::acis
