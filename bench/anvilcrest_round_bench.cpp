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
#include "quillmont-anvilcrest/round/fillet.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepFilletAPI_MakeChamfer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Pnt.hxx>
#include <sstream>
#endif

namespace {

using namespace quillmont;
using namespace quillmont::anvilcrest;
constexpr double kPi = std::numbers::pi;

std::uint64_t edge_near(const TrimmedBrep& body, const Vec3& p) {
    const auto edges = solid_edge_list(body);
    std::uint64_t best = 0;
    double d = INFINITY;
    for (std::uint64_t i = 0; i < edges.size(); ++i) {
        for (const EdgeSpan& s : edges[i].spans) {
            const double e = distance_to_segment(p, s.start, s.end);
            if (e < d) {
                d = e;
                best = i;
            }
        }
    }
    return best;
}

std::vector<Vec3> box_edge_points(int which) {
    if (which == 1) return {{0, 5, 5}};
    if (which == 2) return {{0, 5, 5}, {5, 0, 5}};
    if (which == 3) return {{0, 5, 5}, {5, 0, 5}, {5, 5, 0}};
    std::vector<Vec3> all;
    for (int a = 0; a < 3; ++a) {
        for (const double u : {-5.0, 5.0}) {
            for (const double w : {-5.0, 5.0}) {
                Vec3 p{0, 0, 0};
                double* c = &p.x;
                c[(a + 1) % 3] = u;
                c[(a + 2) % 3] = w;
                all.push_back(p);
            }
        }
    }
    return all;
}

std::vector<std::uint64_t> numbers_near(const TrimmedBrep& body, const std::vector<Vec3>& pts) {
    std::vector<std::uint64_t> out;
    for (const Vec3& p : pts) out.push_back(edge_near(body, p));
    return out;
}

#ifdef QUILLMONT_HAVE_OCCT
// Adaptive integration to 1e-9: the default Gauss rule alone is not that close on faces
// bounded by curves that are not iso-lines of their surface.
double occt_volume(const TopoDS_Shape& shape) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props, 1e-9);
    return props.Mass();
}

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
        return {BRepCheck_Analyzer(shape).IsValid() == Standard_True, occt_volume(shape)};
    } catch (const Standard_Failure&) {
        return {false, NAN};
    }
}

TopoDS_Shape occt_box() {
    return BRepPrimAPI_MakeBox(gp_Pnt(-5, -5, -5), 10, 10, 10).Shape();
}
TopoDS_Shape occt_cylinder() {
    return BRepPrimAPI_MakeCylinder(5, 10).Shape();
}

// The edges of the shape whose midpoints lie nearest the points.
std::vector<TopoDS_Edge> occt_edges_near(const TopoDS_Shape& shape, const std::vector<Vec3>& pts) {
    std::vector<TopoDS_Edge> out;
    for (const Vec3& p : pts) {
        TopoDS_Edge best;
        double d = INFINITY;
        for (TopExp_Explorer ex(shape, TopAbs_EDGE); ex.More(); ex.Next()) {
            const TopoDS_Edge e = TopoDS::Edge(ex.Current());
            double f = 0, l = 0;
            const auto c = BRep_Tool::Curve(e, f, l);
            if (c.IsNull()) continue;
            const gp_Pnt m = c->Value(0.5 * (f + l));
            const double dd = m.Distance(gp_Pnt(p.x, p.y, p.z));
            if (dd < d) {
                d = dd;
                best = e;
            }
        }
        out.push_back(best);
    }
    return out;
}

TopoDS_Shape occt_round(const TopoDS_Shape& shape, const std::vector<Vec3>& pts, double value,
                        bool chamfer) {
    const auto edges = occt_edges_near(shape, pts);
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
}
#endif

struct Row {
    std::string name;
    double exact;
    std::function<KernelResult<TrimmedBrep>()> ours;
#ifdef QUILLMONT_HAVE_OCCT
    std::function<TopoDS_Shape()> peer;
#endif
};

}  // namespace

int main() {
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
        const auto numbers = numbers_near(box, pts);
        rows.push_back({c.name, c.exact,
                        [&box, numbers, c] { return fillet_edges(box, numbers, 1.0, c.chamfer); }
#ifdef QUILLMONT_HAVE_OCCT
                        ,
                        [&obox, pts, c] { return occt_round(obox, pts, 1.0, c.chamfer); }
#endif
        });
    }
    rows.push_back({"cylinder r5 h10, top rim fillet 1", 778.957,
                    [&] { return fillet_edges(cylinder, rim, 1.0, false); }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [&] { return occt_round(ocyl, {rim_point}, 1.0, false); }
#endif
    });
    rows.push_back({"cylinder r5 h10, top rim chamfer 1", 770.737,
                    [&] { return fillet_edges(cylinder, rim, 1.0, true); }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [&] { return occt_round(ocyl, {rim_point}, 1.0, true); }
#endif
    });
    std::printf("%-40s %11s %11s %11s %6s %9s %9s %7s\n", "case", "exact", "text vol", "peer",
                "valid", "ours ms", "peer ms", "ratio");
    for (const Row& r : rows) {
        const auto body = r.ours();
        if (!body) {
            std::printf("%-40s failed: %s\n", r.name.c_str(),
                        kernel_error_display(body.error()).c_str());
            continue;
        }
        double text_vol = NAN, peer_vol = NAN, peer_ms = NAN;
        bool valid = false;
#ifdef QUILLMONT_HAVE_OCCT
        std::tie(valid, text_vol) = occt_text_check(*body);
        const TopoDS_Shape peer = r.peer();
        if (!peer.IsNull()) peer_vol = occt_volume(peer);
        const auto times =
            bench::best_seconds_interleaved({[&] { (void)r.ours(); }, [&] { (void)r.peer(); }});
        const double ours_ms = times[0] * 1e3;
        peer_ms = times[1] * 1e3;
#else
        const double ours_ms = bench::best_seconds([&] { (void)r.ours(); }) * 1e3;
#endif
        std::printf("%-40s %11.4f %11.4f %11.4f %6s %9.3f %9.3f %7.2f\n", r.name.c_str(), r.exact,
                    text_vol, peer_vol, valid ? "yes" : "no", ours_ms, peer_ms, peer_ms / ours_ms);
    }
    return 0;
}
