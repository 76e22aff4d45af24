// Reads .brep files with this reader and with Open CASCADE and compares what comes out, shape
// by shape: the node tree, per body the faces, non-degenerate edges and vertices, sampled
// surface points of every face with its placement and outward normal, every trim's parameter
// curve against BRep_Tool::CurveOnSurface of the same edge use, and stored triangulations.
// Prints one line per disagreement (the first few per check and file) and one summary line
// per file, then the number of files that agree per check.
//
//   brep_interop [FILE...]     (default: every file under the corpus's brep/ folder)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <BRepAdaptor_Surface.hxx>
#include <BRepTools.hxx>
#include <BRepTools_ShapeSet.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom_OffsetSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>

#include "quillmont-brep-file/body_conversion.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep/manifold.hpp"

namespace {

namespace qb = quillmont::brep_file;
using quillmont::Transform;
using quillmont::Vec3;

// The values index failures, compared, g_compared and kCheckNames, so a new check goes before
// kChecks and needs its name at the same position in the name table. kRead must stay 0: the last
// loop over agreement counts in main starts at 1 to leave it out.
enum Check {
    kRead,
    kNodes,
    kCounts,
    kVertices,
    kSurfaces,
    kOrientation,
    kPcurves,
    kTriangulations,
    kChecks
};
const char* const kCheckNames[kChecks] = {"read",     "nodes",       "counts",  "vertices",
                                          "surfaces", "orientation", "pcurves", "triangulations"};

// Tally for one file. compare_file takes zero failures as agreement, so a check that had nothing
// to compare in a file also counts as agreeing.
struct FileReport {
    std::string file;
    int failures[kChecks] = {};
    int compared[kChecks] = {};
    void fail(Check c, const std::string& text) {
        // The old count is tested and then raised: calls one to four print, the fifth and later
        // ones only count.
        if (failures[c]++ < 4)
            std::printf("  %s: %s: %s\n", file.c_str(), kCheckNames[c], text.c_str());
    }
};

std::string fmt_vec(const Vec3& v) {
    // Each number takes at most 13 characters, as in -1.23457e-308, so the text needs 45 and the
    // closing zero, well inside the buffer.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "(%.6g, %.6g, %.6g)", v.x, v.y, v.z);
    return buffer;
}

Vec3 to_vec(const gp_XYZ& p) {
    return {p.X(), p.Y(), p.Z()};
}

Transform to_transform(const gp_Trsf& t) {
    // The vectorial part includes the scale; its columns are the images of the axes.
    const gp_Mat m = t.VectorialPart();
    Transform out;
    // gp_Mat counts row and column from 1, row first. For a quarter turn about z the first column,
    // the image of the x axis, is (0, 1, 0).
    out.x = Vec3{m(1, 1), m(2, 1), m(3, 1)};
    out.y = Vec3{m(1, 2), m(2, 2), m(3, 2)};
    out.z = Vec3{m(1, 3), m(2, 3), m(3, 3)};
    out.origin = to_vec(t.TranslationPart());
    return out;
}

// The origin's tolerance grows with its distance, the axes' does not: origins 999 from zero may
// differ by 1e-4, while each axis may differ by 1e-7 at any distance.
bool near_transform(const Transform& a, const Transform& b) {
    const double scale = 1.0 + std::max(quillmont::length(a.origin), quillmont::length(b.origin));
    return quillmont::length(a.origin - b.origin) <= 1e-7 * scale &&
           quillmont::length(a.x - b.x) <= 1e-7 && quillmont::length(a.y - b.y) <= 1e-7 &&
           quillmont::length(a.z - b.z) <= 1e-7;
}

// Open CASCADE's side: the shape set keeps the file's records, so a record index of this
// reader names the same shape there (the set counts from 1).
struct OcctFile {
    // Members are initialised in the order they are declared, and set is built from builder, so
    // builder has to stay first.
    BRep_Builder builder;
    BRepTools_ShapeSet set{builder};
    TopoDS_Shape root;
    bool ok = false;
};

// Fills out.set as well as the root, because the comparisons later look up records in that set by
// index. It has to outlive every shape index taken from it.
bool occt_read(const std::string& bytes, OcctFile& out) {
    try {
        std::istringstream in(bytes);
        // Both Read calls share one stream: this one takes in the tables of records, and the next
        // picks up the root's reference where this one stopped, so their order is fixed.
        out.set.Read(in);
        if (out.set.NbShapes() == 0) return false;
        out.set.Read(out.root, in);
        out.ok = !out.root.IsNull();
    } catch (const Standard_Failure&) {
        out.ok = false;
    }
    return out.ok;
}

// The node tree as this reader makes it: pre-order, children in file order, a reference
// repeated in one list once, faces not expanded, a shape on its own path not entered.
struct OcctNode {
    // One entry of the pre-order list. parent is a position in that same list, -1 for the root.
    TopoDS_Shape shape;
    int parent = -1;
};

// Appends shape and what lies below it to nodes. The own position is taken before the push, so
// that children can record it as their parent. path holds the shapes from the root down to the
// current one and is back to its former length when the call returns.
void occt_nodes(const TopoDS_Shape& shape, int parent, std::vector<OcctNode>& nodes,
                std::vector<TopoDS_Shape>& path) {
    const int index = static_cast<int>(nodes.size());
    nodes.push_back({shape, parent});
    // Returning before the push onto path keeps each push paired with the pop at the end.
    if (shape.ShapeType() == TopAbs_FACE) return;
    path.push_back(shape);
    std::vector<TopoDS_Shape> seen;
    // The two flags make the iterator compose orientation and location from the parent into each
    // child. A node's shape therefore carries its whole path from the root, which the comparisons
    // of reversed flags and face placements rely on.
    for (TopoDS_Iterator it(shape, true, true); it.More(); it.Next()) {
        const TopoDS_Shape& child = it.Value();
        bool repeated = false;
        // IsEqual asks for the same TShape, location and orientation, so one shape listed twice at
        // different placements, or once forward and once reversed, stays two children.
        for (const TopoDS_Shape& s : seen) repeated = repeated || s.IsEqual(child);
        if (repeated) continue;
        seen.push_back(child);
        bool cycle = false;
        // Only the TShape is compared, so an ancestor is recognised whatever its placement or
        // orientation.
        for (const TopoDS_Shape& s : path) cycle = cycle || s.TShape() == child.TShape();
        if (cycle) break;
        occt_nodes(child, index, nodes, path);
        // A shape shared by many parents is expanded at each use, so the list can grow far beyond
        // the number of records. Past the limit each open level leaves its loop in turn as its
        // child returns.
        if (nodes.size() > 2000000) break;
    }
    path.pop_back();
}

// Peels off trimmed surfaces, however deeply nested, and tests what is left, so a trimmed offset
// surface counts as an offset surface. A null handle gives false.
bool offset_surface(const Handle(Geom_Surface) & surface) {
    Handle(Geom_Surface) s = surface;
    while (auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(s))
        s = trimmed->BasisSurface();
    return !Handle(Geom_OffsetSurface)::DownCast(s).IsNull();
}

// Edges and vertices of this reader's body: edge keys, less the keys of degenerate edges.
struct OurCounts {
    std::size_t edges = 0;
    std::size_t vertices = 0;
};

// Counts distinct edges through their keys: two trims that meet along an edge share its key and
// add one entry to the set. A trim without a key adds nothing.
OurCounts our_counts(const quillmont::TrimmedBrep& body, const qb::BodyOrigin& origin,
                     const OcctFile& occt) {
    std::set<std::uint64_t> keys;
    for (std::size_t t = 0; t < body.trims.size() && t < origin.trims.size(); ++t) {
        // Records count from 0 here and from 1 in the shape set, so edge record 0 is Shape(1).
        const int index = static_cast<int>(origin.trims[t].edge) + 1;
        if (index > occt.set.NbShapes()) continue;
        const TopoDS_Shape& e = occt.set.Shape(index);
        if (e.ShapeType() == TopAbs_EDGE && BRep_Tool::Degenerated(TopoDS::Edge(e))) continue;
        if (body.trims[t].edge) keys.insert(*body.trims[t].edge);
    }
    OurCounts out;
    out.edges = keys.size();
    out.vertices = quillmont::brep_manifold_counts(body).vertices;
    return out;
}

// Compares one body with the peer's shape at the same node. origin must come from the conversion
// that made body, since faces and trims are looked up in both by position. Our geometry is moved
// by node_placement before it is compared, while occt_body already carries its location.
void compare_body(const qb::BrepDocument& document, const quillmont::TrimmedBrep& body,
                  const qb::BodyOrigin& origin, const Transform& node_placement,
                  const TopoDS_Shape& occt_body, const OcctFile& occt, FileReport& report,
                  std::size_t body_index) {
    char where[64];
    std::snprintf(where, sizeof where, "body %zu", body_index);

    // Counts.
    TopTools_IndexedMapOfShape faces, edges, vertices;
    // These maps tell shapes apart by TShape and location and ignore orientation. An edge shared
    // by two faces counts once, so a box gives 12 edges from 24 uses, but the same edge at a
    // second placement counts again.
    TopExp::MapShapes(occt_body, TopAbs_FACE, faces);
    TopExp::MapShapes(occt_body, TopAbs_EDGE, edges);
    TopExp::MapShapes(occt_body, TopAbs_VERTEX, vertices);
    int occt_faces = 0, by_definition = 0, occt_edges = 0;
    for (int i = 1; i <= faces.Extent(); ++i) {
        const TopoDS_Face& f = TopoDS::Face(faces(i));
        TopLoc_Location loc;
        const Handle(Geom_Surface) s = BRep_Tool::Surface(f, loc);
        // A face may hold a triangulation and no surface at all; such a face is left out of the
        // peer's count.
        if (s.IsNull()) continue;
        if (offset_surface(s)) {
            ++by_definition;  // offset surfaces are not carried into bodies
            continue;
        }
        ++occt_faces;
    }
    // Degenerate edges are left out here as in our_counts. A full sphere made by Open CASCADE has
    // three edges, two of them degenerate at the poles, and so counts as one.
    for (int i = 1; i <= edges.Extent(); ++i)
        if (!BRep_Tool::Degenerated(TopoDS::Edge(edges(i)))) ++occt_edges;
    const OurCounts ours = our_counts(body, origin, occt);
    ++report.compared[kCounts];
    if (static_cast<int>(body.faces.size()) != occt_faces ||
        static_cast<int>(ours.edges) != occt_edges) {
        char text[256];
        std::snprintf(text, sizeof text, "%s: faces %zu / %d, edges %zu / %d (ours / peer)", where,
                      body.faces.size(), occt_faces, ours.edges, occt_edges);
        report.fail(kCounts, text);
    }
    // The census finds vertices from where trims end, without the file's vertex tolerances.
    ++report.compared[kVertices];
    if (static_cast<int>(ours.vertices) != vertices.Extent()) {
        report.fail(kVertices, std::string(where) + ": " + std::to_string(ours.vertices) + " / " +
                                   std::to_string(vertices.Extent()) + " (ours / peer)");
    }
    // Only the variable's presence matters, so even an empty value turns the listing on.
    if (std::getenv("QUILLMONT_INTEROP_VERBOSE") != nullptr) {
        TopTools_IndexedMapOfShape solids, shells;
        TopExp::MapShapes(occt_body, TopAbs_SOLID, solids);
        TopExp::MapShapes(occt_body, TopAbs_SHELL, shells);
        std::printf(
            "  %s: %s: peer solids %d shells %d faces %d edges %d vertices %d; ours faces "
            "%zu edges %zu vertices %zu; offset faces %d\n",
            report.file.c_str(), where, solids.Extent(), shells.Extent(), occt_faces, occt_edges,
            vertices.Extent(), body.faces.size(), ours.edges, ours.vertices, by_definition);
    }

    // The peer's face uses, by record index and placement.
    struct PeerFace {
        TopoDS_Face face;
        int index;
        Transform placement;
    };
    std::vector<PeerFace> peer;
    // Unlike the maps above, the explorer visits every use, so a face shared by two shells appears
    // once for each. The matching below needs both to see their orientations.
    for (TopExp_Explorer ex(occt_body, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& f = TopoDS::Face(ex.Current());
        // The set holds its records without location, and this reader's record index says nothing
        // of placement or orientation, so both are stripped for the lookup. The placement is kept
        // beside the index.
        TopoDS_Shape bare = f.Located(TopLoc_Location()).Oriented(TopAbs_FORWARD);
        peer.push_back({f, occt.set.Index(bare), to_transform(f.Location().Transformation())});
    }

    std::size_t trim_base = 0;
    for (std::size_t k = 0; k < body.faces.size() && k < origin.faces.size(); ++k) {
        const quillmont::BrepFace& face = body.faces[k];
        std::size_t trims_here = 0;
        for (std::uint64_t l : face.loops) trims_here += body.loops[l].trims.size();
        // The running start is advanced before any continue below, so a skipped face does not
        // shift the positions of later ones. Faces with 4 and 3 trims start at 0 and 4, and the
        // next at 7.
        const std::size_t first_trim = trim_base;
        trim_base += trims_here;
        const qb::BodyOrigin::Face& from = origin.faces[k];
        // The peer's face location covers the whole path from the root, so the face's placement
        // within the body is composed with the node's before the two are compared.
        const Transform placement = quillmont::compose_transforms(node_placement, from.placement);
        // A face shared by two shells of one instance (the wall between the solids of a
        // compsolid) is one face used with both orientations: either use may be ours.
        const PeerFace* match = nullptr;
        bool either_orientation = false;
        for (const PeerFace& p : peer) {
            if (p.index == static_cast<int>(from.shape) + 1 &&
                near_transform(p.placement, placement)) {
                // The first use found stays the match. A later one of opposite orientation only
                // sets the flag, which switches off the normal's verdict for this face; a later
                // one of equal orientation changes nothing.
                if (match != nullptr && match->face.Orientation() != p.face.Orientation())
                    either_orientation = true;
                if (match == nullptr) match = &p;
            }
        }
        char fwhere[128];
        std::snprintf(fwhere, sizeof fwhere, "%s face shape %zu", where, from.shape);
        // Without a matching face there is nothing to sample against, so the face costs one
        // failure and its normals and parameter curves are passed over.
        if (match == nullptr) {
            report.fail(kSurfaces, std::string(fwhere) + ": no face of the peer at this placement");
            continue;
        }
        const quillmont::Surface* surface = quillmont::brep_face_surface(body, face);
        const qb::BrepShape& record = document.shapes[from.shape];
        qb::NameList names;
        // The record is converted again for its parameter mapping alone, the scales, the offset
        // and the mirrored flag; the surface that gets sampled is the body's own.
        auto conversion = qb::convert_surface_record(document.surfaces[*record.surface], names);
        if (surface == nullptr || !conversion) continue;
        const double s = conversion->mirrored ? -1.0 : 1.0;
        // Takes the file's surface parameters to this reader's, for the surface samples and for
        // the parameter curves alike. With u_scale 2, u_offset 1, v_scale 3 and mirrored set, (4,
        // 5) becomes (9, -15).
        auto to_ours = [&](double u, double v) {
            return std::pair{conversion->u_scale * u + conversion->u_offset,
                             s * conversion->v_scale * v};
        };

        // Surface points and outward normals.
        const bool beyond_knots =
            std::find(body.skipped_geometry.begin(), body.skipped_geometry.end(),
                      "a B-spline face beyond its surface's knot range, held at the range's "
                      "edge") != body.skipped_geometry.end();
        try {
            BRepAdaptor_Surface adaptor(match->face);
            double u0, u1, v0, v1;
            BRepTools::UVBounds(match->face, u0, u1, v0, v1);
            bool point_bad = false, normal_bad = false;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    // Samples sit at the middles of a 3 by 3 grid: bounds 0 to 6 give 1, 3 and 5.
                    // That keeps them off the border, where a sphere's poles have no normal. A
                    // sample may fall in a hole of the face, which does no harm since the surface
                    // carries on there.
                    const double u = u0 + (u1 - u0) * (i + 0.5) / 3.0;
                    const double v = v0 + (v1 - v0) * (j + 0.5) / 3.0;
                    gp_Pnt p;
                    gp_Vec du, dv;
                    adaptor.D1(u, v, p, du, dv);
                    gp_Vec n = du.Crossed(dv);
                    // The adaptor applies the face's location but not its orientation, so a
                    // reversed face has to be turned by hand below.
                    const bool peer_reversed = match->face.Orientation() == TopAbs_REVERSED;
                    const auto [ou, ov] = to_ours(u, v);
                    const Vec3 q = quillmont::transform_point(
                        node_placement, quillmont::surface_point(*surface, ou, ov));
                    ++report.compared[kSurfaces];
                    const Vec3 pp = to_vec(p.XYZ());
                    // The tolerance is relative to the distance from the origin: 1e-6 near it,
                    // 1e-3 for a point 999 away.
                    if (quillmont::distance(q, pp) > 1e-6 * (1.0 + quillmont::length(pp))) {
                        // The note is kept per body, not per face, so within such a body a point
                        // that differs is printed as explained and does not count as a failure.
                        if (beyond_knots) {
                            // Held at the knot range's edge here, continued by the peer.
                            if (!point_bad)
                                std::printf("  %s: surfaces: %s: explained, past the knots\n",
                                            report.file.c_str(), fwhere);
                            point_bad = true;
                            continue;
                        }
                        if (!point_bad)
                            report.fail(kSurfaces, std::string(fwhere) + ": at (" +
                                                       std::to_string(u) + ", " +
                                                       std::to_string(v) + ") " + fmt_vec(q) +
                                                       " against " + fmt_vec(pp));
                        point_bad = true;
                        // Normals are compared only where the points agree, since normals at two
                        // different points say nothing about the orientation flags.
                        continue;
                    }
                    // The cross product vanishes where a derivative is zero, as at a cone's apex,
                    // or where the two are parallel. There is no direction to compare there.
                    if (n.Magnitude() < 1e-12 * (1.0 + du.Magnitude() * dv.Magnitude())) continue;
                    // QUILLMONT_INTEROP_DIFFERENCES: the normal as ∂S/∂u × ∂S/∂v by central
                    // differences, which tells the faces' flags from the core's normal.
                    Vec3 local = quillmont::surface_normal(*surface, ou, ov);
                    if (std::getenv("QUILLMONT_INTEROP_DIFFERENCES") != nullptr) {
                        // The step grows with the parameter, 1e-6 at 0 and 1e-3 at 999, so that it
                        // is not lost in rounding. The differences are not divided by the step,
                        // because only the direction is used.
                        const double hu = 1e-6 * (1.0 + std::fabs(ou));
                        const double hv = 1e-6 * (1.0 + std::fabs(ov));
                        const Vec3 su = quillmont::surface_point(*surface, ou + hu, ov) -
                                        quillmont::surface_point(*surface, ou - hu, ov);
                        const Vec3 sv = quillmont::surface_point(*surface, ou, ov + hv) -
                                        quillmont::surface_point(*surface, ou, ov - hv);
                        local = quillmont::cross(su, sv);
                    }
                    Vec3 ours = quillmont::transform_direction(node_placement, local);
                    if (face.reversed != 0) ours = ours * -1.0;
                    Vec3 theirs = to_vec(n.XYZ()) * (peer_reversed ? -1.0 : 1.0);
                    ++report.compared[kOrientation];
                    // Scaled first: far out on a face of huge extent the lengths overflow.
                    auto unit = [](Vec3 v) {
                        const double m = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
                        if (m > 0.0) v = v * (1.0 / m);
                        return v * (1.0 / quillmont::length(v));
                    };
                    const double c = quillmont::dot(unit(ours), unit(theirs));
                    // 0.5 is the cosine of 60 degrees, so the check finds flipped normals, where c
                    // is near -1, and not small deviations. Written as a negation it also fails
                    // when c is not a number, as with a zero normal.
                    if (!(c > 0.5) && !either_orientation && !normal_bad) {
                        report.fail(kOrientation, std::string(fwhere) + ": normal at (" +
                                                      std::to_string(u) + ", " + std::to_string(v) +
                                                      ") " + fmt_vec(ours) + " against " +
                                                      fmt_vec(theirs));
                        normal_bad = true;
                    }
                }
            }
        } catch (const Standard_Failure& e) {
            // A failure in the peer ends the sampling of this face only; its parameter curves are
            // still compared below.
            report.fail(kSurfaces, std::string(fwhere) + ": peer failed: " + e.GetMessageString());
        }

        // Parameter curves, per edge use.
        const TopoDS_Face forward = TopoDS::Face(match->face.Oriented(TopAbs_FORWARD));
        std::size_t t_index = first_trim;
        for (std::uint64_t l : face.loops) {
            for (std::uint64_t t : body.loops[l].trims) {
                // position counts trims in face and loop order and looks up origin.trims, while t,
                // the index stored in the loop, looks up body.trims. It advances before the
                // continue, so trims without a curve keep their place.
                const std::size_t position = t_index++;
                const quillmont::BrepTrim& trim = body.trims[t];
                const quillmont::Curve* pcurve = quillmont::brep_pcurve(body, trim.pcurve);
                if (pcurve == nullptr || position >= origin.trims.size()) continue;
                const qb::BodyOrigin::Trim& use = origin.trims[position];
                for (TopExp_Explorer ex(forward, TopAbs_EDGE); ex.More(); ex.Next()) {
                    const TopoDS_Edge& e = TopoDS::Edge(ex.Current());
                    // The record index alone is not enough: a cylinder's seam is used twice by one
                    // face, once in each direction, with a separate curve for each. The
                    // orientation picks the right one, and exploring the forward face keeps the
                    // face's own orientation out of it.
                    if (occt.set.Index(e.Located(TopLoc_Location()).Oriented(TopAbs_FORWARD)) !=
                            static_cast<int>(use.edge) + 1 ||
                        (e.Orientation() == TopAbs_REVERSED) != use.use_reversed) {
                        continue;
                    }
                    double first = 0.0, last = 0.0;
                    Handle(Geom2d_Curve) c2d;
                    try {
                        c2d = BRep_Tool::CurveOnSurface(e, forward, first, last);
                    } catch (const Standard_Failure&) {
                    }
                    // Reached with a null handle both when there is no curve and when the peer
                    // threw; the use is then not counted as compared.
                    if (c2d.IsNull()) break;
                    ++report.compared[kPcurves];
                    for (int j = 0; j <= 8; ++j) {
                        // Both curves are sampled at the same eighths of their own ranges, so they
                        // must agree in direction and pace, not just in shape. For a range of 0 to
                        // 4, j = 2 samples at 1.
                        const gp_Pnt2d p = c2d->Value(first + (last - first) * j / 8.0);
                        const auto [pu, pv] = to_ours(p.X(), p.Y());
                        const Vec3 q = quillmont::curve_point(
                            *pcurve, trim.t0 + (trim.t1 - trim.t0) * j / 8.0);
                        const double d = std::hypot(q.x - pu, q.y - pv);
                        if (d > 1e-6 * (1.0 + std::hypot(pu, pv))) {
                            char text[256];
                            std::snprintf(text, sizeof text,
                                          "%s edge %zu at %d/8: (%.6g, %.6g) against (%.6g, %.6g)",
                                          fwhere, use.edge, j, q.x, q.y, pu, pv);
                            report.fail(kPcurves, text);
                            // One differing point settles this use, so a curve adds at most one
                            // failure.
                            break;
                        }
                    }
                    break;
                }
            }
        }
    }
}

// Totals over the files that both readers accept. compare_file returns before adding a refused
// file, and each report counts one read, so the kRead entry is the number of files both read.
long long g_compared[kChecks] = {};

void compare_file(const std::filesystem::path& path, const std::string& name,
                  std::map<std::string, int>& agree, int& files) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FileReport report;
    report.file = name;

    auto text = qb::check_brep_text(bytes);
    // A failed text check is passed on as a failed document, so one test below covers both stages.
    auto document = text ? qb::parse_brep_document(*text)
                         : qb::ReadResult<qb::BrepDocument>(tl::unexpected(text.error()));
    OcctFile occt;
    // The peer reads the bytes even when this reader has refused them, to tell a file both refuse,
    // which is no disagreement, from one only a single reader refuses.
    const bool peer_ok = occt_read(bytes, occt);
    ++files;
    ++report.compared[kRead];
    if (!document || !peer_ok) {
        if (document.has_value() != peer_ok)
            report.fail(kRead, document ? "the peer refuses it" : "refused: " + document.error());
        std::printf("%s: %s\n", name.c_str(),
                    document ? "peer refuses" : (peer_ok ? "we refuse" : "both refuse"));
        // This key shares the map with the check names and is read back under the same text in
        // main.
        if (document.has_value() != peer_ok) ++agree["one reader refuses"];
        return;
    }
    auto bodies = qb::convert_body_nodes(*document);
    if (!bodies) {
        report.fail(kRead, "bodies: " + bodies.error());
    } else {
        std::vector<OcctNode> nodes;
        std::vector<TopoDS_Shape> path;
        occt_nodes(occt.root, -1, nodes, path);
        ++report.compared[kNodes];
        // Sizes are compared first, which keeps the loop's index within both lists.
        bool nodes_match = nodes.size() == bodies->nodes.size();
        for (std::size_t i = 0; nodes_match && i < nodes.size(); ++i) {
            const TopoDS_Shape bare =
                nodes[i].shape.Located(TopLoc_Location()).Oriented(TopAbs_FORWARD);
            nodes_match =
                occt.set.Index(bare) == static_cast<int>(bodies->nodes[i].shape) + 1 &&
                (nodes[i].shape.Orientation() == TopAbs_REVERSED) == bodies->nodes[i].reversed;
        }
        // Everything after this uses one index for both node lists, so it runs only when the trees
        // match.
        if (!nodes_match) {
            report.fail(kNodes, "node trees differ: " + std::to_string(bodies->nodes.size()) +
                                    " against " + std::to_string(nodes.size()));
        } else {
            // Triangulations: the faces that show one, and their sizes.
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                const qb::BrepShape& shape = document->shapes[bodies->nodes[i].shape];
                if (shape.kind != qb::ShapeKind::Face) continue;
                TopLoc_Location loc;
                const Handle(Poly_Triangulation) tri =
                    BRep_Tool::Triangulation(TopoDS::Face(nodes[i].shape), loc);
                ++report.compared[kTriangulations];
                const bool ours = bodies->triangulated[i];
                // The first test settles whether both sides have a triangulation or neither does.
                // Only when both have one are the sizes read, so neither the null handle nor an
                // absent record index is dereferenced.
                if (ours != !tri.IsNull() ||
                    (ours && (document->triangulations[*shape.triangulation].triangles.size() !=
                                  static_cast<std::size_t>(tri->NbTriangles()) ||
                              document->triangulations[*shape.triangulation].nodes.size() !=
                                  static_cast<std::size_t>(tri->NbNodes())))) {
                    report.fail(kTriangulations, "face node " + std::to_string(i));
                }
            }
            // Raised even for a body that fails to convert, so the number printed is the body's
            // position in the list.
            std::size_t b = 0;
            for (const qb::BodyNode& body_node : bodies->bodies) {
                const qb::ShapeNode& node = bodies->nodes[body_node.node];
                qb::BodyOrigin origin;
                qb::BodyRequest request;
                request.reversed = node.reversed;
                // The body is converted again here because the comparison needs to know which
                // record each face and trim came from. A fresh origin per body keeps positions
                // starting at 0, and the reversed flag gives the body the orientation it has in
                // the tree.
                request.origin = &origin;
                auto again = qb::convert_brep_body(*document, node.shape, request);
                if (again.body) {
                    // The peer's node carries the whole path's location, as the node's
                    // placement does for the body.
                    compare_body(*document, *again.body, origin, node.placement,
                                 nodes[body_node.node].shape, occt, report, b);
                }
                ++b;
            }
        }
    }
    std::printf("%s:", name.c_str());
    for (int c = 0; c < kChecks; ++c) g_compared[c] += report.compared[c];
    for (int c = 0; c < kChecks; ++c) {
        if (report.failures[c] == 0)
            std::printf(" %s ok", kCheckNames[c]);
        else
            std::printf(" %s %d/%d", kCheckNames[c], report.failures[c], report.compared[c]);
        // Adds 1 for a file without failures in this check and 0 otherwise.
        agree[kCheckNames[c]] += report.failures[c] == 0;
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) files.push_back({argv[i], argv[i]});
    } else {
        const std::filesystem::path root = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "brep";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().extension() == ".brep")
                files.push_back({entry.path(), std::filesystem::relative(entry.path(), root)});
        }
        // Directory iteration has no fixed order, so the list is sorted to keep the output the
        // same between runs. Files named on the command line keep their given order.
        std::sort(files.begin(), files.end());
    }
    std::map<std::string, int> agree;
    int count = 0;
    for (const auto& [path, name] : files) compare_file(path, name, agree, count);
    std::printf("files %d, one reader refuses %d, both read %lld; agreeing per check:", count,
                agree["one reader refuses"], g_compared[kRead]);
    // Reading is left out because the line above already reports it. Looking up a name no file has
    // added yet creates it as 0, so this holds for an empty list too.
    for (int c = 1; c < kChecks; ++c) std::printf(" %s %d", kCheckNames[c], agree[kCheckNames[c]]);
    std::printf("\nitems compared:");
    for (int c = 0; c < kChecks; ++c) std::printf(" %s %lld", kCheckNames[c], g_compared[c]);
    std::printf("\n");
    // The status is 0 whatever the comparison finds; disagreements show only in the printed text.
    return 0;
}
