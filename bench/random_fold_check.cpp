// Seeded random folds of placed primitives (quillmont-anvilcrest-capi/tests/random_folds.hpp)
// through the modelling library's C interface, each beside Open CASCADE doing the same
// operations on the same primitives (BRepPrimAPI, BRepAlgoAPI, BRepFilletAPI,
// BRepOffsetAPI_MakeThickSolid, the splitter, BRepAlgoAPI_Section), with our BRep and STEP
// texts read back by it (BRepCheck_Analyzer, BRepGProp). Where the two volumes differ, the
// volume worked out from the primitives alone (fold_volume.hpp) decides. Each case runs at
// each tolerance in child processes with a time limit, ours and the peer's apart; a case
// depends only on (seed, index). Prints a table by class and tolerance, the refusals and
// wrong results by message, and every case that is not agreed, to replay with --case.
//
//   random_fold_check [--seeds 1,2,3] [--count 330] [--tol 1e-3,1e-6] [--jobs 4]
//                     [--time-limit 60] [--records file.tsv]
//   random_fold_check --case seed:index [--tol ...] [--host] [--sample]
//                     one case; its C host, and the volume from its primitives
//   random_fold_check --shrink seed:index [--tol 1e-3]         drop operands and the last step
//                                                              while the failure holds
//   random_fold_check --table records.tsv...                   the table of earlier runs together
//   --operands N with --case or --shrink: the case's first N operands only (as the tests'
//   slice takes them)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quillmont-anvilcrest-capi/tests/fold_volume.hpp"
#include "quillmont-anvilcrest-capi/tests/random_folds.hpp"
#include "quillmont_anvilcrest.h"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepAlgoAPI_Splitter.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepFilletAPI_MakeChamfer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepOffsetAPI_MakeThickSolid.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <GeomAbs_CurveType.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include "occt_check.hpp"
#include "occt_read.hpp"
#endif

namespace {

using namespace quillmont::random_folds;
namespace fs = std::filesystem;

// ---- key-value files the children leave for the parent

using Values = std::map<std::string, std::string>;

// One line per key, split by a tab. A newline inside a value would start a false line, so it
// becomes a space; a tab inside a value survives, because read_values splits at the first tab of
// the line.
void write_values(const fs::path& file, const Values& v) {
    std::ofstream out(file);
    for (const auto& [k, x] : v) {
        std::string one = x;
        std::replace(one.begin(), one.end(), '\n', ' ');
        out << k << '\t' << one << '\n';
    }
}

// A file that does not exist gives an empty map, with no error. run_one relies on this: an empty
// map for our side means that the child ended before it could leave its results.
Values read_values(const fs::path& file) {
    Values v;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) v[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return v;
}

// 17 significant digits bring a double back bit for bit through strtod. NaN is written as "nan"
// and also reads back as NaN, so an unmeasured value stays unmeasured across the processes.
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// A missing key gives NaN by default. Comparisons with NaN are false, so the callers write their
// limits as !(x <= limit), which makes a missing figure fail the test.
double number(const Values& v, const std::string& k, double otherwise = NAN) {
    const auto it = v.find(k);
    return it == v.end() ? otherwise : std::strtod(it->second.c_str(), nullptr);
}

std::string text_of(const Values& v, const std::string& k) {
    const auto it = v.find(k);
    return it == v.end() ? std::string() : it->second;
}

// A null text still creates the file, left empty, so the reader finds something to open.
void write_file(const fs::path& file, const char* text) {
    std::ofstream out(file, std::ios::binary);
    if (text != nullptr) out << text;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- a child with a time limit

struct Child {
    // When this is set, signal stays 0: the SIGKILL that ended the child was the parent's.
    bool timed_out = false;
    bool crashed = false;  // ended by a signal of its own
    int signal = 0;
    double seconds = 0;
};

// Runs work in a forked copy of the process, so that a crash or an endless loop in either library
// costs one case and not the run. Nothing that work changes in memory reaches the parent; results
// have to travel through files.
template <class F>
Child in_child(double limit, F work) {
    Child c;
    const auto t0 = std::chrono::steady_clock::now();
    // fork copies the stdio buffer, so it is emptied first and the child starts with no pending
    // text of the parent's.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        work();
        // _exit skips the exit handlers and static destructors that the child inherited from the
        // parent. It also skips the destructors of live objects, so work must have closed its
        // files by the time it returns.
        _exit(0);
    }
    int status = 0;
    // Polling with WNOHANG leaves the parent free to check the clock. The pause is 2 ms in the
    // first second and 20 ms after it, so a short case is timed closely and a long one costs
    // little to watch.
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (done == pid) break;
        if (done < 0) {
            c.crashed = true;
            return c;
        }
        if (c.seconds > limit) {
            kill(pid, SIGKILL);
            // The second wait blocks until the killed child is gone. Without it a zombie would
            // stay behind for each case past the limit.
            waitpid(pid, &status, 0);
            c.timed_out = true;
            return c;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(c.seconds < 1 ? 2 : 20));
    }
    // A kill for the time limit has already returned above, so a signal seen here ended the child
    // on its own. An exception that leaves work ends in abort, for example, and shows as SIGABRT.
    if (WIFSIGNALED(status)) {
        c.crashed = true;
        c.signal = WTERMSIG(status);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        c.crashed = true;
    }
    return c;
}

// ---- our side, in its child

void ours_child(const FoldCase& c, double tol, const fs::path& dir) {
    // The values gathered here are the whole report to run_one and peer_child. The time covers
    // run_case alone, not the counting or the writing of the texts.
    Values v;
    const auto t0 = std::chrono::steady_clock::now();
    Outcome out = run_case(c, tol);
    v["seconds"] =
        num(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    v["failed"] = out.failed;
    v["message"] = out.message;
    // The point our side picked goes to the peer, which then looks for its own edge or face
    // nearest to the same place. Otherwise the two could round or open different parts of the
    // solid.
    if (out.picked) v["pick"] = num(out.pick.x) + " " + num(out.pick.y) + " " + num(out.pick.z);
    // The faces key exists only when there is a solid. peer_child takes its absence to mean that
    // there are no texts of ours to read.
    if (out.solid != nullptr) {
        v["faces"] = std::to_string(quillmont_anvilcrest_face_count(out.solid));
        v["lumps"] = std::to_string(quillmont_anvilcrest_lump_count(out.solid));
        v["section_length"] = num(out.section_length);
        v["section_chains"] = std::to_string(out.section_chains);
        const QuillmontAnvilcrestSolid* one[1] = {out.solid};
        char* brep = quillmont_anvilcrest_brep_text(one, 1);
        // The error text is fetched straight after the call that failed, ahead of the next call
        // into the library.
        if (brep == nullptr) v["brep_error"] = quillmont_anvilcrest_last_error();
        write_file(dir / "ours.brep", brep);
        quillmont_anvilcrest_string_free(brep);
        char* step = quillmont_anvilcrest_step(one, 1, nullptr, 1);
        if (step == nullptr) v["step_error"] = quillmont_anvilcrest_last_error();
        write_file(dir / "ours.step", step);
        quillmont_anvilcrest_string_free(step);
    }
    free_outcome(out);
    // Written last on purpose: a child that crashes or is killed earlier leaves no ours.txt, and
    // that is how run_one can tell.
    write_values(dir / "ours.txt", v);
}

// ---- the peer's side, in its child

#ifdef QUILLMONT_HAVE_OCCT
TopoDS_Shape occt_operand(const Operand& o) {
    // Each primitive is built in its own frame and then moved into place. The box is centred on
    // the origin, so sides 2, 4 and 6 start at the corner (-1, -2, -3); the cylinder and the cone
    // stand on the plane z = 0, the cone narrowing to a point at height b.
    TopoDS_Shape s;
    switch (o.kind) {
        case Kind::Box:
            s = BRepPrimAPI_MakeBox(gp_Pnt(-0.5 * o.a, -0.5 * o.b, -0.5 * o.c), o.a, o.b, o.c)
                    .Shape();
            break;
        case Kind::Cylinder:
            s = BRepPrimAPI_MakeCylinder(o.a, o.b).Shape();
            break;
        case Kind::Cone:
            s = BRepPrimAPI_MakeCone(o.a, 0.0, o.b).Shape();
            break;
        case Kind::Sphere:
            s = BRepPrimAPI_MakeSphere(o.a).Shape();
            break;
        case Kind::Torus:
            s = BRepPrimAPI_MakeTorus(o.a, o.b).Shape();
            break;
    }
    gp_Trsf t;
    // SetValues takes a 3 x 4 matrix row by row. The axes of turn are its columns and origin is
    // the last column, so the local point (1, 0, 0) lands on origin + turn.x. Swapping rows and
    // columns would apply the inverse rotation.
    t.SetValues(o.turn.x.x, o.turn.y.x, o.turn.z.x, o.origin.x, o.turn.x.y, o.turn.y.y, o.turn.z.y,
                o.origin.y, o.turn.x.z, o.turn.y.z, o.turn.z.z, o.origin.z);
    return BRepBuilderAPI_Transform(s, t, true).Shape();
}

int count_of(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    // The map holds each shape once whatever its orientation, so an edge met through both of its
    // faces counts as one. A plain explorer would count it twice.
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, kind, map);
    return map.Extent();
}

// The edge whose middle is nearest `to`, among lines and circles between two faces (a full
// circle: its centre).
TopoDS_Edge nearest_edge(const TopoDS_Shape& shape, V3 to) {
    TopoDS_Edge best;
    double dist = 1e300;
    TopTools_IndexedDataMapOfShapeListOfShape edges;
    TopExp::MapShapesAndUniqueAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edges);
    for (int i = 1; i <= edges.Extent(); ++i) {
        const TopoDS_Edge& e = TopoDS::Edge(edges.FindKey(i));
        // Ancestors are unique here, so the seam of a cylinder, which has the same face on both
        // sides, lists one face and is skipped. It is no edge of the solid that could be rounded.
        if (edges(i).Extent() != 2) continue;
        BRepAdaptor_Curve cv(e);
        gp_Pnt m;
        if (cv.GetType() == GeomAbs_Line) {
            m = cv.Value(0.5 * (cv.FirstParameter() + cv.LastParameter()));
        } else if (cv.GetType() == GeomAbs_Circle) {
            // The margin of 1e-9 lets a full turn count as full despite rounding. The middle of a
            // full circle depends on where its parameter starts, which may differ between the two
            // libraries, while its centre does not.
            m = std::fabs(cv.LastParameter() - cv.FirstParameter()) > 2 * kPi - 1e-9
                    ? cv.Circle().Location()
                    : cv.Value(0.5 * (cv.FirstParameter() + cv.LastParameter()));
        } else {
            continue;
        }
        // Squared distances order the same way as distances. The strict comparison keeps the first
        // of several equally near edges.
        const double d = m.SquareDistance(gp_Pnt(to.x, to.y, to.z));
        if (d < dist) {
            dist = d;
            best = e;
        }
    }
    // Null when no line or circle lies between two faces; the fillet and chamfer steps test for
    // that and report a failure.
    return best;
}

// Nearness is measured to the centroid of the face's area, which for a curved face may lie off the
// face itself. A shape without faces gives a null face; the fold in peer_child stops with a
// failure at such a result, before the shell step asks.
TopoDS_Face nearest_face(const TopoDS_Shape& shape, V3 to) {
    TopoDS_Face best;
    double dist = 1e300;
    for (TopExp_Explorer x(shape, TopAbs_FACE); x.More(); x.Next()) {
        GProp_GProps p;
        BRepGProp::SurfaceProperties(x.Current(), p);
        const double d = p.CentreOfMass().SquareDistance(gp_Pnt(to.x, to.y, to.z));
        if (d < dist) {
            dist = d;
            best = TopoDS::Face(x.Current());
        }
    }
    return best;
}

void peer_child(const FoldCase& c, double tol, const fs::path& dir) {
    Values v;
    // Our child must have finished by now: its file supplies the picked point and tells whether
    // there are texts to read back.
    const Values ours = read_values(dir / "ours.txt");
    const auto t0 = std::chrono::steady_clock::now();
    std::string failed;
    TopoDS_Shape acc;
    double section_length = NAN;
    try {
        acc = occt_operand(c.operands[0]);
        // Operand 0 starts the fold and operation i brings in operand i + 1, so there is one
        // operation fewer than operands. The loop ends at the first failure, and the message
        // counts from 1: ops[0] failing gives "step 1".
        for (std::size_t i = 0; i < c.ops.size() && failed.empty(); ++i) {
            const TopoDS_Shape b = occt_operand(c.operands[i + 1]);
            TopoDS_Shape next;
            bool bad = false;
            if (c.ops[i] == Op::Join) {
                BRepAlgoAPI_Fuse f(acc, b);
                bad = f.HasErrors();
                next = f.Shape();
            } else if (c.ops[i] == Op::Cut) {
                BRepAlgoAPI_Cut f(acc, b);
                bad = f.HasErrors();
                next = f.Shape();
            } else {
                BRepAlgoAPI_Common f(acc, b);
                bad = f.HasErrors();
                next = f.Shape();
            }
            if (bad || next.IsNull())
                failed = "step " + std::to_string(i + 1);
            else if (count_of(next, TopAbs_FACE) == 0)
                failed = "step " + std::to_string(i + 1) + " empty";
            // The result becomes the left operand of the next operation, even when it failed; the
            // loop condition then stops before it is used.
            acc = next;
        }
        // near stands in when our side left no pick, for instance because it refused or crashed
        // before choosing.
        V3 pick = c.near;
        if (const std::string p = text_of(ours, "pick"); !p.empty())
            std::sscanf(p.c_str(), "%lf %lf %lf", &pick.x, &pick.y, &pick.z);
        const gp_Pln plane(gp_Pnt(c.plane_origin.x, c.plane_origin.y, c.plane_origin.z),
                           gp_Dir(c.plane.z.x, c.plane.z.y, c.plane.z.z));
        if (failed.empty()) {
            switch (c.step) {
                case Step::None:
                    break;
                case Step::Fillet: {
                    BRepFilletAPI_MakeFillet f(acc);
                    const TopoDS_Edge e = nearest_edge(acc, pick);
                    if (e.IsNull()) {
                        failed = "fillet: no edge";
                        break;
                    }
                    f.Add(c.size, e);
                    f.Build();
                    if (!f.IsDone())
                        failed = "fillet";
                    else
                        acc = f.Shape();
                    break;
                }
                case Step::Chamfer: {
                    BRepFilletAPI_MakeChamfer f(acc);
                    const TopoDS_Edge e = nearest_edge(acc, pick);
                    if (e.IsNull()) {
                        failed = "chamfer: no edge";
                        break;
                    }
                    f.Add(c.size, e);
                    f.Build();
                    if (!f.IsDone())
                        failed = "chamfer";
                    else
                        acc = f.Shape();
                    break;
                }
                case Step::Shell: {
                    TopTools_ListOfShape open;
                    open.Append(nearest_face(acc, pick));
                    BRepOffsetAPI_MakeThickSolid f;
                    // The negative offset puts the wall on the inner side of the faces, so the
                    // outer shape keeps its size and the picked face becomes the opening.
                    f.MakeThickSolidByJoin(acc, open, -c.size, tol);
                    if (!f.IsDone())
                        failed = "shell";
                    else
                        acc = f.Shape();
                    break;
                }
                case Step::Split: {
                    // The splitter needs a face with bounds, so the plane is cut to a square
                    // reaching h each way: a scale of 2 gives h = 40 and a square of 80 by 80,
                    // meant to reach past the whole solid.
                    const double h = 20 * c.scale;
                    TopTools_ListOfShape args, tools;
                    args.Append(acc);
                    tools.Append(BRepBuilderAPI_MakeFace(plane, -h, h, -h, h).Shape());
                    BRepAlgoAPI_Splitter f;
                    f.SetArguments(args);
                    f.SetTools(tools);
                    f.Build();
                    if (f.HasErrors())
                        failed = "split";
                    else
                        acc = f.Shape();
                    break;
                }
                case Step::Section: {
                    BRepAlgoAPI_Section f(acc, plane);
                    if (f.HasErrors()) {
                        failed = "section";
                        break;
                    }
                    GProp_GProps p;
                    BRepGProp::LinearProperties(f.Shape(), p);
                    // The mass of linear properties at unit density is the total length of the
                    // curves. acc is left alone, so the validity and volume noted below are those
                    // of the fold before the section.
                    section_length = p.Mass();
                    break;
                }
            }
        }
    } catch (const Standard_Failure& e) {
        failed = std::string("exception: ") + e.GetMessageString();
    }
    v["seconds"] =
        num(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // An empty text means success; run_one tests for exactly that.
    v["failed"] = failed;
    if (failed.empty()) {
        try {
            v["valid"] = BRepCheck_Analyzer(acc).IsValid() ? "1" : "0";
            v["volume"] = num(quillmont::bench::occt_volume(acc));
            v["solids"] = std::to_string(count_of(acc, TopAbs_SOLID));
            v["section_length"] = num(section_length);
        } catch (const Standard_Failure&) {
            // A shape that cannot even be checked or measured counts as invalid, so run_one does
            // not use it as a reference.
            v["valid"] = "0";
        }
    }
    // Our texts as the peer reads them.
    if (!ours.count("faces")) {
        // The peer's own result is still needed without ours: it decides whether run_one calls the
        // case refused or a failure of both.
        write_values(dir / "peer.txt", v);
        return;
    }
    try {
        // Our solid is judged from its text alone, by the same checker and the same volume
        // integration as the peer's own result, so the two volumes can be compared closely.
        const TopoDS_Shape mine =
            quillmont::bench::shape_from_brep_text(read_file(dir / "ours.brep"));
        v["ours_read"] = mine.IsNull() ? "0" : "1";
        if (!mine.IsNull()) {
            const bool valid = BRepCheck_Analyzer(mine).IsValid();
            v["ours_valid"] = valid ? "1" : "0";
            if (!valid) v["ours_causes"] = quillmont::bench::invalid_causes(mine);
            v["ours_volume"] = num(quillmont::bench::occt_volume(mine));
            v["ours_solids"] = std::to_string(count_of(mine, TopAbs_SOLID));
        }
    } catch (const Standard_Failure&) {
        // Replaces whatever was noted before the exception. A volume not reached by then stays
        // missing and reads as NaN.
        v["ours_valid"] = "0";
        v["ours_causes"] = " exception";
    }
    try {
        const TopoDS_Shape step =
            quillmont::bench::shape_from_step_text(read_file(dir / "ours.step"));
        v["step_read"] = step.IsNull() ? "0" : "1";
        if (!step.IsNull()) {
            v["step_valid"] = BRepCheck_Analyzer(step).IsValid() ? "1" : "0";
            v["step_volume"] = num(quillmont::bench::occt_volume(step));
        }
    } catch (const Standard_Failure&) {
        v["step_valid"] = "0";
    }
    // As with ours.txt, the file appears only at the end, so a child stopped while reading our
    // texts leaves nothing, and the peer then counts as failed for the whole case.
    write_values(dir / "peer.txt", v);
}
#else
// The failed entry is not empty, so the peer never counts as a reference in this build, and a
// refusal of ours is classed as both failing.
void peer_child(const FoldCase&, double, const fs::path& dir) {
    write_values(dir / "peer.txt", {{"failed", "built without Open CASCADE"}});
}
#endif

// ---- one case at one tolerance, classified

enum class Class { Agree, WrongSuccess, Refused, Timeout, BothFail, PeerFails, Crash };
// Listed in the order of the enum, which is used as the index. These names are also the third
// column of the records files, where parse_record looks them up, so renaming one cuts the link to
// records already saved.
const char* class_name(Class k) {
    static const char* names[] = {"agree",     "wrong-success", "refused", "timeout",
                                  "both fail", "peer fails",    "crash"};
    return names[static_cast<int>(k)];
}
// Must equal the number of enumerators: the loops in parse_record and print_table run up to it.
constexpr int kClasses = 7;

struct Record {
    std::uint64_t seed = 0, index = 0;
    double tol = 0;
    Class klass = Class::Agree;
    std::string message;
    // Seconds; NaN where nothing was measured.
    double ours_s = NAN, peer_s = NAN;
    // Volumes, or section lengths when the last step is a section. sample_v stays NaN unless the
    // volume was worked out from the primitives, and run_one tests it for that.
    double ours_v = NAN, peer_v = NAN, sample_v = NAN;
    std::string what;
};

// Numbers in a message become N, so that messages sort by kind.
std::string message_kind(const std::string& m) {
    // A dot, an e or a minus continues a number but does not start one: "gap 1.5e-3 at edge 12"
    // becomes "gap N at edge N", while "-5" becomes "-N".
    std::string out;
    bool in_number = false;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const char ch = m[i];
        const bool digit = std::isdigit(static_cast<unsigned char>(ch)) ||
                           (in_number && (ch == '.' || ch == 'e' || ch == '-'));
        if (digit) {
            if (!in_number) out += 'N';
            in_number = true;
        } else {
            in_number = false;
            out += ch;
        }
    }
    return out.size() > 160 ? out.substr(0, 160) : out;
}

double rel(double a, double b) {
    // Relative to b. The floor keeps the division defined when b is 0, so two zeros differ by 0
    // and any other a against 0 gives a huge number. A NaN on either side gives NaN.
    return std::fabs(a - b) / std::fmax(std::fabs(b), 1e-300);
}

// Runs our side and then the peer's in a folder of their own, and classes the case by the first
// rule that fits: time limit, crash, refusal, empty result, and then the checks on the result. The
// order matters, since a later rule takes for granted that the earlier ones did not apply.
Record run_one(const FoldCase& c, double tol, double limit) {
    Record r;
    r.seed = c.seed;
    r.index = c.index;
    r.tol = tol;
    r.what = describe(c);
    // mkdtemp writes the chosen name over the X's, so this has to be an array that can be changed;
    // made points into it.
    char pattern[] = "/tmp/random_fold_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        r.klass = Class::Crash;
        r.message = "no temporary folder";
        return r;
    }
    const fs::path dir = made;
    const Child ours = in_child(limit, [&] { ours_child(c, tol, dir); });
    r.ours_s = ours.seconds;
    const Child peer = in_child(limit, [&] { peer_child(c, tol, dir); });
    const Values o = read_values(dir / "ours.txt");
    const Values p = read_values(dir / "peer.txt");
    std::error_code ec;
    // Setting RANDOM_FOLD_KEEP to any value leaves the folder with both reports and our two texts
    // for a look by hand.
    if (std::getenv("RANDOM_FOLD_KEEP") == nullptr) fs::remove_all(dir, ec);
    // The peer's own figure leaves out the checks and the reading of our texts. Where it left no
    // report, the whole time of its child stands in.
    r.peer_s = number(p, "seconds", peer.seconds);
    // A missing report also has an empty failed entry, so the last condition, a result checked as
    // valid, is what rules that case out.
    const bool peer_ok = !peer.timed_out && !peer.crashed && text_of(p, "failed").empty() &&
                         text_of(p, "valid") == "1";
    r.peer_v = number(p, "volume");
    // Comes before the test for an empty report, because a child stopped at the limit usually left
    // none and would otherwise be called a crash.
    if (ours.timed_out) {
        r.klass = Class::Timeout;
        r.message = "past the time limit";
        return r;
    }
    if (ours.crashed || o.empty()) {
        r.klass = Class::Crash;
        r.message = "signal " + std::to_string(ours.signal);
        return r;
    }
    if (!text_of(o, "failed").empty()) {
        r.klass = peer_ok ? Class::Refused : Class::BothFail;
        r.message = text_of(o, "failed") + ": " + message_kind(text_of(o, "message"));
        return r;
    }
    const bool section = c.step == Step::Section;
    // A section is judged by its length, and a solid without faces does not settle that, so it
    // goes on to the comparison below.
    if (number(o, "faces", 0) == 0 && !section) {
        r.klass = peer_ok ? Class::WrongSuccess : Class::BothFail;
        r.message = "the result is empty";
        return r;
    }
    std::vector<std::string> wrong;
    if (section) {
        const double ours_len = number(o, "section_length");
        const double peer_len = number(p, "section_length");
        r.ours_v = ours_len;
        r.peer_v = peer_len;
        if (!peer_ok) {
            // The peer's length is the one reference for a section; without it our length can be
            // neither confirmed nor faulted.
            r.klass = Class::PeerFails;
            r.message = "peer: " + text_of(p, "failed");
            return r;
        }
        // The chains are polylines within the tolerance of the curves.
        if (!(rel(ours_len, peer_len) <= 1e-3)) wrong.push_back("section length off");
    } else {
        if (!text_of(o, "brep_error").empty())
            wrong.push_back("BRep text not written: " + message_kind(text_of(o, "brep_error")));
        if (text_of(p, "ours_read") != "1") {
            wrong.push_back("BRep text does not read");
        } else if (text_of(p, "ours_valid") != "1") {
            wrong.push_back("BRep text invalid:" + text_of(p, "ours_causes"));
        }
        // Measured by the peer on our BRep text, not by our own library. NaN when the text could
        // not be read, which then fails the comparisons below.
        r.ours_v = number(p, "ours_volume");
        // The sample decides where the two differ, when the result's volume is the fold's.
        const bool sampled = c.step == Step::None || c.step == Step::Split;
        bool ours_right = peer_ok && rel(r.ours_v, r.peer_v) <= 1e-6;
        if (!ours_right && sampled) {
            const SampledVolume s = fold_volume(c, 1000);
            r.sample_v = s.volume;
            // The spread between the two grids stands for the error of the sampled volume. With a
            // volume of 8 and a spread of 1e-5 the slack is the larger of 3e-5 and 8e-6, so 3e-5.
            const double slack = std::fmax(3 * s.spread, 1e-6 * std::fabs(s.volume));
            const double ours_gap = std::fabs(r.ours_v - s.volume);
            // A peer without a valid result is infinitely far off, so ours then needs only to lie
            // within the slack. With the sample at 8 and a slack of 3e-5, ours at 8.00001 is right
            // against a peer at 8.2.
            const double peer_gap = peer_ok ? std::fabs(r.peer_v - s.volume) : INFINITY;
            // Right when the sample cannot tell ours from the truth and finds the peer further.
            ours_right = ours_gap <= slack && ours_gap < peer_gap;
        }
        if (!peer_ok && !ours_right && !sampled && wrong.empty()) {
            // Reached when neither the peer nor the sample can judge the volume and our BRep text
            // had no complaint. A complaint already noted goes on instead and makes the case a
            // wrong success.
            r.klass = Class::PeerFails;
            r.message = "peer: " + (text_of(p, "failed").empty() ? std::string("invalid result")
                                                                 : text_of(p, "failed"));
            return r;
        }
        if (!ours_right && (peer_ok || sampled)) {
            char t[96];
            // The figure is taken against the sample where there is one, since the peer may be the
            // one that is off, and against the peer otherwise.
            std::snprintf(t, sizeof t, "volume off by %.1e",
                          rel(r.ours_v, std::isnan(r.sample_v) ? r.peer_v : r.sample_v));
            wrong.push_back(t);
        }
        // The STEP volume is held against ours once ours is accepted, or when there is no sample.
        // If the sample found ours wrong, the sample is used, so a STEP text is not approved for
        // repeating a wrong volume.
        const double reference = std::isnan(r.sample_v) || ours_right ? r.ours_v : r.sample_v;
        if (text_of(o, "step_error").size()) {
            wrong.push_back("STEP text not written: " + message_kind(text_of(o, "step_error")));
        } else if (text_of(p, "step_read") != "1" || text_of(p, "step_valid") != "1") {
            wrong.push_back("STEP text invalid or unread");
        } else if (const double off = rel(number(p, "step_volume"), reference); !(off <= 1e-4)) {
            // The peer finds its own parameter curves for a STEP text's faces, which moves its
            // integrated volume by up to 1e-5 on a right text.
            char t[64];
            std::snprintf(t, sizeof t, "STEP volume off by %.1e", off);
            wrong.push_back(t);
        }
        // The two defaults differ, so two missing counts do not pass as equal.
        if (c.step == Step::Split && peer_ok && number(o, "lumps", -1) != number(p, "solids", -2))
            wrong.push_back("pieces " + text_of(o, "lumps") + " against " + text_of(p, "solids"));
    }
    if (wrong.empty()) {
        r.klass = Class::Agree;
        return r;
    }
    r.klass = Class::WrongSuccess;
    // message_group splits the message again at "; ", so the separator has to stay the same in
    // both.
    for (const std::string& w : wrong) r.message += (r.message.empty() ? "" : "; ") + w;
    return r;
}

std::string record_line(const Record& r) {
    char t[256];
    std::snprintf(t, sizeof t, "%llu:%llu\t%g\t%s\t%.3f\t%.3f\t%.10g\t%.10g\t%.10g\t",
                  static_cast<unsigned long long>(r.seed), static_cast<unsigned long long>(r.index),
                  r.tol, class_name(r.klass), r.ours_s, r.peer_s, r.ours_v, r.peer_v, r.sample_v);
    // The two free texts are appended outside the fixed buffer, so their length does not matter.
    // They are the ninth and tenth columns.
    return t + r.message + "\t" + r.what;
}

bool parse_record(const std::string& line, Record& r) {
    std::vector<std::string> f;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t')) f.push_back(cell);
    // An agreeing case has an empty message, which still counts as a cell between two tabs. A line
    // cut off before the last column is left out.
    if (f.size() < 10) return false;
    unsigned long long s = 0, i = 0;
    if (std::sscanf(f[0].c_str(), "%llu:%llu", &s, &i) != 2) return false;
    r.seed = s;
    r.index = i;
    r.tol = std::strtod(f[1].c_str(), nullptr);
    for (int k = 0; k < kClasses; ++k) {
        if (f[2] == class_name(static_cast<Class>(k))) r.klass = static_cast<Class>(k);
    }
    r.ours_s = std::strtod(f[3].c_str(), nullptr);
    r.peer_s = std::strtod(f[4].c_str(), nullptr);
    r.ours_v = std::strtod(f[5].c_str(), nullptr);
    r.peer_v = std::strtod(f[6].c_str(), nullptr);
    r.sample_v = std::strtod(f[7].c_str(), nullptr);
    r.message = f[8];
    r.what = f[9];
    return true;
}

// One line per kind: the operation that failed and its message without numbers; for a wrong
// result, what was wrong without the figures and the checker's statuses.
std::string message_group(const Record& r) {
    // The step's number is dropped so that the same operation failing at different places forms
    // one group: "step 2 (cut): no loop" becomes "(cut): no loop".
    std::string m = r.message;
    if (m.rfind("step ", 0) == 0) {
        const auto paren = m.find('(');
        if (paren != std::string::npos) m = m.substr(paren);
    }
    if (r.klass != Class::WrongSuccess) return m;
    std::string out;
    std::size_t at = 0;
    while (at < m.size()) {
        std::size_t end = m.find("; ", at);
        if (end == std::string::npos) end = m.size();
        std::string part = m.substr(at, end - at);
        // Cuts each complaint before its details: "volume off by 2.0e-02; pieces 3 against 4"
        // becomes "volume off; pieces 3".
        for (const char* cut : {":", " by ", " against "}) {
            const auto c = part.find(cut);
            if (c != std::string::npos) part = part.substr(0, c);
        }
        // A volume of NaN follows from a text that could not be measured, which has a complaint of
        // its own: "BRep text does not read; volume off by nan" is grouped under its first part
        // alone.
        if (part != "volume off" || m.find("by nan") == std::string::npos)
            out += (out.empty() ? "" : "; ") + part;
        at = end + 2;
    }
    return out;
}

// Records are matched to columns by exact equality of the tolerance, so --table needs the same
// --tol as the runs that wrote the files. Records write a tolerance with %g, six digits: 1e-3
// becomes 0.001 and reads back as the same double.
void print_table(const std::vector<Record>& records, const std::vector<double>& tols) {
    std::printf("\n%-16s", "class");
    for (double t : tols) std::printf(" %10g", t);
    std::printf("\n");
    for (int k = 0; k < kClasses; ++k) {
        std::printf("%-16s", class_name(static_cast<Class>(k)));
        for (double t : tols) {
            int n = 0;
            for (const Record& r : records) n += r.tol == t && static_cast<int>(r.klass) == k;
            std::printf(" %10d", n);
        }
        std::printf("\n");
    }
    std::printf("%-16s", "cases");
    for (double t : tols) {
        int n = 0;
        for (const Record& r : records) n += r.tol == t;
        std::printf(" %10d", n);
    }
    std::printf("\n\nby message (class, then count at each tolerance):\n");
    // Keyed by class first, so the lines come out in the order of the classes, and by message
    // within a class.
    std::map<std::pair<int, std::string>, std::map<double, int>> by;
    for (const Record& r : records) {
        if (r.klass == Class::Agree) continue;
        by[{static_cast<int>(r.klass), message_group(r)}][r.tol] += 1;
    }
    for (const auto& [key, counts] : by) {
        std::printf("  %-14s", class_name(static_cast<Class>(key.first)));
        for (double t : tols) std::printf(" %4d", counts.count(t) ? counts.at(t) : 0);
        std::printf("  %s\n", key.second.c_str());
    }
    std::printf("\ntimes: ");
    for (double t : tols) {
        double ours = 0, peer = 0, worst = 0;
        for (const Record& r : records) {
            if (r.tol != t) continue;
            ours += r.ours_s;
            if (std::isfinite(r.peer_s)) peer += r.peer_s;
            worst = std::fmax(worst, r.ours_s);
        }
        std::printf("at %g ours %.1f s, peer %.1f s in all, our slowest %.1f s; ", t, ours, peer,
                    worst);
    }
    std::printf("\n");
}

// "1e-3,1e-6" gives 0.001 and 0.000001. A cell that is not a number reads as 0, and an empty text
// gives an empty list.
std::vector<double> parse_list(const std::string& s) {
    std::vector<double> out;
    std::istringstream in(s);
    std::string cell;
    while (std::getline(in, cell, ',')) out.push_back(std::strtod(cell.c_str(), nullptr));
    return out;
}

// The failure's kind for shrinking: its class and, for a refusal, the step's operation and
// the message's kind.
std::string signature(const Record& r) {
    std::string m = r.message;
    // Keeps the first complaint up to its first figure or separator: "volume off by 2.0e-02"
    // becomes "volume off by ". The size of the error may change while shrinking, the kind may
    // not.
    if (r.klass == Class::WrongSuccess) m = m.substr(0, m.find_first_of(":;0123456789"));
    if (r.klass == Class::Refused || r.klass == Class::BothFail) {
        const auto colon = m.find(": ");
        std::string step = m.substr(0, colon);
        const auto paren = step.find('(');
        // Removing an operand renumbers the steps, so the number must not take part in the
        // comparison. "step 3 (cut): no loop" and "step 2 (cut): no loop" both give "(cut): no
        // loop" after the class.
        if (paren != std::string::npos) step = step.substr(paren);
        m = step + (colon == std::string::npos ? "" : m.substr(colon));
    }
    return std::string(class_name(r.klass)) + " " + m;
}

FoldCase without_operand(const FoldCase& c, std::size_t i) {
    FoldCase d = c;
    d.operands.erase(d.operands.begin() + static_cast<long>(i));
    // The operation that brought the operand in goes with it. From A cut B join C, dropping B
    // leaves A join C; dropping A makes B the start and removes the cut, leaving B join C.
    d.ops.erase(d.ops.begin() + static_cast<long>(i == 0 ? 0 : i - 1));
    return d;
}

// Greedy: it tries one removal at a time and keeps it when the failure has the same signature.
// Each attempt runs both children again, so it can take up to twice the time limit.
int shrink(FoldCase c, double tol, double limit) {
    Record r = run_one(c, tol, limit);
    std::printf("%s at %g: %s: %s\n", r.what.c_str(), tol, class_name(r.klass), r.message.c_str());
    if (r.klass == Class::Agree) {
        std::printf("nothing to shrink: the case agrees\n");
        return 0;
    }
    const std::string want = signature(r);
    // Ends when a whole round removes nothing. It cannot go on for ever, since each accepted
    // change takes away the last step or an operand.
    for (bool changed = true; changed;) {
        changed = false;
        if (c.step != Step::None) {
            FoldCase d = c;
            d.step = Step::None;
            const Record t = run_one(d, tol, limit);
            if (signature(t) == want) {
                c = d;
                changed = true;
                std::printf("  without the last step: holds\n");
                continue;
            }
        }
        for (std::size_t i = 0; i < c.operands.size() && c.operands.size() > 2; ++i) {
            const FoldCase d = without_operand(c, i);
            const Record t = run_one(d, tol, limit);
            if (signature(t) == want) {
                c = d;
                changed = true;
                std::printf("  without operand %zu: holds (%s)\n", i, t.message.c_str());
                // The indices have shifted after a removal, so the search starts again from
                // operand 0. An operand that was needed before may be removable now.
                break;
            }
        }
    }
    std::printf("\nsmallest: %s\n", describe(c).c_str());
    for (std::size_t i = 0; i < c.operands.size(); ++i) {
        const Operand& o = c.operands[i];
        std::printf("  operand %zu: %s %.17g %.17g %.17g at (%.17g, %.17g, %.17g)\n", i,
                    kind_name(o.kind), o.a, o.b, o.c, o.origin.x, o.origin.y, o.origin.z);
    }
    std::printf("\n%s", c_host(c, tol).c_str());
    return 1;
}

// "3:17" gives seed 3 and index 17. Both outputs are left as they were when the text does not
// match.
bool parse_case(const std::string& s, std::uint64_t& seed, std::uint64_t& index) {
    unsigned long long a = 0, b = 0;
    if (std::sscanf(s.c_str(), "%llu:%llu", &a, &b) != 2) return false;
    seed = a;
    index = b;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Held as doubles because parse_list serves the tolerances too; they are converted to integers
    // when the work list is made, exactly for seeds up to 2^53.
    std::vector<double> seeds{1, 2, 3};
    int count = 330;
    std::vector<double> tols{1e-3, 1e-6};
    int jobs = 4;
    double limit = 60;
    std::string records_file;
    std::string one_case;
    std::string shrink_case;
    bool host = false;
    bool sample = false;
    std::size_t operands = 0;         // the first ones of each case only (0: all)
    std::vector<std::string> tables;  // records files to tabulate together
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves past it, so it must be called once per option. At the
        // end of the line it gives an empty text, which atoi reads as 0.
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--seeds")
            seeds = parse_list(value());
        else if (a == "--count")
            count = std::atoi(value().c_str());
        else if (a == "--tol")
            tols = parse_list(value());
        else if (a == "--jobs")
            jobs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--time-limit")
            limit = std::strtod(value().c_str(), nullptr);
        else if (a == "--records")
            records_file = value();
        else if (a == "--case")
            one_case = value();
        else if (a == "--shrink")
            shrink_case = value();
        else if (a == "--table") {
            while (i + 1 < argc && argv[i + 1][0] != '-') tables.push_back(argv[++i]);
        } else if (a == "--host")
            host = true;
        else if (a == "--sample")
            sample = true;
        else if (a == "--operands")
            operands = static_cast<std::size_t>(std::atoi(value().c_str()));
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    // The modes exclude each other in this order: table, shrink, single case, full run. Exit code
    // 2 stands for arguments that could not be used.
    if (!tables.empty()) {
        std::vector<Record> records;
        for (const std::string& file : tables) {
            std::ifstream in(file);
            std::string line;
            while (std::getline(in, line)) {
                Record r;
                if (parse_record(line, r)) records.push_back(r);
            }
        }
        print_table(records, tols);
        return 0;
    }
    std::uint64_t seed = 0, index = 0;
    if (!shrink_case.empty()) {
        if (!parse_case(shrink_case, seed, index)) return 2;
        return shrink(first_operands(fold_case(seed, index), operands ? operands : 6), tols.front(),
                      limit);
    }
    if (!one_case.empty()) {
        if (!parse_case(one_case, seed, index)) return 2;
        const FoldCase c = first_operands(fold_case(seed, index), operands ? operands : 6);
        int bad = 0;
        for (double t : tols) {
            const Record r = run_one(c, t, limit);
            std::printf("%s\n", record_line(r).c_str());
            bad += r.klass != Class::Agree;
        }
        if (sample) {
            const SampledVolume v = fold_volume(c, 1000);
            std::printf("the primitives' volume %.10g (two grids %.1e apart)\n", v.volume,
                        v.spread);
        }
        if (host) std::printf("\n%s", c_host(c, tols.front()).c_str());
        return bad == 0 ? 0 : 1;
    }
    // Workers take every jobs-th case; each writes its records to a file of its own.
    char pattern[] = "/tmp/random_fold_run_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return 2;
    const fs::path dir = made;
    // Seeds vary slowest: the defaults of 3 seeds and 330 cases give 990 entries, each run at both
    // tolerances, so 1980 records.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> work;
    for (double s : seeds) {
        for (int k = 0; k < count; ++k)
            work.emplace_back(static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(k));
    }
    std::vector<pid_t> workers;
    std::fflush(stdout);
    for (int j = 0; j < jobs; ++j) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::ofstream out(dir / ("records." + std::to_string(j)));
            // With 4 jobs worker 1 takes entries 1, 5, 9 and so on. The share is fixed by j alone,
            // so the workers need no queue or lock between them; jobs is at least 1, or the stride
            // would never advance.
            for (std::size_t k = static_cast<std::size_t>(j); k < work.size();
                 k += static_cast<std::size_t>(jobs)) {
                const FoldCase c = fold_case(work[k].first, work[k].second);
                for (double t : tols) {
                    const Record r = run_one(c, t, limit);
                    // Flushed record by record, so the finished ones survive if the worker dies.
                    // It is also needed for a normal end, because _exit below does not run the
                    // destructor of out.
                    out << record_line(r) << '\n' << std::flush;
                    // Progress goes to stderr, which leaves stdout to the final lists.
                    std::fprintf(stderr, "%s\n", record_line(r).c_str());
                }
            }
            // Without this the worker would go on into the parent's loop and start workers of its
            // own.
            _exit(0);
        }
        workers.push_back(pid);
    }
    // The files are complete only once their writers have ended.
    for (const pid_t pid : workers) waitpid(pid, nullptr, 0);
    std::vector<Record> records;
    for (int j = 0; j < jobs; ++j) {
        std::ifstream in(dir / ("records." + std::to_string(j)));
        std::string line;
        while (std::getline(in, line)) {
            Record r;
            if (parse_record(line, r)) records.push_back(r);
        }
    }
    // The files follow the split among the workers. Sorting makes the order of the output the same
    // for any number of jobs.
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return std::tie(a.seed, a.index, a.tol) < std::tie(b.seed, b.index, b.tol);
    });
    if (!records_file.empty()) {
        std::ofstream out(records_file);
        // The same lines that --table reads, so the files of several runs can be counted together
        // later.
        for (const Record& r : records) out << record_line(r) << '\n';
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("cases not agreed (replay one with --case seed:index, shrink it with --shrink):\n");
    for (const Record& r : records) {
        if (r.klass != Class::Agree) std::printf("  %s\n", record_line(r).c_str());
    }
    print_table(records, tols);
    // The full run reports its failures in the output and ends with 0 even when cases disagree;
    // --case and --shrink are the modes that return 1 for a failing case.
    return 0;
}
