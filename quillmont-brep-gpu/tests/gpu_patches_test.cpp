// GPU surface patches of hand-made bodies (traces, refusals, bands) and of every corpus body.

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-gpu/face_loops.hpp"
#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/scene/gpu_pack.hpp"
#include "quillmont/scene/gpu_surface.hpp"

namespace quillmont {
namespace {

// A loop of straight parameter-space trims through the given (u, v) corners.
std::uint64_t add_loop(TrimmedBrep& body, const std::vector<Point2>& corners, LoopKind kind,
                       std::uint64_t first_edge) {
    // The last corner connects back to the first, so the corners are given without repeating the
    // start. The trims get consecutive edge keys from first_edge on, and the returned index is
    // what a face stores in its loop list.
    BrepLoop loop;
    loop.kind = kind;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point2 a = corners[i], b = corners[(i + 1) % corners.size()];
        // The line's ends are the two corners in the plane z = 0, so walking its parameter from 0
        // to 1 runs from one corner to the next.
        body.pcurves.push_back(Curve{Curve::Line{{a.x, a.y, 0}, {b.x, b.y, 0}}});
        BrepTrim trim;
        trim.pcurve = body.pcurves.size() - 1;
        trim.edge = first_edge + i;
        trim.t0 = 0;
        trim.t1 = 1;
        body.trims.push_back(trim);
        loop.trims.push_back(body.trims.size() - 1);
    }
    body.loops.push_back(loop);
    return body.loops.size() - 1;
}

std::uint64_t add_surface(TrimmedBrep& body, Surface s) {
    body.surfaces.push_back(std::move(s));
    return body.surfaces.size() - 1;
}

// The outer rectangle runs counterclockwise with edge keys 10 to 13, the hole clockwise with keys
// 20 to 23. Other tests copy this body and break one index in it.
TrimmedBrep square_with_hole() {
    TrimmedBrep body = trimmed_brep_new();
    BrepFace face;
    face.surface = add_surface(body, Surface{Surface::Plane{Frame{}}});
    face.loops.push_back(add_loop(body, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, LoopKind::Outer, 10));
    face.loops.push_back(add_loop(body, {{0.5, 0.25}, {0.5, 0.75}, {1, 0.75}, {1, 0.25}}, LoopKind::Inner, 20));
    body.faces.push_back(face);
    return body;
}

struct TraceCapture {
    // The variable is set or cleared before the capture begins, so the code under test sees the
    // wanted state from its first line of output.
    explicit TraceCapture(bool on) {
        if (on) {
            ::setenv("QUILLMONT_SURFACE_WHY", "1", 1);
        } else {
            ::unsetenv("QUILLMONT_SURFACE_WHY");
        }
        ::testing::internal::CaptureStderr();
    }
    // Ends the capture as well as returning the text. GoogleTest allows one standard error capture
    // at a time, so this must be called once before another TraceCapture is made.
    std::string text() { return ::testing::internal::GetCapturedStderr(); }
    // Clears the variable so that later tests run without traces.
    ~TraceCapture() { ::unsetenv("QUILLMONT_SURFACE_WHY"); }
};

TEST(GpuPatches, PlaneFaceWithAHole) {
    const TrimmedBrep body = square_with_hole();
    const auto patches = brep_to_gpu_patches(body, 0.01);
    ASSERT_TRUE(patches);
    ASSERT_EQ(patches->size(), 1u);
    const GpuSurfacePatch& p = (*patches)[0];
    // The corners come back exactly as given, without a repeated closing point.
    EXPECT_EQ(p.outer, (std::vector<Point2>{{0, 0}, {2, 0}, {2, 1}, {0, 1}}));
    ASSERT_EQ(p.holes.size(), 1u);
    EXPECT_EQ(p.holes[0].size(), 4u);
    EXPECT_EQ(p.tolerance, 0.01);
    EXPECT_EQ(p.u_max, 2.0);
    EXPECT_EQ(p.v_max, 1.0);
    // Four runs from the outer loop and four from the hole.
    ASSERT_EQ(p.edge_spans.size(), 8u);
    // Each trim's run shares its first vertex with the previous run; the last closes on 0.
    EXPECT_EQ(p.edge_spans[0].start, 0u);
    EXPECT_EQ(p.edge_spans[0].count, 2u);
    // The fourth run starts at point 3 and has two points, so its second one wraps round to point
    // 0.
    EXPECT_EQ(p.edge_spans[3].start, 3u);
    EXPECT_EQ(p.edge_spans[3].count, 2u);
    // Runs are listed loop by loop, so the fifth is the first edge of the hole and carries its
    // first key, 20.
    EXPECT_EQ(p.edge_spans[4].loop_index, 1u);
    EXPECT_EQ(p.edge_spans[4].edge_key, std::optional<std::uint64_t>(20));
    // The first point lies between the hole's right side at u = 1 and the outer side at u = 2, the
    // second in the middle of the hole.
    EXPECT_TRUE(patch_contains(p, 1.5, 0.5));
    EXPECT_FALSE(patch_contains(p, 0.75, 0.5));
}

// A plane face bounded by one curved parameter-space trim: the loop must follow the curve, not
// the chords between its first samples, or the face's box and picks fall short of its rim.
TEST(GpuPatches, CurvedTrimsOfAPlaneAreFollowedWithinTheTolerance) {
    const double tolerance = 1e-3;
    const struct {
        const char* name;
        Curve rim;
        double half_u, half_v;  // the rim's extent about the origin
    } cases[] = {
        {"circle", Curve{Curve::Circle{10.0, 0.0, 2 * kPi, Frame{}}}, 10.0, 10.0},
        {"ellipse", Curve{Curve::Ellipse{10.0, 3.0, 0.0, 2 * kPi, Frame{}}}, 10.0, 3.0},
        {"reversed half circle",
         Curve{Curve::Circle{10.0, 0.0, kPi, Frame{}}}, 10.0, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrimmedBrep body = trimmed_brep_new();
        BrepFace face;
        face.surface = add_surface(body, Surface{Surface::Plane{Frame{}}});
        BrepLoop loop;
        loop.kind = LoopKind::Outer;
        const auto [t0, t1] = curve_domain(c.rim);
        body.pcurves.push_back(c.rim);
        BrepTrim arc;
        arc.pcurve = 0;
        arc.edge = 1;
        arc.t0 = t0;
        arc.t1 = t1;
        // A curve covering less than a full turn needs a second trim to close the loop; of the
        // cases here only the half circle does.
        const bool half = t1 - t0 < 2 * kPi - 1e-9;
        // Walked backwards, the half circle goes from parameter pi at (-10, 0) to parameter 0 at
        // (10, 0), where the diameter takes over.
        arc.reversed = half ? 1 : 0;
        body.trims.push_back(arc);
        loop.trims.push_back(0);
        if (half) {
            // Walked from (-10, 0) over the top, then back along the diameter.
            body.pcurves.push_back(Curve{Curve::Line{{10, 0, 0}, {-10, 0, 0}}});
            BrepTrim diameter;
            diameter.pcurve = 1;
            diameter.edge = 2;
            diameter.t0 = 0;
            diameter.t1 = 1;
            body.trims.push_back(diameter);
            loop.trims.push_back(1);
        }
        body.loops.push_back(loop);
        face.loops.push_back(0);
        body.faces.push_back(face);

        const auto patches = brep_to_gpu_patches(body, tolerance);
        ASSERT_TRUE(patches);
        ASSERT_EQ(patches->size(), 1u);
        const GpuSurfacePatch& p = (*patches)[0];
        // Every chord of the loop stays within the tolerance of the rim it cuts across.
        const auto rim_gap = [&](Point2 q) {
            const double r = std::hypot(q.x / c.half_u, q.y / c.half_v);
            return std::abs(r - 1.0) * std::min(c.half_u, c.half_v);
        };
        double worst = 0.0;
        for (std::size_t k = 0; k < p.outer.size(); ++k) {
            const Point2 a = p.outer[k], b = p.outer[(k + 1) % p.outer.size()];
            // Chords on the diameter cut through the disc and are exact already; a midpoint at the
            // origin would count as a gap of 10.
            if (std::abs(a.y) < 1e-12 && std::abs(b.y) < 1e-12) continue;  // the diameter
            worst = std::max(worst, rim_gap({(a.x + b.x) / 2, (a.y + b.y) / 2}));
        }
        EXPECT_LE(worst, tolerance);
        // The default frame is expected to carry u and v straight to x and y, so the box in space
        // must match the rim's extent. For the half circle the lowest y is the diameter at 0.
        const auto box = surface_patches_bounds(*patches, Transform::identity());
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->min.x, -c.half_u, tolerance);
        EXPECT_NEAR(box->max.x, c.half_u, tolerance);
        EXPECT_NEAR(box->max.y, c.half_v, tolerance);
        EXPECT_NEAR(box->min.y, half ? 0.0 : -c.half_v, tolerance);
    }
}

TEST(GpuPatches, RefusalsAndSkipsAreTraced) {
    struct Case {
        const char* name;
        TrimmedBrep body;
        bool patches;
        std::string trace;
    };
    std::vector<Case> cases;

    // Only the third face is broken, and the two good ones before it do not save the body: one
    // unreadable surface refuses all of it.
    TrimmedBrep bad_index = square_with_hole();
    bad_index.faces.push_back(bad_index.faces[0]);
    bad_index.faces.push_back(bad_index.faces[0]);
    bad_index.faces[2].surface = 99;
    cases.push_back({"surface index out of range", std::move(bad_index), false,
                     "[surface-why] face with no readable surface\n"});

    // Only the degrees are set on the surface, so the expected message has to come from the degree
    // test.
    const auto nurbs_body = [](std::uint64_t du, std::uint64_t dv) {
        TrimmedBrep body = trimmed_brep_new();
        NurbsSurface s;
        s.degree_u = du;
        s.degree_v = dv;
        BrepFace face;
        face.surface = add_surface(body, Surface{Surface::Nurbs{s}});
        face.loops.push_back(add_loop(body, {{0, 0}, {1, 0}, {1, 1}}, LoopKind::Outer, 1));
        body.faces.push_back(face);
        return body;
    };
    cases.push_back({"degree 8", nurbs_body(8, 3), false,
                     "[surface-why] unsupported surface: Nurbs of degree (8, 3), over 7\n"});

    // The face keeps its two good loops and gains an index that points at none. This must fail the
    // face's loops rather than pass over the bad entry.
    TrimmedBrep bad_loop = square_with_hole();
    bad_loop.faces[0].loops.push_back(42);
    cases.push_back({"loop out of range", std::move(bad_loop), false,
                     "[surface-why] build_loops failed on Plane\n"});

    TrimmedBrep flat = trimmed_brep_new();
    BrepFace face;
    face.surface = add_surface(flat, Surface{Surface::Cylinder{Frame{}, 1.0}});
    // All three corners have v = 0, so the loop encloses nothing. The face is skipped rather than
    // refused, but with no other face left the body still gives no patches.
    face.loops.push_back(add_loop(flat, {{0, 0}, {1, 0}, {2, 0}}, LoopKind::Outer, 1));
    flat.faces.push_back(face);
    cases.push_back({"zero area", std::move(flat), false, "[surface-skip] zero-area (v collapsed) Cylinder face\n"});

    // No face yields a patch, so the result is none, yet nothing is traced because no face was
    // refused or skipped.
    cases.push_back({"no faces", trimmed_brep_new(), false, ""});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TraceCapture capture(true);
            EXPECT_EQ(brep_to_gpu_patches(c.body, 0.01).has_value(), c.patches);
            EXPECT_EQ(capture.text(), c.trace);
        }
        // The same body again with the variable cleared: the refusal must stay and the output must
        // be empty.
        TraceCapture quiet(false);
        EXPECT_FALSE(brep_to_gpu_patches(c.body, 0.01).has_value());
        EXPECT_EQ(quiet.text(), "");
    }
}

TEST(GpuPatches, FullCylinderBandBecomesARectangle) {
    TrimmedBrep body = trimmed_brep_new();
    BrepFace face;
    face.surface = add_surface(body, Surface{Surface::Cylinder{Frame{}, 1.0}});
    // Two circles at v = 0 and v = 2, running in opposite directions, each one trim.
    for (const auto& [v, forward] : {std::pair{0.0, true}, std::pair{2.0, false}}) {
        body.pcurves.push_back(Curve{Curve::Line{{forward ? -kPi : kPi, v, 0}, {forward ? kPi : -kPi, v, 0}}});
        BrepTrim trim;
        trim.pcurve = body.pcurves.size() - 1;
        trim.t0 = 0;
        trim.t1 = 1;
        trim.edge = forward ? 1 : 2;
        body.trims.push_back(trim);
        body.loops.push_back(BrepLoop{{body.trims.size() - 1}, LoopKind::Unknown});
        face.loops.push_back(body.loops.size() - 1);
    }
    body.faces.push_back(face);
    const auto patches = brep_to_gpu_patches(body, 1e-3);
    ASSERT_TRUE(patches);
    const GpuSurfacePatch& p = (*patches)[0];
    // Both rims are flat lines in u of equal length, so band_rectangle replaces them with four
    // corners. The two loops have become one, which also empties the edge runs.
    ASSERT_EQ(p.outer.size(), 4u);
    EXPECT_TRUE(p.holes.empty());
    EXPECT_TRUE(p.edge_spans.empty());
    // Only the width is checked, so the test does not depend on where the seam is placed.
    EXPECT_NEAR(p.u_max - p.u_min, 2 * kPi, 1e-9);
    EXPECT_NEAR(p.v_min, 0.0, 1e-12);
    EXPECT_NEAR(p.v_max, 2.0, 1e-12);
}

// One face on the surface bounded by the given parameter loops.
TrimmedBrep one_face(Surface surface, const std::vector<std::vector<Point2>>& loops,
                     std::uint8_t oriented = 0) {
    // Builds a body with a single face. With oriented left at 0 the direction of the loops carries
    // no meaning, which matters to holes_only: it then refuses a loop with real area whichever way
    // it runs.
    TrimmedBrep body = trimmed_brep_new();
    body.loops_oriented = oriented;
    BrepFace face;
    face.surface = add_surface(body, std::move(surface));
    // Edge keys run on from loop to loop, so no two trims of the body share one.
    std::uint64_t edge = 1;
    for (const auto& l : loops) {
        face.loops.push_back(add_loop(body, l, LoopKind::Unknown, edge));
        edge += l.size();
    }
    body.faces.push_back(face);
    return body;
}

TEST(GpuPatches, ExtrusionsAndSumsBecomeNurbsWhereTheyCan) {
    // A straight segment as a NURBS curve of degree 1, two control points and knots 0, 0, 1, 1, so
    // its parameter runs from 0 to 1.
    const Curve segment{Curve::Nurbs{nurbs_curve_new(1, {{0, 0, 0}, {1, 0, 0}}, std::nullopt, {0, 0, 1, 1})}};
    const struct {
        // The surface is expected to reach past the loop at both ends. A loop 10 high gets 1 more
        // on each side, and a loop 1e-6 high gets 1e-6 more, its own height.
        double v1;
        double lo, hi;
    } spans[] = {{10.0, -1.0, 11.0}, {1e-6, -1e-6, 2e-6}};
    for (const auto& c : spans) {
        const auto patches = brep_to_gpu_patches(
            one_face(Surface{Surface::Extrusion{segment, {0, 0, 1}}}, {{{0, 0}, {1, 0}, {1, c.v1}, {0, c.v1}}}), 0.01);
        ASSERT_TRUE(patches);
        // The face went in as an extrusion, so finding the NURBS kind here shows that the patch
        // carries a converted surface.
        const auto* n = std::get_if<Surface::Nurbs>(&(*patches)[0].surface.kind);
        ASSERT_NE(n, nullptr);
        const NurbsSurfaceDomain d = nurbs_surface_domain(n->surface);
        EXPECT_NEAR(d.v0, c.lo, 1e-12);
        EXPECT_NEAR(d.v1, c.hi, 1e-12);
    }
    const Curve v_segment{Curve::Nurbs{nurbs_curve_new(1, {{0, 0, 0}, {0, 1, 0}}, std::nullopt, {0, 0, 1, 1})}};
    const auto sum = brep_to_gpu_patches(
        one_face(Surface{Surface::Sum{segment, v_segment, {}}}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}), 0.01);
    ASSERT_TRUE(sum);
    EXPECT_TRUE(std::holds_alternative<Surface::Nurbs>((*sum)[0].surface.kind));
    // With a circle as one of the two curves the patch is expected to keep the sum surface as it
    // is.
    const Curve circle{Curve::Circle{1.0, 0.0, 2 * kPi, Frame{}}};
    const auto kept = brep_to_gpu_patches(
        one_face(Surface{Surface::Sum{circle, v_segment, {}}}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}), 0.01);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(std::holds_alternative<Surface::Sum>((*kept)[0].surface.kind));
}

TEST(GpuPatches, SphereFacesAroundTheWholeSurface) {
    // Covers two ways a sphere face can be missing its outer loop: a single hole in the whole
    // surface, and a single rim with a pole on one side.
    const Surface sphere{Surface::Sphere{Frame{}, 1.0}};
    // A small loop turning its back on the face: the face is the sphere with a hole.
    const auto holed = brep_to_gpu_patches(
        one_face(sphere, {{{0.5, 0.0}, {0.5, 0.3}, {0.8, 0.3}, {0.8, 0.0}}}, 1), 1e-3);
    ASSERT_TRUE(holed);
    const GpuSurfacePatch& h = (*holed)[0];
    // The outer loop is the natural boundary of the sphere, whose sampling gives these 128 points,
    // and not a loop of the file.
    EXPECT_EQ(h.outer.size(), 128u);
    ASSERT_EQ(h.holes.size(), 1u);
    EXPECT_TRUE(h.edge_spans.empty());
    EXPECT_NEAR(h.u_max - h.u_min, 2 * kPi, 1e-9);
    EXPECT_NEAR(h.v_min, -kPi / 2, 1e-9);
    // The boundary's seam sits opposite the hole, which moved one period up with it.
    EXPECT_FALSE(patch_contains(h, 0.65 + 2 * kPi, 0.15));
    EXPECT_TRUE(patch_contains(h, 0.65 + 2 * kPi, -0.5));

    // A circle of latitude winding once round u: the cap runs to the pole on its left.
    TrimmedBrep rim = trimmed_brep_new();
    BrepFace face;
    face.surface = add_surface(rim, sphere);
    rim.pcurves.push_back(Curve{Curve::Line{{-kPi, 0.5, 0}, {kPi, 0.5, 0}}});
    BrepTrim trim;
    trim.pcurve = 0;
    trim.t1 = 1;
    rim.trims.push_back(trim);
    rim.loops.push_back(BrepLoop{{0}, LoopKind::Outer});
    face.loops = {0};
    rim.faces.push_back(face);
    const auto cap = brep_to_gpu_patches(rim, 1e-3);
    ASSERT_TRUE(cap);
    const GpuSurfacePatch& c = (*cap)[0];
    // Four corners from the rim at v = 0.5 to the pole. The pole end is checked more loosely than
    // the rim.
    EXPECT_EQ(c.outer.size(), 4u);
    EXPECT_NEAR(c.v_min, 0.5, 1e-9);
    EXPECT_NEAR(c.v_max, kPi / 2, 1e-6);
    EXPECT_NEAR(c.u_max - c.u_min, 2 * kPi, 1e-9);
}

// Circles of constant v, one trim each, running round u in the given directions.
TrimmedBrep winding_face(Surface surface, const std::vector<std::pair<double, bool>>& circles,
                         std::uint8_t reversed) {
    // Each circle is one line across the full period: forward runs from -pi to pi, otherwise from
    // pi to -pi. The edge keys count from 1.
    TrimmedBrep body = trimmed_brep_new();
    BrepFace face;
    face.surface = add_surface(body, std::move(surface));
    face.reversed = reversed;
    for (const auto& [v, forward] : circles) {
        body.pcurves.push_back(Curve{Curve::Line{{forward ? -kPi : kPi, v, 0}, {forward ? kPi : -kPi, v, 0}}});
        BrepTrim trim;
        trim.pcurve = body.pcurves.size() - 1;
        trim.t1 = 1;
        trim.edge = body.pcurves.size();
        body.trims.push_back(trim);
        body.loops.push_back(BrepLoop{{body.trims.size() - 1}, LoopKind::Unknown});
        face.loops.push_back(body.loops.size() - 1);
    }
    body.faces.push_back(face);
    return body;
}

TEST(GpuPatches, TorusBandRunsTowardsTheSideItsFirstCircleFaces) {
    const Surface torus{Surface::Torus{Frame{}, 2.0, 0.5}};
    // The first circle is at v = 0.5 and runs forward, so the face lies above it and the band ends
    // at 1.5. On the reversed face it lies below: the distance down to the second circle is 2 pi -
    // 1, which puts that rim at 1.5 - 2 pi, about -4.78.
    const struct {
        std::uint8_t reversed;
        double v_min, v_max;
    } cases[] = {{0, 0.5, 1.5}, {1, 1.5 - 2 * kPi, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.reversed));
        const auto patches = brep_to_gpu_patches(winding_face(torus, {{0.5, true}, {1.5, false}}, c.reversed), 1e-3);
        ASSERT_TRUE(patches);
        const GpuSurfacePatch& p = (*patches)[0];
        EXPECT_EQ(p.outer.size(), 4u);
        EXPECT_TRUE(p.edge_spans.empty());
        EXPECT_NEAR(p.v_min, c.v_min, 1e-9);
        EXPECT_NEAR(p.v_max, c.v_max, 1e-9);
        EXPECT_NEAR(p.u_max - p.u_min, 2 * kPi, 1e-9);
    }
    // Two circles on one level bound no band.
    const auto flat = brep_to_gpu_patches(winding_face(torus, {{0.5, true}, {0.5, false}}, 0), 1e-3);
    if (flat) {
        for (const auto& p : *flat) EXPECT_NE(p.outer.size(), 4u);
    }
}

TEST(GpuPatches, CorruptParameterCurvesStayBounded) {
    // A trim that claims to run a billion times round a cylinder.
    TrimmedBrep body = one_face(Surface{Surface::Cylinder{Frame{}, 1.0}},
                                {{{0, 0}, {2e9 * kPi, 0}, {2e9 * kPi, 1}, {0, 1}}});
    const auto patches = brep_to_gpu_patches(body, 1e-3);
    ASSERT_TRUE(patches);
    // The bound comes to 1,048,576 points for the loop of four trims.
    EXPECT_LT((*patches)[0].outer.size(), 1024u * 256u * 4u);
}

TEST(FaceLoops, SpansFollowAPointInsertedAtAPole) {
    // A loop on a sphere that runs up to the north pole and comes back one period over.
    const Surface sphere{Surface::Sphere{Frame{}, 1.0}};
    const PeriodParams params{1, 2 * kPi, 0, 0};
    // The first point has u = 0 and the last u = 2 pi + 1, so d rounds to -1. No step of the loop
    // can hide that jump: wherever the end is moved by a period, the two points still differ in
    // space. Only the third point has both neighbours on its own u and collapses over the whole
    // period, as it sits at the pole.
    std::vector<Point2> loop{{0, 0}, {0, 1}, {0, kPi / 2}, {0, 1.2}, {2 * kPi + 1, 0.5}};
    const auto added = close_periodic_loop(loop, params, sphere, 1e-9, nullptr);
    ASSERT_EQ(added.size(), 1u);
    // The copy goes in right after index 2, and together with the points behind it moves down by
    // one period, so its u is -2 pi. The last point ends at u = 1, less than half a period from
    // the first.
    EXPECT_EQ(added[0], 3u);
    EXPECT_EQ(loop.size(), 6u);
    EXPECT_EQ(loop[3].x, -2 * kPi);
}

TEST(FaceLoops, ArcDirectionOnAFullTurn) {
    const Curve circle{Curve::Circle{1.0, 0.0, 2 * kPi, Frame{}}};
    EXPECT_EQ(curve_is_closed(circle).first, true);
    EXPECT_DOUBLE_EQ(curve_is_closed(circle).second, 2 * kPi);
    // Both parameters are 0, so the vector decides: a quarter turn ahead of the start gives 1, a
    // quarter turn behind it gives 0.
    EXPECT_EQ(arc_direction(circle, 0.0, 0.0, {0, 1, 0}), 1);
    EXPECT_EQ(arc_direction(circle, 0.0, 0.0, {0, -1, 0}), 0);
    // The point at angle 0.5 lies between the parameters 0 and 1 and gives 1; the point at angle
    // pi lies outside them and gives 0.
    EXPECT_EQ(arc_direction(circle, 0.0, 1.0, {std::cos(0.5), std::sin(0.5), 0}), 1);
    EXPECT_EQ(arc_direction(circle, 0.0, 1.0, {-1, 0, 0}), 0);
    const Curve line{Curve::Line{{0, 0, 0}, {1, 0, 0}}};
    EXPECT_EQ(curve_is_closed(line).first, false);
    // A line is not closed, and the answer is 0 even though the second parameter is below the
    // first.
    EXPECT_EQ(arc_direction(line, 0.2, 0.1, {}), 0);
}

// Each segment must have the other's ends strictly on opposite sides. Segments that only touch,
// share an end or lie on one line do not count as crossing, so loops that meet at a point pass.
bool segments_cross(Point2 a, Point2 b, Point2 c, Point2 d) {
    const auto orient = [](Point2 p, Point2 q, Point2 r) { return cross(q - p, r - p); };
    const double d1 = orient(a, b, c), d2 = orient(a, b, d), d3 = orient(c, d, a), d4 = orient(c, d, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

std::vector<std::filesystem::path> corpus_files() {
    std::vector<std::filesystem::path> files;
    const auto root = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "brep";
    std::error_code ec;
    // The overload with an error code reports a missing directory as false instead of throwing,
    // and the caller then skips the test.
    if (!std::filesystem::is_directory(root, ec)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file() && (e.path().extension() == ".brep" || e.path().extension() == ".brp")) {
            files.push_back(e.path());
        }
    }
    // Directory iteration has no fixed order; sorting makes runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

// A cylinder band between two wavy circles is no band of two flat rims: the seam cut joins its
// two winding loops into one outer loop that runs up the seam, round the top, down again and
// round the bottom.
TEST(GpuPatches, WavyCylinderBandIsCutOpenAlongItsSeam) {
    TrimmedBrep body = trimmed_brep_new();
    BrepFace face;
    face.surface = add_surface(body, Surface{Surface::Cylinder{Frame{}, 1.0}});
    // The waves make each rim 0.2 high over a length of 2 pi, far more than the millionth
    // band_rectangle allows for a flat rim, so the loops reach seam_cut unchanged.
    constexpr int kSteps = 48;
    std::uint64_t edge = 1;
    for (const bool top : {false, true}) {
        BrepLoop loop;
        loop.kind = LoopKind::Unknown;
        // Winding once round u (the bottom forward, the top backward), each step one trim.
        const auto at = [&](int k) {
            // The bottom goes from -pi to pi and the top from pi to -pi. At both ends of a rim the
            // heights agree, so each loop closes on the cylinder although its parameters are a
            // period apart.
            const double u = (top ? 1.0 : -1.0) * (kPi - 2.0 * kPi * k / kSteps);
            return top ? Point2{u, 1.5 + 0.1 * std::cos(u)} : Point2{u, 0.2 + 0.1 * std::sin(u)};
        };
        for (int k = 0; k < kSteps; ++k) {
            const Point2 a = at(k), b = at(k + 1);
            body.pcurves.push_back(Curve{Curve::Line{{a.x, a.y, 0}, {b.x, b.y, 0}}});
            BrepTrim trim;
            trim.pcurve = body.pcurves.size() - 1;
            trim.edge = edge++;
            trim.t0 = 0;
            trim.t1 = 1;
            body.trims.push_back(trim);
            loop.trims.push_back(body.trims.size() - 1);
        }
        body.loops.push_back(loop);
        face.loops.push_back(body.loops.size() - 1);
    }
    body.faces.push_back(face);
    const auto patches = brep_to_gpu_patches(body, 1e-4);
    ASSERT_TRUE(patches);
    ASSERT_EQ(patches->size(), 1u);
    const GpuSurfacePatch& p = (*patches)[0];
    EXPECT_TRUE(p.holes.empty());
    // The rims have 48 steps each, and joining them keeps their points, so the outline must have
    // more than 96.
    EXPECT_GT(p.outer.size(), 2u * kSteps);
    EXPECT_NEAR(p.u_max - p.u_min, 2 * kPi, 1e-6);
    // One simple loop whose area is the band's: the wave terms integrate to nothing.
    double area = 0.0;
    for (std::size_t i = 0; i < p.outer.size(); ++i) area += cross(p.outer[i], p.outer[(i + 1) % p.outer.size()]);
    // The mean heights are 1.5 and 0.2, so the area is 2 pi times 1.3, about 8.17. The allowance
    // of 0.2 percent covers the chords that replace the waves.
    EXPECT_NEAR(std::fabs(area) / 2.0, 2.0 * kPi * 1.3, 2.0 * kPi * 1.3 * 2e-3);
    for (std::size_t i = 0; i < p.outer.size(); ++i) {
        // Starts two further on because neighbouring edges share a point; the first and last edges
        // are neighbours too and are left out below. A wrongly ordered join would show up here as
        // an outline that crosses itself.
        for (std::size_t j = i + 2; j < p.outer.size(); ++j) {
            if (i == 0 && j + 1 == p.outer.size()) continue;
            EXPECT_FALSE(segments_cross(p.outer[i], p.outer[i + 1], p.outer[j], p.outer[(j + 1) % p.outer.size()]))
                << i << " " << j;
        }
    }
    // Inside between the waves all the way round, outside below and above them.
    for (int k = 0; k < 16; ++k) {
        const double u = p.u_min + (p.u_max - p.u_min) * (k + 0.5) / 16.0;
        // The bottom wave stays within 0.1 to 0.3 and the top within 1.4 to 1.6. So 0.9 is inside
        // for any u, while 0.05 and 1.65 are outside.
        EXPECT_TRUE(patch_contains(p, u, 0.9)) << u;
        EXPECT_FALSE(patch_contains(p, u, 0.05)) << u;
        EXPECT_FALSE(patch_contains(p, u, 1.65)) << u;
    }
}

// Every corpus body: each face either gives a patch, is skipped with a reason, or the body is
// refused with one; the patches' loops are closed polygons that do not cross one another and
// whose points lie on the body in space.
TEST(GpuPatches, CorpusBodies) {
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "corpus absent";
    std::map<std::string, std::uint64_t> reasons;
    std::uint64_t bodies = 0, refused = 0, outside_domain = 0, shared_bits = 0, faces = 0, patched = 0, crossing_loops = 0, off_body = 0;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto document = brep_file::parse_brep_document(text);
        // Files that do not parse or convert are passed over and not counted, as this test is
        // about patches and not about reading.
        if (!document) continue;
        auto converted = brep_file::convert_body_nodes(*document);
        if (!converted) continue;
        for (const auto& node : converted->bodies) {
            const TrimmedBrep& body = *node.body;
            ++bodies;
            faces += body.faces.size();
            // The tolerance follows the size of the body, a thousandth of its box diagonal. Bodies
            // without a box count as size 1, and the lower limit keeps the tolerance above zero
            // for a box without extent.
            double diag = 1.0;
            if (body.bounds) diag = max_num(distance(body.bounds->min, body.bounds->max), 1e-9);
            TraceCapture capture(true);
            const auto patches = brep_to_gpu_patches(body, diag * 1e-3);
            // Read at once, because the capture must have ended before the next body starts its
            // own.
            const std::string why = capture.text();
            for (std::size_t at = 0; at < why.size();) {
                const std::size_t end = why.find('\n', at);
                std::string line = why.substr(at, end - at);
                // Skip lines are cut after the word face, so details that follow do not split one
                // reason into many entries. The 5 is the length of the search text with its space.
                if (const auto cut = line.find(" face"); cut != std::string::npos && line.rfind("[surface-skip]", 0) == 0) {
                    line = line.substr(0, cut + 5);
                }
                ++reasons[line];
                if (end == std::string::npos) break;
                at = end + 1;
            }
            if (!patches) {
                ++refused;
                // A refused body must say why, unless it has no faces at all.
                EXPECT_FALSE(why.empty() && !body.faces.empty()) << path;
                continue;
            }
            patched += patches->size();
            // Packed, every patch keeps its record and the faces of a solid share their edges.
            const GpuPack pack = gpu_pack_default(*patches);
            EXPECT_EQ(pack.patches.size(), patches->size());
            // Adds up the set bits over the whole corpus. A single body may share no edges, so
            // only the total is tested at the end.
            for (std::uint32_t word : pack.shared_edge_bits) shared_bits += std::popcount(word);
            // Files whose own parameter curves leave their NURBS surface's domain are not held
            // to the domain test: their loops follow the file.
            bool file_leaves_domain = false;
            for (const BrepFace& f : body.faces) {
                // Broken indices are passed over here, as this pass only looks for parameter
                // curves that leave the domain.
                if (!f.surface || *f.surface >= body.surfaces.size() || !body.surfaces[*f.surface]) continue;
                const Surface& fs = *body.surfaces[*f.surface];
                if (!std::holds_alternative<Surface::Nurbs>(fs.kind)) continue;
                const SurfaceDomain d = surface_domain(fs);
                const double mu = std::fabs(d.u1 - d.u0) * 1e-6, mv = std::fabs(d.v1 - d.v0) * 1e-6;
                for (std::uint64_t li : f.loops) {
                    if (li >= body.loops.size()) continue;
                    for (std::uint64_t ti : body.loops[li].trims) {
                        if (ti >= body.trims.size()) continue;
                        const BrepTrim& t = body.trims[ti];
                        if (!t.pcurve || *t.pcurve >= body.pcurves.size() || !body.pcurves[*t.pcurve]) continue;
                        // The curve's x and y are u and v. The sampled trim is compared with the
                        // domain widened by a millionth of its width.
                        for (const Vec3& q : curve_polyline(*body.pcurves[*t.pcurve], t.t0, t.t1)) {
                            if (q.x < std::fmin(d.u0, d.u1) - mu || q.x > std::fmax(d.u0, d.u1) + mu ||
                                q.y < std::fmin(d.v0, d.v1) - mv || q.y > std::fmax(d.v0, d.v1) + mv) {
                                file_leaves_domain = true;
                            }
                        }
                    }
                }
            }
            std::uint64_t skips = 0;
            // One line is written per skipped face, so patches and skips together must account for
            // all faces. A face lost without a trace breaks the sum.
            for (std::size_t at = why.find("[surface-skip]"); at != std::string::npos;
                 at = why.find("[surface-skip]", at + 1)) {
                ++skips;
            }
            EXPECT_EQ(patches->size() + skips, body.faces.size()) << path;
            for (const GpuSurfacePatch& p : *patches) {
                EXPECT_GE(p.outer.size(), 3u);
                EXPECT_GT(p.u_max, p.u_min);
                EXPECT_GT(p.v_max, p.v_min);
                std::vector<const std::vector<Point2>*> loops{&p.outer};
                for (const auto& h : p.holes) {
                    EXPECT_GE(h.size(), 3u);
                    loops.push_back(&h);
                }
                // Loops from different rings must not cross (checked on modest loops only).
                std::size_t total = 0;
                for (const auto* l : loops) total += l->size();
                // The pairwise test grows with the square of the points; up to 400 it stays below
                // 80,000 segment pairs for a patch.
                if (total <= 400 && loops.size() > 1) {
                    bool crossed = false;
                    for (std::size_t i = 0; i < loops.size() && !crossed; ++i) {
                        for (std::size_t j = i + 1; j < loops.size() && !crossed; ++j) {
                            const auto& a = *loops[i];
                            const auto& b = *loops[j];
                            for (std::size_t s = 0; s < a.size() && !crossed; ++s) {
                                for (std::size_t t = 0; t < b.size() && !crossed; ++t) {
                                    // The modulo adds the closing edge from the last point to the
                                    // first, which the lists do not store.
                                    crossed = segments_cross(a[s], a[(s + 1) % a.size()], b[t], b[(t + 1) % b.size()]);
                                }
                            }
                        }
                    }
                    if (crossed) ++crossing_loops;
                }
                // NURBS loops lie in the domain in the directions that do not close.
                if (!file_leaves_domain && std::holds_alternative<Surface::Nurbs>(p.surface.kind)) {
                    const SurfaceDomain d = surface_domain(p.surface);
                    const ClosedDirections closed = surface_closed_directions(p.surface);
                    // Points mapped from space polylines may step past a domain end by a
                    // fraction of the loop tolerance.
                    const double mu = std::fabs(d.u1 - d.u0) * 1e-4, mv = std::fabs(d.v1 - d.v0) * 1e-4;
                    bool inside = true;
                    for (const auto* l : loops) {
                        for (const Point2& q : *l) {
                            // Closed directions are exempt because their loops may run past the
                            // domain's end after unwrapping.
                            if (!closed.u && (q.x < std::fmin(d.u0, d.u1) - mu || q.x > std::fmax(d.u0, d.u1) + mu)) inside = false;
                            if (!closed.v && (q.y < std::fmin(d.v0, d.v1) - mv || q.y > std::fmax(d.v0, d.v1) + mv)) inside = false;
                        }
                    }
                    if (!inside) {
                        ++outside_domain;
                        ADD_FAILURE() << path << " NURBS patch outside its domain: rect [" << p.u_min << ", " << p.u_max
                                      << "] x [" << p.v_min << ", " << p.v_max << "], domain [" << d.u0 << ", " << d.u1
                                      << "] x [" << d.v0 << ", " << d.v1 << "] closed " << closed.u << closed.v;
                    }
                }
                if (body.bounds) {
                    // The box is widened by a hundredth of the diagonal, ten times the tolerance.
                    // This catches loops that landed on the wrong part of the surface, not small
                    // deviations.
                    const double pad = diag * 0.01;
                    for (const Point2& q : p.outer) {
                        const Vec3 x = surface_point(p.surface, q.x, q.y);
                        if (!(x.x >= body.bounds->min.x - pad && x.x <= body.bounds->max.x + pad &&
                              x.y >= body.bounds->min.y - pad && x.y <= body.bounds->max.y + pad &&
                              x.z >= body.bounds->min.z - pad && x.z <= body.bounds->max.z + pad)) {
                            // Stops at the first stray point, so the total counts patches and not
                            // points.
                            ++off_body;
                            break;
                        }
                    }
                }
            }
        }
    }
    // Printed on success too, so that a change in the number of refusals or skips can be seen even
    // while the test passes.
    std::printf("corpus: %llu bodies, %llu refused, %llu faces, %llu patches, %llu patches with crossing "
                "loops, %llu with outer points off the body box, %llu NURBS patches outside the domain\n",
                (unsigned long long)bodies, (unsigned long long)refused, (unsigned long long)faces,
                (unsigned long long)patched, (unsigned long long)crossing_loops, (unsigned long long)off_body,
                (unsigned long long)outside_domain);
    for (const auto& [line, n] : reasons) std::printf("  %llu x %s\n", (unsigned long long)n, line.c_str());
    // Files were found, so at least one of them must give a body; otherwise the checks above would
    // pass without having tested anything.
    EXPECT_GT(bodies, 0u);
    EXPECT_GT(shared_bits, 0u);
    EXPECT_EQ(crossing_loops, 0u);
    EXPECT_EQ(off_body, 0u);
    EXPECT_EQ(outside_domain, 0u);
}

}  // namespace
}  // namespace quillmont
