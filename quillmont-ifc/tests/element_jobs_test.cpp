// The element geometry jobs: progress and cancel through the caller's record, the same results
// whatever the number of workers, the warnings of items that give no geometry, and hostile
// files whose references run in cycles.

#include <atomic>
#include <string>
#include <vector>

#include "quillmont-ifc/element_jobs.hpp"
#include "quillmont-ifc/structure/node_table.hpp"
#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-ifc/structure/spatial_tree.hpp"
#include "quillmont-ifc/structure/values.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"

namespace quillmont::ifc {
namespace {

using test::bound;
using test::ifc_file;
using test::read_text;

// n walls in one storey, each with its own extrusion, the even ones also with a polyline axis.
std::string walls(int n) {
    std::string data =
        "#1=IFCPROJECT('p',$,'P',$,$,$,$,$,$);\n#2=IFCBUILDINGSTOREY('s',$,'S',$,$,$,$,$,$,$);\n"
        "#3=IFCRELAGGREGATES('a',$,$,$,#1,(#2));\n#4=IFCRELCONTAINEDINSPATIALSTRUCTURE('c',$,$,$,(";
    for (int k = 0; k < n; ++k) data += (k ? ",#" : "#") + std::to_string(100 + 10 * k);
    data += "),#2);\n";
    for (int k = 0; k < n; ++k) {
        const int w = 100 + 10 * k;
        const auto id = [&](int d) { return "#" + std::to_string(w + d); };
        data += id(0) + "=IFCWALL('w" + std::to_string(k) + "',$,'W',$,$,$," + id(1) + ",$,$);\n";
        data += id(1) + "=IFCPRODUCTDEFINITIONSHAPE($,$,(" + id(2) + "));\n";
        data += id(2) + "=IFCSHAPEREPRESENTATION($,'" + (k % 2 ? "Body" : "Other") +
                "','SweptSolid',(" + id(3) + (k % 2 ? "" : "," + id(4)) + "));\n";
        data += id(3) + "=IFCEXTRUDEDAREASOLID($,$,$,1.);\n";
        data += id(4) + "=IFCPOLYLINE(());\n";
    }
    return ifc_file(data);
}

struct Prepared {
    std::unique_ptr<step::EntityArena> arena;
    ProductMap products;
    IfcNodeTable table;
};

Prepared prepare(const std::string& text) {
    Prepared p;
    auto parsed = step::parse_step_bytes(text);
    EXPECT_TRUE(parsed);
    EXPECT_TRUE(step::bind_schema(*parsed, test::builtin_registry()));
    p.arena = std::make_unique<step::EntityArena>(std::move(*parsed));
    auto records = read_ifc_products(*p.arena);
    EXPECT_TRUE(records);
    if (records) {
        for (IfcProductRecord& r : *records) p.products.emplace(r.instance, std::move(r));
    }
    InstanceSet elements;
    for (const auto& [name, r] : p.products) elements.insert(name);
    const IfcSpatialTree tree = read_ifc_spatial_tree(*p.arena);
    const IfcStyleTables styles;
    const HiddenItems hidden;
    const InstanceSet spaces;
    p.table =
        build_ifc_node_table({*p.arena, tree, p.products, elements, spaces, styles, hidden}, {});
    return p;
}

std::vector<std::string> summary(
    const std::vector<std::shared_ptr<const IfcItemCollector>>& slots) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) continue;
        std::string s = std::to_string(i) + ":";
        for (const auto& k : slots[i]->kinds) s += std::string(k) + ",";
        for (const IfcItemWarning& w : slots[i]->warnings)
            s +=
                w.type_name + "#" + std::to_string(w.instance) + " " + std::string(w.message) + ";";
        out.push_back(std::move(s));
    }
    return out;
}

TEST(IfcElementJobs, ProgressAndTheSameResultsOnAnyNumberOfWorkers) {
    QUILLMONT_NEED_SCHEMAS();
    Prepared p = prepare(walls(40));
    const IfcCurveSettings settings;
    std::atomic<std::uint64_t> done{77};
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint8_t> cancel{0};
    const RealizeProgress progress{&done, &total, &cancel};
    const ElementJobInputs in{*p.arena, p.products, p.table.voids, settings, p.table.geometry_keys,
                              progress};
    const auto one = run_element_jobs_with_threads(in, 1);
    EXPECT_EQ(total.load(), 40u);
    EXPECT_EQ(done.load(), 40u);
    const auto many = run_element_jobs_with_threads(in, 8);
    EXPECT_EQ(done.load(), 40u);
    EXPECT_EQ(summary(one), summary(many));
    ASSERT_EQ(summary(one).size(), 40u);

    // An extrusion without a profile says so; an axis polyline beside it gets its own text, and
    // a representation named otherwise than body is converted whole.
    const IfcItemCollector& odd = *one[p.table.geometry_keys.size() - 1];
    ASSERT_EQ(odd.warnings.size(), 1u);
    EXPECT_EQ(odd.warnings[0].type_name, "IFCEXTRUDEDAREASOLID");
    EXPECT_EQ(odd.warnings[0].message, "IfcExtrudedAreaSolid has no SweptArea");
    EXPECT_EQ(odd.kinds, std::vector<std::string_view>{"extrusion"});
    const IfcItemCollector& even = *one[p.table.geometry_keys.size() - 40];
    ASSERT_EQ(even.warnings.size(), 2u);
    EXPECT_EQ(even.warnings[1].message,
              "curves, not surfaces: an Axis or FootPrint representation with nothing to "
              "tessellate into a solid");
}

TEST(IfcElementJobs, ACancelledReadKeepsItsNodesWithoutGeometry) {
    QUILLMONT_NEED_SCHEMAS();
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint8_t> cancel{1};
    auto scene = read_text(walls(12), RealizeProgress{&done, &total, &cancel});
    ASSERT_TRUE(scene) << core_error_debug(scene.error());
    EXPECT_EQ(total.load(), 12u);
    EXPECT_EQ(done.load(), 0u);
    std::size_t geometry_nodes = 0;
    for (const SceneNode& n : scene->nodes) {
        if (!n.has_geometry) continue;
        ++geometry_nodes;
        EXPECT_EQ(scene->source->mesh(n.index), nullptr);
        EXPECT_FALSE(scene->source->triangle_estimate(n.index));
    }
    EXPECT_EQ(geometry_nodes, 12u);

    // Read in full, each geometry node has its (still empty) element geometry and its kind.
    auto full = read_text(walls(12));
    ASSERT_TRUE(full);
    // Nodes without geometry answer as such, with the default kind; past the nodes, nothing.
    EXPECT_EQ(full->source->generator(0), "brep");
    EXPECT_EQ(full->source->mesh(0), nullptr);
    EXPECT_EQ(full->source->generator(full->nodes.size()), "");
    EXPECT_EQ(full->source->mesh(full->nodes.size()), nullptr);
    for (const SceneNode& n : full->nodes) {
        if (!n.has_geometry) continue;
        EXPECT_EQ(full->source->triangle_estimate(n.index), std::optional<std::uint64_t>(0));
        EXPECT_EQ(full->source->generator(n.index), "extrusion");
    }
}

TEST(IfcHostile, CyclesEndAtTheirDepthLimits) {
    QUILLMONT_NEED_SCHEMAS();
    // Placements relative to each other in a ring; a mapped item whose map holds itself; a CSG
    // solid that is its own tree; aggregation in a ring; a layer over a mapped cycle.
    const std::string text = ifc_file(R"(#1=IFCPROJECT('p',$,'P',$,$,$,$,$,$);
#2=IFCBUILDINGSTOREY('s',$,'S',$,$,#20,$,$,$,$);
#3=IFCRELAGGREGATES('a',$,$,$,#1,(#2));
#4=IFCRELAGGREGATES('b',$,$,$,#2,(#1));
#5=IFCRELCONTAINEDINSPATIALSTRUCTURE('c',$,$,$,(#10,#11),#2);
#10=IFCWALL('w',$,'W',$,$,#20,#30,$,$);
#11=IFCSLAB('x',$,'X',$,$,$,#40,$,$);
#20=IFCLOCALPLACEMENT(#21,#23);
#21=IFCLOCALPLACEMENT(#20,#23);
#23=IFCAXIS2PLACEMENT3D(#24,$,$);
#24=IFCCARTESIANPOINT((1.,0.,0.));
#30=IFCPRODUCTDEFINITIONSHAPE($,$,(#31));
#31=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#32));
#32=IFCMAPPEDITEM(#33,$);
#33=IFCREPRESENTATIONMAP($,#31);
#40=IFCPRODUCTDEFINITIONSHAPE($,$,(#41));
#41=IFCSHAPEREPRESENTATION($,'Body','CSG',(#42));
#42=IFCCSGSOLID(#42);
#50=IFCPRESENTATIONLAYERWITHSTYLE('Off',$,(#31),$,.F.,.F.,.F.,());
#60=IFCSTYLEDITEM(#42,(#61),$);
#61=IFCPRESENTATIONSTYLEASSIGNMENT((#61));
)");
    auto scene = read_text(text);
    ASSERT_TRUE(scene) << core_error_debug(scene.error());
    auto arena = bound(text.substr(text.find("DATA;\n") + 6,
                                   text.find("ENDSEC;\nEND") - text.find("DATA;\n") - 6));
    ASSERT_TRUE(arena);
    // 64 steps of the ring, each one unit along x; the rest is cut.
    EXPECT_EQ(ifc_local_placement(*arena, 20, 0).origin, (Vec3{64.0, 0.0, 0.0}));
    const IfcSpatialTree tree = read_ifc_spatial_tree(*arena);
    EXPECT_EQ(tree.refused_links, 1u);
    EXPECT_EQ(item_type_name(*arena, 32), std::nullopt);

    IfcCurveSettings settings;
    const auto products = read_ifc_products(*arena);
    ASSERT_TRUE(products && products->size() == 2);
    const IfcItemCollector wall = convert_product_geometry(*arena, products->at(0), settings);
    ASSERT_EQ(wall.warnings.size(), 1u);
    EXPECT_EQ(wall.warnings[0].message, "mapped representations nested too deeply");
    EXPECT_EQ(wall.warnings[0].instance, 32u);
    const IfcItemCollector slab = convert_product_geometry(*arena, products->at(1), settings);
    ASSERT_EQ(slab.warnings.size(), 1u);
    EXPECT_EQ(slab.warnings[0].message, "CSG solids nested too deeply");
}

TEST(IfcHostile, ManyPropertySetsOnOneElement) {
    QUILLMONT_NEED_SCHEMAS();
    // Twenty thousand property sets, each related on its own: every set is a node with a
    // GlobalId, and the wall carries every property.
    constexpr int kSets = 20000;
    std::string data =
        "#1=IFCWALL('w',$,'W',$,$,$,$,$,$);\n#2=IFCPROPERTYSINGLEVALUE('P',$,IFCINTEGER(1),$);\n";
    data.reserve(kSets * 100);
    for (int k = 0; k < kSets; ++k) {
        const std::string set = std::to_string(10 + 2 * k);
        data += "#" + set + "=IFCPROPERTYSET('s" + set + "',$,'S',$,(#2));\n#" +
                std::to_string(11 + 2 * k) + "=IFCRELDEFINESBYPROPERTIES('r" + set +
                "',$,$,$,(#1),#" + set + ");\n";
    }
    auto scene = read_text(ifc_file(data));
    ASSERT_TRUE(scene) << core_error_debug(scene.error());
    EXPECT_EQ(scene->nodes.size(), 1u + 2u * kSets);
    std::size_t filed = 0;
    for (const auto& [k, v] : scene->nodes[0].attributes) filed += k == "S.P" ? 1 : 0;
    EXPECT_EQ(filed, static_cast<std::size_t>(kSets));
}

}  // namespace
}  // namespace quillmont::ifc
