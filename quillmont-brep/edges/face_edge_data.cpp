/*
 * Gathers, for a point on an edge, the parameters and normal of its faces, and measures how far
 * those normals turn between two such points. The first face is evaluated at the given (u, v);
 * another face takes its nearest partner sample, or inverts the point when it has no samples.
 * Cursors and hints carry over from call to call, so stations taken in order along the edge keep
 * each search short. A record left not present drops out of the turn measurement.
 */
#include "quillmont-brep/edges/face_edge_data.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-brep/curve_on_face.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

bool is_plane(const Surface& s) {
    return std::holds_alternative<Surface::Plane>(s.kind);
}

// The sample nearest to p by a local walk from the cursor (clamped into the list).
std::uint64_t walk_to_nearest(const std::vector<PartnerSample>& samples, std::uint64_t cursor,
                              const Vec3& p) {
    // The list must not be empty, or the subtraction wraps; the caller checks this first.
    const std::uint64_t last = samples.size() - 1;
    std::uint64_t i = std::min(cursor, last);
    double best = distance(samples[i].point, p);
    for (;;) {
        bool moved = false;
        // Strictly nearer only: best falls with every step, so the two walks cannot chase each
        // other between equally near samples. The result is a local minimum, which depends on
        // where the cursor starts.
        while (i < last && distance(samples[i + 1].point, p) < best) {
            ++i;
            best = distance(samples[i].point, p);
            moved = true;
        }
        while (i > 0 && distance(samples[i - 1].point, p) < best) {
            --i;
            best = distance(samples[i].point, p);
            moved = true;
        }
        if (!moved) return i;
    }
}

}  // namespace

std::vector<StationFaceNormal> face_data_at_edge_point(const StationContext& context, double u,
                                                       double v, const Vec3& point) {
    const std::size_t n = std::min(context.faces.size(), context.hints.size());
    std::vector<StationFaceNormal> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Surface* surface = context.faces[i].surface;
        // A plane's normal is the same everywhere, so its record stays not present.
        if (!surface || is_plane(*surface)) continue;
        if (i == 0) {
            if (auto normal = surface_normal_robust(*surface, u, v)) out[0] = {true, u, v, *normal};
            continue;
        }
        const SharedPartnerSamples samples =
            i < context.partners.size() ? context.partners[i] : nullptr;
        if (samples && !samples->empty()) {
            std::uint64_t cursor = i < context.cursors.size() ? context.cursors[i] : 0;
            cursor = walk_to_nearest(*samples, cursor, point);
            // Stored even if the sample is then rejected, so the next station resumes from here.
            if (i < context.cursors.size()) context.cursors[i] = cursor;
            const PartnerSample& s = (*samples)[cursor];
            if (distance(s.point, point) <= context.accept && s.has_normal != 0) {
                out[i] = {true, s.u, s.v, s.normal};
            }
            // Samples that exist settle the face: a rejected one leaves it not present, with no
            // inversion tried.
            continue;
        }
        const auto uv =
            surface_uv_of_point_robust(*surface, point, context.hints[i], context.accept);
        if (!uv) continue;
        context.hints[i] = *uv;
        if (distance(surface_point(*surface, uv->x, uv->y), point) > context.accept) continue;
        if (auto normal = surface_normal_robust(*surface, uv->x, uv->y)) {
            out[i] = {true, uv->x, uv->y, *normal};
        }
    }
    return out;
}

double max_normal_turn(double tol, const EdgeStation& a, std::span<const StationFaceNormal> na,
                       const EdgeStation& b, std::span<const StationFaceNormal> nb) {
    double best = 0.0;
    const std::size_t n = std::min(na.size(), nb.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (!na[k].present || !nb[k].present) continue;
        best = max_num(best, vector_angle(a.point, b.point, na[k].normal, nb[k].normal, tol));
    }
    return best;
}

// The half angle is in radians: radius 2 at a half angle of π/4 gives about 5 at t = 3 and about 0
// at t = −2.
double cone_radius_at(double radius, double half_angle, double t) {
    return radius + t * std::tan(half_angle);
}

std::optional<std::uint32_t> first_shared_index(std::span<const std::vector<std::uint32_t>> lists,
                                                std::uint64_t a, std::uint64_t b) {
    if (a >= lists.size()) throw InternalFault("first_shared_index: list index outside the lists");
    if (lists[a].empty()) return std::nullopt;
    if (b >= lists.size()) throw InternalFault("first_shared_index: list index outside the lists");
    // The order of lists[a] decides: {7, 3, 5} against {5, 3} gives 3.
    for (const std::uint32_t x : lists[a]) {
        if (std::find(lists[b].begin(), lists[b].end(), x) != lists[b].end()) return x;
    }
    return std::nullopt;
}

}  // namespace quillmont
