#include "quillmont-anvilcrest/round/solid_edges.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

namespace quillmont::anvilcrest {

namespace solid_edges_detail {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double wrap_positive(double a) {
    double r = std::fmod(a, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    return r;
}

bool circles_match(const Curve::Circle& a, const Curve::Circle& b) {
    const double tol = std::max(a.radius, 1.0) * 1e-6;
    return distance(a.frame.origin, b.frame.origin) < tol && std::abs(a.radius - b.radius) < tol &&
           length(cross(a.frame.z_axis, b.frame.z_axis)) < 1e-6;
}

bool line_matches(const Curve::Line& carrier, const Curve::Line& line, const SolidEdge& entry,
                  const std::vector<Vec3>& points) {
    const Vec3 d = carrier.end - carrier.start;
    const double d2 = length_squared(d);
    if (!(d2 > 0.0)) return false;
    const double dl = std::sqrt(d2);
    if (!(length(cross(d, line.start - carrier.start)) < 1e-7 * dl)) return false;
    if (!(length(cross(d, line.end - carrier.start)) < 1e-7 * dl)) return false;
    const Vec3& p0 = points.front();
    const Vec3& pn = points.back();
    for (const EdgeSpan& s : entry.spans) {
        const double tol = std::max(distance(s.start, s.end), 1.0) * 1e-6;
        if (distance(s.start, p0) < tol || distance(s.start, pn) < tol ||
            distance(s.end, p0) < tol || distance(s.end, pn) < tol) {
            return true;
        }
    }
    return false;
}

bool ellipses_match(const Curve::Ellipse& a, const Curve::Ellipse& b) {
    const double tol = std::max(std::max(a.a, a.b), 1.0) * 1e-6;
    return distance(a.frame.origin, b.frame.origin) < tol && std::abs(a.a - b.a) < tol &&
           std::abs(a.b - b.b) < tol && length(cross(a.frame.z_axis, b.frame.z_axis)) < 1e-6 &&
           length(cross(a.frame.x_axis, b.frame.x_axis)) < 1e-6;
}

// The trim that made an entry: its space curve and the two ends of its point list.
struct EntrySeed {
    std::optional<std::uint64_t> key;
    std::optional<std::uint64_t> curve;
    Vec3 first;
    Vec3 last;
};

// A NURBS trim without an edge key joins the entry of the other trim on the same space curve
// whose point list has the same two ends (in either order): the two sides of one edge.
bool same_keyless_edge(const EntrySeed& seed, std::optional<std::uint64_t> curve,
                       const std::vector<Vec3>& points) {
    if (seed.key || !seed.curve || !curve || *seed.curve != *curve) return false;
    const Vec3& p0 = points.front();
    const Vec3& pn = points.back();
    const double tol = std::max(distance(seed.first, seed.last), 1.0) * 1e-6;
    return (distance(seed.first, p0) < tol && distance(seed.last, pn) < tol) ||
           (distance(seed.first, pn) < tol && distance(seed.last, p0) < tol);
}

// Whether the spans' arcs, each the shorter way round, together cover the whole circle.
bool covers_circle(const Curve::Circle& c, const std::vector<EdgeSpan>& spans) {
    auto angle = [&](const Vec3& p) {
        const Vec3 q = p - c.frame.origin;
        return std::atan2(dot(q, c.frame.y_axis), dot(q, c.frame.x_axis));
    };
    std::vector<std::pair<double, double>> arcs;
    for (const EdgeSpan& s : spans) {
        const double a0 = angle(s.start);
        if (std::isnan(a0) || std::isnan(angle(s.end))) continue;
        double w = std::fmod(angle(s.end) - a0, kTwoPi);
        if (w > std::numbers::pi) w -= kTwoPi;
        if (w < -std::numbers::pi) w += kTwoPi;
        const double from = wrap_positive(w >= 0.0 ? a0 : a0 + w);
        const double to = from + std::abs(w);
        arcs.emplace_back(from, std::min(to, kTwoPi));
        if (to > kTwoPi) arcs.emplace_back(0.0, to - kTwoPi);
    }
    std::sort(arcs.begin(), arcs.end());
    double reached = 0.0;
    for (const auto& [from, to] : arcs) {
        if (from > reached + 1e-9) return false;
        reached = std::max(reached, to);
    }
    return reached >= kTwoPi - 1e-9;
}

void fit_circle(Curve::Circle& c, const std::vector<EdgeSpan>& spans) {
    auto angle = [&](const Vec3& p) {
        const Vec3 q = p - c.frame.origin;
        return std::atan2(dot(q, c.frame.y_axis), dot(q, c.frame.x_axis));
    };
    std::vector<double> angles;
    angles.reserve(spans.size() * 2);
    double swept = 0.0;
    for (const EdgeSpan& s : spans) {
        const double a0 = angle(s.start);
        const double a1 = angle(s.end);
        // A point off every finite place has no angle to sort by.
        if (std::isnan(a0) || std::isnan(a1)) continue;
        angles.push_back(wrap_positive(a0));
        angles.push_back(wrap_positive(a1));
        double w = std::fmod(a1 - a0, kTwoPi);
        if (w > std::numbers::pi) w -= kTwoPi;
        if (w < -std::numbers::pi) w += kTwoPi;
        swept += std::abs(w);
    }
    std::sort(angles.begin(), angles.end());
    const std::size_t m = angles.size();
    if (m == 0) return;
    double g0 = angles[m - 1];
    double g1 = angles[0] + kTwoPi;
    for (std::size_t k = 1; k < m; ++k) {
        if (angles[k] - angles[k - 1] > g1 - g0) {
            g0 = angles[k - 1];
            g1 = angles[k];
        }
    }
    // The trims of both faces cover an edge twice, so the swept sum alone cannot tell a full
    // turn from a half-turn arc: a full turn is one whose spans leave no gap on the circle.
    if (swept >= kTwoPi - 1e-6 && covers_circle(c, spans)) {
        c.t0 = 0.0;
        c.t1 = kTwoPi;
        return;
    }
    c.t0 = wrap_positive(g1);
    c.t1 = c.t0 + kTwoPi - (g1 - g0);
}

void fit_line(Curve::Line& l, const std::vector<EdgeSpan>& spans) {
    const Vec3 d = l.end - l.start;
    const double d2 = length_squared(d);
    if (!(d2 > 0.0)) return;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const EdgeSpan& s : spans) {
        for (const Vec3& p : {s.start, s.end}) {
            const double t = dot(p - l.start, d) / d2;
            if (std::isnan(t)) continue;
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    if (lo > hi) return;
    const Vec3 a = l.start;
    l.start = a + d * lo;
    l.end = a + d * hi;
}

}  // namespace solid_edges_detail

using namespace solid_edges_detail;

SolidEdgeScan scan_solid_edges(const TrimmedBrep& body) {
    SolidEdgeScan scan;
    scan.edge_of_trim.assign(body.trims.size(), std::nullopt);
    std::unordered_map<std::uint64_t, std::uint64_t> face_of;
    for (std::uint64_t f = 0; f < body.faces.size(); ++f) {
        for (const std::uint64_t l : body.faces[f].loops) {
            if (const BrepLoop* loop = brep_loop(body, l)) {
                for (const std::uint64_t t : loop->trims) face_of[t] = f;
            }
        }
    }
    std::vector<EntrySeed> seeds;
    for (std::uint64_t i = 0; i < body.trims.size(); ++i) {
        const BrepTrim& trim = body.trims[i];
        const Curve* curve = brep_space_curve(body, trim.space_curve);
        if (curve == nullptr) continue;
        const std::vector<Vec3>* points = brep_point_list(body, trim.point_list);
        if (points == nullptr || points->size() < 2) continue;
        const auto face = face_of.find(i);
        if (face == face_of.end()) continue;
        std::vector<EdgeSpan> spans;
        spans.reserve(points->size() - 1);
        for (std::size_t k = 0; k + 1 < points->size(); ++k) {
            spans.push_back({face->second, (*points)[k], (*points)[k + 1]});
        }
        const bool nurbs = std::holds_alternative<Curve::Nurbs>(curve->kind);
        const std::optional<std::uint64_t> key = nurbs ? trim.edge : std::nullopt;
        std::optional<std::uint64_t> join;
        for (std::uint64_t e = 0; e < scan.edges.size() && !join; ++e) {
            const SolidEdge& entry = scan.edges[e];
            if (nurbs) {
                if (key && seeds[e].key && *seeds[e].key == *key) join = e;
                if (!key && std::holds_alternative<Curve::Nurbs>(entry.carrier.kind) &&
                    same_keyless_edge(seeds[e], trim.space_curve, *points))
                    join = e;
                continue;
            }
            const auto* e1 = std::get_if<Curve::Ellipse>(&entry.carrier.kind);
            const auto* e2 = std::get_if<Curve::Ellipse>(&curve->kind);
            if (e1 != nullptr && e2 != nullptr) {
                if (ellipses_match(*e1, *e2)) join = e;
                continue;
            }
            const auto* c1 = std::get_if<Curve::Circle>(&entry.carrier.kind);
            const auto* c2 = std::get_if<Curve::Circle>(&curve->kind);
            if (c1 != nullptr && c2 != nullptr) {
                if (circles_match(*c1, *c2)) join = e;
                continue;
            }
            const auto* l1 = std::get_if<Curve::Line>(&entry.carrier.kind);
            const auto* l2 = std::get_if<Curve::Line>(&curve->kind);
            if (l1 != nullptr && l2 != nullptr && line_matches(*l1, *l2, entry, *points)) join = e;
        }
        if (join) {
            SolidEdge& entry = scan.edges[*join];
            if (std::find(entry.faces.begin(), entry.faces.end(), face->second) ==
                entry.faces.end()) {
                entry.faces.push_back(face->second);
            }
            entry.spans.insert(entry.spans.end(), spans.begin(), spans.end());
            scan.edge_of_trim[i] = *join;
        } else {
            scan.edges.push_back(SolidEdge{{face->second}, std::move(spans), *curve});
            seeds.push_back({key, trim.space_curve, points->front(), points->back()});
            scan.edge_of_trim[i] = scan.edges.size() - 1;
        }
    }
    for (SolidEdge& e : scan.edges) {
        if (auto* c = std::get_if<Curve::Circle>(&e.carrier.kind)) fit_circle(*c, e.spans);
        if (auto* l = std::get_if<Curve::Line>(&e.carrier.kind)) fit_line(*l, e.spans);
    }
    return scan;
}

std::vector<SolidEdge> solid_edge_list(const TrimmedBrep& body) {
    return scan_solid_edges(body).edges;
}

std::vector<std::optional<std::uint64_t>> solid_edge_map(const TrimmedBrep& body) {
    return scan_solid_edges(body).edge_of_trim;
}

}  // namespace quillmont::anvilcrest
