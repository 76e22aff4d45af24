/*
 * Replaces a triangle mesh by a simple collision shape in an oriented frame. The axes come from
 * the area moments of the surface, and a box along them is fitted round all positions. For a
 * closed mesh with a box of positive volume, PrimitiveFit then tries sphere, capsule, cylinder and
 * box in that order, and a convex hull is the last resort. The fits share the proxy: they read its
 * half extents and write their results to it only once they hold. Meshes that do not get that far
 * return early, with the box frame if axes were found and otherwise the identity frame.
 */
#include "quillmont/collision.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <span>

#include "quillmont/convex_hull.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace collision_detail {

using Mat3 = std::array<std::array<double, 3>, 3>;

// Axis i fills entries 4i to 4i + 2 and the centre entries 12 to 14, so the matrix is column-major
// and takes box coordinates to mesh coordinates.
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

// Leaves the kind at its initial value and gives the transform a usable identity in place of unset
// axes.
CollisionProxy identity_none() {
    CollisionProxy proxy;
    set_frame(proxy, {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}, Vec3{});
    return proxy;
}

// Jacobi rotations, at most 16, each annulling the largest off-diagonal entry. The columns of
// the result are the eigenvectors, ordered by eigenvalue, largest first (stable on ties).
std::array<Vec3, 3> principal_axes(Mat3 c) {
    // Collects the product of the rotations; its columns end up as the eigenvectors.
    Mat3 v{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int iteration = 0; iteration < 16; ++iteration) {
        const double a01 = std::fabs(c[0][1]);
        const double a02 = std::fabs(c[0][2]);
        const double a12 = std::fabs(c[1][2]);
        if (max_num(a01, max_num(a02, a12)) < 1e-14) break;
        int p = 0;
        int q = 1;
        // Picks the pair with the largest magnitude, keeping (0, 1) on a tie with it. After the
        // threshold test above, the chosen entry is not zero, which the division for theta relies
        // on.
        if (a12 > a01 && a12 > a02) {
            p = 1;
            q = 2;
        } else if (a02 > a01) {
            p = 0;
            q = 2;
        }
        const double theta = (c[q][q] - c[p][p]) / (2.0 * c[p][q]);
        const double sign = theta > 0.0 ? 1.0 : theta < 0.0 ? -1.0 : (c[p][q] >= 0.0 ? 1.0 : -1.0);
        // The smaller root of t² + 2·theta·t − 1 = 0, the tangent of the rotation angle, so the
        // turn is at most 45 degrees. For equal diagonal entries 2 and 2 with 1 between them,
        // theta is 0, t is 1 and cs = sn ≈ 0.707. Sign must not be 0 there, or the rotation would
        // do nothing.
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
        // JᵀCJ keeps the eigenvalues and clears entry (p, q), though it may refill the other two;
        // hence the repetition. At the end the diagonal holds the eigenvalues.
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
    // Eigenvectors are fixed only up to sign. Turning the third one makes the frame right-handed,
    // so the transform is a rotation and not a mirror image.
    if (dot(axes[0], cross(axes[1], axes[2])) < 0.0) axes[2] = -axes[2];
    return axes;
}

// The capsule's and cylinder's axis: the box axis whose two partners have equal half extents.
bool round_axis(const std::array<double, 3>& h, double tau, int& a, int& j, int& k) {
    // The first matching pair wins, so three equal extents give axis 0. Half extents {1, 1, 5}
    // with tau 0.28 fail the first two tests and give a = 2, j = 0, k = 1.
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
    const double d =
        std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                  (hi[2] - lo[2]) * (hi[2] - lo[2]));
    // Works on a copy, since welding changes the mesh. Without it, triangles that repeat their
    // corner positions instead of sharing indices would look open along every such seam.
    Mesh welded;
    welded.positions = mesh.positions;
    // Drops trailing indices that do not fill a triangle: 7 indices keep 6.
    welded.indices.assign(
        mesh.indices.begin(),
        mesh.indices.begin() + static_cast<std::ptrdiff_t>(mesh.indices.size() / 3 * 3));
    // The weld distance is a millionth of the box diagonal, so it follows the size of the model: a
    // diagonal of 2 gives 2e-6.
    mesh_weld(welded, max_num(d, 1e-9) * 1e-6);
    return mesh_is_closed_oriented(welded) == 0;
}

}  // namespace collision_detail

namespace {

using namespace collision_detail;

// The principal axes of the mesh surface's area moments; none when it has no area.
std::optional<std::array<Vec3, 3>> surface_axes(const Mesh& mesh) {
    double area = 0.0;
    Vec3 first{};
    Mat3 second{};
    const std::size_t triangles = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto [a, b, c] = mesh_triangle(mesh, t);
        const double ta = length(cross(b - a, c - a)) / 2.0;
        // Degenerate triangles carry no weight, and one with an infinite or NaN area would spoil
        // all the sums.
        if (!(ta > 0.0) || !std::isfinite(ta)) continue;
        const Vec3 s = a + b + c;
        area += ta;
        first += s * (ta / 3.0);
        // s is the corner sum, not the centroid. The area integral of x·xᵀ over a triangle is
        // exactly ta / 12 times the sum of the outer products of a, b, c and s. Weighting by area
        // keeps the axes from leaning towards finely meshed regions.
        const std::array<Vec3, 4> ps{a, b, c, s};
        for (const Vec3& p : ps) {
            const double x[3] = {p.x, p.y, p.z};
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) second[r][k] += ta / 12.0 * x[r] * x[k];
        }
    }
    if (!(area > 0.0) || !std::isfinite(area)) return std::nullopt;
    const Vec3 mean = first / area;
    const double m[3] = {mean.x, mean.y, mean.z};
    Mat3 cov{};
    // Moves the second moments from the origin to the centroid, so that the axes do not depend on
    // where the mesh lies.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) cov[r][k] = second[r][k] / area - m[r] * m[k];
    return principal_axes(cov);
}

// A closed mesh held against the primitives its oriented box allows: each fit measures the
// largest distance of a position from the primitive and holds when it is within tau, a
// fiftieth of the box's edge sum.
class PrimitiveFit {
public:
    // Needs a positive box volume, since ratio_ divides by it. h_ refers into the proxy, so the
    // half extents must be set beforehand; edge_sum_ and tau_ are built from earlier members and
    // depend on the declaration order below.
    PrimitiveFit(const Mesh& mesh, CollisionProxy& proxy, const std::array<Vec3, 3>& axes,
                 const Vec3& centre, double box_volume)
        : mesh_(mesh),
          proxy_(proxy),
          axes_(axes),
          centre_(centre),
          h_(proxy.half_extents),
          ratio_(std::fabs(mesh_volume(mesh)) / box_volume),
          box_volume_(box_volume),
          edge_sum_(2.0 * (h_[0] + h_[1] + h_[2])),
          tau_(0.02 * edge_sum_) {}

    // A ball fills π/6 ≈ 0.524 of its bounding cube, so the volume ratio is a cheap first test.
    // The radius is the mean distance from the box centre, and delta the largest departure from
    // it. Written as !(x <= y), the tests also reject NaN.
    bool sphere() {
        if (!(std::fabs(ratio_ - 0.5235987755982988) <= 0.09)) return false;
        double sum = 0.0;
        for (const Vec3& p : mesh_.positions) sum += distance(p, centre_);
        const double r = sum / static_cast<double>(mesh_.positions.size());
        double delta = 0.0;
        for (const Vec3& p : mesh_.positions)
            delta = max_num(delta, std::fabs(distance(p, centre_) - r));
        if (!(delta <= tau_)) return false;
        proxy_.radius = r;
        accept(CollisionKind::Sphere, delta);
        return true;
    }

    // Whether two half extents agree within tau: the third is the round axis a.
    bool has_axis() { return round_axis(h_, tau_, a_, j_, k_); }

    // Only meaningful after has_axis() returned true, which sets a_, j_ and k_. The length l is
    // that of the straight part: half extents 3, 1, 1 give r = 1 and l = 4. Too short a straight
    // part is turned down.
    bool capsule() {
        const double r = (h_[j_] + h_[k_]) / 2.0;
        const double l = 2.0 * (h_[a_] - r);
        if (!(l > tau_)) return false;
        double delta = 0.0;
        for (const Vec3& p : mesh_.positions) {
            const auto q = local(p);
            // Zero beside the straight part, and beyond it the distance past its end: with l = 4,
            // a coordinate of 2.7 leaves 0.7. So d is the distance to the core segment, which
            // should equal r everywhere.
            const double along = q[a_] - clamp_num(q[a_], -l / 2.0, l / 2.0);
            const double d = std::sqrt(q[j_] * q[j_] + q[k_] * q[k_] + along * along);
            delta = max_num(delta, std::fabs(d - r));
        }
        // Two half balls and a cylinder over the box volume. For half extents 3, 1, 1 that is
        // 16.76 / 24 ≈ 0.698. Unlike the other shapes, the ratio depends on the proportions and
        // cannot be a constant.
        const double expected = (4.1887902047863905 * r * r * r + kPi * r * r * l) / box_volume_;
        if (!(std::fabs(ratio_ - expected) <= 0.09 && delta <= tau_)) return false;
        proxy_.radius = r;
        proxy_.height = l;
        proxy_.axis = static_cast<std::uint32_t>(a_);
        accept(CollisionKind::Capsule, delta);
        return true;
    }

    // Also relies on has_axis(). A cylinder fills π/4 ≈ 0.785 of its box, whatever its height.
    bool cylinder() {
        if (!(std::fabs(ratio_ - 0.7853981633974483) <= 0.09)) return false;
        const double r = (h_[j_] + h_[k_]) / 2.0;
        double delta = 0.0;
        for (const Vec3& p : mesh_.positions) {
            const auto q = local(p);
            const double rho = std::sqrt(q[j_] * q[j_] + q[k_] * q[k_]);
            // Height relative to the end caps, negative between them. With h = 3 and tau = 0.2, a
            // position at 2.99 counts as on a cap, so a radius of 0.4 there is no error; at
            // mid-height the same radius would be.
            const double e = std::fabs(q[a_]) - h_[a_];
            // On an end cap a position only counts where it lies outside the radius.
            delta = max_num(delta, std::fabs(e) > tau_ ? std::fabs(rho - r) : rho - r);
            delta = max_num(delta, e);
        }
        if (!(delta <= tau_)) return false;
        proxy_.radius = r;
        proxy_.height = 2.0 * h_[a_];
        proxy_.axis = static_cast<std::uint32_t>(a_);
        accept(CollisionKind::Cylinder, delta);
        return true;
    }

    bool box() {
        if (!(std::fabs(ratio_ - 1.0) <= 0.09)) return false;
        double delta = 0.0;
        for (const Vec3& p : mesh_.positions) {
            const auto q = local(p);
            double outside = -INFINITY;
            double inside = INFINITY;
            for (int i = 0; i < 3; ++i) {
                outside = max_num(outside, std::fabs(q[i]) - h_[i]);
                inside = min_num(inside, h_[i] - std::fabs(q[i]));
            }
            // Gives the distance to the nearest face for a position within the box and the largest
            // overshoot for one outside. With half extents 3, 1, 1, the point (0, 0, 0.9) gives
            // 0.1. Positions deep inside thus count against the fit too.
            delta = max_num(delta, max_num(outside, inside));
        }
        if (!(delta <= tau_)) return false;
        accept(CollisionKind::Box, delta);
        return true;
    }

private:
    std::array<double, 3> local(const Vec3& p) const {
        const Vec3 d = p - centre_;
        return {dot(d, axes_[0]), dot(d, axes_[1]), dot(d, axes_[2])};
    }

    // The error is relative to the edge sum, so it does not depend on scale; since delta is at
    // most tau_, it stays within about 0.02.
    void accept(CollisionKind kind, double delta) {
        proxy_.kind = kind;
        proxy_.error = delta / max_num(edge_sum_, 1e-30);
    }

    // The mesh, proxy and axes are held by reference and must outlive this object; writing through
    // proxy_ changes the caller's result.
    const Mesh& mesh_;
    CollisionProxy& proxy_;
    const std::array<Vec3, 3>& axes_;
    Vec3 centre_;
    const std::array<double, 3>& h_;
    double ratio_;  // the mesh's volume over the box's
    double box_volume_;
    double edge_sum_;
    double tau_;
    int a_ = 0, j_ = 0, k_ = 0;  // the round axis and the two across it
};

}  // namespace

CollisionProxy collision_proxy(const Mesh& mesh, std::uint32_t max_triangles) {
    using namespace collision_detail;
    for (const Vec3& p : mesh.positions) {
        // A single NaN or infinite position gives up on the whole mesh, even if no triangle uses
        // it.
        if (!is_finite(p)) return identity_none();
    }
    const auto found = surface_axes(mesh);
    if (!found) return identity_none();
    const std::array<Vec3, 3> axes = *found;

    // The box along the axes round every position.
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
        // The projections are measured from the origin, so summing each axis times its midpoint
        // rebuilds the centre in mesh coordinates. A range from 2 to 6 gives half extent 2 and
        // midpoint 4.
        centre += axes[i] * ((lo[i] + hi[i]) / 2.0);
    }
    set_frame(proxy, axes, centre);
    const std::array<double, 3>& h = proxy.half_extents;
    const double box_volume = 8.0 * h[0] * h[1] * h[2];
    // A flat mesh has axes but no volume. It keeps the box frame and extents with the kind
    // unchanged, and the division by the volume is avoided.
    if (!(box_volume > 0.0) || mesh.indices.size() < 3) return proxy;
    if (!mesh_is_closed(mesh)) return proxy;

    PrimitiveFit fit(mesh, proxy, axes, centre, box_volume);
    if (fit.sphere()) return proxy;
    // Called once before both fits, because it also stores the axis indices that capsule() and
    // cylinder() read.
    const bool has_axis = fit.has_axis();
    if (has_axis && fit.capsule()) return proxy;
    if (has_axis && fit.cylinder()) return proxy;
    if (fit.box()) return proxy;

    // A limit of 0 stands for the default of 255 triangles.
    CollisionHull hull = collision_hull(std::span<const Vec3>(mesh.positions),
                                        max_triangles == 0 ? 255u : max_triangles);
    // Without a single hull triangle the proxy goes back as a plain box frame, its kind still
    // unset by any fit.
    if (hull.hull.indices.size() < 3) return proxy;
    proxy.hull_vertices = std::move(hull.hull.vertices);
    proxy.hull_indices = std::move(hull.hull.indices);
    proxy.error = hull.error;
    proxy.kind = CollisionKind::ConvexHull;
    return proxy;
}

}  // namespace quillmont
