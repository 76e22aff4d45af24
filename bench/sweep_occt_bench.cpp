// The sweeps of the modelling kernel beside Open CASCADE's on the same inputs: extrusion
// (BRepPrimAPI_MakePrism), revolution (BRepPrimAPI_MakeRevol), pipes along straight and
// mitred paths (BRepOffsetAPI_MakePipe / MakePipeShell with right corners), and lofts and
// tapered extrusions (BRepOffsetAPI_ThruSections through the same sections). Per row: the
// closed-form volume, ours on the f64 mesh, Open CASCADE's from BRepGProp, and make + mesh at
// the box diagonal / 217 for both, timed in turns in the same run, with the ratio peer / ours
// (above 1: we are ahead). Each of our bodies also goes through the modelling library's BRep
// text into Open CASCADE: "valid" is BRepCheck_Analyzer's verdict on what it read, "text vol"
// its BRepGProp volume. One core: run it under taskset.

#include <array>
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
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/sweep/along.hpp"
#include "quillmont-anvilcrest/sweep/coil.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/sweep/lift.hpp"
#include "quillmont-anvilcrest/sweep/loft.hpp"
#include "quillmont-anvilcrest/sweep/revolve.hpp"
#include "quillmont/mesh.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepOffsetAPI_MakePipe.hxx>
#include <BRepOffsetAPI_MakePipeShell.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <sstream>
#endif

namespace {

using namespace quillmont;
using namespace quillmont::anvilcrest;
constexpr double kPi = std::numbers::pi;

// Rows are filled by position, so a new field or a changed order here must be matched in each
// initialiser of cases(). The builders are stored as functions, not bodies, because main runs them
// again for each timed pass.
struct Case {
    std::string name;
    // Worked out by hand from the dimensions, independently of both kernels, so it can show an
    // error that the two share.
    double exact;
    double size;  // box diagonal
    std::function<KernelResult<TrimmedBrep>()> ours;
#ifdef QUILLMONT_HAVE_OCCT
    // Exists only when built with Open CASCADE, which is why the rows add their fifth initialiser
    // under the same macro. A null function is allowed and means that the row has no peer to time.
    std::function<TopoDS_Shape()> peer;
#endif
};

// Moves a circle along x so that revolve and coil see it at radius x from the axis. The start, arc
// ends and arc centres must move together, or the arcs would no longer fit their centres. std::get
// throws if a segment is not an arc, so this suits circle profiles only.
Profile shifted_circle(double r, double x) {
    Profile p = profile_circle(r);
    p.start.x += x;
    for (Segment& s : p.segments) {
        auto& arc = std::get<ArcSegment>(s);
        arc.end.x += x;
        arc.centre.x += x;
    }
    return p;
}

#ifdef QUILLMONT_HAVE_OCCT
// Close() adds the edge from the last point back to the first, so callers don't repeat the first
// point. The True flag accepts only a planar wire, so the points must lie in one plane.
TopoDS_Face occt_polygon_face(const std::vector<gp_Pnt>& points) {
    BRepBuilderAPI_MakePolygon polygon;
    for (const gp_Pnt& p : points) polygon.Add(p);
    polygon.Close();
    return BRepBuilderAPI_MakeFace(polygon.Wire(), Standard_True).Face();
}

// The disc lies across the main direction of the axes and is centred at their origin. A default
// gp_Ax2 therefore gives a disc in the xy plane about the world origin.
TopoDS_Face occt_disc(const gp_Ax2& axes, double r) {
    const TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(gp_Circ(axes, r)).Edge();
    return BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(edge).Wire()).Face();
}

// Meshes with an absolute chord deflection, an angular limit of 0.5 radians and no parallel work.
// The triangulation is stored in the shape itself and is read back face by face; a face without
// one adds nothing.
long occt_mesh(const TopoDS_Shape& shape, double deflection) {
    BRepMesh_IncrementalMesh mesh(shape, deflection, Standard_False, 0.5, Standard_False);
    long triangles = 0;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        TopLoc_Location loc;
        const Handle(Poly_Triangulation) tri =
            BRep_Tool::Triangulation(TopoDS::Face(ex.Current()), loc);
        if (!tri.IsNull()) triangles += tri->NbTriangles();
    }
    return triangles;
}

// Mass() is the volume here because the properties are taken at unit density. It is integrated
// from the shape's surfaces, so unlike our mesh volume it carries no chord error from the bench's
// tolerance.
double occt_volume(const TopoDS_Shape& shape) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props);
    return props.Mass();
}

// Our body as BRep text, read back: whether it reads valid, and its volume.
std::pair<bool, double> occt_text_check(const TrimmedBrep& body) {
    // The body is copied into a fresh result, so the caller's body stays usable. Each failure
    // below returns false with NAN, which prints as "no" and nan instead of stopping the run.
    auto solid = solid_from_result(KernelResult<TrimmedBrep>(body), "bench");
    if (!solid) return {false, NAN};
    const auto text = abi_brep({&*solid});
    if (!text) return {false, NAN};
    TopoDS_Shape shape;
    BRep_Builder builder;
    std::istringstream in(*text);
    try {
        BRepTools::Read(shape, in, builder);
        // Text that can't be read may leave the shape null without throwing, so this is tested
        // before the analyzer and the volume use it.
        if (shape.IsNull()) return {false, NAN};
        // The volume is taken even when the verdict is negative, so a row can show "no" beside a
        // number that tells how far off the body is.
        return {BRepCheck_Analyzer(shape).IsValid() == Standard_True, occt_volume(shape)};
    } catch (const Standard_Failure&) {
        return {false, NAN};
    }
}

// Squares [lo, hi]^2 at the given heights, lofted ruled: {z, lo, hi} per section.
TopoDS_Shape occt_square_loft(const std::vector<std::array<double, 3>>& sections) {
    // The first flag asks for a solid with capped ends, the second for ruled sides. The corners
    // below run in the same order for each section, so the sides join matching corners without a
    // twist.
    BRepOffsetAPI_ThruSections loft(Standard_True, Standard_True);
    for (const auto& [z, lo, hi] : sections) {
        BRepBuilderAPI_MakePolygon square;
        square.Add(gp_Pnt(lo, lo, z));
        square.Add(gp_Pnt(hi, lo, z));
        square.Add(gp_Pnt(hi, hi, z));
        square.Add(gp_Pnt(lo, hi, z));
        square.Close();
        loft.AddWire(square.Wire());
    }
    loft.Build();
    return loft.Shape();
}

// Circles about the z axis, {z, r} per section.
TopoDS_Shape occt_circle_loft(const std::vector<std::array<double, 2>>& sections, bool ruled) {
    // With ruled false one smooth surface passes through the sections; with true each neighbouring
    // pair is joined by straight lines.
    BRepOffsetAPI_ThruSections loft(Standard_True, ruled ? Standard_True : Standard_False);
    for (const auto& [z, r] : sections) {
        // The same direction for each section gives the same derived x axis, so the circles start
        // at the same angle and their seams line up.
        const gp_Ax2 axes(gp_Pnt(0, 0, z), gp_Dir(0, 0, 1));
        loft.AddWire(
            BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(gp_Circ(axes, r)).Edge()).Wire());
    }
    loft.Build();
    return loft.Shape();
}

// Sweeps a circle of radius r along an open polyline. The path needs at least two points, and the
// first two must differ, because their difference sets the direction of the section's plane.
TopoDS_Shape occt_pipe_shell(const std::vector<gp_Pnt>& path, double r) {
    BRepBuilderAPI_MakePolygon spine;
    for (const gp_Pnt& p : path) spine.Add(p);
    const gp_Vec d(path[0], path[1]);
    const TopoDS_Wire section =
        BRepBuilderAPI_MakeWire(
            BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(path[0], gp_Dir(d)), r)).Edge())
            .Wire();
    BRepOffsetAPI_MakePipeShell shell(spine.Wire());
    // Right corners extend the neighbouring stretches until they meet in a mitre, which is the
    // shape that the closed-form volume of the mitred row assumes.
    shell.SetTransitionMode(BRepBuilderAPI_RightCorner);
    shell.Add(section);
    shell.Build();
    // Build gives only the swept side wall. MakeSolid closes its ends and must come after Build;
    // without it the shape would not be the solid whose volume is compared.
    shell.MakeSolid();
    return shell.Shape();
}
#endif

// Each row pairs a builder of ours with a peer of the same dimensions. The two may lie in
// different places or start at different angles, since only volumes and times are compared.
// Builders capture by value because they run after this function's locals are gone.
std::vector<Case> cases() {
    std::vector<Case> rows;
    const Frame frame{};
    rows.push_back({"extrude rectangle 2x3 by 4", 24.0, std::sqrt(4 + 9 + 16.0),
                    [=] { return extrude(profile_rect(2, 3), frame, 4); }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] {
                        return BRepPrimAPI_MakePrism(
                                   occt_polygon_face({{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0}}),
                                   gp_Vec(0, 0, 4))
                            .Shape();
                    }
#endif
    });
    // The box is 2 x 2 x 3, which gives the 8 + 9 under the root.
    rows.push_back(
        {"extrude disc r1 by 3", kPi * 3, std::sqrt(8 + 9.0),
         [=] { return extrude(profile_circle(1), frame, 3); }
#ifdef QUILLMONT_HAVE_OCCT
         ,
         [] { return BRepPrimAPI_MakePrism(occt_disc(gp_Ax2(), 1), gp_Vec(0, 0, 3)).Shape(); }
#endif
        });
    // [1, 2] x [0, 3] about Z by 2 radians; the profile's (x, y) is (radius, height).
    const Axis z{{0, 0, 0}, {0, 0, 1}};
    // The volume is angle / 2 times (R^2 - r^2) times height: 1 * 3 * 3 = 9. The diagonal is that
    // of the full turn's 4 x 4 x 3 box, although 2 radians sweep only part of it.
    rows.push_back(
        {"revolve [1,2]x[0,3] by 2", 2.0 / 2 * (4 - 1) * 3, std::sqrt(16 + 16 + 9.0),
         [=] {
             return revolve(profile_polygon({{1, 0}, {2, 0}, {2, 3}, {1, 3}}), z, 2.0);
         }
#ifdef QUILLMONT_HAVE_OCCT
         ,
         [] {
             // The face stands in the plane x = 0 with y as the radius and z as the height, so it
             // contains the axis of revolution as the profile's plane does.
             const TopoDS_Face f = occt_polygon_face({{0, 1, 0}, {0, 2, 0}, {0, 2, 3}, {0, 1, 3}});
             return BRepPrimAPI_MakeRevol(f, gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 2.0).Shape();
         }
#endif
        });
    // Pappus: the disc's area, 0.25 pi, times the path of its centre, 4 pi, is about 9.87. The
    // outer radius is 2.5 and the height 1, hence a 5 x 5 x 1 box.
    rows.push_back(
        {"revolve disc r0.5 at 2, full turn", 2 * kPi * kPi * 2 * 0.25, std::sqrt(25 + 25 + 1.0),
         [=] { return revolve(shifted_circle(0.5, 2), z, 2 * kPi); }
#ifdef QUILLMONT_HAVE_OCCT
         ,
         [] {
             const TopoDS_Face f = occt_disc(gp_Ax2(gp_Pnt(0, 2, 0), gp_Dir(1, 0, 0)), 0.5);
             return BRepPrimAPI_MakeRevol(f, gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1))).Shape();
         }
#endif
        });
    rows.push_back({"pipe r1 along a line of 10", kPi * 10, std::sqrt(8 + 100.0),
                    [] {
                        // A path is its segments, each given by its end point, followed by the
                        // start point. The last argument is the wall thickness, and 0 asks for a
                        // solid rod, as the exact volume 10 pi expects.
                        return pipe(SweepPath{{SweepLine{{0, 0, 10}}}, {0, 0, 0}}, 1, 0);
                    }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] {
                        const TopoDS_Wire spine =
                            BRepBuilderAPI_MakeWire(
                                BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(0, 0, 10)).Edge())
                                .Wire();
                        return BRepOffsetAPI_MakePipe(spine, occt_disc(gp_Ax2(), 1)).Shape();
                    }
#endif
    });
    // The legs are 5, 5 and 4 long. A mitre adds as much on the outside of a bend as it removes on
    // the inside, so the volume is the section's area times the path's length, 14 pi.
    rows.push_back({"pipe r1 along a mitred path of 14", kPi * 14, std::sqrt(36 + 36 + 49.0),
                    [] {
                        return pipe(SweepPath{{SweepLine{{0, 0, 5}}, SweepLine{{5, 0, 5}},
                                               SweepLine{{5, 4, 5}}},
                                              {0, 0, 0}},
                                    1, 0);
                    }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] {
                        return occt_pipe_shell({{0, 0, 0}, {0, 0, 5}, {5, 0, 5}, {5, 4, 5}}, 1);
                    }
#endif
    });
    // Squares of side 2 and 3, 3 apart: H (a^2 + 2ad + 4d^2/3) with d = 0.5.
    rows.push_back(
        {"loft square 2 to square 3 over 3", 3 * (4 + 2 + 1.0 / 3), std::sqrt(9 + 9 + 9.0),
         [=] {
             // Both squares list their corners in the same order, so they pair up. The formula
             // gives 3 * (4 + 2 + 1/3) = 19, the same as the frustum rule 3 / 3 * (4 + 9 + 6).
             return loft(profile_polygon({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}), frame,
                         profile_polygon({{-1.5, -1.5}, {1.5, -1.5}, {1.5, 1.5}, {-1.5, 1.5}}),
                         Frame{{0, 0, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
         }
#ifdef QUILLMONT_HAVE_OCCT
         ,
         [] {
             BRepOffsetAPI_ThruSections loft(Standard_True, Standard_True);
             for (const double s : {1.0, 1.5}) {
                 // s is half the side and also picks the height. The exact comparison holds
                 // because s is an unchanged copy of the literal 1.0.
                 const double z = s == 1.0 ? 0.0 : 3.0;
                 BRepBuilderAPI_MakePolygon square;
                 square.Add(gp_Pnt(-s, -s, z));
                 square.Add(gp_Pnt(s, -s, z));
                 square.Add(gp_Pnt(s, s, z));
                 square.Add(gp_Pnt(-s, s, z));
                 square.Close();
                 loft.AddWire(square.Wire());
             }
             loft.Build();
             return loft.Shape();
         }
#endif
        });
    // The unit square tapered by atan(0.1) over 2: H (a^2 + 2ad + 4d^2/3) with d = 0.2; Open
    // CASCADE lofts the same frustum between the bottom square and the widened top.
    rows.push_back({"tapered square 1 by 2, d 0.2", 2 * (1 + 0.4 + 0.04 * 4 / 3),
                    std::sqrt(1.96 + 1.96 + 4),
                    [=] {
                        // A positive angle widens the section: over a height of 2 each side moves
                        // out by 2 * 0.1 = 0.2. The top then runs from -0.2 to 1.2, a side of 1.4,
                        // whose square is the 1.96 in the diagonal.
                        return extrude_tapered(profile_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                                               frame, 2, std::atan(0.1));
                    }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] {
                        return occt_square_loft({{0.0, 0.0, 1.0}, {2.0, -0.2, 1.2}});
                    }
#endif
    });
    // The radius grows by 2 * 0.25 = 0.5, from 1 to 1.5. The frustum rule pi H / 3 * (r^2 + rR +
    // R^2) gives the sum 1 + 1.5 + 2.25.
    rows.push_back({"tapered disc r1 by 2, d 0.5", kPi * 2 / 3 * (1 + 1.5 + 2.25),
                    std::sqrt(9 + 9 + 4.0),
                    [=] { return extrude_tapered(profile_circle(1), frame, 2, std::atan(0.25)); }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] {
                        return occt_circle_loft({{0.0, 1.0}, {2.0, 1.5}}, true);
                    }
#endif
    });
    // Circles of radius 1, 1.5 and 2 at heights 0, 1 and 2: the blend through them is the cone.
    rows.push_back({"loft through 3 circles, cone", kPi * 2 / 3 * 7, std::sqrt(16 + 16 + 4.0),
                    [] {
                        std::vector<PlacedProfile> sections;
                        for (const double z : {0.0, 1.0, 2.0}) {
                            sections.push_back({profile_circle(1 + z / 2),
                                                Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
                        }
                        return loft_through(sections, true);
                    }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] {
                        // The smooth variant is used on purpose: the radii grow linearly with
                        // height, so the surface through them should still be the cone of the
                        // exact volume.
                        return occt_circle_loft({{0.0, 1.0}, {1.0, 1.5}, {2.0, 2.0}}, false);
                    }
#endif
    });
    rows.push_back(
        {"pipe tube r1 t0.25 along a line of 10", kPi * (1 - 0.5625) * 10, std::sqrt(8 + 100.0),
         [] {
             return pipe(SweepPath{{SweepLine{{0, 0, 10}}}, {0, 0, 0}}, 1, 0.25);
         }
#ifdef QUILLMONT_HAVE_OCCT
         ,
         [] {
             BRepBuilderAPI_MakePolygon spine;
             spine.Add(gp_Pnt(0, 0, 0));
             spine.Add(gp_Pnt(0, 0, 10));
             const TopoDS_Edge outer = BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(), 1)).Edge();
             const TopoDS_Edge inner = BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(), 0.75)).Edge();
             BRepBuilderAPI_MakeFace ring(BRepBuilderAPI_MakeWire(outer).Wire());
             // The inner wire is reversed so that it bounds a hole. Running the same way as the
             // outer one, it would not leave the ring between radii 0.75 and 1.
             ring.Add(TopoDS::Wire(BRepBuilderAPI_MakeWire(inner).Wire().Reversed()));
             return BRepOffsetAPI_MakePipe(spine.Wire(), ring.Face()).Shape();
         }
#endif
        });
    // Exports without a like-for-like call in Open CASCADE: only their BRep text is read back.
    rows.push_back({"extrude_between 1x1, top z = 2 + x/2", 2.0, std::sqrt(1 + 1 + 6.25),
                    [=] {
                        // The top is given by its x slope, y slope and height at the origin; the
                        // empty bottom is the plane z = 0. The exact 2.0 belongs to a square
                        // centred on x = 0, where the slope averages out.
                        return extrude_between(profile_rect(1, 1), frame, {}, {0.5, 0.0, 2.0});
                    }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    nullptr
#endif
    });
    rows.push_back(
        {"revolve_in_plane disc r0.5 at 2", 2 * kPi * kPi * 2 * 0.25, std::sqrt(25 + 25 + 1.0),
         [=] {
             // The axis passes through (-2, 0) and (-2, 1) in the profile's plane, 2 away from the
             // disc's centre, so this is the same torus as the revolved disc above.
             return revolve_in_plane(profile_circle(0.5), frame, {-2, 0, -2, 1}, 2 * kPi);
         }
#ifdef QUILLMONT_HAVE_OCCT
         ,
         nullptr
#endif
        });
    rows.push_back(
        {"sweep 1x1 along a line of 10", 10.0, std::sqrt(1 + 1 + 100.0),
         [=] {
             return sweep(profile_rect(1, 1), frame, SweepPath{{SweepLine{{0, 0, 10}}}, {0, 0, 0}});
         }
#ifdef QUILLMONT_HAVE_OCCT
         ,
         nullptr
#endif
        });
    // A disc of area A = 0.04 pi at radius 2, two turns: A · 2 · 2 pi · 2, within the fit.
    rows.push_back({"coil disc r0.2 at 2, pitch 1, 2 turns", kPi * 0.04 * 2 * 2 * kPi * 2,
                    std::sqrt(4.4 * 4.4 * 2 + 2.4 * 2.4),
                    [=] { return coil(shifted_circle(0.2, 2), z, 1, 2); }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    nullptr
#endif
    });
    // The exact 6 counts one unit block for each face of the cube and not the cube itself, while
    // the box spans 3 each way. The cuboid is built inside the function, so its cost is part of
    // our time.
    rows.push_back({"extrude_faces of a unit cube by 1", 6.0, std::sqrt(27.0),
                    [] { return extrude_faces(*build_cuboid(1, 1, 1), 1.0); }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    nullptr
#endif
    });
    return rows;
}

}  // namespace

int main() {
    std::printf("%-36s %12s %12s %12s %12s %6s %10s %10s %7s\n", "case", "exact", "ours",
                "text vol", "peer", "valid", "ours ms", "peer ms", "ratio");
    for (const Case& c : cases()) {
        // Both kernels get this one tolerance. For the 2 x 3 x 4 box it is 5.385 / 217, about
        // 0.0248.
        const double tolerance = c.size / 217.0;
        // This untimed build also proves that the row works: the timed call below dereferences its
        // result unchecked and relies on the same inputs succeeding again.
        const auto body = c.ours();
        if (!body) {
            std::printf("%-36s failed: %s\n", c.name.c_str(),
                        kernel_error_display(body.error()).c_str());
            continue;
        }
        // Taken from the triangles, so curved rows differ from the exact value by the chord error,
        // while flat-sided ones should agree closely.
        const double ours = mesh_volume(brep_mesh_untagged(*body, tolerance, 0.0));
        std::vector<std::function<void()>> calls{[&] {
            const auto made = c.ours();
            (void)brep_mesh_untagged(*made, tolerance, 0.0);
        }};
        double peer = NAN;
        // Without Open CASCADE these starting values reach the table, so "no" can also mean that
        // the text was not checked.
        std::pair<bool, double> text{false, NAN};
#ifdef QUILLMONT_HAVE_OCCT
        text = occt_text_check(*body);
        try {
            if (c.peer) {
                peer = occt_volume(c.peer());
                // The shape is built anew in each call, as ours is; a kept one would already hold
                // its triangulation. The call is added only after the volume succeeded, so a peer
                // that throws there is not timed.
                calls.push_back([&] { (void)occt_mesh(c.peer(), tolerance); });
            }
        } catch (const Standard_Failure& failure) {
            std::printf("%-36s peer failed: %s\n", c.name.c_str(), failure.GetMessageString());
        }
#endif
        const std::vector<double> best = quillmont::bench::best_seconds_interleaved(calls);
        // Results come in the order of the calls, ours first. With no second call the time is NAN,
        // and the ratio printed below becomes NAN with it.
        const double peer_ms = best.size() > 1 ? best[1] * 1e3 : NAN;
        std::printf("%-36s %12.6f %12.6f %12.6f %12.6f %6s %10.3f %10.3f %7.2f\n", c.name.c_str(),
                    c.exact, ours, text.second, peer, text.first ? "yes" : "no", best[0] * 1e3,
                    peer_ms, peer_ms / (best[0] * 1e3));
    }
    return 0;
}
