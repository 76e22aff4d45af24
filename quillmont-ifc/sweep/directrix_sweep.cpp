#include "quillmont-ifc/sweep/directrix_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmont::ifc {

namespace {

Vec3 unit_or(const Vec3& v, const Vec3& fallback) {
    const double len = length(v);
    return len > 1e-30 ? v / len : fallback;
}

}  // namespace

std::optional<SweptSolid> sweep_profile(const std::vector<Vec3>& outer,
                                        const std::vector<std::vector<Vec3>>& holes,
                                        const std::vector<Vec3>& directrix, const Vec3& reference) {
    if (directrix.empty() || outer.size() < 3) return std::nullopt;
    Vec3 lo{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
            std::numeric_limits<double>::max()};
    Vec3 hi = -lo;
    for (const Vec3& p : directrix) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    const double eps = 1e-9 * length(hi - lo);
    std::vector<Vec3> p;
    for (const Vec3& q : directrix) {
        if (p.empty() || distance(q, p.back()) > eps) p.push_back(q);
    }
    const std::size_t n = p.size();
    if (n < 2) return std::nullopt;
    std::vector<Vec3> t(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) t[k] = unit_or(p[k + 1] - p[k], {0.0, 0.0, 1.0});
    std::vector<Vec3> mitre(n);
    mitre[0] = t[0];
    mitre[n - 1] = t[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const Vec3 s = t[i - 1] + t[i];
        if (!(length(s) > 1e-6)) return std::nullopt;  // the directrix doubles back
        mitre[i] = s / length(s);
    }
    // A directrix that closes on itself is one more joint, where its last segment meets its
    // first: both ends are cut on that joint's mitre plane, so no wedge is missing there.
    const bool loop = n >= 4 && distance(p[0], p[n - 1]) <= eps;
    if (loop) {
        const Vec3 s = t[n - 2] + t[0];
        if (length(s) > 1e-6) mitre[0] = mitre[n - 1] = s / length(s);
    }
    std::vector<Vec3> x(n - 1);
    const Vec3 r0 = reference - t[0] * dot(reference, t[0]);
    if (length(r0) > 1e-6) {
        x[0] = r0 / length(r0);
    } else {
        const Vec3 d = t[0];
        const Vec3 e = (std::abs(d.x) >= std::abs(d.y) && std::abs(d.x) >= std::abs(d.z))
                           ? Vec3{0.0, 1.0, 0.0}
                       : std::abs(d.y) < std::abs(d.z) ? Vec3{1.0, 0.0, 0.0}
                                                       : Vec3{0.0, 0.0, 1.0};
        x[0] = unit_or(cross(d, e), {0.0, 0.0, 1.0});
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const Vec3 v = x[k - 1] - mitre[k] * (2.0 * dot(x[k - 1], mitre[k]));
        x[k] = unit_or(v - t[k] * dot(v, t[k]), {0.0, 0.0, 1.0});
    }
    // The section point moved along the segment's tangent onto the mitre plane at a joint.
    const auto section = [&](const Vec3& q, std::size_t k, std::size_t joint) {
        const Vec3 y = cross(t[k], x[k]);
        const Vec3 a = p[k] + x[k] * q.x + y * q.y;
        const double along = dot(t[k], mitre[joint]);
        if (std::abs(along) < 1e-12) return a;
        return a + t[k] * (dot(p[joint] - a, mitre[joint]) / along);
    };
    // The frame carried round a loop comes back to where it started unless the loop twists
    // (it does not lie in a plane): then the ends keep their caps, else the section closes on
    // itself and its last ring is its first.
    const double tol = 1e-9 * (length(hi - lo) + 1.0);
    const auto comes_back = [&](const std::vector<Vec3>& ring) {
        return std::all_of(ring.begin(), ring.end(), [&](const Vec3& q) {
            return distance(section(q, 0, 0), section(q, n - 2, n - 1)) <= tol;
        });
    };
    const bool closes = loop && comes_back(outer) &&
                        std::all_of(holes.begin(), holes.end(), comes_back);
    SweptSolid out;
    out.closed = closes;
    out.start_cap.normal = -t[0];
    out.end_cap.normal = t[n - 2];
    const auto sweep_ring = [&](const std::vector<Vec3>& ring, bool is_outer) {
        const std::size_t m = ring.size();
        std::vector<Vec3> first, last;
        for (std::size_t k = 0; k + 1 < n; ++k) {
            std::vector<Vec3> s(m), e(m);
            for (std::size_t j = 0; j < m; ++j) {
                s[j] = section(ring[j], k, k);
                e[j] = closes && k + 2 == n ? section(ring[j], 0, 0) : section(ring[j], k, k + 1);
            }
            for (std::size_t j = 0; j < m; ++j) {
                const std::size_t i = (j + 1) % m;
                mesh_push_facet(out.sides, s[j], s[i], e[i]);
                mesh_push_facet(out.sides, s[j], e[i], e[j]);
                out.side_quads.push_back({s[j], s[i], e[i], e[j]});
            }
            if (k == 0) first = s;
            if (k + 2 == n) last = e;
        }
        if (closes) return;
        if (is_outer) {
            out.start_cap.outer = std::move(first);
            out.end_cap.outer = std::move(last);
        } else if (m >= 3) {
            out.start_cap.holes.push_back(std::move(first));
            out.end_cap.holes.push_back(std::move(last));
        }
    };
    sweep_ring(outer, true);
    for (const auto& h : holes) {
        if (!h.empty()) sweep_ring(h, false);
    }
    return out;
}

}  // namespace quillmont::ifc
