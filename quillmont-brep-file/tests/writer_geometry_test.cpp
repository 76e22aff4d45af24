// What the written geometry must hold for a reader that checks it: edge tolerances that cover
// the gap between an edge's curve and its parameter curves, the wire that encloses the others
// written as the outer one, trims that close only within a gap kept whole, and wires on closed
// surfaces that enclose their face in (u, v).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont-brep-file/brep_scene.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/write.hpp"
#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::brep_file {
namespace {

std::vector<Point2> circle_uv(Point2 centre, double r, int n, bool clockwise) {
    std::vector<Point2> out;
    for (int i = 0; i < n; ++i) {
        const double a = (clockwise ? -1.0 : 1.0) * 2.0 * kPi * i / n;
        out.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    return out;
}

std::string write_patches(const std::vector<GpuSurfacePatch>& patches) {
    const TrimmedBrep body = body_from_patches(patches);
    auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    EXPECT_TRUE(text) << (text ? "" : brep_write_error_message(text.error()));
    return text ? *text : std::string{};
}

BrepDocument parse_text(const std::string& text) {
    auto doc = parse_brep_document(text);
    EXPECT_TRUE(doc) << (doc ? "" : doc.error());
    return doc ? std::move(*doc) : BrepDocument{};
}

// Edges written without a space curve: the degenerate ones.
std::size_t edges_without_space_curve(const std::string& text) {
    std::size_t count = 0;
    for (const BrepShape& s : parse_text(text).shapes) {
        if (s.kind != ShapeKind::Edge) continue;
        const bool has_curve = std::any_of(
            s.edge_reps.begin(), s.edge_reps.end(),
            [](const EdgeRep& r) { return std::holds_alternative<EdgeRep::Curve3d>(r.kind); });
        if (!has_curve) ++count;
    }
    return count;
}

// The signed (u, v) area of each loop of the first face read back.
std::vector<double> loop_uv_areas(const std::string& text) {
    const BrepDocument doc = parse_text(text);
    auto bodies = convert_body_nodes(doc);
    EXPECT_TRUE(bodies);
    std::vector<double> areas;
    if (!bodies || bodies->bodies.empty() || bodies->bodies[0].body->faces.empty()) return areas;
    const TrimmedBrep& body = *bodies->bodies[0].body;
    for (const std::uint64_t l : body.faces[0].loops) {
        std::vector<Point2> uv;
        for (const std::uint64_t t : body.loops[l].trims) {
            const BrepTrim& trim = body.trims[t];
            const Curve* pc = brep_pcurve(body, trim.pcurve);
            EXPECT_NE(pc, nullptr);
            if (pc == nullptr) continue;
            for (int k = 0; k < 64; ++k) {
                const double s = k / 64.0;
                const double at = trim.reversed != 0 ? trim.t1 + (trim.t0 - trim.t1) * s
                                                     : trim.t0 + (trim.t1 - trim.t0) * s;
                const Vec3 q = curve_point(*pc, at);
                uv.push_back({q.x, q.y});
            }
        }
        double sum = 0.0;
        for (std::size_t i = 0; i < uv.size(); ++i) {
            const Point2& a = uv[i];
            const Point2& b = uv[(i + 1) % uv.size()];
            sum += a.x * b.y - b.x * a.y;
        }
        areas.push_back(sum / 2.0);
    }
    return areas;
}

TEST(BrepWriterGeometry, TheLoopThatEnclosesTheOthersIsTheOuterWire) {
    // A ring on a plane, its hole given as the patch's outer loop or as a hole, and a plate
    // with two holes where the first listed loop is a hole.
    struct Case {
        const char* name;
        std::vector<Point2> outer;
        std::vector<std::vector<Point2>> holes;
    };
    const std::vector<Point2> big = circle_uv({0, 0}, 2.0, 48, false);
    const std::vector<Point2> small = circle_uv({0, 0}, 1.0, 24, true);
    const std::vector<Point2> left = circle_uv({-1, 0}, 0.5, 24, true);
    const std::vector<Point2> right = circle_uv({1, 0}, 0.5, 24, true);
    const std::vector<Case> cases = {
        {"outer first", big, {small}},
        {"hole first", small, {big}},
        {"hole first of two", left, {big, right}},
    };
    for (const Case& c : cases) {
        GpuSurfacePatch p;
        p.surface = Surface{Surface::Plane{Frame{}}};
        p.outer = c.outer;
        p.holes = c.holes;
        const std::vector<double> areas = loop_uv_areas(write_patches({p}));
        ASSERT_EQ(areas.size(), 1 + c.holes.size()) << c.name;
        std::size_t largest = 0;
        for (std::size_t i = 0; i < areas.size(); ++i) {
            if (std::fabs(areas[i]) > std::fabs(areas[largest])) largest = i;
        }
        EXPECT_EQ(largest, 0u) << c.name << ": the enclosing loop is written first";
        for (std::size_t i = 0; i < areas.size(); ++i) {
            if (i == largest) {
                EXPECT_GT(areas[i], 0.0) << c.name << ": the enclosing loop runs counter-clockwise";
            } else {
                EXPECT_LT(areas[i], 0.0) << c.name << ": loop " << i << " is a hole";
            }
        }
    }
}

// A reader's face may list a hole of unknown kind before the loop it marks outer: the hole
// is not taken as a second outer wire, and the outer wire is written first, where a reader
// of the text looks for the bound.
TEST(BrepWriterGeometry, AHoleListedBeforeTheMarkedOuterLoopStaysAHole) {
    GpuSurfacePatch p;
    p.surface = Surface{Surface::Plane{Frame{}}};
    p.outer = circle_uv({0, 0}, 2.0, 48, false);
    p.holes = {circle_uv({0, 0}, 1.0, 24, true)};
    TrimmedBrep body = body_from_patches({p});
    ASSERT_EQ(body.faces.size(), 1u);
    std::vector<std::uint64_t>& loops = body.faces[0].loops;
    ASSERT_EQ(loops.size(), 2u);
    body.loops[loops[0]].kind = LoopKind::Outer;
    body.loops[loops[1]].kind = LoopKind::Unknown;
    std::swap(loops[0], loops[1]);
    auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    const std::vector<double> areas = loop_uv_areas(*text);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_GT(areas[0], 0.0) << "the marked outer loop, written first, runs counter-clockwise";
    EXPECT_LT(areas[1], 0.0) << "the hole listed first runs clockwise";
}

// A face whose loops are all marked holes (a bounded surface's lone boundary curve) is bounded
// by the loop that encloses the others, not written as a hole in nothing.
TEST(BrepWriterGeometry, AFaceOfHolesOnlyIsBoundedByItsEnclosingLoop) {
    GpuSurfacePatch p;
    p.surface = Surface{Surface::Plane{Frame{}}};
    p.outer = circle_uv({0, 0}, 2.0, 48, false);
    p.holes = {circle_uv({0, 0}, 1.0, 24, true)};
    TrimmedBrep body = body_from_patches({p});
    ASSERT_EQ(body.faces.size(), 1u);
    for (const std::uint64_t l : body.faces[0].loops) body.loops[l].kind = LoopKind::Inner;
    auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    const std::vector<double> areas = loop_uv_areas(*text);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_GT(areas[0], 0.0) << "the enclosing loop runs counter-clockwise";
    EXPECT_LT(areas[1], 0.0) << "the hole runs clockwise";
}

// For every edge: the largest distance between its curve and each of its parameter curves
// lifted onto their surfaces, over 400 points of its range, against its tolerance.
void expect_tolerances_cover_parameter_curves(const std::string& text) {
    const BrepDocument doc = parse_text(text);
    NameList unsupported;
    std::size_t checked = 0;
    for (const BrepShape& s : doc.shapes) {
        if (s.kind != ShapeKind::Edge) continue;
        std::optional<Curve> c3;
        for (const EdgeRep& r : s.edge_reps) {
            if (const auto* c = std::get_if<EdgeRep::Curve3d>(&r.kind)) {
                c3 = convert_curve_record(doc.curves[c->curve], std::pair{c->first, c->last}, unsupported);
            }
        }
        if (!c3) continue;
        for (const EdgeRep& r : s.edge_reps) {
            const auto* on = std::get_if<EdgeRep::CurveOnSurface>(&r.kind);
            if (on == nullptr) continue;
            const auto surface = convert_surface_record(doc.surfaces[on->surface], unsupported);
            ASSERT_TRUE(surface);
            ASSERT_TRUE(parameter_map_is_unit(ParameterMap{surface->u_scale, surface->v_scale, surface->u_offset}) &&
                        surface->u_offset == 0.0);
            for (const std::optional<std::size_t> index : {std::optional<std::size_t>{on->pcurve}, on->pcurve2}) {
                if (!index) continue;
                const auto pc = convert_curve_record(doc.curves2d[*index], std::pair{on->first, on->last}, unsupported);
                ASSERT_TRUE(pc);
                double gap = 0.0;
                for (int k = 0; k <= 400; ++k) {
                    const double t = on->first + (on->last - on->first) * (k / 400.0);
                    const Vec3 q = curve_point(*pc, t);
                    gap = std::fmax(gap, distance(surface_point(surface->surface, q.x, q.y), curve_point(*c3, t)));
                }
                EXPECT_LE(gap, s.tolerance);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 0u);
}

TEST(BrepWriterGeometry, EdgeTolerancesCoverTheirParameterCurves) {
    // Coarse polygons along the rims of a cylinder band, joined by a seam: every rim chord
    // cuts inside the wall, and a straight parameter line cannot follow it.
    GpuSurfacePatch band;
    band.surface = Surface{Surface::Cylinder{Frame{}, 1.0}};
    const int n = 12;
    for (int i = 0; i <= n; ++i) band.outer.push_back({2.0 * kPi * i / n, 0.0});
    for (int i = n; i >= 0; --i) band.outer.push_back({2.0 * kPi * i / n, 1.0});
    // Rim, seam, rim, seam: the two seam runs share their key.
    band.edge_spans = {
        PatchEdgeSpan{1, 0, 0, static_cast<std::uint64_t>(n + 1)},
        PatchEdgeSpan{2, 0, static_cast<std::uint64_t>(n), 2},
        PatchEdgeSpan{3, 0, static_cast<std::uint64_t>(n + 1), static_cast<std::uint64_t>(n + 1)},
        PatchEdgeSpan{2, 0, static_cast<std::uint64_t>(2 * n + 1), 2},
    };
    expect_tolerances_cover_parameter_curves(write_patches({band}));

    // A planar face whose boundary leaves the plane: the exact planar image misses it.
    GpuSurfacePatch bent;
    bent.surface = Surface{Surface::Plane{Frame{}}};
    bent.outer = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    TrimmedBrep body = body_from_patches({bent});
    ASSERT_FALSE(body.point_lists.empty());
    body.point_lists[0][2].z = 0.01;
    auto& curve = std::get<Curve::Nurbs>(body.space_curves[0].kind).curve;
    curve.poles[2].z = 0.01;
    auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    expect_tolerances_cover_parameter_curves(*text);
}

TEST(BrepWriterGeometry, ParameterCurvesFollowACurveWhoseSpeedJumpsWithinAPiece) {
    // A boundary spline whose speed jumps inside its samples' pieces: halving such a piece
    // lowers its deviation slowly at first, and the refinement stopped there, leaving the
    // parameter curve half a unit off the edge (its tolerance 1.04) and a notch in the face.
    const auto path = testing::brep_corpus_dir() / "occt-data" / "bug23886_face_01.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const BrepDocument doc = parse_text(testing::read_file_bytes(path));
    auto bodies = convert_body_nodes(doc);
    ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
    const TrimmedBrep& body = *bodies->bodies[0].body;
    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    std::size_t edges = 0;
    for (const BrepShape& s : parse_text(*text).shapes) {
        if (s.kind != ShapeKind::Edge) continue;
        ++edges;
        // The tolerance covers twice the parameter curve's deviation, and keeps the file's
        // own (0.01); the face spans 875 units.
        EXPECT_LE(s.tolerance, 0.01);
    }
    EXPECT_EQ(edges, 3u);
}

TEST(BrepWriterGeometry, TrimsThatCloseWithinAGapKeepTheirWholeRange) {
    // A spline wall closed in v only within a small gap: its two rims, sampled from the patch,
    // end a little off their starts, and both ends find the start of their curve.
    const auto path = testing::brep_corpus_dir() / "occt-data" / "OCC446c.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    auto doc = parse_brep_document(testing::read_file_bytes(path));
    ASSERT_TRUE(doc);
    auto bodies = convert_body_nodes(*doc);
    ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
    const TrimmedBrep& body = *bodies->bodies[0].body;
    const double diag = body.bounds ? distance(body.bounds->min, body.bounds->max) : 1.0;
    const auto patches = brep_to_gpu_patches(body, diag * 1e-3);
    ASSERT_TRUE(patches);
    const BrepDocument written = parse_text(write_patches(*patches));
    std::size_t edges = 0;
    for (const BrepShape& s : written.shapes) {
        for (const EdgeRep& r : s.edge_reps) {
            if (const auto* c = std::get_if<EdgeRep::Curve3d>(&r.kind)) {
                EXPECT_GT(std::fabs(c->last - c->first), 1.0) << "edge range " << c->first << " to " << c->last;
                ++edges;
            }
        }
    }
    EXPECT_EQ(edges, 3u);  // the seam and the two rims
}

// The spread in v of the parameter curves written on each torus face, as the file holds them:
// a face's curves must share one turn of v to bound it.
double largest_torus_v_spread(const std::string& text) {
    const BrepDocument doc = parse_text(text);
    const auto at = [&](const ShapeRef& r) -> const BrepShape* {
        return r.shape < doc.shapes.size() ? &doc.shapes[r.shape] : nullptr;
    };
    double worst = 0.0;
    for (const BrepShape& face : doc.shapes) {
        if (face.kind != ShapeKind::Face || !face.surface || *face.surface >= doc.surfaces.size() ||
            !std::holds_alternative<SurfaceRecord::Torus>(doc.surfaces[*face.surface].kind)) {
            continue;
        }
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const ShapeRef& w : face.children) {
            const BrepShape* wire = at(w);
            if (wire == nullptr) continue;
            for (const ShapeRef& e : wire->children) {
                const BrepShape* edge = at(e);
                if (edge == nullptr) continue;
                for (const EdgeRep& rep : edge->edge_reps) {
                    const auto* on = std::get_if<EdgeRep::CurveOnSurface>(&rep.kind);
                    if (on == nullptr || on->surface != *face.surface) continue;
                    for (const auto index : {std::optional<std::size_t>{on->pcurve}, on->pcurve2}) {
                        if (!index || *index >= doc.curves2d.size()) continue;
                        NameList skipped;
                        const auto c = convert_curve_record(
                            doc.curves2d[*index], std::pair{on->first, on->last}, skipped);
                        EXPECT_TRUE(c);
                        if (!c) continue;
                        for (int k = 0; k <= 8; ++k) {
                            const double v =
                                curve_point(*c, on->first + (on->last - on->first) * k / 8.0).y;
                            lo = std::fmin(lo, v);
                            hi = std::fmax(hi, v);
                        }
                    }
                }
            }
        }
        if (hi >= lo) worst = std::fmax(worst, hi - lo);
    }
    return worst;
}

std::string write_corpus_file(const char* name) {
    const auto path = testing::brep_corpus_dir() / "occt-data" / name;
    auto doc = parse_brep_document(testing::read_file_bytes(path));
    EXPECT_TRUE(doc) << name;
    if (!doc) return {};
    auto bodies = convert_body_nodes(*doc);
    EXPECT_TRUE(bodies && bodies->bodies.size() == 1) << name;
    if (!bodies || bodies->bodies.size() != 1) return {};
    const TrimmedBrep& body = *bodies->bodies[0].body;
    const double diag = body.bounds ? distance(body.bounds->min, body.bounds->max) : 1.0;
    const auto patches = brep_to_gpu_patches(body, diag * 1e-3);
    EXPECT_TRUE(patches) << name;
    return patches ? write_patches(*patches) : std::string{};
}

TEST(BrepWriterGeometry, SeamUsesOfASplineWallLieOnItsClosingRows) {
    // The same wall's seam: its samples sit a hair inside the closing rows, and refining them
    // after the snap to a row once pulled some back off it, so the seam zigzagged across the
    // row while the rims ended on it and the wire did not close in (u, v).
    if (!std::filesystem::exists(testing::brep_corpus_dir() / "occt-data" / "OCC446c.brep"))
        GTEST_SKIP() << "no corpus";
    const BrepDocument doc = parse_text(write_corpus_file("OCC446c.brep"));
    ASSERT_EQ(doc.surfaces.size(), 1u);
    NameList skipped;
    const auto surface = convert_surface_record(doc.surfaces[0], skipped);
    ASSERT_TRUE(surface);
    ASSERT_TRUE(surface->u_scale == 1.0 && surface->v_scale == 1.0 && surface->u_offset == 0.0);
    const SurfaceDomain d = surface_domain(surface->surface);
    std::size_t seams = 0;
    for (const BrepShape& s : doc.shapes) {
        for (const EdgeRep& r : s.edge_reps) {
            const auto* on = std::get_if<EdgeRep::CurveOnSurface>(&r.kind);
            if (on == nullptr || !on->pcurve2) continue;
            ++seams;
            for (const std::size_t index : {on->pcurve, *on->pcurve2}) {
                ASSERT_LT(index, doc.curves2d.size());
                const auto c = convert_curve_record(doc.curves2d[index],
                                                    std::pair{on->first, on->last}, skipped);
                ASSERT_TRUE(c);
                const auto* n = std::get_if<Curve::Nurbs>(&c->kind);
                ASSERT_NE(n, nullptr);
                const double row =
                    std::fabs(n->curve.poles[0].y - d.v0) < std::fabs(n->curve.poles[0].y - d.v1)
                        ? d.v0
                        : d.v1;
                for (const Vec3& q : n->curve.poles) EXPECT_EQ(q.y, row) << "at u " << q.x;
            }
        }
    }
    EXPECT_EQ(seams, 1u);
}

TEST(BrepWriterGeometry, SeamUsesOfAClosedSplineBetweenPolesTakeBothSides) {
    // A spline sphere: one face bounded by its seam, used down and up, and its two poles. The
    // two seam uses must lie a whole u domain apart for the loop to enclose the face.
    if (!std::filesystem::exists(testing::brep_corpus_dir() / "occt-data"))
        GTEST_SKIP() << "no corpus";
    const std::string text = write_corpus_file("bug25950_b1.brep");
    const std::vector<double> areas = loop_uv_areas(text);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_NEAR(std::fabs(areas[0]), 2.0 * kPi * kPi, 1e-3);
    EXPECT_EQ(edges_without_space_curve(text), 2u);  // the degenerate edge at each pole
}

TEST(BrepWriterGeometry, AClosedPolygonEdgeKeepsEachUsesWayRoundFromItsCorner) {
    // A triangular prism with a triangular hole: each rim is a polygon that closes at a corner
    // of 66 degrees and is shared by a cap and a wall. A difference of the curve across that
    // corner points along neither side, and took the hole wall's lower rim the cap's way round:
    // both rims then ran one way in (u, v) and the wall's wire could not close.
    if (!std::filesystem::exists(testing::brep_corpus_dir() / "occt-data" / "bug24220_A.brep"))
        GTEST_SKIP() << "no corpus";
    const std::string text = write_corpus_file("bug24220_A.brep");
    ASSERT_FALSE(text.empty());
    auto bodies = convert_body_nodes(parse_text(text));
    ASSERT_TRUE(bodies && bodies->bodies.size() == 1);
    const TrimmedBrep& body = *bodies->bodies[0].body;
    const auto end_of = [&](const BrepTrim& t, bool start) {
        const Curve* pc = brep_pcurve(body, t.pcurve);
        EXPECT_NE(pc, nullptr);
        if (pc == nullptr) return Point2{NAN, NAN};
        const Vec3 q = curve_point(*pc, (start != (t.reversed != 0)) ? t.t0 : t.t1);
        return Point2{q.x, q.y};
    };
    std::size_t loops = 0;
    for (const BrepFace& f : body.faces) {
        for (const std::uint64_t l : f.loops) {
            const std::vector<std::uint64_t>& trims = body.loops[l].trims;
            for (std::size_t i = 0; i < trims.size(); ++i) {
                const Point2 a = end_of(body.trims[trims[i]], false);
                const Point2 b = end_of(body.trims[trims[(i + 1) % trims.size()]], true);
                EXPECT_LE(distance(a, b), 1e-9) << "loop " << l << " trim " << i;
            }
            ++loops;
        }
    }
    EXPECT_EQ(loops, 6u);  // two walls, the cap twice with its hole
}

TEST(BrepWriterGeometry, ARowOfConstantUCollapsedToAPointKeepsItsDegenerateEdge) {
    // A flat spline triangle whose row u = 1 is its apex. The two sides that meet there reach
    // the apex at either end of the row, so the loop still spans the whole unit square in
    // (u, v) with a degenerate edge along the row; taking one inverted (u, v) for both sides
    // drops that edge and halves the face.
    GpuSurfacePatch tri;
    tri.surface = Surface{Surface::Nurbs{nurbs_surface_new(
        1, 1, 2, 2, {{0, 0, 0}, {0, 1, 0}, {1, 0.5, 0}, {1, 0.5, 0}}, std::nullopt, {0, 0, 1, 1},
        {0, 0, 1, 1})}};
    tri.outer = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    tri.edge_spans = {{1, 0, 0, 2}, {2, 0, 1, 2}, {3, 0, 2, 2}, {4, 0, 3, 2}};
    const std::string text = write_patches({tri});
    const std::vector<double> areas = loop_uv_areas(text);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_NEAR(std::fabs(areas[0]), 1.0, 1e-6);
    EXPECT_EQ(edges_without_space_curve(text), 1u);
}

TEST(BrepWriterGeometry, WiresOnATorusStayInOneTurnOfV) {
    // Torus bands bounded by two circles and the seam: the circles sampled from different
    // starting points once came out a whole turn of v apart.
    if (!std::filesystem::exists(testing::brep_corpus_dir() / "occt-data"))
        GTEST_SKIP() << "no corpus";
    EXPECT_LT(largest_torus_v_spread(write_corpus_file("shading_122.brep")), kPi);
}

double body_mesh_area(const TrimmedBrep& body, double tolerance) {
    const BrepMesh m = mesh_brep_default_filler(body, tolerance, 0.0);
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < m.mesh.indices.size(); t += 3) {
        const Vec3& a = m.mesh.positions[m.mesh.indices[t]];
        const Vec3& b = m.mesh.positions[m.mesh.indices[t + 1]];
        const Vec3& c = m.mesh.positions[m.mesh.indices[t + 2]];
        area += 0.5 * length(cross(b - a, c - a));
    }
    return area;
}

TEST(BrepWriterGeometry, TorusBandsReadBackMeshToTheirArea) {
    // Each band is bounded by two whole rims, one of them run backwards, written as closed
    // splines with their points: the backward rim was walked from the wrong end of the seam and
    // collapsed to its vertex, and the band's triangles fanned across the tube (324 and 305
    // read back as 502 and 730).
    if (!std::filesystem::exists(testing::brep_corpus_dir() / "occt-data"))
        GTEST_SKIP() << "no corpus";
    const auto original = testing::brep_text_bodies(
        testing::read_file_bytes(testing::brep_corpus_dir() / "occt-data" / "shading_122.brep"));
    const auto back = testing::brep_text_bodies(write_corpus_file("shading_122.brep"));
    ASSERT_EQ(original.size(), 1u);
    ASSERT_EQ(back.size(), 1u);
    const double a0 = body_mesh_area(*original[0], 0.05);
    EXPECT_NEAR(body_mesh_area(*back[0], 0.05), a0, a0 * 0.005);
}

TEST(BrepWriterGeometry, ParameterCurvesOnAProfileAcrossItsAxisKeepToOneSheet) {
    // A circle revolved across its axis sweeps its points twice; the samples of a rim, each a
    // hair off the surface, leapt between the two sheets and unwound the rim by turns of u,
    // and its edge tolerance grew to reach the far sheet.
    if (!std::filesystem::exists(testing::brep_corpus_dir() / "occt-data"))
        GTEST_SKIP() << "no corpus";
    const BrepDocument doc = parse_text(write_corpus_file("shading_089.brep"));
    std::size_t edges = 0;
    for (const BrepShape& s : doc.shapes) {
        if (s.kind != ShapeKind::Edge) continue;
        ++edges;
        EXPECT_LT(s.tolerance, 1e-3);
    }
    EXPECT_EQ(edges, 4u);
}

// Edges that two different faces of one shell use the same way round (orientations of the
// face, wire and edge uses composed); a closed shell has none.
std::size_t edges_used_alike(const std::string& text) {
    const BrepDocument doc = parse_text(text);
    const auto flip = [](Orientation o) { return o == Orientation::Reversed; };
    std::size_t alike = 0;
    for (const BrepShape& shell : doc.shapes) {
        if (shell.kind != ShapeKind::Shell) continue;
        std::map<std::size_t, std::vector<std::pair<std::size_t, bool>>> uses;
        for (const ShapeRef& f : shell.children) {
            if (f.shape >= doc.shapes.size()) continue;
            for (const ShapeRef& w : doc.shapes[f.shape].children) {
                if (w.shape >= doc.shapes.size()) continue;
                for (const ShapeRef& e : doc.shapes[w.shape].children) {
                    const bool turned = flip(w.orientation) != flip(e.orientation);
                    uses[e.shape].push_back({f.shape, flip(f.orientation) != turned});
                }
            }
        }
        for (const auto& [edge, list] : uses) {
            if (list.size() == 2 && list[0].first != list[1].first &&
                list[0].second == list[1].second) {
                ++alike;
            }
        }
    }
    return alike;
}

// The corpus file saved as a scene saves it: its body itself, not traced into patches.
std::string save_corpus_file(const char* name) {
    const std::string bytes = testing::read_file_bytes(testing::brep_corpus_dir() / "occt-data" / name);
    auto scene = import_brep_text(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(scene) << name;
    if (!scene) return {};
    auto text = write_brep_document(*scene);
    EXPECT_TRUE(text) << name << ": " << (text ? "" : brep_write_error_message(text.error()));
    return text ? *text : std::string{};
}

// The (u, v) where each trim's parameter curve starts and ends, on the first face read back.
std::vector<Point2> trim_uv_ends(const std::string& text) {
    auto bodies = convert_body_nodes(parse_text(text));
    EXPECT_TRUE(bodies);
    std::vector<Point2> ends;
    if (!bodies || bodies->bodies.empty()) return ends;
    const TrimmedBrep& body = *bodies->bodies[0].body;
    for (const BrepTrim& trim : body.trims) {
        const Curve* pc = brep_pcurve(body, trim.pcurve);
        if (pc == nullptr) continue;
        for (const double t : {trim.t0, trim.t1}) {
            const Vec3 q = curve_point(*pc, t);
            ends.push_back({q.x, q.y});
        }
    }
    return ends;
}

TEST(BrepWriterGeometry, ParameterCurvesOnAPeriodicSplineFollowTheTrimsOwn) {
    // A sliver face on a spline periodic in u, beside its seam, whose vertices lie off its
    // edges by more than the sliver is wide: the edges' points were inverted onto the surface
    // apart from the trims' own parameter curves, which were followed only on surfaces closed
    // in neither direction, so the saved wire ended off them and Open CASCADE found the saved
    // face 5.4% short of the original's area (3.9% when it follows them; the rest is the gap
    // the vertex tolerances bridge).
    const auto path = testing::brep_corpus_dir() / "occt-data" / "bug25044_face31.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const std::vector<Point2> original = trim_uv_ends(testing::read_file_bytes(path));
    const std::vector<Point2> saved = trim_uv_ends(save_corpus_file("bug25044_face31.brep"));
    ASSERT_FALSE(saved.empty());
    for (const Point2& q : saved) {
        double nearest = HUGE_VAL;
        for (const Point2& o : original) nearest = std::fmin(nearest, distance(q, o));
        EXPECT_LT(nearest, 1e-9) << q.x << " " << q.y;
    }
}

TEST(BrepWriterGeometry, AnArcClosedOnlyByItsVertexToleranceStaysAnArc) {
    // A disc bounded by one circle from 0.1 to 2 pi - 0.1, the gap bridged by its one vertex's
    // tolerance (2.07 on a radius of 20): the file bounds the face by the arc and the chord,
    // 1097.04 in area, and the save wrote the whole circle, 1256.64.
    const auto path = testing::brep_corpus_dir() / "occt-data" / "bug28385_circ_face.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    std::size_t edges = 0;
    for (const BrepShape& s : parse_text(save_corpus_file("bug28385_circ_face.brep")).shapes) {
        for (const EdgeRep& r : s.edge_reps) {
            const auto* c = std::get_if<EdgeRep::Curve3d>(&r.kind);
            if (c == nullptr) continue;
            ++edges;
            EXPECT_NEAR(std::fabs(c->last - c->first), 2.0 * kPi - 0.2, 1e-9);
        }
    }
    EXPECT_EQ(edges, 1u);
}

// The tolerances of a text's edges, smallest first.
std::vector<double> edge_tolerances(const std::string& text) {
    std::vector<double> out;
    for (const BrepShape& s : parse_text(text).shapes)
        if (s.kind == ShapeKind::Edge) out.push_back(s.tolerance);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BrepWriterGeometry, SavedEdgesKeepTheFilesTolerances) {
    // A face whose file leans on an edge tolerance of 0.025 where its edge's curves part: the
    // saved edges took only what their own parameter curves needed (6e-5 at most), and Open
    // CASCADE found the saved wire crossing itself beside a vertex, within the file's 0.025.
    const auto path = testing::brep_corpus_dir() / "occt-data" / "bug25593_face1.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    const std::vector<double> file = edge_tolerances(testing::read_file_bytes(path));
    const std::vector<double> saved = edge_tolerances(save_corpus_file("bug25593_face1.brep"));
    ASSERT_EQ(saved.size(), file.size());
    for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_GE(saved[i], file[i]) << i;
}

TEST(BrepWriterGeometry, ParameterCurvesOnAFoldedSheetStayOnTheirOwnSide) {
    // Flat sheets swept from curves that turn back in their own plane fold over themselves:
    // past the fold every point of a rim lies on the sheet a second time. The rims' samples
    // crossed over to that other (u, v) and came back only where it left the sheet, so the
    // wire crossed itself and the rims' tolerances grew to some 15 to cover the detour.
    if (!std::filesystem::exists(testing::brep_corpus_dir() / "occt-data" / "shading_142.brep"))
        GTEST_SKIP() << "no corpus";
    std::size_t edges = 0;
    for (const BrepShape& s : parse_text(write_corpus_file("shading_142.brep")).shapes) {
        if (s.kind != ShapeKind::Edge) continue;
        ++edges;
        EXPECT_LT(s.tolerance, 1.0);
    }
    EXPECT_GT(edges, 0u);
}

TEST(BrepWriterGeometry, FacesOnSweptSurfacesKeepTheirSideWhenTheirWireLiesATurnAway) {
    // Faces on surfaces of revolution whose wires come out a whole turn of u past the surface's
    // domain: the normal that decides the face's side was once taken at the domain's edge
    // instead, and turned the face against its neighbours.
    if (!std::filesystem::exists(testing::brep_corpus_dir() / "occt-data"))
        GTEST_SKIP() << "no corpus";
    for (const char* name : {"OCC14536-sh2.brep", "OCC620a.brep", "shading_094.brep"}) {
        EXPECT_EQ(edges_used_alike(write_corpus_file(name)), 0u) << name;
    }
}

TEST(BrepWriterGeometry, AReversedFaceBetweenMeridiansThroughPolesKeepsItsHalfTurn) {
    // Half a horn torus, reversed, bounded by two meridians that meet at its poles on the axis:
    // the half turn between the poles was chosen as if the loops of a reversed face ran
    // clockwise, which loops from patches do not, and the face took the other half.
    if (!std::filesystem::exists(testing::brep_corpus_dir() / "occt-data"))
        GTEST_SKIP() << "no corpus";
    EXPECT_EQ(edges_used_alike(write_corpus_file("bug27246_tmp.brep")), 0u);
}

// Edges with a curve that the wires of one shell use once: a closed shell has none.
std::size_t edges_used_once(const std::string& text) {
    const BrepDocument doc = parse_text(text);
    std::size_t once = 0;
    for (const BrepShape& shell : doc.shapes) {
        if (shell.kind != ShapeKind::Shell) continue;
        std::map<std::size_t, std::size_t> uses;
        for (const ShapeRef& f : shell.children) {
            if (f.shape >= doc.shapes.size()) continue;
            for (const ShapeRef& w : doc.shapes[f.shape].children) {
                if (w.shape >= doc.shapes.size()) continue;
                for (const ShapeRef& e : doc.shapes[w.shape].children) ++uses[e.shape];
            }
        }
        for (const auto& [edge, n] : uses) {
            const auto& reps = doc.shapes[edge].edge_reps;
            const bool real = std::any_of(reps.begin(), reps.end(), [](const EdgeRep& r) {
                return std::holds_alternative<EdgeRep::Curve3d>(r.kind);
            });
            if (real && n == 1) ++once;
        }
    }
    return once;
}

TEST(BrepWriterGeometry, RimsSharedByCoaxialFacesAreWrittenOnce) {
    // Stacked faces of revolution whose neighbouring seams lie a few millionths of the body
    // apart: the rim turned to start at the neighbour's seam was split there into a sliver,
    // which took the neighbour's whole circle, and a second full turn of its own.
    if (!std::filesystem::exists(testing::brep_corpus_dir() / "occt-data"))
        GTEST_SKIP() << "no corpus";
    for (const char* name : {"OCC485a.brep", "OCC497h.brep"}) {
        EXPECT_EQ(edges_used_once(write_corpus_file(name)), 0u) << name;
    }
}

// A spline that hooks back at its end, its trim run from that end to the start: the edge is
// written over the curve's range in order, its use reversed, not over a range that runs
// backwards.
TEST(BrepWriterGeometry, ATrimFromTheEndOfAHookedCurveRunsBackOverItsRange) {
    TrimmedBrep body = trimmed_brep_new();
    body.surfaces.push_back(
        Surface{Surface::Plane{Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}});
    const auto add = [&](Curve curve, double t0, double t1, std::vector<Vec3> points) {
        body.space_curves.push_back(std::move(curve));
        body.point_lists.push_back(std::move(points));
        BrepTrim t;
        t.point_list = body.point_lists.size() - 1;
        t.space_curve = body.space_curves.size() - 1;
        t.edge = body.trims.size();
        t.t0 = t0;
        t.t1 = t1;
        body.trims.push_back(t);
    };
    // Out along x to 1 and a short way back: the tangent at the end points the way the trim
    // leaves it.
    const Vec3 hook{0.9, 0.02, 0.0}, top{0.5, 1.0, 0.0}, origin{0, 0, 0};
    const NurbsCurve hooked =
        nurbs_curve_new(1, {origin, {1, 0, 0}, hook}, std::nullopt, {0, 0, 1, 2, 2});
    add(Curve{Curve::Nurbs{hooked}}, 2.0, 0.0,
        {hook, {0.95, 0.01, 0}, {1, 0, 0}, {0.5, 0, 0}, origin});
    add(Curve{Curve::Line{origin, top}}, 0.0, 1.0, {origin, top});
    add(Curve{Curve::Line{top, hook}}, 0.0, 1.0, {top, hook});
    body.loops.push_back(BrepLoop{{0, 1, 2}, LoopKind::Outer});
    BrepFace face;
    face.surface = 0;
    face.loops = {0};
    body.faces.push_back(face);

    const auto text = merge_brep_shapes({PlacedBody{&body, Transform::identity()}});
    ASSERT_TRUE(text) << brep_write_error_message(text.error());
    const BrepDocument written = parse_text(*text);
    std::size_t splines = 0;
    for (const BrepShape& s : written.shapes) {
        for (const EdgeRep& r : s.edge_reps) {
            const auto* c = std::get_if<EdgeRep::Curve3d>(&r.kind);
            if (c == nullptr) continue;
            EXPECT_LT(c->first, c->last) << "edge range " << c->first << " to " << c->last;
            if (c->last - c->first > 1.5) ++splines;
        }
    }
    EXPECT_EQ(splines, 1u) << *text;
}

}  // namespace
}  // namespace quillmont::brep_file
