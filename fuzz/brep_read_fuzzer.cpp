// libFuzzer target: arbitrary bytes through the BRep text reader, then every body it hands out
// through the B-rep services that read bodies (manifold census, characteristic size, loops in
// the parameter plane, isocurves and edge Bezier segments), so a body that reads but breaks an
// invariant those services rely on shows too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/edge_beziers.hpp"
#include "quillmont-brep/isocurves.hpp"
#include "quillmont-brep/manifold.hpp"

using namespace quillmont;
using namespace quillmont::brep_file;

namespace {

// Tries three fixed parameters in each direction: both ends of the surface domain (k = 0 and 48)
// and one place inside it (k = 17). The returned count has no meaning of its own; it only gives
// the caller a value that depends on the results.
std::size_t walk_isocurves(const Surface& surface, double tol) {
    std::size_t seen = 0;
    const SurfaceDomain d = surface_domain(surface);
    for (const std::uint64_t k : {0u, 17u, 48u}) {
        IsoRun along_v;
        // With u0 = 0 and u1 = 96, k = 17 gives u = 34. This run holds u fixed and carries the
        // whole v range; along_u below does the reverse.
        along_v.u = d.u0 + (d.u1 - d.u0) * static_cast<double>(k) / 48.0;
        along_v.k0 = 0;
        along_v.k1 = 48;
        along_v.lo = d.v0;
        along_v.hi = d.v1;
        IsoRun along_u;
        along_u.v = d.v0 + (d.v1 - d.v0) * static_cast<double>(k) / 48.0;
        along_u.k0 = 0;
        along_u.k1 = 48;
        along_u.lo = d.u0;
        along_u.hi = d.u1;
        for (const IsoRun& spec : {along_v, along_u}) {
            if (surface_isocurve_curve(surface, spec)) ++seen;
            if (auto segments = surface_isocurve_beziers(surface, spec, tol)) {
                seen += segments->size();
            }
        }
    }
    return seen;
}

std::size_t walk_body(const TrimmedBrep& body) {
    std::size_t seen = 0;
    const ManifoldCensus census = manifold_census(body);
    seen += census.uses.size() + census.edges + census.vertices;
    const double size = brep_characteristic_size(body);
    // The tolerance follows the body's size, so 200 gives 0.2. A size of zero, below zero or NaN
    // fails the comparison and falls back to 1e-3, which keeps tol positive.
    const double tol = size > 0.0 ? 1e-3 * size : 1e-3;
    for (std::uint64_t f = 0; f < body.faces.size(); ++f) {
        const BrepFace& face = body.faces[f];
        for (std::uint64_t l = 0; l < face.loops.size(); ++l) {
            if (auto polygon = loop_uv_polygon(body, f, l)) seen += polygon->points.size();
        }
        if (const Surface* surface = brep_face_surface(body, face)) {
            seen += walk_isocurves(*surface, tol);
        }
    }
    // Trims are taken from the body's own list, not through the face loops, so one that no loop
    // names is visited too.
    for (const BrepTrim& trim : body.trims) {
        const std::vector<Vec3>* points = brep_point_list(body, trim.point_list);
        // Both branches below dereference points, so a trim without a point list has to be skipped
        // first.
        if (points == nullptr) continue;
        if (const Curve* curve = brep_space_curve(body, trim.space_curve)) {
            seen += edge_curve_beziers(*curve, *points, tol).size();
        } else {
            // Without a space curve the points alone supply the segments.
            seen += polyline_to_beziers(*points).size();
        }
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each stage needs the previous one's result, so a refusal at any of them ends the run with 0,
    // as an ordinary outcome for arbitrary bytes.
    auto text = check_brep_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!text) return 0;
    auto document = parse_brep_document(*text);
    if (!document) return 0;
    auto bodies = convert_body_nodes_taking_pcurves(*document);
    if (!bodies) return 0;
    // Accesses to a volatile must really happen, so the compiler cannot drop the sums that feed
    // it.
    volatile std::size_t sink = bodies->nodes.size();
    for (const BodyNode& node : bodies->bodies) {
        if (node.body) sink = sink + walk_body(*node.body) + node.body->skipped_geometry.size();
    }
    return 0;
}
