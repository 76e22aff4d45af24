// The modelling library's BRep text read back by Open CASCADE, through the two C interfaces
// only: every primitive, placed, mirrored and scaled copies of them, and the bodies of corpus
// .brep and STEP files handed over from the exchange library. Each text must read, pass
// BRepCheck_Analyzer, and give the area and volume (BRepGProp) of the closed forms, or of Open
// CASCADE's own reading of the original file, within a relative tolerance. The edges of the
// handed-over solids are matched against Open CASCADE's edge map of the original: every edge
// there must be covered by exactly one of ours. Prints a line per shortfall and a summary;
// uncovered edges are named by their GeomAbs_CurveType number (0 line, 1 circle, 2 ellipse, 6
// B-spline, 8 offset, ...), edges covered twice by the kinds of ours that cover them. Exits 1 on a
// primitive's failure (corpus differences are listed, not fatal).
//
//   anvilcrest_occt_check [relative tolerance, default 1e-9] [largest corpus file in bytes]
//                         [file names to leave out...]

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "occt_check.hpp"
#include "quillmont.h"
#include "quillmont_anvilcrest.h"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Result.hxx>
#include <BRepCheck_Status.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp_Trsf.hxx>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Measure {
    bool read = false;
    bool valid = false;
    double area = 0.0;
    double volume = 0.0;
    TopoDS_Shape shape;
    // Middles of the seam edges that Open CASCADE's STEP reading added to periodic faces whose
    // file names no seam: no edge of the file lies there for one of ours to cover.
    std::vector<gp_Pnt> added_seams;
};

Measure measure_shape(const TopoDS_Shape& shape) {
    Measure m;
    m.shape = shape;
    m.read = !shape.IsNull();
    if (!m.read) return m;
    try {
        m.valid = BRepCheck_Analyzer(shape).IsValid();
        GProp_GProps area;
        BRepGProp::SurfaceProperties(shape, area);
        GProp_GProps volume;
        BRepGProp::VolumeProperties(shape, volume, true);
        m.area = area.Mass();
        m.volume = volume.Mass();
    } catch (const Standard_Failure&) {
        m.valid = false;
    }
    return m;
}

Measure measure_text(const char* text) {
    TopoDS_Shape shape;
    BRep_Builder builder;
    std::istringstream in(text);
    try {
        BRepTools::Read(shape, in, builder);
    } catch (const Standard_Failure&) {
        return {};
    }
    return measure_shape(shape);
}

bool close(double a, double b, double tolerance) {
    return std::abs(a - b) <= tolerance * std::max(std::abs(b), 1e-300);
}

std::string brep_text_of(QuillmontAnvilcrestSolid* const* solids, size_t count) {
    char* text = quillmont_anvilcrest_brep_text(solids, count);
    if (text == nullptr) return {};
    std::string out(text);
    quillmont_anvilcrest_string_free(text);
    return out;
}

struct Primitive {
    const char* name;
    QuillmontAnvilcrestSolid* solid;
    double area;
    double volume;
};

int check_primitives(double tolerance) {
    const double r = 1.5, h = 2.0, R = 3.0, t = 1.0;
    const double slant = std::sqrt(r * r + h * h);
    const double wx = 2, wy = 3, wz = 4, wt = 1;
    const double wside = std::sqrt(wz * wz + (wx - wt) * (wx - wt) / 4);
    std::vector<Primitive> list = {
        {"cuboid", quillmont_anvilcrest_cuboid(2, 4, 6), 2 * (8 + 24 + 12), 48},
        {"wedge", quillmont_anvilcrest_wedge(wx, wy, wz, wt),
         wx * wy + wt * wy + 2 * (wx + wt) / 2 * wz + 2 * wside * wy, (wx + wt) / 2 * wy * wz},
        {"cylinder", quillmont_anvilcrest_cylinder(r, h), 2 * kPi * r * h + 2 * kPi * r * r,
         kPi * r * r * h},
        {"cone", quillmont_anvilcrest_cone(r, h), kPi * r * slant + kPi * r * r,
         kPi * r * r * h / 3},
        {"sphere", quillmont_anvilcrest_sphere(r), 4 * kPi * r * r, 4.0 / 3.0 * kPi * r * r * r},
        {"torus", quillmont_anvilcrest_torus(R, t), 4 * kPi * kPi * R * t,
         2 * kPi * kPi * R * t * t},
    };
    int failures = 0;
    const double c = std::cos(0.7), s = std::sin(0.7);
    const double placed[12] = {1, -2, 3, c, s, 0, -s, c, 0, 0, 0, 1};
    const double mirror[12] = {0.5, 0, 0, 0, 0, 1, 1, 0, 0, 0.6, 0.8, 0};
    for (const Primitive& p : list) {
        if (p.solid == nullptr) {
            std::printf("%s: %s\n", p.name, quillmont_anvilcrest_last_error());
            ++failures;
            continue;
        }
        struct Copy {
            const char* how;
            QuillmontAnvilcrestSolid* solid;
            double scale;
        };
        const Copy copies[] = {
            {"as made", p.solid, 1.0},
            {"placed", quillmont_anvilcrest_place(p.solid, placed), 1.0},
            {"mirrored", quillmont_anvilcrest_mirror(p.solid, mirror), 1.0},
            {"scaled", quillmont_anvilcrest_scaled(p.solid, 2.5), 2.5},
        };
        for (const Copy& copy : copies) {
            if (copy.solid == nullptr) {
                std::printf("%s %s: %s\n", p.name, copy.how, quillmont_anvilcrest_last_error());
                ++failures;
                continue;
            }
            QuillmontAnvilcrestSolid* one[1] = {copy.solid};
            const std::string text = brep_text_of(one, 1);
            const Measure m = text.empty() ? Measure{} : measure_text(text.c_str());
            const double area = p.area * copy.scale * copy.scale;
            const double volume = p.volume * copy.scale * copy.scale * copy.scale;
            const bool ok = m.read && m.valid && close(m.area, area, tolerance) &&
                            close(std::abs(m.volume), volume, tolerance);
            std::printf("%-9s %-9s read %d valid %d area %.15g (%.3g) volume %.15g (%.3g)%s\n",
                        p.name, copy.how, m.read, m.valid, m.area, (m.area - area) / area, m.volume,
                        (std::abs(m.volume) - volume) / volume, ok ? "" : "  FAILS");
            if (!ok) ++failures;
            if (copy.solid != p.solid) quillmont_anvilcrest_solid_free(copy.solid);
        }
        quillmont_anvilcrest_solid_free(p.solid);
    }
    return failures;
}

// Millimetres per unit of a STEP length unit name as Open CASCADE reports it.
// The exchange library keeps the file's length unit, Open CASCADE gives millimetres: the original
// is scaled by the unit our reader found (millimetres per document unit), so a unit the two
// read apart shows as a difference instead of being hidden.
std::vector<gp_Pnt> seams_without_entity(STEPControl_Reader& reader, const TopoDS_Shape& shape) {
    std::vector<gp_Pnt> out;
    const Handle(XSControl_TransferReader) transfer = reader.WS()->TransferReader();
    if (transfer.IsNull()) return out;
    for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
        const TopoDS_Face& face = TopoDS::Face(f.Current());
        for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
            const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
            if (BRep_Tool::Degenerated(edge) || !BRep_Tool::IsClosed(edge, face)) continue;
            if (!transfer->EntityFromShapeResult(edge, 1).IsNull() ||
                !transfer->EntityFromShapeResult(edge.Oriented(TopAbs_FORWARD), 1).IsNull())
                continue;
            try {
                BRepAdaptor_Curve curve(edge);
                out.push_back(curve.Value((curve.FirstParameter() + curve.LastParameter()) / 2));
            } catch (const Standard_Failure&) {
            }
        }
    }
    return out;
}

Measure read_original(const std::filesystem::path& path, double mm_per_unit) {
    const std::string ext = path.extension().string();
    TopoDS_Shape shape;
    std::vector<gp_Pnt> added_seams;
    try {
        if (ext == ".brep") {
            BRep_Builder builder;
            BRepTools::Read(shape, path.c_str(), builder);
        } else {
            STEPControl_Reader reader;
            if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return {};
            reader.TransferRoots();
            shape = reader.OneShape();
            if (!shape.IsNull()) added_seams = seams_without_entity(reader, shape);
            if (mm_per_unit != 1.0 && mm_per_unit > 0.0 && !shape.IsNull()) {
                gp_Trsf scale;
                scale.SetScale(gp_Pnt(0, 0, 0), 1.0 / mm_per_unit);
                shape = BRepBuilderAPI_Transform(shape, scale, Standard_True).Shape();
                for (gp_Pnt& p : added_seams) p.Transform(scale);
            }
        }
    } catch (const Standard_Failure&) {
        return {};
    }
    Measure m = measure_shape(shape);
    m.added_seams = std::move(added_seams);
    return m;
}

// Parameter curves the writer saved as polylines (degree-1 B-splines of more than two points),
// where it found no exact image of the edge on the face: areas integrate along them.
int polyline_pcurves(const std::string& text) {
    const std::size_t from = text.find("\nCurve2ds ");
    const std::size_t to = text.find("\nCurves ");
    if (from == std::string::npos || to == std::string::npos) return 0;
    std::istringstream in(text.substr(from + 1, to - from));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream record(line);
        int type = 0, rational = 0, periodic = 0, degree = 0, poles = 0;
        if (record >> type >> rational >> periodic >> degree >> poles && type == 7 && degree == 1 &&
            poles > 2)
            ++count;
    }
    return count;
}

struct Handed {
    std::vector<QuillmontAnvilcrestSolid*> solids;
    std::vector<const QuillmontBrep*> bodies;
    std::string why_none;  // why nothing was handed over
    double mm_per_unit = 1.0;
    // Each solid's node transform (column order): the body is in the node's own frame, Open
    // CASCADE's shape in the document's, placed by the representation's placement as ours is.
    std::vector<std::array<double, 16>> placements;
};

Handed hand_over(const std::filesystem::path& path) {
    Handed h;
    QuillmontDocument* d = quillmont_open(path.c_str(), nullptr);
    if (d == nullptr) {
        h.why_none = std::string("open: ") + quillmont_last_error();
        return h;
    }
    h.mm_per_unit = quillmont_metres_per_unit(d) * 1000.0;
    for (uint32_t i = 0; i < quillmont_node_count(d); ++i) {
        const QuillmontBrep* b = quillmont_node_brep(d, i);
        if (b == nullptr) continue;
        QuillmontAnvilcrestSolid* s = quillmont_anvilcrest_from_brep(b, quillmont_brep_layout_id());
        if (s != nullptr) {
            h.solids.push_back(s);
            std::array<double, 16> m{};
            quillmont_node_transform(d, i, m.data());
            h.placements.push_back(m);
        } else if (h.why_none.empty()) {
            h.why_none = quillmont_anvilcrest_last_error();
        }
        h.bodies.push_back(b);
    }
    if (h.bodies.empty()) h.why_none = "no B-rep bodies";
    quillmont_close(d);
    return h;
}

// One of our edges as the checker measures it: its exact curve over the range it covers, or,
// for an edge without one, its straight pieces.
struct OurEdge {
    std::string kind;
    bool exact = false;
    std::string curve_kind;
    double numbers[14] = {};
    double t0 = 0.0;
    double t1 = 0.0;
    int degree = 0;
    std::vector<double> knots;
    std::vector<double> points;
    std::vector<double> weights;
    std::vector<std::array<double, 6>> spans;
    // Document point to the solid's own frame: a 3x3 inverse (rows) and the node's origin.
    std::array<double, 9> inverse{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 3> origin{};

    gp_Pnt local(const gp_Pnt& q) const {
        const double d[3] = {q.X() - origin[0], q.Y() - origin[1], q.Z() - origin[2]};
        const auto row = [&](int r) {
            return inverse[3 * r] * d[0] + inverse[3 * r + 1] * d[1] + inverse[3 * r + 2] * d[2];
        };
        return gp_Pnt(row(0), row(1), row(2));
    }
};

// The inverse of a node transform's linear part by cofactors; the identity where it is singular.
void set_placement(OurEdge& e, const std::array<double, 16>& m) {
    const double a = m[0], b = m[4], c = m[8];  // row 0: x, y and z axes' first components
    const double d = m[1], f = m[5], g = m[9];
    const double h = m[2], i = m[6], k = m[10];
    const double det = a * (f * k - g * i) - b * (d * k - g * h) + c * (d * i - f * h);
    if (!(std::abs(det) > 1e-300)) return;
    e.inverse = {(f * k - g * i) / det, (c * i - b * k) / det, (b * g - c * f) / det,
                 (g * h - d * k) / det, (a * k - c * h) / det, (c * d - a * g) / det,
                 (d * i - f * h) / det, (b * h - a * i) / det, (a * f - b * d) / det};
    e.origin = {m[12], m[13], m[14]};
}

// De Boor's evaluation of a (rational) B-spline at t, in homogeneous coordinates.
bool nurbs_point(const OurEdge& e, double t, double out[3]) {
    const int p = e.degree;
    const int n = static_cast<int>(e.points.size() / 3);
    if (p < 1 || n <= p || static_cast<int>(e.knots.size()) != n + p + 1) return false;
    int k = p;
    while (k < n - 1 && !(t < e.knots[k + 1])) ++k;
    double d[32][4];
    if (p >= 31) return false;
    for (int j = 0; j <= p; ++j) {
        const int i = k - p + j;
        const double w = e.weights.empty() ? 1.0 : e.weights[i];
        for (int c = 0; c < 3; ++c) d[j][c] = e.points[3 * i + c] * w;
        d[j][3] = w;
    }
    for (int r = 1; r <= p; ++r) {
        for (int j = p; j >= r; --j) {
            const double lo = e.knots[j + k - p];
            const double hi = e.knots[j + 1 + k - r];
            const double a = hi > lo ? (t - lo) / (hi - lo) : 0.0;
            for (int c = 0; c < 4; ++c) d[j][c] = (1.0 - a) * d[j - 1][c] + a * d[j][c];
        }
    }
    if (!(std::abs(d[p][3]) > 1e-300)) return false;
    for (int c = 0; c < 3; ++c) out[c] = d[p][c] / d[p][3];
    return true;
}

// The exact curve's point at t; false where the curve cannot be evaluated.
bool curve_point(const OurEdge& e, double t, double out[3]) {
    const double* n = e.numbers;
    double x = 0.0, y = 0.0;
    if (e.curve_kind == "line") {
        for (int c = 0; c < 3; ++c) out[c] = n[c] + t * n[3 + c];
        return true;
    }
    if (e.curve_kind == "nurbs") return nurbs_point(e, t, out);
    if (e.curve_kind == "circle" || e.curve_kind == "ellipse") {
        x = n[12] * std::cos(t);
        y = n[13] * std::sin(t);
    } else if (e.curve_kind == "parabola") {
        x = n[12] * t * t;
        y = 2.0 * n[12] * t;
    } else if (e.curve_kind == "hyperbola") {
        x = n[12] * std::cosh(t);
        y = n[13] * std::sinh(t);
    } else {
        return false;
    }
    for (int c = 0; c < 3; ++c) out[c] = n[c] + x * n[3 + c] + y * n[6 + c];
    return true;
}

double distance_to(const double a[3], const gp_Pnt& q) {
    return std::sqrt((a[0] - q.X()) * (a[0] - q.X()) + (a[1] - q.Y()) * (a[1] - q.Y()) +
                     (a[2] - q.Z()) * (a[2] - q.Z()));
}

// The distance from q to the exact curve over [t0, t1]: the nearest of dense samples (every knot
// span of a B-spline gets its own), refined by golden sections between its neighbours.
double distance_to_curve(const OurEdge& e, const gp_Pnt& q) {
    std::vector<double> ts;
    const double lo = std::min(e.t0, e.t1), hi = std::max(e.t0, e.t1);
    const int even = 256;
    for (int i = 0; i <= even; ++i) ts.push_back(lo + (hi - lo) * i / even);
    if (e.curve_kind == "nurbs") {
        for (std::size_t i = 0; i + 1 < e.knots.size(); ++i) {
            const double a = std::max(lo, e.knots[i]), b = std::min(hi, e.knots[i + 1]);
            if (!(b > a)) continue;
            for (int j = 0; j <= 16; ++j) ts.push_back(a + (b - a) * j / 16);
        }
        std::sort(ts.begin(), ts.end());
    }
    const auto at = [&](double t) {
        double p[3];
        return curve_point(e, t, p) ? distance_to(p, q) : HUGE_VAL;
    };
    std::size_t best = 0;
    double best_d = HUGE_VAL;
    for (std::size_t i = 0; i < ts.size(); ++i) {
        const double d = at(ts[i]);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    double a = ts[best > 0 ? best - 1 : 0], b = ts[std::min(best + 1, ts.size() - 1)];
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = at(c), fd = at(d);
    for (int i = 0; i < 80 && b - a > 1e-15 * (1.0 + std::abs(a)); ++i) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = at(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = at(d);
        }
    }
    return std::min({best_d, fc, fd});
}

double distance_to_spans(const OurEdge& e, const gp_Pnt& mid) {
    double best = HUGE_VAL;
    for (const auto& s : e.spans) {
        const double d[3] = {s[3] - s[0], s[4] - s[1], s[5] - s[2]};
        const double q[3] = {mid.X() - s[0], mid.Y() - s[1], mid.Z() - s[2]};
        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        double t = dd > 0 ? (q[0] * d[0] + q[1] * d[1] + q[2] * d[2]) / dd : 0;
        t = std::min(1.0, std::max(0.0, t));
        const double r[3] = {q[0] - t * d[0], q[1] - t * d[1], q[2] - t * d[2]};
        best = std::min(best, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
    }
    return best;
}

// Open CASCADE's non-degenerate edges of the original, each sampled at its middle, against our
// edges: how many of ours pass within tol of the sample. An edge of ours is measured along its
// exact curve where it has one, else along its straight pieces (whose chords would miss a
// curved edge's middle by up to their sag).
void match_edges(const Measure& original, Handed& h, double size, int& occt_edges, int& ours,
                 int& uncovered, int& doubled, int& inexact, int& added, std::string& why) {
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(original.shape, TopAbs_EDGE, map);
    std::vector<OurEdge> edges;
    for (std::size_t solid = 0; solid < h.solids.size(); ++solid) {
        QuillmontAnvilcrestSolid* s = h.solids[solid];
        const uint32_t n = quillmont_anvilcrest_edge_count(s);
        ours += static_cast<int>(n);
        for (uint32_t e = 0; e < n; ++e) {
            QuillmontAnvilcrestEdge edge;
            if (!quillmont_anvilcrest_edge(s, e, &edge)) continue;
            OurEdge o;
            o.kind = edge.kind;
            for (uint32_t k = 0; k < edge.span_count; ++k) {
                const double* p = edge.spans + 6 * k;
                o.spans.push_back({p[0], p[1], p[2], p[3], p[4], p[5]});
            }
            QuillmontAnvilcrestCurve curve;
            if (quillmont_anvilcrest_edge_curve(s, e, &curve)) {
                o.curve_kind = curve.kind;
                std::copy(curve.numbers, curve.numbers + 14, o.numbers);
                o.t0 = curve.t0;
                o.t1 = curve.t1;
                o.degree = static_cast<int>(curve.degree);
                if (curve.knots) o.knots.assign(curve.knots, curve.knots + curve.knot_count);
                if (curve.points)
                    o.points.assign(curve.points, curve.points + 3 * curve.point_count);
                if (curve.weights)
                    o.weights.assign(curve.weights, curve.weights + curve.point_count);
                double probe[3];
                o.exact = curve_point(o, o.t0, probe);
            }
            if (!o.exact) ++inexact;
            set_placement(o, h.placements[solid]);
            edges.push_back(std::move(o));
        }
    }
    const double tol = std::max(size * 1e-4, 1e-7);
    struct Middle {
        gp_Pnt point;
        int type = -1;
    };
    std::vector<Middle> middles;
    for (int i = 1; i <= map.Extent(); ++i) {
        const TopoDS_Edge& edge = TopoDS::Edge(map(i));
        if (BRep_Tool::Degenerated(edge)) continue;
        ++occt_edges;
        try {
            BRepAdaptor_Curve curve(edge);
            const gp_Pnt mid = curve.Value((curve.FirstParameter() + curve.LastParameter()) / 2);
            if (std::any_of(original.added_seams.begin(), original.added_seams.end(),
                            [&](const gp_Pnt& p) { return p.Distance(mid) <= tol; })) {
                ++added;
                continue;
            }
            middles.push_back({mid, static_cast<int>(curve.GetType())});
        } catch (const Standard_Failure&) {
            continue;
        }
    }
    // A file that holds one body twice (a solid and a surface model of one shell, two solids on
    // one shell) gives Open CASCADE as many distinct edges at one place, and us one per body: an
    // edge is covered twice only by more of ours than Open CASCADE has edges there.
    for (const Middle& m : middles) {
        const gp_Pnt& mid = m.point;
        const int type = m.type;
        int copies = 0;
        for (const Middle& other : middles) {
            if (other.point.Distance(mid) <= tol) ++copies;
        }
        int covering = 0;
        std::string covering_kinds;
        for (const OurEdge& e : edges) {
            const gp_Pnt at = e.local(mid);
            const double d = e.exact ? distance_to_curve(e, at) : distance_to_spans(e, at);
            if (d <= tol) {
                ++covering;
                covering_kinds += " " + e.kind;
            }
        }
        if (covering == 0) {
            ++uncovered;
            why += " uncovered:" + std::to_string(type);
        }
        if (covering > std::max(copies, 1)) {
            ++doubled;
            why += " twice:" + covering_kinds;
        }
    }
}

struct FileCounts {
    int handed = 0, written = 0, valid = 0, matching = 0, compared = 0, edges_agree = 0;
};

FileCounts check_file(const std::filesystem::path& path, const std::filesystem::path& corpus,
                      double tolerance) {
    FileCounts n;
    int& handed = n.handed;
    int& written = n.written;
    int& valid = n.valid;
    int& matching = n.matching;
    int& compared = n.compared;
    int& edges_agree = n.edges_agree;
    Handed h = hand_over(path);
    const std::string rel = std::filesystem::relative(path, corpus).string();
    if (h.solids.empty()) {
        std::printf("%s: not handed over: %s\n", rel.c_str(), h.why_none.substr(0, 160).c_str());
    } else {
        ++handed;
        const std::string text = brep_text_of(h.solids.data(), h.solids.size());
        if (text.empty()) {
            std::printf("%s: brep_text: %s\n", rel.c_str(), quillmont_anvilcrest_last_error());
        } else {
            ++written;
            const Measure ours = measure_text(text.c_str());
            const Measure original = read_original(path, h.mm_per_unit);
            if (ours.valid) ++valid;
            if (!ours.valid) {
                std::printf("%s: written text %s;%s\n", rel.c_str(),
                            ours.read ? "not valid" : "unread",
                            ours.read ? quillmont::bench::invalid_causes(ours.shape).c_str() : "");
                // QUILLMONT_CHECK_TEXTS names a folder that keeps the invalid texts.
                if (const char* dir = std::getenv("QUILLMONT_CHECK_TEXTS")) {
                    const std::string name =
                        std::string(dir) + "/" + path.filename().string() + ".ours.brep";
                    if (FILE* f = std::fopen(name.c_str(), "w")) {
                        std::fputs(text.c_str(), f);
                        std::fclose(f);
                    }
                }
            }
            if (original.read && ours.read) {
                ++compared;
                // An original without a solid encloses no volume to compare: Open CASCADE
                // gives its open shells none, while the shells of our text are all flagged
                // closed and get the divergence sum of their faces.
                const bool solid = TopExp_Explorer(original.shape, TopAbs_SOLID).More();
                const bool same =
                    close(ours.area, original.area, tolerance) &&
                    (!solid || close(std::abs(ours.volume), std::abs(original.volume), tolerance));
                if (same) {
                    ++matching;
                } else {
                    std::printf(
                        "%s: area %.15g against %.15g, volume %.15g against %.15g (%.2g, "
                        "%.2g); original valid %d, %zu of %zu bodies, %d polyline "
                        "pcurves\n",
                        rel.c_str(), ours.area, original.area, ours.volume, original.volume,
                        (ours.area - original.area) / std::max(std::abs(original.area), 1e-300),
                        (std::abs(ours.volume) - std::abs(original.volume)) /
                            std::max(std::abs(original.volume), 1e-300),
                        original.valid, h.solids.size(), h.bodies.size(), polyline_pcurves(text));
                }
                double lo[3], hi[3];
                double size = 1.0;
                if (quillmont_anvilcrest_bounds64(h.solids[0], 0.01, lo, hi)) {
                    size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-9});
                }
                int occt = 0, mine = 0, uncovered = 0, doubled = 0, inexact = 0, added = 0;
                std::string why;
                match_edges(original, h, size, occt, mine, uncovered, doubled, inexact, added, why);
                if (inexact > 0) why += " pieces-only:" + std::to_string(inexact);
                if (added > 0) why += " seams-added:" + std::to_string(added);
                if (uncovered == 0 && doubled == 0) {
                    ++edges_agree;
                } else {
                    std::printf(
                        "%s: edges: %d of Open CASCADE's, %d of ours; %d uncovered, %d covered "
                        "twice;%s\n",
                        rel.c_str(), occt, mine, uncovered, doubled, why.substr(0, 160).c_str());
                }
            }
        }
    }
    // Released in turn from either side first.
    for (size_t i = 0; i < h.solids.size(); ++i) {
        if (i % 2 == 0) quillmont_anvilcrest_solid_free(h.solids[i]);
    }
    for (const QuillmontBrep* b : h.bodies) quillmont_brep_release(b);
    for (size_t i = 0; i < h.solids.size(); ++i) {
        if (i % 2 == 1) quillmont_anvilcrest_solid_free(h.solids[i]);
    }
    return n;
}

// Each file is checked in a child process: Open CASCADE's checks of some texts crash or hang,
// and the rest of the corpus still gets its figures.
FileCounts check_file_apart(const std::filesystem::path& path, const std::filesystem::path& corpus,
                            double tolerance) {
    const std::string rel = std::filesystem::relative(path, corpus).string();
    int fds[2];
    std::fflush(stdout);
    if (pipe(fds) != 0) return check_file(path, corpus, tolerance);
    const pid_t child = fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return check_file(path, corpus, tolerance);
    }
    if (child == 0) {
        ::close(fds[0]);
        alarm(300);
        const FileCounts n = check_file(path, corpus, tolerance);
        std::fflush(stdout);
        const ssize_t put = write(fds[1], &n, sizeof n);
        _exit(put == static_cast<ssize_t>(sizeof n) ? 0 : 1);
    }
    ::close(fds[1]);
    FileCounts n;
    const ssize_t got = read(fds[0], &n, sizeof n);
    ::close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof n)) {
        n = FileCounts{};
        if (WIFSIGNALED(status)) {
            std::printf("%s: the check stopped on signal %d (%s)\n", rel.c_str(), WTERMSIG(status),
                        WTERMSIG(status) == SIGALRM ? "over 300 s" : strsignal(WTERMSIG(status)));
        } else {
            std::printf("%s: the check gave no figures\n", rel.c_str());
        }
    }
    return n;
}

void check_corpus(double tolerance, std::uintmax_t largest,
                  const std::vector<std::string>& skipped) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const std::filesystem::path corpus = root != nullptr ? root : QUILLMONT_CORPUS_DIR;
    if (!std::filesystem::exists(corpus)) {
        std::printf("corpus: skipped, %s is absent\n", corpus.c_str());
        return;
    }
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"brep", "step"}) {
        if (!std::filesystem::exists(corpus / folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus / folder)) {
            if (!entry.is_regular_file() || entry.file_size() > largest) continue;
            if (std::find(skipped.begin(), skipped.end(), entry.path().filename().string()) !=
                skipped.end()) {
                std::printf("%s: left out\n", entry.path().filename().c_str());
                continue;
            }
            std::string ext = entry.path().extension().string();
            for (char& ch : ext)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (ext == ".brep" || ext == ".step" || ext == ".stp") files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    // QUILLMONT_CHECK_SHARD=i/n checks every n-th file from the i-th, for runs side by side.
    if (const char* shard = std::getenv("QUILLMONT_CHECK_SHARD")) {
        unsigned i = 0, n = 1;
        if (std::sscanf(shard, "%u/%u", &i, &n) == 2 && n > 0) {
            std::vector<std::filesystem::path> mine;
            for (size_t k = i; k < files.size(); k += n) mine.push_back(files[k]);
            files = std::move(mine);
        }
    }
    FileCounts total;
    for (const auto& path : files) {
        std::fprintf(stderr, "checking %s\n", path.filename().c_str());
        const FileCounts n = check_file_apart(path, corpus, tolerance);
        total.handed += n.handed;
        total.written += n.written;
        total.valid += n.valid;
        total.matching += n.matching;
        total.compared += n.compared;
        total.edges_agree += n.edges_agree;
    }
    const auto [handed, written, valid, matching, compared, edges_agree] = total;
    std::printf(
        "corpus: %zu files, %d handed over, %d written, %d valid, %d of %d with matching area and "
        "volume, "
        "%d with every edge covered once\n",
        files.size(), handed, written, valid, matching, compared, edges_agree);
}

}  // namespace

int main(int argc, char** argv) {
    const double tolerance = argc > 1 ? std::atof(argv[1]) : 1e-9;
    const std::uintmax_t largest = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2000000;
    const int failures = check_primitives(tolerance);
    const std::vector<std::string> skipped(argv + std::min(argc, 3), argv + argc);
    check_corpus(tolerance, largest, skipped);
    std::printf("primitives: %d failures\n", failures);
    return failures == 0 ? 0 : 1;
}

#else
int main() {
    std::puts("anvilcrest_occt_check: built without Open CASCADE");
    return 0;
}
#endif
