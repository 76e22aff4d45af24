#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/sweep/taper.hpp"
#include "quillmont-anvilcrest/sweep/taper_loops.hpp"
#include "quillmont-anvilcrest/sweep/tapered_walls.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr double kTaperPi = std::numbers::pi;

std::size_t taper_faces_of_kind(const TrimmedBrep& body, std::size_t kind) {
    std::size_t n = 0;
    for (const BrepFace& face : body.faces) {
        if (face.surface && body.surfaces[*face.surface] &&
            body.surfaces[*face.surface]->kind.index() == kind) {
            ++n;
        }
    }
    return n;
}

struct TaperBox {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
};

TaperBox taper_box(const TrimmedBrep& body) {
    TaperBox box;
    for (const Vec3& p : brep_mesh_untagged(body, 1e-4, 0.0).positions) {
        box.lo = {std::fmin(box.lo.x, p.x), std::fmin(box.lo.y, p.y), std::fmin(box.lo.z, p.z)};
        box.hi = {std::fmax(box.hi.x, p.x), std::fmax(box.hi.y, p.y), std::fmax(box.hi.z, p.z)};
    }
    return box;
}

// The volume of a square of side a whose sides move out by d over the height H.
double tapered_square_volume(double a, double d, double height) {
    return height * (a * a + 2.0 * a * d + 4.0 * d * d / 3.0);
}

Profile taper_square(double a, bool ccw = true) {
    std::vector<Point2> pts{{0, 0}, {a, 0}, {a, a}, {0, a}};
    if (!ccw) pts = {{0, 0}, {0, a}, {a, a}, {a, 0}};
    return profile_polygon(pts);
}

TEST(TaperedExtrusion, SquaresLeanOutByTheTaperEitherWayTheyAreDrawn) {
    const double taper = std::atan(0.1);
    for (const bool ccw : {true, false}) {
        const auto up = extrude_tapered(taper_square(1.0, ccw), Frame{}, 1.0, taper);
        ASSERT_TRUE(up) << error_text(up);
        EXPECT_EQ(up->faces.size(), 6u);
        EXPECT_EQ(taper_faces_of_kind(*up, 0), 6u);  // every face a plane
        EXPECT_NEAR(body_volume(*up, 1e-4), tapered_square_volume(1.0, 0.1, 1.0), 1e-9);
        const TaperBox box = taper_box(*up);
        EXPECT_NEAR(box.lo.x, -0.1, 1e-12);
        EXPECT_NEAR(box.hi.y, 1.1, 1e-12);
        EXPECT_NEAR(box.hi.z, 1.0, 1e-12);
    }
    // A negative height: the unit square lies at z = -1, the narrower top in the frame's plane.
    const auto down = extrude_tapered(taper_square(1.0), Frame{}, -1.0, taper);
    ASSERT_TRUE(down);
    EXPECT_NEAR(body_volume(*down, 1e-4), tapered_square_volume(1.0, -0.1, 1.0), 1e-9);
    const TaperBox box = taper_box(*down);
    EXPECT_NEAR(box.lo.z, -1.0, 1e-12);
    EXPECT_NEAR(box.hi.z, 0.0, 1e-12);
    EXPECT_NEAR(box.lo.x, 0.0, 1e-12);
    // Placed in space: the frame's own axes carry it.
    const Frame tilted{{1, 2, 3}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    const auto placed = extrude_tapered(taper_square(2.0), tilted, 3.0, std::atan(0.2));
    ASSERT_TRUE(placed);
    EXPECT_NEAR(body_volume(*placed, 1e-4), tapered_square_volume(2.0, 0.6, 3.0), 1e-9);
    EXPECT_NEAR(taper_box(*placed).hi.x, 4.0, 1e-12);
}

TEST(TaperedExtrusion, HolesNarrowAsTheOutlineWidens) {
    Profile p = profile_polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    p.holes.push_back(profile_polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}}));
    const auto body = extrude_tapered(p, Frame{}, 1.0, std::atan(0.1));
    ASSERT_TRUE(body) << error_text(body);
    EXPECT_EQ(body->faces.size(), 10u);
    EXPECT_NEAR(body_volume(*body, 1e-4),
                tapered_square_volume(4.0, 0.1, 1.0) - tapered_square_volume(2.0, -0.1, 1.0), 1e-9);
}

TEST(TaperedExtrusion, CirclesBecomeConesAndBeziersRuledSpans) {
    const double r1 = 1.0;
    const double r2 = 1.0 + 2.0 * 0.25;
    const auto cone = extrude_tapered(profile_circle(r1), Frame{}, 2.0, std::atan(0.25));
    ASSERT_TRUE(cone) << error_text(cone);
    EXPECT_EQ(taper_faces_of_kind(*cone, 2), 2u);  // one cone band per arc
    EXPECT_NEAR(body_volume(*cone, 1e-4), kTaperPi * 2.0 / 3.0 * (r1 * r1 + r1 * r2 + r2 * r2),
                1e-3);
    // One arc ending where it starts: a single band, closed by its seam.
    const Profile whole{{ArcSegment{{1, 0}, {0, 0}, 1}}, {}, {1, 0}};
    const auto band = extrude_tapered(whole, Frame{}, 2.0, std::atan(0.25));
    ASSERT_TRUE(band) << error_text(band);
    EXPECT_EQ(taper_faces_of_kind(*band, 2), 1u);
    EXPECT_NEAR(body_volume(*band, 1e-4), body_volume(*cone, 1e-4), 1e-3);
    // A rounded square: four lines with four tangent quarter-circle Beziers at its corners.
    const double k = 0.5522847498;
    const Profile rounded{{LineSegment{{2, 0}}, BezierSegment2{{2 + k, 0}, {3, 1 - k}, {3, 1}},
                           LineSegment{{3, 2}}, BezierSegment2{{3, 2 + k}, {2 + k, 3}, {2, 3}},
                           LineSegment{{1, 3}}, BezierSegment2{{1 - k, 3}, {0, 2 + k}, {0, 2}},
                           LineSegment{{0, 1}}, BezierSegment2{{0, 1 - k}, {1 - k, 0}, {1, 0}}},
                          {},
                          {1, 0}};
    const double d = 0.2;
    const auto body = extrude_tapered(rounded, Frame{}, 1.0, std::atan(d));
    ASSERT_TRUE(body) << error_text(body);
    EXPECT_EQ(taper_faces_of_kind(*body, 0), 6u);  // the caps and four leaning planes
    EXPECT_EQ(body->faces.size(), 10u);
    // A convex outline moved out by t has the area A + P·t + π·t²; over the height t runs to d.
    const double area = 5.0 + kTaperPi;
    const double perimeter = 4.0 + 2.0 * kTaperPi;
    EXPECT_NEAR(body_volume(*body, 1e-4), area + perimeter * d / 2.0 + kTaperPi * d * d / 3.0, 3e-3);
}

TEST(TaperedExtrusion, RefusalsInTheirOrder) {
    const Profile sq = taper_square(1.0);
    Profile conic{{LineSegment{{1, 0}}, ConicSegment{{1, 1}, {0, 1}, 0.7}}, {}, {0, 0}};
    Profile kink{
        {LineSegment{{1, 0}}, ArcSegment{{2, 1}, {1, 1}, 1}, LineSegment{{0, 2}}}, {}, {0, 0}};
    // The arc leaves (1, 0) going +x, so tilt the first line by a degree.
    kink.start = {0, -std::tan(kTaperPi / 180.0)};
    const std::vector<std::tuple<Profile, double, double, std::string>> cases{
        {sq, 1.0, kTaperPi / 2 - 1e-9, "extrude: the taper must be less than a right angle"},
        {sq, 0.0, NAN, "extrude: the taper must be less than a right angle"},
        {sq, 0.0, 0.0, "extrude: height must be nonzero and finite"},
        {sq, INFINITY, 0.1, "extrude: height must be nonzero and finite"},
        {Profile{}, 1.0, 0.1,
         "extrude: the profile encloses no area -- it samples to fewer than three points"},
        {sq, 1.0, -std::atan(0.6),
         "extrude: the taper closes a side of the profile before the top"},
        {profile_circle(1.0), 1.0, -std::atan(1.0),
         "extrude: the taper closes an arc of the profile before the top"},
        {conic, 1.0, 0.1, "extrude: a tapered profile must be lines, arcs and Beziers"},
        {kink, 1.0, 0.1,
         "extrude: a tapered profile's arcs and curves must meet their neighbours tangent"},
    };
    for (const auto& [profile, height, taper, message] : cases) {
        EXPECT_EQ(error_text(extrude_tapered(profile, Frame{}, height, taper)), message)
            << height << " " << taper;
    }
    EXPECT_EQ(error_text(extrude_open_tapered(sq, Frame{}, 0.0, 0.1)),
              "extrude_open: height must be nonzero and finite");
    EXPECT_EQ(error_text(extrude_open_tapered(Profile{}, Frame{}, 1.0, 0.1)),
              "extrude_open: the profile has no segment to sweep");
    EXPECT_EQ(error_text(extrude_open_tapered(sq, Frame{}, 1.0, INFINITY)),
              "extrude: the taper must be less than a right angle");
    // A spike: out along a line and straight back.
    const Profile spike{{LineSegment{{1, 0}}, LineSegment{{0, 0}}}, {}, {0, 0}};
    EXPECT_EQ(error_text(offset_tapered_profile(spike, 0.1, false)),
              "extrude: the profile doubles back on itself");
    // Zero taper is the plain extrusion, to the bit.
    const auto plain = extrude(sq, Frame{}, 2.0);
    const auto zero = extrude_tapered(sq, Frame{}, 2.0, -0.0);
    ASSERT_TRUE(plain && zero);
    EXPECT_EQ(plain->faces.size(), zero->faces.size());
    EXPECT_EQ(body_volume(*plain, 1e-4), body_volume(*zero, 1e-4));
}

TEST(TaperedExtrusion, OpenChainsMoveToTheRightOfTravel) {
    const Profile chain{{LineSegment{{1, 0}}, LineSegment{{1, 1}}}, {}, {0, 0}};
    const auto top = offset_tapered_profile(chain, 0.1, false);
    ASSERT_TRUE(top);
    EXPECT_NEAR(top->start.x, 0.0, 1e-15);
    EXPECT_NEAR(top->start.y, -0.1, 1e-15);
    ASSERT_EQ(top->segments.size(), 2u);
    const Point2 corner = std::get<LineSegment>(top->segments[0]).end;
    const Point2 end = std::get<LineSegment>(top->segments[1]).end;
    EXPECT_NEAR(corner.x, 1.1, 1e-15);
    EXPECT_NEAR(corner.y, -0.1, 1e-15);
    EXPECT_NEAR(end.x, 1.1, 1e-15);
    EXPECT_NEAR(end.y, 1.0, 1e-15);
    const auto sheet = extrude_open_tapered(chain, Frame{}, 1.0, std::atan(0.1));
    ASSERT_TRUE(sheet) << error_text(sheet);
    EXPECT_EQ(sheet->faces.size(), 2u);
    EXPECT_NEAR(taper_box(*sheet).lo.y, -0.1, 1e-12);
    // A closed square swept open: four leaning walls, no caps.
    const auto tube = extrude_open_tapered(taper_square(1.0), Frame{}, 1.0, std::atan(0.1));
    ASSERT_TRUE(tube);
    EXPECT_EQ(tube->faces.size(), 4u);
    // A loop that stops short of its start gets a closing side, offset but without pieces.
    const Profile open_square{
        {LineSegment{{1, 0}}, LineSegment{{1, 1}}, LineSegment{{0, 1}}, LineSegment{{0, 0.001}}},
        {},
        {0, 0}};
    const auto closed = offset_tapered_profile(open_square, 0.1, true);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->segment_pieces.size(), 4u);
    EXPECT_EQ(placed_segments(open_square, true).size(), 5u);
    EXPECT_EQ(placed_segments(open_square, false).size(), 4u);
}

// A Bezier with a bend of radius about 0.19 at its bottom, run from (-1, 1) down and up to
// (1, 1); the inside of the bend is to the left of travel, so a negative distance folds it.
const BezierSegment2 kBend{{0, -1}, {0, -1}, {1, 1}};
const Point2 kBendStart{-1, 1};

TEST(TaperClosing, GentleCurvesFitAndTightBendsAreCut) {
    const Profile bend{{kBend}, {}, kBendStart};
    // Outward: no fold, one fitted curve piece from end vertex to end vertex.
    const auto out = offset_tapered_profile(bend, 0.05, false);
    ASSERT_TRUE(out) << error_text(out);
    ASSERT_EQ(out->segment_pieces[0].size(), 1u);
    const auto& whole = std::get<TaperCurvePiece>(out->segment_pieces[0][0]);
    EXPECT_EQ(whole.params.front(), 0.0);
    EXPECT_EQ(whole.params.back(), 1.0);
    EXPECT_EQ(whole.start, out->start);
    // Inward by more than the bend's radius: a swallow-tail, cut at its crossing on x = 0.
    const auto in = offset_tapered_profile(bend, -0.5, false);
    ASSERT_TRUE(in) << error_text(in);
    const auto& pieces = in->segment_pieces[0];
    ASSERT_EQ(pieces.size(), 3u);
    const auto& before = std::get<TaperCurvePiece>(pieces[0]);
    const auto& cut = std::get<TaperPointPiece>(pieces[1]);
    const auto& after = std::get<TaperCurvePiece>(pieces[2]);
    EXPECT_NEAR(cut.point.x, 0.0, 1e-9);
    EXPECT_LT(cut.t0, 0.5);
    EXPECT_GT(cut.t1, 0.5);
    EXPECT_EQ(std::get<BezierSegment2>(before.segments.back()).end, cut.point);
    EXPECT_EQ(after.start, cut.point);
    EXPECT_EQ(before.t1, cut.t0);
    EXPECT_EQ(after.t0, cut.t1);
    // In a closed outline the cut stretch's wall closes to the point, and the solid stays
    // watertight.
    const Profile cup{
        {kBend, LineSegment{{1.5, 2}}, LineSegment{{-1.5, 2}}, LineSegment{kBendStart}},
        {},
        kBendStart};
    const auto body = extrude_tapered(cup, Frame{}, 1.0, -std::atan(0.4));
    ASSERT_TRUE(body) << error_text(body);
    const Mesh mesh = brep_mesh_untagged(*body, 1e-4, 0.0);
    EXPECT_EQ(mesh_is_closed_oriented(mesh_welded(mesh, 1e-6)), 0u);
    const double bottom = mesh_volume(brep_mesh_untagged(*extrude(cup, Frame{}, 1.0), 1e-4, 0.0));
    EXPECT_GT(mesh_volume(mesh), 0.3 * bottom);
    EXPECT_LT(mesh_volume(mesh), bottom);
}

TEST(TaperClosing, ClosedBezierLoopsWrapAroundTheirFold) {
    // A teardrop of two Beziers, tangent where they meet: the whole loop is one wrapped run.
    const Profile drop{{kBend, BezierSegment2{{2, 3}, {-2, 3}, kBendStart}}, {}, kBendStart};
    const auto top = offset_tapered_profile(drop, -0.5, true);
    ASSERT_TRUE(top) << error_text(top);
    ASSERT_EQ(top->segment_pieces.size(), 2u);
    bool cut = false;
    for (const TaperPiece& piece : top->segment_pieces[0]) {
        if (const auto* p = std::get_if<TaperPointPiece>(&piece)) {
            cut = true;
            EXPECT_NEAR(p->point.x, 0.0, 1e-9);
        }
    }
    EXPECT_TRUE(cut);
    const auto body = extrude_tapered(drop, Frame{}, 1.0, -std::atan(0.5));
    ASSERT_TRUE(body) << error_text(body);
    EXPECT_EQ(mesh_is_closed_oriented(mesh_welded(brep_mesh_untagged(*body, 1e-4, 0.0), 1e-6)), 0u);
    // Moved outward the loop never folds: one fitted piece a member, no cut.
    const auto wide = offset_tapered_profile(drop, 0.5, true);
    ASSERT_TRUE(wide);
    for (const auto& list : wide->segment_pieces) {
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<TaperCurvePiece>(list[0]));
    }
}

TEST(TaperClosing, LongRunsFindTheSameCut) {
    // The bend cut into forty tangent members: the crossing search then bins the run's edges
    // on a grid, and must still find the one swallow-tail, at the same place.
    BezierSegment whole{
        {Vec3{kBendStart.x, kBendStart.y, 0}, Vec3{0, -1, 0}, Vec3{0, -1, 0}, Vec3{1, 1, 0}},
        {1, 1, 1, 1}};
    std::vector<Segment> members;
    for (int i = 0; i < 40; ++i) {
        const BezierSegment part = bezier_segment_between(whole, i / 40.0, (i + 1) / 40.0);
        members.push_back(BezierSegment2{{part.poles[1].x, part.poles[1].y},
                                         {part.poles[2].x, part.poles[2].y},
                                         {part.poles[3].x, part.poles[3].y}});
    }
    const auto top = offset_tapered_profile(Profile{members, {}, kBendStart}, -0.5, false);
    ASSERT_TRUE(top) << error_text(top);
    std::vector<Point2> cut_points;
    for (const auto& list : top->segment_pieces) {
        for (const TaperPiece& piece : list) {
            if (const auto* p = std::get_if<TaperPointPiece>(&piece))
                cut_points.push_back(p->point);
        }
    }
    ASSERT_FALSE(cut_points.empty());
    for (const Point2& p : cut_points) {
        EXPECT_EQ(p, cut_points.front());
        EXPECT_NEAR(p.x, 0.0, 1e-9);
    }
}

// r = 5 + 0.4 cos(12 a) as `pieces` tangent-continuous Beziers (Hermite at even angles).
Profile taper_wavy_ring(std::size_t pieces) {
    const auto at = [](double a) {
        const double r = 5.0 + 0.4 * std::cos(12.0 * a);
        const double dr = -4.8 * std::sin(12.0 * a);
        const Point2 radial{std::cos(a), std::sin(a)};
        const Point2 around{-std::sin(a), std::cos(a)};
        return std::pair{radial * r, radial * dr + around * r};
    };
    const double h = 2.0 * kTaperPi / static_cast<double>(pieces);
    Profile ring;
    ring.start = at(0.0).first;
    for (std::size_t i = 0; i < pieces; ++i) {
        const auto [p0, t0] = at(h * static_cast<double>(i));
        auto [p1, t1] = at(h * static_cast<double>(i + 1));
        if (i + 1 == pieces) p1 = ring.start;
        ring.segments.push_back(BezierSegment2{p0 + t0 * (h / 3.0), p1 - t1 * (h / 3.0), p1});
    }
    return ring;
}

TEST(TaperClosing, AWavyRingOfManyBeziersFoldsInEveryHollow) {
    // One wrapped run of 864 or 1152 samples whose hollows (radius 0.4) fold under an outward
    // offset of 0.6: twelve swallow-tails cut away, walls closed to their points. With 48
    // members the cuts straddle members; with 36 they fall inside one, and a crossing lies
    // 2e-5 from a kept sample, which joins the cut rather than bridge to it.
    for (const std::size_t members : {36u, 48u}) {
        const Profile ring = taper_wavy_ring(members);
        const auto top = offset_tapered_profile(ring, 0.6, true);
        ASSERT_TRUE(top) << error_text(top);
        std::size_t points = 0;
        for (const auto& list : top->segment_pieces) {
            for (const TaperPiece& piece : list) {
                points += std::holds_alternative<TaperPointPiece>(piece);
            }
        }
        EXPECT_GE(points, 12u);
        Point2 at = top->start;
        for (const Segment& g : top->segments) {
            const Point2 end = segment_end(g, at);
            EXPECT_GT(distance(at, end), 1e-4) << members;
            at = end;
        }
        const auto body = extrude_tapered(ring, Frame{}, 1.0, std::atan(0.6));
        ASSERT_TRUE(body) << error_text(body);
        const Mesh mesh = brep_mesh_untagged(*body, 2e-2, 0.0);
        EXPECT_EQ(mesh_is_closed_oriented(mesh_welded(mesh, 1e-6)), 0u) << members;
        const double bottom = kTaperPi * (25.0 + 0.08);  // the ring's area, ½∫r²
        EXPECT_GT(mesh_volume(mesh), bottom);
        EXPECT_LT(mesh_volume(mesh), bottom * (5.6 * 5.6) / (4.6 * 4.6));
    }
}

// The offset polyline of a curve given by point and tangent at each sample, with its backward
// steps flagged as taper closing flags them.
struct TaperPolyline {
    std::vector<Point2> points;
    std::vector<std::uint8_t> folded;
};

template <class Curve>
TaperPolyline taper_offset_polyline(std::size_t count, double d, bool wrap, Curve curve) {
    TaperPolyline out;
    std::vector<Point2> tangents;
    for (std::size_t k = 0; k < count; ++k) {
        const auto [p, t] = curve(k);
        const double len = length(t);
        out.points.push_back(p + Point2{t.y, -t.x} * (d / len));
        tangents.push_back(t);
    }
    const std::size_t steps = wrap ? count : count - 1;
    for (std::size_t k = 0; k < steps; ++k) {
        const std::size_t j = (k + 1) % count;
        out.folded.push_back(
            dot(tangents[k] + tangents[j], out.points[j] - out.points[k]) <= 0.0 ? 1 : 0);
    }
    return out;
}

TEST(TaperClosing, BinnedSearchFindsTheCutsOfThePlainSearch) {
    // A sine whose every other crest folds under the offset: forty swallow-tails in one run.
    const TaperPolyline wave = taper_offset_polyline(3001, 1.5, false, [](std::size_t k) {
        const double t = static_cast<double>(k) * 80.0 * kTaperPi / 3000.0;
        return std::pair{Point2{t, std::sin(t)}, Point2{1.0, std::cos(t)}};
    });
    // A closed wavy ring moved outward past the curvature of its hollows, counted from a bump.
    const TaperPolyline ring = taper_offset_polyline(2400, 1.2, true, [](std::size_t k) {
        const double a = static_cast<double>(k) * 2.0 * kTaperPi / 2400.0;
        const double r = 5.0 + 0.4 * std::cos(12.0 * a);
        const double dr = -4.8 * std::sin(12.0 * a);
        const Point2 radial{std::cos(a), std::sin(a)};
        const Point2 around{-std::sin(a), std::cos(a)};
        return std::pair{radial * r, radial * dr + around * r};
    });
    for (const auto& [line, wrap] : {std::pair{wave, false}, std::pair{ring, true}}) {
        const auto plain = cut_run_loops(line.points, line.folded, wrap, LoopSearch::restart);
        const auto binned = cut_run_loops(line.points, line.folded, wrap, LoopSearch::incremental);
        ASSERT_TRUE(plain) << error_text(plain);
        ASSERT_TRUE(binned) << error_text(binned);
        EXPECT_GE(plain->size(), 12u);
        ASSERT_EQ(plain->size(), binned->size());
        for (std::size_t c = 0; c < plain->size(); ++c) {
            EXPECT_EQ((*plain)[c].first, (*binned)[c].first);
            EXPECT_EQ((*plain)[c].last, (*binned)[c].last);
            EXPECT_EQ((*plain)[c].point, (*binned)[c].point);
        }
    }
    // A crossing without a fold is refused the same way by both.
    const TaperPolyline eight = taper_offset_polyline(400, 0.0, true, [](std::size_t k) {
        const double a = (static_cast<double>(k) + 0.5) * 2.0 * kTaperPi / 400.0;
        return std::pair{Point2{std::sin(a), std::sin(a) * std::cos(a)},
                         Point2{std::cos(a), std::cos(2.0 * a)}};
    });
    for (const LoopSearch search : {LoopSearch::restart, LoopSearch::incremental}) {
        EXPECT_EQ(error_text(cut_run_loops(eight.points, eight.folded, true, search)),
                  "extrude: the taper closes the profile before the top");
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest
