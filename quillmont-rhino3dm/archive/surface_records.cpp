/*
 * Turns a surface record into a Surface. read_3dm_surface chooses a reader by class id, and that
 * reader walks its own copy of the cursor, field by field in stored order. A failed read or
 * refused value gives nullopt, so the error texts of the cursor are dropped here. Revolutions and
 * sums also read nested curves, which curve3dm_profile and curve3dm_to_curve convert to the
 * general Curve.
 */
#include "quillmont-rhino3dm/archive/surface_records.hpp"

#include <cmath>
#include <tuple>

#include "quillmont-rhino3dm/archive/class_ids.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::rhino3dm {

namespace {


// The major version is the high half of the byte: 0x11 gives 1. A failed read gives nullopt, which
// also compares unequal to 1u, so callers refuse both with one test.
std::optional<unsigned> major_version(Cursor3dm& c) {
    const auto version = c.read_u8();
    if (!version) return std::nullopt;
    return unsigned{*version} >> 4;
}

std::optional<Vec3> surface_point3(Cursor3dm& c) {
    const auto p = c.read_point3();
    if (!p) return std::nullopt;
    return vec3_of(*p);
}

std::optional<Surface> read_nurbs_surface(Cursor3dm& c) {
    if (major_version(c) != 1u) return std::nullopt;
    std::int32_t v[6] = {};
    // The null label marks the rational flag, which is read as a plain integer because it is not a
    // count.
    const char* labels[6] = {"a surface's dimension", nullptr,
                             "a surface's order",     "a surface's order",
                             "a surface's poles",     "a surface's poles"};
    for (int k = 0; k < 6; ++k) {
        const auto x = labels[k] ? c.read_count(labels[k]) : c.read_i32();
        if (!x) return std::nullopt;
        v[k] = *x;
    }
    const auto [dimension, rational, order_u, order_v, count_u, count_v] =
        std::tuple{v[0], v[1], v[2], v[3], v[4], v[5]};
    // An order is the degree plus one, so orders below 2 would give degree 0 or less in the
    // order_u - 1 and order_v - 1 passed on below.
    if (order_u < 2 || order_v < 2 || !c.skip(8) || !c.skip(48)) return std::nullopt;
    auto knots_u = read_3dm_knots(c, order_u, count_u);
    if (!knots_u) return std::nullopt;
    auto knots_v = read_3dm_knots(c, order_v, count_v);
    if (!knots_v || !c.read_count("a surface's poles")) return std::nullopt;
    // The factors are widened before multiplying: 70000 by 70000 poles would overflow 32 bits. The
    // stored total read just above only moves the cursor.
    auto cvs = read_3dm_control_vertices(
        c, static_cast<std::uint64_t>(count_u) * static_cast<std::uint64_t>(count_v), dimension,
        rational != 0);
    if (!cvs) return std::nullopt;
    NurbsSurface surface = nurbs_surface_new(
        static_cast<std::uint64_t>(order_u - 1), static_cast<std::uint64_t>(order_v - 1),
        static_cast<std::uint64_t>(count_u), static_cast<std::uint64_t>(count_v),
        std::move(cvs->poles), std::move(cvs->weights), std::move(*knots_u), std::move(*knots_v));
    if (!nurbs_surface_is_valid(surface)) return std::nullopt;
    return Surface{Surface::Nurbs{std::move(surface)}};
}

std::optional<Surface> read_plane(Cursor3dm& c) {
    const auto major = major_version(c);
    if (major != 1u) return std::nullopt;
    const auto origin = surface_point3(c);
    const auto x = surface_point3(c);
    const auto y = surface_point3(c);
    const auto z = surface_point3(c);
    if (!origin || !x || !y || !z) return std::nullopt;
    Frame frame{*origin, *x, *y, *z};
    // The parameters run over the domain while the plane is spanned over the extents; the
    // frame takes the map between them, so that a trim's (u, v) lands where it was drawn. A
    // record without extents (or with an empty domain) is spanned over its domain.
    double d[8];
    // Once a read fails, have stays false and the remaining values become 0, so a short record
    // still gives a plane with its stored frame.
    bool have = c.skip(32).has_value();
    for (double& v : d) {
        const auto read = have ? c.read_f64() : Read3dm<double>{0.0};
        have = have && read.has_value();
        v = have ? *read : 0.0;
    }
    if (have && d[1] != d[0] && d[3] != d[2] && std::isfinite(d[1] - d[0]) &&
        std::isfinite(d[3] - d[2])) {
        // Domains are d[0..1] and d[2..3], extents d[4..5] and d[6..7]. A domain 0 to 2 over an
        // extent 10 to 20 gives su = 5 and moves the origin by 10 along x, so u = 2 lands at 10 +
        // 2 * 5 = 20. The axes then carry the scale and need not be unit vectors.
        const double su = (d[5] - d[4]) / (d[1] - d[0]);
        const double sv = (d[7] - d[6]) / (d[3] - d[2]);
        if (std::isfinite(su) && std::isfinite(sv) && su != 0.0 && sv != 0.0) {
            frame.origin = *origin + *x * (d[4] - d[0] * su) + *y * (d[6] - d[2] * sv);
            frame.x_axis = *x * su;
            frame.y_axis = *y * sv;
        }
    }
    return Surface{Surface::Plane{frame}};
}

std::optional<Surface> read_revolution(Cursor3dm& c) {
    const auto major = major_version(c);
    if (major != 1u && major != 2u) return std::nullopt;
    const auto from = surface_point3(c);
    const auto to = surface_point3(c);
    if (!from || !to) return std::nullopt;
    const auto a0 = c.read_f64();
    const auto a1 = c.read_f64();
    if (!a0 || !a1) return std::nullopt;
    // Version 1 stores no separate parameter range, so a0 and a1 serve as both; version 2 replaces
    // this pair with its own.
    std::pair<double, double> params{*a0, *a1};
    if (major == 2u) {
        const auto t0 = c.read_f64();
        const auto t1 = c.read_f64();
        if (!t0 || !t1) return std::nullopt;
        params = {*t0, *t1};
    }
    if (!c.skip(48)) return std::nullopt;
    const auto transposed = c.read_i32();
    const auto has_curve = transposed ? c.read_u8() : Read3dm<std::uint8_t>{0};
    if (!transposed || !has_curve || *has_curve == 0) return std::nullopt;
    auto profile = read_3dm_nested_curve(c);
    if (!profile) return std::nullopt;
    const double axis_length = distance(*from, *to);
    // Written as a negated comparison so that a NaN length is refused too, before the division
    // that makes the axis a unit vector.
    if (!(axis_length > 1e-30)) return std::nullopt;
    auto [curve, range] = curve3dm_profile(std::move(*profile));
    Surface::Revolution revolution{
        std::move(curve), *from,      (*to - *from) / axis_length,   range,
        params,           {*a0, *a1}, std::uint8_t{*transposed != 0}};
    return Surface{std::move(revolution)};
}

std::optional<Surface> read_sum(Cursor3dm& c) {
    if (major_version(c) != 1u) return std::nullopt;
    const auto base = surface_point3(c);
    if (!base || !c.skip(48)) return std::nullopt;
    // Both curves come from the same cursor, so the second can be found only after the first has
    // been read.
    auto first = read_3dm_nested_curve(c);
    if (!first) return std::nullopt;
    auto second = read_3dm_nested_curve(c);
    if (!second) return std::nullopt;
    return Surface{Surface::Sum{curve3dm_to_curve(std::move(*first)),
                                curve3dm_to_curve(std::move(*second)), *base}};
}

}  // namespace

// An unknown class id gives the same nullopt as a record that fails to read.
std::optional<Surface> read_3dm_surface(const Uuid3dm& id, Cursor3dm data) {
    if (id == kNurbsSurface || id == kNurbsSurfaceToo) return read_nurbs_surface(data);
    if (id == kPlaneSurface) return read_plane(data);
    if (id == kRevSurface || id == kRevSurfaceToo) return read_revolution(data);
    if (id == kSumSurface || id == kSumSurfaceToo) return read_sum(data);
    return std::nullopt;
}

// The NURBS form wins when there is one; otherwise the sampled points and their parameters are
// used.
Curve curve3dm_to_curve(Curve3dm curve) {
    if (curve.nurbs) return Curve{Curve::Nurbs{std::move(*curve.nurbs)}};
    return Curve{Curve::Sampled{std::move(curve.points), std::move(curve.params)}};
}

std::pair<Curve, std::pair<double, double>> curve3dm_profile(Curve3dm curve) {
    std::pair<double, double> range{0.0, 1.0};
    // Missing or non-increasing parameters leave the range at 0 to 1.
    if (!curve.params.empty() && curve.params.back() > curve.params.front())
        range = {curve.params.front(), curve.params.back()};
    // A circle is kept exact only when there is no NURBS form, and takes its range from the
    // parameters. Other exact kinds fall through to the conversion.
    if (curve.exact && !curve.nurbs) {
        if (auto* circle = std::get_if<Curve::Circle>(&curve.exact->kind))
            return {Curve{*circle}, range};
    }
    Curve converted = curve3dm_to_curve(std::move(curve));
    // The domain must be taken before the return moves the curve away. It comes from the converted
    // curve, not from the range above.
    const auto domain = curve_domain(converted);
    return {std::move(converted), domain};
}

}  // namespace quillmont::rhino3dm
