/*
 * Gives the faces chosen for pushing a geometric mark each, and later searches a rebuilt body for
 * the face that a mark lies on. Both steps mesh the body into facets per face at a tolerance taken
 * from that body's own size, so marking and finding work at a like fineness. Marks have to be
 * taken before the solid changes, because the face numbers passed in refer to the body as it
 * stands at that moment.
 */
#include "quillmont-anvilcrest/offset/face_marks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"
#include "quillmont-anvilcrest/offset/curved_push_pull.hpp"
#include "quillmont-anvilcrest/offset/face_shapes.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"

namespace quillmont::anvilcrest::flush {

// The fmin and fmax folds pass over NaN coordinates. A body without points leaves the box
// inverted, fails the size test and falls back to the characteristic size. A body 100 long gives
// 0.02.
double mark_tolerance(const TrimmedBrep& body) {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    for (const auto& list : body.point_lists) {
        for (const Vec3& p : list) {
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
    }
    double size = std::fmax(hi.x - lo.x, std::fmax(hi.y - lo.y, hi.z - lo.z));
    if (!(size > 0.0) || !std::isfinite(size)) size = brep_characteristic_size(body);
    return std::fmax(2e-4 * size, 1e-9);
}

// Reads the mesh as triangles stored face after face: t runs on across faces while k counts within
// one. A face that has no triangles keeps an empty list, so the result still has one entry per
// body face.
std::vector<std::vector<Facet>> face_facets(const TrimmedBrep& body, double tolerance) {
    const BrepMesh m = mesh_trimmed_brep_with(body, {.tolerance = tolerance, .filler_only = true});
    std::vector<std::vector<Facet>> out(body.faces.size());
    std::size_t t = 0;
    const auto& idx = m.mesh.indices;
    const auto& pos = m.mesh.positions;
    const auto& nor = m.mesh.normals;
    for (std::size_t f = 0; f < out.size() && f < m.face_triangle_counts.size(); ++f) {
        for (std::uint32_t k = 0; k < m.face_triangle_counts[f] && 3 * t + 2 < idx.size();
             ++k, ++t) {
            const std::uint32_t i0 = idx[3 * t], i1 = idx[3 * t + 1], i2 = idx[3 * t + 2];
            Vec3 n{0.0, 0.0, 0.0};
            // Without one normal per position the sum stays zero, and the facet takes +z below
            // rather than dividing by zero.
            if (nor.size() == pos.size()) n = nor[i0] + nor[i1] + nor[i2];
            const double len = length(n);
            out[f].push_back({pos[i0], pos[i1], pos[i2], len > 1e-30 ? n / len : Vec3{0, 0, 1}});
        }
    }
    return out;
}

KernelResult<std::vector<FaceMark>> face_marks(const TrimmedBrep& body,
                                               std::span<const std::uint64_t> faces) {
    if (faces.empty()) return tl::unexpected(push_pull_error("no faces to push"));
    const std::size_t n = body.faces.size();
    for (const std::uint64_t f : faces) {
        if (f >= n) {
            return tl::unexpected(
                push_pull_error(fmt::format("no face {} -- the solid has {}", f, n)));
        }
    }
    const auto outlines = face_outlines(body);
    // Starting at 1 keeps the two tolerances from shrinking below 1e-6 and 1e-9 on small models. A
    // largest coordinate of 250 gives 2.5e-4 for shape and 2.5e-7 for touching.
    double scale = 1.0;
    if (outlines) {
        for (const FaceOutline& o : *outlines) {
            for (const OutlineLoop& l : o.loops) {
                for (const Vec3& p : l.points) {
                    for (const double c : {p.x, p.y, p.z}) {
                        if (!std::isnan(c)) scale = std::max(scale, std::abs(c));
                    }
                }
            }
        }
    }
    std::vector<std::uint64_t> chosen;
    std::unordered_set<std::uint64_t> covered;
    for (const std::uint64_t f : faces) {
        if (covered.contains(f) || std::find(chosen.begin(), chosen.end(), f) != chosen.end()) {
            continue;
        }
        chosen.push_back(f);
        // Without readable outlines no groups can be formed, so just exact repeats are left out.
        if (!outlines) continue;
        const FaceGeom geom = face_geom(body, f);
        const std::uint8_t code = face_geom_code(geom);
        if (code < 1 || code > 4) continue;
        for (const std::uint64_t g :
             curved_face_group(body, *outlines, f, geom, 1e-6 * scale, 1e-9 * scale)) {
            covered.insert(g);
        }
    }
    const auto facets = face_facets(body, mark_tolerance(body));
    std::vector<FaceMark> marks;
    for (const std::uint64_t f : chosen) {
        const Facet* best = nullptr;
        double best_area = -1.0;
        for (const Facet& t : facets[f]) {
            const double area = length(cross(t.b - t.a, t.c - t.a));
            // Twice the area serves as well for comparing. Starting from -1 lets even a zero-area
            // triangle be picked, and a tie goes to the later one.
            if (area >= best_area) {
                best_area = area;
                best = &t;
            }
        }
        if (best == nullptr) {
            return tl::unexpected(push_pull_error(fmt::format("face {} meshes to nothing", f)));
        }
        // The centroid lies inside the triangle, away from the borders where a neighbouring face
        // would be equally near.
        marks.push_back({f, (best->a + best->b + best->c) / 3.0, best->normal});
    }
    return marks;
}

// The stored face number serves the error message alone; the search goes by point and normal.
KernelResult<std::uint64_t> find_marked_face(const FaceMark& mark, const TrimmedBrep& body) {
    const double tol = mark_tolerance(body);
    const auto facets = face_facets(body, tol);
    std::optional<std::uint64_t> found;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t f = 0; f < facets.size(); ++f) {
        for (const Facet& t : facets[f]) {
            if (std::abs(dot(t.normal, mark.normal)) < 0.966) continue;
            const double d = point_triangle_distance(mark.point, t.a, t.b, t.c).distance;
            // For a body 100 long the reach is 0.08. The strict comparison keeps the
            // lower-numbered face when two are equally near.
            if (d <= 4.0 * tol && (!found || d < best)) {
                found = f;
                best = d;
            }
        }
    }
    if (!found) {
        return tl::unexpected(push_pull_error(
            fmt::format("face {} is gone -- an earlier face's push took it away", mark.face)));
    }
    return *found;
}

}  // namespace quillmont::anvilcrest::flush
