// The kernel's booleans beside Open CASCADE's BRepAlgoAPI_Fuse, Cut and Common on the same exact
// inputs. Primitive operands go to Open CASCADE through the modelling library's BRep text, so
// both sides start from the same solids; corpus bodies (B-spline and NURBS solids) are read by
// both sides from the same .brep file, ours through the exchange reader's body handed over as
// from_brep hands it. Per row: the closed-form volume where there is one, the volume Open
// CASCADE measures on our result read back from its BRep text and on its own, their relative
// difference, face and edge counts side by side, BRepCheck_Analyzer's verdict on both results,
// the best times of both in turns in the same run with the ratio peer / ours (above 1: we are
// ahead), and the process's peak resident memory after the row. The table ends with every row
// that differs, what differs and its cause class (for the corpus rows, whether the peer's own
// join and common, or cut and common, of the operands add up). One core: run it under taskset.
//
//   boolean_occt_bench [case name filter]
//   QUILLMONT_BENCH_TOL_SCALE=0.01 boolean_occt_bench ...   every tolerance a hundredth
//
// With QUILLMONT_BENCH_DUMP_DIR set, each row's result is also written there as BRep text, one
// file per case (spaces and slashes as '_'), so two builds' results can be compared byte for byte.

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "boolean_cases.hpp"
#include "occt_check.hpp"
#ifdef QUILLMONT_HAVE_OCCT
#include "occt_read.hpp"
#endif
#include "quillmont-anvilcrest-abi/output.hpp"
#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-anvilcrest/boolean/facing.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/tests/closed_forms.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep/brep_transform.hpp"
#include "quillmont-brep/manifold.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Result.hxx>
#include <BRepCheck_Status.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <Standard_Failure.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Trsf.hxx>
#endif

using namespace quillmont;
using namespace quillmont::anvilcrest;
using boolean::BooleanOp;
using boolean_cases::at;
using boolean_cases::turned;

namespace {

// Runs a list of operand pairs through the kernel's boolean and through Open CASCADE's, prints one
// row per case and closes with a list of the rows that differ. Each case runs once for a result
// that is counted, measured and checked, and then again under the clock; the peer's operands are
// read beforehand and so are not timed. A case the kernel refuses gets no measurements, and an
// Open CASCADE exception leaves only our side timed. Measurements start as NaN or -1, and the
// tests at the end are written so that a value never measured counts as a difference.
constexpr double kPi = std::numbers::pi;

// One row: the operation on `a` and `b` in that order, which matters for a cut. `exact` stays NaN
// where no closed form is given and is only printed, never compared.
struct Case {
    std::string name;
    BooleanOp op;
    TrimmedBrep a;
    TrimmedBrep b;
    double exact = NAN;
    double tol = 1e-3;
    // Corpus operands: Open CASCADE reads the same file, moved by the same offset.
    std::string a_file;
    // Left empty for a tool built here, which then reaches Open CASCADE as our BRep text even when
    // `a` comes from a file.
    std::string b_file;
    Vec3 b_offset{0, 0, 0};
};

// The environment variable, when set, takes the place of the folder fixed at build time.
std::string corpus_path(const std::string& rel) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    return std::string(root != nullptr ? root : QUILLMONT_CORPUS_DIR) + "/" + rel;
}

// The first body of a .brep file as the exchange reader hands it over, placed as the file
// places it; none when the file is missing or holds no body.
std::optional<TrimmedBrep> corpus_body(const std::string& rel) {
    std::ifstream in(corpus_path(rel), std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto doc = brep_file::parse_brep_document(text);
    if (!doc) return std::nullopt;
    auto bodies = brep_file::convert_body_nodes(*doc);
    if (!bodies || bodies->bodies.empty()) return std::nullopt;
    // Only the first body counts; a file with several gives the kernel one operand.
    const brep_file::BodyNode& node = bodies->bodies.front();
    auto solid = solid_from_shared_brep(node.body);
    if (!solid) return std::nullopt;
    // The reader keeps the body and its placement apart, while Open CASCADE applies the placement
    // as it reads the file. Without this step the two sides would start from differently placed
    // operands.
    auto placed = transform_brep(*solid->body, bodies->nodes[node.node].placement);
    if (!placed) return std::nullopt;
    return std::move(*placed);
}

// Starts inside out, so the first point added sets both corners. If no finite point comes, it
// stays that way and centre() is NaN.
struct Bounds {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    Vec3 centre() const { return (lo + hi) * 0.5; }
    Vec3 sides() const { return hi - lo; }
};

// The box of the body's edges: their point lists and samples of their curves.
Bounds edge_bounds(const TrimmedBrep& body) {
    // Only edges are looked at, so a face that bulges beyond its edges can reach outside the box.
    // It is an estimate for sizing and placing the tools, not a strict bound.
    Bounds b;
    const auto add = [&](const Vec3& p) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
        b.lo = {std::fmin(b.lo.x, p.x), std::fmin(b.lo.y, p.y), std::fmin(b.lo.z, p.z)};
        b.hi = {std::fmax(b.hi.x, p.x), std::fmax(b.hi.y, p.y), std::fmax(b.hi.z, p.z)};
    };
    for (const auto& list : body.point_lists) {
        for (const Vec3& p : list) add(p);
    }
    for (const BrepTrim& t : body.trims) {
        // A trim without a space curve adds nothing here; the loop over the faces below picks it
        // up through its parameter curve.
        if (!t.space_curve || *t.space_curve >= body.space_curves.size()) continue;
        const Curve& c = body.space_curves[*t.space_curve];
        // 17 samples, both ends included: for a trim from 0 to 2, k = 4 gives 0.5 and k = 16 gives
        // 2.
        for (int k = 0; k <= 16; ++k) add(curve_point(c, t.t0 + (t.t1 - t.t0) * k / 16.0));
    }
    // Edges given only by parameter curves on their faces.
    for (const BrepFace& f : body.faces) {
        const Surface* s = brep_face_surface(body, f);
        if (s == nullptr) continue;
        for (const std::uint64_t l : f.loops) {
            if (l >= body.loops.size()) continue;
            for (const std::uint64_t ti : body.loops[l].trims) {
                if (ti >= body.trims.size()) continue;
                const BrepTrim& t = body.trims[ti];
                const Curve* pc = brep_pcurve(body, t.pcurve);
                if (pc == nullptr) continue;
                for (int k = 0; k <= 16; ++k) {
                    // A parameter curve's point holds the surface parameters in x and y, so it has
                    // to go through the surface before it is a point in space.
                    const Vec3 q = curve_point(*pc, t.t0 + (t.t1 - t.t0) * k / 16.0);
                    add(surface_point(*s, q.x, q.y));
                }
            }
        }
    }
    return b;
}

// Swallows the progress reports the boolean asks a sink for, so that no printing enters the
// timings.
struct NullSink final : ProgressSink {
    void report(const StageProgress&) override {}
};

// Works in two steps: the hand-over prepares a state from both operands, and the rebuild makes the
// solid from it. A failure of either comes back as the error. The case is only read, so the timing
// loop can call this over and over on the same operands.
KernelResult<boolean::BooleanOutput> ours(const Case& c) {
    NullSink sink;
    auto state = boolean::boolean_hand_over(c.a, c.b, c.op, c.tol, sink);
    if (!state) return tl::unexpected(state.error());
    const boolean::BooleanControl control(sink, nullptr);
    return boolean::rebuild_boolean(**state, control);
}

// Plates with holes and bosses: many operands merged into one tool solid.
TrimmedBrep merged(const std::vector<TrimmedBrep>& parts) {
    // Needs at least one part, since it starts from a clone of the first. The parts are appended
    // with no boolean between them, so they should stand apart; the callers' cylinders of radius
    // 0.2 have axes 1 apart.
    TrimmedBrep out = trimmed_brep_clone(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i) append_solid(out, trimmed_brep_clone(parts[i]));
    return out;
}

std::vector<Case> cases() {
    std::vector<Case> rows;
    const double sphere = 4.0 / 3.0 * kPi;
    // Two unit spheres with centres 1 apart meet in the plane halfway, which cuts a cap of height
    // 0.5 off each. A cap is about 0.6545, so the common part is about 1.309, the cut 2.880 and
    // the join 7.069.
    const double cap = kPi * 0.25 * (3.0 - 0.5) / 3.0;  // unit sphere cap of height 0.5
    // The closed form takes no radii, so the 0.5 and 0.4 of the crossed rows below cannot be
    // changed on their own.
    const double crossed = test::crossed_cylinders_volume();
    const auto box = [](double x, double y, double z, const Vec3& c) {
        // `c` is the box's centre, whereas `base` in the next helper is the middle of the
        // cylinder's lower end, from which it rises along z.
        return at(build_cuboid(x, y, z), c);
    };
    const auto cyl = [](double r, double h, const Vec3& base) {
        return at(build_cylinder(r, h), base);
    };
    const auto ball = [](double r, const Vec3& c) { return at(build_sphere(r), c); };
    const auto ops = {std::pair{BooleanOp::Join, "join"}, std::pair{BooleanOp::Cut, "cut"},
                      std::pair{BooleanOp::Common, "common"}};
    for (const auto& [op, word] : ops) {
        const std::string w = word;
        // The cylinder spans z from -2 to 2 and the box from -1 to 1, so a length of 2 lies inside
        // and 2 outside, each of volume pi / 2. That gives about 6.429 for the cut, 1.571 for the
        // common part and 9.571 for the join.
        rows.push_back(
            {"box " + w + " cylinder through", op, box(2, 2, 2, {}), cyl(0.5, 4, {0, 0, -2}),
             op == BooleanOp::Cut ? 8.0 - kPi * 0.5
                                  : (op == BooleanOp::Common ? kPi * 0.5 : 8.0 + kPi * 0.5)});
        rows.push_back({"spheres one apart " + w, op, ball(1, {}), ball(1, {1, 0, 0}),
                        op == BooleanOp::Cut
                            ? sphere - 2 * cap
                            : (op == BooleanOp::Common ? 2 * cap : 2 * sphere - 2 * cap)});
        // The overlap is a unit cube, hence 8 - 1 = 7 for the cut and 8 + 8 - 1 = 15 for the join.
        rows.push_back({"boxes corner " + w, op, box(2, 2, 2, {}), box(2, 2, 2, {1, 1, 1}),
                        op == BooleanOp::Cut ? 7.0 : (op == BooleanOp::Common ? 1.0 : 15.0)});
        rows.push_back(
            {"box " + w + " cylinder boss", op, box(2, 2, 2, {}), cyl(0.5, 2, {0, 0, 0.5})});
        // The first cylinder is turned about x to lie along y. It spans -2 to 2 before the turn,
        // so it stays centred on the origin and the two axes cross at right angles in the middle
        // of both.
        rows.push_back(
            {"cylinders crossed " + w, op, turned(cyl(0.5, 4, {0, 0, -2}), {1, 0, 0}, kPi / 2),
             cyl(0.4, 4, {0, 0, -2}),
             op == BooleanOp::Cut
                 ? 4 * kPi * 0.25 - crossed
                 : (op == BooleanOp::Common ? crossed : 4 * kPi * (0.25 + 0.16) - crossed)});
        rows.push_back({"coaxial cylinders " + w, op, cyl(1, 2, {}), cyl(0.5, 4, {0, 0, -1})});
        rows.push_back({"box " + w + " sphere corner", op, box(2, 2, 2, {}), ball(0.5, {1, 1, 1})});
        rows.push_back(
            {"torus " + w + " slab", op, at(build_torus(2, 0.5), {}), box(6, 6, 2, {0, 0, 1})});
        rows.push_back(
            {"cone " + w + " slab", op, at(build_cone(1, 2), {}), box(4, 4, 2, {0, 0, 2})});
        rows.push_back({"sphere " + w + " cylinder", op, ball(1, {}), cyl(0.3, 4, {0.2, 0, -2})});
        rows.push_back(
            {"boxes sharing a face " + w, op, box(2, 2, 2, {}), box(2, 2, 2, {1, 0.5, 0.5})});
        // The small sphere lies inside the large one and touches it only at (1, 0, 0), as 0.5 +
        // 0.5 is the large radius.
        rows.push_back({"tangent spheres " + w, op, ball(1, {}), ball(0.5, {0.5, 0, 0})});
        rows.push_back(
            {"box " + w + " torus", op, box(2, 2, 1, {}), at(build_torus(1, 0.3), {0, 0, 0.5})});
        rows.push_back(
            {"cylinder " + w + " cone", op, cyl(1, 2, {}), at(build_cone(0.8, 3), {0, 0, -0.5})});
    }
    {
        // Centres run from -4.5 to 4.5 on a plate that reaches from -5 to 5, and each cylinder
        // passes right through its thickness of 0.5. The exact volume is 50 less 100 discs of area
        // 0.04 pi and height 0.5, about 43.717.
        std::vector<TrimmedBrep> holes;
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j) holes.push_back(cyl(0.2, 2, {-4.5 + i, -4.5 + j, -1}));
        }
        rows.push_back({"plate with 100 holes", BooleanOp::Cut, box(10, 10, 0.5, {}), merged(holes),
                        50.0 - 100 * kPi * 0.04 * 0.5});
    }
    {
        // Each boss starts in the middle of the plate at z = 0 and rises to 1. The plate's top is
        // at 0.25, so 0.75 of it stands out, and 400 of them add about 37.70 to the plate's 200.
        std::vector<TrimmedBrep> bosses;
        for (int i = 0; i < 20; ++i) {
            for (int j = 0; j < 20; ++j) bosses.push_back(cyl(0.2, 1, {-9.5 + i, -9.5 + j, 0}));
        }
        rows.push_back({"20 x 20 bosses on a plate", BooleanOp::Join, box(20, 20, 0.5, {}),
                        merged(bosses), 200.0 + 400 * kPi * 0.04 * 0.75});
    }
    // Closed B-spline and NURBS solids of the corpus, cut by a slab through their middle, joined
    // with a cylinder through them and commoned with a box over one corner; two of them also
    // against a copy of themselves moved along x.
    const struct {
        const char* file;
        const char* label;
        bool with_itself;
    } bodies[] = {
        {"brep/occt-data/bug31845_1.brep", "bspline block", true},
        {"brep/occt-data/OCC5805.brep", "bspline bracket", false},
        {"brep/occt-data/bspl-con2.brep", "bspline cone", true},
        {"brep/occt-data/bug27117.brep", "bspline part", false},
        {"brep/occt-data/OCC630.brep", "bspline disc", false},
    };
    for (const auto& f : bodies) {
        // A body that cannot be read costs only its own rows; the primitive rows run without the
        // corpus.
        const auto body = corpus_body(f.file);
        if (!body) {
            std::printf("%s: not read (corpus missing?)\n", f.file);
            continue;
        }
        const Bounds bb = edge_bounds(*body);
        const Vec3 c = bb.centre();
        const Vec3 d = bb.sides();
        const double size = std::fmax(d.x, std::fmax(d.y, d.z));
        // The tolerance follows the body's longest side, so bodies of very different size are
        // treated alike: a side of 200 gives 0.1.
        const double tol = 5e-4 * size;
        const std::string l = f.label;
        // A fifth of the body's width along x, and half as long again as the box along y and z, so
        // it sticks out by a quarter of the side at either end and cuts right through even though
        // the box is an estimate.
        Case slab{l + " cut slab", BooleanOp::Cut, trimmed_brep_clone(*body),
                  box(0.2 * d.x, 1.5 * d.y, 1.5 * d.z, c)};
        // The base sits 0.75 of the height below the centre and the length is 1.5 times the
        // height, so the rod is centred on the body and comes out at both ends.
        Case rod{l + " join cylinder", BooleanOp::Join, trimmed_brep_clone(*body),
                 cyl(0.15 * std::fmin(d.x, d.y), 1.5 * d.z, c - Vec3{0, 0, 0.75 * d.z})};
        // A box of the body's own size centred on the upper corner of its bounds, so it covers the
        // eighth between the centre and that corner.
        Case corner{l + " common corner box", BooleanOp::Common, trimmed_brep_clone(*body),
                    box(d.x, d.y, d.z, c + d * 0.5)};
        for (Case* k : {&slab, &rod, &corner}) {
            k->tol = tol;
            k->a_file = f.file;
            rows.push_back(std::move(*k));
        }
        if (f.with_itself) {
            const Vec3 shift{0.3 * d.x, 0.1 * d.y, 0.05 * d.z};
            for (const auto& [op, word] : ops) {
                Case self{l + " " + word + " itself moved", op, trimmed_brep_clone(*body),
                          at(trimmed_brep_clone(*body), shift)};
                self.tol = tol;
                self.a_file = f.file;
                self.b_file = f.file;
                // Must be the same shift the copy above was moved by, since Open CASCADE moves its
                // own reading of the file by this value.
                self.b_offset = shift;
                rows.push_back(std::move(self));
            }
        }
    }
    return rows;
}

// The result's BRep text into the dump folder, when one is named.
void dump_result(const std::string& name, const TrimmedBrep& body) {
    const char* dir = std::getenv("QUILLMONT_BENCH_DUMP_DIR");
    if (dir == nullptr) return;
    // The body is cloned because the conversion takes its operand over while the caller goes on to
    // measure the result. If a step fails, or the folder does not exist, no file is written and
    // the row goes on.
    auto solid = solid_from_result(KernelResult<TrimmedBrep>(trimmed_brep_clone(body)), "bench");
    if (!solid) return;
    const auto text = abi_brep({&*solid});
    if (!text) return;
    std::string file = name;
    // "cylinders crossed cut" becomes cylinders_crossed_cut.brep; a slash left in would be taken
    // for a folder.
    for (char& ch : file) {
        if (ch == ' ' || ch == '/') ch = '_';
    }
    if (FILE* f = std::fopen((std::string(dir) + "/" + file + ".brep").c_str(), "w")) {
        std::fwrite(text->data(), 1, text->size(), f);
        std::fclose(f);
    }
}

// The high-water mark of the whole process, in KiB on Linux. It never falls, so a row's value also
// covers the rows before it and Open CASCADE's own work.
long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

#ifdef QUILLMONT_HAVE_OCCT
// Returns a null shape when the body cannot be converted. `why` must point to a string and is
// filled only when the BRep writer refuses the body, which is how main tells that case apart.
TopoDS_Shape occt_read(const TrimmedBrep& body, std::string* why, bool dump = false) {
    auto solid = solid_from_result(KernelResult<TrimmedBrep>(trimmed_brep_clone(body)), "bench");
    if (!solid) return {};
    const auto text = abi_brep({&*solid});
    if (!text) {
        *why = text.error();
        return {};
    }
    const TopoDS_Shape shape = quillmont::bench::shape_from_brep_text(*text);
    if (const char* to = std::getenv("QUILLMONT_BENCH_DUMP"); to != nullptr && dump) {
        // Opened afresh for each row that dumps, so the file ends up holding the last result; use
        // the name filter to choose which.
        if (FILE* f = std::fopen(to, "w")) {
            std::fwrite(text->data(), 1, text->size(), f);
            std::fclose(f);
        }
    }
    return shape;
}

using quillmont::bench::occt_volume;

// The map holds a shared sub-shape once whatever its orientation, so a box counts 12 edges and not
// the 24 uses its faces make of them.
int count_of(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, kind, map);
    return map.Extent();
}

TopoDS_Shape occt_boolean(BooleanOp op, const TopoDS_Shape& a, const TopoDS_Shape& b) {
    switch (op) {
        case BooleanOp::Join:
            return BRepAlgoAPI_Fuse(a, b).Shape();
        case BooleanOp::Cut:
            return BRepAlgoAPI_Cut(a, b).Shape();
        default:
            return BRepAlgoAPI_Common(a, b).Shape();
    }
}

// An operand as Open CASCADE sees it: the corpus file itself, moved by the offset, or our text.
TopoDS_Shape occt_operand(const TrimmedBrep& body, const std::string& file, const Vec3& offset) {
    // The reason for a failure is dropped here; the caller gets a null shape.
    std::string quiet;
    if (file.empty()) return occt_read(body, &quiet);
    TopoDS_Shape shape;
    BRep_Builder builder;
    if (!BRepTools::Read(shape, corpus_path(file).c_str(), builder)) return {};
    if (offset.x == 0.0 && offset.y == 0.0 && offset.z == 0.0) return shape;
    gp_Trsf move;
    move.SetTranslation(gp_Vec(offset.x, offset.y, offset.z));
    // true makes the transform copy and move the geometry itself instead of only setting a
    // location, so the moved operand shares no geometry with another reading of it.
    return BRepBuilderAPI_Transform(shape, move, true).Shape();
}
#endif

// What differs in one row, and the class of its cause.
struct Difference {
    std::string name;
    std::string what;
    std::string cause;
};

// Causes of an invalid result by the shape check's statuses.
std::string check_class(const std::string& causes) {
    // Matched against the text of statuses that the shape check gives; the order of the table is
    // the order of the phrases in the answer.
    const struct {
        const char* status;
        const char* text;
    } classes[] = {
        {":18", "a wire crosses itself in its face's parameters"},
        {":23", "wires nested wrongly in a face"},
        {":28", "a wire or shell does not close (seam edge uses)"},
        {":27", "shell not orientable"},
        {":32", "sub-shape orientation"},
        {":2", "edge off its face's surface"},
        {":8", "parameter curve off its edge"},
        {":13", "free edge"},
    };
    // main puts this prefix in front of the writer's reason, so the two must stay the same. It is
    // 14 characters long, and cutting off 13 keeps its last space to stand after the colon.
    if (causes.rfind(" not written: ", 0) == 0)
        return "the BRep writer refuses it:" + causes.substr(13);
    std::string out;
    for (const auto& c : classes) {
        bool hit = false;
        for (std::size_t at = causes.find(c.status); at != std::string::npos;
             at = causes.find(c.status, at + 1)) {
            const std::size_t end = at + std::string(c.status).size();
            // The status has to end here, at a space or the end of the text. Otherwise ":2" would
            // also be found at the start of ":23", ":27" and ":28".
            if (end == causes.size() || causes[end] == ' ') hit = true;
        }
        if (hit) out += (out.empty() ? "" : "; ") + std::string(c.text);
    }
    // With no known status the raw text is passed on, so a new kind of failure still shows in the
    // list.
    return out.empty() ? "shape check:" + causes : out;
}

// Edges on B-spline or NURBS curves: intersections traced rather than in closed form.
std::size_t traced_edges(const TrimmedBrep& body) {
    // Looks only at the kind of each space curve, so it counts curves rather than trims, and a
    // spline edge that a corpus operand brought into the result counts like a traced one.
    std::size_t n = 0;
    for (const Curve& c : body.space_curves) {
        if (!std::holds_alternative<Curve::Line>(c.kind) &&
            !std::holds_alternative<Curve::Circle>(c.kind) &&
            !std::holds_alternative<Curve::Ellipse>(c.kind))
            ++n;
    }
    return n;
}

// The file names mark the corpus rows; the operands built here leave both empty.
bool nurbs_operand(const Case& c) {
    return !c.a_file.empty() || !c.b_file.empty();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string filter = argc > 1 ? argv[1] : "";
    std::printf("%-38s %11s %12s %12s %9s %9s %9s %7s %9s %9s %7s %8s\n", "case", "exact", "ours",
                "peer", "rel diff", "faces", "edges", "valid", "ours ms", "peer ms", "ratio",
                "peak MiB");
    std::vector<Difference> differences;
    std::size_t rows = 0;
    // QUILLMONT_BENCH_TOL_SCALE multiplies every case's tolerance (how volumes follow it).
    const char* scale_text = std::getenv("QUILLMONT_BENCH_TOL_SCALE");
    const double tol_scale = scale_text != nullptr ? std::strtod(scale_text, nullptr) : 1.0;
    // The whole list is built before the filter applies, so the corpus files are read, and any
    // missing ones reported, even for a single primitive row.
    for (Case& c : cases()) {
        // Text that is not a number reads as 0, which fails this test and leaves the tolerances as
        // they are.
        if (tol_scale > 0.0 && std::isfinite(tol_scale)) c.tol *= tol_scale;
        if (!filter.empty() && c.name.find(filter) == std::string::npos) continue;
        // Counts the rows that pass the filter, refused ones included, so it is the total for the
        // closing line.
        ++rows;
        const auto result = ours(c);
        if (!result) {
            const std::string why = kernel_error_display(result.error());
            std::printf("%-38s ours failed: %s\n", c.name.c_str(), why.c_str());
            // Classes found by hand on the corpus bodies.
            std::string cause = "refused";
            // The class hangs on words in the kernel's own message; if that wording changes, the
            // row falls back to "refused".
            if (why.find("have no curve") != std::string::npos && nurbs_operand(c)) {
                if (!c.b_file.empty()) {
                    cause =
                        "two spline surfaces meet in no intersection curve (no tracer for two "
                        "free-form surfaces)";
                } else {
                    cause = "open and curveless edges in the rebuilt outline (not traced down)";
                }
            } else if (why.find("bound only one face") != std::string::npos && nurbs_operand(c)) {
                cause =
                    "open edges where the tool crosses edges along which two faces meet at a "
                    "tangent: a ring leaves out the crossing vertex, or takes two crossings a "
                    "hair apart the other way round";
            }
            differences.push_back({c.name, "ours refused: " + why, cause});
            continue;
        }
        dump_result(c.name, result->solid);
        const ManifoldCounts counts = brep_manifold_counts(result->solid);
        // Ours must stay first, as the times are read back by position. The result is thrown away,
        // since the one made above serves the measurements.
        std::vector<std::function<void()>> calls{[&] { (void)ours(c); }};
        double ours_volume = NAN;
        // The volume of our result by Open CASCADE's other integration rule, used only to explain
        // a difference.
        double ours_rule = NAN;
        double peer_volume = NAN;
        double operands_sum = NAN;  // the peer's volumes of the two operands, added
        // How far the peer's join + common (or cut + common) misses a + b (or a), relative.
        double peer_mismatch = NAN;
        bool valid = false;
        bool peer_valid = false;
        int peer_faces = -1;
        int peer_edges = -1;
        std::string invalid;
        std::string peer_failed;
#ifdef QUILLMONT_HAVE_OCCT
        // Declared outside the try block because the timed call refers to them after that block
        // has ended.
        TopoDS_Shape pa;
        TopoDS_Shape pb;
        // An Open CASCADE exception ends only the measurements of this row; whatever was measured
        // before it stays and is printed.
        try {
            std::string unwritten;
            const TopoDS_Shape mine = occt_read(result->solid, &unwritten, true);
            if (!unwritten.empty()) {
                invalid = " not written: " + unwritten;
                std::printf("%-38s%s\n", c.name.c_str(), invalid.c_str());
            }
            if (!mine.IsNull()) {
                valid = BRepCheck_Analyzer(mine).IsValid() == Standard_True;
                if (!valid) {
                    invalid = quillmont::bench::invalid_causes(mine, true);
                    std::printf("%-38s invalid:%s\n", c.name.c_str(), invalid.c_str());
                }
                ours_volume = occt_volume(mine);
                ours_rule = occt_volume(mine, false);
            }
            pa = occt_operand(c.a, c.a_file, {0, 0, 0});
            pb = occt_operand(c.b, c.b_file, c.b_offset);
            const TopoDS_Shape peer = occt_boolean(c.op, pa, pb);
            peer_valid = BRepCheck_Analyzer(peer).IsValid() == Standard_True;
            peer_volume = occt_volume(peer);
            operands_sum = occt_volume(pa) + occt_volume(pb);
            // For exact booleans, join + common = a + b and cut + common = a. With a = 10 and b =
            // 4, a join of 12 and a common part of 1.9 give 13.9 against 14, a mismatch of about
            // 0.007. A row that is itself one of these reuses the volume already measured.
            if (peer_failed.empty() && nurbs_operand(c)) {
                // The peer's other booleans of the same operands, to see whether its own add up.
                const double va = occt_volume(pa);
                const double common = c.op == BooleanOp::Common
                                          ? peer_volume
                                          : occt_volume(BRepAlgoAPI_Common(pa, pb).Shape());
                if (c.op == BooleanOp::Join) {
                    peer_mismatch = std::abs(peer_volume + common - operands_sum) / operands_sum;
                } else {
                    const double cut = c.op == BooleanOp::Cut
                                           ? peer_volume
                                           : occt_volume(BRepAlgoAPI_Cut(pa, pb).Shape());
                    peer_mismatch = std::abs(cut + common - va) / va;
                }
            }
            peer_faces = count_of(peer, TopAbs_FACE);
            peer_edges = count_of(peer, TopAbs_EDGE);
            // Added last, so an exception anywhere above leaves one entry in `calls`, and the
            // peer's time and the ratio then print as NaN.
            calls.push_back([&] { (void)occt_boolean(c.op, pa, pb); });
        } catch (const Standard_Failure& failure) {
            peer_failed = failure.GetMessageString();
            std::printf("%-38s Open CASCADE failed: %s\n", c.name.c_str(), peer_failed.c_str());
        }
#endif
        const std::vector<double> best = quillmont::bench::best_seconds_interleaved(calls, 0.2);
        const double peer_ms = best.size() > 1 ? best[1] * 1e3 : NAN;
        // When the peer's volume is 0 or was never measured, this is NaN or infinite, which the
        // test further down takes as a difference.
        const double rel = std::abs(ours_volume - peer_volume) / std::abs(peer_volume);
        const std::string faces = std::to_string(counts.faces) + "/" + std::to_string(peer_faces);
        const std::string edges = std::to_string(counts.edges) + "/" + std::to_string(peer_edges);
        const std::string valids =
            std::string(valid ? "yes" : "no") + "/" + (peer_valid ? "yes" : "no");
        std::printf("%-38s %11.6g %12.7g %12.7g %9.2e %9s %9s %7s %9.2f %9.2f %7.2f %8.1f\n",
                    c.name.c_str(), c.exact, ours_volume, peer_volume, rel, faces.c_str(),
                    edges.c_str(), valids.c_str(), best[0] * 1e3, peer_ms,
                    peer_ms / (best[0] * 1e3), static_cast<double>(peak_kib()) / 1024.0);
        // Shows each row as soon as it is done, so the finished rows are not lost if a later case
        // ends the process.
        std::fflush(stdout);

        std::string what;
        std::string cause;
        // Appends with "; " between entries and ignores empty text.
        const auto note = [](std::string& to, const std::string& text) {
            if (!text.empty()) to += (to.empty() ? "" : "; ") + text;
        };
        if (!peer_failed.empty()) note(what, "peer failed: " + peer_failed);
        // peer_valid is also false after an exception, so the second test keeps a failure from
        // being listed as an invalid result too.
        if (!peer_valid && peer_failed.empty()) note(what, "peer result invalid");
        if (!valid) {
            note(what, "ours invalid");
            note(cause, check_class(invalid));
        }
        const double rule_rel = std::abs(ours_rule - peer_volume) / std::abs(peer_volume);
        // Negated on purpose of NaN: `rel > 1e-6` would be false for a volume never measured and
        // would hide the row.
        if (!(rel <= 1e-6)) {
            char text[64];
            std::snprintf(text, sizeof text, "volume off by %.1e", rel);
            note(what, text);
            // The integration is named as a cause only if the other rule at least halves the gap:
            // at 4e-6, a value of 1e-6 does and 3e-6 does not. NaN fails the test and names
            // nothing.
            if (rule_rel < 0.5 * rel) {
                std::snprintf(text, sizeof text, "%.1e by the default rule", rule_rel);
                note(cause, std::string("the peer's two integrations of our faces disagree (") +
                                text + ")");
            }
            // Stays NaN outside the corpus rows, so the test is false there and no cause is added.
            if (peer_mismatch > 1e-6) {
                std::snprintf(text, sizeof text, "%.1e", peer_mismatch);
                note(cause, std::string("the peer's own booleans of these operands do not add up "
                                        "(off by ") +
                                text + ")");
            }
            // A join the peer makes of solids it finds apart: its volume is the bare sum.
            if (c.op == BooleanOp::Join &&
                std::abs(peer_volume - operands_sum) <= 1e-9 * peer_volume &&
                ours_volume < peer_volume)
                note(cause,
                     "the peer's fuse is the sum of the operands' volumes (it finds no "
                     "overlap where ours does)");
            const std::size_t traced = traced_edges(result->solid);
            // Offered only for a valid result, as an invalid one already has its cause from the
            // shape check. The second branch is for corpus rows whose result has no such curve.
            if (valid && traced != 0) {
                note(cause, std::to_string(traced) +
                                " traced intersection curves (spline edges within the tolerance)");
            } else if (valid && nurbs_operand(c)) {
                note(cause, "faces on spline surfaces");
            }
        }
        // A peer count of -1 turns into the largest 64-bit number here, which no real count
        // equals, so a peer never counted is listed too.
        if (counts.faces != static_cast<std::uint64_t>(peer_faces)) note(what, "faces " + faces);
        if (counts.edges != static_cast<std::uint64_t>(peer_edges)) {
            note(what, "edges " + edges);
            // Seams and split edges are offered as the cause only when the face counts agree; with
            // different faces the edges differ anyway.
            if (counts.faces == static_cast<std::uint64_t>(peer_faces))
                note(cause, counts.edges > static_cast<std::uint64_t>(peer_edges)
                                ? "edge count only: ours splits edges the peer keeps whole"
                                : "edge count only: the peer splits closed edges at a seam");
        }
        if (!what.empty()) differences.push_back({c.name, what, cause.empty() ? "-" : cause});
    }
    // The first number includes the rows our side refused, which were listed before any
    // measurement.
    std::printf("\n%zu of %zu rows differ:\n", differences.size(), rows);
    for (const Difference& d : differences)
        std::printf("  %-38s %s -- %s\n", d.name.c_str(), d.what.c_str(), d.cause.c_str());
    return 0;
}
