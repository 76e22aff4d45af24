/*
 * Turns one named geometry record into a surface or curve value, reading its fields in file order
 * through the reader's cursor. The entry point checks the name, skips the entity head and then
 * branches by name, so the order of the reads within a branch is part of the format. Cone records
 * go to a helper that also sorts out cylinders, and spline records take their shape from the blob
 * tables. A failed read ends the call with its error, while an unknown name or a spline without a
 * usable blob gives the empty variant.
 */
#include "quillmont-acis/geometry/analytic.hpp"

#include "quillmont-acis/entity/entity.hpp"

#include "quillmont-acis/scan/try.hpp"

#include <cmath>

namespace quillmont::acis {

namespace {

tl::expected<Vec3, std::string> read_vec(SatRecordReader& r, std::string_view what) {
    auto p = r.read_point_field(what);
    if (!p) return tl::unexpected(std::move(p.error()));
    return Vec3{(*p)[0], (*p)[1], (*p)[2]};
}

tl::expected<SatGeometry, std::string> read_cone(SatRecordReader& r) {
    SAT_TRY(origin, read_vec(r, "its origin"));
    SAT_TRY(axis, read_vec(r, "its axis"));
    SAT_TRY(major, read_vec(r, "its major axis"));
    SAT_TRY(ratio, r.read_number_field("its radius ratio"));
    if (auto bounds = r.skip_interval_field(); !bounds)
        return tl::unexpected(std::move(bounds.error()));
    SAT_TRY(s, r.read_number_field("the sine of its half angle"));
    SAT_TRY(c, r.read_number_field("the cosine of its half angle"));
    const bool reversed = c < 0;
    // Both signs flip together, which keeps the cosine non-negative and the half angle within -90
    // to 90 degrees. A sine of 0.5 with a cosine of -0.866 becomes -0.5 and 0.866, so the angle is
    // -30 degrees with the reversed flag set; unflipped it would be 150.
    const double s1 = reversed ? -s : s;
    const double c1 = reversed ? -c : c;
    const bool circular = std::abs(ratio - 1.0) <= 1e-9;
    const bool flat_angle = std::abs(s) < 1e-12;
    // A sine near zero means the sides run parallel to the axis. The radius is the length of the
    // major axis, which therefore must not be normalised before this point.
    if (circular && flat_angle)
        return SatSurface{SatSurface::Cylinder{origin, axis, major, length(major), reversed}};
    if (circular) {
        return SatSurface{
            SatSurface::Cone{origin, axis, major, length(major), std::atan2(s1, c1), reversed}};
    }
    // The ratio is kept here in place of a radius. A tiny sine is snapped to exactly 0, so an
    // elliptic cylinder is this kind with a zero half angle.
    return SatSurface{SatSurface::EllipticCone{origin, axis, major, ratio,
                                               flat_angle ? 0.0 : std::atan2(s1, c1), reversed}};
}

}  // namespace

tl::expected<SatGeometry, std::string> read_sat_geometry(SatRecordReader& r, std::uint32_t version,
                                                         const SatBlobTables& blobs) {
    const std::string_view name = r.record().name;
    static constexpr std::string_view known[] = {
        "plane-surface",  "cone-surface",   "sphere-surface", "torus-surface",
        "spline-surface", "straight-curve", "ellipse-curve",  "intcurve-curve"};
    bool is_known = false;
    for (const auto k : known) is_known = is_known || k == name;
    // Nothing has been read yet, so the cursor stays where the caller left it.
    if (!is_known) return SatGeometry{};
    if (auto head = skip_entity_head(r, version, false); !head)
        return tl::unexpected(std::move(head.error()));

    if (name == "plane-surface") {
        SAT_TRY(origin, read_vec(r, "its origin"));
        SAT_TRY(normal, read_vec(r, "its normal"));
        SAT_TRY(u, read_vec(r, "its u direction"));
        return SatSurface{SatSurface::Plane{origin, normal, u}};
    }
    if (name == "cone-surface") return read_cone(r);
    if (name == "sphere-surface") {
        SAT_TRY(centre, read_vec(r, "its centre"));
        SAT_TRY(radius, r.read_number_field("its radius"));
        SAT_TRY(u, read_vec(r, "its u direction"));
        SAT_TRY(pole, read_vec(r, "its pole axis"));
        // The file gives the radius before the two directions, but the struct holds it last and
        // the pole before the u direction.
        return SatSurface{SatSurface::Sphere{centre, pole, u, radius}};
    }
    if (name == "torus-surface") {
        SAT_TRY(centre, read_vec(r, "its centre"));
        SAT_TRY(axis, read_vec(r, "its axis"));
        SAT_TRY(major, r.read_number_field("its major radius"));
        SAT_TRY(minor, r.read_number_field("its minor radius"));
        SAT_TRY(u, read_vec(r, "its u direction"));
        return SatSurface{SatSurface::Torus{centre, axis, u, major, minor}};
    }
    if (name == "straight-curve") {
        SAT_TRY(origin, read_vec(r, "its origin"));
        SAT_TRY(direction, read_vec(r, "its direction"));
        return SatCurve{SatCurve::Straight{origin, direction}};
    }
    if (name == "ellipse-curve") {
        SAT_TRY(centre, read_vec(r, "its centre"));
        SAT_TRY(axis, read_vec(r, "its axis"));
        SAT_TRY(major, read_vec(r, "its major axis"));
        SAT_TRY(ratio, r.read_number_field("its ratio"));
        return SatCurve{SatCurve::Ellipse{centre, axis, major, ratio}};
    }
    // Just spline-surface and intcurve-curve get this far. The sense is read before the blob
    // lookup, so a bad one is an error even when the blob would yield nothing.
    SAT_TRY(reversed, r.read_sense_field("its sense"));
    if (name == "spline-surface") {
        SAT_TRY(surface, sat_blob_surface(blobs, r.record()));
        if (!surface) return SatGeometry{};
        return SatSurface{SatSurface::Spline{std::move(*surface), reversed}};
    }
    SAT_TRY(curve, sat_blob_curve(blobs, r.record()));
    if (!curve) return SatGeometry{};
    return SatCurve{SatCurve::Spline{std::move(*curve), reversed}};
}

}  // namespace quillmont::acis
