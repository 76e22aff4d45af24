/*
 * Runs solid_profile_hits on boxes and cylinders whose crossings can be worked out by hand. A flat
 * profile is placed in space by a frame and met with the solid; the result lists hits, each a
 * point or an overlap, and the pieces into which the hits cut the profile's loops, flagged inside
 * or outside. Small builders make the profiles, hits() runs the call and unwraps its result, and
 * RecordingSink lets tests see which stages ran and how much work they announced. The last tests
 * check the curve placement and surface partials directly.
 */
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/section/face_locator.hpp"
#include "quillmont-anvilcrest/section/solid_profile_hits.hpp"

namespace quillmont::anvilcrest {
namespace section_profile_hits_test {

// Keeps the reports in arrival order, so a test can check the sequence of stages, read a stage's
// total, or prove that a refused call reported nothing.
struct RecordingSink final : ProgressSink {
    std::vector<StageProgress> reports;
    void report(const StageProgress& p) override { reports.push_back(p); }
};

// Turns a failed build into a recorded test failure plus an empty body, as a function with a
// result cannot use ASSERT.
TrimmedBrep solid(KernelResult<TrimmedBrep> r) {
    EXPECT_TRUE(r.has_value());
    return r ? std::move(*r) : TrimmedBrep{};
}

// The x-y plane lifted to height z.
Frame plane_at(double z) {
    return Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

// The x-z plane: profile y runs along z.
const Frame kUpright{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};

// A segment stores only its end, so the start a is kept in the profile. The loop is open because b
// differs from a.
Profile open_line(Point2 a, Point2 b) {
    return Profile{{LineSegment{b}}, {}, a};
}

// One arc that ends where it starts, which is read as a full turn; the flag 1 makes it
// counter-clockwise. Parameter 0 is the point at angle 0, so hits are numbered from there.
Profile circle(Point2 centre, double r) {
    const Point2 s{centre.x + r, centre.y};
    return Profile{{ArcSegment{s, centre, 1}}, {}, s};
}

// Runs counter-clockwise from lo, the last segment returning to it. Segment 0 is the bottom, 1 the
// right side, 2 the top and 3 the left, and tests below rely on these numbers.
Profile rectangle(Point2 lo, Point2 hi) {
    return Profile{
        {LineSegment{{hi.x, lo.y}}, LineSegment{hi}, LineSegment{{lo.x, hi.y}}, LineSegment{lo}},
        {},
        lo};
}

// A failure prints the kernel's own message and yields an empty result, so callers must check
// sizes with ASSERT before they index into it.
HitsResult hits(const TrimmedBrep& body, const Profile& p, const Frame& f, double tol = 1e-6) {
    NullProgressSink sink;
    auto r = solid_profile_hits(body, p, f, tol, sink);
    EXPECT_TRUE(r.has_value()) << (r ? "" : kernel_error_display(r.error()));
    return r ? std::move(*r) : HitsResult{};
}

// The fallback is static so that the returned reference stays valid when the hit is an overlap;
// the failed expectation has already marked the test by then.
const CurveHit::Point& point_hit(const CurveHit& h) {
    static const CurveHit::Point none{};
    const auto* p = std::get_if<CurveHit::Point>(&h.kind);
    EXPECT_NE(p, nullptr);
    return p ? *p : none;
}

Vec3 vec(const std::array<double, 3>& a) {
    return {a[0], a[1], a[2]};
}

// Keeps the order of the pieces, so a single comparison checks their number as well as their
// flags.
std::vector<int> inside_flags(const HitsResult& r) {
    std::vector<int> out;
    for (const HitPiece& p : r.pieces) out.push_back(p.inside);
    return out;
}

// The cuboid [-1, 1]³.
TrimmedBrep unit_box() {
    return solid(build_cuboid(2, 2, 2));
}

TEST(SolidProfileHits, LineThroughBoxHitsTwoFacesAtTheirPoints) {
    const TrimmedBrep box = unit_box();
    const HitsResult r = hits(box, open_line({-2, 0.25}, {2, 0.25}), plane_at(0.5));
    ASSERT_EQ(r.hits.size(), 2u);
    const Vec3 expected[2] = {{-1, 0.25, 0.5}, {1, 0.25, 0.5}};
    // The line is 4 long and starts at x = -2, so x = -1 lies at (-1 + 2) / 4 = 0.25 and x = 1 at
    // 0.75.
    const double ts[2] = {0.25, 0.75};
    for (int k = 0; k < 2; ++k) {
        const CurveHit::Point& p = point_hit(r.hits[k]);
        EXPECT_LT(distance(vec(p.point), expected[k]), 1e-9);
        EXPECT_NEAR(p.at.t, ts[k], 1e-9);
        EXPECT_EQ(p.at.loop, 0u);
        EXPECT_EQ(p.at.segment, 0u);
        EXPECT_EQ(p.touch, 0);
        const auto* on = std::get_if<HitTarget::OnSolid>(&p.target.kind);
        ASSERT_NE(on, nullptr);
        // The located (u, v) is the hit point on that face's surface.
        const Surface* s = brep_face_surface(box, *brep_face(box, on->face));
        ASSERT_NE(s, nullptr);
        EXPECT_LT(distance(surface_point(*s, on->u, on->v), expected[k]), 1e-9);
    }
    EXPECT_NE(std::get<HitTarget::OnSolid>(point_hit(r.hits[0]).target.kind).face,
              std::get<HitTarget::OnSolid>(point_hit(r.hits[1]).target.kind).face);
    // The open line is cut into outside, inside, outside.
    EXPECT_EQ(inside_flags(r), (std::vector<int>{0, 1, 0}));
    ASSERT_EQ(r.pieces.size(), 3u);
    EXPECT_NEAR(r.pieces[1].from.t, 0.25, 1e-9);
    EXPECT_NEAR(r.pieces[1].to.t, 0.75, 1e-9);
    EXPECT_LT(distance(r.pieces[1].start, Point2{-1, 0.25}), 1e-9);
}

TEST(SolidProfileHits, CircleInAPlaneThroughACylindersAxis) {
    const TrimmedBrep cylinder = solid(build_cylinder(2.0, 20.0));
    // Radius 3 about a point of the axis: it crosses the side where x = ±2, z = 10 ± √5.
    const HitsResult r = hits(cylinder, circle({0, 10}, 3), kUpright, 1e-4);
    ASSERT_EQ(r.hits.size(), 4u);
    const double h = std::sqrt(5.0);
    // Listed in the order the arc meets them: it starts at (3, 10) and runs counter-clockwise,
    // reaching the upper right point first. The height comes from 3² - 2² = 5, and the circle
    // spans only z = 7 to 13, clear of both caps.
    std::vector<Vec3> expected{{2, 0, 10 + h}, {-2, 0, 10 + h}, {-2, 0, 10 - h}, {2, 0, 10 - h}};
    for (std::size_t k = 0; k < 4; ++k) {
        const CurveHit::Point& p = point_hit(r.hits[k]);
        EXPECT_LT(distance(vec(p.point), expected[k]), 1e-9) << k;
        EXPECT_EQ(p.touch, 0);
    }
    // The closed loop is cut from hit to hit: the arcs across the axis lie inside, the two
    // beyond the side outside.
    EXPECT_EQ(inside_flags(r), (std::vector<int>{1, 0, 1, 0}));
    ASSERT_EQ(r.pieces.size(), 4u);
    EXPECT_NEAR(r.pieces[0].from.t, point_hit(r.hits[0]).at.t, 1e-12);
    EXPECT_NEAR(r.pieces[0].to.t, point_hit(r.hits[1]).at.t, 1e-12);
}

// The solid is meshed at a working tolerance from its own size and radii, the hits refined to the
// caller's: a millimetre part at a micrometre and at a nanometre gives the same hits and pieces,
// from no more candidates (each candidate costs a refinement onto its face).
TEST(SolidProfileHits, FineTolerancesGiveTheSameHitsForTheSameWork) {
    const TrimmedBrep cylinder = solid(build_cylinder(5.0, 10.0));
    // The circle meets the side at z = 5 ± √11 and the caps at x = ±√11, about 3.32 and so within
    // the radius of 5: four hits each. The line at x = 5 lies on the side itself, and its whole
    // run there must come back as one overlap with no extra hits at the rims.
    const struct {
        const char* name;
        Profile profile;
        std::size_t hits;
    } cases[] = {
        {"circle across the side and both caps", circle({0, 5}, 6), 8},
        {"line along the side", open_line({5, -1}, {5, 11}), 1},
        {"line through both caps", open_line({1, -1}, {1, 11}), 2},
    };
    for (const auto& c : cases) {
        std::vector<HitsResult> results;
        std::vector<std::size_t> candidates;
        for (const double tol : {1e-3, 1e-6}) {
            RecordingSink sink;
            auto r = solid_profile_hits(cylinder, c.profile, kUpright, tol, sink);
            ASSERT_TRUE(r.has_value()) << c.name << " at " << tol << ": "
                                       << kernel_error_display(r.error());
            std::size_t total = 0;
            // The total announced by the hits stage stands for the number of candidates; the last
            // such report wins.
            for (const StageProgress& p : sink.reports)
                if (p.stage == "hits") total = p.total;
            candidates.push_back(total);
            results.push_back(std::move(*r));
        }
        ASSERT_EQ(results[0].hits.size(), c.hits) << c.name;
        ASSERT_EQ(results[1].hits.size(), c.hits) << c.name;
        for (std::size_t k = 0; k < c.hits; ++k) {
            const auto& a = results[0].hits[k].kind;
            const auto& b = results[1].hits[k].kind;
            // Must hold before the std::get calls below, which throw when the variant holds the
            // other kind.
            ASSERT_EQ(a.index(), b.index()) << c.name << " hit " << k;
            if (const auto* pa = std::get_if<CurveHit::Point>(&a)) {
                const auto& pb = std::get<CurveHit::Point>(b);
                EXPECT_LT(distance(vec(pa->point), vec(pb.point)), 1e-9) << c.name << " hit " << k;
            } else {
                const auto& oa = std::get<CurveHit::Overlap>(a);
                const auto& ob = std::get<CurveHit::Overlap>(b);
                // Overlap ends are held to 1e-5 instead of the 1e-9 used for points, still a
                // hundred times finer than the coarser tolerance of the two runs.
                EXPECT_LT(distance(vec(oa.start), vec(ob.start)), 1e-5) << c.name;
                EXPECT_LT(distance(vec(oa.end), vec(ob.end)), 1e-5) << c.name;
            }
        }
        EXPECT_EQ(inside_flags(results[0]), inside_flags(results[1])) << c.name;
        // The second tolerance is a thousand times finer, so a factor of 2 leaves room for small
        // differences but catches a count that grows with the tolerance.
        EXPECT_LE(candidates[1], 2 * candidates[0]) << c.name;
    }
}

TEST(SolidProfileHits, ProfilesThatMissOrLieWithinGiveWholeLoops) {
    const TrimmedBrep box = unit_box();
    struct Case {
        const char* name;
        Profile profile;
        Frame frame;
        int inside;
    };
    // Both the square and the circle of radius 0.5 lie within the box, so this profile gives two
    // pieces, both inside. The flag tells where the loop's curve is, not whether the loop bounds a
    // hole.
    Profile holed = rectangle({-0.8, -0.8}, {0.8, 0.8});
    holed.holes.push_back(circle({0, 0}, 0.5));
    const Case cases[] = {
        {"beside the box", rectangle({3, 3}, {4, 4}), plane_at(1), 0},
        {"above the box", rectangle({-1, -1}, {1, 1}), plane_at(5), 0},
        {"open line beside", open_line({-3, -3}, {-1, -3}), plane_at(1), 0},
        {"within the box", holed, plane_at(0.2), 1},
    };
    for (const Case& c : cases) {
        const HitsResult r = hits(box, c.profile, c.frame);
        EXPECT_TRUE(r.hits.empty()) << c.name;
        // A loop without hits stays whole, which leaves one piece per loop: the outer one as loop
        // 0, then the holes in order.
        ASSERT_EQ(r.pieces.size(), 1 + c.profile.holes.size()) << c.name;
        for (std::size_t k = 0; k < r.pieces.size(); ++k) {
            EXPECT_EQ(r.pieces[k].inside, c.inside) << c.name;
            EXPECT_EQ(r.pieces[k].from.loop, k) << c.name;
        }
    }
}

TEST(SolidProfileHits, RectangleReachingOutThroughOneFace) {
    const TrimmedBrep box = unit_box();
    const HitsResult r = hits(box, rectangle({-0.5, -0.5}, {3, 0.5}), plane_at(0));
    ASSERT_EQ(r.hits.size(), 2u);
    const CurveHit::Point& a = point_hit(r.hits[0]);
    const CurveHit::Point& b = point_hit(r.hits[1]);
    // The bottom edge leaves the box at x = 1 and the top edge comes back through the same face.
    // The right side at x = 3 never meets the box.
    EXPECT_EQ(a.at.segment, 0u);
    EXPECT_EQ(b.at.segment, 2u);
    EXPECT_LT(distance(vec(a.point), Vec3{1, -0.5, 0}), 1e-9);
    EXPECT_LT(distance(vec(b.point), Vec3{1, 0.5, 0}), 1e-9);
    EXPECT_EQ(std::get<HitTarget::OnSolid>(a.target.kind).face,
              std::get<HitTarget::OnSolid>(b.target.kind).face);
    ASSERT_EQ(r.pieces.size(), 2u);
    // A closed loop with two hits has two pieces, where an open line has three. Summing the flags
    // asks for exactly one inside without fixing which comes first.
    int inside = 0;
    for (const HitPiece& p : r.pieces) inside += p.inside;
    EXPECT_EQ(inside, 1);
}

TEST(SolidProfileHits, EdgeAlongAFaceIsAnOverlapAndItsPieceIsInside) {
    const TrimmedBrep box = unit_box();
    // In the plane of the top face; the second edge runs along the box edge x = 1.
    const HitsResult r = hits(box, rectangle({-0.5, -0.5}, {1, 0.5}), plane_at(1));
    const CurveHit::Overlap* overlap = nullptr;
    // The other edges lie in the top face too and may give overlaps of their own, so the wanted
    // one is picked by its segment number.
    for (const CurveHit& h : r.hits) {
        if (const auto* o = std::get_if<CurveHit::Overlap>(&h.kind); o && o->from.segment == 1)
            overlap = o;
    }
    ASSERT_NE(overlap, nullptr);
    EXPECT_EQ(overlap->to.segment, 1u);
    EXPECT_LT(overlap->from.t, overlap->to.t);
    // The whole rectangle lies on the boundary of the box, and a piece on the boundary counts as
    // inside.
    for (const HitPiece& p : r.pieces) EXPECT_EQ(p.inside, 1);
}

TEST(SolidProfileHits, CrossingAtASharedEdgeIsOneHit) {
    const TrimmedBrep box = unit_box();
    // Into the box through its vertical edge at (1, 1), ending inside.
    const HitsResult r = hits(box, open_line({2, 2}, {-0.5, -0.5}), plane_at(0));
    // The line meets the planes x = 1 and y = 1 at the same parameter, 1 / 2.5 = 0.4, so both side
    // faces can claim the crossing. They must be merged, or the cut would contain a piece of zero
    // length.
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_LT(distance(vec(point_hit(r.hits[0]).point), Vec3{1, 1, 0}), 1e-9);
}

TEST(SolidProfileHits, ChecksComeInOrder) {
    const TrimmedBrep box = solid(build_cuboid(1, 1, 1));
    const TrimmedBrep empty;
    const Profile line = open_line({0, 0}, {1, 0});
    const Profile none;
    Profile bad_hole = rectangle({0, 0}, {1, 1});
    // With the loop's start counted as the first control point this has two, while degree 3 needs
    // at least four. Placing it in a hole shows that holes are checked as well as the outer loop.
    bad_hole.holes.push_back(Profile{{FreeFormSegment{{{1, 1}}, {0, 1}, std::nullopt, 3}}, {}, {}});
    // Comparisons with NaN are false, so a test written as tolerance <= 0 would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const TrimmedBrep& body;
        const Profile& profile;
        double tolerance;
        std::string message;
    };
    // Some rows are wrong in several ways at once, and the message shows which check comes first:
    // tolerance, then the solid's faces, then the profile's segments. The first row fails all
    // three and must name the tolerance.
    const Case cases[] = {
        {empty, none, 0.0, "solid_profile_hits: tolerance must be positive and finite"},
        {box, line, nan, "solid_profile_hits: tolerance must be positive and finite"},
        {box, line, -1.0, "solid_profile_hits: tolerance must be positive and finite"},
        {box, line, std::numeric_limits<double>::infinity(),
         "solid_profile_hits: tolerance must be positive and finite"},
        {empty, none, 1e-6, "solid_profile_hits: solid has no faces"},
        {box, none, 1e-6, "solid_profile_hits: profile has no segments"},
        {box, bad_hole, 1e-6,
         "solid_profile_hits: a free-form segment is not an evaluable NURBS curve"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        auto r = solid_profile_hits(c.body, c.profile, plane_at(0), c.tolerance, sink);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(kernel_error_display(r.error()), c.message);
        // Arguments are refused before the first stage begins, so a caller never sees progress for
        // a call that could not start.
        EXPECT_TRUE(sink.reports.empty());
    }
}

TEST(SolidProfileHits, ProgressRunsThroughTheFourStages) {
    const TrimmedBrep box = unit_box();
    RecordingSink sink;
    auto r = solid_profile_hits(box, open_line({-2, 0.25}, {2, 0.25}), plane_at(0.5), 1e-6, sink);
    ASSERT_TRUE(r.has_value());
    std::vector<std::string> order;
    for (const StageProgress& p : sink.reports) {
        ASSERT_LE(p.done, p.total);
        // A name is added only when the stage changes, so a stage that came back later would
        // appear twice and fail the comparison below. Each new stage must open with done at 0.
        if (order.empty() || order.back() != p.stage) {
            order.emplace_back(p.stage);
            EXPECT_EQ(p.done, 0u) << p.stage;
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"mesh", "cull", "hits", "pieces"}));
    // Index 2 is the first cull report only while the mesh stage reports exactly twice; another
    // mesh report would shift it.
    const StageProgress& cull0 = sink.reports[2];
    EXPECT_EQ(cull0.total, 1u);
    EXPECT_EQ(sink.reports.back(), (StageProgress{"pieces", 3, 3}));
    // An index equal to the number of pieces is one past the end and gives no profile.
    EXPECT_FALSE(hits_piece_profile(*r, r->pieces.size()));
    const auto piece = hits_piece_profile(*r, 1);
    ASSERT_TRUE(piece);
    EXPECT_TRUE(piece->holes.empty());
    EXPECT_EQ(piece->segments, r->pieces[1].segments);
}

TEST(SolidProfileHits, OpenSheetGivesHitsWithoutPieces) {
    TrimmedBrep sheet = unit_box();
    const auto mesh = mesh_solid_indexed(sheet, 1e-6);
    ASSERT_TRUE(mesh);
    // Drop the face that the line does not reach first: the body is open there.
    const auto face_at = [&](const Vec3& p) {
        for (std::uint32_t f = 0; f < sheet.faces.size(); ++f) {
            if (closest_on_face_mesh(*mesh, f, p, 1e-9) <= 1e-9) return f;
        }
        return std::uint32_t{0};
    };
    // (0, 0, -1) is the middle of the bottom, while the line runs at z = 0.5 through the sides, so
    // both hits survive the loss of this face.
    sheet.faces.erase(sheet.faces.begin() + face_at({0, 0, -1}));
    RecordingSink sink;
    auto r = solid_profile_hits(sheet, open_line({-2, 0.25}, {2, 0.25}), plane_at(0.5), 1e-6, sink);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->hits.size(), 2u);
    // Inside and outside have no meaning for an open body, so the hits are still returned but the
    // pieces are left empty and their stage is not reported.
    EXPECT_TRUE(r->pieces.empty());
    for (const StageProgress& p : sink.reports) EXPECT_NE(p.stage, "pieces");
}

// Faces whose surface numbers name nothing (as a corrupt file gives them) are skipped.
TEST(SolidProfileHits, HostileFaceAndSurfaceNumbersAreRefused) {
    TrimmedBrep box = unit_box();
    // Of the six faces, 0 and 3 point far past the surface list, 1 and 4 have no surface number,
    // and 2 and 5 stay usable.
    for (std::size_t k = 0; k < box.faces.size(); ++k) {
        if (k % 3 == 0) box.faces[k].surface = 1u << 30;
        if (k % 3 == 1) box.faces[k].surface = std::nullopt;
    }
    box.surfaces.push_back(std::nullopt);
    NullProgressSink sink;
    auto r = solid_profile_hits(box, open_line({-2, 0.25}, {2, 0.25}), plane_at(0.5), 1e-6, sink);
    // Either outcome is accepted, an error or a result. If there are hits, they must lie on faces
    // that still name one of the six original surfaces, not the empty entry added at the end.
    if (r) {
        for (const CurveHit& h : r->hits) {
            const auto& on = std::get<HitTarget::OnSolid>(point_hit(h).target.kind);
            EXPECT_LT(on.face, box.faces.size());
            EXPECT_TRUE(box.faces[on.face].surface && *box.faces[on.face].surface < 6);
        }
    }
    const TrimmedBrep good = unit_box();
    auto mesh = mesh_solid_indexed(good, 1e-6);
    ASSERT_TRUE(mesh);
    // The number of faces is one past the last valid index, so no locator is built. The damaged
    // box is refused at face 0 for its surface number, though the mesh comes from the intact one.
    EXPECT_FALSE(
        build_face_locator(good, *mesh, static_cast<std::uint32_t>(good.faces.size()), 1e-6));
    EXPECT_FALSE(build_face_locator(box, *mesh, 0, 1e-6));
    EXPECT_TRUE(build_face_locator(good, *mesh, 0, 1e-6));
}

TEST(SolidProfileHits, NotANumberInTheFrameOrProfileGivesNoHits) {
    const TrimmedBrep box = unit_box();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Frame f = plane_at(0.5);
    f.origin.x = nan;
    // Unlike a NaN tolerance, which is an error, a NaN in the frame must give a successful call
    // with no hits; hits() checks the success.
    EXPECT_TRUE(hits(box, open_line({-2, 0.25}, {2, 0.25}), f).hits.empty());
    // Each of the three lines has a NaN coordinate at one end at least, as a segment starts where
    // the one before it ended.
    const Profile bad{
        {LineSegment{{nan, 0}}, LineSegment{{2, nan}}, LineSegment{{-2, 0.25}}}, {}, {-2, 0.25}};
    const HitsResult r = hits(box, bad, plane_at(0.5));
    EXPECT_TRUE(r.hits.empty());
}

// A cubic whose control points are evenly spaced on a line runs at uniform speed, so its
// crossings are those of the line it lies on.
TEST(SolidProfileHits, SplineCrossingsAreRefinedOnTheCurve) {
    const TrimmedBrep box = unit_box();
    // The control points are 4/3 apart in x, so x(t) = -2 + 4t, which reaches -1 at t = 0.25 and 1
    // at t = 0.75.
    const Profile cubic{
        {BezierSegment2{{-2.0 / 3, 0.25}, {2.0 / 3, 0.25}, {2, 0.25}}}, {}, {-2, 0.25}};
    const HitsResult r = hits(box, cubic, plane_at(0.5));
    ASSERT_EQ(r.hits.size(), 2u);
    EXPECT_NEAR(point_hit(r.hits[0]).at.t, 0.25, 1e-9);
    EXPECT_NEAR(point_hit(r.hits[1]).at.t, 0.75, 1e-9);
    EXPECT_LT(distance(vec(point_hit(r.hits[1]).point), Vec3{1, 0.25, 0.5}), 1e-9);
    EXPECT_EQ(inside_flags(r), (std::vector<int>{0, 1, 0}));
}

TEST(FaceLocator, ArcSweepsAndFractionCounts) {
    const Frame f = plane_at(0);
    struct Case {
        const char* name;
        Segment segment;
        Point2 start;
        double sweep;  // NaN: not an arc
        std::size_t pieces;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pi = std::numbers::pi;
    // Arcs get 64 pieces for a full turn and in proportion below that, but the 0.05 arc, whose
    // share is about half a piece, still gets 2. An arc ending at its start sweeps a full turn,
    // not zero, with the sign taken from the flag. The free-form curve has four knot spans between
    // 0 and 4, at 24 pieces each: 96.
    const Case cases[] = {
        {"full turn ccw", ArcSegment{{1, 0}, {0, 0}, 1}, {1, 0}, 2 * pi, 64},
        {"full turn cw", ArcSegment{{1, 0}, {0, 0}, 0}, {1, 0}, -2 * pi, 64},
        {"half turn", ArcSegment{{-1, 0}, {0, 0}, 1}, {1, 0}, pi, 32},
        {"small arc", ArcSegment{{std::cos(0.05), std::sin(0.05)}, {0, 0}, 1}, {1, 0}, 0.05, 2},
        {"line", LineSegment{{1, 1}}, {0, 0}, nan, 1},
        {"bezier", BezierSegment2{{1, 1}, {2, 1}, {3, 0}}, {0, 0}, nan, 24},
        {"free form",
         FreeFormSegment{{{1, 1}, {2, 1}, {3, 0}, {4, 1}, {5, 0}, {6, 1}},
                         {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4},
                         std::nullopt,
                         3},
         {0, 0},
         nan,
         96},
    };
    for (const Case& c : cases) {
        const auto placed = place_profile_curves(Profile{{c.segment}, {}, c.start}, f);
        ASSERT_EQ(placed.size(), 1u) << c.name;
        if (!std::isnan(c.sweep)) {
            const auto& arc = std::get<PlacedCurve::Arc>(placed[0].kind);
            EXPECT_NEAR(arc.sweep, c.sweep, 1e-12) << c.name;
        }
        const CurveFractions fr = placed_curve_fractions(placed[0]);
        // Both ends are listed, so there is one fraction more than there are pieces. The last must
        // be exactly 1, without rounding left over from the steps, so that the curve's end is
        // reached.
        EXPECT_EQ(fr.fractions.size(), c.pieces + 1) << c.name;
        EXPECT_EQ(fr.fractions.back(), 1.0) << c.name;
        // The placed curve starts and ends where the segment does.
        const Point2 e = segment_end(c.segment, c.start);
        EXPECT_LT(distance(placed_curve_point(placed[0], 0), Vec3{c.start.x, c.start.y, 0}), 1e-9)
            << c.name;
        EXPECT_LT(distance(placed_curve_point(placed[0], 1), Vec3{e.x, e.y, 0}), 1e-9) << c.name;
    }
}

// The partials of every analytic kind agree with central differences of its points.
TEST(FaceLocator, AnalyticPartialsMatchDifferences) {
    // Moved off the origin and with its axes permuted, so mixing up frame and world coordinates
    // changes the result.
    const Frame f{{1, 2, 3}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    const Surface surfaces[] = {
        {Surface::Plane{f}},       {Surface::Cylinder{f, 2.0}},   {Surface::Cone{f, 1.5, 0.3}},
        {Surface::Sphere{f, 2.5}}, {Surface::Torus{f, 3.0, 1.0}},
    };
    for (const Surface& s : surfaces) {
        // Neither parameter is 0, where a vanishing sine could hide a wrong term. At this step a
        // central difference errs by far less than the 1e-6 allowed: the formula's own error
        // shrinks with h², and rounding adds roughly 1e-9.
        const double u = 0.7, v = 0.4, h = 1e-6;
        const auto [su, sv] = surface_partials(s, u, v);
        const Vec3 nu = (surface_point(s, u + h, v) - surface_point(s, u - h, v)) / (2 * h);
        const Vec3 nv = (surface_point(s, u, v + h) - surface_point(s, u, v - h)) / (2 * h);
        EXPECT_LT(distance(su, nu), 1e-6) << s.kind.index();
        EXPECT_LT(distance(sv, nv), 1e-6) << s.kind.index();
    }
}

}  // namespace section_profile_hits_test
}  // namespace quillmont::anvilcrest
