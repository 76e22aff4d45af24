/*
 * Cuts a triangle by a plane, given its corners' signed distances, into two ends ordered along a
 * direction, then names the mesh vertices and edges each end of a crossing lies on. Ends close to
 * a corner are snapped to it exactly, and the naming relies on that: it tests parameters and
 * coordinates for equality, not nearness.
 */
#include "quillmont-anvilcrest/section/triangle_crossing.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont/numeric.hpp"

namespace quillmont::anvilcrest {

// The cross product grows with the square of the size, so comparing it with the longest squared
// edge rejects slivers alike at every scale. Coincident corners give 0 <= 0 and return before the
// division.
std::optional<Vec3> triangle_unit_normal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    const Vec3 n = cross(p1 - p0, p2 - p0);
    const double len = length(n);
    const double longest =
        std::max({length_squared(p1 - p0), length_squared(p2 - p0), length_squared(p2 - p1)});
    if (!std::isfinite(len) || len <= 1e-12 * longest) return std::nullopt;
    return n / len;
}

namespace {

// Needs different distances at the edge's two corners: 1 and -3 give t = 1 / 4. The tolerance
// becomes a fraction of the edge, so 0.01 on an edge of length 10 snaps t = 0.0005 to 0 and copies
// the corner bit for bit.
CrossingEnd edge_crossing(const std::array<Vec3, 3>& c, const std::array<double, 3>& d, int edge,
                          std::uint32_t triangle, double tolerance) {
    const int next = (edge + 1) % 3;
    const Vec3& q0 = c[edge];
    const Vec3& q1 = c[next];
    const double t = d[edge] / (d[edge] - d[next]);
    const double w = std::fmax(tolerance / distance(q0, q1), 1e-12);
    CrossingEnd end;
    end.triangle = triangle;
    end.edge = static_cast<std::uint8_t>(edge);
    if (std::fabs(t) <= w) {
        end.t = 0.0;
        end.point = q0;
    } else if (std::fabs(1.0 - t) <= w) {
        end.t = 1.0;
        end.point = q1;
    } else {
        end.t = t;
        end.point = q0 + (q1 - q0) * t;
    }
    return end;
}

}  // namespace

std::optional<std::pair<CrossingEnd, CrossingEnd>> triangle_plane_crossing(
    const std::array<Vec3, 3>& corners, const std::array<double, 3>& distances,
    const Vec3& direction, std::uint32_t triangle, double tolerance) {
    const double d0 = distances[0], d1 = distances[1], d2 = distances[2];
    if (!std::isfinite(d0) || !std::isfinite(d1) || !std::isfinite(d2)) return std::nullopt;
    // The lone corner h: the crossings lie on the edge that starts at h and the one that ends
    // at it.
    int h = 0;
    // Distances (1, 2, -1) make corner 2 the lone one, cutting edge 2-0 at 0.5 and edge 1-2 at
    // 2/3. With (0, 1, 1) both ends fall on corner 0, a crossing of no length; with (0, 0, 1) they
    // are corners 0 and 1, the whole edge in the plane. A triangle lying in the plane gives
    // nothing.
    if (d0 * d1 > 0.0) {
        if (d0 * d2 > 0.0) return std::nullopt;
        h = 2;
    } else if (d0 * d2 > 0.0) {
        h = 1;
    } else if (d0 != 0.0 || d1 * d2 > 0.0) {
        h = 0;
    } else if (d1 != 0.0) {
        h = 1;
    } else if (d2 != 0.0) {
        h = 2;
    } else {
        return std::nullopt;
    }
    CrossingEnd first = edge_crossing(corners, distances, h, triangle, tolerance);
    CrossingEnd second = edge_crossing(corners, distances, (h + 2) % 3, triangle, tolerance);
    first.line_position = dot(first.point, direction);
    second.line_position = dot(second.point, direction);
    if (first.line_position > second.line_position || std::isnan(first.line_position) ||
        std::isnan(second.line_position)) {
        std::swap(first, second);
    }
    return std::pair{first, second};
}

void push_crossing_keys(std::vector<CrossingKey>& keys, const MeshedSolid& mesh, std::uint8_t side,
                        std::uint32_t triangle, std::uint8_t slot, double t, const Vec3& point,
                        std::uint32_t other, double tol) {
    const auto& v = mesh.triangle_vertices.at(triangle);
    if (t == 0.0) {
        keys.push_back({CrossingKey::Vertex{side, v[slot % 3]}});
        return;
    }
    if (t == 1.0) {
        keys.push_back({CrossingKey::Vertex{side, v[(slot + 1) % 3]}});
        return;
    }
    // A point inside the edge but within 2 * tol of a corner carries both keys, the edge's and
    // that corner's, so it can match either.
    keys.push_back({CrossingKey::Edge{side, triangle, slot, other}});
    const Triangle& tri = mesh.triangles.at(triangle);
    const Vec3 corners[3] = {tri.a, tri.b, tri.c};
    const Vec3& a = corners[slot];
    const Vec3& b = corners[(slot + 1) % 3];
    if (distance(a, point) <= 2.0 * tol) {
        keys.push_back({CrossingKey::Vertex{side, v[slot]}});
    } else if (distance(b, point) <= 2.0 * tol) {
        keys.push_back({CrossingKey::Vertex{side, v[(slot + 1) % 3]}});
    }
}

// from_b tells which mesh's triangle edge makes this end; that mesh's keys come first, and the
// other's follow only if its own end lies within 2 * tol.
std::vector<CrossingKey> crossing_end_features(const MeshedSolid& a, const MeshedSolid& b,
                                               const TriangleCrossing& crossing, int end,
                                               double tol) {
    std::vector<CrossingKey> out;
    const std::uint8_t g = crossing.from_b[end];
    const MeshedSolid& owner = g ? b : a;
    const MeshedSolid& other = g ? a : b;
    const auto& own_pair = g ? crossing.b : crossing.a;
    const auto& other_pair = g ? crossing.a : crossing.b;
    const CrossingEnd& own_end = end == 0 ? own_pair.first : own_pair.second;
    const CrossingEnd& other_end = end == 0 ? other_pair.first : other_pair.second;
    push_crossing_keys(out, owner, g, own_end.triangle, own_end.edge, crossing.params[end],
                       crossing.points[end], other_end.triangle, tol);
    const Vec3& q = other_end.point;
    if (distance(q, crossing.points[end]) <= 2.0 * tol && other_end.edge <= 2) {
        const Triangle& t = other.triangles.at(other_end.triangle);
        const Vec3 corners[3] = {t.a, t.b, t.c};
        const auto same = [](const Vec3& x, const Vec3& y) {
            return x.x == y.x && x.y == y.y && x.z == y.z;
        };
        // Only 0 and 1 matter to push_crossing_keys, so 0.5 stands for anywhere between the
        // corners.
        double s = 0.5;
        if (same(q, corners[other_end.edge])) {
            s = 0.0;
        } else if (same(q, corners[(other_end.edge + 1) % 3])) {
            s = 1.0;
        }
        push_crossing_keys(out, other, static_cast<std::uint8_t>(1 - g), other_end.triangle,
                           other_end.edge, s, q, own_end.triangle, tol);
    }
    return out;
}

}  // namespace quillmont::anvilcrest
