/*
 * Cuts a triangle mesh by a plane, keeps the side the normal points away from, and can close the
 * opening with caps. Signed distances are computed once for every vertex; each triangle is then
 * clipped to a small polygon and fanned into the output, leaving a directed segment where an edge
 * of that polygon lies on the plane. After the last triangle the segments are chained into loops,
 * the loops are grouped into outlines and holes, and each group is meshed and appended to the same
 * output. Vertices are not shared between the source triangles in the result.
 */
#include "quillmont-brep/fill/plane_clip.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>

#include "quillmont-brep/fill/polygon_mesh.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

struct ClipVertex {
    Point2 uv;
    Vec3 position;
    Vec3 normal;
    // A cut vertex, or a corner within the band about the plane. Cut vertices are on the plane
    // by construction: far from the origin their rounding may leave them outside the band.
    bool on_plane = false;
};

// A polygon edge on the plane, directed the way the kept polygon runs. With consistent winding,
// the end of one segment is therefore the start of the next, which the chaining in clip_caps
// depends on.
struct CutSegment {
    Vec3 start;
    Vec3 end;
};

using CapKey = std::array<std::int64_t, 3>;

bool clip_position_less(const Vec3& a, const Vec3& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

// The cut point of the edge between l and m, computed from the end that sorts first so that
// both triangles beside the edge find the same bits.
ClipVertex clip_cut(const ClipVertex& l, double dl, const ClipVertex& m, double dm) {
    const bool swap = clip_position_less(m.position, l.position);
    const ClipVertex& a = swap ? m : l;
    const ClipVertex& b = swap ? l : m;
    const double da = swap ? dm : dl, db = swap ? dl : dm;
    // The caller passes distances of opposite sign, both outside the band, so the divisor is not
    // zero and t lies between 0 and 1: distances 3 and -1 give 0.75.
    const double t = da / (da - db);
    ClipVertex c;
    c.position = a.position + (b.position - a.position) * t;
    c.uv = {a.uv.x + (b.uv.x - a.uv.x) * t, a.uv.y + (b.uv.y - a.uv.y) * t};
    c.normal = normalize_or(a.normal + (b.normal - a.normal) * t);
    c.on_plane = true;
    return c;
}

// The cell index of a point when space is divided into cells of size 1 / s: with s = 1000, the
// coordinate 2.0004 falls in cell 2000.
CapKey clip_key(const Vec3& p, double s) {
    return {saturate_cast<std::int64_t>(std::round(p.x * s)),
            saturate_cast<std::int64_t>(std::round(p.y * s)),
            saturate_cast<std::int64_t>(std::round(p.z * s))};
}

bool clip_inside(const Point2& p, const std::vector<Point2>& ring) {
    bool odd = false;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = ring[i];
        const Point2& b = ring[(i + 1) % n];
        // The two comparisons differ only when the edge spans the height of p, so b.y - a.y cannot
        // be zero in the division.
        if ((p.y < a.y) != (p.y < b.y) &&
            p.x < (b.x - a.x) * ((p.y - a.y) / (b.y - a.y)) + a.x) {
            odd = !odd;
        }
    }
    return odd;
}

void clip_caps(Mesh& out, const std::vector<CutSegment>& segments, const Vec3& q, const Vec3& n,
               double tol) {
    // Ends are matched by their exact coordinates first: a cut point is computed the same way
    // for both triangles beside its edge, so a closed mesh's cut always meets itself exactly.
    // Only an end with no exact partner is matched within the tolerance cell, which joins the
    // near-duplicate corners of triangle soups (and cannot mistake far points for one another
    // when the cell index saturates far from the origin).
    const double s = 1.0 / std::max(tol, 1e-30);
    std::map<CapKey, std::vector<std::size_t>> by_start;
    std::map<std::array<double, 3>, std::vector<std::size_t>> by_exact_start;
    auto exact = [](const Vec3& p) {
        return std::array<double, 3>{p.x + 0.0, p.y + 0.0, p.z + 0.0};
    };
    // Indices are added in ascending order, so where several segments start at one point the
    // lowest unvisited one is taken and the result is the same on every run.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        by_start[clip_key(segments[i].start, s)].push_back(i);
        by_exact_start[exact(segments[i].start)].push_back(i);
    }
    std::vector<bool> visited(segments.size(), false);
    std::vector<std::vector<Vec3>> chains;
    for (std::size_t first = 0; first < segments.size(); ++first) {
        if (visited[first]) continue;
        std::vector<Vec3> chain;
        std::size_t cur = first;
        for (;;) {
            visited[cur] = true;
            // Only starts are stored: the end of a segment is the start of its successor, and the
            // loop is closed implicitly from the last point to the first.
            chain.push_back(segments[cur].start);
            auto unvisited = [&](const std::vector<std::size_t>& list) -> std::size_t {
                const auto it = std::find_if(list.begin(), list.end(),
                                             [&](std::size_t k) { return !visited[k]; });
                return it == list.end() ? segments.size() : *it;
            };
            std::size_t next = segments.size();
            if (const auto it = by_exact_start.find(exact(segments[cur].end));
                it != by_exact_start.end()) {
                next = unvisited(it->second);
            }
            if (next == segments.size()) {
                const auto it = by_start.find(clip_key(segments[cur].end, s));
                if (it != by_start.end()) next = unvisited(it->second);
            }
            // A closed loop normally ends here too, because the segment that starts at its first
            // point is already visited and the search finds no other.
            if (next == segments.size()) break;
            cur = next;
        }
        // Fewer than three points enclose no area. A ridge that only touches the plane from the
        // kept side, for instance, gives two opposite segments and so a chain of two.
        if (chain.size() >= 3) chains.push_back(std::move(chain));
    }
    if (chains.empty()) return;

    const auto [u, v] = polygon_plane_axes(n);
    std::vector<CapLoop> loops;
    for (const auto& c : chains) loops.push_back(project_cap_loop(c, q, u, v));
    // With the largest area first, an outline comes up before the holes inside it. The areas are
    // compared without sign because the loops may run either way.
    std::stable_sort(loops.begin(), loops.end(), [](const CapLoop& a, const CapLoop& b) {
        return std::fabs(a.area) > std::fabs(b.area);
    });
    std::vector<bool> used(loops.size(), false);
    PolygonMeshOptions options;
    options.uv_mode = 3;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        PlanarPolygon polygon{n, loops[i].points, {}};
        for (std::size_t j = 0; j < loops.size(); ++j) {
            // Every loop before i is used by now, so only later loops, none larger in area, can
            // become holes. One corner stands for the whole loop, which holds as long as loops do
            // not cross.
            if (used[j] || !clip_inside(loops[j].plane.front(), loops[i].plane)) continue;
            used[j] = true;
            polygon.holes.push_back(loops[j].points);
        }
        mesh_append(out, mesh_polygon_set(polygon, options));
    }
}

}  // namespace

// Keeps the 3D points beside their plane coordinates, since nesting is tested in 2D but the caps
// are meshed from the 3D points. The area is signed, positive for a loop that runs
// counter-clockwise from u towards v: the unit square sums to 2 and gives 1.
CapLoop project_cap_loop(const std::vector<Vec3>& points, const Vec3& origin, const Vec3& u,
                         const Vec3& v) {
    CapLoop loop;
    loop.points = points;
    for (const Vec3& p : points) {
        const Vec3 d = p - origin;
        loop.plane.push_back({dot(d, u), dot(d, v)});
    }
    double sum = 0;
    const std::size_t n = loop.plane.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = loop.plane[i];
        const Point2& b = loop.plane[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    loop.area = sum * 0.5;
    return loop;
}

Mesh clip_mesh_core(const Mesh& mesh, const Vec3& point, const Vec3& normal, bool cap) {
    const double len = length(normal);
    // A normal too short to normalise, or one whose length is NaN, defines no plane, and the mesh
    // comes back unclipped and uncapped.
    if (!(len > 1e-30)) return mesh;
    const Vec3 n = normal / len;

    const std::size_t count = mesh.positions.size();
    double extent = 0;
    if (count > 0) {
        Vec3 lo = mesh.positions[0], hi = lo;
        for (const Vec3& p : mesh.positions) {
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
        extent = std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    }
    // The band grows with the mesh but never drops below 1e-12: an extent of 5000 gives 5e-9.
    const double tol = count > 0 ? 1e-12 * std::fmax(extent, 1.0) : 1e-12;
    std::vector<double> dist(count);
    for (std::size_t i = 0; i < count; ++i) dist[i] = dot(mesh.positions[i] - point, n);

    // Attributes count only when there is exactly one per position; otherwise zeros stand in, and
    // the arrays are not indexed.
    const bool has_normals = mesh.normals.size() == count;
    const bool has_uvs = mesh.uvs.size() == count;
    auto vertex = [&](std::uint32_t i) {
        return ClipVertex{has_uvs ? mesh.uvs[i] : Point2{0, 0}, mesh.positions[i],
                          has_normals ? mesh.normals[i] : Vec3{0, 0, 0},
                          std::fabs(dist[i]) <= tol};
    };

    Mesh out;
    std::vector<CutSegment> segments;
    std::vector<ClipVertex> poly;
    const std::size_t triangles = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::array<std::uint32_t, 3> idx{mesh.indices[3 * t], mesh.indices[3 * t + 1],
                                               mesh.indices[3 * t + 2]};
        for (const std::uint32_t i : idx) {
            // This has to come before the distances are read, as dist has only count entries.
            if (i >= count) throw InternalFault("clip: triangle index beyond the positions");
        }
        const double d[3] = {dist[idx[0]], dist[idx[1]], dist[idx[2]]};
        poly.clear();
        // The order of the tests matters: a triangle wholly within the band passes this one and
        // the next, and is kept because this one comes first.
        if (d[0] <= tol && d[1] <= tol && d[2] <= tol) {
            for (const std::uint32_t i : idx) poly.push_back(vertex(i));
        } else if (d[0] >= -tol && d[1] >= -tol && d[2] >= -tol) {
            continue;
        } else {
            // Corners are visited in order, so the winding survives. Distances 1, -1, -1 give cut,
            // corner 1, corner 2, cut. A corner within the band is kept as it is, and edges that
            // meet it get no cut point, which would nearly coincide with it.
            for (int k = 0; k < 3; ++k) {
                const int m = (k + 1) % 3;
                if (d[k] <= tol) poly.push_back(vertex(idx[k]));
                if ((d[k] > tol && d[m] < -tol) || (d[k] < -tol && d[m] > tol)) {
                    poly.push_back(clip_cut(vertex(idx[k]), d[k], vertex(idx[m]), d[m]));
                }
            }
        }
        mesh_check_vertex_room(out.positions.size(), poly.size());
        const auto base = static_cast<std::uint32_t>(out.positions.size());
        for (const ClipVertex& c : poly) {
            mesh_push_vertex(out, c.position, c.normal, c.uv.x, c.uv.y);
        }
        const auto k = static_cast<std::uint32_t>(poly.size());
        // A triangle cut by a plane leaves a convex polygon of at most four corners, so a fan from
        // the first one covers it: four corners give (0, 1, 2) and (0, 2, 3).
        for (std::uint32_t i = 1; i + 1 < k; ++i) mesh_push_triangle(out, base, base + i, base + i + 1);

        std::size_t on[4];
        std::size_t hits = 0;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            if (poly[i].on_plane) {
                if (hits < 4) on[hits] = i;
                ++hits;
            }
        }
        // One vertex on the plane is a mere touch, and three mean the triangle lies in the plane;
        // neither contributes an edge to the outline.
        if (hits != 2) continue;
        if (on[1] == on[0] + 1) {
            segments.push_back({poly[on[0]].position, poly[on[1]].position});
        } else if (on[0] == 0 && on[1] == poly.size() - 1) {
            segments.push_back({poly[on[1]].position, poly[on[0]].position});
        }
    }
    if (cap && !segments.empty()) clip_caps(out, segments, point, n, tol);
    return out;
}

}  // namespace quillmont
