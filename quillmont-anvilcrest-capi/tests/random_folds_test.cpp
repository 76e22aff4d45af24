// A slice of the seeded random folds (random_folds.hpp; the whole table and its comparison
// with Open CASCADE are bench/random_fold_check): one seed, each case through the C interface,
// and each result checked without the kernel's own counts: its BRep text read back by the
// exchange reader, the read body meshed and the mesh closed (every edge run once each way),
// and its volume against the fold's volume worked out from the primitives alone.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fold_volume.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/brep_transform.hpp"
#include "random_folds.hpp"

namespace {

using namespace quillmont::random_folds;

constexpr std::uint64_t kSeed = 89;

struct ReadBack {
    bool read = false;
    double volume = 0;
    std::size_t open_edges = 0;  // mesh edges not run once each way
    std::size_t triangles = 0;
};

// The text through the exchange reader, each body placed and meshed at chord `chord`.
ReadBack read_back(const std::string& text, double chord) {
    using namespace quillmont;
    ReadBack out;
    auto doc = brep_file::parse_brep_document(text);
    if (!doc) return out;
    auto bodies = brep_file::convert_body_nodes(*doc);
    if (!bodies || bodies->bodies.empty()) return out;
    out.read = true;
    for (const brep_file::BodyNode& node : bodies->bodies) {
        auto placed = transform_brep(*node.body, bodies->nodes[node.node].placement);
        if (!placed) {
            out.read = false;
            return out;
        }
        const BrepMesh m = mesh_brep_default_filler(*placed, chord, 0.0);
        const auto& p = m.mesh.positions;
        const auto& ix = m.mesh.indices;
        // Corners welded by their exact coordinates: faces meet on shared edge points.
        std::map<std::tuple<double, double, double>, std::uint32_t> ids;
        std::vector<std::uint32_t> id(p.size());
        for (std::size_t k = 0; k < p.size(); ++k)
            id[k] = ids.try_emplace({p[k].x, p[k].y, p[k].z}, ids.size()).first->second;
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> runs;
        for (std::size_t t = 0; t + 2 < ix.size(); t += 3) {
            const Vec3 &a = p[ix[t]], &b = p[ix[t + 1]], &c = p[ix[t + 2]];
            out.volume += dot(a, cross(b, c)) / 6.0;
            ++out.triangles;
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t u = id[ix[t + e]], v = id[ix[t + (e + 1) % 3]];
                if (u == v) continue;
                runs[{std::min(u, v), std::max(u, v)}] += u < v ? 1 : -1;
            }
        }
        for (const auto& [edge, balance] : runs) out.open_edges += balance != 0;
    }
    return out;
}

// The slice: cases of one seed, each cut to its first two operands (the sanitizer build takes
// up to a minute for one fold of curved operands at 1e-6, so only quick cases are taken, and few
// of them at 1e-6). `known` says what still goes wrong with a case the engine does not yet
// answer; such a case runs too, and is reported when it starts to hold.
struct SliceCase {
    std::uint64_t index;
    bool fine;          // also at 1e-6
    const char* known;  // NULL when the case must hold
};

const SliceCase kSlice[] = {
    {0, false, nullptr},   // cone common cone, then a section
    {1, true, nullptr},    // box join cone
    {2, false, nullptr},   // box join a cylinder tangent to its face inside, then a chamfer
    {4, false, nullptr},   // cone join box
    {10, false, nullptr},  // boxes sharing an edge joined, then split
    {11, true, nullptr},   // box common a box moved 1e-7 off its face's plane
    {13, false, nullptr},  // boxes sharing an edge commoned, then shelled
    {17, true, nullptr},   // box common the box turned about its edge
    {24, false, nullptr},  // sphere common box
    {26, false, nullptr},  // box cut a cylinder tangent to its face, then a section
    {27, true, nullptr},   // box common the box turned about its edge, then a section
    {34, true, nullptr},   // box cut a box with a face in its face's plane
    {35, true, nullptr},   // box cut a box sharing its edge
    {43, false, nullptr},  // box common cone
    {52, false, nullptr},  // cone common cone
    {54, false, nullptr},  // box join cylinder
    {6, false, nullptr},   // sphere join box
    {8, false, nullptr},   // cone join cylinder, then a fillet
    {19, false, nullptr},  // cylinder cut cone
    {53, true, nullptr},   // box cut a cylinder tangent to its face
    {28, false, nullptr},  // capsule
    {33, false, nullptr},  // capsule
    {5, false, "cylinder join box: edges bound only one face beside a triple point"},
    {42, false, "sphere common sphere: every piece of the first solid refused as degenerate"},
};

// What is wrong with the case's result at tol; empty when it holds.
std::string check_case(const FoldCase& c, double tol) {
    Outcome out = run_case(c, tol);
    if (out.solid == nullptr) return "refused at " + out.failed + ": " + out.message;
    std::string wrong;
    const auto note = [&](const std::string& s) { wrong += (wrong.empty() ? "" : "; ") + s; };
    if (c.step == Step::Section) {
        if (out.section_chains == 0 || !(out.section_length > 0))
            note("the section through the fold's middle has no chains");
        free_outcome(out);
        return wrong;
    }
    const QuillmontAnvilcrestSolid* one[1] = {out.solid};
    char* text = quillmont_anvilcrest_brep_text(one, 1);
    free_outcome(out);
    if (text == nullptr)
        return "BRep text not written: " + std::string(quillmont_anvilcrest_last_error());
    const ReadBack back = read_back(text, 2e-4 * c.scale);
    quillmont_anvilcrest_string_free(text);
    if (!back.read) return "BRep text not read back";
    if (back.triangles == 0) return "the read body meshes to nothing";
    if (back.open_edges != 0)
        note(std::to_string(back.open_edges) +
             " edges of the read body's mesh not run once each way");
    const SampledVolume s = fold_volume(c, 160);
    // The mesh's chords at 2e-4 of the scale, and the sample's rule.
    const double slack = 3 * s.spread + 2e-3 * std::fabs(s.volume) + 1e-6 * std::pow(c.scale, 3);
    const double v = back.volume;
    bool volume_right = true;
    switch (c.step) {
        case Step::None:
        case Step::Split:
            volume_right = std::fabs(v - s.volume) <= slack;
            break;
        case Step::Fillet:
        case Step::Chamfer:
            // A round of one edge moves little of the volume.
            volume_right = std::fabs(v - s.volume) <= slack + 0.05 * std::fabs(s.volume);
            break;
        case Step::Shell:
            volume_right = v > 0 && v < s.volume + slack;
            break;
        case Step::Section:
            break;
    }
    if (!volume_right) {
        char t[128];
        std::snprintf(t, sizeof t, "volume %.9g against the primitives' %.9g", v, s.volume);
        note(t);
    }
    return wrong;
}

// A primitive's volume from the sample, against its closed form: the arbiter itself.
TEST(RandomFolds, TheSampledVolumeOfEachPrimitiveMeetsItsClosedForm) {
    FoldCase c = fold_case(kSeed, 0);
    c.ops.clear();
    const struct {
        Kind kind;
        double a, b, c;
        double exact;
    } rows[] = {
        {Kind::Box, 2, 3, 4, 24},
        {Kind::Cylinder, 1.5, 2, 0, kPi * 1.5 * 1.5 * 2},
        {Kind::Cone, 1.5, 2, 0, kPi * 1.5 * 1.5 * 2 / 3},
        {Kind::Sphere, 1.2, 0, 0, 4.0 / 3.0 * kPi * 1.2 * 1.2 * 1.2},
        {Kind::Torus, 2, 0.5, 0, 2 * kPi * kPi * 2 * 0.5 * 0.5},
    };
    for (const auto& r : rows) {
        Operand o;
        o.kind = r.kind;
        o.a = r.a;
        o.b = r.b;
        o.c = r.c;
        o.origin = {3, -1, 2};
        o.turn = axis_turn({1, 2, 3}, 0.7);
        c.operands = {o};
        const SampledVolume s = fold_volume(c, 200);
        EXPECT_NEAR(s.volume, r.exact, 1e-4 * r.exact) << kind_name(r.kind);
        EXPECT_LT(s.spread, 1e-3 * r.exact) << kind_name(r.kind);
    }
    // Two unit balls one apart: each cut leaves the ball less two caps of height one half.
    Operand a;
    a.kind = Kind::Sphere;
    a.a = 1;
    Operand b = a;
    b.origin = {1, 0, 0};
    c.operands = {a, b};
    const double cap = kPi * 0.25 * (3.0 - 0.5) / 3.0;
    const double ball = 4.0 / 3.0 * kPi;
    for (const auto& [op, exact] :
         {std::pair{Op::Join, 2 * ball - 2 * cap}, std::pair{Op::Cut, ball - 2 * cap},
          std::pair{Op::Common, 2 * cap}}) {
        c.ops = {op};
        EXPECT_NEAR(fold_volume(c, 200).volume, exact, 1e-4 * exact) << op_name(op);
    }
}

// The same (seed, index) gives the same case, and the cases cover what the table plants.
TEST(RandomFolds, ACaseDependsOnlyOnItsSeedAndIndex) {
    const FoldCase a = fold_case(kSeed, 17), b = fold_case(kSeed, 17);
    ASSERT_EQ(a.operands.size(), b.operands.size());
    for (std::size_t i = 0; i < a.operands.size(); ++i) {
        EXPECT_EQ(a.operands[i].origin.x, b.operands[i].origin.x);
        EXPECT_EQ(a.operands[i].a, b.operands[i].a);
    }
    EXPECT_EQ(c_host(a, 1e-3), c_host(b, 1e-3));
    int planted = 0, stepped = 0;
    for (std::uint64_t i = 0; i < 300; ++i) {
        const FoldCase c = fold_case(kSeed, i);
        planted += c.planted != Planted::None;
        stepped += c.step != Step::None;
        EXPECT_GE(c.operands.size(), 2u);
        EXPECT_LE(c.operands.size(), 6u);
        EXPECT_EQ(c.ops.size() + 1, c.operands.size());
    }
    EXPECT_NEAR(planted, 100, 30);
    EXPECT_NEAR(stepped, 100, 30);
}

TEST(RandomFolds, ASliceOfTheTableHolds) {
    std::vector<std::string> now_holding;
    for (const SliceCase& sc : kSlice) {
        const FoldCase c = first_operands(fold_case(kSeed, sc.index), 2);
        for (const double tol : {1e-3, 1e-6}) {
            if (tol == 1e-6 && !sc.fine) continue;
            const std::string wrong = check_case(c, tol);
            if (sc.known != nullptr) {
                if (wrong.empty()) now_holding.push_back(describe(c));
                continue;
            }
            EXPECT_EQ(wrong, "") << describe(c) << " at " << tol
                                 << " (replay: random_fold_check --case " << kSeed << ":"
                                 << sc.index << " --operands 2 --tol " << tol << ")";
        }
    }
    for (const std::string& n : now_holding)
        std::printf("known case %s now holds: take it off the known list\n", n.c_str());
}

// Phase starts as a boolean reports them.
struct PhaseStarts {
    std::map<std::string, int> count;
    std::string last;
};

void count_phase(const char* phase, size_t, size_t, void* user) {
    auto* p = static_cast<PhaseStarts*>(user);
    if (phase == nullptr || p->last == phase) return;
    p->last = phase;
    ++p->count[phase];
}

TEST(RandomFolds, ABooleanRunAgainWithoutCarriedFacesMeshesAndClipsOnce) {
    // The last cut of 5:7 (a sphere joined with a box and a cone, cut by a cone) carries the
    // body's faces apart from the cone into the result, the result does not close, and the
    // faces are rebuilt all the same: their meshes and the clipped pieces are those of the first
    // try, so only the hand-over and the rebuild run again.
    const FoldCase c = fold_case(5, 7);
    ASSERT_EQ(c.ops.size(), 3u);
    ASSERT_EQ(c.ops.back(), Op::Cut);
    FoldCase before = first_operands(c, 3);
    before.step = Step::None;
    Outcome so_far = run_case(before, 1e-3);
    ASSERT_NE(so_far.solid, nullptr) << so_far.failed << ": " << so_far.message;
    QuillmontAnvilcrestSolid* tool = make_operand(c.operands.back());
    ASSERT_NE(tool, nullptr);
    PhaseStarts phases;
    QuillmontAnvilcrestSolid* cut =
        quillmont_anvilcrest_cut(so_far.solid, tool, 1e-3, count_phase, &phases);
    quillmont_anvilcrest_solid_free(tool);
    free_outcome(so_far);
    ASSERT_NE(cut, nullptr) << quillmont_anvilcrest_last_error();
    EXPECT_EQ(phases.count["meshing"], 1);
    EXPECT_EQ(phases.count["partitioning"], 1);
    EXPECT_EQ(phases.count["clipping"], 1);
    EXPECT_EQ(phases.count["outlining"], 2) << "the case no longer runs the rebuild again";
    // Open CASCADE's volume of the same fold, 718.2431915, and ours read back at 718.2431889.
    const QuillmontAnvilcrestSolid* one[1] = {cut};
    char* text = quillmont_anvilcrest_brep_text(one, 1);
    quillmont_anvilcrest_solid_free(cut);
    ASSERT_NE(text, nullptr);
    const ReadBack back = read_back(text, 2e-4 * c.scale);
    quillmont_anvilcrest_string_free(text);
    ASSERT_TRUE(back.read);
    EXPECT_EQ(back.open_edges, 0u);
    EXPECT_NEAR(back.volume, 718.2431915, 2e-3 * 718.2431915);
}

}  // namespace
