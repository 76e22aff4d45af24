#pragma once
// How far a body mesh strays from the body's exact surfaces: the centre and the three edge
// midpoints of every triangle, placed on the surface of the face that the triangle belongs to,
// for the accuracy test and the face mesher benchmark.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::testing {

// The largest distance from the surface of the samples of triangles [first, first + count).
// Each vertex is placed on the surface once without a hint (kept in `placed`); each sample then
// starts from the parameters of its nearest corner.
inline double triangle_run_deviation(const Surface& surface, const Mesh& mesh, std::size_t first,
                                     std::size_t count, std::map<std::uint32_t, Point2>& placed) {
    double worst = 0;
    const auto uv_of = [&](std::uint32_t v) {
        const auto it = placed.find(v);
        if (it != placed.end()) return it->second;
        return placed[v] = surface_uv_of_point(surface, mesh.positions[v], std::nullopt);
    };
    constexpr double kSamples[4][3] = {
        {1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
    for (std::size_t t = first; t < first + count && 3 * t + 2 < mesh.indices.size(); ++t) {
        const std::uint32_t* tri = &mesh.indices[3 * t];
        const Vec3 p[3] = {mesh.positions[tri[0]], mesh.positions[tri[1]], mesh.positions[tri[2]]};
        for (const auto& w : kSamples) {
            const Vec3 x = p[0] * w[0] + p[1] * w[1] + p[2] * w[2];
            const int near = w[0] >= w[1] && w[0] >= w[2] ? 0 : (w[1] >= w[2] ? 1 : 2);
            const Point2 uv = surface_uv_of_point(surface, x, uv_of(tri[near]));
            worst = std::max(worst, length(surface_point(surface, uv.x, uv.y) - x));
        }
    }
    return worst;
}

// Per body face, the deviation of its triangles (the faces' runs follow each other in the mesh,
// `counts` triangles each); 0 for a face without a surface or triangles.
inline std::vector<double> body_face_deviations(const TrimmedBrep& body, const Mesh& mesh,
                                                std::span<const std::uint32_t> counts) {
    std::vector<double> out(counts.size(), 0.0);
    std::map<std::uint32_t, Point2> placed;
    std::size_t first = 0;
    for (std::size_t f = 0; f < counts.size() && f < body.faces.size(); ++f) {
        const Surface* surface = brep_face_surface(body, body.faces[f]);
        if (surface && counts[f] > 0) {
            placed.clear();
            out[f] = triangle_run_deviation(*surface, mesh, first, counts[f], placed);
        }
        first += counts[f];
    }
    return out;
}

}  // namespace quillmont::testing
