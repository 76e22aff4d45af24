// Booleans of free-form solids read from .brep files with the tools of the boolean comparison
// (a slab cut across the middle, a rod joined through it, a box commoned over the far corner).
// The part's vertices lie off its spline edges by up to the file's own tolerances (a few
// thousandths, where the fine tolerance is a few hundred-thousandths): its uncut edges keep their
// input curves, and the square corners its faces make beside the slab stay in their rings. The
// block's curved face is meshed in long thin triangles whose own planes cut their neighbours
// next to the shared corners: the pieces meet there without a crack. The results close.

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "boolean_support.hpp"
#include "corpus_bodies.hpp"
#include "quillmont-anvilcrest/boolean/pair_curves.hpp"
#include "quillmont-anvilcrest/boolean/result_check.hpp"
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-brep/manifold.hpp"

namespace quillmont::anvilcrest::boolean {
namespace rebuild_file_tolerance_tests {

using namespace test;

struct Box3 {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    void add(const Vec3& p) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
};

// The box of the body's edges: their point lists, samples of their space curves and of their
// parameter curves on the faces (so the tools below sit where the peer's figures were taken).
Box3 edge_box(const TrimmedBrep& body) {
    Box3 b;
    for (const auto& list : body.point_lists) {
        for (const Vec3& p : list) b.add(p);
    }
    for (const BrepTrim& t : body.trims) {
        const Curve* c = brep_space_curve(body, t.space_curve);
        if (c == nullptr) continue;
        for (int k = 0; k <= 16; ++k) b.add(curve_point(*c, t.t0 + (t.t1 - t.t0) * k / 16.0));
    }
    for (const BrepFace& f : body.faces) {
        const Surface* s = brep_face_surface(body, f);
        if (s == nullptr) continue;
        for (const std::uint64_t l : f.loops) {
            for (const std::uint64_t ti : body.loops[l].trims) {
                const BrepTrim& t = body.trims[ti];
                const Curve* pc = brep_pcurve(body, t.pcurve);
                if (pc == nullptr) continue;
                for (int k = 0; k <= 16; ++k) {
                    const Vec3 q = curve_point(*pc, t.t0 + (t.t1 - t.t0) * k / 16.0);
                    b.add(surface_point(*s, q.x, q.y));
                }
            }
        }
    }
    return b;
}

// The fine tolerance of the boolean comparison: 5e-4 of the box's longest side.
double fine_tolerance(const Box3& b) {
    const Vec3 d = b.hi - b.lo;
    return 5e-4 * std::fmax(d.x, std::fmax(d.y, d.z));
}

// Every edge borders two faces, walked once each way by them, and every edge has its curve.
void expect_closed_oriented(const TrimmedBrep& solid, const std::string& what) {
    const ManifoldCounts counts = brep_manifold_counts(solid);
    EXPECT_EQ(counts.open_edges, 0u) << what;
    EXPECT_EQ(counts.multi_face_edges, 0u) << what;
    BrepKeyMap<std::vector<std::pair<Vec3, Vec3>>> walks;
    for (const BrepFace& f : solid.faces) {
        for (const std::uint64_t l : f.loops) {
            for (const std::uint64_t ti : solid.loops[l].trims) {
                const BrepTrim& t = solid.trims[ti];
                EXPECT_TRUE(t.space_curve) << what << ": trim " << ti << " has no curve";
                const auto* list = brep_point_list(solid, t.point_list);
                if (!t.edge || list == nullptr || list->empty()) continue;
                const Vec3& a = t.reversed != 0 ? list->back() : list->front();
                const Vec3& b = t.reversed != 0 ? list->front() : list->back();
                walks[*t.edge].emplace_back(a, b);
            }
        }
    }
    std::size_t one_way = 0;
    for (const auto& [edge, w] : walks) {
        if (w.size() != 2 || !(distance(w[0].first, w[0].second) > 0.0)) continue;
        const bool opposed = distance(w[0].first, w[1].second) < distance(w[0].first, w[1].first);
        one_way += opposed ? 0 : 1;
    }
    EXPECT_EQ(one_way, 0u) << what << ": edges walked the same way by both faces";
}

enum class Tool { Slab, Rod, Corner };

// The tools of the free-form rows of the boolean comparison, placed by the body's edge box: a slab
// across x through the middle (cut), a rod along z through it (join), a box over the far corner
// (common).
struct Row {
    TrimmedBrep tool;
    BooleanOp op;
};

Row tool_row(const Box3& b, Tool tool) {
    const Vec3 c = (b.lo + b.hi) * 0.5;
    const Vec3 d = b.hi - b.lo;
    switch (tool) {
        case Tool::Slab:
            return {box_at({0.2 * d.x, 1.5 * d.y, 1.5 * d.z}, c), BooleanOp::Cut};
        case Tool::Rod:
            return {cylinder_z(0.15 * std::fmin(d.x, d.y), 1.5 * d.z, c.x, c.y, c.z - 0.75 * d.z),
                    BooleanOp::Join};
        case Tool::Corner:
            break;
    }
    return {box_at(d, c + d * 0.5), BooleanOp::Common};
}

// The part's vertices lie up to 0.0052 off its edges (the file's tolerances), the fine tolerance
// is 1.7e-5. The tools leave uncut edges between those vertices, which keep the input curves.
// The volumes here and below are Open CASCADE's for the same booleans of the same file
// (BRepAlgoAPI_Fuse, _Cut and _Common on these tools, measured by BRepGProp::VolumeProperties
// at 1e-9); ours is measured on our own mesh of the result.
TEST(RebuildFileTolerance, PartWithTolerantVerticesJoinsCutsAndCommons) {
    const auto part = corpus_body("brep/occt-data/bug27117.brep");
    if (!part) GTEST_SKIP() << "corpus file brep/occt-data/bug27117.brep is absent";
    const Box3 b = edge_box(*part);
    const double tol = fine_tolerance(b);
    const struct {
        Tool tool;
        const char* what;
        double peer_volume;
        double within;  // relative
    } rows[] = {
        {Tool::Rod, "rod joined", 15478.9942, 1e-5},
        {Tool::Corner, "corner box commoned", 1922.17776, 1e-5},
        // The slab leaves the part's chamfer face a quad whose far corner makes a square turn
        // next to a crossing vertex; snapping moved that vertex by a hair, the turn came out a
        // hair past square, and the ring once dropped the corner (6 open edges, 2 without a
        // curve). The file's gaps along the cut leave this volume open by about 1e-4: Open
        // CASCADE's own mesh of its result measures 12086.17.
        {Tool::Slab, "slab cut", 12087.0199, 1e-4},
    };
    for (const auto& r : rows) {
        const Row row = tool_row(b, r.tool);
        NullProgressSink sink;
        const auto out = run_boolean(*part, row.tool, row.op, tol, sink);
        ASSERT_TRUE(out) << r.what << ": " << error_text(out);
        expect_closed_oriented(*out, r.what);
        EXPECT_NEAR(solid_volume(*out, 0.01 * tol), r.peer_volume, r.within * r.peer_volume)
            << r.what;
    }
}

// A box over the block's far corner cuts its bicubic top face, whose thin triangles the BSP
// partition splits by each other's planes; once a crossing was left 2.4e-6 from a corner on one
// side of an edge and the corner itself on the other, and the face's outline ran into the face
// and back (3 open edges, 2 without a curve).
TEST(RebuildFileTolerance, BlockCommonedWithACornerBoxCloses) {
    const auto block = corpus_body("brep/occt-data/bug31845_1.brep");
    if (!block) GTEST_SKIP() << "corpus file brep/occt-data/bug31845_1.brep is absent";
    const Box3 b = edge_box(*block);
    const double tol = fine_tolerance(b);
    const Row row = tool_row(b, Tool::Corner);
    NullProgressSink sink;
    const auto out = run_boolean(*block, row.tool, row.op, tol, sink);
    ASSERT_TRUE(out) << error_text(out);
    expect_closed_oriented(*out, "corner box commoned");
    constexpr double kPeerVolume = 30.1285797;
    EXPECT_NEAR(solid_volume(*out, 0.01 * tol), kPeerVolume, 1e-5 * kPeerVolume);
}

// Written as BRep text and read back: the parameter curves on spline faces keep their poles in
// the surface's domain, and a trim that leaves the fillet's closing line follows its edge from
// there on. A millionth of the fillet's v is 2.2e-4 in space: the first samples within it were
// snapped onto the line, so the trim stood still on it while its edge moved 1.8e-4 away, and a
// pole just past the line made the wire cross itself in the fillet's (u, v).
void expect_written_pcurves_follow_closing_lines(const TrimmedBrep& solid) {
    using namespace brep_file;
    const auto text = merge_brep_shapes({PlacedBody{&solid, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    const auto doc = parse_brep_document(*text);
    ASSERT_TRUE(doc);
    NameList skipped;
    std::size_t leaving = 0;
    for (const BrepShape& shape : doc->shapes) {
        std::optional<Curve> edge_curve;
        for (const EdgeRep& r : shape.edge_reps) {
            if (const auto* c = std::get_if<EdgeRep::Curve3d>(&r.kind);
                c != nullptr && c->curve < doc->curves.size()) {
                edge_curve = convert_curve_record(doc->curves[c->curve],
                                                  std::pair{c->first, c->last}, skipped);
            }
        }
        if (!edge_curve) continue;
        for (const EdgeRep& r : shape.edge_reps) {
            const auto* on = std::get_if<EdgeRep::CurveOnSurface>(&r.kind);
            if (on == nullptr || on->pcurve2 || on->surface >= doc->surfaces.size()) continue;
            const auto sc = convert_surface_record(doc->surfaces[on->surface], skipped);
            ASSERT_TRUE(sc);
            const Surface& s = sc->surface;
            if (!std::holds_alternative<Surface::Nurbs>(s.kind)) continue;
            ASSERT_LT(on->pcurve, doc->curves2d.size());
            const auto pc = convert_curve_record(doc->curves2d[on->pcurve],
                                                 std::pair{on->first, on->last}, skipped);
            ASSERT_TRUE(pc);
            const SurfaceDomain d = surface_domain(s);
            if (const auto* n = std::get_if<Curve::Nurbs>(&pc->kind)) {
                for (const Vec3& q : n->curve.poles) {
                    EXPECT_TRUE(q.x >= std::fmin(d.u0, d.u1) && q.x <= std::fmax(d.u0, d.u1) &&
                                q.y >= std::fmin(d.v0, d.v1) && q.y <= std::fmax(d.v0, d.v1))
                        << "pole (" << q.x << ", " << q.y << ")";
                }
            }
            const bool closed_v =
                distance(surface_point(s, d.u0, d.v0), surface_point(s, d.u0, d.v1)) < 1e-6 &&
                distance(surface_point(s, d.u1, d.v0), surface_point(s, d.u1, d.v1)) < 1e-6;
            if (!closed_v) continue;
            const auto uv = [&](double t) { return curve_point(*pc, t); };
            for (const bool from_first : {true, false}) {
                const double t_on = from_first ? on->first : on->last;
                const double t_off = from_first ? on->last : on->first;
                const double v = uv(t_on).y;
                if ((v != d.v0 && v != d.v1) || std::fabs(uv(t_off).y - v) < 1e-3) continue;
                ++leaving;
                for (int k = 1; k <= 64; ++k) {
                    const double t = t_on + (t_off - t_on) * 0.1 * k / 64.0;
                    const Vec3 q = uv(t);
                    EXPECT_LT(distance(surface_point(s, q.x, q.y), curve_point(*edge_curve, t)),
                              1e-5)
                        << "at " << t << " of " << on->first << " .. " << on->last;
                }
            }
        }
    }
    EXPECT_GE(leaving, 1u);
}

// A box over the disc's far corner cuts its fillet, which meets the near-flat top cone at a
// tangent along the 75 circle, and the top cone, which meets the outer torus at a tangent along
// the 150 circle. Where the box's side crosses those circles, the crossing vertex lies within
// the fine tolerance of all three surfaces 0.021 from the circle, and it settled there: the
// edges along the circle began 0.022 off the cut edges' ends, and the volume was 1.7e-5 off.
TEST(RebuildFileTolerance, DiscCommonedWithACornerBoxMeetsItsTangentRims) {
    const auto disc = corpus_body("brep/occt-data/OCC630.brep");
    if (!disc) GTEST_SKIP() << "corpus file brep/occt-data/OCC630.brep is absent";
    const Box3 b = edge_box(*disc);
    const double tol = fine_tolerance(b);
    const Row row = tool_row(b, Tool::Corner);
    NullProgressSink sink;
    const auto out = run_boolean(*disc, row.tool, row.op, tol, sink);
    ASSERT_TRUE(out) << error_text(out);
    expect_closed_oriented(*out, "corner box commoned");
    // Every vertex on one of the two rims lies on it.
    for (const auto& list : out->point_lists) {
        for (const Vec3& p : {list.front(), list.back()}) {
            const double r = std::hypot(p.x, p.y);
            for (const auto& [radius, z] : {std::pair{75.000079, 40.0005}, {150.000267, 40.0}}) {
                if (std::abs(r - radius) < 0.1 && std::abs(p.z - z) < 1e-3) {
                    EXPECT_NEAR(r, radius, 1e-5) << p.x << " " << p.y << " " << p.z;
                }
            }
        }
    }
    constexpr double kPeerVolume = 862984.5;
    EXPECT_NEAR(enclosed_volume(*out, tol).volume, kPeerVolume, 1e-6 * kPeerVolume);
    expect_written_pcurves_follow_closing_lines(*out);
}

// The disc's faces store parameter curves only. Its round edges (circles of radius 150 and 75 on
// the near-flat cone, the plane and the tori) take exact circles and lines from their iso lines:
// a cubic through 65 of their points missed the 150 circle by 3.6e-4, past the fine tolerance,
// and the uncut edges on it found no curve.
TEST(RebuildFileTolerance, DiscTrimsOnRoundFacesTakeExactCurves) {
    const auto disc = corpus_body("brep/occt-data/OCC630.brep");
    if (!disc) GTEST_SKIP() << "corpus file brep/occt-data/OCC630.brep is absent";
    std::size_t exact = 0;
    for (const BrepFace& f : disc->faces) {
        const Surface* s = brep_face_surface(*disc, f);
        ASSERT_NE(s, nullptr);
        if (std::holds_alternative<Surface::Nurbs>(s->kind)) continue;
        for (const std::uint64_t l : f.loops) {
            for (const std::uint64_t ti : disc->loops[l].trims) {
                const BrepTrim& t = disc->trims[ti];
                const Curve* pc = brep_pcurve(*disc, t.pcurve);
                if (t.space_curve || pc == nullptr) continue;
                const auto c = input_trim_curve(*disc, t, s);
                ASSERT_TRUE(c) << "trim " << ti;
                EXPECT_TRUE(std::holds_alternative<Curve::Circle>(c->kind) ||
                            std::holds_alternative<Curve::Line>(c->kind))
                    << "trim " << ti << ": curve kind " << c->kind.index() << " for pcurve kind "
                    << pc->kind.index() << " on surface kind " << s->kind.index();
                for (int k = 0; k <= 32; ++k) {
                    const Vec3 q = curve_point(*pc, t.t0 + (t.t1 - t.t0) * k / 32.0);
                    const auto d = distance_to_curve(*c, surface_point(*s, q.x, q.y));
                    ASSERT_TRUE(d);
                    EXPECT_LT(*d, 1e-9 * 190.0) << "trim " << ti;
                }
                ++exact;
            }
        }
    }
    EXPECT_GE(exact, 10u);
}

// A slab cut across the disc crosses the same tangent rims. Each crossing of a rim lies on the
// fillet, the top cone and the slab, but the slab's ring ran straight past it from a fillet point
// to a cone point (3 open edges); a crossing 2e-5 from a mesh vertex of the cone stayed beside it
// in the cone's ring and the slab's ring took the two the other way round (4); two crossings on
// the fillet that snapping moved past each other folded the slab's ring back and forth (4).
// Open CASCADE's cut of the same file is 3586998, far from the disc less the slab's common by
// its own line intersections (1609032 over lines a quarter apart).
TEST(RebuildFileTolerance, DiscCutByASlabAcrossItsTangentRimsCloses) {
    const auto disc = corpus_body("brep/occt-data/OCC630.brep");
    if (!disc) GTEST_SKIP() << "corpus file brep/occt-data/OCC630.brep is absent";
    const Box3 b = edge_box(*disc);
    const double tol = fine_tolerance(b);
    const Row row = tool_row(b, Tool::Slab);
    NullProgressSink sink;
    const auto out = run_boolean(*disc, row.tool, row.op, tol, sink);
    ASSERT_TRUE(out) << error_text(out);
    expect_closed_oriented(*out, "slab cut");
    constexpr double kExpected = 7794228.72 - 1609032.0;
    EXPECT_NEAR(enclosed_volume(*out, tol).volume, kExpected, 1e-5 * kExpected);
}

// A rod through the disc's fillet, joined and commoned. The fillet meets the inner torus through
// a band 5e-4 wide (narrower than tol) whose rims the rings of both neighbours zig-zag between;
// the file's tolerances are below the fine one, so those edges keep their rims' curves within
// tol, as for a body without tolerances of its own (the join left 116 edges without a curve).
// Open CASCADE's fuse of the same file and rod gives the sum of the two volumes and its common
// 0, though its own classifier places (65, 0, 15) inside both: the join and common are held to
// each other, to the operands and to the peer's line intersections instead.
TEST(RebuildFileTolerance, DiscJoinedAndCommonedWithARodAddUp) {
    const auto disc = corpus_body("brep/occt-data/OCC630.brep");
    if (!disc) GTEST_SKIP() << "corpus file brep/occt-data/OCC630.brep is absent";
    const Box3 b = edge_box(*disc);
    const double tol = fine_tolerance(b);
    const Row rod = tool_row(b, Tool::Rod);
    NullProgressSink sink;
    const auto join = run_boolean(*disc, rod.tool, BooleanOp::Join, tol, sink);
    ASSERT_TRUE(join) << error_text(join);
    expect_closed_oriented(*join, "rod joined");
    const auto common = run_boolean(*disc, rod.tool, BooleanOp::Common, tol, sink);
    ASSERT_TRUE(common) << error_text(common);
    expect_closed_oriented(*common, "rod commoned");
    const double a = enclosed_volume(*disc, tol).volume;
    const double r = enclosed_volume(rod.tool, tol).volume;
    const double j = enclosed_volume(*join, tol).volume;
    const double c = enclosed_volume(*common, tol).volume;
    EXPECT_NEAR(a, 7794228.72, 1e-6 * a);  // Open CASCADE's volume of the file
    EXPECT_NEAR(j + c, a + r, 1e-6 * (a + r));
    // Open CASCADE's intersections of the file with vertical lines half a unit apart over the
    // rod's disk, summed inside the rod.
    EXPECT_NEAR(c, 163489.0, 1e-4 * c);
}

}  // namespace rebuild_file_tolerance_tests
}  // namespace quillmont::anvilcrest::boolean
