#include <cstdint>
#include <vector>

#include "quillmont-brep/fill/polygon_triangulation.hpp"
#include "quillmont-csg/bsp.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::csg {

namespace rings_detail {

double longest_edge(const std::vector<Vec3>& p) {
    double longest = 0.0;
    for (std::size_t k = 1; k <= p.size(); ++k) {
        longest = max_num(longest, distance(p[k - 1], p[k % p.size()]));
    }
    return longest;
}

// The vector sum of p × q over the ring's closed edges: twice its area vector.
Vec3 ring_area_vector(const std::vector<Vec3>& p, const std::vector<std::uint32_t>& ring) {
    Vec3 sum;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        sum += cross(p[ring[k]], p[ring[(k + 1) % ring.size()]]);
    }
    return sum;
}

// The rest of a ring that has no ear to cut: cut by the polygon kit in the polygon's plane,
// which never covers area outside the ring. A rest without area gives nothing.
void cut_rest(const std::vector<Vec3>& p, const std::vector<std::uint32_t>& ring, const Vec3& n,
              std::uint32_t base, Mesh& mesh) {
    const Vec3 helper = std::fabs(n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 u = normalize_or(cross(helper, n), Vec3{1, 0, 0});
    const Vec3 v = cross(n, u);
    std::vector<Point2> flat;
    flat.reserve(ring.size());
    const Vec3 origin = p[ring[0]];
    for (const std::uint32_t r : ring) {
        const Vec3 d = p[r] - origin;
        flat.push_back({dot(d, u), dot(d, v)});
    }
    for (const IndexTriangle& t : triangulate_polygon(flat, {})) {
        mesh_push_triangle(mesh, base + ring[t[0]], base + ring[t[1]], base + ring[t[2]]);
    }
}

// Rings of more points than this that are convex are fanned.
constexpr std::size_t kFanFrom = 64;

void fan_from_sharpest(const std::vector<Vec3>& p, const Vec3& n, std::uint32_t base, Mesh& mesh) {
    const std::size_t m = p.size();
    std::size_t apex = 0;
    double sharpest = -1.0;
    for (std::size_t l = 0; l < m; ++l) {
        const Vec3 e1 = normalize_or(p[l] - p[(l + m - 1) % m], Vec3{});
        const Vec3 e2 = normalize_or(p[(l + 1) % m] - p[l], Vec3{});
        const double turn = dot(cross(e1, e2), n);
        if (turn > sharpest) {
            sharpest = turn;
            apex = l;
        }
    }
    for (std::size_t k = 1; k + 1 < m; ++k) {
        mesh_push_triangle(mesh, base + static_cast<std::uint32_t>(apex),
                           base + static_cast<std::uint32_t>((apex + k) % m),
                           base + static_cast<std::uint32_t>((apex + k + 1) % m));
    }
}

}  // namespace rings_detail

Mesh csg_rings(const PolygonSet& set) {
    Mesh mesh;
    std::vector<std::uint32_t> ring;
    for (const CsgPolygon& polygon : set) {
        const std::vector<Vec3>& p = polygon.points;
        const Vec3& n = polygon.plane.normal;
        mesh_check_vertex_room(mesh.positions.size(), p.size());
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        mesh.positions.insert(mesh.positions.end(), p.begin(), p.end());
        mesh.normals.insert(mesh.normals.end(), p.size(), n);
        if (p.size() < 3) continue;
        ring.resize(p.size());
        for (std::uint32_t i = 0; i < ring.size(); ++i) ring[i] = i;
        // Cutting ears costs the square of the ring's size, which a flat face of a hundred
        // thousand points cannot pay; a convex ring is covered by the fan of any corner, here
        // its sharpest.
        if (p.size() > rings_detail::kFanFrom && convex_ring(p, n)) {
            rings_detail::fan_from_sharpest(p, n, base, mesh);
            continue;
        }
        const double area_eps = 1e-5 * rings_detail::longest_edge(p);
        bool cut_off = false;
        while (ring.size() >= 4) {
            const std::size_t m = ring.size();
            // Dropping corner b swaps the edges a-b and b-c for a-c in the area sum.
            const Vec3 whole = rings_detail::ring_area_vector(p, ring);
            std::size_t ear = m;
            double ear_d = 0.0;
            for (std::size_t l = 0; l < m; ++l) {
                const Vec3& a = p[ring[(l + m - 1) % m]];
                const Vec3& b = p[ring[l]];
                const Vec3& c = p[ring[(l + 1) % m]];
                const double d = dot(cross(b - a, c - b), n);
                const double span =
                    max_num(max_num(distance(a, b), distance(b, c)), distance(a, c));
                if (!(d > 1e-5 * span)) continue;
                if (ear < m && !(d > ear_d)) continue;
                const Vec3 rest = whole - cross(a, b) - cross(b, c) + cross(a, c);
                if (!(dot(rest, n) > area_eps)) continue;
                ear = l;
                ear_d = d;
            }
            if (ear == m) {
                // No ear keeps the rest positive: the best-turn corner could reach outside the
                // ring, so the rest goes to the polygon kit instead.
                rings_detail::cut_rest(p, ring, n, base, mesh);
                cut_off = true;
                break;
            }
            mesh_push_triangle(mesh, base + ring[(ear + m - 1) % m], base + ring[ear],
                               base + ring[(ear + 1) % m]);
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(ear));
        }
        if (!cut_off) mesh_push_triangle(mesh, base + ring[0], base + ring[1], base + ring[2]);
    }
    return mesh;
}

}  // namespace quillmont::csg
