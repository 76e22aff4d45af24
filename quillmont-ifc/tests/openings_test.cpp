// Openings cut from their hosts: convex hosts and openings by clipping, the rest by the polygon
// boolean with its volume checks, the openings' pieces, the exact cut on request with the cut
// mesh as its fallback, and the trace.

#include <cstdlib>
#include <string>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-ifc/geometry/ifc_booleans.hpp"
#include "quillmont-ifc/geometry/opening_geometry.hpp"
#include "quillmont-ifc/geometry/openings.hpp"
#include "quillmont-ifc/geometry_assembly.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"
#include "quillmont-ifc/tests/mesh_area.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::ifc {
namespace {

using test::bound;

// Product #id with its placement #id+1 (relative to rel, at the point), its shape #id+2 and
// representation #id+3 of the items.
std::string product(const char* type, int id, const std::string& rel, const std::string& at,
                    const std::string& items, const char* identifier = "Body") {
    const auto n = [&](int d) { return "#" + std::to_string(id + d); };
    return n(0) + "=" + type + "('g" + std::to_string(id) + "',$,$,$,$," + n(1) + "," + n(2) +
           ",$,$);\n" + n(1) + "=IFCLOCALPLACEMENT(" + rel + "," + n(4) + ");\n" + n(4) +
           "=IFCAXIS2PLACEMENT3D(" + n(5) + ",$,$);\n" + n(5) + "=IFCCARTESIANPOINT((" + at +
           "));\n" + n(2) + "=IFCPRODUCTDEFINITIONSHAPE($,$,(" + n(3) + "));\n" + n(3) +
           "=IFCSHAPEREPRESENTATION($,'" + identifier + "','SweptSolid',(" + items + "));\n";
}

// Extrusion #id of an x by y rectangle centred at (cx, cy), depth d upwards from z0.
std::string box(int id, double x, double y, double d, double cx = 0, double cy = 0, double z0 = 0) {
    const auto n = [&](int k) { return "#" + std::to_string(id + k); };
    const auto num = [](double v) { return std::to_string(v); };
    return n(0) + "=IFCEXTRUDEDAREASOLID(" + n(1) + "," + n(2) + ",#9," + num(d) + ");\n" + n(1) +
           "=IFCRECTANGLEPROFILEDEF(.AREA.,$,$," + num(x) + "," + num(y) + ");\n" + n(2) +
           "=IFCAXIS2PLACEMENT3D(" + n(3) + ",$,$);\n" + n(3) + "=IFCCARTESIANPOINT((" + num(cx) +
           "," + num(cy) + "," + num(z0) + "));\n";
}

// An L of area 6: a 4 by 1 arm along x and a 1 by 3 arm along y, 3 high.
const std::string kL =
    "#300=IFCEXTRUDEDAREASOLID(#301,$,#9,3.);\n"
    "#301=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#302);\n"
    "#302=IFCPOLYLINE((#303,#304,#305,#306,#307,#308,#303));\n"
    "#303=IFCCARTESIANPOINT((0.,0.));\n#304=IFCCARTESIANPOINT((4.,0.));\n"
    "#305=IFCCARTESIANPOINT((4.,1.));\n#306=IFCCARTESIANPOINT((1.,1.));\n"
    "#307=IFCCARTESIANPOINT((1.,3.));\n#308=IFCCARTESIANPOINT((0.,3.));\n";

const std::string kUpDirection = "#9=IFCDIRECTION((0.,0.,1.));\n";

std::string voids(int host, int opening, int id) {
    return "#" + std::to_string(id) + "=IFCRELVOIDSELEMENT('v" + std::to_string(id) + "',$,$,$,#" +
           std::to_string(host) + ",#" + std::to_string(opening) + ");\n";
}

// A 4 x 0.2 x 3 wall #100 at (5, 0, 0) with the given openings.
std::string wall(const std::string& openings) {
    return kUpDirection + product("IFCWALL", 100, "$", "5.,0.,0.", "#110") + box(110, 4, 0.2, 3) +
           openings;
}

struct Cut {
    std::unique_ptr<step::EntityArena> arena;
    ProductMap products;
    VoidRelations voids;
    IfcItemCollector collector;
    Mesh mesh;
};

Cut cut(const std::string& data, std::uint64_t host = 100, IfcCurveSettings settings = {},
        const std::atomic<std::uint8_t>* cancel = nullptr) {
    Cut out;
    out.arena = bound(data);
    if (!out.arena) return out;
    auto records = read_ifc_products(*out.arena);
    EXPECT_TRUE(records);
    for (IfcProductRecord& r : *records) out.products.emplace(r.instance, std::move(r));
    out.voids = read_void_relations(*out.arena, &out.products);
    EXPECT_TRUE(out.products.contains(host));
    if (!out.products.contains(host)) return out;
    out.collector = cut_ifc_openings(*out.arena, out.products.at(host), out.voids, out.products,
                                     settings, cancel);
    out.mesh = mesh_collector(out.collector);
    return out;
}

bool watertight(const Mesh& m) {
    return mesh_is_closed_oriented(mesh_welded(m, 1e-6)) == 0;
}

// The exact body of the collector's source, meshed.
std::optional<double> exact_volume(const IfcItemCollector& c) {
    if (!c.opening_cut) return std::nullopt;
    const auto bodies = cut_pieces_source(c.opening_cut, nullptr)();
    if (!bodies) return std::nullopt;
    double v = 0.0;
    for (const TrimmedBrep& b : *bodies)
        v += mesh_volume(mesh_brep_default_filler(b, 1e-3, 0.0).mesh);
    return v;
}

// The opening #200 as a box of the given size centred at (x, y, z) of the wall's frame.
std::string opening(double sx, double sy, double sz, const std::string& at, int id = 200) {
    return product("IFCOPENINGELEMENT", id, "#101", at, "#" + std::to_string(id + 10)) +
           box(id + 10, sx, sy, sz, 0, 0, -sz / 2) + voids(100, id, id + 50);
}

TEST(IfcOpenings, BoxesAreCutByClippingAndKeepTheirVolume) {
    QUILLMONT_NEED_SCHEMAS();
    struct Case {
        const char* name;
        std::string openings;
        double volume;
        bool exact = false;  // the exact cut is made too
    };
    const Case cases[] = {
        {"through the wall", opening(1, 1, 1, "0.,0.,1.5"), 2.4 - 0.2, true},
        {"a niche half way in", opening(1, 0.2, 1, "0.,0.1,1.5"), 2.4 - 0.1, true},
        {"two openings", opening(1, 1, 1, "-1.,0.,1.5") + opening(0.5, 1, 2, "1.,0.,1.5", 400),
         2.4 - 0.2 - 0.2},
        {"beside the wall", opening(1, 1, 1, "0.,3.,1.5"), 2.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cut r = cut(wall(c.openings));
        EXPECT_TRUE(r.collector.warnings.empty());
        EXPECT_TRUE(r.collector.polygons.empty());
        EXPECT_TRUE(r.collector.polygon_keys.empty());
        EXPECT_NEAR(mesh_volume(r.mesh), c.volume, 1e-6 * c.volume);
        EXPECT_TRUE(watertight(r.mesh));
        // The exact cut on request agrees with the mesh (the kernel is slow under the
        // sanitisers: two of the cases stand for the rest).
        if (!c.exact) continue;
        const auto exact = exact_volume(r.collector);
        ASSERT_TRUE(exact);
        EXPECT_NEAR(*exact, c.volume, 1e-6 * c.volume);
    }
}

using test::mesh_area;

// An opening written as two extrusions that meet face to face inside the wall, one out of
// each side, as exporters often write windows: the faces they share must not stay behind as
// a membrane across the hole.
TEST(IfcOpenings, OpeningsOfPiecesThatMeetInsideTheWallLeaveAnOpenHole) {
    QUILLMONT_NEED_SCHEMAS();
    const std::string halves = product("IFCOPENINGELEMENT", 200, "#101", "0.,0.,1.5", "#210,#220") +
                               box(210, 1, 0.3, 1, 0, 0.15, -0.5) +
                               box(220, 1, 0.3, 1, 0, -0.15, -0.5) + voids(100, 200, 250);
    const Cut r = cut(wall(halves));
    EXPECT_TRUE(r.collector.warnings.empty());
    EXPECT_NEAR(mesh_volume(r.mesh), 2.4 - 0.2, 1e-6);
    // The wall's 26.8 less the two unit squares of the hole, plus its four sides of 1 by 0.2.
    EXPECT_NEAR(mesh_area(r.mesh), 26.8 - 2.0 + 0.8, 1e-6);
    EXPECT_TRUE(watertight(r.mesh));
}

// A wall made of parts, its body only theirs: the wall's opening voids its part too.
TEST(IfcOpenings, TheOpeningsOfAWholeVoidItsParts) {
    QUILLMONT_NEED_SCHEMAS();
    const std::string data =
        kUpDirection +
        "#100=IFCWALL('g100',$,$,$,$,#101,$,$,$);\n#101=IFCLOCALPLACEMENT($,#104);\n"
        "#104=IFCAXIS2PLACEMENT3D(#105,$,$);\n#105=IFCCARTESIANPOINT((5.,0.,0.));\n"
        "#90=IFCRELAGGREGATES('a',$,$,$,#100,(#300));\n" +
        product("IFCBUILDINGELEMENTPART", 300, "#101", "0.,0.,0.", "#310") + box(310, 4, 0.2, 3) +
        opening(1, 1, 1, "0.,0.,1.5");
    const Cut r = cut(data, 300);
    EXPECT_TRUE(r.collector.warnings.empty());
    EXPECT_NEAR(mesh_volume(r.mesh), 2.4 - 0.2, 1e-6);
    EXPECT_TRUE(watertight(r.mesh));
}

// The parts of a whole each inherit all its openings; with the boxes the element jobs share, a
// part skips the openings that stand apart from it and is cut as it is without them, its
// placement turned or not, applied or left to the node.
TEST(IfcOpenings, SharedOpeningBoxesLeaveEachPartsCutAsItWas) {
    QUILLMONT_NEED_SCHEMAS();
    std::string turned = product("IFCBUILDINGELEMENTPART", 400, "#101", "6.,0.,0.", "#410");
    turned.replace(turned.find("IFCAXIS2PLACEMENT3D(#405,$,$)"), 29,
                   "IFCAXIS2PLACEMENT3D(#405,#9,#408);\n#408=IFCDIRECTION((0.,1.,0.))");
    const std::string data =
        kUpDirection +
        "#100=IFCWALL('g100',$,$,$,$,#101,$,$,$);\n#101=IFCLOCALPLACEMENT($,#104);\n"
        "#104=IFCAXIS2PLACEMENT3D(#105,$,$);\n#105=IFCCARTESIANPOINT((5.,0.,0.));\n"
        "#90=IFCRELAGGREGATES('a',$,$,$,#100,(#300,#400));\n" +
        product("IFCBUILDINGELEMENTPART", 300, "#101", "0.,0.,0.", "#310") + box(310, 4, 0.2, 3) +
        turned + box(410, 4, 0.2, 3) + opening(1, 1, 1, "0.,0.,1.5") +
        opening(1, 1, 1, "6.,0.,1.5", 500);
    IfcCurveSettings applied;
    applied.apply_placement = true;
    applied.length_scale = 0.001;
    for (const IfcCurveSettings& settings : {IfcCurveSettings{}, applied}) {
        const double unit = settings.length_scale;
        OpeningBoxes boxes;
        for (const std::uint64_t part : {300u, 400u}) {
            SCOPED_TRACE(part);
            const Cut plain = cut(data, part, settings);
            const IfcItemCollector shared =
                cut_ifc_openings(*plain.arena, plain.products.at(part), plain.voids, plain.products,
                                 settings, nullptr, kMeshBooleanWork, &boxes);
            const Mesh m = mesh_collector(shared);
            EXPECT_TRUE(shared.warnings.empty());
            EXPECT_NEAR(mesh_volume(plain.mesh), 2.2 * unit * unit * unit,
                        1e-6 * unit * unit * unit);
            EXPECT_NEAR(mesh_volume(m), mesh_volume(plain.mesh), 1e-9 * unit * unit * unit);
            EXPECT_NEAR(mesh_area(m), mesh_area(plain.mesh), 1e-9 * unit * unit);
            EXPECT_TRUE(watertight(m));
        }
    }
}

// A wall of millimetres whose opening stops 0.04 um short of its end: the cut notches the end
// instead of leaving a sliver of wall, back-to-back faces, across the notch.
TEST(IfcOpenings, OpeningsAHairShortOfTheHostsFaceReachIt) {
    QUILLMONT_NEED_SCHEMAS();
    const std::string data = kUpDirection + product("IFCWALL", 100, "$", "0.,0.,0.", "#110") +
                             box(110, 4000, 200, 3000) +
                             opening(1000, 400, 1000, "1499.99996,0.,1500.");
    const Cut r = cut(data);
    EXPECT_TRUE(r.collector.warnings.empty());
    EXPECT_NEAR(mesh_volume(r.mesh), 2.4e9 - 2e8, 1e2);
    // 26.8 less the notch's two squares of the faces and its piece of the end, plus its three
    // faces inside (million square units).
    EXPECT_NEAR(mesh_area(r.mesh), 26.8e6 - 2e6 - 0.2e6 + 0.4e6 + 0.2e6, 1.0);
    EXPECT_TRUE(watertight(r.mesh));
}

TEST(IfcOpenings, HostsThatAreNotConvexGoThroughTheBoolean) {
    QUILLMONT_NEED_SCHEMAS();
    const std::string host = kUpDirection + product("IFCWALL", 100, "$", "5.,0.,0.", "#300") + kL;
    struct Case {
        const char* name;
        std::string openings;
        double volume;
        bool exact = false;  // the exact cut is made too
    };
    const Case cases[] = {
        {"through the long arm", opening(1, 2, 1, "3.,0.5,1.5"), 18.0 - 1.0, true},
        {"through both arms", opening(1, 2, 1, "3.,0.5,1.5") + opening(2, 1, 1, "0.5,2.,1.5", 400),
         18.0 - 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cut r = cut(host + c.openings);
        EXPECT_TRUE(r.collector.warnings.empty());
        EXPECT_NEAR(mesh_volume(r.mesh), c.volume, 1e-6 * c.volume);
        EXPECT_TRUE(watertight(r.mesh));
        if (!c.exact) continue;
        const auto exact = exact_volume(r.collector);
        ASSERT_TRUE(exact);
        EXPECT_NEAR(*exact, c.volume, 1e-6 * c.volume);
    }
}

TEST(IfcOpenings, CutsThatTakeTheWholeHostAreRefusedWithAWarning) {
    QUILLMONT_NEED_SCHEMAS();
    // An opening that swallows the wall, and one through it: the first is refused and named,
    // the second is still cut.
    const Cut r = cut(wall(opening(9, 9, 9, "0.,0.,1.5") + opening(1, 1, 1, "1.,0.,1.5", 400)));
    ASSERT_EQ(r.collector.warnings.size(), 1u);
    EXPECT_EQ(r.collector.warnings[0], (IfcItemWarning{"IFCOPENINGELEMENT", kOpeningNotCut, 200}));
    EXPECT_NEAR(mesh_volume(r.mesh), 2.2, 1e-6);
    EXPECT_TRUE(watertight(r.mesh));
}

TEST(IfcOpenings, HostsWithoutOpeningsOrWhoseOpeningsDoNotResolvePassThrough) {
    QUILLMONT_NEED_SCHEMAS();
    const std::string data = wall(opening(1, 1, 1, "0.,0.,1.5"));
    const auto arena = bound(data);
    ASSERT_TRUE(arena);
    auto records = read_ifc_products(*arena);
    ASSERT_TRUE(records);
    ProductMap products;
    for (IfcProductRecord& r : *records) products.emplace(r.instance, std::move(r));
    const IfcCurveSettings settings;
    const IfcProductRecord& host = products.at(100);
    const IfcItemCollector plain =
        convert_product_representations(*arena, host, settings, Transform::identity());

    // No entry in the voids: the host's own conversion with its pieces.
    const IfcItemCollector alone = cut_ifc_openings(*arena, host, {}, products, settings);
    EXPECT_EQ(alone.polygons.size(), plain.polygons.size());
    EXPECT_TRUE(alone.brep_pieces);
    EXPECT_FALSE(alone.opening_cut);

    // Every opening missing from the products: nothing is cut, the polygons stay, and the
    // exact body is the host's through a cut with no cutters.
    const VoidRelations voids = read_void_relations(*arena, &products);
    ProductMap without = products;
    without.erase(200);
    const IfcItemCollector missing = cut_ifc_openings(*arena, host, voids, without, settings);
    EXPECT_EQ(missing.polygons.size(), plain.polygons.size());
    EXPECT_EQ(missing.warnings, (std::vector<IfcItemWarning>{{"", kOpeningWithoutShape, 200}}));
    EXPECT_FALSE(missing.brep_pieces);
    const auto exact = exact_volume(missing);
    ASSERT_TRUE(exact);
    EXPECT_NEAR(*exact, 2.4, 1e-9);
}

TEST(IfcOpenings, OpeningsWithoutExactPiecesStillCutTheMeshButLeaveNoBody) {
    QUILLMONT_NEED_SCHEMAS();
    // A block is meshed only: the exact cut is given up, the mesh cut is not.
    const std::string block = product("IFCOPENINGELEMENT", 200, "#101", "-0.5,-0.5,1.", "#210") +
                              "#210=IFCBLOCK(#211,1.,1.,1.);\n#211=IFCAXIS2PLACEMENT3D(#212,$,$);\n"
                              "#212=IFCCARTESIANPOINT((0.,0.,0.));\n" +
                              voids(100, 200, 250);
    const Cut r = cut(wall(block));
    EXPECT_FALSE(r.collector.opening_cut);
    EXPECT_FALSE(r.collector.brep_pieces);
    EXPECT_NEAR(mesh_volume(r.mesh), 2.2, 1e-6);
}

TEST(IfcOpenings, PlacementsAppliedOrLeftToTheNodeGiveTheSameCut) {
    QUILLMONT_NEED_SCHEMAS();
    const std::string data = wall(opening(1, 1, 1, "0.,0.,1.5"));
    IfcCurveSettings placed;
    placed.apply_placement = true;
    placed.length_scale = 0.001;
    const Cut local = cut(data);
    const Cut world = cut(data, 100, placed);
    EXPECT_NEAR(mesh_volume(world.mesh), 2.2e-9, 1e-15);
    EXPECT_NEAR(mesh_volume(local.mesh), 2.2, 1e-6);
    // The world mesh sits at the wall's placement, scaled.
    double min_x = 1e9;
    for (const Vec3& p : world.mesh.positions) min_x = std::min(min_x, p.x);
    EXPECT_NEAR(min_x, 0.003, 1e-12);
}

TEST(IfcOpenings, TheWorkLimitAndTheCancelFlagReachTheBooleans) {
    QUILLMONT_NEED_SCHEMAS();
    const auto arena = bound(kUpDirection + product("IFCWALL", 100, "$", "0.,0.,0.", "#300") + kL +
                             opening(1, 2, 1, "3.,0.5,1.5"));
    ASSERT_TRUE(arena);
    auto records = read_ifc_products(*arena);
    ASSERT_TRUE(records);
    ProductMap products;
    for (IfcProductRecord& r : *records) products.emplace(r.instance, std::move(r));
    const VoidRelations voids = read_void_relations(*arena, &products);
    const IfcProductRecord& host = products.at(100);
    // Too little work: the opening is named, the L is left whole.
    const IfcItemCollector poor = cut_ifc_openings(*arena, host, voids, products, {}, nullptr, 10);
    EXPECT_EQ(poor.warnings,
              (std::vector<IfcItemWarning>{{"IFCOPENINGELEMENT", kOpeningTooCostly, 200}}));
    EXPECT_NEAR(mesh_volume(mesh_collector(poor)), 18.0, 1e-9);
    // A cancelled read: nothing is cut and nothing is said, the result is dropped anyway.
    std::atomic<std::uint8_t> cancel{1};
    const IfcItemCollector stopped = cut_ifc_openings(*arena, host, voids, products, {}, &cancel);
    EXPECT_TRUE(stopped.warnings.empty());
    EXPECT_NEAR(mesh_volume(mesh_collector(stopped)), 18.0, 1e-9);
}

TEST(IfcOpenings, ConnectedPiecesMeetOnTheMicrometreGrid) {
    // Two triangles that share no index but meet at rounded positions, and a third apart.
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 4e-7}, {0, 1, -4e-7},
                   {1, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
    m.normals.assign(m.positions.size(), Vec3{0, 0, 1});
    m.indices = {0, 1, 2, 3, 5, 4, 6, 7, 8};
    const std::vector<Mesh> pieces = mesh_connected_pieces(m);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(pieces[0].positions.size(), 6u);
    EXPECT_EQ(pieces[0].normals.size(), 6u);
    EXPECT_EQ(pieces[1].positions[0], (Vec3{5, 5, 5}));
    // One piece is the whole mesh, attributes and all.
    m.indices.resize(6);
    const std::vector<Mesh> one = mesh_connected_pieces(m);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], m);
    // Indices beyond the positions are no corner of any piece.
    m.indices.push_back(99);
    m.indices.push_back(0);
    m.indices.push_back(1);
    EXPECT_EQ(mesh_connected_pieces(m).size(), 1u);
}

TEST(IfcOpenings, TheTraceCountsOpeningsProductsAndCutters) {
    QUILLMONT_NEED_SCHEMAS();
    // One opening of two boxes apart, and one that names no product.
    const std::string data =
        wall(product("IFCOPENINGELEMENT", 200, "#101", "0.,0.,1.5", "#210,#220") +
             box(210, 0.5, 1, 1, -1.0, 0, -0.5) + box(220, 0.5, 1, 1, 1.0, 0, -0.5) +
             voids(100, 200, 250) + voids(100, 999, 251));
    setenv("QUILLMONT_VOIDDBG", "0", 1);
    testing::internal::CaptureStderr();
    const Cut r = cut(data);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("QUILLMONT_VOIDDBG");
    EXPECT_EQ(err,
              "[voiddbg] host #100 declares 2 openings, 1 resolve to a product, 2 tessellate to a "
              "cutter\n");
    EXPECT_NEAR(mesh_volume(r.mesh), 2.4 - 2 * 0.1, 1e-6);
    testing::internal::CaptureStderr();
    cut(data);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(IfcOpenings, ARefusedExactCutFallsBackToTheCutMesh) {
    // A host body that is one open square face: the kernel cannot cut it.
    TrimmedBrep sheet;
    {
        IfcFaceRecord r;
        r.surface.kind = Surface::Plane{Frame{}};
        EdgeLoopRecord loop;
        const Vec3 p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (int k = 0; k < 4; ++k) loop.edges.push_back({{p[k], p[(k + 1) % 4]}, std::nullopt});
        r.loops.push_back(std::move(loop));
        std::vector<IfcFaceRecord> records;
        records.push_back(std::move(r));
        sheet = assemble_face_brep(std::move(records)).body;
    }
    const auto arena = bound(kUpDirection + box(1, 0.2, 0.2, 2, 0.5, 0.5, -1));
    ASSERT_TRUE(arena);
    const IfcCurveSettings settings;
    IfcItemCollector cutter;
    IfcItemContext context{
        std::nullopt, 1, *arena, settings, cutter, 0, {}, {}, std::vector<BrepPiece>{}};
    convert_ifc_item(context, 1, Transform::identity());
    ASSERT_TRUE(context.brep_pieces && context.brep_pieces->size() == 1);

    BrepPiece difference;
    difference.boolean = true;
    difference.op = 2;
    difference.first.push_back({std::move(sheet), {}, {}, 0, false});
    difference.second = std::move(*context.brep_pieces);
    ASSERT_FALSE(evaluate_brep_boolean_tree(std::span(&difference, 1)));

    auto pieces = std::make_shared<OpeningCutPieces>();
    pieces->difference = std::move(difference);
    // Two triangles standing in for the mesh the reader cut.
    pieces->cut_mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    pieces->cut_mesh.indices = {0, 1, 2, 0, 2, 3};
    pieces->host = 7;
    pieces->trace = true;
    auto log = std::make_shared<BodyFailureLog>();
    const ElementBodySource source = cut_pieces_source(pieces, log);
    testing::internal::CaptureStderr();
    const auto bodies = source();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bodies);
    ASSERT_EQ(bodies->size(), 1u);
    EXPECT_EQ((*bodies)[0].faces.size(), 2u);
    EXPECT_NE(err.find("[voiddbg] host #7: the exact cut was refused ("), std::string::npos) << err;
    // The element's line is logged once, however often its body is asked for.
    ASSERT_TRUE(source());
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].rfind("#7: its exact cut failed, so its body is its cut mesh's "
                                    "facets: ",
                                    0),
              0u)
        << log->lines()[0];

    // Without a cut mesh there is nothing to fall back to.
    pieces->cut_mesh = {};
    auto bare = std::make_shared<BodyFailureLog>();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cut_pieces_source(pieces, bare)());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[voiddbg] host #7: a cut was refused; no surfaces\n");
    ASSERT_EQ(bare->lines().size(), 1u);
    EXPECT_EQ(bare->lines()[0].rfind("#7: its exact cut failed, so it has its mesh only: ", 0), 0u);
}

TEST(IfcOpenings, ShapesComeFromTheBodyRepresentationWhenThereIsOne) {
    QUILLMONT_NEED_SCHEMAS();
    const std::string curve =
        "#50=IFCPOLYLINE((#51,#52));\n#51=IFCCARTESIANPOINT((0.,0.,0.));\n"
        "#52=IFCCARTESIANPOINT((1.,0.,0.));\n";
    const std::string shapes = kUpDirection + box(1, 1, 1, 1) + curve +
                               "#60=IFCSHAPEREPRESENTATION($,'FootPrint','Curve2D',(#50));\n"
                               "#61=IFCSHAPEREPRESENTATION($,'BODY','SweptSolid',(#1));\n"
                               "#62=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#50));\n";
    const auto arena = bound(shapes);
    ASSERT_TRUE(arena);
    const auto rep = [](std::uint64_t name, const char* id, std::uint64_t item) {
        return IfcRepresentationRecord{{item}, std::string(id), std::nullopt, name};
    };
    const IfcCurveSettings settings;
    const std::vector<IfcRepresentationRecord> with_body = {rep(60, "FootPrint", 50),
                                                            rep(61, "BODY", 1)};
    auto [body, pieces] =
        product_geometry_from_representations(*arena, with_body, settings, Transform::identity());
    EXPECT_TRUE(body.warnings.empty());
    EXPECT_FALSE(body.brep_pieces);
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->size(), 1u);
    const std::vector<IfcRepresentationRecord> curves = {rep(62, "Axis", 50),
                                                         rep(60, "FootPrint", 50)};
    auto [both, none] =
        product_geometry_from_representations(*arena, curves, settings, Transform::identity());
    EXPECT_EQ(both.warnings.size(), 2u);
    EXPECT_FALSE(none);

    // An opening under its placement, scaled, with its pieces dropped.
    const auto placed = bound(
        kUpDirection + product("IFCOPENINGELEMENT", 200, "$", "1.,2.,3.", "#1") + box(1, 1, 1, 1));
    ASSERT_TRUE(placed);
    auto records = read_ifc_products(*placed);
    ASSERT_TRUE(records && records->size() == 1);
    IfcCurveSettings world;
    world.apply_placement = true;
    world.length_scale = 2.0;
    const IfcItemCollector o = opening_geometry(*placed, records->front(), world);
    EXPECT_FALSE(o.brep_pieces);
    const Mesh m = mesh_collector(o);
    EXPECT_NEAR(mesh_volume(m), 8.0, 1e-9);
    double min_z = 1e9;
    for (const Vec3& p : m.positions) min_z = std::min(min_z, p.z);
    EXPECT_NEAR(min_z, 6.0, 1e-12);
}

}  // namespace
}  // namespace quillmont::ifc
