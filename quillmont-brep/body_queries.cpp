/*
 * Walks a body's faces, loops and trims to answer questions about it, keeping no state between
 * calls. The closedness test counts the trims on each edge key and passes a key's lone trim to the
 * collapse test, along with the surface of a face that uses it. The v range is worked out on its
 * own, from sampled parameter curves.
 */
#include "quillmont-brep/body_queries.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "quillmont/curve.hpp"
#include "quillmont/sampling.hpp"

namespace quillmont {

std::optional<std::pair<double, double>> face_v_range(const TrimmedBrep& body,
                                                      const BrepFace& face) {
    const Surface* s = brep_surface(body, face.surface);
    if (!s) return std::nullopt;
    if (!std::holds_alternative<Surface::Cylinder>(s->kind) &&
        !std::holds_alternative<Surface::Cone>(s->kind))
        return std::nullopt;
    // Starting with lo above hi makes a face without usable samples fail the final test and give
    // no range.
    double lo = std::numeric_limits<double>::max(), hi = -lo;
    for (const std::uint64_t li : face.loops) {
        const BrepLoop* loop = brep_loop(body, li);
        if (!loop) continue;
        for (const std::uint64_t ti : loop->trims) {
            const BrepTrim* trim = brep_trim(body, ti);
            if (!trim) continue;
            const Curve* pc = brep_pcurve(body, trim->pcurve);
            if (!pc) continue;
            for (const Vec3& p : curve_polyline(*pc, trim->t0, trim->t1)) {
                if (p.y < lo) lo = p.y;
                if (p.y > hi) hi = p.y;
            }
        }
    }
    // Samples that all share one v give no range either, since hi must exceed lo.
    if (std::isfinite(lo) && std::isfinite(hi) && hi > lo) return std::pair{lo, hi};
    return std::nullopt;
}

bool brep_trim_collapses(const TrimmedBrep& body, std::uint64_t trim, const Surface* surface) {
    const BrepTrim* t = brep_trim(body, trim);
    if (!t || brep_space_curve(body, t->space_curve)) return false;
    std::vector<Vec3> points;
    if (const auto it = body.trim_ends.find(trim); it != body.trim_ends.end()) {
        points.push_back(it->second.first);
        points.push_back(it->second.second);
    }
    if (const std::vector<Vec3>* list = brep_point_list(body, t->point_list))
        points.insert(points.end(), list->begin(), list->end());
    if (const Curve* pc = brep_pcurve(body, t->pcurve); pc && surface) {
        // Both ends are sampled: t0 = 0 and t1 = 2 give 0, 0.5, 1, 1.5 and 2. The inner samples
        // catch a curve that leaves the point and comes back to it.
        for (int k = 0; k <= 4; ++k) {
            const Vec3 q = curve_point(*pc, t->t0 + (t->t1 - t->t0) * (k / 4.0));
            points.push_back(surface_point(*surface, q.x, q.y));
        }
    }
    // With nothing to measure, the trim does not count as collapsed.
    if (points.empty()) return false;
    double tol = 0.0;
    if (t->edge) {
        if (const auto it = body.edge_tolerances.find(*t->edge); it != body.edge_tolerances.end())
            tol = std::max(tol, it->second);
    }
    if (const auto it = body.trim_end_tolerances.find(trim); it != body.trim_end_tolerances.end())
        tol = std::max(tol, it->second);
    const Vec3& p0 = points.front();
    // Rounding of the pole's coordinates, for files that give no tolerance.
    tol = std::max(tol, 1e-9 * std::max({1.0, std::fabs(p0.x), std::fabs(p0.y), std::fabs(p0.z)}));
    for (const Vec3& p : points) {
        // Distances are taken from the first point only, and the negated comparison also rejects a
        // NaN distance.
        if (!(length(p - p0) <= tol)) return false;
    }
    return true;
}

bool brep_is_closed_body(const TrimmedBrep& body) {
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> uses;
    for (std::uint64_t i = 0; i < body.trims.size(); ++i) {
        if (const auto& k = body.trims[i].edge) uses[*k].push_back(i);
    }
    if (uses.empty()) return false;
    std::unordered_map<std::uint64_t, const Surface*> surface_of;
    bool mapped = false;
    for (const auto& [k, trims] : uses) {
        if (trims.size() == 2) continue;
        // Three or more trims on one key rule out a closed body at once.
        if (trims.size() != 1) return false;
        // The map is filled once, at the first lone trim, so a body whose keys all pair up skips
        // this walk.
        if (!mapped) {
            for (const BrepFace& face : body.faces) {
                const Surface* s = brep_face_surface(body, face);
                for (const std::uint64_t li : face.loops) {
                    if (const BrepLoop* loop = brep_loop(body, li)) {
                        for (const std::uint64_t ti : loop->trims) surface_of.try_emplace(ti, s);
                    }
                }
            }
            mapped = true;
        }
        const auto it = surface_of.find(trims[0]);
        // Without a surface the trim is judged by its walked ends and point list alone.
        if (!brep_trim_collapses(body, trims[0], it == surface_of.end() ? nullptr : it->second))
            return false;
    }
    return true;
}

}  // namespace quillmont
