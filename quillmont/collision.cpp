#include "quillmont/collision.hpp"

#include <cmath>
#include <span>

#include "quillmont/convex_hull.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace collision_detail {

using Mat3 = std::array<std::array<double, 3>, 3>;

void set_frame(CollisionProxy& proxy, const std::array<Vec3, 3>& axes, const Vec3& centre) {
    for (int i = 0; i < 3; ++i) {
        proxy.transform[4 * i + 0] = axes[i].x;
        proxy.transform[4 * i + 1] = axes[i].y;
        proxy.transform[4 * i + 2] = axes[i].z;
        proxy.transform[4 * i + 3] = 0.0;
    }
    proxy.transform[12] = centre.x;
    proxy.transform[13] = centre.y;
    proxy.transform[14] = centre.z;
    proxy.transform[15] = 1.0;
}

CollisionProxy identity_none() {
    CollisionProxy proxy;
    set_frame(proxy, {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}, Vec3{});
    return proxy;
}

// Jacobi rotations, at most 16, each annulling the largest off-diagonal entry. The columns of
// the result are the eigenvectors, ordered by eigenvalue, largest first (stable on ties).
std::array<Vec3, 3> principal_axes(Mat3 c) {
    Mat3 v{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int iteration = 0; iteration < 16; ++iteration) {
        const double a01 = std::fabs(c[0][1]);
        const double a02 = std::fabs(c[0][2]);
        const double a12 = std::fabs(c[1][2]);
        if (max_num(a01, max_num(a02, a12)) < 1e-14) break;
        int p = 0;
        int q = 1;
        if (a12 > a01 && a12 > a02) {
            p = 1;
            q = 2;
        } else if (a02 > a01) {
            p = 0;
            q = 2;
        }
        const double theta = (c[q][q] - c[p][p]) / (2.0 * c[p][q]);
        const double sign = theta > 0.0 ? 1.0 : theta < 0.0 ? -1.0 : (c[p][q] >= 0.0 ? 1.0 : -1.0);
        const double t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double cs = 1.0 / std::sqrt(t * t + 1.0);
        const double sn = t * cs;
        Mat3 j{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        j[p][p] = cs;
        j[q][q] = cs;
        j[p][q] = sn;
        j[q][p] = -sn;
        Mat3 cj{};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                for (int m = 0; m < 3; ++m) cj[r][k] += c[r][m] * j[m][k];
        Mat3 jtcj{};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                for (int m = 0; m < 3; ++m) jtcj[r][k] += j[m][r] * cj[m][k];
        c = jtcj;
        Mat3 vj{};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                for (int m = 0; m < 3; ++m) vj[r][k] += v[r][m] * j[m][k];
        v = vj;
    }
    std::array<int, 3> order{0, 1, 2};
    // A stable insertion sort by eigenvalue, largest first.
    for (int i = 1; i < 3; ++i) {
        for (int k = i; k > 0 && c[order[k]][order[k]] > c[order[k - 1]][order[k - 1]]; --k) {
            std::swap(order[k], order[k - 1]);
        }
    }
    std::array<Vec3, 3> axes;
    for (int i = 0; i < 3; ++i) {
        const int col = order[i];
        const Vec3 a{v[0][col], v[1][col], v[2][col]};
        const double len = length(a);
        axes[i] = len > 1e-30 ? a / len : Vec3{0.0, 0.0, 1.0};
    }
    if (dot(axes[0], cross(axes[1], axes[2])) < 0.0) axes[2] = -axes[2];
    return axes;
}

// The capsule's and cylinder's axis: the box axis whose two partners have equal half extents.
bool round_axis(const std::array<double, 3>& h, double tau, int& a, int& j, int& k) {
    if (std::fabs(h[1] - h[2]) <= tau) {
        a = 0, j = 1, k = 2;
    } else if (std::fabs(h[2] - h[0]) <= tau) {
        a = 1, j = 2, k = 0;
    } else if (std::fabs(h[0] - h[1]) <= tau) {
        a = 2, j = 0, k = 1;
    } else {
        return false;
    }
    return true;
}

bool mesh_is_closed(const Mesh& mesh) {
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Vec3& p : mesh.positions) {
        const double c[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = min_num(lo[i], c[i]);
            hi[i] = max_num(hi[i], c[i]);
        }
    }
    const double d = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) +
                               (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                               (hi[2] - lo[2]) * (hi[2] - lo[2]));
    Mesh welded;
    welded.positions = mesh.positions;
    welded.indices.assign(mesh.indices.begin(),
                          mesh.indices.begin() + static_cast<std::ptrdiff_t>(mesh.indices.size() / 3 * 3));
    mesh_weld(welded, max_num(d, 1e-9) * 1e-6);
    return mesh_is_closed_oriented(welded) == 0;
}

}  // namespace collision_detail

CollisionProxy collision_proxy(const Mesh& mesh, std::uint32_t max_triangles) {
    using namespace collision_detail;
    for (const Vec3& p : mesh.positions) {
        if (!is_finite(p)) return identity_none();
    }

    // Area moments of the surface.
    double area = 0.0;
    Vec3 first{};
    Mat3 second{};
    const std::size_t triangles = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto [a, b, c] = mesh_triangle(mesh, t);
        const double ta = length(cross(b - a, c - a)) / 2.0;
        if (!(ta > 0.0) || !std::isfinite(ta)) continue;
        const Vec3 s = a + b + c;
        area += ta;
        first += s * (ta / 3.0);
        const std::array<Vec3, 4> ps{a, b, c, s};
        for (const Vec3& p : ps) {
            const double x[3] = {p.x, p.y, p.z};
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) second[r][k] += ta / 12.0 * x[r] * x[k];
        }
    }
    if (!(area > 0.0) || !std::isfinite(area)) return identity_none();

    const Vec3 mean = first / area;
    const double m[3] = {mean.x, mean.y, mean.z};
    Mat3 cov{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) cov[r][k] = second[r][k] / area - m[r] * m[k];
    const std::array<Vec3, 3> axes = principal_axes(cov);

    std::array<double, 3> lo{INFINITY, INFINITY, INFINITY};
    std::array<double, 3> hi{-INFINITY, -INFINITY, -INFINITY};
    for (const Vec3& p : mesh.positions) {
        for (int i = 0; i < 3; ++i) {
            const double d = dot(p, axes[i]);
            lo[i] = min_num(lo[i], d);
            hi[i] = max_num(hi[i], d);
        }
    }
    CollisionProxy proxy;
    Vec3 centre{};
    for (int i = 0; i < 3; ++i) {
        proxy.half_extents[i] = (hi[i] - lo[i]) / 2.0;
        centre += axes[i] * ((lo[i] + hi[i]) / 2.0);
    }
    set_frame(proxy, axes, centre);
    const std::array<double, 3>& h = proxy.half_extents;
    const double box_volume = 8.0 * h[0] * h[1] * h[2];
    if (!(box_volume > 0.0) || mesh.indices.size() < 3) return proxy;
    if (!mesh_is_closed(mesh)) return proxy;

    const double ratio = std::fabs(mesh_volume(mesh)) / box_volume;
    const double edge_sum = 2.0 * (h[0] + h[1] + h[2]);
    const double tau = 0.02 * edge_sum;
    const auto local = [&](const Vec3& p) {
        const Vec3 d = p - centre;
        return std::array<double, 3>{dot(d, axes[0]), dot(d, axes[1]), dot(d, axes[2])};
    };
    const auto accept = [&](CollisionKind kind, double delta) {
        proxy.kind = kind;
        proxy.error = delta / max_num(edge_sum, 1e-30);
        return proxy;
    };

    if (std::fabs(ratio - 0.5235987755982988) <= 0.09) {
        double sum = 0.0;
        for (const Vec3& p : mesh.positions) sum += distance(p, centre);
        const double r = sum / static_cast<double>(mesh.positions.size());
        double delta = 0.0;
        for (const Vec3& p : mesh.positions) delta = max_num(delta, std::fabs(distance(p, centre) - r));
        if (delta <= tau) {
            proxy.radius = r;
            return accept(CollisionKind::Sphere, delta);
        }
    }

    int a = 0;
    int j = 0;
    int k = 0;
    const bool has_axis = round_axis(h, tau, a, j, k);
    if (has_axis) {
        const double r = (h[j] + h[k]) / 2.0;
        const double l = 2.0 * (h[a] - r);
        if (l > tau) {
            double delta = 0.0;
            for (const Vec3& p : mesh.positions) {
                const auto q = local(p);
                const double along = q[a] - clamp_num(q[a], -l / 2.0, l / 2.0);
                const double d = std::sqrt(q[j] * q[j] + q[k] * q[k] + along * along);
                delta = max_num(delta, std::fabs(d - r));
            }
            const double expected = (4.1887902047863905 * r * r * r + kPi * r * r * l) / box_volume;
            if (std::fabs(ratio - expected) <= 0.09 && delta <= tau) {
                proxy.radius = r;
                proxy.height = l;
                proxy.axis = static_cast<std::uint32_t>(a);
                return accept(CollisionKind::Capsule, delta);
            }
        }
    }

    if (has_axis && std::fabs(ratio - 0.7853981633974483) <= 0.09) {
        const double r = (h[j] + h[k]) / 2.0;
        double delta = 0.0;
        for (const Vec3& p : mesh.positions) {
            const auto q = local(p);
            const double rho = std::sqrt(q[j] * q[j] + q[k] * q[k]);
            const double e = std::fabs(q[a]) - h[a];
            // On an end cap a position only counts where it lies outside the radius.
            delta = max_num(delta, std::fabs(e) > tau ? std::fabs(rho - r) : rho - r);
            delta = max_num(delta, e);
        }
        if (delta <= tau) {
            proxy.radius = r;
            proxy.height = 2.0 * h[a];
            proxy.axis = static_cast<std::uint32_t>(a);
            return accept(CollisionKind::Cylinder, delta);
        }
    }

    if (std::fabs(ratio - 1.0) <= 0.09) {
        double delta = 0.0;
        for (const Vec3& p : mesh.positions) {
            const auto q = local(p);
            double outside = -INFINITY;
            double inside = INFINITY;
            for (int i = 0; i < 3; ++i) {
                outside = max_num(outside, std::fabs(q[i]) - h[i]);
                inside = min_num(inside, h[i] - std::fabs(q[i]));
            }
            delta = max_num(delta, max_num(outside, inside));
        }
        if (delta <= tau) return accept(CollisionKind::Box, delta);
    }

    CollisionHull hull = collision_hull(std::span<const Vec3>(mesh.positions),
                                        max_triangles == 0 ? 255u : max_triangles);
    if (hull.hull.indices.size() < 3) return proxy;
    proxy.hull_vertices = std::move(hull.hull.vertices);
    proxy.hull_indices = std::move(hull.hull.indices);
    proxy.error = hull.error;
    proxy.kind = CollisionKind::ConvexHull;
    return proxy;
}

}  // namespace quillmont
