/*
 * Seeds invert_point_on_surface with parameters from surface_params and stores whatever comes out,
 * so a point that failed once returns nullopt from then on without being tried again.
 */
#include "quillmont-anvilcrest/section/surface_projector.hpp"

#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"

namespace quillmont::anvilcrest {

std::optional<Vec3> SurfaceProjector::project_point(const Vec3& p) {
    const PointBits key = point_bits(p);
    // A remembered point returns before hint is touched, so the next new point still starts from
    // the last one actually computed.
    if (const auto it = memo.find(key); it != memo.end()) return it->second;
    std::optional<SurfacePoint> accepted;
    if (hint) {
        if (const auto uv = surface_params(surface, p, hint)) {
            const SurfacePoint s = invert_point_on_surface(surface, p, uv->x, uv->y);
            if (distance(s.point, p) <= tol) accepted = s;
        }
    }
    if (!accepted) {
        if (const auto uv = surface_params(surface, p, std::nullopt)) {
            accepted = invert_point_on_surface(surface, p, uv->x, uv->y);
        }
    }
    hint = accepted ? std::optional<Point2>(Point2{accepted->u, accepted->v}) : std::nullopt;
    std::optional<Vec3> answer = accepted ? std::optional<Vec3>(accepted->point) : std::nullopt;
    memo.emplace(key, answer);
    return answer;
}

}  // namespace quillmont::anvilcrest
