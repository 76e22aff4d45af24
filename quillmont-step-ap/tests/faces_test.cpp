#include <gtest/gtest.h>
#include <algorithm>
#include <array>

#include <cmath>
#include <cstdlib>

#include "quillmont-step-ap/faces.hpp"
#include "quillmont-step-resources/representation_name.hpp"
#include "quillmont-step-resources/units.hpp"
#include "step_text.hpp"

namespace {

using namespace quillmont;
using namespace quillmont::step;
using test::bound_file;
using test::entity;

class Faces : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_builtin_schemas()) GTEST_SKIP() << "built without the EXPRESS texts";
    }
};

// A unit square face #60 on the plane z = 0 (edges #50 to #53 along lines), in the solid #71
// of the representation #72; the caller adds what else it needs.
const std::string kSquare =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(1.,0.,0.));#3=CARTESIAN_POINT('',(1.,"
    "1.,0.));"
    "#4=CARTESIAN_POINT('',(0.,1.,0.));\n"
    "#5=VERTEX_POINT('',#1);#6=VERTEX_POINT('',#2);#7=VERTEX_POINT('',#3);#8=VERTEX_POINT('',#4);\n"
    "#9=DIRECTION('',(1.,0.,0.));#10=DIRECTION('',(0.,1.,0.));#11=DIRECTION('',(0.,0.,1.));\n"
    "#12=VECTOR('',#9,1.);#13=VECTOR('',#10,1.);\n"
    "#14=LINE('',#1,#12);#15=LINE('',#2,#13);#16=LINE('',#4,#12);#17=LINE('',#1,#13);\n"
    "#20=EDGE_CURVE('',#5,#6,#14,.T.);#21=EDGE_CURVE('',#6,#7,#15,.T.);#22=EDGE_CURVE('',#8,#7,#16,"
    ".T.);"
    "#23=EDGE_CURVE('',#5,#8,#17,.T.);\n"
    "#50=ORIENTED_EDGE('',*,*,#20,.T.);#51=ORIENTED_EDGE('',*,*,#21,.T.);#52=ORIENTED_EDGE('',*,*,#"
    "22,.F.);"
    "#53=ORIENTED_EDGE('',*,*,#23,.F.);\n"
    "#54=EDGE_LOOP('',(#50,#51,#52,#53));#55=FACE_OUTER_BOUND('',#54,.T.);\n"
    "#56=AXIS2_PLACEMENT_3D('',#1,#11,#9);#57=PLANE('',#56);\n"
    "#60=ADVANCED_FACE('',(#55),#57,.T.);\n"
    "#70=CLOSED_SHELL('',(#60));#71=MANIFOLD_SOLID_BREP('s',#70);\n"
    "#72=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#71),#90);\n";

std::vector<std::uint64_t> face_ids(const std::vector<FaceRecord>& records) {
    std::vector<std::uint64_t> ids;
    for (const FaceRecord& r : records) ids.push_back(r.face);
    return ids;
}

TEST_F(Faces, SolidsShellsAndSets) {
    const auto a =
        bound_file(test::units_context() + kSquare +
                   "#100=ADVANCED_FACE('',(),#57,.T.);#101=ADVANCED_FACE('',(),#57,.F.);\n"
                   "#102=CLOSED_SHELL('',(#100));#103=ORIENTED_CLOSED_SHELL('',*,#102,.F.);\n"
                   "#104=BREP_WITH_VOIDS('',#70,(#103));\n"
                   "#105=OPEN_SHELL('',(#100,#101));#106=OPEN_SHELL('',(#60,#60));#107=SHELL_BASED_"
                   "SURFACE_MODEL('',(#105,#106));\n"
                   "#108=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#2),(#4,#3)),.UNSPECIFIED.,.F.,.F."
                   ",.F.,(2,2),(2,2),(0.,1.),(0.,1.),"
                   ".UNSPECIFIED.);\n"
                   "#109=RECTANGULAR_TRIMMED_SURFACE('',#57,0.,1.,0.,1.,.T.,.T.);\n"
                   "#110=GEOMETRIC_SET('',(#108,#14,#1,#57,#109));\n"
                   "#111=FACETED_BREP('',$);#112=EDGE_LOOP('',());\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(collect_face_ids(*a, 71), (std::vector<std::uint64_t>{60}));
    EXPECT_EQ(collect_face_ids(*a, 104), (std::vector<std::uint64_t>{60, 100}));
    EXPECT_EQ(collect_face_ids(*a, 103), (std::vector<std::uint64_t>{100}));
    EXPECT_EQ(collect_face_ids(*a, 107), (std::vector<std::uint64_t>{100, 101, 60, 60}));
    EXPECT_EQ(collect_face_ids(*a, 110), (std::vector<std::uint64_t>{108, 57}));
    EXPECT_TRUE(collect_face_ids(*a, 111).empty());
    EXPECT_TRUE(collect_face_ids(*a, 112).empty());
    EXPECT_TRUE(collect_face_ids(*a, 999).empty());
}

// An oriented shell used against its sense turns its faces over, the void of a solid
// included: the cavity's faces face into the cavity, as Open CASCADE reads the same file.
TEST_F(Faces, OrientedClosedShellTurnsItsFacesOver) {
    const auto a = bound_file(
        test::units_context() + kSquare +
        "#100=ORIENTED_CLOSED_SHELL('',*,#70,.F.);#101=ORIENTED_CLOSED_SHELL('',*,#100,.F.);\n");
    ASSERT_TRUE(a);
    for (const auto& [item, flipped] :
         {std::pair{70, false}, std::pair{100, true}, std::pair{101, false}}) {
        std::vector<FaceRecord> records;
        collect_face_records(*a, item, Transform::identity(), 0, records);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].flipped, flipped) << item;
        const FacesBrep b = faces_to_brep(*a, records);
        EXPECT_EQ(b.body.faces[0].reversed, flipped ? 1 : 0) << item;
    }
    const std::filesystem::path file = std::filesystem::path(QUILLMONT_CORPUS_DIR) /
                                       "step/brlcad-step-tests/ap214/ap214_brep_with_voids.stp";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus not found at " << file;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto arena = parse_step_bytes(bytes);
    ASSERT_TRUE(arena);
    ASSERT_TRUE(bind_schema(*arena, test::builtin_registry()));
    std::vector<FaceRecord> records;
    collect_face_records(*arena, 292, Transform::identity(), 0, records);
    ASSERT_EQ(records.size(), 8u);
    const FacesBrep b = faces_to_brep(*arena, records);
    // The outward normal of each face at its centre as the reference gives it.
    const double r = std::sqrt(1.0 / 3.0);
    const std::pair<Vec3, Vec3> reference[] = {
        {{10, 10, 0}, {0, 0, -1}},  {{0, 10, 10}, {-1, 0, 0}},         {{10, 0, 10}, {0, -1, 0}},
        {{5, 5, 10}, {r, r, r}},    {{3.5, 3.5, 2}, {0, 0, 1}},        {{2, 3.5, 3.5}, {1, 0, 0}},
        {{3.5, 2, 3.5}, {0, 1, 0}}, {{2.75, 2.75, 3.5}, {-r, -r, -r}},
    };
    for (const auto& [centre, outward] : reference) {
        bool found = false;
        for (const BrepFace& f : b.body.faces) {
            const Surface* s = brep_face_surface(b.body, f);
            ASSERT_NE(s, nullptr);
            const Point2 uv = surface_uv_of_point_unhinted(*s, centre);
            if (distance(surface_point(*s, uv.x, uv.y), centre) > 1e-9) continue;
            Vec3 n = surface_normal(*s, uv.x, uv.y);
            if (f.reversed) n = -n;
            if (distance(n, outward) < 1e-9) found = true;
        }
        EXPECT_TRUE(found) << to_string(centre) << " facing " << to_string(outward);
    }
}

TEST_F(Faces, MappedItemsPlaceTheirFaces) {
    const std::string maps =
        "#200=CARTESIAN_POINT('',(10.,0.,0.));#201=AXIS2_PLACEMENT_3D('',#200,#11,#9);\n"
        "#202=REPRESENTATION_MAP(#56,#72);\n"
        "#203=MAPPED_ITEM('',#202,#56);#204=MAPPED_ITEM('',#202,#201);\n"
        "#205=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',#9,#10,#1,$,#11);\n"
        "#206=MAPPED_ITEM('',#202,#205);\n"
        "#207=SHAPE_REPRESENTATION('',(#203,#204),#90);\n"
        "#208=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',#10,$,#200,2.,#11);\n"
        "#209=MAPPED_ITEM('',#202,#208);\n";
    std::string nest;
    // A chain of nested maps: #300+k maps the representation #400+k−1 (#72 for k = 0).
    for (int k = 0; k < 9; ++k) {
        const std::string rep = k == 0 ? "#72" : "#" + std::to_string(400 + k - 1);
        nest += "#" + std::to_string(500 + k) + "=REPRESENTATION_MAP(#56," + rep + ");\n";
        nest += "#" + std::to_string(300 + k) + "=MAPPED_ITEM('',#" + std::to_string(500 + k) +
                ",#56);\n";
        nest += "#" + std::to_string(400 + k) + "=SHAPE_REPRESENTATION('',(#" +
                std::to_string(300 + k) + "),#90);\n";
    }
    // A representation whose mapped item maps the representation itself.
    nest +=
        "#600=REPRESENTATION_MAP(#56,#601);#601=SHAPE_REPRESENTATION('',(#602,#71),#90);#602="
        "MAPPED_ITEM('',#600,#201);\n";
    const auto a = bound_file(test::units_context() + kSquare + maps + nest);
    ASSERT_TRUE(a);
    std::vector<FaceRecord> same;
    collect_face_records(*a, 203, Transform::identity(), 0, same);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].placement, Transform::identity());
    std::vector<FaceRecord> moved;
    collect_face_records(*a, 204, Transform::identity(), 0, moved);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].placement.origin, (Vec3{10, 0, 0}));
    std::vector<FaceRecord> both;
    for (const std::uint64_t item : {203u, 204u})
        collect_face_records(*a, item, Transform::identity(), 0, both);
    EXPECT_EQ(face_ids(both), (std::vector<std::uint64_t>{60, 60}));
    // A transformation operator as the target places like a frame, its scale in its axes.
    std::vector<FaceRecord> operator_target;
    collect_face_records(*a, 206, Transform::identity(), 0, operator_target);
    ASSERT_EQ(operator_target.size(), 1u);
    EXPECT_EQ(operator_target[0].placement, Transform::identity());
    std::vector<FaceRecord> turned;
    collect_face_records(*a, 209, Transform::identity(), 0, turned);
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_EQ(turned[0].placement.origin, (Vec3{10, 0, 0}));
    EXPECT_EQ(turned[0].placement.x, (Vec3{0, 2, 0}));
    EXPECT_EQ(turned[0].placement.y, (Vec3{-2, 0, 0}));
    EXPECT_EQ(transform_point(turned[0].placement, {1, 1, 0}), (Vec3{8, 2, 0}));
    std::vector<FaceRecord> seven;
    collect_face_records(*a, 306, Transform::identity(), 0, seven);  // seven nested maps
    EXPECT_EQ(face_ids(seven), (std::vector<std::uint64_t>{60}));
    std::vector<FaceRecord> eight;
    collect_face_records(*a, 307, Transform::identity(), 0, eight);
    EXPECT_TRUE(eight.empty());
    std::vector<FaceRecord> itself;
    collect_face_records(*a, 602, Transform::identity(), 0, itself);
    EXPECT_EQ(face_ids(itself), (std::vector<std::uint64_t>{60}));  // once, then the cycle ends
    // Placed faces carry their points through the placement.
    const FacesBrep b = faces_to_brep(*a, moved);
    ASSERT_EQ(b.body.faces.size(), 1u);
    EXPECT_EQ(std::get<Surface::Plane>(b.body.surfaces[0]->kind).frame.origin, (Vec3{10, 0, 0}));
    EXPECT_EQ(b.body.point_lists[0].front(), (Vec3{10, 0, 0}));
}

// Files built to make walks run away: shells and sets that contain each other, solids whose
// void maps the solid again, deep nesting and wide fans of maps. Each ends with what it found.
TEST_F(Faces, HostileWalksEnd) {
    std::string data =
        test::units_context() + kSquare +
        "#100=CLOSED_SHELL('',(#60,#101));#101=OPEN_SHELL('',(#100,#60));\n"
        "#102=GEOMETRIC_SET('',(#103));#103=GEOMETRIC_SET('',(#102));\n"
        // A void that maps the representation holding its own solid.
        "#110=BREP_WITH_VOIDS('',#70,(#111));#111=MAPPED_ITEM('',#112,#56);#112=REPRESENTATION_MAP("
        "#56,#113);"
        "#113=SHAPE_REPRESENTATION('',(#110),#90);\n"
        // Ten maps of one representation inside it: a fan that grows with every level.
        "#120=REPRESENTATION_MAP(#56,#121);#121=SHAPE_REPRESENTATION('',(#71";
    for (int k = 0; k < 10; ++k) data += ",#" + std::to_string(130 + k);
    data += "),#90);\n";
    for (int k = 0; k < 10; ++k)
        data += "#" + std::to_string(130 + k) + "=MAPPED_ITEM('',#120,#56);\n";
    const int depth = 100000;
    for (int k = 0; k < depth; ++k) {
        data += "#" + std::to_string(1000 + k) + "=OPEN_SHELL('',(#" +
                std::to_string(k + 1 == depth ? 60 : 1001 + k) + "));\n";
    }
    const auto a = bound_file(data);
    ASSERT_TRUE(a);
    EXPECT_EQ(collect_face_ids(*a, 100), (std::vector<std::uint64_t>{60, 60}));
    EXPECT_TRUE(collect_face_ids(*a, 102).empty());
    const std::vector<std::uint64_t> voids = collect_face_ids(*a, 110);
    EXPECT_FALSE(voids.empty());
    EXPECT_EQ(voids.front(), 60u);
    EXPECT_TRUE(collect_face_ids(*a, 1000).empty());  // nested beyond any shell structure
    std::vector<FaceRecord> fan;
    collect_face_records(*a, 130, Transform::identity(), 0, fan);
    EXPECT_FALSE(fan.empty());
    EXPECT_LE(fan.size(), kFaceWalkStepLimit);
}

TEST_F(Faces, BoundsBecomeLoops) {
    const auto a = bound_file(
        test::units_context() + kSquare +
        // The same square bounded against its orientation, and as a poly loop.
        "#100=FACE_BOUND('',#54,.F.);#101=ADVANCED_FACE('',(#100),#57,.T.);\n"
        "#102=POLY_LOOP('',(#1,#2,#3,#4,#1));#103=FACE_OUTER_BOUND('',#102,.T.);#104=FACE_SURFACE('"
        "',(#103),#57,.F.);\n"
        "#105=POLY_LOOP('',(#1,#2,#3,#4));#106=FACE_BOUND('',#105,.T.);#107=FACE_SURFACE('',(#106),"
        "#57,.T.);\n"
        "#108=VERTEX_LOOP('',#5);#109=FACE_BOUND('',#108,.T.);#110=ADVANCED_FACE('',(#55,#109),#57,"
        ".T.);\n"
        // Slits: e1+ e2+ e2- e1- and e1+ e1- e2+ e2- cancel; e1+ e2+ e1- e2- does not.
        "#111=ORIENTED_EDGE('',*,*,#20,.F.);#112=ORIENTED_EDGE('',*,*,#21,.F.);\n"
        "#113=EDGE_LOOP('',(#50,#51,#112,#111));#114=EDGE_LOOP('',(#50,#111,#51,#112));#115=EDGE_"
        "LOOP('',(#50,#51,#111,#112));\n"
        "#116=FACE_BOUND('',#113,.T.);#117=FACE_BOUND('',#114,.T.);#118=FACE_BOUND('',#115,.T.);\n"
        "#119=ADVANCED_FACE('',(#116,#117,#118),#57,.T.);\n"
        // A refused surface, a bare surface and a face behind two turned wrappers.
        "#120=OFFSET_SURFACE('',#57,1.,.F.);#121=ADVANCED_FACE('',(#55),#120,.T.);\n"
        "#122=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#2),(#4,#3)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),"
        "(2,2),(0.,1.),(0.,1.),"
        ".UNSPECIFIED.);\n"
        "#123=ORIENTED_FACE('',(),#60,.F.);#124=ORIENTED_FACE('',(),#123,.F.);#125=ORIENTED_FACE(''"
        ",(),#60,.F.);\n");
    ASSERT_TRUE(a);
    std::vector<FaceRecord> records;
    for (const std::uint64_t id :
         {60u, 101u, 104u, 107u, 110u, 119u, 121u, 122u, 124u, 125u, 999u}) {
        records.push_back({id, Transform::identity(), false, std::nullopt});
    }
    const FacesBrep b = faces_to_brep(*a, records);
    const TrimmedBrep& body = b.body;
    ASSERT_EQ(body.faces.size(), records.size());
    const auto loop_of = [&](std::size_t face, std::size_t k) {
        return body.loops.at(body.faces.at(face).loops.at(k));
    };
    const auto points_of = [&](const BrepLoop& loop, std::size_t k) {
        return body.point_lists.at(*body.trims.at(loop.trims.at(k)).point_list);
    };
    // The square: four trims with their edges' keys and lines, in loop order.
    const BrepLoop& square = loop_of(0, 0);
    EXPECT_EQ(square.kind, LoopKind::Outer);
    ASSERT_EQ(square.trims.size(), 4u);
    EXPECT_EQ(body.trims[square.trims[2]].edge, 22u);
    EXPECT_TRUE(body.trims[square.trims[2]].space_curve);
    EXPECT_EQ(points_of(square, 2).front(), (Vec3{1, 1, 0}));  // edge #22 used backwards
    // Against its orientation: the trims in reverse order, each reversed.
    const BrepLoop& against = loop_of(1, 0);
    EXPECT_EQ(against.kind, LoopKind::Unknown);
    EXPECT_EQ(body.trims[against.trims[0]].edge, 23u);
    EXPECT_EQ(points_of(against, 0).front(), (Vec3{0, 0, 0}));
    EXPECT_EQ(points_of(against, 0).back(), (Vec3{0, 1, 0}));
    EXPECT_EQ(loop_of(2, 0).trims.size(), 4u);  // the closing point repeats the first
    EXPECT_EQ(loop_of(3, 0).trims.size(), 4u);
    EXPECT_EQ(body.faces[2].reversed, 1);
    EXPECT_EQ(points_of(loop_of(4, 1), 0).size(), 1u);  // a vertex loop
    EXPECT_EQ(loop_of(5, 0).kind, LoopKind::Slit);
    EXPECT_EQ(loop_of(5, 1).kind, LoopKind::Slit);
    EXPECT_EQ(loop_of(5, 2).kind, LoopKind::Unknown);
    // The refused face keeps no surface and no loops; its reason is listed once.
    EXPECT_FALSE(body.faces[6].surface);
    EXPECT_TRUE(body.faces[6].loops.empty());
    EXPECT_EQ(body.skipped_geometry, (std::vector<std::string>{"OFFSET_SURFACE"}));
    // A bare surface is bounded by its parameter box: four sides of 25 points from (u0, v0).
    const BrepLoop& bare = loop_of(7, 0);
    EXPECT_EQ(bare.kind, LoopKind::Outer);
    ASSERT_EQ(bare.trims.size(), 4u);
    EXPECT_EQ(points_of(bare, 0).size(), 25u);
    EXPECT_EQ(points_of(bare, 0).front(), (Vec3{0, 0, 0}));
    EXPECT_EQ(points_of(bare, 0).back(), (Vec3{0, 1, 0}));
    EXPECT_EQ(body.faces[8].reversed, 0);  // two turned wrappers cancel
    EXPECT_EQ(body.faces[9].reversed, 1);
    EXPECT_FALSE(body.faces[10].surface);  // no such instance
    EXPECT_EQ(b.size, 1.0);
    EXPECT_EQ(body.curves_complete, 1);
    EXPECT_EQ(body.loops_oriented, 1);
    const FacesBrep empty = faces_to_brep(*a, {});
    EXPECT_TRUE(empty.body.faces.empty());
    EXPECT_EQ(empty.size, -std::numeric_limits<double>::infinity());
}

TEST_F(Faces, FacetsThatNameAnotherPlaneLieInThePlaneOfTheirPolygons) {
    // kSquare's plane #57 is z = 0 facing +z; the triangles are faces of the tetrahedron
    // (0,0,0) (10,0,0) (0,10,0) (0,0,10), each wound outwards.
    const auto a =
        bound_file(test::units_context() + kSquare +
                   "#201=CARTESIAN_POINT('',(0.,0.,0.));#202=CARTESIAN_POINT('',(10.,0.,0.));"
                   "#203=CARTESIAN_POINT('',(0.,10.,0.));#204=CARTESIAN_POINT('',(0.,0.,10.));\n"
                   "#210=POLY_LOOP('',(#201,#203,#202));#211=FACE_OUTER_BOUND('',#210,.T.);"
                   "#212=FACE_SURFACE('',(#211),#57,.F.);\n"
                   "#213=POLY_LOOP('',(#201,#202,#204));#214=FACE_OUTER_BOUND('',#213,.T.);"
                   "#215=FACE_SURFACE('',(#214),#57,.T.);\n"
                   "#216=POLY_LOOP('',(#201,#204,#203));#217=FACE_OUTER_BOUND('',#216,.T.);"
                   "#218=FACE_SURFACE('',(#217),#57,.F.);\n"
                   // On the plane but named against the way its polygon winds.
                   "#219=POLY_LOOP('',(#201,#202,#203));#220=FACE_OUTER_BOUND('',#219,.T.);"
                   "#221=FACE_SURFACE('',(#220),#57,.F.);\n");
    ASSERT_TRUE(a);
    std::vector<FaceRecord> records;
    for (const std::uint64_t id : {212u, 215u, 218u, 221u}) {
        records.push_back({id, Transform::identity(), false, std::nullopt});
    }
    const FacesBrep b = faces_to_brep(*a, records);
    ASSERT_EQ(b.body.faces.size(), 4u);
    const auto frame_of = [&](std::size_t face) {
        const auto& s = b.body.surfaces.at(*b.body.faces.at(face).surface);
        return std::get<Surface::Plane>(s->kind).frame;
    };
    // On its plane: kept as named, facing away through the face's sense.
    EXPECT_EQ(frame_of(0), (Frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    EXPECT_EQ(b.body.faces[0].reversed, 1);
    EXPECT_EQ(b.body.faces[3].reversed, 0);
    // The side from (0,0,0) to (10,0,0) is one edge of the two facets that have it, and of no
    // other side.
    const auto keys_of = [&](std::size_t face) {
        std::vector<std::uint64_t> keys;
        for (const std::uint64_t t : b.body.loops.at(b.body.faces[face].loops.at(0)).trims) {
            const auto key = b.body.trims.at(t).edge;
            EXPECT_TRUE(key.has_value());
            keys.push_back(key.value_or(0));
        }
        return keys;
    };
    const std::vector<std::uint64_t> bottom = keys_of(0), side = keys_of(1);
    std::size_t shared = 0;
    for (const std::uint64_t k : bottom) shared += std::count(side.begin(), side.end(), k);
    EXPECT_EQ(shared, 1u);
    // Off it: the plane of the polygon, turned so that the face still faces outwards.
    const struct {
        std::size_t face;
        Vec3 outwards;
    } cases[] = {{1, {0, -1, 0}}, {2, {-1, 0, 0}}};
    for (const auto& c : cases) {
        const Frame f = frame_of(c.face);
        const Vec3 facing = b.body.faces[c.face].reversed ? -f.z_axis : f.z_axis;
        EXPECT_LT(distance(facing, c.outwards), 1e-12) << c.face;
        EXPECT_LT(std::fabs(dot(cross(f.x_axis, f.y_axis), f.z_axis) - 1.0), 1e-12);
        for (const std::uint64_t t : b.body.loops.at(b.body.faces[c.face].loops.at(0)).trims) {
            for (const Vec3& p : b.body.point_lists.at(*b.body.trims.at(t).point_list)) {
                EXPECT_LT(std::fabs(dot(p - f.origin, f.z_axis)), 1e-12) << c.face;
            }
        }
    }
}

TEST_F(Faces, CurveBoundedSurfacesReadComplexSurfaceCurves) {
    // The boundary's curves are surface curves written with their supertypes as partial
    // entities; each still gives its side of the square. In file order the last two run along
    // their lines and are turned by their segments; with every sense turned (as some writers
    // leave the list while reversing the segments) the sides are taken in the order that
    // chains, not in list order. A lone side flagged against its line where its neighbours need
    // it along the line is taken along it.
    const char* lines[] = {"#14", "#15", "#16", "#17"};
    const char* ends[][2] = {{"#1", "#2"}, {"#2", "#3"}, {"#4", "#3"}, {"#1", "#4"}};
    struct Case {
        std::array<const char*, 4> sense;
        std::array<Vec3, 4> corners;  // where each trim of the loop starts, in loop order
    };
    const Case cases[] = {
        {{".T.", ".T.", ".F.", ".F."}, {Vec3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
        {{".F.", ".F.", ".T.", ".T."}, {Vec3{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
        {{".T.", ".T.", ".T.", ".F."}, {Vec3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sense[0]);
        std::string data = test::units_context() + kSquare;
        std::string segments;
        for (int k = 0; k < 4; ++k) {
            const std::string n = std::to_string(200 + 3 * k);
            const std::string trimmed = "#" + n, curve = "#" + std::to_string(201 + 3 * k),
                              segment = "#" + std::to_string(202 + 3 * k);
            data += trimmed + "=TRIMMED_CURVE(''," + lines[k] + ",(" + ends[k][0] + "),(" +
                    ends[k][1] + "),.T.,.CARTESIAN.);\n" + curve +
                    "=(BOUNDED_CURVE()CURVE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM('"
                    "')SURFACE_CURVE(" +
                    trimmed + ",(#57),.CURVE_3D.));\n" + segment +
                    "=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.," + c.sense[k] + "," + curve + ");\n";
            segments += (k ? "," : "") + segment;
        }
        data += "#220=BOUNDARY_CURVE('',(" + segments + "),.F.);\n" +
                "#221=CURVE_BOUNDED_SURFACE('',#57,(#220),.F.);\n";
        const auto a = bound_file(data);
        ASSERT_TRUE(a);
        const std::vector<FaceRecord> records{{221, Transform::identity(), false, std::nullopt}};
        const FacesBrep b = faces_to_brep(*a, records);
        ASSERT_EQ(b.body.faces.size(), 1u);
        ASSERT_EQ(b.body.faces[0].loops.size(), 1u);
        const BrepLoop& loop = b.body.loops.at(b.body.faces[0].loops[0]);
        ASSERT_EQ(loop.trims.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& points = b.body.point_lists.at(*b.body.trims.at(loop.trims[k]).point_list);
            ASSERT_GE(points.size(), 2u) << k;
            EXPECT_LT(distance(points.front(), c.corners[k]), 1e-9) << k;
            EXPECT_LT(distance(points.back(), c.corners[(k + 1) % 4]), 1e-9) << k;
        }
    }
}

// A representation in metres mapped into one in millimetres is converted in its own units and
// brought into the file's: a disc of radius 2 m comes out at 2000 mm, as Open CASCADE reads it.
TEST_F(Faces, MappedRepresentationsKeepTheirOwnUnits) {
    const auto a = bound_file(
        test::units_context() +
        "#20=SHAPE_REPRESENTATION('top',(#21,#30),#90);\n#21=AXIS2_PLACEMENT_3D('',#31,#32,#33);\n"
        "#30=MAPPED_ITEM('',#40,#21);#31=CARTESIAN_POINT('',(0.,0.,0.));#32=DIRECTION('',(0.,0.,1.)"
        ");"
        "#33=DIRECTION('',(1.,0.,0.));\n"
        "#40=REPRESENTATION_MAP(#21,#50);#50=ADVANCED_BREP_SHAPE_REPRESENTATION('metres',(#51,#21),"
        "#95);\n"
        "#51=MANIFOLD_SOLID_BREP('',#52);#52=CLOSED_SHELL('',(#53));#53=ADVANCED_FACE('',(#54),#58,"
        ".T.);\n"
        "#54=FACE_OUTER_BOUND('',#55,.T.);#55=EDGE_LOOP('',(#56));#56=ORIENTED_EDGE('',*,*,#57,.T.)"
        ";\n"
        "#57=EDGE_CURVE('',#59,#59,#62,.T.);#58=PLANE('',#21);#59=VERTEX_POINT('',#63);#62=CIRCLE('"
        "',#21,2.);\n"
        "#63=CARTESIAN_POINT('',(2.,0.,0.));\n"
        "#94=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
        "#95=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#94,#81,#85))"
        "REPRESENTATION_CONTEXT('',''));\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(file_length_factor(*a), 0.001);
    std::vector<FaceRecord> records;
    collect_representation_face_records(*a, 20, 30, records);
    ASSERT_EQ(records.size(), 1u);
    const FacesBrep b = faces_to_brep(*a, records);
    double reach = 0;
    for (const Vec3& p : b.body.point_lists.at(0)) reach = std::max(reach, length(p));
    EXPECT_NEAR(reach, 2000.0, 1e-9);
    const Curve& edge = b.body.space_curves.at(0);
    EXPECT_NEAR(length(curve_point(edge, 0.3)), 2000.0, 1e-9);
    // The solid read in its own representation stays in metres there.
    std::vector<FaceRecord> own;
    collect_representation_face_records(*a, 50, 51, own);
    const FacesBrep m = faces_to_brep(*a, own);
    EXPECT_NEAR(length(m.body.point_lists.at(0).front()), 2000.0,
                1e-9);  // still brought into millimetres
}

TEST_F(Faces, RepresentationNames) {
    const auto a = bound_file(
        "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('Body1',(0.,0.,0.));#3=CARTESIAN_"
        "POINT('none',(0.,0.,0.));\n"
        "#10=SHAPE_REPRESENTATION('Bracket',(),$);#11=SHAPE_REPRESENTATION('  Bracket ',(),$);\n"
        "#12=SHAPE_REPRESENTATION('NONE',(#2),$);#13=SHAPE_REPRESENTATION(' none ',(#2),$);\n"
        "#14=SHAPE_REPRESENTATION('',(#1,#2),$);#15=SHAPE_REPRESENTATION('',(#3),$);\n"
        "#42=SHAPE_REPRESENTATION('',(#1),$);#43=SHAPE_REPRESENTATION('\\X2\\3000\\X0\\',(),$);\n");
    ASSERT_TRUE(a);
    const KnownNames none;
    const std::pair<std::uint64_t, const char*> cases[] = {
        {10, "Bracket"}, {11, "  Bracket "}, {12, "Body1"}, {13, " none "}, {14, "Body1"},
        {15, "none"},    {42, "#42"},        {43, "#43"},   {77, "#77"},
    };
    for (const auto& [id, want] : cases) EXPECT_EQ(representation_name(none, *a, id), want) << id;
    KnownNames known{{42, "Gear"}, {10, ""}};
    EXPECT_EQ(representation_name(known, *a, 42), "Gear");
    EXPECT_EQ(representation_name(known, *a, 10), "Bracket");
}

}  // namespace

namespace {

// With the surface trace on, each refused face names its reason on standard error.
TEST_F(Faces, SurfaceTraceNamesRefusals) {
    const auto a = bound_file(test::units_context() + kSquare +
                              "#100=RECTANGULAR_TRIMMED_SURFACE('',#57,0.,1.,0.,1.,.T.,.T.);\n"
                              "#101=FACE_SURFACE('',(#55),#100,.T.);\n");
    ASSERT_TRUE(a);
    const std::vector<FaceRecord> records{{101, Transform::identity(), false, std::nullopt},
                                          {60, Transform::identity(), false, std::nullopt}};
    ::setenv("QUILLMONT_SURFACE_WHY", "1", 1);
    ::testing::internal::CaptureStderr();
    const FacesBrep b = faces_to_brep(*a, records);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    ::unsetenv("QUILLMONT_SURFACE_WHY");
    EXPECT_EQ(trace, "[surface-why] face surface not a shape: RECTANGULAR_TRIMMED_SURFACE\n");
    EXPECT_FALSE(b.body.faces[0].surface);
    EXPECT_TRUE(b.body.faces[0].loops.empty());
    EXPECT_TRUE(b.body.faces[1].surface);
    ::testing::internal::CaptureStderr();
    faces_to_brep(*a, records);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The same face placed twice in one body: the second copy's edges get keys of their own, which
// name the edge they copy, so the two copies never lock each other's points.
TEST_F(Faces, EdgesPlacedTwiceGetKeysPerPlacement) {
    const auto a = bound_file(test::units_context() + kSquare);
    ASSERT_TRUE(a);
    const std::vector<FaceRecord> records = {
        {60, Transform::identity(), false, std::nullopt},
        {60, Transform::translation({5.0, 0.0, 0.0}), false, std::nullopt},
        {60, Transform::identity(), false, std::nullopt},
    };
    const FacesBrep b = faces_to_brep(*a, records);
    ASSERT_EQ(b.body.faces.size(), 3u);
    const auto keys_of = [&](std::size_t face) {
        std::vector<std::uint64_t> keys;
        for (const std::uint64_t li : b.body.faces[face].loops) {
            for (const std::uint64_t ti : b.body.loops.at(li).trims)
                keys.push_back(*b.body.trims.at(ti).edge);
        }
        return keys;
    };
    const std::vector<std::uint64_t> first = keys_of(0), moved = keys_of(1);
    EXPECT_EQ(first, (std::vector<std::uint64_t>{20, 21, 22, 23}));
    EXPECT_EQ(keys_of(2), first);
    ASSERT_EQ(moved.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_GT(moved[k], 23u);
        EXPECT_EQ(edge_entity_of(b, moved[k]), first[k]);
        EXPECT_EQ(edge_entity_of(b, first[k]), first[k]);
    }
}

// An edge's uses in other loops under the same placement refer to one curve; a copy placed
// elsewhere has curves of its own, and so has an edge used twice in one loop.
TEST_F(Faces, EdgeUsesInOtherLoopsShareTheirCurve) {
    const auto a = bound_file(test::units_context() + kSquare +
                              "#80=ORIENTED_EDGE('',*,*,#20,.F.);#81=EDGE_LOOP('',(#50,#80));\n"
                              "#82=FACE_BOUND('',#81,.T.);#83=ADVANCED_FACE('',(#82),#57,.T.);\n");
    ASSERT_TRUE(a);
    const std::vector<FaceRecord> records = {
        {60, Transform::identity(), false, std::nullopt},
        {60, Transform::translation({5.0, 0.0, 0.0}), false, std::nullopt},
        {60, Transform::identity(), false, std::nullopt},
        {83, Transform::identity(), false, std::nullopt},
    };
    const FacesBrep b = faces_to_brep(*a, records);
    ASSERT_EQ(b.body.faces.size(), 4u);
    const auto curves_of = [&](std::size_t face) {
        std::vector<std::uint64_t> curves;
        for (const std::uint64_t li : b.body.faces[face].loops) {
            for (const std::uint64_t ti : b.body.loops.at(li).trims)
                curves.push_back(b.body.trims.at(ti).space_curve.value());
        }
        return curves;
    };
    EXPECT_EQ(curves_of(0), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(curves_of(1), (std::vector<std::uint64_t>{4, 5, 6, 7}));
    EXPECT_EQ(curves_of(2), curves_of(0));
    EXPECT_EQ(curves_of(3), (std::vector<std::uint64_t>{8, 9}));
    ASSERT_EQ(b.body.space_curves.size(), 10u);
    EXPECT_NEAR(curve_point(b.body.space_curves[5], 0.5).x, 6.0, 1e-12);
}

// A bare spline's sides are its isocurves, so two bare surfaces that share a side share it
// exactly; a side collapsed into a point (a nose) has no curve.
TEST_F(Faces, BareSplineSidesAreItsIsocurves) {
    const auto a = bound_file(
        test::units_context() +
        "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(1.,0.,1.));"
        "#3=CARTESIAN_POINT('',(2.,0.,0.));#4=CARTESIAN_POINT('',(0.,1.,0.));"
        "#5=CARTESIAN_POINT('',(1.,1.5,2.));#6=CARTESIAN_POINT('',(2.,1.,0.));"
        "#7=CARTESIAN_POINT('',(0.,2.,1.));#8=CARTESIAN_POINT('',(1.,2.,-1.));"
        "#9=CARTESIAN_POINT('',(2.,2.,1.));\n"
        "#10=B_SPLINE_SURFACE_WITH_KNOTS('',2,2,((#1,#2,#3),(#4,#5,#6),(#7,#8,#9)),"
        ".UNSPECIFIED.,.F.,.F.,.F.,(3,3),(3,3),(0.,1.),(0.,4.),.UNSPECIFIED.);\n"
        "#11=B_SPLINE_SURFACE_WITH_KNOTS('',2,1,((#1,#1),(#5,#6),(#7,#8)),"
        ".UNSPECIFIED.,.F.,.F.,.F.,(3,3),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
        "#12=GEOMETRIC_SET('',(#10,#11));\n");
    ASSERT_TRUE(a);
    const std::vector<FaceRecord> records = {{10u, Transform::identity(), false, std::nullopt},
                                             {11u, Transform::identity(), false, std::nullopt}};
    const FacesBrep b = faces_to_brep(*a, records);
    const TrimmedBrep& body = b.body;
    ASSERT_EQ(body.faces.size(), 2u);
    const auto side_curves = [&](std::size_t f) {
        std::vector<const Curve*> out;
        const BrepLoop& loop = body.loops.at(body.faces.at(f).loops.at(0));
        for (const std::uint64_t t : loop.trims) {
            const auto& c = body.trims.at(t).space_curve;
            out.push_back(c ? &body.space_curves.at(*c) : nullptr);
        }
        return out;
    };
    // Sides (u0, v0)-(u1, v0), (u1, v0)-(u1, v1), (u1, v1)-(u0, v1), (u0, v1)-(u0, v0): the
    // curve of a side of constant v runs in u, and the other way round.
    const Surface& s = *body.surfaces.at(*body.faces[0].surface);
    const std::vector<const Curve*> sides = side_curves(0);
    ASSERT_EQ(sides.size(), 4u);
    const double fixed[4] = {0.0, 1.0, 4.0, 0.0};
    for (int k = 0; k < 4; ++k) {
        ASSERT_NE(sides[k], nullptr) << "side " << k;
        ASSERT_TRUE(std::holds_alternative<Curve::Nurbs>(sides[k]->kind));
        for (int i = 0; i <= 8; ++i) {
            const bool along_u = k % 2 == 0;
            const double t = along_u ? i / 8.0 : 4.0 * i / 8.0;
            const Vec3 on = along_u ? surface_point(s, t, fixed[k]) : surface_point(s, fixed[k], t);
            EXPECT_LT(distance(curve_point(*sides[k], t), on), 1e-12) << "side " << k << " t " << t;
        }
    }
    // The second surface's row u = 0 is one point: that side keeps its samples alone.
    const std::vector<const Curve*> nose = side_curves(1);
    ASSERT_EQ(nose.size(), 4u);
    EXPECT_EQ(nose[3], nullptr);
    EXPECT_NE(nose[0], nullptr);
    EXPECT_NE(nose[1], nullptr);
    EXPECT_NE(nose[2], nullptr);
}

}  // namespace
