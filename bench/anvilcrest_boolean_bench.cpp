// The kernel's boolean, stage by stage, beside Open CASCADE's BRepAlgoAPI on the same exact
// inputs: a box less a through cylinder, two unit spheres one apart meshed at about 128 segments
// round, a plate less 100 cylinders. Per row: our seconds for meshing, shared surfaces,
// partitioning, clipping and the hand-over of the kept pieces, their sum, the peer's whole
// boolean, and the ratio peer / ours (above 1: we are ahead). The peer builds exact faces, which
// our road does not yet do past the hand-over, so the ratio is the figure to beat, not a
// like-for-like race. Each figure is the least of a few runs. One core: run it under taskset.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-anvilcrest/boolean/clipping.hpp"
#include "quillmont-anvilcrest/boolean/hand_over.hpp"
#include "quillmont-anvilcrest/boolean/kept_pieces.hpp"
#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"
#include "quillmont-anvilcrest/boolean/shared_surfaces.hpp"
#include "quillmont-anvilcrest/boolean/vertex_welding.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pnt.hxx>
#endif

namespace {

using namespace quillmont;
using namespace quillmont::anvilcrest;
using namespace quillmont::anvilcrest::boolean;
using Clock = std::chrono::steady_clock;

// Sizes the name table and the timing array alike. run_stages fills t[0] to t[4] in the order of
// these names, so a new stage needs a name here and a reading there at the same position.
constexpr int kStages = 5;
constexpr const char* kStageNames[kStages] = {"mesh", "shared", "partition", "clip", "hand"};

// Unwraps both results directly, so it is meant for bodies whose build and translation are known
// to succeed.
TrimmedBrep placed(KernelResult<TrimmedBrep> body, const Vec3& at) {
    return *translate_solid(*body, at);
}

// The order of the operands matters for a Cut: b is taken away from a. The stages use tol
// throughout, from meshing to the hand-over.
struct Case {
    std::string name;
    TrimmedBrep a;
    TrimmedBrep b;
    BooleanOp op;
    double tol;
#ifdef QUILLMONT_HAVE_OCCT
    // Each call makes its own primitives before the boolean, so the time taken around it covers
    // both, whereas a and b are built before any of our stages starts.
    std::function<TopoDS_Shape()> peer;
#endif
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One run of the road, timing each stage as the driver runs it.
std::array<double, kStages> run_stages(const Case& c, std::size_t& kept) {
    NullProgressSink sink;
    const BooleanControl control(sink, nullptr);
    std::array<double, kStages> t{};
    BooleanState s(c.a, c.b, c.op, c.tol, c.tol);  // the stages at the case's own tolerance
    // The state is set up before the clock starts, so its construction counts in no stage.
    auto start = Clock::now();
    // The last argument is false only for a first operand under SplitSheet; the cases here use Cut
    // and Join, so both calls pass true.
    auto ma = check_mesh_closed(c.a, 0, c.tol, "the first solid", c.op != BooleanOp::SplitSheet);
    auto mb = check_mesh_closed(c.b, 1, c.tol, "the second solid", true);
    s.face_triangles = file_face_triangles(*ma, *mb);
    t[0] = seconds_since(start);
    start = Clock::now();
    // The pairs come first because the overrides, the shared grids and the partitioning all take
    // them.
    s.pairs = match_coincident_faces(c.a, c.b, s.face_triangles, c.tol, control);
    s.overrides = record_surface_overrides(s.pairs, c.a, c.b);
    s.adjacency = {edge_face_map(c.a), edge_face_map(c.b)};
    s.shared_surface_grids =
        build_shared_surface_grids(s.pairs, s.surfaces, s.face_triangles, c.tol);
    // Gets both meshes while their polygons are still in place; the partition stage moves those
    // out, so this cannot come after it.
    add_neighbour_planes(s.shared_surface_grids, s.adjacency, s.surfaces, {&*ma, &*mb}, c.tol);
    t[1] = seconds_since(start);
    start = Clock::now();
    // Copied into the state because the hand-over stage still reads the areas of both operands.
    s.face_areas = {ma->face_areas, mb->face_areas};
    // Consumes the polygons of both meshes. Every run meshes afresh from the const case, which is
    // what lets main repeat it.
    s.trees = partition_operands(std::move(ma->polygons), std::move(mb->polygons), s.pairs,
                                 s.shared_surface_grids, s.adjacency, s.face_triangles, c.op, c.tol,
                                 control);
    t[2] = seconds_since(start);
    start = Clock::now();
    std::vector<BspPolygon> clipped = clip_operands(s.trees, c.op, control);
    // Counted before the pieces are moved into groups, so the figure includes slivers that the
    // next stage drops.
    kept = clipped.size();
    t[3] = seconds_since(start);
    start = Clock::now();
    KeptHandOver& hand = s.hand;
    // Views of the vectors in s, not copies: s.face_areas must stay unchanged while they are in
    // use.
    const std::array<std::span<const double>, 2> areas{s.face_areas[0], s.face_areas[1]};
    hand.kept_pieces = group_kept_pieces(std::move(clipped));
    // Slivers go before the keys are made, so that the keys and the search for whole faces see
    // only the groups that remain.
    remove_sliver_groups(hand.kept_pieces, areas, s.surfaces, c.op, c.tol);
    hand.piece_keys = sorted_piece_keys(hand.kept_pieces);
    hand.whole_faces =
        find_whole_faces(hand.kept_pieces, hand.piece_keys, areas, s.adjacency, c.tol);
    // A tree without a triangle grid is passed on as a null pointer.
    const std::array<const TriangleGrid*, 2> grids{
        s.trees.a.triangle_grid ? &*s.trees.a.triangle_grid : nullptr,
        s.trees.b.triangle_grid ? &*s.trees.b.triangle_grid : nullptr};
    VertexFaceContext context{s.surfaces, s.face_boxes, grids, c.tol, hand.vertex_faces};
    weld_piece_vertices(hand, context, control);
    unite_merged_vertices(hand);
    attach_shared_surface_faces(hand.vertex_faces, hand.points, s.shared_surface_grids, c.tol);
    // Reads the vertex faces after the shared surfaces have been attached to them, so it has to
    // follow that call.
    hand.crossing_faces = collect_crossing_faces(hand.vertex_faces, hand.points, s.adjacency,
                                                 s.face_boxes, s.surfaces, c.tol);
    hand.pinned_vertices =
        find_pinned_vertices({&c.a, &c.b}, hand.points.points, hand.points.radius);
    hand.vertex_group_counts = count_vertex_groups(hand.piece_loops);
    // Read before the locals are destroyed: freeing the meshes, trees and hand-over data is in no
    // stage.
    t[4] = seconds_since(start);
    return t;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    {
        // The cylinder runs from z = -2 to 2 and the box from -1 to 1, so it sticks out by 1 at
        // both ends and no end cap lies on a box face.
        Case c{"box - cylinder", placed(build_cuboid(2, 2, 2), {0, 0, 0}),
               placed(build_cylinder(0.5, 4), {0, 0, -2}), BooleanOp::Cut, 1e-3};
#ifdef QUILLMONT_HAVE_OCCT
        c.peer = [] {
            TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(-1, -1, -1), 2, 2, 2).Shape();
            TopoDS_Shape cyl =
                BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -2), gp::DZ()), 0.5, 4).Shape();
            return BRepAlgoAPI_Cut(box, cyl).Shape();
        };
#endif
        out.push_back(std::move(c));
    }
    {
        // At 1e-3 a unit sphere meshes to about 128 segments round (16,256 triangles).
        const double tol = 1e-3;
        Case c{"sphere + sphere (128)", placed(build_sphere(1), {0, 0, 0}),
               placed(build_sphere(1), {1, 0, 0}), BooleanOp::Join, tol};
#ifdef QUILLMONT_HAVE_OCCT
        c.peer = [] {
            TopoDS_Shape a = BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), 1).Shape();
            TopoDS_Shape b = BRepPrimAPI_MakeSphere(gp_Pnt(1, 0, 0), 1).Shape();
            return BRepAlgoAPI_Fuse(a, b).Shape();
        };
#endif
        out.push_back(std::move(c));
    }
    {
        TrimmedBrep plate = placed(build_cuboid(11, 11, 1), {0, 0, 0});
        TrimmedBrep tools = trimmed_brep_new();
        // Centres run from -4.5 to 4.5 in steps of 1. With radius 0.3, neighbours stay 0.4 apart
        // and the outer holes end at 4.8, inside the plate's 5.5. All go into one body, so the row
        // times a single boolean.
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j)
                append_solid(tools, placed(build_cylinder(0.3, 2), {i - 4.5, j - 4.5, -1}));
        }
        Case c{"plate - 100 holes", std::move(plate), std::move(tools), BooleanOp::Cut, 1e-3};
#ifdef QUILLMONT_HAVE_OCCT
        c.peer = [] {
            TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(-5.5, -5.5, -0.5), 11, 11, 1).Shape();
            // One compound holds all the cylinders, so the peer also makes a single cut.
            BRep_Builder builder;
            TopoDS_Compound holes;
            builder.MakeCompound(holes);
            for (int i = 0; i < 10; ++i) {
                for (int j = 0; j < 10; ++j)
                    builder.Add(holes, BRepPrimAPI_MakeCylinder(
                                           gp_Ax2(gp_Pnt(i - 4.5, j - 4.5, -1), gp::DZ()), 0.3, 2)
                                           .Shape());
            }
            return BRepAlgoAPI_Cut(plate, holes).Shape();
        };
#endif
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

// With an argument, only the cases whose name contains it.
int main(int argc, char** argv) {
    std::printf("%-22s", "case");
    for (const char* s : kStageNames) std::printf(" %10s", s);
    std::printf(" %10s %8s %10s %8s\n", "ours s", "kept", "peer s", "ratio");
    std::fflush(stdout);
    // Every case is built before the filter is applied; an argument saves only the runs.
    for (const Case& c : cases()) {
        if (argc > 1 && c.name.find(argv[1]) == std::string::npos) continue;
        std::array<double, kStages> best;
        best.fill(1e300);
        double best_total = 1e300;
        std::size_t kept = 0;
        for (int run = 0; run < 3; ++run) {
            const auto t = run_stages(c, kept);
            double total = 0.0;
            for (int i = 0; i < kStages; ++i) {
                best[i] = std::min(best[i], t[i]);
                total += t[i];
            }
            // The least whole run, not the sum of the least stages, so a row's stages can add up
            // to less. With two stages, runs of 1 + 3 and 2 + 1 give stages 1 and 1 but a total of
            // 3.
            best_total = std::min(best_total, total);
        }
        // Stays NaN, as does the ratio, when there is no peer or each of its runs gives a null
        // shape.
        double peer = std::nan("");
#ifdef QUILLMONT_HAVE_OCCT
        for (int run = 0; run < 3; ++run) {
            const auto start = Clock::now();
            const TopoDS_Shape shape = c.peer();
            const double s = seconds_since(start);
            // The NaN test is needed because std::min(NaN, s) returns its first argument, which
            // would keep the NaN for good.
            if (!shape.IsNull()) peer = std::isnan(peer) ? s : std::min(peer, s);
        }
#endif
        std::printf("%-22s", c.name.c_str());
        for (double t : best) std::printf(" %10.4f", t);
        std::printf(" %10.4f %8zu %10.4f %8.2f\n", best_total, kept, peer, peer / best_total);
        // Sends each row out as its case ends, even into a pipe or file.
        std::fflush(stdout);
    }
    return 0;
}
