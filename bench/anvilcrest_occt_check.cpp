// The modelling library's BRep text read back by Open CASCADE, through the two C interfaces
// only: every primitive, placed, mirrored and scaled copies of them, results of the modelling
// operations with a closed-form volume (kernel_results.hpp: their solids, shells and volume
// within 1e-4, listed where beyond the tolerance), and the bodies of corpus .brep and STEP files
// handed over from the exchange library. Each text must read, pass
// BRepCheck_Analyzer, and give the area and volume (BRepGProp) of the closed forms, or of Open
// CASCADE's own reading of the original file, within a relative tolerance: by its Gauss
// integration or, where that differs, by its adaptive one (both figures are printed, and the
// areas of Open CASCADE's meshes of both where the adaptive ones still differ), and the volume
// only where the original holds a solid. The edges of the
// handed-over solids, placed where the scene draws them, are matched against Open CASCADE's edge
// map of the original: every edge there that bounds a face must be covered by exactly one of
// ours. Prints a line per shortfall and a summary;
// uncovered edges are named by their GeomAbs_CurveType number (0 line, 1 circle, 2 ellipse, 6
// B-spline, 8 offset, ...), edges covered twice by the kinds of ours that cover them. Exits 1 on a
// primitive's or an operation's failure (corpus differences are listed, not fatal).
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
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "kernel_results.hpp"
#include "occt_check.hpp"
#include "quillmont.h"
#include "quillmont_anvilcrest.h"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepAdaptor_Curve.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_ListOfStatus.hxx>
#include <BRepCheck_Result.hxx>
#include <BRepCheck_Status.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Trsf.hxx>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Measure {
    bool read = false;
    bool valid = false;
    double area = 0.0;
    double volume = 0.0;
    TopoDS_Shape shape;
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

// Area and volume by BRepGProp's adaptive integration. Its default Gauss integration takes a
// fixed number of points per span, which on long B-spline and swept faces misses by up to a
// percent: two readings of one shape can then differ far beyond the texts' own difference.
struct Adaptive {
    double area = 0.0;
    double volume = 0.0;
    bool done = false;
};

Adaptive measure_adaptive(const TopoDS_Shape& shape) {
    Adaptive a;
    if (shape.IsNull()) return a;
    try {
        GProp_GProps area;
        BRepGProp::SurfaceProperties(shape, area, 1e-9);
        GProp_GProps volume;
        BRepGProp::VolumeProperties(shape, volume, 1e-9, true);
        a.area = area.Mass();
        a.volume = volume.Mass();
        a.done = true;
    } catch (const Standard_Failure&) {
    }
    return a;
}

// The area and enclosed volume of Open CASCADE's own mesh of the shape at a deflection of
// `relative` times its box's diagonal: a third reading that does not integrate along the
// parameter curves, whose quadrature both integrations above leave off by up to a percent on
// long polyline and seam curves (the volume as well: a polyline parameter curve can move a
// solid's integrated volume by 1e-3 while its mesh's stays within 1e-5). Meshes a copy; zeros
// where it fails.
struct Meshed {
    double area = 0.0;
    double volume = 0.0;
};

Meshed mesh_measure(const TopoDS_Shape& shape, double relative) {
    Meshed out;
    if (shape.IsNull()) return out;
    try {
        TopoDS_Shape copy = BRepBuilderAPI_Copy(shape, true, false).Shape();
        Bnd_Box box;
        BRepBndLib::Add(copy, box);
        if (box.IsVoid()) return out;
        BRepMesh_IncrementalMesh mesh(copy, relative * std::sqrt(box.SquareExtent()), false, 0.05);
        for (TopExp_Explorer e(copy, TopAbs_FACE); e.More(); e.Next()) {
            const TopoDS_Face& face = TopoDS::Face(e.Current());
            TopLoc_Location loc;
            const Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(face, loc);
            if (t.IsNull()) continue;
            const gp_Trsf place = loc.Transformation();
            const bool turned = face.Orientation() == TopAbs_REVERSED;
            for (int k = 1; k <= t->NbTriangles(); ++k) {
                int a = 0, b = 0, c = 0;
                t->Triangle(k).Get(a, b, c);
                if (turned) std::swap(b, c);
                const gp_Pnt p = t->Node(a).Transformed(place), q = t->Node(b).Transformed(place),
                             r = t->Node(c).Transformed(place);
                out.area += 0.5 * gp_Vec(p, q).Crossed(gp_Vec(p, r)).Magnitude();
                out.volume += gp_Vec(p.XYZ()).Dot(gp_Vec(q.XYZ()).Crossed(gp_Vec(r.XYZ()))) / 6.0;
            }
        }
        return out;
    } catch (const Standard_Failure&) {
        return Meshed{};
    }
}

bool has_solid(const TopoDS_Shape& shape) {
    return !shape.IsNull() && TopExp_Explorer(shape, TopAbs_SOLID).More();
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
Measure read_original(const std::filesystem::path& path, double mm_per_unit) {
    const std::string ext = path.extension().string();
    TopoDS_Shape shape;
    try {
        if (ext == ".brep") {
            BRep_Builder builder;
            BRepTools::Read(shape, path.c_str(), builder);
        } else {
            STEPControl_Reader reader;
            if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return {};
            reader.TransferRoots();
            shape = reader.OneShape();
            if (mm_per_unit != 1.0 && mm_per_unit > 0.0 && !shape.IsNull()) {
                gp_Trsf scale;
                scale.SetScale(gp_Pnt(0, 0, 0), 1.0 / mm_per_unit);
                shape = BRepBuilderAPI_Transform(shape, scale, Standard_True).Shape();
            }
        }
    } catch (const Standard_Failure&) {
        return {};
    }
    return measure_shape(shape);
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

// Where a handed-over solid stands in the scene: the map from its body's coordinates to Open
// CASCADE's (column order, 16 numbers), inverted, and the map's scale.
struct Placed {
    std::size_t solid = 0;
    std::array<double, 16> to_body{};
    double scale = 1.0;
};

struct Handed {
    std::vector<QuillmontAnvilcrestSolid*> solids;
    std::vector<const QuillmontBrep*> bodies;
    std::vector<Placed> placed;  // every placement of every solid
    std::string why_none;        // why nothing was handed over
    double mm_per_unit = 1.0;
};

// a * b for 4 x 4 matrices in column order.
std::array<double, 16> times(const std::array<double, 16>& a, const std::array<double, 16>& b) {
    std::array<double, 16> m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) m[4 * c + r] += a[4 * k + r] * b[4 * c + k];
    return m;
}

// The inverse of an affine map in column order, and its scale (the cube root of the linear
// part's determinant); false when the map is singular or not finite.
bool invert_affine(const std::array<double, 16>& m, std::array<double, 16>& inv, double& scale) {
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6],
                 i = m[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (!std::isfinite(det) || std::abs(det) < 1e-300) return false;
    const double l[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                         (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                         (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    inv = {};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) inv[4 * k + r] = l[3 * r + k];
        inv[12 + r] = -(l[3 * r] * m[12] + l[3 * r + 1] * m[13] + l[3 * r + 2] * m[14]);
    }
    inv[15] = 1.0;
    scale = std::cbrt(std::abs(det));
    return true;
}

Handed hand_over(const std::filesystem::path& path) {
    Handed h;
    QuillmontDocument* d = quillmont_open(path.c_str(), nullptr);
    if (d == nullptr) {
        h.why_none = std::string("open: ") + quillmont_last_error();
        return h;
    }
    h.mm_per_unit = quillmont_metres_per_unit(d) * 1000.0;
    // A node's body is in its own coordinates; Open CASCADE's reading of an assembly places each
    // part. The edges are compared where the scene draws them: surface matrix, then placement.
    float surface[16];
    quillmont_surface_matrix(d, surface);
    const std::array<double, 16> to_scene = {surface[0],  surface[1],  surface[2],  surface[3],
                                             surface[4],  surface[5],  surface[6],  surface[7],
                                             surface[8],  surface[9],  surface[10], surface[11],
                                             surface[12], surface[13], surface[14], surface[15]};
    const uint32_t placements = quillmont_placement_count(d);
    for (uint32_t i = 0; i < quillmont_node_count(d); ++i) {
        const QuillmontBrep* b = quillmont_node_brep(d, i);
        if (b == nullptr) continue;
        QuillmontAnvilcrestSolid* s = quillmont_anvilcrest_from_brep(b, quillmont_brep_layout_id());
        if (s != nullptr) {
            h.solids.push_back(s);
            const std::size_t before = h.placed.size();
            for (uint32_t p = 0; p < placements; ++p) {
                if (quillmont_placement_geometry(d, p) != i) continue;
                std::array<double, 16> m;
                quillmont_placement_transform(d, p, m.data());
                Placed placed;
                placed.solid = h.solids.size() - 1;
                if (invert_affine(times(m, to_scene), placed.to_body, placed.scale))
                    h.placed.push_back(placed);
            }
            // A body the scene does not draw is compared where it stands.
            if (h.placed.size() == before) {
                Placed placed;
                placed.solid = h.solids.size() - 1;
                placed.to_body = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                h.placed.push_back(placed);
            }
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
};

// De Boor's evaluation of a (rational) B-spline at t, in homogeneous coordinates.
bool nurbs_point(const OurEdge& e, double t, double out[3]) {
    const int p = e.degree;
    const int n = static_cast<int>(e.points.size() / 3);
    if (p < 1 || n <= p || static_cast<int>(e.knots.size()) != n + p + 1) return false;
    // The last span whose knot is at most t, searched: polyline edges have thousands of spans.
    const int k = static_cast<int>(
        std::upper_bound(e.knots.begin() + p + 1, e.knots.begin() + n, t) - e.knots.begin() - 1);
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
// edges where the scene places them: how many of ours pass within tol of the sample. An edge of
// ours is measured along its exact curve where it has one, else along its straight pieces (whose
// chords would miss a curved edge's middle by up to their sag). Parts of an assembly that touch
// each hold their own edge where they meet, where the other part may have two edges or none, so
// an edge is covered once when one placed solid covers it with one edge of its own.
//
// A seam of Open CASCADE's that no edge of ours covers is counted apart: its reader closes a
// periodic face bounded by two rings (a bore given as two circle loops) with a seam edge that
// is not in the file, and the kernel body, which keeps the file's loops, has no trim there.
void match_edges(const TopoDS_Shape& original, Handed& h, int& occt_edges, int& ours,
                 int& uncovered, int& doubled, int& inexact, int& seams, std::string& why) {
    TopTools_IndexedDataMapOfShapeListOfShape map;
    TopExp::MapShapesAndAncestors(original, TopAbs_EDGE, TopAbs_FACE, map);
    std::vector<std::vector<OurEdge>> edges(h.solids.size());
    for (std::size_t i = 0; i < h.solids.size(); ++i) {
        QuillmontAnvilcrestSolid* s = h.solids[i];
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
            edges[i].push_back(std::move(o));
        }
    }
    // Each solid is matched to a ten-thousandth of its own size (the box of its edges): an
    // assembly's parts differ in size by orders of magnitude.
    std::vector<double> size_tol(h.solids.size(), 1e-7);
    for (std::size_t i = 0; i < h.solids.size(); ++i) {
        double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (const OurEdge& e : edges[i]) {
            for (const auto& span : e.spans) {
                for (int c = 0; c < 6; ++c) {
                    lo[c % 3] = std::min(lo[c % 3], span[c]);
                    hi[c % 3] = std::max(hi[c % 3], span[c]);
                }
            }
        }
        const double size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        if (std::isfinite(size)) size_tol[i] = std::max(size * 1e-4, 1e-7);
    }
    // Sampled at a quarter, half and three quarters of its range: an edge of ours covers one of
    // the original's when it passes two of the three, so an edge that only ends on it (a seam
    // line from a circle's middle) does not count, while two halves of one closed edge both do.
    struct Theirs {
        int index = 0;
        int type = -1;
        gp_Pnt samples[3];
        double own_tol = 0.0;
    };
    std::vector<Theirs> theirs;
    for (int i = 1; i <= map.Extent(); ++i) {
        const TopoDS_Edge& edge = TopoDS::Edge(map.FindKey(i));
        // Free edges (a file's wireframe curves) bound no face, and only faces are handed over.
        if (BRep_Tool::Degenerated(edge) || map.FindFromIndex(i).IsEmpty()) continue;
        ++occt_edges;
        Theirs t;
        t.index = i;
        try {
            BRepAdaptor_Curve curve(edge);
            const double t0 = curve.FirstParameter(), t1 = curve.LastParameter();
            for (int k = 0; k < 3; ++k) t.samples[k] = curve.Value(t0 + (t1 - t0) * (k + 1) / 4);
            t.type = static_cast<int>(curve.GetType());
        } catch (const Standard_Failure&) {
            continue;
        }
        // The original places an edge only as closely as its own tolerance and its vertices',
        // up to a thousandth of the solid's size (past that a neighbour edge would cover it).
        t.own_tol = BRep_Tool::Tolerance(edge);
        for (TopExp_Explorer v(edge, TopAbs_VERTEX); v.More(); v.Next())
            t.own_tol = std::max(t.own_tol, BRep_Tool::Tolerance(TopoDS::Vertex(v.Current())));
        theirs.push_back(t);
    }
    // Faces left unsewn each keep their own edge where they meet, and so do the faces of ours
    // read from them: an edge along which the original runs k edges may be covered by up to k of
    // ours. Counted only where more than one of ours covers it.
    std::vector<Bnd_Box> boxes(theirs.size());
    for (std::size_t a = 0; a < theirs.size(); ++a)
        BRepBndLib::Add(map.FindKey(theirs[a].index), boxes[a]);
    const auto alike = [&](const Theirs& t, double tol) {
        int count = 0;
        for (std::size_t b = 0; b < theirs.size(); ++b) {
            Bnd_Box box = boxes[b];
            box.Enlarge(tol);
            int passed = 0;
            for (int k = 0; k < 3; ++k) {
                if (box.IsOut(t.samples[k])) continue;
                try {
                    BRepExtrema_DistShapeShape d(BRepBuilderAPI_MakeVertex(t.samples[k]),
                                                 map.FindKey(theirs[b].index));
                    if (d.IsDone() && d.Value() <= tol) ++passed;
                } catch (const Standard_Failure&) {
                }
            }
            if (passed >= 2) ++count;
        }
        return std::max(count, 1);
    };
    for (const Theirs& t : theirs) {
        const int i = t.index;
        const TopoDS_Edge& edge = TopoDS::Edge(map.FindKey(i));
        const gp_Pnt* samples = t.samples;
        const gp_Pnt& mid = samples[1];
        const int type = t.type;
        const double own_tol = t.own_tol;
        double tol = 0.0;
        int covered = 0, most = 0;
        bool once = false;
        std::string covering_kinds;
        double nearest = HUGE_VAL;
        std::string nearest_kind;
        for (const Placed& placed : h.placed) {
            const auto& m = placed.to_body;
            gp_Pnt q[3];
            for (int k = 0; k < 3; ++k) {
                const gp_Pnt& p = samples[k];
                q[k].SetCoord(m[0] * p.X() + m[4] * p.Y() + m[8] * p.Z() + m[12],
                              m[1] * p.X() + m[5] * p.Y() + m[9] * p.Z() + m[13],
                              m[2] * p.X() + m[6] * p.Y() + m[10] * p.Z() + m[14]);
            }
            const double solid_tol = size_tol[placed.solid] * placed.scale;
            const double placed_tol = std::min(std::max(solid_tol, own_tol), 10.0 * solid_tol);
            int covering = 0;
            std::string kinds;
            for (const OurEdge& e : edges[placed.solid]) {
                int passed = 0;
                for (int k = 0; k < 3 && passed + (3 - k) >= 2; ++k) {
                    const double d =
                        e.exact ? distance_to_curve(e, q[k]) : distance_to_spans(e, q[k]);
                    if (d * placed.scale <= placed_tol) ++passed;
                    if (k == 1 && d * placed.scale < nearest) {
                        nearest = d * placed.scale;
                        nearest_kind = e.kind;
                        tol = placed_tol;
                    }
                }
                if (passed >= 2) {
                    ++covering;
                    kinds += " " + e.kind;
                }
            }
            covered += covering;
            if (covering > 1 && !once && covering <= alike(t, placed_tol)) covering = 1;
            once = once || covering == 1;
            if (covering > most) {
                most = covering;
                covering_kinds = kinds;
            }
        }
        bool seam = false;
        for (const TopoDS_Shape& face : map.FindFromIndex(i))
            seam = seam || BRep_Tool::IsClosed(edge, TopoDS::Face(face));
        if (covered == 0 && seam) {
            ++seams;
        } else if (covered == 0) {
            ++uncovered;
            why += " uncovered:" + std::to_string(type);
        }
        // QUILLMONT_CHECK_EDGES prints where each edge that is not covered once runs.
        if ((covered == 0 || !once) && std::getenv("QUILLMONT_CHECK_EDGES") != nullptr) {
            std::printf("  edge %d type %d at %.9g %.9g %.9g:%s (nearest %s at %.3g, tol %.3g)\n",
                        i, type, mid.X(), mid.Y(), mid.Z(),
                        covered == 0 ? " uncovered" : covering_kinds.c_str(), nearest_kind.c_str(),
                        nearest, tol);
        }
        if (!once && most > 1) {
            ++doubled;
            why += " twice:" + covering_kinds;
        }
    }
}

struct FileCounts {
    int handed = 0, written = 0, valid = 0, matching = 0, compared = 0, edges_agree = 0;
    int adaptive_matching = 0;  // of the matching, those that agree by adaptive integration only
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
            std::printf("%s: %s\n", rel.c_str(), quillmont_anvilcrest_last_error());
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
                // A lone face or an open shell bounds no volume: Open CASCADE gives the
                // original none, while ours may close such a face into a solid.
                const bool volumes = has_solid(original.shape);
                const auto agree = [&](double area, double volume, double area0, double volume0) {
                    return close(area, area0, tolerance) &&
                           (!volumes || close(std::abs(volume), std::abs(volume0), tolerance));
                };
                const auto relative = [](double a, double b) {
                    return (std::abs(a) - std::abs(b)) / std::max(std::abs(b), 1e-300);
                };
                bool same = agree(ours.area, ours.volume, original.area, original.volume);
                std::string second;
                // An invalid text is named as such above; its integration can take minutes.
                if (!same && ours.valid) {
                    // Both again by adaptive integration before a difference is taken as ours.
                    const Adaptive a = measure_adaptive(ours.shape);
                    const Adaptive b = measure_adaptive(original.shape);
                    if (a.done && b.done) {
                        same = agree(a.area, a.volume, b.area, b.volume);
                        n.adaptive_matching += same ? 1 : 0;
                        char line[256];
                        std::snprintf(line, sizeof line,
                                      "; adaptive: area %.15g against %.15g, volume %.15g "
                                      "against %.15g (%.2g, %.2g)",
                                      a.area, b.area, a.volume, b.volume, relative(a.area, b.area),
                                      relative(a.volume, b.volume));
                        second = line;
                    }
                    if (!same) {
                        const Meshed ma = mesh_measure(ours.shape, 5e-5);
                        const Meshed mb = mesh_measure(original.shape, 5e-5);
                        char line[256];
                        std::snprintf(line, sizeof line,
                                      "; meshed: area %.15g against %.15g (%.2g)", ma.area, mb.area,
                                      relative(ma.area, mb.area));
                        second += line;
                        if (volumes) {
                            std::snprintf(line, sizeof line, ", volume %.15g against %.15g (%.2g)",
                                          ma.volume, mb.volume, relative(ma.volume, mb.volume));
                            second += line;
                        }
                    }
                }
                if (same) {
                    ++matching;
                } else {
                    std::printf(
                        "%s: area %.15g against %.15g, volume %.15g against %.15g (%.2g, "
                        "%.2g)%s; original valid %d, %zu of %zu bodies, %d polyline "
                        "pcurves%s\n",
                        rel.c_str(), ours.area, original.area, ours.volume, original.volume,
                        (ours.area - original.area) / std::max(std::abs(original.area), 1e-300),
                        relative(ours.volume, original.volume),
                        volumes ? "" : " (no solid in the original: volume not compared)",
                        original.valid, h.solids.size(), h.bodies.size(), polyline_pcurves(text),
                        second.c_str());
                }
                int occt = 0, mine = 0, uncovered = 0, doubled = 0, inexact = 0, seams = 0;
                std::string why;
                match_edges(original.shape, h, occt, mine, uncovered, doubled, inexact, seams, why);
                if (inexact > 0) why += " pieces-only:" + std::to_string(inexact);
                if (seams > 0) why += " seams only theirs:" + std::to_string(seams);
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
        total.adaptive_matching += n.adaptive_matching;
        total.compared += n.compared;
        total.edges_agree += n.edges_agree;
    }
    std::printf(
        "corpus: %zu files, %d handed over, %d written, %d valid, %d of %d with matching area and "
        "volume (%d of them by the adaptive integration only), %d with every edge covered "
        "once\n",
        files.size(), total.handed, total.written, total.valid, total.matching, total.compared,
        total.adaptive_matching, total.edges_agree);
}


int count_of_kind(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
    int n = 0;
    for (TopExp_Explorer e(shape, kind); e.More(); e.Next()) ++n;
    return n;
}

// The kernel's results with a closed-form volume, each written as BRep text: Open CASCADE must
// read a valid shape with the solids and shells the result holds, whose volume (by the Gauss or
// the adaptive integration) lies within 1e-4 of the closed form; beyond the tolerance but within
// that, the row is listed, not failed.
int check_kernel_results(double tolerance) {
    int failures = 0;
    for (const quillmont::bench::KernelResult& k : quillmont::bench::kernel_results()) {
        if (k.solid == nullptr) {
            std::printf("%-36s the operation failed: %s  FAILS\n", k.name,
                        quillmont_anvilcrest_last_error());
            ++failures;
            continue;
        }
        const std::string text = brep_text_of(&k.solid, 1);
        const Measure m = measure_text(text.c_str());
        const Adaptive a = measure_adaptive(m.shape);
        const int solids = m.read ? count_of_kind(m.shape, TopAbs_SOLID) : 0;
        const int shells = m.read ? count_of_kind(m.shape, TopAbs_SHELL) : 0;
        const double gauss_off = (m.volume - k.volume) / k.volume;
        const double adaptive_off = (a.volume - k.volume) / k.volume;
        const double best = std::fmin(std::abs(gauss_off), std::abs(adaptive_off));
        const bool ok =
            m.read && m.valid && solids == k.solids && shells == k.shells && best <= 1e-4;
        if (!ok) ++failures;
        std::printf("%-36s read %d valid %d solids %d/%d shells %d/%d volume %.12g (%.2g), "
                    "adaptive %.12g (%.2g)%s%s\n",
                    k.name, m.read, m.valid, solids, k.solids, shells, k.shells, m.volume,
                    gauss_off, a.volume, adaptive_off,
                    m.read && !m.valid ? quillmont::bench::invalid_causes(m.shape).c_str() : "",
                    !ok ? "  FAILS" : (best > tolerance ? "  beyond the tolerance" : ""));
        quillmont_anvilcrest_solid_free(k.solid);
    }
    return failures;
}
}  // namespace

int main(int argc, char** argv) {
    const double tolerance = argc > 1 ? std::atof(argv[1]) : 1e-9;
    const std::uintmax_t largest = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2000000;
    const int failures = check_primitives(tolerance);
    const int kernel_failures = check_kernel_results(tolerance);
    const std::vector<std::string> skipped(argv + std::min(argc, 3), argv + argc);
    check_corpus(tolerance, largest, skipped);
    std::printf("primitives: %d failures; kernel results: %d failures\n", failures,
                kernel_failures);
    return failures == 0 && kernel_failures == 0 ? 0 : 1;
}

#else
int main() {
    std::puts("anvilcrest_occt_check: built without Open CASCADE");
    return 0;
}
#endif
