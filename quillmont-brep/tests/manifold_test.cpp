#include "quillmont-brep/manifold.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

#include "brep_fixtures.hpp"

namespace quillmont {

// Read by the test framework through argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const ManifoldCounts& c);
std::ostream& operator<<(std::ostream& os, const ManifoldCounts& c) {
    return os << "faces " << c.faces << " edges " << c.edges << " vertices " << c.vertices
              << " open " << c.open_edges << " multi " << c.multi_face_edges << " pinch "
              << c.pinch_vertices;
}

namespace {

using testing::append_box;
using testing::box_body;
using testing::BoxOptions;
using testing::plane_surface;

ManifoldCounts counts(std::uint64_t f, std::uint64_t e, std::uint64_t v, std::uint64_t open,
                      std::uint64_t multi, std::uint64_t pinch) {
    return {f, e, v, open, multi, pinch};
}

TEST(ManifoldCensus, EmptyBody) {
    const ManifoldCensus c = manifold_census(trimmed_brep_new());
    EXPECT_EQ(brep_manifold_counts(trimmed_brep_new()), counts(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(c.first_free_edge_id, 0u);
    EXPECT_TRUE(c.uses.empty());
}

TEST(ManifoldCensus, ClosedBoxWithKeysPointListsOrPcurves) {
    EXPECT_EQ(brep_manifold_counts(box_body({0, 0, 0}, {1, 2, 3})), counts(6, 12, 8, 0, 0, 0));
    BoxOptions pc;
    pc.point_lists = false;
    const TrimmedBrep on_planes = box_body({0, 0, 0}, {1, 2, 3}, pc);
    EXPECT_EQ(brep_manifold_counts(on_planes), counts(6, 12, 8, 0, 0, 0));

    const ManifoldCensus c = manifold_census(box_body({0, 0, 0}, {1, 1, 1}, {true, true, 40}));
    EXPECT_EQ(c.first_free_edge_id, 52u);
    EXPECT_EQ(c.uses.size(), 24u);
    EXPECT_EQ(c.slot_vertices.size(), 48u);
    EXPECT_EQ(c.edge_uses.size(), 12u);
    for (const VertexPoint& v : c.vertex_points) EXPECT_EQ(v.found, 1u);
    // Every vertex position is a box corner.
    for (const VertexPoint& v : c.vertex_points) {
        for (double x : {v.position.x, v.position.y, v.position.z}) EXPECT_TRUE(x == 0 || x == 1);
    }
}

TEST(ManifoldCensus, KeylessBoxKeepsEveryFaceApart) {
    BoxOptions o;
    o.keys = false;
    const ManifoldCensus c = manifold_census(box_body({0, 0, 0}, {1, 1, 1}, o));
    EXPECT_EQ(c.edges, 24u);
    EXPECT_EQ(c.open_edges, 24u);
    EXPECT_EQ(c.vertices, 24u);  // no shared edges, so no merging by distance
    EXPECT_EQ(c.first_free_edge_id, 0u);
    EXPECT_EQ(c.pinch_vertices, 0u);
}

TEST(ManifoldCensus, LooplessFacesCountTheirFreeSides) {
    auto loopless = [](Surface s) {
        TrimmedBrep b;
        b.surfaces.push_back(std::move(s));
        b.faces.push_back(BrepFace{0, {}, 0});
        return brep_manifold_counts(b);
    };
    const Frame f{};
    EXPECT_EQ(loopless(Surface{Surface::Sphere{f, 1.0}}), counts(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(loopless(Surface{Surface::Plane{f}}), counts(1, 4, 0, 4, 0, 0));
    EXPECT_EQ(loopless(Surface{Surface::Cylinder{f, 1.0}}), counts(1, 2, 0, 2, 0, 0));
    EXPECT_EQ(loopless(Surface{Surface::Torus{f, 3.0, 1.0}}), counts(1, 0, 0, 0, 0, 0));
}

TEST(ManifoldCensus, FacesWithoutGeometryAreNeverClosed) {
    // No usable surface and no loops (a refused surface): one free side of unknown shape.
    TrimmedBrep none;
    none.faces.push_back(BrepFace{7, {}, 0});
    EXPECT_EQ(brep_manifold_counts(none), counts(1, 1, 0, 1, 0, 0));

    // Keyed loops whose trims have no points (parameter curves on a missing surface): each
    // face counts one free side, though no edge group is left with a single use.
    BoxOptions pc;
    pc.point_lists = false;
    TrimmedBrep lost = box_body({0, 0, 0}, {1, 1, 1}, pc);
    for (BrepFace& f : lost.faces) f.surface = 99;
    const ManifoldCounts c = brep_manifold_counts(lost);
    EXPECT_EQ(c.open_edges, 6u);
    EXPECT_EQ(c.edges, 6u);

    // One face without a surface but with point lists still has its edges; the box closes.
    TrimmedBrep listed = box_body({0, 0, 0}, {1, 1, 1});
    listed.faces[0].surface = 99;
    EXPECT_EQ(brep_manifold_counts(listed), counts(6, 12, 8, 0, 0, 0));
}

TEST(ManifoldCensus, CubesSharingOneCornerPinch) {
    TrimmedBrep b = box_body({0, 0, 0}, {1, 1, 1});
    append_box(b, {1, 1, 1}, {2, 2, 2}, {true, true, 100});
    EXPECT_EQ(brep_manifold_counts(b), counts(12, 24, 15, 0, 0, 1));
    // Apart, nothing pinches.
    TrimmedBrep apart = box_body({0, 0, 0}, {1, 1, 1});
    append_box(apart, {1.5, 1, 1}, {2, 2, 2}, {true, true, 100});
    EXPECT_EQ(brep_manifold_counts(apart), counts(12, 24, 16, 0, 0, 0));
}

TEST(ManifoldCensus, CollapsedTrimLinksItsNeighbours) {
    TrimmedBrep b = box_body({0, 0, 0}, {1, 1, 1});
    // An extra trim at the first corner of face 0's loop, all three points within tol.
    const Vec3 corner = b.point_lists[b.trims[b.loops[0].trims[0]].point_list.value()][0];
    b.point_lists.push_back({corner, corner + Vec3{1e-9, 0, 0}, corner});
    b.trims.push_back(BrepTrim{std::nullopt, b.point_lists.size() - 1, 999, std::nullopt, 0, 1, 0});
    b.loops[0].trims.insert(b.loops[0].trims.begin(), b.trims.size() - 1);
    const ManifoldCensus c = manifold_census(b);
    EXPECT_EQ(brep_manifold_counts(b), counts(6, 12, 8, 0, 0, 0));
    EXPECT_FALSE(c.uses[0].edge.has_value());  // degenerate: in no edge group
    EXPECT_EQ(c.first_free_edge_id, 1000u);
}

TEST(ManifoldCensus, ForeignIndicesOutOfRangeCountAsAbsent) {
    TrimmedBrep b = box_body({0, 0, 0}, {1, 1, 1});
    b.trims[0].point_list = 1'000'000;  // no points, no pcurve: a degenerate use
    b.loops[1].trims.push_back(77'777);
    b.faces[2].loops.push_back(123);
    b.faces[3].surface = 9'999;
    b.pcurves.push_back(std::nullopt);
    b.trims[1].point_list.reset();
    b.trims[1].pcurve = 0;  // an empty pcurve slot
    const ManifoldCounts c = brep_manifold_counts(b);
    EXPECT_EQ(c.faces, 6u);
    EXPECT_EQ(c.edges, 12u);
    EXPECT_EQ(c.open_edges, 2u);  // the partners of the two trims without points

    // A loop reached again through another face is counted once.
    TrimmedBrep twice = box_body({0, 0, 0}, {1, 1, 1});
    twice.faces[1].loops.push_back(0);
    twice.faces[0].loops.push_back(0);
    EXPECT_EQ(brep_manifold_counts(twice), counts(6, 12, 8, 0, 0, 0));
}

TEST(ManifoldCensus, HugeKeysDoNotWrapTheCensusIds) {
    TrimmedBrep b =
        box_body({0, 0, 0}, {1, 1, 1}, {true, true, std::numeric_limits<std::uint64_t>::max() - 5});
    b.trims[5].edge.reset();  // needs a census id
    const ManifoldCensus c = manifold_census(b);
    EXPECT_EQ(c.edges, 13u);
    EXPECT_EQ(c.open_edges, 2u);
    for (const auto& [id, group] : c.edge_uses) EXPECT_LT(group.size(), 3u);
}

// Appends a closed two-face "pillow" over the triangle (apex, p, q) with its own edge keys.
void append_pillow(TrimmedBrep& b, const Vec3& apex, const Vec3& p, const Vec3& q,
                   std::uint64_t key) {
    if (b.surfaces.empty()) b.surfaces.push_back(plane_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    const Vec3 pts[3] = {apex, p, q};
    for (int side = 0; side < 2; ++side) {
        BrepLoop loop;
        for (int k = 0; k < 3; ++k) {
            const int from = side == 0 ? k : (3 - k) % 3;
            const int to = side == 0 ? (k + 1) % 3 : (5 - k) % 3;
            const int lo = std::min(from, to), hi = std::max(from, to);
            b.point_lists.push_back({pts[lo], pts[hi]});
            b.trims.push_back(BrepTrim{std::nullopt, b.point_lists.size() - 1,
                                       key + static_cast<std::uint64_t>(lo + hi - 1), std::nullopt,
                                       0, 1, static_cast<std::uint8_t>(from > to)});
            loop.trims.push_back(b.trims.size() - 1);
        }
        b.loops.push_back(std::move(loop));
        b.faces.push_back(BrepFace{0, {b.loops.size() - 1}, 0});
    }
}

TEST(ManifoldCensus, DistanceMergingChainsThroughNearNeighbours) {
    // Apexes on a line 0.9 tol apart chain into one vertex; a gap of 1.5 tol splits the chain.
    // The pillows' far points span the unit cube, which fixes the size and so tol.
    for (const bool gap : {false, true}) {
        TrimmedBrep b;
        const double tol = std::sqrt(3.0) * 1e-7;
        double x = 0.5;
        for (int i = 0; i < 12; ++i) {
            const double a = i * 0.5;
            append_pillow(b, {x, 0.5, 0.5}, {0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a), 0},
                          {0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a), 1}, 3 * i);
            x += (gap && i == 5) ? 1.5 * tol : 0.9 * tol;
        }
        append_pillow(b, {0, 0, 0}, {1, 1, 1}, {1, 0, 1}, 1000);  // spans the unit cube
        const ManifoldCounts c = brep_manifold_counts(b);
        EXPECT_EQ(c.vertices, (gap ? 2u : 1u) + 24u + 3u) << gap;
        EXPECT_EQ(c.pinch_vertices, gap ? 2u : 1u);
    }
}

TEST(ManifoldCensus, CoincidentSlotsMergeWithoutPairwiseScans) {
    // N closed two-face "pillows", each with its own keys, all touching at one apex whose copies
    // differ by a few ulps: the apex becomes one vertex whose fan falls into N groups.
    const int n = 20000;
    TrimmedBrep b;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        append_pillow(b, {(i % 5) * 1e-16, (i % 3) * 1e-16, 0}, {std::cos(a), std::sin(a), 0.1},
                      {std::cos(a), std::sin(a), 0.2}, 3 * static_cast<std::uint64_t>(i));
    }
    EXPECT_EQ(brep_manifold_counts(b),
              counts(2 * n, 3 * n, 2 * n + 1, 0, 0, 1));
}

// Bodies made by an independent kernel (tests/data/census_reference.txt): trims carry their
// edge's samples and the kernel's edge index as key; the counts are the kernel's own.
struct ReferenceBody {
    std::string name;
    ManifoldCounts expected;
    std::uint64_t loops = 0;
    TrimmedBrep body;
};

std::vector<ReferenceBody> read_reference() {
    std::ifstream in(std::string(QUILLMONT_TEST_DATA_DIR) + "/census_reference.txt");
    std::vector<ReferenceBody> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "body") {
            out.emplace_back();
            words >> out.back().name;
            out.back().body.surfaces.push_back(plane_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
        } else if (tag == "counts") {
            ManifoldCounts& c = out.back().expected;
            words >> c.faces >> c.edges >> c.vertices >> c.open_edges >> c.multi_face_edges >>
                c.pinch_vertices;
        } else if (tag == "face") {
            int reversed = 0;
            words >> reversed;
            out.back().body.faces.push_back(BrepFace{0, {}, static_cast<std::uint8_t>(reversed)});
        } else if (tag == "loop") {
            int kind = 0;
            words >> kind;
            TrimmedBrep& b = out.back().body;
            b.loops.push_back(BrepLoop{{}, kind == 0 ? LoopKind::Outer : LoopKind::Inner});
            b.faces.back().loops.push_back(b.loops.size() - 1);
            ++out.back().loops;
        } else if (tag == "trim") {
            std::uint64_t key = 0;
            int reversed = 0, n = 0;
            words >> key >> reversed >> n;
            std::vector<Vec3> pts(n);
            for (Vec3& p : pts) words >> p.x >> p.y >> p.z;
            TrimmedBrep& b = out.back().body;
            b.point_lists.push_back(std::move(pts));
            b.trims.push_back(BrepTrim{std::nullopt, b.point_lists.size() - 1, key, std::nullopt,
                                       0, 1, static_cast<std::uint8_t>(reversed)});
            b.loops.back().trims.push_back(b.trims.size() - 1);
        }
    }
    return out;
}

TEST(ManifoldCensus, MatchesTheIndependentKernelsCounts) {
    const auto bodies = read_reference();
    ASSERT_EQ(bodies.size(), 12u);
    for (const ReferenceBody& r : bodies) {
        const ManifoldCounts c = brep_manifold_counts(r.body);
        EXPECT_EQ(c, r.expected) << r.name;
        // Euler characteristic V − E + F, and with the loops the Euler–Poincaré relation
        // V − E + F − (L − F) = 2 (shells − genus) for the closed solids of known genus.
        const auto chi = static_cast<std::int64_t>(c.vertices) - static_cast<std::int64_t>(c.edges) +
                         static_cast<std::int64_t>(c.faces);
        const auto ep = chi - (static_cast<std::int64_t>(r.loops) - static_cast<std::int64_t>(c.faces));
        const bool simple = r.name == "box" || r.name == "cylinder" || r.name == "sphere" ||
                            r.name == "cone" || r.name == "frustum" ||
                            r.name == "boxes_sharing_a_face";
        if (simple) {
            EXPECT_EQ(chi, 2) << r.name;
        }
        if (simple || r.name == "box_with_boss") {
            EXPECT_EQ(ep, 2) << r.name;
        }
        if (r.name == "torus" || r.name == "box_with_hole") {
            EXPECT_EQ(ep, 0) << r.name;
        }
        if (r.name == "boxes_sharing_a_corner") {
            EXPECT_EQ(chi, 3) << r.name;
        }
    }
}

}  // namespace
}  // namespace quillmont
