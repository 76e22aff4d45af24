/*
 * Turns a loop into one (u, v) polygon and reads its winding from the sign of the polygon's area.
 * uv_loop_orientation takes the polygon and the loop's role from loop_uv_samples, which walks the
 * trims in loop order, then checks the sign against that role. The body is only read, and nothing
 * is kept between calls.
 */
#include "quillmont-brep/loop_orientation.hpp"

#include <cmath>

#include "quillmont/point_inversion.hpp"

namespace quillmont {

namespace {

// Parameter curves are sampled at a fixed count: enough to tell the sign of a loop's area,
// which is all this is for.
constexpr int kCurveSamples = 16;

}  // namespace

std::optional<LoopUvSamples> loop_uv_samples(const TrimmedBrep& body, std::uint64_t face_index,
                                             std::uint64_t loop_index) {
    const BrepFace* face = brep_face(body, face_index);
    if (face == nullptr) return std::nullopt;
    const Surface* surface = brep_face_surface(body, *face);
    const BrepLoop* loop = brep_loop(body, loop_index);
    if (surface == nullptr || loop == nullptr || loop->kind == LoopKind::Slit) return std::nullopt;
    LoopUvSamples out;
    out.outer =
        loop->kind == LoopKind::Outer || (loop->kind == LoopKind::Unknown && !face->loops.empty() &&
                                          face->loops.front() == loop_index);
    // Carried across trims, so a trim with only space points starts its inversion from the
    // previous trim's last sample.
    std::optional<Point2> hint;
    for (std::uint64_t t : loop->trims) {
        const BrepTrim* trim = brep_trim(body, t);
        if (trim == nullptr) continue;
        if (const Curve* pc = brep_pcurve(body, trim->pcurve)) {
            // Both ends are included, giving 17 samples; a joint that two trims share adds no
            // area.
            for (int k = 0; k <= kCurveSamples; ++k) {
                double f = static_cast<double>(k) / kCurveSamples;
                // A reversed trim runs from t1 to t0: with t0 = 2, t1 = 6 and k = 4, f turns from
                // 0.25 to 0.75 and param is 5.
                if (trim->reversed) f = 1.0 - f;
                const double param = trim->t0 + (trim->t1 - trim->t0) * f;
                const Vec3 p = curve_point(*pc, param);
                out.uv.push_back({p.x, p.y});
            }
            hint = out.uv.back();
            continue;
        }
        const std::vector<Vec3>* points = brep_point_list(body, trim->point_list);
        if (points == nullptr) continue;
        const std::size_t n = points->size();
        for (std::size_t k = 0; k < n; ++k) {
            const Vec3& p = (*points)[trim->reversed ? n - 1 - k : k];
            const Point2 uv = surface_uv_of_point(*surface, p, hint);
            out.uv.push_back(uv);
            hint = uv;
        }
    }
    if (out.uv.empty()) return std::nullopt;
    return out;
}

std::uint8_t uv_loop_orientation(const TrimmedBrep& body, std::uint64_t face_index,
                                 std::uint64_t loop_index) {
    const BrepFace* face = brep_face(body, face_index);
    if (face == nullptr) return 2;
    const auto samples = loop_uv_samples(body, face_index, loop_index);
    if (!samples) return 2;
    // Never empty here, since loop_uv_samples gives none instead, so uv[0] exists.
    const auto& uv = samples->uv;
    double lo_x = uv[0].x, hi_x = uv[0].x, lo_y = uv[0].y, hi_y = uv[0].y;
    double twice = 0.0;
    for (std::size_t i = 0; i < uv.size(); ++i) {
        const Point2& a = uv[i];
        // The last sample pairs with the first, which closes the polygon.
        const Point2& b = uv[i + 1 == uv.size() ? 0 : i + 1];
        twice += a.x * b.y - b.x * a.y;
        lo_x = std::fmin(lo_x, a.x);
        hi_x = std::fmax(hi_x, a.x);
        lo_y = std::fmin(lo_y, a.y);
        hi_y = std::fmax(hi_y, a.y);
    }
    double area = twice / 2.0;
    // The threshold scales with the bounding box: a 2 by 3 box needs an area above 6e-9. The
    // negated comparison also sends a NaN area to 2.
    if (!(std::fabs(area) > 1e-9 * (hi_x - lo_x) * (hi_y - lo_y))) return 2;
    if (face->reversed) area = -area;
    const bool agrees = samples->outer ? area > 0.0 : area < 0.0;
    return agrees ? 1 : 0;
}

}  // namespace quillmont
