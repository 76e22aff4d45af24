#pragma once
// How far a body mesh strays from the body's exact surfaces: the centre and the three edge
// midpoints of every triangle, placed on the surface of the face that the triangle belongs to,
// for the accuracy test and the face mesher benchmark.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::testing {

// Gauss-Newton steps towards the point of the surface nearest x from `uv`: the parameters of
// the nearest point met. The inversion can settle on a farther point than one that a start
// beside the sample leads to (seen on extrusions of long profiles); every distance found this
// way is a distance to the surface, so taking the smaller never hides a stray triangle.
inline Point2 nearest_from_start(const Surface& surface, const Vec3& x, Point2 uv) {
    const auto at = [&](Point2 p) { return surface_point(surface, p.x, p.y); };
    Point2 best = uv;
    double best_d = length(at(uv) - x);
    for (int i = 0; i < 12; ++i) {
        // Differences rather than the surface's partials: not every surface kind gives them.
        const double hu = 1e-7 * std::max(1.0, std::abs(uv.x));
        const double hv = 1e-7 * std::max(1.0, std::abs(uv.y));
        const Vec3 su = (at({uv.x + hu, uv.y}) - at({uv.x - hu, uv.y})) * (0.5 / hu);
        const Vec3 sv = (at({uv.x, uv.y + hv}) - at({uv.x, uv.y - hv})) * (0.5 / hv);
        const Vec3 r = x - at(uv);
        const double a = dot(su, su), b = dot(su, sv), c = dot(sv, sv), det = a * c - b * b;
        if (!(std::abs(det) > 1e-300)) break;
        const double p = dot(r, su), q = dot(r, sv);
        uv = {uv.x + (c * p - b * q) / det, uv.y + (a * q - b * p) / det};
        const double d = length(at(uv) - x), before = best_d;
        if (d < best_d) best = uv, best_d = d;
        if (i >= 2 && !(best_d < before * 0.999999)) break;  // settled
    }
    return best;
}

// The nearer to x of the surface points at two parameter pairs.
inline Point2 nearer_of(const Surface& surface, const Vec3& x, Point2 a, Point2 b) {
    return length(surface_point(surface, b.x, b.y) - x) <
                   length(surface_point(surface, a.x, a.y) - x)
               ? b
               : a;
}

// The largest distance from the surface of the samples of triangles [first, first + count).
// Each vertex is placed on the surface once without a hint (kept in `placed`); a vertex that
// the inversion puts off the surface is placed again from neighbours placed on it. Each
// sample then starts from the parameters of its nearest corner.
//
// With accept > 0 (a caller that only asks whether the deviation stays within accept) a vertex
// is placed from a corner of its triangle placed before it where there is one, and a sample
// that Newton from its corner brings within accept of the surface takes that point without the
// other basins' searches or the second Newton run: such a sample may read farther than its
// true distance, but never beyond accept, and every distance above accept is the full search's.
inline double triangle_run_deviation(const Surface& surface, const Mesh& mesh, std::size_t first,
                                     std::size_t count, std::map<std::uint32_t, Point2>& placed,
                                     double accept = 0.0) {
    const std::size_t end = std::min(first + count, mesh.indices.size() / 3);
    const auto off = [&](std::uint32_t v, Point2 uv) {
        return length(surface_point(surface, uv.x, uv.y) - mesh.positions[v]);
    };
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (std::size_t i = 3 * first; i < 3 * end; ++i) {
        const Vec3 p = mesh.positions[mesh.indices[i]];
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const double on = 1e-7 * std::max(length(hi - lo), 1e-300);
    for (std::size_t i = 3 * first; i < 3 * end; ++i) {
        const std::uint32_t v = mesh.indices[i];
        if (placed.count(v)) continue;
        const Vec3 p = mesh.positions[v];
        std::optional<Point2> from;
        if (accept > 0) {
            for (std::size_t k = i - i % 3; k < i - i % 3 + 3 && !from; ++k) {
                const auto it = placed.find(mesh.indices[k]);
                if (it != placed.end()) from = it->second;
            }
        }
        placed[v] = from ? surface_uv_of_point_near_hint(surface, p, *from, on)
                         : surface_uv_of_point(surface, p, std::nullopt);
    }
    std::map<std::uint32_t, int> bad;  // vertex -> placements tried from a neighbour
    for (const auto& [v, uv] : placed) {
        if (!(off(v, uv) <= on)) bad[v] = 0;
    }
    for (std::size_t t = first; t < end && !bad.empty(); ++t) {
        const std::uint32_t* tri = &mesh.indices[3 * t];
        for (int k = 0; k < 3; ++k) {
            const auto it = bad.find(tri[k]);
            if (it == bad.end() || it->second >= 2) continue;
            for (int o = 1; o < 3 && it->second < 2; ++o) {
                const std::uint32_t from = tri[(k + o) % 3];
                if (bad.count(from)) continue;
                ++it->second;
                const Vec3 p = mesh.positions[tri[k]];
                placed[tri[k]] = nearer_of(surface, p, placed[tri[k]],
                                           nearest_from_start(surface, p, placed[from]));
            }
        }
    }
    double worst = 0;
    constexpr double kSamples[4][3] = {
        {1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
    for (std::size_t t = first; t < end; ++t) {
        const std::uint32_t* tri = &mesh.indices[3 * t];
        const Vec3 p[3] = {mesh.positions[tri[0]], mesh.positions[tri[1]], mesh.positions[tri[2]]};
        for (const auto& w : kSamples) {
            const Vec3 x = p[0] * w[0] + p[1] * w[1] + p[2] * w[2];
            const int near = w[0] >= w[1] && w[0] >= w[2] ? 0 : (w[1] >= w[2] ? 1 : 2);
            const Point2 start = placed[tri[near]];
            Point2 uv = accept > 0 ? surface_uv_of_point_near_hint(surface, x, start, accept)
                                   : surface_uv_of_point(surface, x, start);
            double d = length(surface_point(surface, uv.x, uv.y) - x);
            if (!(d <= accept)) {
                uv = nearer_of(surface, x, uv, nearest_from_start(surface, x, start));
                d = length(surface_point(surface, uv.x, uv.y) - x);
            }
            worst = std::max(worst, d);
        }
    }
    return worst;
}

// Per body face, the deviation of its triangles (the faces' runs follow each other in the mesh,
// `counts` triangles each); 0 for a face without a surface or triangles. accept as for
// triangle_run_deviation.
inline std::vector<double> body_face_deviations(const TrimmedBrep& body, const Mesh& mesh,
                                                std::span<const std::uint32_t> counts,
                                                double accept = 0.0) {
    std::vector<double> out(counts.size(), 0.0);
    std::map<std::uint32_t, Point2> placed;
    std::size_t first = 0;
    for (std::size_t f = 0; f < counts.size() && f < body.faces.size(); ++f) {
        const Surface* surface = brep_face_surface(body, body.faces[f]);
        if (surface && counts[f] > 0) {
            placed.clear();
            out[f] = triangle_run_deviation(*surface, mesh, first, counts[f], placed, accept);
        }
        first += counts[f];
    }
    return out;
}

}  // namespace quillmont::testing
