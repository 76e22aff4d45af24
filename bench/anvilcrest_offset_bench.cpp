// The kernel's offsetting and face editing beside Open CASCADE's on the same inputs: shell with
// a face open (BRepOffsetAPI_MakeThickSolid by join), thicken of a sheet
// (BRepOffset_MakeOffset, thick) and the merging of flush faces (ShapeUpgrade_UnifySameDomain).
// Per row: the closed-form volume, ours on the f64 mesh, the face count, Open CASCADE's volume
// and the operation's time for both, timed in turns in the same run, with the ratio peer / ours
// (above 1: we are ahead). Each of our bodies also goes through the modelling library's BRep
// text into Open CASCADE: "valid" is BRepCheck_Analyzer's verdict on what it read, "text vol"
// its BRepGProp volume. One core: run it under taskset.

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
#include "quillmont-anvilcrest/offset/curved_push_pull.hpp"
#include "quillmont-anvilcrest/offset/face_push_pull.hpp"
#include "quillmont-anvilcrest/offset/face_shapes.hpp"
#include "quillmont-anvilcrest/offset/flush_merge.hpp"
#include "quillmont-anvilcrest/offset/shell.hpp"
#include "quillmont-anvilcrest/offset/thicken.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/tests/offset_bodies.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_MakeThickSolid.hxx>
#include <BRepOffset_MakeOffset.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Plane.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Pln.hxx>
#include <sstream>
#endif

namespace {

using namespace quillmont;
using namespace quillmont::anvilcrest;
using namespace quillmont::anvilcrest::flush;
using offset_test::boss_on_plate;
using offset_test::half_cylinder_sheet;
constexpr double kPi = std::numbers::pi;

// One table row. main calls ours and peer once for the result and then again under the clock, so
// both must be repeatable and give the same body on each call.
struct Case {
    std::string name;
    double exact;
    std::function<KernelResult<TrimmedBrep>()> ours;
#ifdef QUILLMONT_HAVE_OCCT
    // Null for a row without a peer; main tests this before it calls.
    std::function<TopoDS_Shape()> peer;
#endif
};

// Scans the faces in order and returns the first planar one whose normal, as face_geom gives it,
// has z above 0.5. On a cuboid the sides have z = 0 and the bottom -1, so just the top passes.
// Curved faces are skipped because get_if yields null for them.
std::uint64_t face_facing_up(const TrimmedBrep& body) {
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        const FaceGeom g = face_geom(body, f);
        if (const auto* p = std::get_if<FaceGeom::Plane>(&g.kind); p && p->normal.z > 0.5) return f;
    }
    // One past the last index means that no face was found. The callers use the result as a face
    // number without testing it, so the body they pass must have a flat face that looks up.
    return body.faces.size();
}

// Two boxes 2 x 1 x 1 end to end along x, without the sides where they meet: ten faces.
TrimmedBrep joined_boxes() {
    SolidBuilder b(1e-6);
    auto box = [&](double x0, double x1, int skip) {
        // Side 0 lies at x0, side 1 at x1, then come y = 0, y = 1, z = 0 and z = 1. Each loop runs
        // counterclockwise seen from outside, so its normal points out: for side 1, (0,1,0) x
        // (0,0,1) = (1,0,0). A new side must keep this winding.
        const std::vector<std::vector<Vec3>> sides{
            {{x0, 0, 0}, {x0, 0, 1}, {x0, 1, 1}, {x0, 1, 0}},
            {{x1, 0, 0}, {x1, 1, 0}, {x1, 1, 1}, {x1, 0, 1}},
            {{x0, 0, 0}, {x1, 0, 0}, {x1, 0, 1}, {x0, 0, 1}},
            {{x0, 1, 0}, {x0, 1, 1}, {x1, 1, 1}, {x1, 1, 0}},
            {{x0, 0, 0}, {x0, 1, 0}, {x1, 1, 0}, {x1, 0, 0}},
            {{x0, 0, 1}, {x1, 0, 1}, {x1, 1, 1}, {x0, 1, 1}},
        };
        for (int i = 0; i < 6; ++i) {
            if (i != skip) (void)add_planar_face(b, sides[i], true);
        }
    };
    // Skipping side 1 of the first box and side 0 of the second leaves out both walls at x = 2.
    // The result is one closed body of ten faces, not two boxes that touch.
    box(0, 2, 1);
    box(2, 4, 0);
    return std::move(b).finish();
}

// A single open face in the plane z = 0, wound counterclockwise so that its normal is +z. It
// encloses no volume until thicken_sheet gives it one.
TrimmedBrep rectangle_sheet(double x, double y) {
    SolidBuilder b(1e-6);
    (void)add_planar_face(b, {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0}}, true);
    return std::move(b).finish();
}


// A w x w box of height h whose four upright edges are rounded by r.
TrimmedBrep rounded_box(double w, double r, double h) {
    // The straight stretch of a side runs from r to a, so r must be below w / 2 for it to have a
    // positive length. With w = 10 and r = 2 the path starts at (2, 0), goes by line to (8, 0), by
    // arc about (8, 2) to (10, 2), and so on round to the start again.
    const double a = w - r;
    Profile p{{LineSegment{{a, 0}}, ArcSegment{{w, r}, {a, r}, 1}, LineSegment{{w, a}},
               ArcSegment{{a, w}, {a, a}, 1}, LineSegment{{r, w}}, ArcSegment{{0, a}, {r, a}, 1},
               LineSegment{{0, r}}, ArcSegment{{r, 0}, {r, r}, 1}},
              {},
              {r, 0}};
    return *extrude(p, Frame{}, h);
}



// The box [0, 3]^2 x [-1, 0] whose top is a flat bicubic patch with its (u, v) at the corners.
TrimmedBrep box_with_free_form_top() {
    // Sixteen poles on an even grid at z = 0, with x = i in the outer loop, so u goes with x and v
    // with y. Even spacing makes the map linear: (u, v) = (0.5, 0.5) lands on (1.5, 1.5, 0).
    std::vector<Vec3> poles;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) poles.push_back({double(i), double(j), 0.0});
    }
    // Four poles of degree 3 need 4 + 3 + 1 = 8 knots. Repeating the end knots four times makes
    // the patch one span that passes through its corner poles, so the corners of (u, v) fall on
    // the corners of the box.
    const std::vector<double> knots{0, 0, 0, 0, 1, 1, 1, 1};
    SolidBuilder b(1e-6);
    const std::vector<Vec3> top{{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}};
    CurveSlots lines;
    for (int i = 0; i < 4; ++i) {
        lines.push_back(b.add_curve(Curve{Curve::Line{top[i], top[(i + 1) % 4]}}));
    }
    // The points, the border lines and the (u, v) pairs must be listed in the same order. (1, 0)
    // belongs to (3, 0, 0) because u runs along x; swapping two pairs would detach the trim from
    // the surface.
    b.face_with_curves_and_params(
        Surface{Surface::Nurbs{nurbs_surface_new(3, 3, 4, 4, poles, std::nullopt, knots, knots)}},
        ParamLoop{top, lines, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {}, false);
    // The bottom and the four sides are plain planar faces, wound to look outward. The sides end
    // on the corner points of the patch at z = 0, which closes the body.
    const double z = -1.0;
    (void)add_planar_face(b, {{0, 0, z}, {0, 3, z}, {3, 3, z}, {3, 0, z}}, true);
    (void)add_planar_face(b, {{0, 0, z}, {3, 0, z}, {3, 0, 0}, {0, 0, 0}}, true);
    (void)add_planar_face(b, {{3, 0, z}, {3, 3, z}, {3, 3, 0}, {3, 0, 0}}, true);
    (void)add_planar_face(b, {{3, 3, z}, {0, 3, z}, {0, 3, 0}, {3, 3, 0}}, true);
    (void)add_planar_face(b, {{0, 3, z}, {0, 0, z}, {0, 0, 0}, {0, 3, 0}}, true);
    return std::move(b).finish();
}

#ifdef QUILLMONT_HAVE_OCCT
// The boss's side offset by d, the other faces kept where they are.
TopoDS_Shape occt_push_boss(const TopoDS_Shape& plate, double d) {
    BRepOffset_MakeOffset offset;
    // The general offset is 0, so a face without an offset of its own stays in place.
    offset.Initialize(plate, 0.0, 1e-3, BRepOffset_Skin, Standard_False, Standard_False,
                      GeomAbs_Intersection);
    for (TopExp_Explorer ex(plate, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face face = TopoDS::Face(ex.Current());
        // DownCast gives a null handle for a surface of another kind, so the plate's planes are
        // passed over. Any cylindrical face of the shape gets the offset, which is why the plate
        // may have no other cylinder than the boss.
        if (!Handle(Geom_CylindricalSurface)::DownCast(BRep_Tool::Surface(face)).IsNull()) {
            offset.SetOffsetOnFace(face, d);
        }
    }
    // The offsets per face have to be set before this call, which does the work.
    offset.MakeOffsetShape();
    return offset.Shape();
}

// Rounds the upright edges of a box that stands on z = 0 with one corner at the origin, the same
// place and size as rounded_box gives.
TopoDS_Shape occt_rounded_box(double w, double r, double h) {
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(w, w, h).Shape();
    BRepFilletAPI_MakeFillet fillet(box);
    for (TopExp_Explorer ex(box, TopAbs_EDGE); ex.More(); ex.Next()) {
        const TopoDS_Edge edge = TopoDS::Edge(ex.Current());
        double t0 = 0, t1 = 0;
        const Handle(Geom_Curve) c = BRep_Tool::Curve(edge, t0, t1);
        const gp_Pnt a = c->Value(t0);
        const gp_Pnt b = c->Value(t1);
        // An upright edge has the same x and y at both ends: (10,0,0) to (10,0,10) passes, (0,0,0)
        // to (10,0,0) does not.
        if (std::abs(a.X() - b.X()) < 1e-9 && std::abs(a.Y() - b.Y()) < 1e-9) fillet.Add(r, edge);
    }
    return fillet.Shape();
}

TopoDS_Shape occt_thicken(const TopoDS_Shape& sheet, double thickness) {
    BRepOffset_MakeOffset offset;
    // The last argument asks for thickening: the result is a solid between the sheet and its
    // offset, not the offset skin alone. The sign of the thickness chooses the side of the sheet.
    offset.Initialize(sheet, thickness, 1e-3, BRepOffset_Skin, Standard_False, Standard_False,
                      GeomAbs_Intersection, Standard_True);
    offset.MakeOffsetShape();
    return offset.Shape();
}

// Integrated to a relative error of 1e-9: the fixed Gauss rule misses a free-form face's volume
// by 0.1% and more.
double occt_volume(const TopoDS_Shape& shape) {
    GProp_GProps props;
    BRepGProp::VolumeProperties(shape, props, 1e-9);
    // For volume properties the mass is the volume at unit density. It carries a sign, so a solid
    // turned inside out would come out negative.
    return props.Mass();
}

// Counts faces as the explorer meets them, 6 for a plain box, to set beside the face count of our
// body.
long occt_faces(const TopoDS_Shape& shape) {
    long n = 0;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) ++n;
    return n;
}

// Our body as BRep text, read back: whether it reads valid, and its volume.
std::pair<bool, double> occt_text_check(const TrimmedBrep& body) {
    // The body goes into a solid of the modelling library, then to text, then into an Open CASCADE
    // shape. A failure at any of these steps gives {false, NAN}, so the row prints "no" and nan
    // instead of ending the run.
    auto solid = solid_from_result(KernelResult<TrimmedBrep>(body), "bench");
    if (!solid) return {false, NAN};
    const auto text = abi_brep({&*solid});
    if (!text) return {false, NAN};
    TopoDS_Shape shape;
    BRep_Builder builder;
    std::istringstream in(*text);
    try {
        BRepTools::Read(shape, in, builder);
        if (shape.IsNull()) return {false, NAN};
        // The volume is taken even when the check fails, so a row may show "no" beside a number.
        // Both calls stand inside the try, so an exception from either also ends as {false, NAN}.
        return {BRepCheck_Analyzer(shape).IsValid() == Standard_True, occt_volume(shape)};
    } catch (const Standard_Failure&) {
        return {false, NAN};
    }
}

// The face of the shape whose plane faces along +z.
TopoDS_Shape occt_top_face(const TopoDS_Shape& shape) {
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face face = TopoDS::Face(ex.Current());
        Handle(Geom_Plane) plane = Handle(Geom_Plane)::DownCast(BRep_Tool::Surface(face));
        if (plane.IsNull()) continue;
        gp_Dir n = plane->Position().Direction();
        // The plane's own axis knows nothing of the face's orientation, so a reversed face needs
        // its normal turned. A bottom face stored with axis +z and marked reversed thus gets n.Z()
        // = -1 and is passed over.
        if (face.Orientation() == TopAbs_REVERSED) n.Reverse();
        if (n.Z() > 0.5) return face;
    }
    // A null shape means that no flat face looks up; callers need a solid that has one.
    return {};
}

// The box's top face offset by d, the other faces kept where they are.
TopoDS_Shape occt_push_top(const TopoDS_Shape& box, double d) {
    BRepOffset_MakeOffset offset;
    offset.Initialize(box, 0.0, 1e-3, BRepOffset_Skin, Standard_False, Standard_False,
                      GeomAbs_Intersection);
    // This overrides the zero offset given above for the top alone, and has to come before
    // MakeOffsetShape.
    offset.SetOffsetOnFace(TopoDS::Face(occt_top_face(box)), d);
    offset.MakeOffsetShape();
    return offset.Shape();
}

TopoDS_Shape occt_shell_open_top(const TopoDS_Shape& solid, double thickness) {
    TopTools_ListOfShape open;
    open.Append(occt_top_face(solid));
    BRepOffsetAPI_MakeThickSolid maker;
    // A negative offset puts the wall inside the given solid, so the outer size stays as it was.
    // The closed-form volumes count on that: with a positive one the box of 10 would grow outward.
    maker.MakeThickSolidByJoin(solid, open, -thickness, 1e-3);
    return maker.Shape();
}
#endif

// Builds the table without running any operation. The lambdas run later from main, so they hold
// what they need by value or in statics.
std::vector<Case> cases() {
    std::vector<Case> rows;
    // The lambdas copy this pointer and use it after cases() has returned, so the sink can't be a
    // local object.
    NullProgressSink* none = new NullProgressSink;  // lives for the run
    // The cavity is 10 - 2 = 8 wide both ways and 10 - 1 = 9 deep, as the open top has no wall:
    // 1000 - 576 = 424.
    rows.push_back({"shell box 10, top open, by 1", 1000.0 - 8 * 8 * 9,
                    [=] {
                        const TrimmedBrep box = *build_cuboid(10, 10, 10);
                        const std::vector<std::uint64_t> open{face_facing_up(box)};
                        return shell_solid(box, 1.0, open, 1e-3, *none);
                    }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] { return occt_shell_open_top(BRepPrimAPI_MakeBox(10, 10, 10).Shape(), 1.0); }
#endif
    });
    for (const double r : {2.0, 0.5}) {
        rows.push_back({r == 2.0 ? "shell box 10 rounded 2, top open, by 1"
                                 : "shell box 10 rounded 0.5, top open, by 1",
                        r == 2.0 ? 424.0 - 31.0 * (4.0 - kPi) : 424.0 - 2.5 * (4.0 - kPi),
                        [=] {
                            const TrimmedBrep box = rounded_box(10, r, 10);
                            const std::vector<std::uint64_t> open{face_facing_up(box)};
                            return shell_solid(box, 1.0, open, 1e-3, *none);
                        }
#ifdef QUILLMONT_HAVE_OCCT
                        ,
                        [=] {
                            // Both rows of the loop share this one lambda body and so its statics.
                            // A single static box would keep the radius of whichever row ran
                            // first, hence one for each radius. They are built in main's first,
                            // untimed call, so the fillet stays out of the peer's time.
                            static const TopoDS_Shape box2 = occt_rounded_box(10, 2.0, 10);
                            static const TopoDS_Shape box05 = occt_rounded_box(10, 0.5, 10);
                            return occt_shell_open_top(r == 2.0 ? box2 : box05, 1.0);
                        }
#endif
        });
    }
    rows.push_back({
        "shell box 3x3x1 with a free-form top by 0.2", 9.0 - 2.6 * 2.6 * 0.6,
        [=] {
            static const TrimmedBrep box = box_with_free_form_top();
            return shell_solid(box, 0.2, {}, 1e-3, *none);
        }
#ifdef QUILLMONT_HAVE_OCCT
        ,
        nullptr  // no peer: Open CASCADE hollows by join only with a face open
#endif
    });
    rows.push_back(
        {"thicken rectangle 10x5 by 1", 50.0,
         [=] { return thicken_sheet(rectangle_sheet(10, 5), 1.0, 1e-3, *none); }
#ifdef QUILLMONT_HAVE_OCCT
         ,
         [] { return occt_thicken(BRepBuilderAPI_MakeFace(gp_Pln(), 0, 10, 0, 5).Face(), 1.0); }
#endif
        });
    // The cavity has radius 4 and depth 9: 250 pi - 144 pi = 106 pi, about 333.009.
    rows.push_back({"shell cylinder r5 h10, top open, by 1", kPi * (250.0 - 144.0),
                    [=] {
                        const TrimmedBrep c = *build_cylinder(5, 10);
                        const std::vector<std::uint64_t> open{face_facing_up(c)};
                        return shell_solid(c, 1.0, open, 1e-3, *none);
                    }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] { return occt_shell_open_top(BRepPrimAPI_MakeCylinder(5, 10).Shape(), 1.0); }
#endif
    });
    for (const double t : {1.0, -1.0}) {
        rows.push_back(
            {t > 0 ? "thicken half cylinder r5 h10 by +1" : "thicken half cylinder r5 h10 by -1",
             kPi / 2 * (t > 0 ? 11.0 : 9.0) * 10,
             [=] { return thicken_sheet(half_cylinder_sheet(5, 10), t, 1e-3, *none); }
#ifdef QUILLMONT_HAVE_OCCT
             ,
             [=] {
                 return occt_thicken(
                     BRepBuilderAPI_MakeFace(gp_Cylinder(gp_Ax3(), 5), 0, kPi, 0, 10).Face(), t);
             }
#endif
            });
    }
    for (const double d : {1.0, -1.0}) {
        rows.push_back({d > 0 ? "push box 10 top by +1" : "push box 10 top by -1",
                        1000.0 + 100.0 * d,
                        [=] {
                            // One static serves both rows, since the box does not depend on d.
                            static const TrimmedBrep box = *build_cuboid(10, 10, 10);
                            return push_pull_face(box, face_facing_up(box), d, 1e-3, *none);
                        }
#ifdef QUILLMONT_HAVE_OCCT
                        ,
                        [=] {
                            static const TopoDS_Shape box =
                                BRepPrimAPI_MakeBox(gp_Pnt(-5, -5, -5), 10, 10, 10).Shape();
                            return occt_push_top(box, d);
                        }
#endif
        });
    }
    rows.push_back(
        {"push boss r3 h5 on a plate to r3.5", 800.0 + kPi * 3.5 * 3.5 * 5,
         [] {
             static const TrimmedBrep plate = boss_on_plate(3, 5);
             // The boss's side is named by its number, so this row depends on the face order that
             // boss_on_plate produces.
             auto pushed = push_pull_curved_face(plate, 6, 0.5);
             if (!pushed) return pushed;
             // The merge is part of the operation here, so its time counts in our column.
             return KernelResult<TrimmedBrep>(merge_flush(*pushed));
         }
#ifdef QUILLMONT_HAVE_OCCT
         ,
         [] {
             static const TopoDS_Shape plate =
                 BRepAlgoAPI_Fuse(
                     BRepPrimAPI_MakeBox(gp_Pnt(-10, -10, 0), 20, 20, 2).Shape(),
                     BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 2), gp_Dir(0, 0, 1)), 3, 5)
                         .Shape())
                     .Shape();
             return occt_push_boss(plate, 0.5);
         }
#endif
        });
    // Merging leaves the volume at 2 + 2 = 4; what changes is the face count. Four pairs of
    // coplanar sides can join, which takes ten faces to six.
    rows.push_back({"merge flush: two boxes end to end", 4.0,
                    [] { return KernelResult<TrimmedBrep>(merge_flush(joined_boxes())); }
#ifdef QUILLMONT_HAVE_OCCT
                    ,
                    [] {
                        static const TopoDS_Shape fused =
                            BRepAlgoAPI_Fuse(BRepPrimAPI_MakeBox(2, 1, 1).Shape(),
                                             BRepPrimAPI_MakeBox(gp_Pnt(2, 0, 0), 2, 1, 1).Shape())
                                .Shape();
                        // The flags join edges and faces but leave B-spline curves unconcatenated.
                        // The fuse is static, so the peer's time is that of the merge alone.
                        ShapeUpgrade_UnifySameDomain unify(fused, Standard_True, Standard_True,
                                                           Standard_False);
                        unify.Build();
                        return unify.Shape();
                    }
#endif
    });
    return rows;
}

}  // namespace

int main() {
    std::printf("%-40s %11s %11s %11s %11s %6s %6s %6s %9s %9s %7s\n", "case", "exact", "ours",
                "text vol", "peer", "faces", "peer f", "valid", "ours ms", "peer ms", "ratio");
    for (const Case& c : cases()) {
        // This first run is not timed. It supplies the body that is measured and checked, and
        // fills the statics of the row.
        const auto body = c.ours();
        if (!body) {
            std::printf("%-40s failed: %s\n", c.name.c_str(),
                        kernel_error_display(body.error()).c_str());
            continue;
        }
        // The mesh consists of flat triangles, so on curved bodies this volume is off by the gap
        // between facet and surface. "text vol" is the finer figure there.
        const double ours = mesh_volume(brep_mesh_untagged(*body, 1e-3, 0.0));
        std::vector<std::function<void()>> calls{[&] { (void)c.ours(); }};
        // These values stay in the row when there is no peer: nan for the volume and -1 for the
        // faces.
        double peer = NAN;
        long peer_faces = -1;
        std::pair<bool, double> text{false, NAN};
#ifdef QUILLMONT_HAVE_OCCT
        text = occt_text_check(*body);
        try {
            // A row without a peer takes the same way out as a peer that fails. Calling the empty
            // function would throw std::bad_function_call, which the catch below does not take.
            if (!c.peer) throw Standard_Failure("no peer for this input");
            const TopoDS_Shape shape = c.peer();
            peer = occt_volume(shape);
            peer_faces = occt_faces(shape);
            // Reached after the peer's volume and faces were obtained, so a peer that threw is
            // never timed.
            calls.push_back([&] { (void)c.peer(); });
        } catch (const Standard_Failure& failure) {
            std::printf("%-40s peer failed: %s\n", c.name.c_str(), failure.GetMessageString());
        }
#endif
        const std::vector<double> best = quillmont::bench::best_seconds_interleaved(calls);
        // The times come in the order of calls: ours first, the peer second if it was added.
        // Without it nan runs on into the ratio.
        const double peer_ms = best.size() > 1 ? best[1] * 1e3 : NAN;
        std::printf("%-40s %11.6f %11.6f %11.6f %11.6f %6zu %6ld %6s %9.3f %9.3f %7.2f\n",
                    c.name.c_str(), c.exact, ours, text.second, peer, body->faces.size(),
                    peer_faces, text.first ? "yes" : "no", best[0] * 1e3, peer_ms,
                    peer_ms / (best[0] * 1e3));
    }
    return 0;
}
