// Representation items into element meshes: extrusions of curved and polygonal profiles, mapped
// items whose operators scale unevenly, faces, shells and face sets, CSG primitives, and the
// warnings of items that give nothing.

#include <cmath>
#include <numbers>
#include <string>

#include "quillmont-ifc/geometry/feature_edges.hpp"
#include "quillmont-ifc/geometry/item_dispatch.hpp"
#include "quillmont-ifc/geometry/surfaces.hpp"
#include "quillmont-ifc/geometry_assembly.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::ifc {
namespace {

using test::bound;

struct Converted {
    IfcItemCollector collector;
    Mesh mesh;
};

// Item #1 of the data converted alone, under the identity.
Converted convert_one(const std::string& data, const IfcCurveSettings& settings = {}) {
    Converted out;
    const auto arena = bound(data);
    if (!arena) return out;
    IfcItemContext context{
        std::nullopt, 1, *arena, settings, out.collector, 0, {}, {}, std::vector<BrepPiece>{}};
    convert_ifc_item(context, 1, Transform::identity());
    out.mesh = mesh_collector(out.collector);
    return out;
}

// Every triangle's stored normals point along its winding's normal.
bool normals_follow_winding(const Mesh& m) {
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const Vec3 a = m.positions[m.indices[t]];
        const Vec3 n = cross(m.positions[m.indices[t + 1]] - a, m.positions[m.indices[t + 2]] - a);
        if (length(n) < 1e-12) continue;
        for (int k = 0; k < 3; ++k) {
            if (dot(n, m.normals[m.indices[t + k]]) <= 0.0) return false;
        }
    }
    return true;
}

const std::string kPlacement =
    "#90=IFCAXIS2PLACEMENT3D(#91,$,$);\n#91=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#92=IFCDIRECTION((0.,0.,1.));\n";

TEST(IfcItemGeometry, ExtrusionsAreClosedWithTheirProfileVolume) {
    QUILLMONT_NEED_SCHEMAS();
    struct Case {
        std::string profile;
        double volume;
    };
    const double pi = std::numbers::pi;
    const std::vector<Case> cases = {
        {"IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.)", 2.0 * 3.0},
        // Curved walls come from the exact circles, so the volume approaches the true one.
        {"IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,0.5,0.1)", pi * (0.25 - 0.16) * 3.0},
        {"IFCISHAPEPROFILEDEF(.AREA.,$,$,0.2,0.4,0.01,0.02,$,$,$)",
         (2 * 0.2 * 0.02 + 0.36 * 0.01) * 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const Converted r = convert_one("#1=IFCEXTRUDEDAREASOLID(#2,#90,#92,3.);\n#2=" + c.profile +
                                        ";\n" + kPlacement);
        EXPECT_TRUE(r.collector.warnings.empty());
        EXPECT_EQ(mesh_is_closed_oriented(mesh_welded(r.mesh, 1e-9)), 0u);
        EXPECT_NEAR(mesh_volume(r.mesh), c.volume, 0.01 * c.volume);
        // Caps with texture coordinates and sides without still give none or one per vertex.
        EXPECT_TRUE(r.mesh.uvs.empty() || r.mesh.uvs.size() == r.mesh.positions.size());
        EXPECT_EQ(r.mesh.uvs.empty(), c.profile.find("CIRCLE") != std::string::npos);
        EXPECT_EQ(r.mesh.normals.size(), r.mesh.positions.size());
        // Display rings and rulings are drawn over curved walls only.
        EXPECT_EQ(r.collector.edge_segments.empty(), c.profile.find("CIRCLE") == std::string::npos);
    }
    // A negative depth extrudes to the other side; a zero one warns.
    Converted r =
        convert_one("#1=IFCEXTRUDEDAREASOLID(#2,$,$,-3.);\n#2=" + cases[0].profile + ";\n");
    EXPECT_NEAR(mesh_volume(r.mesh), 6.0, 1e-9);
    double lowest = 0.0;
    for (const Vec3& p : r.mesh.positions) lowest = std::min(lowest, p.z);
    EXPECT_NEAR(lowest, -3.0, 1e-12);
    r = convert_one("#1=IFCEXTRUDEDAREASOLID(#2,$,$,1E-13);\n#2=" + cases[0].profile + ";\n");
    ASSERT_EQ(r.collector.warnings.size(), 1u);
    EXPECT_EQ(r.collector.warnings[0].message, "IfcExtrudedAreaSolid has zero Depth");
    // A refused profile is named in the warning, not the solid.
    r = convert_one(
        "#1=IFCEXTRUDEDAREASOLID(#2,$,$,1.);\n#2=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(),$);\n");
    ASSERT_EQ(r.collector.warnings.size(), 1u);
    EXPECT_EQ(r.collector.warnings[0].type_name, "IFCCOMPOSITEPROFILEDEF");
    EXPECT_EQ(r.collector.warnings[0].instance, 2u);
}

// A tapered extrusion joins its two profiles point by point: a 2 by 2 square to a 1 by 1 one
// (its derived, halved copy) over a height of 1 is a frustum of volume 7/3, and a hollow one
// keeps its hole; profiles of different outlines are refused.
TEST(IfcItemGeometry, TaperedExtrusionsJoinTheirTwoProfiles) {
    QUILLMONT_NEED_SCHEMAS();
    struct Case {
        const char* profile;
        double volume;
    };
    const std::string derived =
        "#3=IFCDERIVEDPROFILEDEF(.AREA.,$,#2,#4,$);\n"
        "#4=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,$,#5,0.5);\n#5=IFCCARTESIANPOINT((0.,0.));\n";
    const Case cases[] = {
        {"IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.)", 7.0 / 3.0},
        {"IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,2.,2.,0.5,$,$)", 7.0 / 3.0 - 7.0 / 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const Converted r = convert_one("#1=IFCEXTRUDEDAREASOLIDTAPERED(#2,#90,#92,1.,#3);\n#2=" +
                                        std::string(c.profile) + ";\n" + derived + kPlacement);
        EXPECT_TRUE(r.collector.warnings.empty());
        EXPECT_NEAR(mesh_volume(r.mesh), c.volume, 1e-9);
        EXPECT_EQ(mesh_is_closed_oriented(mesh_welded(r.mesh, 1e-9)), 0);
    }
    const Converted refused = convert_one(
        "#1=IFCEXTRUDEDAREASOLIDTAPERED(#2,#90,#92,1.,#3);\n"
        "#2=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);\n#3=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);\n" +
        kPlacement);
    ASSERT_EQ(refused.collector.warnings.size(), 1u);
    EXPECT_EQ(refused.collector.warnings[0].message,
              "tapered extrusion not read: its two profiles' outlines differ");
    EXPECT_TRUE(refused.mesh.indices.empty());
}

TEST(IfcItemGeometry, UnevenMappedScalesMovePointsAndNormalsApart) {
    QUILLMONT_NEED_SCHEMAS();
    // A unit cube extruded from a square, mapped through an operator that doubles x and triples
    // z and is turned about z by 30 degrees: a sheared-looking box whose normals must stay
    // perpendicular to its faces (the inverse transpose, not the operator itself).
    const std::string data =
        "#1=IFCMAPPEDITEM(#2,#5);\n#2=IFCREPRESENTATIONMAP(#90,#3);\n"
        "#3=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#4));\n"
        "#4=IFCEXTRUDEDAREASOLID(#10,#11,$,1.);\n#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);\n"
        "#11=IFCAXIS2PLACEMENT3D(#91,#12,$);\n#12=IFCDIRECTION((0.,1.,1.));\n"
        "#5=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM(#6,$,#91,2.,$,1.,3.);\n"
        "#6=IFCDIRECTION((0.8660254037844387,0.5,0.));\n" +
        kPlacement;
    const Converted r = convert_one(data);
    EXPECT_TRUE(r.collector.warnings.empty());
    EXPECT_EQ(mesh_is_closed_oriented(mesh_welded(r.mesh, 1e-9)), 0u);
    EXPECT_NEAR(mesh_volume(r.mesh), 2.0 * 1.0 * 3.0, 1e-9);
    EXPECT_TRUE(normals_follow_winding(r.mesh));
}

TEST(IfcItemGeometry, FacesShellsAndFaceSets) {
    QUILLMONT_NEED_SCHEMAS();
    // The unit cube as a faceted B-rep of six poly loops, one written clockwise with its bound
    // reversed, and the same cube as a polygonal and as a triangulated face set.
    const std::string points =
        "#11=IFCCARTESIANPOINT((0.,0.,0.));\n#12=IFCCARTESIANPOINT((1.,0.,0.));\n"
        "#13=IFCCARTESIANPOINT((1.,1.,0.));\n#14=IFCCARTESIANPOINT((0.,1.,0.));\n"
        "#15=IFCCARTESIANPOINT((0.,0.,1.));\n#16=IFCCARTESIANPOINT((1.,0.,1.));\n"
        "#17=IFCCARTESIANPOINT((1.,1.,1.));\n#18=IFCCARTESIANPOINT((0.,1.,1.));\n";
    const char* loops[6] = {"#11,#14,#13,#12", "#15,#16,#17,#18", "#11,#12,#16,#15",
                            "#12,#13,#17,#16", "#13,#14,#18,#17", "#14,#11,#15,#18"};
    std::string brep = "#1=IFCFACETEDBREP(#2);\n#2=IFCCLOSEDSHELL((#20,#21,#22,#23,#24,#25));\n";
    for (int k = 0; k < 6; ++k) {
        const std::string f = std::to_string(20 + k);
        const std::string b = std::to_string(30 + k);
        const std::string l = std::to_string(40 + k);
        brep += "#" + f + "=IFCFACE((#" + b + "));\n";
        if (k == 5) {
            brep += "#" + b + "=IFCFACEOUTERBOUND(#" + l + ",.F.);\n#" + l +
                    "=IFCPOLYLOOP((#18,#15,#11,#14));\n";
        } else {
            brep += "#" + b + "=IFCFACEOUTERBOUND(#" + l + ",.T.);\n#" + l + "=IFCPOLYLOOP((" +
                    loops[k] + "));\n";
        }
    }
    const std::string list =
        "#9=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(1.,1.,0.),(0.,1.,0.),(0.,0.,1.),"
        "(1.,0.,1.),(1.,1.,1.),(0.,1.,1.)));\n";
    std::string polygonal = "#1=IFCPOLYGONALFACESET(#9,$,(#2,#3,#4,#5,#6,#7),$);\n" + list;
    const char* faces[6] = {"1,4,3,2", "5,6,7,8", "1,2,6,5", "2,3,7,6", "3,4,8,7", "4,1,5,8,0,99"};
    for (int k = 0; k < 6; ++k)
        polygonal +=
            "#" + std::to_string(2 + k) + "=IFCINDEXEDPOLYGONALFACE((" + faces[k] + "));\n";
    const std::string triangulated =
        "#1=IFCTRIANGULATEDFACESET(#9,$,$,((1,4,3),(1,3,2),(5,6,7),(5,7,8),(1,2,6),(1,6,5),"
        "(2,3,7),(2,7,6),(3,4,8),(3,8,7),(4,1,5),(4,5,8),(0,1,2)),$);\n" +
        list;
    for (const std::string& data : {brep + points, polygonal, triangulated}) {
        SCOPED_TRACE(data.substr(0, 40));
        const Converted r = convert_one(data);
        EXPECT_TRUE(r.collector.warnings.empty());
        EXPECT_NEAR(mesh_volume(r.mesh), 1.0, 1e-12);
    }
    // A vertex loop and an unreadable face-set coordinate list are named in warnings.
    Converted r = convert_one(
        "#1=IFCFACE((#2));\n#2=IFCFACEBOUND(#3,.T.);\n#3=IFCVERTEXLOOP(#4);\n#4=IFCVERTEXPOINT(#11)"
        ";\n" +
        points);
    ASSERT_EQ(r.collector.warnings.size(), 1u);
    EXPECT_EQ(r.collector.warnings[0].message, "degenerate: a single-vertex loop has no area");
    r = convert_one("#1=IFCPOLYGONALFACESET(#2,$,(),$);\n#2=IFCCARTESIANPOINT((0.,0.,0.));\n");
    ASSERT_EQ(r.collector.warnings.size(), 1u);
    EXPECT_EQ(r.collector.warnings[0].message, "IfcPolygonalFaceSet has unreadable Coordinates");
}

TEST(IfcItemGeometry, EdgeLoopsFollowTheirCurvesBetweenVertices) {
    QUILLMONT_NEED_SCHEMAS();
    // A half disc bounded by a line and the upper half of a circle of radius 0.1, written as
    // an edge loop over an edge curve on the full circle between its two vertices.
    const std::string data =
        "#1=IFCFACE((#2));\n#2=IFCFACEOUTERBOUND(#3,.T.);\n#3=IFCEDGELOOP((#4,#5));\n"
        "#4=IFCORIENTEDEDGE(*,*,#6,.T.);\n#5=IFCORIENTEDEDGE(*,*,#7,.T.);\n"
        "#6=IFCEDGECURVE(#8,#9,#12,.T.);\n#7=IFCEDGECURVE(#9,#8,#13,.T.);\n"
        "#8=IFCVERTEXPOINT(#10);\n#9=IFCVERTEXPOINT(#11);\n"
        "#10=IFCCARTESIANPOINT((0.1,0.,0.));\n#11=IFCCARTESIANPOINT((-0.1,0.,0.));\n"
        "#12=IFCCIRCLE(#90,0.1);\n#13=IFCPOLYLINE((#11,#10));\n" +
        kPlacement;
    const Converted r = convert_one(data);
    EXPECT_TRUE(r.collector.warnings.empty());
    ASSERT_EQ(r.collector.polygons.size(), 1u);
    EXPECT_EQ(r.collector.polygons[0].outer.size(), 17u);  // half of 32 segments, 17 points
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < r.mesh.indices.size(); t += 3) {
        const auto tri = mesh_triangle(r.mesh, t / 3);
        area += 0.5 * length(cross(tri[1] - tri[0], tri[2] - tri[0]));
    }
    EXPECT_NEAR(area, 0.08 * std::sin(std::numbers::pi / 16.0), 1e-14);
}

TEST(IfcItemGeometry, FacesOnCurvedSurfacesFollowTheirSurface) {
    QUILLMONT_NEED_SCHEMAS();
    // A quarter of a cylinder of radius 1 and height 1: two arcs on circles, two lines, one of
    // the arcs used against its edge's direction.
    const std::string face =
        "#1=IFCADVANCEDFACE((#2),#3,.T.);\n#2=IFCFACEOUTERBOUND(#4,.T.);\n"
        "#3=IFCCYLINDRICALSURFACE(#90,1.);\n#4=IFCEDGELOOP((#5,#6,#7,#8));\n"
        "#5=IFCORIENTEDEDGE(*,*,#15,.T.);\n#6=IFCORIENTEDEDGE(*,*,#16,.T.);\n"
        "#7=IFCORIENTEDEDGE(*,*,#17,.F.);\n#8=IFCORIENTEDEDGE(*,*,#18,.T.);\n"
        "#15=IFCEDGECURVE(#21,#22,#30,.T.);\n#16=IFCEDGECURVE(#22,#23,#31,.T.);\n"
        "#17=IFCEDGECURVE(#24,#23,#32,.T.);\n#18=IFCEDGECURVE(#24,#21,#33,.T.);\n"
        "#21=IFCVERTEXPOINT(#41);\n#22=IFCVERTEXPOINT(#42);\n#23=IFCVERTEXPOINT(#43);\n"
        "#24=IFCVERTEXPOINT(#44);\n#41=IFCCARTESIANPOINT((1.,0.,0.));\n"
        "#42=IFCCARTESIANPOINT((0.,1.,0.));\n#43=IFCCARTESIANPOINT((0.,1.,1.));\n"
        "#44=IFCCARTESIANPOINT((1.,0.,1.));\n#30=IFCCIRCLE(#90,1.);\n#31=IFCPOLYLINE((#42,#43));\n"
        "#32=IFCCIRCLE(#93,1.);\n#33=IFCPOLYLINE((#44,#41));\n"
        "#93=IFCAXIS2PLACEMENT3D(#94,$,$);\n#94=IFCCARTESIANPOINT((0.,0.,1.));\n" +
        kPlacement;
    const Converted r = convert_one(face);
    EXPECT_TRUE(r.collector.warnings.empty());
    double area = 0.0;
    double farthest = 0.0;
    for (std::size_t t = 0; t + 2 < r.mesh.indices.size(); t += 3) {
        const auto tri = mesh_triangle(r.mesh, t / 3);
        area += 0.5 * length(cross(tri[1] - tri[0], tri[2] - tri[0]));
        for (const Vec3& p : tri)
            farthest = std::max(farthest, std::abs(std::hypot(p.x, p.y) - 1.0));
    }
    EXPECT_NEAR(area, std::numbers::pi / 2.0, 0.01 * std::numbers::pi / 2.0);
    EXPECT_LT(farthest, 1e-9);  // every vertex on the cylinder, not on a flat polygon
    // A surface that cannot be read leaves the face flat, with a warning naming the face.
    const Converted flat = convert_one(
        "#1=IFCFACESURFACE((#2),#3,.T.);\n#2=IFCFACEOUTERBOUND(#4,.T.);\n#3=IFCFOOSURFACE();\n"
        "#4=IFCPOLYLOOP((#41,#42,#43));\n#41=IFCCARTESIANPOINT((1.,0.,0.));\n"
        "#42=IFCCARTESIANPOINT((0.,1.,0.));\n#43=IFCCARTESIANPOINT((0.,1.,1.));\n");
    EXPECT_EQ(flat.collector.polygons.size(), 1u);
}

TEST(IfcItemGeometry, ProfilesSweptAlongADirectrixTurnOnMitres) {
    QUILLMONT_NEED_SCHEMAS();
    // A 0.2 by 0.1 rectangle swept along an L of two legs 2 long: two prisms meeting on the
    // plane that halves the right angle, 0.02 x (2 + 2) in volume since the mitre's gain and
    // loss cancel about the centre line.
    const std::string data =
        "#1=IFCSURFACECURVESWEPTAREASOLID(#2,$,#3,$,$,#4);\n"
        "#2=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.2,0.1);\n#3=IFCPOLYLINE((#11,#12,#13));\n"
        "#11=IFCCARTESIANPOINT((0.,0.,0.));\n#12=IFCCARTESIANPOINT((2.,0.,0.));\n"
        "#13=IFCCARTESIANPOINT((2.,2.,0.));\n#4=IFCPLANE(#90);\n" +
        kPlacement;
    const Converted r = convert_one(data);
    EXPECT_TRUE(r.collector.warnings.empty());
    EXPECT_EQ(mesh_is_closed_oriented(mesh_welded(r.mesh, 1e-9)), 0u);
    EXPECT_NEAR(mesh_volume(r.mesh), 0.02 * 4.0, 1e-9);
    // The same rectangle round a square of sides 2 that closes on itself: its last leg meets
    // its first on a mitre too, a frame of 0.02 x 8 with no caps (cut square there, a wedge was
    // missing at that corner and the two ends stood face to face inside). The square wound the
    // other way round comes out the same.
    for (const char* loop : {"#11,#12,#13,#14,#11", "#11,#14,#13,#12,#11"}) {
        const Converted ring = convert_one(
            "#1=IFCSURFACECURVESWEPTAREASOLID(#2,$,#3,$,$,#4);\n"
            "#2=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.2,0.1);\n#3=IFCPOLYLINE((" +
            std::string(loop) +
            "));\n#11=IFCCARTESIANPOINT((0.,0.,0.));\n#12=IFCCARTESIANPOINT((2.,0.,0.));\n"
            "#13=IFCCARTESIANPOINT((2.,2.,0.));\n#14=IFCCARTESIANPOINT((0.,2.,0.));\n"
            "#4=IFCPLANE(#90);\n" +
            kPlacement);
        SCOPED_TRACE(loop);
        EXPECT_TRUE(ring.collector.warnings.empty());
        EXPECT_TRUE(ring.collector.polygons.empty());  // no caps
        EXPECT_EQ(mesh_is_closed_oriented(mesh_welded(ring.mesh, 1e-9)), 0u);
        EXPECT_NEAR(mesh_volume(ring.mesh), 0.02 * 8.0, 1e-9);
        double area = 0.0;
        for (std::size_t t = 0; t + 2 < ring.mesh.indices.size(); t += 3) {
            const auto tri = mesh_triangle(ring.mesh, t / 3);
            area += 0.5 * length(cross(tri[1] - tri[0], tri[2] - tri[0]));
        }
        // Faces of 0.1 along the centre line's 8 and 0.2 wide on either side of it.
        EXPECT_NEAR(area, 2.0 * 0.1 * 8.0 + (2.2 * 2.2 - 1.8 * 1.8) * 2.0, 1e-9);
    }
    // A directrix that turns straight back has no sweep to make.
    const Converted back = convert_one(
        "#1=IFCSURFACECURVESWEPTAREASOLID(#2,$,#3,$,$,#4);\n"
        "#2=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.2,0.1);\n#3=IFCPOLYLINE((#11,#12,#11));\n"
        "#11=IFCCARTESIANPOINT((0.,0.,0.));\n#12=IFCCARTESIANPOINT((2.,0.,0.));\n"
        "#4=IFCPLANE(#90);\n" +
        kPlacement);
    ASSERT_EQ(back.collector.warnings.size(), 1u);
    EXPECT_EQ(back.collector.warnings[0].message.substr(0, 36),
              "swept area solid has no sweep to mak");
}

TEST(IfcItemGeometry, FeatureEdgesAreWhereFacesFold) {
    // Two unit squares sharing the edge x = 1: flat, folded by 10 and by 20 degrees.
    for (const auto& [degrees, shared_out] : {std::pair{0.0, false}, {10.0, false}, {20.0, true}}) {
        SCOPED_TRACE(degrees);
        const double a = degrees * std::numbers::pi / 180.0;
        IfcItemCollector c;
        c.polygons.push_back({std::nullopt, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}});
        const Vec3 far{1.0 + std::cos(a), 0.0, std::sin(a)};
        c.polygons.push_back({std::nullopt, {{1, 0, 0}, far, far + Vec3{0, 1, 0}, {1, 1, 0}}, {}});
        collect_feature_edges(c);
        EXPECT_EQ(c.feature_lines.size(), 2u * (shared_out ? 7u : 6u));
    }
}

TEST(IfcItemGeometry, FeatureEdgesAreJudgedByTheirFirstTwoFacesAndKeepTheirFirstOrder) {
    // Three faces on the edge (0,0,0)-(0,1,0), met first backwards: the first two are coplanar,
    // so the third, standing upright, does not make it a feature edge. A face polygon's edges
    // count as the polygons' do, after them; a lone repeated point pair is met twice.
    IfcItemCollector c;
    c.polygons.push_back({std::nullopt, {{0, 1, 0}, {0, 0, 0}, {-1, 0, 0}}, {}});
    c.polygons.push_back({std::nullopt, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {}});
    c.face_polygons.push_back({std::nullopt, {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}}, {}});
    collect_feature_edges(c);
    const std::vector<Vec3> expected = {
        {0, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {0, 1, 0},  // the first triangle's outer edges
        {0, 1, 0}, {1, 1, 0},  {1, 1, 0},  {0, 0, 0},  // the second's
        {0, 1, 0}, {0, 1, 1},  {0, 1, 1},  {0, 0, 0},  // the upright face's
    };
    EXPECT_EQ(c.feature_lines, expected);
    // Ends a millimetre-rounding apart are one edge; a one-point ring has none.
    IfcItemCollector d;
    d.polygons.push_back({std::nullopt, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {}});
    d.polygons.push_back({std::nullopt, {{1.0001, 0, 0}, {0, 0, 0.0002}, {0.5, -1, 0}}, {}});
    d.polygons.push_back({std::nullopt, {{7, 7, 7}}, {}});
    collect_feature_edges(d);
    EXPECT_EQ(d.feature_lines.size(), 2u * 4u);
}

TEST(IfcItemGeometry, SurfacesTakeOnlySimilarityTransforms) {
    QUILLMONT_NEED_SCHEMAS();
    const auto arena = test::bound(
        "#1=IFCCYLINDRICALSURFACE(#90,1.);\n"
        "#2=IFCBSPLINESURFACEWITHKNOTS(1,1,((#11,#12),(#13,#14)),.UNSPECIFIED.,.F.,.F.,.F.,"
        "(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
        "#3=IFCBSPLINESURFACEWITHKNOTS(1,1,((#11,#12),(#13,#14)),.UNSPECIFIED.,.F.,.F.,.F.,"
        "(1000000000000000000,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
        "#11=IFCCARTESIANPOINT((0.,0.,0.));\n#12=IFCCARTESIANPOINT((0.,1.,0.));\n"
        "#13=IFCCARTESIANPOINT((1.,0.,0.));\n#14=IFCCARTESIANPOINT((1.,1.,1.));\n" +
        kPlacement);
    ASSERT_TRUE(arena);
    Transform doubled = Transform::identity();
    doubled.x = {2, 0, 0};
    doubled.y = {0, 2, 0};
    doubled.z = {0, 0, 2};
    const auto cylinder = convert_ifc_surface(*arena, 1, doubled);
    ASSERT_TRUE(cylinder);
    EXPECT_EQ(std::get<Surface::Cylinder>(cylinder->kind).radius, 2.0);
    Transform stretched = Transform::identity();
    stretched.x = {2, 0, 0};
    EXPECT_FALSE(convert_ifc_surface(*arena, 1, stretched));
    Transform mirrored = Transform::identity();
    mirrored.z = {0, 0, -1};
    EXPECT_FALSE(convert_ifc_surface(*arena, 1, mirrored));
    const auto patch = convert_ifc_surface(*arena, 2, doubled);
    ASSERT_TRUE(patch);
    EXPECT_EQ(std::get<Surface::Nurbs>(patch->kind).surface.poles[3], (Vec3{2, 2, 2}));
    // A multiplicity of 1e18 is refused by its sum, before any knot is written.
    EXPECT_FALSE(convert_ifc_surface(*arena, 3, Transform::identity()));
}

TEST(IfcItemGeometry, CsgPrimitivesAndTheirMissingDimensions) {
    QUILLMONT_NEED_SCHEMAS();
    struct Case {
        std::string item;
        double volume;
        double tolerance;
    };
    const double pi = std::numbers::pi;
    const std::vector<Case> cases = {
        {"IFCBLOCK(#90,1.,2.,3.)", 6.0, 1e-12},
        {"IFCRECTANGULARPYRAMID(#90,2.,2.,1.)", 4.0 / 3.0, 1e-12},
        {"IFCRIGHTCIRCULARCYLINDER(#90,2.,1.)", 2.0 * pi, 0.01},
        {"IFCRIGHTCIRCULARCONE(#90,3.,1.)", pi, 0.01},
        {"IFCSPHERE(#90,1.)", 4.0 / 3.0 * pi, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const Converted r = convert_one("#1=" + c.item + ";\n" + kPlacement);
        EXPECT_TRUE(r.collector.warnings.empty());
        EXPECT_NEAR(mesh_volume(r.mesh), c.volume, c.tolerance * c.volume);
    }
    const Converted r = convert_one("#1=IFCBLOCK(#90,1.,$,3.);\n" + kPlacement);
    ASSERT_EQ(r.collector.warnings.size(), 1u);
    EXPECT_EQ(r.collector.warnings[0].message, "IfcBlock is missing a dimension");
    EXPECT_TRUE(r.mesh.indices.empty());
}

}  // namespace
}  // namespace quillmont::ifc
