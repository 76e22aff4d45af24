// The boundary stations of a trim that carries a stored polyline: the polyline inverted onto
// the face, recorded once per (edge, face) in the memo, refined against the edge's exact curve,
// kept continuous across seams and with the previous trim of the loop, and subdivided on the
// surface with split points moved onto the exact curve.

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "quillmont-brep/collapsed_sides.hpp"
#include "quillmont-brep/curve_on_face.hpp"
#include "quillmont-brep/edges/curve_refinement.hpp"
#include "quillmont-brep/edges/refinement_need.hpp"
#include "quillmont-brep/edges/trim_jobs.hpp"
#include "quillmont-brep/edges/uv_segment_sampling.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"
#include "quillmont/seeded_hash.hpp"
#include "quillmont/uv_wrap.hpp"

namespace quillmont {

namespace {

// A point and an optional hint, as bits.
struct InversionKey {
    std::uint64_t x, y, z, hu, hv;
    bool hinted;
    friend bool operator==(const InversionKey&, const InversionKey&) = default;
};
struct InversionKeyHash {
    std::uint64_t seed = detail::hash_seed();
    std::size_t operator()(const InversionKey& k) const {
        std::uint64_t h = detail::mix64(seed ^ k.x);
        h = detail::mix64(h ^ k.y);
        h = detail::mix64(h ^ k.z);
        h = detail::mix64(h ^ k.hu);
        h = detail::mix64(h ^ k.hv);
        return detail::mix64(h ^ static_cast<std::uint64_t>(k.hinted));
    }
};

// Inversions of one trim's points onto its surface, kept for the length of one sampling: the
// refined polyline repeats the stored points, and each is inverted from the same hint again
// wherever no point was inserted before it. An inversion and the distance of its surface point
// are functions of the bits of the point and the hint, so a kept answer is the answer.
class InversionMemo {
public:
    explicit InversionMemo(const Surface& surface)
        : surface_(surface),
          points_(surface),
          // Closed-form inversions cost less than a lookup.
          active_(!std::holds_alternative<Surface::Plane>(surface.kind) &&
                  !std::holds_alternative<Surface::Cylinder>(surface.kind) &&
                  !std::holds_alternative<Surface::Cone>(surface.kind) &&
                  !std::holds_alternative<Surface::Sphere>(surface.kind)) {}

    // The inversion of p from the hint, and the distance from p of the surface point there.
    struct Answer {
        Point2 uv;
        std::optional<double> distance;
    };
    Answer& invert(const Vec3& p, const std::optional<Point2>& hint) {
        if (!active_) {
            scratch_ = {surface_uv_of_point(surface_, p, hint), std::nullopt};
            return scratch_;
        }
        const InversionKey key{std::bit_cast<std::uint64_t>(p.x),
                               std::bit_cast<std::uint64_t>(p.y),
                               std::bit_cast<std::uint64_t>(p.z),
                               hint ? std::bit_cast<std::uint64_t>(hint->x) : 0,
                               hint ? std::bit_cast<std::uint64_t>(hint->y) : 0,
                               hint.has_value()};
        const auto [it, fresh] = answers_.try_emplace(key);
        if (fresh) it->second.uv = surface_uv_of_point(surface_, p, hint);
        return it->second;
    }
    double distance_of(Answer& a, const Vec3& p) {
        if (!a.distance) a.distance = distance(points_(a.uv.x, a.uv.y), p);
        return *a.distance;
    }

private:
    const Surface& surface_;
    SurfacePoints points_;
    bool active_;
    Answer scratch_{};
    std::unordered_map<InversionKey, Answer, InversionKeyHash> answers_;
};

PolylineUv polyline_to_uv_with(const TrimJob::Polyline& job, const Surface& surface, double tol,
                               std::span<const Vec3> points, std::optional<Point2>& hint,
                               InversionMemo& memo) {
    PolylineUv out;
    if (points.empty()) return out;
    if (job.pcurve) {
        const Vec3 c0 = curve_point(*job.pcurve, job.t0);
        const Vec3 c1 = curve_point(*job.pcurve, job.t1);
        const Point2 w0{c0.x, c0.y}, w1{c1.x, c1.y};
        const Vec3 s0 = surface_point(surface, w0.x, w0.y);
        const Vec3 s1 = surface_point(surface, w1.x, w1.y);
        // A closed run (a rim round a seam) starts at either end in space: it starts where the
        // trim runs from, or a reversed rim would be walked from the wrong side of the seam.
        if (distance(s0, s1) <= tol) {
            hint = job.reversed ? w1 : w0;
        } else {
            hint = distance(s1, points.front()) < distance(s0, points.front()) ? w1 : w0;
        }
    }
    out.uvs.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3& p = points[i];
        InversionMemo::Answer& a1 = memo.invert(p, hint);
        const Point2 q1 = a1.uv;
        Point2 kept = q1;
        const std::size_t found = out.uvs.size();
        if (found >= 2) {
            const double d1 = memo.distance_of(a1, p);
            if (!(d1 <= 0.001 * tol)) {
                const Point2 predicted = out.uvs[found - 1] * 2.0 - out.uvs[found - 2];
                InversionMemo::Answer& a2 = memo.invert(p, predicted);
                if (d1 > 2.0 * memo.distance_of(a2, p)) kept = a2.uv;
            }
        }
        out.uvs.push_back(kept);
        hint = kept;
        if (i == 0 || i + 1 == points.size()) out.ends.push_back(p);
    }
    return out;
}

}  // namespace

PolylineUv polyline_to_uv(const TrimJob::Polyline& job, const Surface& surface, double tol,
                          std::span<const Vec3> points, std::optional<Point2>& hint) {
    InversionMemo memo(surface);
    return polyline_to_uv_with(job, surface, tol, points, hint, memo);
}

EdgeFaceData edge_face_refine_data(const TrimJob::Polyline& job, const Surface& surface,
                                   std::vector<std::optional<Point2>> uvs) {
    const std::size_t n = job.points ? job.points->size() : 0;
    EdgeFaceData data;
    const auto first =
        std::find_if(uvs.begin(), uvs.end(), [](const auto& uv) { return uv.has_value(); });
    if (first != uvs.end()) data.first_uv = *first;
    if (std::holds_alternative<Surface::Plane>(surface.kind)) {
        data.needs.assign(n > 0 ? n - 1 : 0, 0.0);
        return data;
    }
    const double r = job.refinement_tolerance.read([](double t) { return t; });
    const double accept = 2.0 * job.edge_tolerance + 2.0 * r;
    const std::size_t c = std::min(uvs.size(), n);
    std::vector<std::optional<Vec3>> normals(c);
    SurfacePoints points(surface);
    for (std::size_t i = 0; i < c; ++i) {
        if (!uvs[i]) continue;
        const Point2 uv = *uvs[i];
        if (distance(points(uv.x, uv.y), (*job.points)[i]) <= accept) {
            normals[i] = surface_normal_robust(surface, uv.x, uv.y);
        }
    }
    data.needs.assign(c >= 2 ? c - 1 : 0, 0.0);
    for (std::size_t k = 0; k + 1 < c; ++k) {
        if (!normals[k] || !normals[k + 1]) continue;
        data.needs[k] = segment_refine_need_on_surface(surface, (*job.points)[k], *uvs[k],
                                                       *normals[k], (*job.points)[k + 1],
                                                       *uvs[k + 1], *normals[k + 1], r, accept);
    }
    return data;
}

std::vector<EdgeStation> sample_polyline_job(const TrimJob::Polyline& job, double tol,
                                             std::optional<Point2>& hint, bool refine) {
    if (!job.points || job.points->size() < 2 || !job.surface || !job.memo) return {};
    const std::vector<Vec3>& stored = *job.points;
    const std::size_t n = stored.size();
    const Surface& surface = *job.surface;
    const BoundaryMemo& memo = *job.memo;
    job.refinement_tolerance.write([&](double& t) {
        if (!(t > 0.0)) t = tol;
    });
    const std::optional<Point2> anchor = hint;

    std::vector<Vec3> pts(stored.begin(), stored.end());
    if (job.reversed) std::reverse(pts.begin(), pts.end());
    InversionMemo inversions(surface);
    PolylineUv uv = polyline_to_uv_with(job, surface, tol, pts, hint, inversions);

    if (uv.uvs.size() == n && job.edge_key &&
        !memo_edge_face_data(memo, *job.edge_key, job.surface_index)) {
        std::vector<std::optional<Point2>> opts(n);
        for (std::size_t i = 0; i < n; ++i) opts[i] = uv.uvs[job.reversed ? n - 1 - i : i];
        refine_memo_insert(memo, job.surface_index, stored.front(), *opts.front());
        refine_memo_insert(memo, job.surface_index, stored.back(), *opts.back());
        auto data = std::make_shared<const EdgeFaceData>(
            edge_face_refine_data(job, surface, std::move(opts)));
        memo_store_edge_face_data(memo, *job.edge_key, job.surface_index, std::move(data));
    }

    if (job.space_curve) {
        if (auto r = refine_edge_against_curve(refine, job, tol, *job.space_curve)) {
            hint = anchor;
            if (job.reversed) std::reverse(r->begin(), r->end());
            uv = polyline_to_uv_with(job, surface, tol, *r, hint, inversions);
        }
    }
    if (uv.uvs.size() < 2) return {};

    const SurfaceShape shape = memo_surface_shape(memo, job.surface_index, surface);
    repair_points_on_collapsed_sides(surface, shape.collapsed, uv.uvs);
    const ClosedDirections closed = shape.closed;
    const SurfaceDomain domain = surface_domain(surface);
    const double period_u = std::fabs(domain.u1 - domain.u0);
    const double period_v = std::fabs(domain.v1 - domain.v0);
    unwrap_uv_polyline(uv.uvs, anchor, closed.u, closed.v, period_u, period_v, hint);

    const ExactEdgeContext context{job.space_curve,
                                   2.0 * job.edge_tolerance + 2.0 * tol,
                                   period_u,
                                   period_v,
                                   &surface,
                                   &surface,
                                   closed.u,
                                   closed.v,
                                   true,
                                   closed.u,
                                   closed.v};
    const double t = std::isnan(tol) ? 1e-9 : max_num(tol, 1e-9);
    // The stations of an edge along a parameter line share its u or v.
    SurfacePoints points(surface);
    const UvWrapper wrap(surface, closed.u, closed.v);
    const auto point_at = [&](Point2 p) {
        const Point2 w = wrap(p.x, p.y);
        return points(w.x, w.y);
    };
    std::vector<EdgeStation> stations;
    stations.reserve(uv.uvs.size());
    Vec3 pa = point_at(uv.uvs.front());
    for (std::size_t i = 0; i + 1 < uv.uvs.size(); ++i) {
        const Vec3 pb = point_at(uv.uvs[i + 1]);
        subdivide_uv_segment_wrapped(points, wrap, context, uv.uvs[i], pa,
                                     uv.uvs[i + 1], pb, t, 8, stations);
        pa = pb;
    }
    stations.push_back({uv.uvs.back().x, uv.uvs.back().y, pa});

    if (uv.ends.size() == 2) {
        if (distance(stations.front().point, uv.ends[0]) <= tol)
            stations.front().point = uv.ends[0];
        if (distance(stations.back().point, uv.ends[1]) <= tol) stations.back().point = uv.ends[1];
    }
    return stations;
}

}  // namespace quillmont
