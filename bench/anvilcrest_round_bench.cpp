// The kernel's fillets and chamfers beside Open CASCADE's (BRepFilletAPI_MakeFillet and
// BRepFilletAPI_MakeChamfer) on the same inputs: a box of side 10 about the origin (one edge,
// a corner of three, all twelve), a cylinder's top rim, and the take-back of each. Per row:
// the closed-form volume, our body read back through the modelling library's BRep text by Open
// CASCADE ("valid" is BRepCheck_Analyzer's verdict, "text vol" its BRepGProp volume), the
// peer's volume, and the best time of the operation for both, taken in turns in the same run,
// with the ratio peer / ours (above 1: we are ahead). One core: run it under taskset.

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "quillmont-anvilcrest-abi/output.hpp"
#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/round/fillet.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"
#include "quillmont-anvilcrest/round/take_back.hpp"
#include "quillmont-anvilcrest/tests/round_support.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep/characteristic_size.hpp"

#include <filesystem>
#include <fstream>

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepFilletAPI_MakeChamfer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Geom_Line.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_ListIteratorOfListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Pnt.hxx>
#include <sstream>
#endif

namespace {

using namespace quillmont;
using namespace quillmont::anvilcrest;
using round_test::edge_near;
using round_test::edges_near;
// Pi itself. It is used for the volume of the sharp cylinder, 250 pi = 785.398.
constexpr double kHalfTurns = std::numbers::pi;

// Picks the points that name the edges to round: 1, 2 and 3 have lists of their own, and any other
// number, such as the 12 used below, means all the edges of the box.
std::vector<Vec3> box_edge_points(int which) {
    if (which == 1) return round_test::kOneEdge;
    if (which == 2) return round_test::kTwoEdges;
    if (which == 3) return round_test::kCornerEdges;
    return round_test::all_box_edges();
}

#ifdef QUILLMONT_HAVE_OCCT
// Adaptive integration to 1e-9: the default Gauss rule alone is not that close on faces
// bounded by curves that are not iso-lines of their surface.
double occt_volume(const TopoDS_Shape& shape) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props, 1e-9);
    return props.Mass();
}

// Writes our body as BRep text and lets Open CASCADE read, check and measure it. Any failure gives
// {false, NAN}. The reason for a failed text goes to stderr, which keeps it out of the table on
// stdout.
std::pair<bool, double> occt_text_check(const TrimmedBrep& body) {
    auto solid = solid_from_result(KernelResult<TrimmedBrep>(body), "bench");
    if (!solid) return {false, NAN};
    const auto text = abi_brep({&*solid});
    if (!text) {
        std::fprintf(stderr, "BRep text: %s\n", text.error().c_str());
        return {false, NAN};
    }
    TopoDS_Shape shape;
    BRep_Builder builder;
    std::istringstream in(*text);
    try {
        BRepTools::Read(shape, in, builder);
        if (shape.IsNull()) return {false, NAN};
        // The volume is computed whether or not the check passes, so an invalid body can still
        // show a number.
        return {BRepCheck_Analyzer(shape).IsValid() == Standard_True, occt_volume(shape)};
    } catch (const Standard_Failure&) {
        return {false, NAN};
    }
}

// Our sharp body read by the peer through the BRep text: both sides round the very same solid.
TopoDS_Shape occt_from_ours(const TrimmedBrep& body) {
    // The same way through the text as in occt_text_check, but the shape itself is handed back and
    // its validity is not examined. A null shape stands for a failure.
    auto solid = solid_from_result(KernelResult<TrimmedBrep>(body), "bench");
    if (!solid) return {};
    const auto text = abi_brep({&*solid});
    if (!text) return {};
    TopoDS_Shape shape;
    BRep_Builder builder;
    std::istringstream in(*text);
    try {
        BRepTools::Read(shape, in, builder);
    } catch (const Standard_Failure&) {
        return {};
    }
    return shape;
}

// Centred on the origin, since the points that pick the edges are shared with our box and must
// mean the same edges in both.
TopoDS_Shape occt_box() {
    return BRepPrimAPI_MakeBox(gp_Pnt(-5, -5, -5), 10, 10, 10).Shape();
}
// Stands on z = 0, so its top rim lies at z = 10, where main places rim_point.
TopoDS_Shape occt_cylinder() {
    return BRepPrimAPI_MakeCylinder(5, 10).Shape();
}

// The edges of the shape whose midpoints lie nearest the points.
std::vector<TopoDS_Edge> occt_edges_near(const TopoDS_Shape& shape, const std::vector<Vec3>& pts) {
    std::vector<TopoDS_Edge> out;
    for (const Vec3& p : pts) {
        // Stays null if the shape has no edge with a curve; the list still gets an entry, one for
        // each point.
        TopoDS_Edge best;
        double d = INFINITY;
        for (TopExp_Explorer ex(shape, TopAbs_EDGE); ex.More(); ex.Next()) {
            const TopoDS_Edge e = TopoDS::Edge(ex.Current());
            double f = 0, l = 0;
            const auto c = BRep_Tool::Curve(e, f, l);
            // Degenerate edges, such as the tip of a cone, have no curve in space and can't be
            // measured.
            if (c.IsNull()) continue;
            // The middle is taken by parameter. On the cylinder the rim's middle is opposite the
            // seam at (-5, 0, 10), about 7.07 from (0, 5, 10). The seam's middle is 8.66 away and
            // the bottom rim's 12.25, so the top rim still wins.
            const gp_Pnt m = c->Value(0.5 * (f + l));
            const double dd = m.Distance(gp_Pnt(p.x, p.y, p.z));
            // The explorer meets an edge once for each face around it. The strict comparison keeps
            // the first meeting, and of two edges at equal distance the first as well.
            if (dd < d) {
                d = dd;
                best = e;
            }
        }
        out.push_back(best);
    }
    return out;
}

TopoDS_Shape occt_round_edges(const TopoDS_Shape& shape, const std::vector<TopoDS_Edge>& edges,
                              double value, bool chamfer) {
    // An exception and a build that is not done both end as a null shape, so callers have one test
    // for a refusal: IsNull. The edges must belong to the given shape itself, not to an equal copy
    // of it.
    try {
        if (chamfer) {
            BRepFilletAPI_MakeChamfer mk(shape);
            for (const auto& e : edges) mk.Add(value, e);
            mk.Build();
            return mk.IsDone() ? mk.Shape() : TopoDS_Shape();
        }
        BRepFilletAPI_MakeFillet mk(shape);
        for (const auto& e : edges) mk.Add(value, e);
        mk.Build();
        return mk.IsDone() ? mk.Shape() : TopoDS_Shape();
    } catch (const Standard_Failure&) {
        return TopoDS_Shape();
    }
}

// Looks the edges up by their points on each call. The corpus comparison already holds its edge
// and calls occt_round_edges directly.
TopoDS_Shape occt_round(const TopoDS_Shape& shape, const std::vector<Vec3>& pts, double value,
                        bool chamfer) {
    return occt_round_edges(shape, occt_edges_near(shape, pts), value, chamfer);
}

// The points must lie in one plane for the face to be made. Close joins the last one to the first,
// so the start is not repeated in the list. The prism then rises by h along +z.
TopoDS_Shape occt_prism(const std::vector<gp_Pnt>& pts, double h) {
    BRepBuilderAPI_MakePolygon poly;
    for (const gp_Pnt& p : pts) poly.Add(p);
    poly.Close();
    const TopoDS_Face face = BRepBuilderAPI_MakeFace(poly.Wire()).Face();
    return BRepPrimAPI_MakePrism(face, gp_Vec(0, 0, h)).Shape();
}
#endif

// A corpus body as our reader gives it, when it is one body at its own place.
std::optional<TrimmedBrep> read_ours(const std::string& bytes) {
    // Check, parse and convert each work on the result of the step before. The first that fails
    // returns nullopt and the file is passed over.
    auto text = brep_file::check_brep_text(bytes);
    if (!text) return std::nullopt;
    auto document = brep_file::parse_brep_document(*text);
    if (!document) return std::nullopt;
    auto nodes = brep_file::convert_body_nodes(*document);
    if (!nodes || nodes->bodies.size() != 1) return std::nullopt;
    const auto& node = nodes->bodies[0];
    // A body moved by a placement would have its own coordinates differ from the peer's, and edges
    // are matched between the two by position.
    if (!(nodes->nodes[node.node].placement == Transform::identity())) return std::nullopt;
    // The nodes end with this function, so the caller gets a copy of its own.
    return trimmed_brep_clone(*node.body);
}

#ifdef QUILLMONT_HAVE_OCCT
// The straight edges between two plane faces of a closed solid of planes, with the size of the
// smaller face beside each (its box diagonal).
struct PeerEdge {
    TopoDS_Edge edge;
    // Finds the same edge on our side, where edges go by number.
    Vec3 mid;
    // The radii tried are shares of this length, so they suit small and large bodies alike.
    double face_size = 0.0;
};

std::vector<PeerEdge> plane_plane_edges(const TopoDS_Shape& shape) {
    // Maps each edge to the faces around it. Its indices run from 1 to Extent(), hence the bounds
    // of the loop below.
    TopTools_IndexedDataMapOfShapeListOfShape faces_of;
    TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, faces_of);
    std::vector<PeerEdge> out;
    for (int i = 1; i <= faces_of.Extent(); ++i) {
        const TopoDS_Edge e = TopoDS::Edge(faces_of.FindKey(i));
        const auto& faces = faces_of.FindFromIndex(i);
        // An edge with one face is a free border, and one with more than two has no single pair of
        // faces to round between.
        if (faces.Extent() != 2 || BRep_Tool::Degenerated(e)) continue;
        double f = 0, l = 0;
        const auto c = BRep_Tool::Curve(e, f, l);
        if (c.IsNull() || !c->IsKind(STANDARD_TYPE(Geom_Line))) continue;
        bool planes = true;
        double size = INFINITY;
        for (TopTools_ListIteratorOfListOfShape it(faces); it.More(); it.Next()) {
            const TopoDS_Face face = TopoDS::Face(it.Value());
            if (BRepAdaptor_Surface(face).GetType() != GeomAbs_Plane) planes = false;
            // The box's diagonal measures the face: a square of side 10 gives about 14.14, a
            // little more for the gap that the box carries. The smaller of the two faces counts,
            // as it runs out of room first.
            Bnd_Box box;
            BRepBndLib::Add(face, box);
            double x0, y0, z0, x1, y1, z1;
            box.Get(x0, y0, z0, x1, y1, z1);
            size = std::fmin(size, std::hypot(x1 - x0, y1 - y0, z1 - z0));
        }
        if (!planes) continue;
        const gp_Pnt m = c->Value(0.5 * (f + l));
        out.push_back({e, {m.X(), m.Y(), m.Z()}, size});
    }
    return out;
}

// Edge numbers on our side: the edge whose spans pass nearest each peer edge's midpoint.
struct CorpusCase {
    std::string name;
    TrimmedBrep ours;
    TopoDS_Shape peer;
    TopoDS_Edge edge;
    Vec3 mid;
    double value = 0.0;
    bool chamfer = false;
};
#endif

struct Row {
    std::string name;
    // Holds the peer's own volume, or nan, in the rows that are given no closed form.
    double exact;
    std::function<KernelResult<TrimmedBrep>()> ours;
#ifdef QUILLMONT_HAVE_OCCT
    // Returns a null shape when the peer refuses. It is called once for the volume and again for
    // the time.
    std::function<TopoDS_Shape()> peer;
#endif
};

#ifdef QUILLMONT_HAVE_OCCT
// Edges of corpus solids made of planes, rounded and bevelled by both sides at 1%, 10% and 30%
// of the smaller face beside the edge: volumes where both succeed, and which side refused.
void corpus_comparison() {
    // The environment variable takes precedence over the path set at build time.
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const std::filesystem::path dir =
        std::filesystem::path(root != nullptr ? root : QUILLMONT_CORPUS_DIR) / "brep" / "occt-data";
    // A missing corpus is no failure: the tables printed before it stand without it.
    if (!std::filesystem::is_directory(dir)) {
        std::printf("\n(corpus not found: %s)\n", dir.c_str());
        return;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Leaves out files of 200000 bytes or more.
        if (entry.path().extension() == ".brep" && entry.file_size() < 200000)
            files.push_back(entry.path());
    }
    // The iterator gives files in no set order. Sorted, the cut at 90 cases below falls on the
    // same files in each run.
    std::sort(files.begin(), files.end());
    std::printf("\n%-44s %9s %15s %15s %10s  %s\n", "corpus case", "value", "ours (text)", "peer",
                "rel", "note");
    int both = 0, close = 0, cases = 0, without_curves = 0, given_lines = 0;
    // Points into kept, to the body of the first case in which both sides succeed.
    const TrimmedBrep* timed = nullptr;
    std::vector<std::uint64_t> timed_edges;
    TopoDS_Shape timed_peer;
    std::vector<TopoDS_Edge> timed_peer_edges;
    double timed_value = 0.0;
    std::vector<TrimmedBrep> kept;
    // At most one body is kept per file, so with this room reserved push_back never moves the
    // elements. Without it, timed and the reference body could be left dangling.
    kept.reserve(files.size());
    for (const auto& path : files) {
        // Tested between files, so a body once begun is finished. One body adds at most 3 edges x
        // 3 sizes x 2 kinds = 18 cases, so the total can reach 89 + 18 = 107.
        if (cases >= 90) break;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        TopoDS_Shape shape;
        BRep_Builder builder;
        std::istringstream text(bytes);
        try {
            BRepTools::Read(shape, text, builder);
        } catch (const Standard_Failure&) {
            continue;
        }
        if (shape.IsNull()) continue;
        int solids = 0, faces = 0, planes = 0;
        for (TopExp_Explorer ex(shape, TopAbs_SOLID); ex.More(); ex.Next()) ++solids;
        for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
            ++faces;
            planes +=
                BRepAdaptor_Surface(TopoDS::Face(ex.Current())).GetType() == GeomAbs_Plane ? 1 : 0;
        }
        // Keeps valid shapes of one solid and at most 64 faces. A single plane is enough to pass
        // here; the choice of edges between two planes is made later by plane_plane_edges.
        if (solids != 1 || faces > 64 || planes == 0 || !BRepCheck_Analyzer(shape).IsValid())
            continue;
        auto ours = read_ours(bytes);
        if (!ours) continue;
        // Rounding works on the edges' space curves: a trim the reader left without one (an edge
        // given by parameter curves alone) gets the line through its two points when it has
        // only two; bodies with other such trims, or trims of no points, are passed over.
        bool usable = true;
        for (BrepTrim& t : ours->trims) {
            const auto* points = brep_point_list(*ours, t.point_list);
            if (points == nullptr || points->size() < 2) {
                usable = false;
                break;
            }
            if (!t.space_curve && points->size() != 2) {
                usable = false;
                break;
            }
            if (!t.space_curve) {
                // The curve is appended first, so its index is the new size less one.
                ours->space_curves.push_back(Curve{Curve::Line{points->front(), points->back()}});
                t.space_curve = ours->space_curves.size() - 1;
                ++given_lines;
            }
        }
        if (!usable) {
            ++without_curves;
            continue;
        }
        const double peer_volume = occt_volume(shape);
        const auto our_text = occt_text_check(*ours);
        // Both sides must start from the same solid, or the volumes after rounding could not be
        // compared. Written as a negated <= so that a nan volume is turned away too: any
        // comparison with nan is false.
        if (!our_text.first ||
            !(std::abs(our_text.second - peer_volume) <= 1e-6 * std::abs(peer_volume)))
            continue;
        // From here on body is the element in kept, as ours has been moved out.
        kept.push_back(std::move(*ours));
        const TrimmedBrep& body = kept.back();
        const auto edges = plane_plane_edges(shape);
        if (edges.empty()) continue;
        // The first, middle and last edge. The numbers never decrease, so comparing each with the
        // one before is enough to drop repeats: of two edges 0 and 1 are taken, of a single edge
        // just 0.
        const std::size_t picks[3] = {0, edges.size() / 2, edges.size() - 1};
        for (std::size_t k = 0; k < 3 && (k == 0 || picks[k] != picks[k - 1]); ++k) {
            const PeerEdge& e = edges[picks[k]];
            const std::uint64_t number = edge_near(body, e.mid);
            for (const double share : {0.01, 0.1, 0.3}) {
                for (const bool ch : {false, true}) {
                    // For a face with a diagonal of 14.14 the sizes are about 0.14, 1.41 and 4.24,
                    // from an easy round to one that may not fit.
                    const double value = share * e.face_size;
                    const auto r =
                        fillet_edges(body, std::vector<std::uint64_t>{number}, value, ch);
                    const TopoDS_Shape peer = occt_round_edges(shape, {e.edge}, value, ch);
                    // The null test has to come first, since the analyser needs a shape to look
                    // at.
                    const bool peer_ok = !peer.IsNull() && BRepCheck_Analyzer(peer).IsValid();
                    double ours_vol = NAN;
                    bool ours_ok = false;
                    if (r) std::tie(ours_ok, ours_vol) = occt_text_check(*r);
                    // A refusal on either side leaves nan, which runs on into rel. The note then
                    // says which side it was.
                    const double pv = peer_ok ? occt_volume(peer) : NAN;
                    const double rel = std::abs(ours_vol - pv) / std::abs(pv);
                    std::string note;
                    if (!r) {
                        note = "ours refused: " + kernel_error_display(r.error());
                    } else if (!ours_ok) {
                        note = "ours not valid in the peer";
                    }
                    if (!peer_ok)
                        note += note.empty() ? "peer refused or not valid"
                                             : "; peer refused or not valid";
                    // Agreement is counted among the cases where both bodies are valid, so "close"
                    // can't exceed "both".
                    if (r && ours_ok && peer_ok) {
                        ++both;
                        if (rel <= 1e-6) ++close;
                        // Kept for the timing at the end. The shape and the edge are stored
                        // together, as the edge has meaning just within that shape.
                        if (timed == nullptr) {
                            timed = &body;
                            timed_edges = {number};
                            timed_peer = shape;
                            timed_peer_edges = {e.edge};
                            timed_value = value;
                        }
                    }
                    ++cases;
                    const std::string name = path.filename().string() + " e" +
                                             std::to_string(picks[k]) +
                                             (ch ? " chamfer" : " fillet");
                    std::printf("%-44s %9.4g %15.6f %15.6f %10.2e  %s\n", name.c_str(), value,
                                ours_vol, pv, rel, note.c_str());
                }
            }
        }
    }
    std::printf(
        "%d cases; both sides succeed on %d, of which %d agree within 1e-6 relative; %d bodies "
        "passed over for trims without points; %d trims given their line\n",
        cases, both, close, without_curves, given_lines);
    // Still null when no case succeeded on both sides, and then there is nothing to time.
    if (timed != nullptr) {
        const auto times = bench::best_seconds_interleaved(
            {[&] { (void)fillet_edges(*timed, timed_edges, timed_value, false); },
             [&] { (void)occt_round_edges(timed_peer, timed_peer_edges, timed_value, false); }});
        std::printf("corpus body, one edge fillet: ours %.3f ms, peer %.3f ms, ratio %.2f\n",
                    times[0] * 1e3, times[1] * 1e3, times[1] / times[0]);
    }
}
#endif

}  // namespace

int main() {
    // The rows hold references to these bodies, so they must live until the last table is printed.
    const TrimmedBrep box = *build_cuboid(10, 10, 10);
    const TrimmedBrep cylinder = *build_cylinder(5, 10);
    const Vec3 rim_point{0, 5, 10};
    const std::vector<std::uint64_t> rim{edge_near(cylinder, rim_point)};
#ifdef QUILLMONT_HAVE_OCCT
    const TopoDS_Shape obox = occt_box();
    const TopoDS_Shape ocyl = occt_cylinder();
#endif
    std::vector<Row> rows;
    struct BoxCase {
        const char* name;
        int which;
        bool chamfer;
        double exact;
    };
    // One fillet of radius 1 removes 10(1 - pi/4) = 2.146. All twelve remove 12 x 8 x 0.2146 along
    // the edges and 1 - pi/6 = 0.4764 at each of eight corners, 24.413 in all. One chamfer removes
    // 5; at a corner of three the overlap gives back 2/3, so 1000 - 15 + 0.667 = 985.667 and 1000
    // - 60 + 5.333 = 945.333.
    const BoxCase box_cases[] = {
        {"box fillet r1, one edge", 1, false, 997.854},
        {"box fillet r1, two at a corner", 2, false, 995.804},
        {"box fillet r1, three at a corner", 3, false, 993.729},
        {"box fillet r1, all twelve", 12, false, 975.587},
        {"box chamfer 1, one edge", 1, true, 995},
        {"box chamfer 1, three at a corner", 3, true, 985.667},
        {"box chamfer 1, all twelve", 12, true, 945.333},
    };
    for (const BoxCase& c : box_cases) {
        const auto pts = box_edge_points(c.which);
        const auto numbers = edges_near(box, pts);
        rows.push_back({c.name, c.exact,
                        [&box, numbers, c] { return fillet_edges(box, numbers, 1.0, c.chamfer); }
#ifdef QUILLMONT_HAVE_OCCT
                        ,
                        [&obox, pts, c] { return occt_round(obox, pts, 1.0, c.chamfer); }
#endif
        });
    }
    // The section removed has area 1 - pi/4 = 0.2146 and its centroid at radius 4.777. Carried
    // once round the axis it takes 6.441 from 785.398.
    rows.push_back({"cylinder r5 h10, top rim fillet 1", 778.957,
                    [&] { return fillet_edges(cylinder, rim, 1.0, false); }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [&] { return occt_round(ocyl, {rim_point}, 1.0, false); }
#endif
    });
    // Here the section is a triangle of area 0.5 with its centroid at radius 5 - 1/3: 0.5 x 2 pi x
    // 4.667 = 14.661, which leaves 770.737.
    rows.push_back({"cylinder r5 h10, top rim chamfer 1", 770.737,
                    [&] { return fillet_edges(cylinder, rim, 1.0, true); }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [&] { return occt_round(ocyl, {rim_point}, 1.0, true); }
#endif
    });
    // An L of height 4 whose inward corner is the upright edge at (5, 5).
    const TrimmedBrep ell =
        *extrude(profile_polygon({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}), Frame{}, 4);
    // The first point is the middle of that upright edge. The other two lie on the two top edges
    // that meet it, so all three rounded edges share the corner (5, 5, 4).
    const std::vector<Vec3> turn_points{{5, 5, 2}, {7, 5, 4}, {5, 7, 4}};
    const auto turn_numbers = edges_near(ell, turn_points);
#ifdef QUILLMONT_HAVE_OCCT
    const TopoDS_Shape oell =
        occt_prism({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {5, 5, 0}, {5, 10, 0}, {0, 10, 0}}, 4);
    // Worked out once, before the table, and printed in the "exact" column. It is nan if the peer
    // refuses.
    const double ell_peer = [&] {
        const TopoDS_Shape s = occt_round(oell, turn_points, 0.5, false);
        return s.IsNull() ? NAN : occt_volume(s);
    }();
#else
    const double ell_peer = NAN;
#endif
    rows.push_back({"L prism fillet 0.5, inside turn", ell_peer,
                    [&] { return fillet_edges(ell, turn_numbers, 0.5, false); }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [&] { return occt_round(oell, turn_points, 0.5, false); }
#endif
    });
    // Shapes our sweeps and primitives make, read by the peer through the BRep text.
    struct Shared {
        const char* name;
        TrimmedBrep body;
        // Points that name the edges to round. The same points find the edge numbers on our side
        // and the edges on the peer's.
        std::vector<Vec3> at;
        double value;
        bool chamfer;
    };
    // Along the x axis from (-3, 0) to (3, 0), then back by an arc about the origin: half a disc
    // of radius 3. Extruded by 2, the top edge of the arc passes through (0, 3, 2), the point
    // given below.
    Profile d_shape;
    d_shape.start = {-3, 0};
    d_shape.segments = {LineSegment{{3, 0}}, ArcSegment{{-3, 0}, {0, 0}, 1}};
    std::vector<Shared> shared;
    // One point is enough for the rim on the peer's side, because a fillet or chamfer there goes
    // on along the edges tangent to the one added.
    shared.push_back({"slot rim fillet 0.5 (lines and arcs)",
                      *extrude(profile_slot(0, 0, 10, 2), Frame{}, 3),
                      {{7, 0, 3}},
                      0.5,
                      false});
    shared.push_back({"slot rim chamfer 0.5 (lines and arcs)",
                      *extrude(profile_slot(0, 0, 10, 2), Frame{}, 3),
                      {{7, 0, 3}},
                      0.5,
                      true});
    shared.push_back(
        {"half disc arc fillet 0.4", *extrude(d_shape, Frame{}, 2), {{0, 3, 2}}, 0.4, false});
    shared.push_back(
        {"half disc arc chamfer 0.4", *extrude(d_shape, Frame{}, 2), {{0, 3, 2}}, 0.4, true});
    const TrimmedBrep wedge = *build_wedge(10, 6, 4, 3);
    shared.push_back({"wedge slanted edge fillet 0.5", wedge, {{1.5, 0, 4}}, 0.5, false});
    shared.push_back({"wedge slanted edge chamfer 0.5", wedge, {{1.5, 0, 4}}, 0.5, true});
    // A top edge that runs into the slants: its caps are oblique, their sections ten straight
    // pieces.
    shared.push_back({"wedge top edge fillet 0.5, oblique caps", wedge, {{0, -3, 4}}, 0.5, false});
    shared.push_back({"wedge top edge chamfer 0.5, oblique caps", wedge, {{0, -3, 4}}, 0.5, true});
    shared.push_back({"box chamfer 1, two at a corner", box, box_edge_points(2), 1.0, true});
    shared.push_back({"L prism chamfer 0.5, two convex", ell, {{7, 5, 4}, {10, 2, 4}}, 0.5, true});
    // The lambdas made here keep references to the elements, so nothing may be added to shared
    // after this loop starts.
    for (const Shared& sh : shared) {
        const auto numbers = edges_near(sh.body, sh.at);
#ifdef QUILLMONT_HAVE_OCCT
        // Converted once and then copied into the lambda. A copy of the shape shares its geometry,
        // so the cost is small and the conversion stays out of the timed call.
        const TopoDS_Shape peer_input = occt_from_ours(sh.body);
        const double pv = [&] {
            const TopoDS_Shape s = occt_round(peer_input, sh.at, sh.value, sh.chamfer);
            return s.IsNull() ? NAN : occt_volume(s);
        }();
#else
        const double pv = NAN;
#endif
        rows.push_back(
            {sh.name, pv,
             [&sh, numbers] { return fillet_edges(sh.body, numbers, sh.value, sh.chamfer); }
#ifdef QUILLMONT_HAVE_OCCT
             ,
             [peer_input, &sh] { return occt_round(peer_input, sh.at, sh.value, sh.chamfer); }
#endif
            });
    }
    // Take-back rows: no peer.
    struct Back {
        const char* name;
        // The volume of the sharp solid, which the take-back should restore.
        double exact;
        TrimmedBrep rounded;
        // One face of the round or bevel, given to the take-back to say which one to remove.
        std::uint64_t face;
        bool chamfer;
    };
    std::vector<Back> backs;
    // The order of these loops fixes the places in backs: 0 and 1 one edge, 2 and 3 the corner, 4
    // and 5 all twelve, fillet before chamfer. The cylinder follows at 6 and 7. The redo table
    // picks its bodies by these places.
    for (const int which : {1, 3, 12}) {
        for (const bool ch : {false, true}) {
            TrimmedBrep r = *fillet_edges(box, edges_near(box, box_edge_points(which)), 1.0, ch);
            // A fillet uses the last face as it is, which counts on fillet_edges putting its new
            // faces at the end. The search below runs for chamfers alone, because of the test of
            // ch in its condition.
            std::uint64_t face = r.faces.size() - 1;
            for (std::uint64_t f = 0; ch && f < r.faces.size(); ++f) {
                const auto* pl =
                    std::get_if<Surface::Plane>(&r.surfaces[*r.faces[f].surface]->kind);
                const Vec3 n = pl != nullptr ? pl->frame.z_axis : Vec3{};
                // Counts the non-zero parts of the normal. A side of the box has one, the bevel of
                // an edge two, as in (0.707, 0.707, 0), and the facet at a corner three. So the
                // first bevel along an edge is taken, never a corner.
                if (pl != nullptr &&
                    (std::abs(n.x) > 1e-9) + (std::abs(n.y) > 1e-9) + (std::abs(n.z) > 1e-9) == 2) {
                    face = f;
                    break;
                }
            }
            static const char* names[2][3] = {
                {"unfillet box, one edge", "unfillet box, corner", "unfillet box, twelve"},
                {"unchamfer box, one edge", "unchamfer box, corner", "unchamfer box, twelve"}};
            // The first index is the flag itself, 0 for fillet and 1 for chamfer.
            backs.push_back({names[ch][which == 1   ? 0
                                       : which == 3 ? 1
                                                    : 2],
                             1000.0, std::move(r), face, ch});
        }
    }
    for (const bool ch : {false, true}) {
        TrimmedBrep r = *fillet_edges(cylinder, rim, 1.0, ch);
        std::uint64_t face = 0;
        for (std::uint64_t f = 0; f < r.faces.size(); ++f) {
            const auto& k = r.surfaces[*r.faces[f].surface]->kind;
            // The two operations leave different surfaces on a circular rim: a bevel is part of a
            // cone, a round part of a torus. The cylinder has neither before, so the kind alone
            // identifies the face.
            if (ch ? std::holds_alternative<Surface::Cone>(k)
                   : std::holds_alternative<Surface::Torus>(k))
                face = f;
        }
        backs.push_back({ch ? "unchamfer cylinder rim" : "unfillet cylinder rim", 250 * kHalfTurns,
                         std::move(r), face, ch});
    }
    std::printf("%-40s %11s %11s %11s %9s %6s %9s %9s %7s\n", "case", "exact", "text vol", "peer",
                "rel", "valid", "ours ms", "peer ms", "ratio");
    for (const Row& r : rows) {
        const auto body = r.ours();
        if (!body) {
            std::printf("%-40s failed: %s\n", r.name.c_str(),
                        kernel_error_display(body.error()).c_str());
            continue;
        }
        // In a build without Open CASCADE these stay nan and valid stays false, so the "no" in the
        // table is then no verdict on the body.
        double text_vol = NAN, peer_vol = NAN, peer_ms = NAN;
        bool valid = false;
#ifdef QUILLMONT_HAVE_OCCT
        std::tie(valid, text_vol) = occt_text_check(*body);
        const TopoDS_Shape peer = r.peer();
        if (!peer.IsNull()) peer_vol = occt_volume(peer);
        // Both are timed even if the peer returned a null shape above. A time beside a nan volume
        // is how long its refusal took.
        const auto times =
            bench::best_seconds_interleaved({[&] { (void)r.ours(); }, [&] { (void)r.peer(); }});
        const double ours_ms = times[0] * 1e3;
        peer_ms = times[1] * 1e3;
#else
        const double ours_ms = bench::best_seconds([&] { (void)r.ours(); }) * 1e3;
#endif
        // The relative difference is taken against the peer's volume, not the exact one, and is
        // nan without a peer.
        std::printf("%-40s %11.4f %11.4f %11.4f %9.1e %6s %9.3f %9.3f %7.2f\n", r.name.c_str(),
                    r.exact, text_vol, peer_vol, std::abs(text_vol - peer_vol) / std::abs(peer_vol),
                    valid ? "yes" : "no", ours_ms, peer_ms, peer_ms / ours_ms);
    }
    std::printf("\n%-40s %11s %11s %6s %6s %9s\n", "take-back", "exact", "text vol", "faces",
                "valid", "ours ms");
    for (const Back& b : backs) {
        // The same call gives the body that is checked and the time that is printed. It works on
        // the stored rounded body, so making that body is not part of the time.
        auto op = [&] {
            return b.chamfer ? unchamfer(b.rounded, b.face) : unfillet(b.rounded, b.face);
        };
        const auto body = op();
        if (!body) {
            std::printf("%-40s failed: %s\n", b.name, kernel_error_display(body.error()).c_str());
            continue;
        }
        double vol = NAN;
        bool valid = false;
#ifdef QUILLMONT_HAVE_OCCT
        std::tie(valid, vol) = occt_text_check(*body);
#endif
        const double ms = bench::best_seconds([&] { (void)op(); }) * 1e3;
        // The face count shows whether the round is really gone: a box with all its edges sharp
        // again has 6.
        std::printf("%-40s %11.4f %11.4f %6zu %6s %9.3f\n", b.name, b.exact, vol,
                    body->faces.size(), valid ? "yes" : "no", ms);
    }
    // Made again at a new size, beside the peer's round of the sharp solid at that size.
    std::printf("\n%-40s %11s %11s %9s %6s %9s\n", "redo", "peer", "text vol", "rel", "valid",
                "ours ms");
    struct Redo {
        const char* name;
        // Points into backs, which must not grow once the table below is made.
        const Back* back;
        double value;
        int which;  // box edges, or 0 for the cylinder rim
    };
    const Redo redos[] = {
        {"refillet box corner 1 -> 2", &backs[2], 2.0, 3},
        {"rechamfer box corner 1 -> 0.5", &backs[3], 0.5, 3},
        {"refillet box twelve 1 -> 1.5", &backs[4], 1.5, 12},
        {"rechamfer box twelve 1 -> 2", &backs[5], 2.0, 12},
        {"refillet cylinder rim 1 -> 0.5", &backs[6], 0.5, 0},
        {"rechamfer cylinder rim 1 -> 2", &backs[7], 2.0, 0},
    };
    for (const Redo& r : redos) {
        auto op = [&] {
            // Starts from the body already rounded at size 1 and is told the new size. The sharp
            // solid is not passed in.
            return r.back->chamfer ? rechamfer(r.back->rounded, r.back->face, r.value)
                                   : refillet(r.back->rounded, r.back->face, r.value);
        };
        const auto body = op();
        if (!body) {
            std::printf("%-40s failed: %s\n", r.name, kernel_error_display(body.error()).c_str());
            continue;
        }
        double vol = NAN, peer = NAN;
        bool valid = false;
#ifdef QUILLMONT_HAVE_OCCT
        std::tie(valid, vol) = occt_text_check(*body);
        // The peer rounds the sharp solid at the new size directly. If the redo leaves no trace of
        // the old size, the two volumes agree.
        const TopoDS_Shape p =
            r.which == 0 ? occt_round(ocyl, {rim_point}, r.value, r.back->chamfer)
                         : occt_round(obox, box_edge_points(r.which), r.value, r.back->chamfer);
        if (!p.IsNull()) peer = occt_volume(p);
#endif
        const double ms = bench::best_seconds([&] { (void)op(); }) * 1e3;
        std::printf("%-40s %11.4f %11.4f %9.1e %6s %9.3f\n", r.name, peer, vol,
                    std::abs(vol - peer) / peer, valid ? "yes" : "no", ms);
    }
#ifdef QUILLMONT_HAVE_OCCT
    // Comes last, and needs the peer for reading and checking the files as well as for rounding.
    corpus_comparison();
#endif
    return 0;
}
