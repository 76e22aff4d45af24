/*
 * Turns an extrusion record into an ExtrusionSpec, reading the fields strictly in stream order:
 * profile curve, path ends, path parameters, up direction, then the flags that depend on the minor
 * version. The profile becomes a list of curves, and each curve yields a polygon and a Bezier list
 * under the same index. The loops are then sorted into outer and holes, with the Beziers preferred
 * and the polygons as fallback. Last, the path and the up direction give the frame and the sweep
 * vector.
 */
#include "quillmont-rhino3dm/archive/extrusion_record.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quillmont-rhino3dm/archive/class_chunk.hpp"
#include "quillmont-rhino3dm/archive/class_ids.hpp"

namespace quillmont::rhino3dm {

namespace {

// Within 1e-9 of the larger coordinate's magnitude (at least 1).
bool same_point(const Point2& a, const Point2& b) {
    // The floor of 1 keeps the tolerance from shrinking to nothing near the origin: at coordinates
    // around 1000 it is 1e-6, around 0.001 still 1e-9.
    const double scale =
        std::max({1.0, std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)});
    return distance(a, b) <= 1e-9 * scale;
}

// One list, the lists' segments in order.
std::vector<BezierSegment> concat_bezier_lists(
    const std::vector<std::vector<BezierSegment>>& lists) {
    std::vector<BezierSegment> out;
    for (const auto& list : lists) out.insert(out.end(), list.begin(), list.end());
    return out;
}

}  // namespace

// Drops z. A curve without points still gets an empty polygon, so index k goes on naming the same
// curve here and in curve_bezier_lists.
std::vector<std::vector<Point2>> profile_polygons(const std::vector<Curve3dm>& curves) {
    std::vector<std::vector<Point2>> out;
    for (const Curve3dm& curve : curves) {
        std::vector<Point2> polygon;
        for (const Vec3& p : curve.points) polygon.push_back({p.x, p.y});
        // A lone point equals itself, so without the size test it would be removed. A square
        // stored as five points comes out as four.
        if (polygon.size() >= 2 && same_point(polygon.back(), polygon.front())) polygon.pop_back();
        out.push_back(std::move(polygon));
    }
    return out;
}

std::vector<std::vector<BezierSegment>> curve_bezier_lists(const std::vector<Curve3dm>& curves) {
    std::vector<std::vector<BezierSegment>> out;
    out.reserve(curves.size());
    for (const Curve3dm& curve : curves) out.push_back(curve.beziers);
    return out;
}

// Takes the cursor by value, so the caller's position stays put. A failure in one segment fails
// the whole list.
Read3dm<std::vector<Curve3dm>> read_3dm_poly_curve_segments(Cursor3dm c) {
    if (auto ok = c.skip(1); !ok) return tl::unexpected(ok.error());
    TRY_3DM(count, c.read_count("a poly curve"));
    if (auto ok = c.skip(8); !ok) return tl::unexpected(ok.error());
    if (auto ok = c.skip(48); !ok) return tl::unexpected(ok.error());
    TRY_3DM(params, c.read_count("a poly curve's parameters"));
    // Widened first: 2^29 parameters of 8 bytes are 2^32, too many for 32 bits. The values are
    // passed over because the segments are kept as separate curves.
    if (auto ok = c.skip(std::uint64_t(*params) * 8); !ok) return tl::unexpected(ok.error());
    std::vector<Curve3dm> segments;
    for (std::int32_t k = 0; k < *count; ++k) {
        // Depth starts at 1 because the poly curve around the segments is already one level of
        // nesting.
        TRY_3DM(segment, read_3dm_nested_curve(c, 1));
        segments.push_back(std::move(*segment));
    }
    return segments;
}

Read3dm<std::shared_ptr<const extrusion::ExtrusionSpec>> read_3dm_extrusion(Cursor3dm data) {
    TRY_3DM(chunk, data.read_chunk());
    if (!*chunk) return parse_failure("an extrusion ends before it begins");
    Cursor3dm c = data.sub_cursor(**chunk);
    TRY_3DM(version, c.read_chunk_version());
    if (version->major != 1)
        return parse_failure(fmt::format("an extrusion written as version {} is not one this reads",
                                         version->major));
    // The profile is read through a copy; c stays before the class chunk until the second read
    // below moves it on to the path fields.
    Cursor3dm look = c;
    TRY_3DM(klass, read_3dm_class_chunk(look));
    if (!*klass) return parse_failure("an extrusion has no profile curve");
    std::vector<Curve3dm> curves;
    // A poly curve is taken apart here, since its segments may be separate loops; read_3dm_curve
    // would give one curve for all of them.
    if ((*klass)->class_id == kPolyCurveClass) {
        TRY_3DM(segments, read_3dm_poly_curve_segments((*klass)->data));
        curves = std::move(*segments);
    } else {
        auto curve = read_3dm_curve((*klass)->class_id, (*klass)->data);
        if (!curve) return parse_failure("an extrusion on a profile this cannot read");
        curves.push_back(std::move(*curve));
    }
    TRY_3DM(passed, read_3dm_class_chunk(c));
    const auto polygons = profile_polygons(curves);
    auto beziers = curve_bezier_lists(curves);

    TRY_3DM(start, c.read_point3());
    TRY_3DM(end, c.read_point3());
    TRY_3DM(t0, c.read_f64());
    TRY_3DM(t1, c.read_f64());
    TRY_3DM(up, c.read_point3());
    // These values go unused but must be read, in this order, to bring the cursor to the profile
    // count.
    for (int k = 0; k < 2; ++k) {
        TRY_3DM(unused, c.read_bool());
    }
    for (int k = 0; k < 2; ++k) {
        TRY_3DM(unused, c.read_point3());
    }
    for (int k = 0; k < 2; ++k) {
        TRY_3DM(unused, c.read_f64());
    }
    TRY_3DM(unused, c.read_bool());
    std::int32_t profile_count = 0;
    // Below minor version 1 the count stays 0 and all curves form one outline; below 2 both caps
    // stay off.
    if (version->minor >= 1) {
        TRY_3DM(n, c.read_i32());
        profile_count = *n;
    }
    bool cap_start = false, cap_end = false;
    if (version->minor >= 2) {
        TRY_3DM(a, c.read_bool());
        TRY_3DM(b, c.read_bool());
        cap_start = *a, cap_end = *b;
    }

    auto spec = std::make_shared<extrusion::ExtrusionSpec>();
    std::vector<Point2> outer_polygon;
    std::vector<BezierSegment> outer_beziers;
    std::vector<std::vector<Point2>> hole_polygons;
    std::vector<std::vector<BezierSegment>> hole_beziers;
    // The profile count tells loops from pieces: four segments with a count of 4 are an outer loop
    // and three holes, with a count of 1 the four sides of one outline.
    if (profile_count > 1 && curves.size() >= 2) {
        outer_polygon = polygons[0];
        outer_beziers = std::move(beziers[0]);
        for (std::size_t k = 1; k < curves.size(); ++k) {
            hole_polygons.push_back(polygons[k]);
            hole_beziers.push_back(std::move(beziers[k]));
        }
    } else {
        // Joins the pieces end to end: (0,0)-(1,0) followed by (1,0)-(1,1) keeps (1,0) once. The
        // empty test must come first, as back() needs an element.
        for (const auto& polygon : polygons)
            for (const Point2& p : polygon)
                if (outer_polygon.empty() || !same_point(p, outer_polygon.back()))
                    outer_polygon.push_back(p);
        if (outer_polygon.size() >= 2 && same_point(outer_polygon.back(), outer_polygon.front()))
            outer_polygon.pop_back();
        outer_beziers = concat_bezier_lists(beziers);
    }
    if (!outer_beziers.empty()) {
        spec->outer = std::move(outer_beziers);
        spec->holes = std::move(hole_beziers);
    } else {
        spec->outer = extrusion::polygon_to_cubic_segments(outer_polygon);
        for (const auto& polygon : hole_polygons)
            spec->holes.push_back(extrusion::polygon_to_cubic_segments(polygon));
    }

    const Vec3 d = vec3_of(*end) - vec3_of(*start);
    const double length_d = length(d);
    // Negated so that a NaN length is refused too.
    if (!(length_d > 1e-30)) return parse_failure("an extrusion with no length");
    const Vec3 z = d / length_d;
    // With up (0,1,0) and path (0,0,5), z is (0,0,1), across is (1,0,0) and cross(z, x) gives
    // (0,1,0): y is the up direction without its part along the path.
    const Vec3 across = cross(vec3_of(*up), z);
    const double length_c = length(across);
    if (!(length_c > 1e-30)) return parse_failure("an extrusion whose up is along its path");
    const Vec3 x = across / length_c;
    // The parameters are fractions of the path: for a path from 0 to 10 along z with t0 0.25 and
    // t1 0.75, the frame sits at 2.5 and the vector is 5 long.
    spec->frame = Transform{x, cross(z, x), z, vec3_of(*start) + d * *t0};
    spec->vector = d * (*t1 - *t0);
    spec->end_scale = {1.0, 1.0};
    spec->twist_degrees = 0.0;
    spec->slices = 1;
    spec->cap_start = cap_start ? 1 : 0;
    spec->cap_end = cap_end ? 1 : 0;
    return std::shared_ptr<const extrusion::ExtrusionSpec>(std::move(spec));
}

}  // namespace quillmont::rhino3dm
