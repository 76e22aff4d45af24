/*
 * Measures the sag of an edge with one surface evaluation at its middle, so a surface that crosses
 * the edge there measures zero even if it strays elsewhere.
 */
#include "quillmont-brep/fill/edge_sag.hpp"

#include "quillmont/fault.hpp"

namespace quillmont {

double edge_midpoint_deviation(std::span<const Point2> uvs, std::span<const Vec3> points,
                               const FaceSurface& surface, std::uint64_t a, std::uint64_t b) {
    if (a >= uvs.size() || b >= uvs.size() || a >= points.size() || b >= points.size()) {
        throw InternalFault("edge_midpoint_deviation: vertex index outside the lists");
    }
    const Vec3 s = surface.point((uvs[a].x + uvs[b].x) * 0.5, (uvs[a].y + uvs[b].y) * 0.5);
    return length((points[a] + points[b]) * 0.5 - s);
}

}  // namespace quillmont
