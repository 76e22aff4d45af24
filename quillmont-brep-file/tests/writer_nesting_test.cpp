// A band round a cylinder with a hole in its wall, its seam half a turn from the first period:
// written and read back, the hole's parameter curves lie within the band's period.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::brep_file {
namespace writer_nesting_tests {

struct Span {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
};

Frame at_height(double z) {
    return Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

Vec3 wall_point(double u, double z) {
    return {std::cos(u), std::sin(u), z};
}

// One trim on its own edge: the curve and the points along it from t0 to t1.
void add_trim(TrimmedBrep& body, Curve curve, double t0, double t1, std::vector<Vec3> points) {
    body.space_curves.push_back(std::move(curve));
    body.point_lists.push_back(std::move(points));
    BrepTrim t;
    t.point_list = body.point_lists.size() - 1;
    t.space_curve = body.space_curves.size() - 1;
    t.edge = body.trims.size();
    t.t0 = t0;
    t.t1 = t1;
    body.trims.push_back(t);
}

Curve arc(double z, double t0, double t1) {
    Curve c;
    c.kind = Curve::Circle{1.0, t0, t1, at_height(z)};
    return c;
}

std::vector<Vec3> arc_points(double z, double t0, double t1, int n) {
    std::vector<Vec3> points;
    for (int i = 0; i <= n; ++i) points.push_back(wall_point(t0 + (t1 - t0) * i / n, z));
    return points;
}

BrepLoop loop_of(std::size_t first, std::size_t count, LoopKind kind) {
    BrepLoop loop;
    for (std::size_t k = 0; k < count; ++k) loop.trims.push_back(first + k);
    loop.kind = kind;
    return loop;
}

// The wall of a unit cylinder between z 0 and 2, its circles starting at angle pi, with a
// hole over u in [0.5, 1] and z in [0.5, 1.5]; the hole's loop listed first or last.
TrimmedBrep band_with_hole(bool hole_first) {
    TrimmedBrep body = trimmed_brep_new();
    body.surfaces.push_back(Surface{Surface::Cylinder{at_height(0.0), 1.0}});
    add_trim(body, arc(0.0, kPi, 3.0 * kPi), kPi, 3.0 * kPi, arc_points(0.0, kPi, 3.0 * kPi, 32));
    add_trim(body, arc(2.0, 3.0 * kPi, kPi), 3.0 * kPi, kPi, arc_points(2.0, 3.0 * kPi, kPi, 32));
    const BrepLoop outer = loop_of(0, 2, LoopKind::Outer);
    const std::size_t h = body.trims.size();
    const Vec3 a = wall_point(0.5, 0.5);
    const Vec3 b = wall_point(0.5, 1.5);
    const Vec3 c = wall_point(1.0, 1.5);
    const Vec3 d = wall_point(1.0, 0.5);
    add_trim(body, Curve{Curve::Line{a, b}}, 0.0, 1.0, {a, b});
    add_trim(body, arc(1.5, 0.5, 1.0), 0.5, 1.0, arc_points(1.5, 0.5, 1.0, 8));
    add_trim(body, Curve{Curve::Line{c, d}}, 0.0, 1.0, {c, d});
    add_trim(body, arc(0.5, 1.0, 0.5), 1.0, 0.5, arc_points(0.5, 1.0, 0.5, 8));
    const BrepLoop hole = loop_of(h, 4, LoopKind::Inner);
    body.loops = hole_first ? std::vector{hole, outer} : std::vector{outer, hole};
    BrepFace face;
    face.surface = 0;
    face.loops = {0, 1};
    body.faces.push_back(face);
    return body;
}

Span loop_u_span(const TrimmedBrep& body, const BrepLoop& loop) {
    Span s;
    for (const std::uint64_t t : loop.trims) {
        const BrepTrim& trim = body.trims[t];
        const Curve* c = brep_pcurve(body, trim.pcurve);
        if (c == nullptr) continue;
        for (int k = 0; k <= 8; ++k) {
            const double u = curve_point(*c, trim.t0 + (trim.t1 - trim.t0) * k / 8.0).x;
            s.lo = std::fmin(s.lo, u);
            s.hi = std::fmax(s.hi, u);
        }
    }
    return s;
}

TEST(BrepWriterNesting, AHoleLiesInItsBandsPeriod) {
    for (const bool hole_first : {false, true}) {
        const std::string what = hole_first ? "hole listed first" : "band listed first";
        const TrimmedBrep body = band_with_hole(hole_first);
        const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
        ASSERT_TRUE(text) << what << ": " << brep_write_error_message(text.error());
        auto doc = parse_brep_document(*text);
        ASSERT_TRUE(doc) << what;
        auto bodies = convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && bodies->bodies.size() == 1) << what;
        const TrimmedBrep& back = *bodies->bodies[0].body;
        ASSERT_EQ(back.faces.size(), 1u) << what;
        ASSERT_EQ(back.faces[0].loops.size(), 2u) << what;
        std::vector<Span> spans;
        for (const std::uint64_t l : back.faces[0].loops)
            spans.push_back(loop_u_span(back, back.loops[l]));
        // The band spans a whole turn, the hole half a radian.
        const bool band_first = spans[0].hi - spans[0].lo > spans[1].hi - spans[1].lo;
        const Span& band = spans[band_first ? 0 : 1];
        const Span& hole = spans[band_first ? 1 : 0];
        EXPECT_NEAR(band.hi - band.lo, 2.0 * kPi, 1e-6) << what;
        EXPECT_NEAR(hole.hi - hole.lo, 0.5, 1e-6) << what;
        EXPECT_GE(hole.lo, band.lo) << what << ": hole [" << hole.lo << ", " << hole.hi
                                    << "], band [" << band.lo << ", " << band.hi << "]";
        EXPECT_LE(hole.hi, band.hi) << what;
    }
}

}  // namespace writer_nesting_tests
}  // namespace quillmont::brep_file
