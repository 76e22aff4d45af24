/*
 * Builds six kinds of solid, the flat-sided ones from corner polygons and the curved ones from one
 * closed walk round the surface's parameter rectangle. Each builder rejects bad dimensions, then
 * sizes whose neighbouring points would weld, and only then fills a SolidBuilder. Faces meet
 * because their points weld to the same vertices, so caps reuse slices of the side face's own
 * points. Curves are added before the loop that names them, and finish() consumes the builder.
 */
#include "quillmont-anvilcrest/foundation/primitive.hpp"

#include <cmath>
#include <numbers>

namespace quillmont::anvilcrest {

namespace primitive_detail {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

bool positive_finite(double v) {
    return v > 0.0 && std::isfinite(v);
}

tl::unexpected<KernelError> dimension_error(std::string_view text) {
    return kernel_error(KernelError::DegenerateDimension{text});
}

// Dimensions that pass the sign checks but would put two corners of a loop closer than the
// welding tolerance: the builder would weld them into one vertex and the solid would collapse.
constexpr std::string_view kTooSmall =
    "the solid is too small to build: its sides would fall below the welding tolerance of 1e-6";

// The limit is twice the weld: a side of 1.9e-6 is refused and one of 2e-6 passes. The negated
// comparison makes NaN count as too small.
bool side_welds(double side) {
    return !(side >= 2.0 * kPrimitiveWeld);
}

// Chord between neighbouring points of a ring of `count` points on a circle of radius r.
double ring_chord(double r, int count) {
    // For r = 1 and 24 points this is 2 sin(7.5 degrees), about 0.261, so the smallest radius a
    // 24-point ring accepts is about 7.7e-6.
    return 2.0 * r * std::sin(std::numbers::pi / count);
}

Frame identity() {
    return Frame{};
}

// Two lists kept in step: curves[i] belongs to the side from points[i] to points[i + 1], the last
// entry to the side back to points[0]. SolidBuilder throws if the lengths differ.
struct Segments {
    std::vector<Vec3> points;
    CurveSlots curves;
    void add(const Vec3& p, std::optional<std::uint64_t> curve) {
        points.push_back(p);
        curves.push_back(curve);
    }
};

double u_forward(int i) {
    return (static_cast<double>(i) / 24.0) * kTwoPi;
}
// Falls from 2 pi, so u_back(6) is 3 pi / 2. Its angles match those of u_forward only up to
// rounding, and the vertex weld joins the points.
double u_back(int i) {
    return kTwoPi - (static_cast<double>(i) / 24.0) * kTwoPi;
}

// A cap must run each shared side opposite to the side face, hence the reversal, which also turns
// its normal outward. It passes no curves, because its edges already carry the circle the side
// face named. first + count must not exceed loop.size().
tl::expected<void, KernelError> add_reversed_cap(SolidBuilder& b, const std::vector<Vec3>& loop,
                                                 std::size_t first, std::size_t count) {
    std::vector<Vec3> cap(loop.begin() + static_cast<std::ptrdiff_t>(first),
                          loop.begin() + static_cast<std::ptrdiff_t>(first + count));
    std::reverse(cap.begin(), cap.end());
    return add_planar_face(b, cap, false);
}

}  // namespace primitive_detail

using namespace primitive_detail;

tl::expected<void, KernelError> add_planar_face(SolidBuilder& builder, const std::vector<Vec3>& p,
                                                bool line_edges) {
    // The cross products round a closed polygon sum to twice its area vector, wherever the origin
    // is: a 2 by 2 square gives length 8.
    Vec3 n{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < p.size(); ++i) n = n + cross(p[i], p[(i + 1) % p.size()]);
    const double len = length(n);
    // Negated so that NaN fails too. An empty list also stops here with length 0, before p[0] is
    // read.
    if (!(len > 1e-30)) {
        return dimension_error(
            "a primitive's own boundary has too little area to build a face from -- check its "
            "dimensions");
    }
    Frame f;
    f.origin = p[0];
    f.z_axis = n / len;
    const Vec3 side = p.size() > 1 ? p[1] - p[0] : Vec3{0.0, 0.0, 0.0};
    const double side_len = length(side);
    f.x_axis = side_len > 1e-30 ? side / side_len : Vec3{1.0, 0.0, 0.0};
    f.y_axis = cross(f.z_axis, f.x_axis);
    Surface plane{Surface::Plane{f}};
    if (line_edges) {
        builder.add_polygon_face(std::move(plane), p);
    } else {
        builder.add_face(std::move(plane), p, std::nullopt, {}, std::nullopt, false);
    }
    return {};
}

// Centred on the origin in all three directions, whereas the wedge, cylinder and cone stand on z =
// 0.
KernelResult<TrimmedBrep> build_cuboid(double x, double y, double z) {
    if (!positive_finite(x)) return dimension_error("cuboid: x must be positive and finite");
    if (!positive_finite(y)) return dimension_error("cuboid: y must be positive and finite");
    if (!positive_finite(z)) return dimension_error("cuboid: z must be positive and finite");
    const double a = x / 2.0;
    const double b = y / 2.0;
    const double c = z / 2.0;
    // Sides too short for the weld but with area above the face test still collapse corners.
    if (side_welds(x) || side_welds(y) || side_welds(z)) {
        // With x = y = 1e-20 and z = 1 the product x * y is 1e-40, so this return is skipped and
        // add_planar_face reports the missing area instead.
        if (std::abs(x * y) > 1e-30 && std::abs(y * z) > 1e-30 && std::abs(x * z) > 1e-30) {
            return dimension_error(kTooSmall);
        }
    }
    SolidBuilder builder(kPrimitiveWeld);
    // Corners run counter-clockwise seen from outside, so an edge is walked once each way: the
    // bottom goes from (-a, -b, -c) to (-a, b, -c) and the -x face comes back along it. Reordering
    // one face flips its normal and breaks that pairing.
    const std::vector<std::vector<Vec3>> faces{
        {{-a, -b, -c}, {-a, b, -c}, {a, b, -c}, {a, -b, -c}},
        {{-a, -b, c}, {a, -b, c}, {a, b, c}, {-a, b, c}},
        {{-a, -b, -c}, {a, -b, -c}, {a, -b, c}, {-a, -b, c}},
        {{-a, b, -c}, {-a, b, c}, {a, b, c}, {a, b, -c}},
        {{-a, -b, -c}, {-a, -b, c}, {-a, b, c}, {-a, b, -c}},
        {{a, -b, -c}, {a, b, -c}, {a, b, c}, {a, -b, c}},
    };
    for (const auto& f : faces) {
        if (auto added = add_planar_face(builder, f, true); !added)
            return tl::unexpected(added.error());
    }
    return std::move(builder).finish();
}

// The top is centred over the base. Nothing bounds top_x by x, so the solid may widen upward.
KernelResult<TrimmedBrep> build_wedge(double x, double y, double z, double top_x) {
    if (!positive_finite(x)) return dimension_error("wedge: x must be positive and finite");
    if (!positive_finite(y)) return dimension_error("wedge: y must be positive and finite");
    if (!positive_finite(z)) return dimension_error("wedge: z must be positive and finite");
    if (!(top_x >= 0.0 && std::isfinite(top_x))) {
        return dimension_error("wedge: top_x must be non-negative and finite");
    }
    const double a = x / 2.0;
    const double b = y / 2.0;
    const double t = top_x / 2.0;
    // A top_x of 5e-13 builds a ridge without a top face; with ordinary other sides, 1e-6 sets
    // has_top and is refused below.
    const bool has_top = std::abs(top_x) > 1e-12;
    // A top narrower than the weld but wider than the ridge test would weld its corners in
    // pairs: a top face of no area between faces that expect one.
    if (side_welds(x) || side_welds(y) || side_welds(z) || (has_top && side_welds(top_x))) {
        if (std::abs(x * y) > 1e-30 && std::abs(y * z) > 1e-30 && std::abs(x * z) > 1e-30) {
            return dimension_error(kTooSmall);
        }
    }
    SolidBuilder builder(kPrimitiveWeld);
    std::vector<std::vector<Vec3>> faces;
    faces.push_back({{-a, -b, 0}, {-a, b, 0}, {a, b, 0}, {a, -b, 0}});
    if (has_top) faces.push_back({{-t, -b, z}, {t, -b, z}, {t, b, z}, {-t, b, z}});
    // With top_x = 0 this end face and the next still list four corners; the upper two coincide,
    // and the empty side between them gets no curve.
    faces.push_back({{-a, -b, 0}, {a, -b, 0}, {t, -b, z}, {-t, -b, z}});
    faces.push_back({{-a, b, 0}, {-t, b, z}, {t, b, z}, {a, b, 0}});
    faces.push_back({{-a, -b, 0}, {-t, -b, z}, {-t, b, z}, {-a, b, 0}});
    faces.push_back({{a, -b, 0}, {a, b, 0}, {t, b, z}, {t, -b, z}});
    for (const auto& f : faces) {
        if (auto added = add_planar_face(builder, f, true); !added)
            return tl::unexpected(added.error());
    }
    return std::move(builder).finish();
}

KernelResult<TrimmedBrep> build_cylinder(double r, double h) {
    if (!positive_finite(r)) return dimension_error("cylinder: r must be positive and finite");
    if (!positive_finite(h)) return dimension_error("cylinder: h must be positive and finite");
    if (side_welds(ring_chord(r, 24)) || side_welds(h)) return dimension_error(kTooSmall);
    const Surface surface{Surface::Cylinder{identity(), r}};
    SolidBuilder builder(kPrimitiveWeld);
    const std::uint64_t bottom =
        builder.add_curve(Curve{Curve::Circle{r, 0.0, kTwoPi, identity()}});
    Frame top_frame;
    top_frame.origin = {0.0, 0.0, h};
    const std::uint64_t top = builder.add_curve(Curve{Curve::Circle{r, 0.0, kTwoPi, top_frame}});
    const std::uint64_t seam = builder.add_curve(
        Curve{Curve::Line{surface_point(surface, 0.0, 0.0), surface_point(surface, 0.0, h)}});
    // The loop has 50 points: 0 to 23 round the bottom, 24 at the foot of the seam, 25 to 48 back
    // round the top, 49 at the seam's head. The seam is walked up at u = 2 pi and down at u = 0,
    // so one edge is used twice.
    Segments loop;
    for (int i = 0; i < 24; ++i) loop.add(surface_point(surface, u_forward(i), 0.0), bottom);
    loop.add(surface_point(surface, kTwoPi, 0.0), seam);
    for (int i = 0; i < 24; ++i) loop.add(surface_point(surface, u_back(i), h), top);
    loop.add(surface_point(surface, 0.0, h), seam);
    builder.add_face(surface, loop.points, loop.curves, {}, std::nullopt, false);
    // The slices 0 to 23 and 25 to 48 each hold one full ring without its repeated point.
    if (auto c = add_reversed_cap(builder, loop.points, 0, 24); !c)
        return tl::unexpected(c.error());
    if (auto c = add_reversed_cap(builder, loop.points, 25, 24); !c)
        return tl::unexpected(c.error());
    return std::move(builder).finish();
}

KernelResult<TrimmedBrep> build_cone(double r, double h) {
    if (!positive_finite(r)) return dimension_error("cone: r must be positive and finite");
    if (!positive_finite(h)) return dimension_error("cone: h must be positive and finite");
    if (side_welds(ring_chord(r, 24)) || side_welds(h)) return dimension_error(kTooSmall);
    const Surface surface{Surface::Cone{identity(), r, std::atan(-r / h)}};
    SolidBuilder builder(kPrimitiveWeld);
    const std::uint64_t base = builder.add_curve(Curve{Curve::Circle{r, 0.0, kTwoPi, identity()}});
    const std::uint64_t seam =
        builder.add_curve(Curve{Curve::Line{surface_point(surface, 0.0, 0.0), {0.0, 0.0, h}}});
    // The top ring lies far inside the weld, so its points become the tip vertex; the apex itself
    // is never evaluated on the surface.
    const double vt = h * (1.0 - std::min(1e-10 * r, 6.25e-8) / r);
    // The top ring is meant to have radius 1e-10 r, capped at 6.25e-8 once r exceeds 625, so it
    // stays under the weld at any size.
    Segments loop;
    for (int i = 0; i < 24; ++i) loop.add(surface_point(surface, u_forward(i), 0.0), base);
    loop.add(surface_point(surface, kTwoPi, 0.0), seam);
    // These sides name no curve, since both ends weld into the tip.
    for (int i = 0; i < 24; ++i) loop.add(surface_point(surface, u_back(i), vt), std::nullopt);
    loop.add(surface_point(surface, 0.0, vt), seam);
    builder.add_face(surface, loop.points, loop.curves, {}, std::nullopt, false);
    if (auto c = add_reversed_cap(builder, loop.points, 0, 24); !c)
        return tl::unexpected(c.error());
    return std::move(builder).finish();
}

KernelResult<TrimmedBrep> build_sphere(double r) {
    if (!positive_finite(r)) return dimension_error("sphere: r must be positive and finite");
    // The count is 32 because the meridian takes 16 steps over half a turn. No parallel is part of
    // the boundary, so the u steps need no check.
    if (side_welds(ring_chord(r, 32))) return dimension_error(kTooSmall);
    const Surface surface{Surface::Sphere{identity(), r}};
    SolidBuilder builder(kPrimitiveWeld);
    Frame meridian_frame;
    meridian_frame.y_axis = {0.0, 0.0, 1.0};
    meridian_frame.z_axis = {0.0, 1.0, 0.0};
    const double half = std::numbers::pi / 2.0;
    const std::uint64_t meridian =
        builder.add_curve(Curve{Curve::Circle{r, -half, half, meridian_frame}});
    // Each side keeps its (u, v): the runs round the poles are one point in space, whose u
    // nothing else carries once a placement has rounded it away.
    ParamLoop loop;
    loop.curves.emplace();
    const auto add = [&](double u, double v, std::optional<std::uint64_t> curve) {
        loop.points.push_back(surface_point(surface, u, v));
        loop.curves->push_back(curve);
        loop.params.push_back({u, v});
    };
    // The 80 points are 24 at the south pole, 16 up the meridian at u = 2 pi, 24 at the north pole
    // and 16 down at u = 0. The two meridian runs cover the same space points in opposite
    // directions, which closes the single face onto itself.
    for (int i = 0; i < 24; ++i) add(u_forward(i), -half, std::nullopt);
    for (int k = 0; k < 16; ++k) add(kTwoPi, -half + k * std::numbers::pi / 16.0, meridian);
    for (int i = 0; i < 24; ++i) add(u_back(i), half, std::nullopt);
    for (int k = 0; k < 16; ++k) add(0.0, half - k * std::numbers::pi / 16.0, meridian);
    builder.face_with_curves_and_params(surface, loop, {}, false);
    return std::move(builder).finish();
}

KernelResult<TrimmedBrep> build_torus(double major, double minor) {
    if (!positive_finite(major)) return dimension_error("torus: major must be positive and finite");
    if (!positive_finite(minor)) return dimension_error("torus: minor must be positive and finite");
    if (!(minor < major)) {
        return dimension_error(
            "torus: minor must be less than major, or the tube self-intersects the main axis");
    }
    // Testing the tube ring is enough: the equator's radius, major + minor, is larger, so its
    // chords are longer.
    if (side_welds(ring_chord(minor, 24))) return dimension_error(kTooSmall);
    const Surface surface{Surface::Torus{identity(), major, minor}};
    SolidBuilder builder(kPrimitiveWeld);
    const std::uint64_t equator =
        builder.add_curve(Curve{Curve::Circle{major + minor, 0.0, kTwoPi, identity()}});
    Frame meridian_frame;
    meridian_frame.origin = {major, 0.0, 0.0};
    meridian_frame.y_axis = {0.0, 0.0, 1.0};
    meridian_frame.z_axis = {0.0, 1.0, 0.0};
    const std::uint64_t meridian =
        builder.add_curve(Curve{Curve::Circle{minor, 0.0, kTwoPi, meridian_frame}});
    // Four runs of 24 points go round the parameter square. Opposite runs trace the same circle in
    // opposite directions, so they pair up without caps, and all four corners weld into one
    // vertex.
    Segments loop;
    for (int i = 0; i < 24; ++i) loop.add(surface_point(surface, u_forward(i), 0.0), equator);
    for (int i = 0; i < 24; ++i) loop.add(surface_point(surface, kTwoPi, u_forward(i)), meridian);
    for (int i = 0; i < 24; ++i) loop.add(surface_point(surface, u_back(i), kTwoPi), equator);
    for (int i = 0; i < 24; ++i) loop.add(surface_point(surface, 0.0, u_back(i)), meridian);
    builder.add_face(surface, loop.points, loop.curves, {}, std::nullopt, false);
    return std::move(builder).finish();
}

}  // namespace quillmont::anvilcrest
