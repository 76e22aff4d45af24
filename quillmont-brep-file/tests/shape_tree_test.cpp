#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quillmont-brep-file/shape_tree.hpp"

namespace quillmont::brep_file {
namespace {

// A TShapes section of compounds, record i (0-based, in file order) referencing `children[i]`.
std::string compounds(const std::vector<std::vector<std::size_t>>& children, std::size_t root,
                      const std::string& locations = "") {
    const std::size_t c = children.size();
    std::string text = "CASCADE Topology V1\n" + locations + fmt::format("TShapes {}\n", c);
    for (const auto& list : children) {
        text += "Co\n0101000\n";
        for (std::size_t child : list) text += fmt::format("+{} 1 ", c - child);
        text += "*\n";
    }
    return text + fmt::format("+{} 0\n", c - root);
}

ReadResult<std::vector<ShapeNode>> walk(const std::string& text) {
    auto document = parse_brep_document(text);
    EXPECT_TRUE(document) << document.error();
    if (!document) return tl::unexpected(document.error());
    return walk_shape_tree(*document, [](const ShapeNode&) { return false; });
}

TEST(ShapeTree, PreOrderOneNodePerParent) {
    // 0 -> [1, 2, 1], 1 -> [3], 2 -> [3]: shape 3 under two parents is two nodes, the repeated
    // 1 one child.
    auto nodes =
        walk(compounds({{1, 2, 1}, {3}, {3}, {}}, 0, "Locations 1\n1 1 0 0 1 0 1 0 0 0 0 1 0\n"));
    ASSERT_TRUE(nodes) << nodes.error();
    std::vector<std::size_t> shapes;
    for (const ShapeNode& n : *nodes) shapes.push_back(n.shape);
    EXPECT_EQ(shapes, (std::vector<std::size_t>{0, 1, 3, 2, 3}));
    EXPECT_EQ((*nodes)[2].parent, 1u);
    EXPECT_EQ((*nodes)[4].parent, 3u);
    // Every reference carries the translation by (1, 0, 0): two levels down, (2, 0, 0).
    EXPECT_EQ((*nodes)[2].placement.origin, (Vec3{2, 0, 0}));
}

TEST(ShapeTree, CyclesAndSharingEndWithAMessage) {
    auto cycle = walk(compounds({{1}, {2}, {0}}, 0));
    ASSERT_FALSE(cycle);
    EXPECT_EQ(cycle.error(), "the compound #0 contains itself");
    auto self = walk(compounds({{0}}, 0));
    EXPECT_EQ(self.error(), "the compound #0 contains itself");

    // Two shapes per level, each naming both of the next level: the paths double per level.
    std::vector<std::vector<std::size_t>> levels;
    const std::size_t depth = 30;
    for (std::size_t level = 0; level < depth; ++level) {
        for (int k = 0; k < 2; ++k) {
            if (level + 1 < depth)
                levels.push_back({2 * level + 2, 2 * level + 3});
            else
                levels.push_back({});
        }
    }
    auto shared = walk(compounds(levels, 0));
    ASSERT_FALSE(shared);
    // 60 records and 116 references allow 2^16 + 64 · 176 nodes.
    EXPECT_EQ(shared.error(), fmt::format("the shape graph of this file expands to more than {} "
                                          "uses of shapes",
                                          65536 + 64 * 176));

    // A written 0 names no record and is skipped; a root past the table gives no node.
    auto zero = parse_brep_document("CASCADE\nTShapes 1\nCo\n0101000\n0 0 *\n+1 0");
    ASSERT_TRUE(zero);
    auto nodes = walk_shape_tree(*zero, [](const ShapeNode&) { return false; });
    ASSERT_TRUE(nodes);
    EXPECT_EQ(nodes->size(), 1u);
}

TEST(ShapeTree, GeometryMarksTheNodesBelow) {
    auto document = parse_brep_document(compounds({{1}, {2}, {}}, 0));
    ASSERT_TRUE(document);
    auto nodes = walk_shape_tree(*document, [](const ShapeNode& n) { return n.shape == 1; });
    ASSERT_TRUE(nodes);
    ASSERT_EQ(nodes->size(), 3u);
    EXPECT_FALSE((*nodes)[1].inside_body);
    EXPECT_TRUE((*nodes)[2].inside_body);
}

TEST(ShapeTree, RepeatedReferencesAreOneChild) {
    // A reference repeats only with the same shape, orientation and location; lists short and
    // long (past where sorting takes over from comparing) keep the first of each in file order.
    for (const std::size_t leaves : {3u, 40u}) {
        const std::size_t c = leaves + 1;
        std::string refs;
        std::vector<std::size_t> expected{0};
        for (std::size_t k = 1; k <= leaves; ++k) {
            refs += fmt::format("+{} 0 ", c - k);
            expected.push_back(k);
        }
        // Reversed, and placed by the identity location: other uses of leaf 1.
        refs += fmt::format("-{} 0 +{} 1 ", c - 1, c - 1);
        expected.push_back(1);
        expected.push_back(1);
        for (std::size_t k = leaves; k >= 1; --k) refs += fmt::format("+{} 0 -{} 0 ", c - k, c - 1);
        std::string text = "CASCADE Topology V1\nLocations 1\n1 1 0 0 0 0 1 0 0 0 0 1 0\n" +
                           fmt::format("TShapes {}\nCo\n0101000\n{}*\n", c, refs);
        for (std::size_t k = 1; k <= leaves; ++k) text += "Co\n0101000\n*\n";
        auto nodes = walk(text + fmt::format("+{} 0\n", c));
        ASSERT_TRUE(nodes) << nodes.error();
        std::vector<std::size_t> shapes;
        for (const ShapeNode& n : *nodes) shapes.push_back(n.shape);
        EXPECT_EQ(shapes, expected) << leaves << " leaves";
        EXPECT_TRUE(nodes->back().reversed == false);
        EXPECT_TRUE((*nodes)[leaves + 1].reversed);
    }
}

std::array<std::uint64_t, 12> bits_of(const Transform& t) {
    const double v[12] = {t.x.x, t.x.y, t.x.z, t.y.x,      t.y.y,      t.y.z,
                          t.z.x, t.z.y, t.z.z, t.origin.x, t.origin.y, t.origin.z};
    std::array<std::uint64_t, 12> out{};
    for (std::size_t i = 0; i < 12; ++i) out[i] = std::bit_cast<std::uint64_t>(v[i]);
    return out;
}

// Random shape graphs written children first (the usual order) and the same graphs with the
// table reversed, so every reference names a later record: the answers agree with each other
// and with a plain recursion over the graph.
TEST(ShapeTree, FaceGeometryInEitherTableOrder) {
    std::mt19937 rng(27);
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = 1 + rng() % 24;
        std::vector<std::vector<std::size_t>> children(n);
        std::vector<bool> geometry(n);
        for (std::size_t i = 0; i < n; ++i) {
            geometry[i] = rng() % 4 == 0;
            const std::size_t count = i == 0 ? 0 : rng() % 4;
            for (std::size_t k = 0; k < count; ++k) children[i].push_back(rng() % i);
            if (rng() % 8 == 0) children[i].push_back(n + 3);  // past the table: ignored
        }
        std::vector<int> memo(n, -1);
        const auto expected = [&](auto&& self, std::size_t i) -> bool {
            if (memo[i] < 0) {
                bool found = geometry[i];
                for (std::size_t c : children[i])
                    if (c < n && self(self, c)) found = true;
                memo[i] = found ? 1 : 0;
            }
            return memo[i] == 1;
        };
        for (const bool reversed : {false, true}) {
            const auto at = [&](std::size_t i) { return reversed && i < n ? n - 1 - i : i; };
            ShapeLists lists;
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t c : children[at(i)])
                    lists.children.push_back({at(c), Orientation::Forward, std::nullopt});
            }
            BrepDocument document;
            document.shapes.resize(n);
            std::size_t first = 0;
            for (std::size_t i = 0; i < n; ++i) {
                BrepShape& shape = document.shapes[i];
                const std::size_t count = children[at(i)].size();
                shape.kind = count == 0 ? ShapeKind::Face : ShapeKind::Compound;
                if (geometry[at(i)]) {
                    shape.kind = ShapeKind::Face;
                    shape.surface = 0;
                }
                shape.children = std::span<const ShapeRef>(lists.children).subspan(first, count);
                first += count;
            }
            const std::vector<bool> answer = face_geometry_per_shape(document);
            ASSERT_EQ(answer.size(), n);
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_EQ(answer[i], expected(expected, at(i)))
                    << "round " << round << " record " << i << (reversed ? " reversed" : "");
            }
        }
    }
    // A cycle through a face with a surface: every shape on it reaches the face.
    auto cyclic = parse_brep_document(compounds({{1}, {0}}, 0));
    ASSERT_TRUE(cyclic) << cyclic.error();
    cyclic->shapes[1].kind = ShapeKind::Face;
    cyclic->shapes[1].surface = 0;
    EXPECT_EQ(face_geometry_per_shape(*cyclic), (std::vector<bool>{true, true}));
}

TEST(ShapeTree, PointPlacementIsTheProductBitForBit) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Transform placements[] = {
        Transform::identity(),
        Transform::translation({-0.0, 0.0, 0.0}),
        {{1.0, 0.0, -0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {}},
        {{0.0, 1.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {5.0, -2.5, 1e-310}},
    };
    const Vec3 points[] = {{1.5, -2.0, 3.25}, {-0.0, 0.0, -0.0}, {0.0, -0.0, 7.0},
                           {1e-310, -1e-320, 1e308}, {-1e308, 1e308, -1e308}, {inf, 1.0, 2.0},
                           {1.0, -inf, -0.0}, {nan, 0.0, 1.0}, {-0.0, 2.0, nan}};
    const auto bits = [](const Vec3& v) {
        return std::array<std::uint64_t, 3>{std::bit_cast<std::uint64_t>(v.x),
                                            std::bit_cast<std::uint64_t>(v.y),
                                            std::bit_cast<std::uint64_t>(v.z)};
    };
    for (const Transform& t : placements) {
        const PointPlacement place(t);
        for (const Vec3& p : points) {
            SCOPED_TRACE(to_string(t) + " " + to_string(p));
            EXPECT_EQ(bits(place(p)), bits(transform_point(t, p)));
        }
    }
}

TEST(ShapeTree, PlacementsThatComposeExactlyWithTheIdentity) {
    // The product with the identity is skipped for these: it must give them back bit for bit,
    // and the ones refused must be those it would change.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Transform turned{{0.0, 1.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {5.0, -2.5, 1e-310}};
    struct Case {
        Transform t;
        bool exact;
    };
    std::vector<Case> cases = {{Transform::identity(), true},
                               {turned, true},
                               {Transform::translation({1e308, -1e-300, 0.0}), true},
                               {Transform::translation({-0.0, 1.0, 2.0}), false},
                               {{{1.0, -0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {}}, false},
                               {Transform::translation({inf, 0.0, 0.0}), false},
                               {Transform::translation({0.0, nan, 0.0}), false}};
    std::mt19937_64 rng(27);
    std::uniform_real_distribution<double> coordinate(-1e3, 1e3);
    for (int i = 0; i < 200; ++i) {
        Transform t;
        for (Vec3* v : {&t.x, &t.y, &t.z, &t.origin}) *v = {coordinate(rng), coordinate(rng), 0.0};
        cases.push_back({t, true});
    }
    BrepDocument document;
    document.locations = {turned};
    for (const Case& c : cases) {
        SCOPED_TRACE(to_string(c.t));
        EXPECT_EQ(composes_exactly(c.t), c.exact);
        const Transform before = compose_transforms(Transform::identity(), c.t);
        const Transform after = compose_transforms(c.t, Transform::identity());
        if (c.exact) {
            EXPECT_EQ(bits_of(before), bits_of(c.t));
            EXPECT_EQ(bits_of(after), bits_of(c.t));
        } else if (std::isfinite(c.t.origin.x + c.t.origin.y + c.t.x.y)) {
            EXPECT_NE(bits_of(before), bits_of(c.t));  // a negative zero turns positive
        }
        // No location (or one past the table) leaves an exact placement as it is; a location
        // is composed as ever.
        for (const std::optional<std::size_t> none :
             {std::optional<std::size_t>{}, {std::size_t{1}}})
            EXPECT_EQ(bits_of(place_by_reference(document, c.t, c.exact, none)), bits_of(after));
        EXPECT_EQ(bits_of(place_by_reference(document, c.t, c.exact, std::size_t{0})),
                  bits_of(compose_transforms(c.t, turned)));
    }
}

TEST(ShapeTree, NodePlacementsAreTheProductsBitForBit) {
    // 0 -> 1 -> 2 -> 3, the root placed by a location with a negative zero and a NaN-free
    // turn, the last reference by a second location. A node's placement is its parent's times
    // its reference's location, the identity where the reference names none: the product turns
    // the root's -0 into +0 below it, and from there on leaves the placement as it is.
    const std::string text =
        "CASCADE Topology V1\nLocations 2\n"
        "1 0 -1 0 -0 1 0 0 2.5 0 0 1 3\n"
        "1 1 0 0 0.1 0 1 0 0.2 0 0 1 0.3\n"
        "TShapes 4\n"
        "Co\n0101000\n+3 0 *\n"
        "Co\n0101000\n+2 0 *\n"
        "Co\n0101000\n+1 2 *\n"
        "Co\n0101000\n*\n"
        "+4 1\n";
    auto document = parse_brep_document(text);
    ASSERT_TRUE(document) << document.error();
    auto nodes = walk_shape_tree(*document, [](const ShapeNode&) { return false; });
    ASSERT_TRUE(nodes) << nodes.error();
    ASSERT_EQ(nodes->size(), 4u);
    const Transform& root = document->locations[0];
    ASSERT_FALSE(composes_exactly(root));
    EXPECT_EQ(bits_of((*nodes)[0].placement), bits_of(root));
    const Transform below = compose_transforms(root, Transform::identity());
    EXPECT_NE(bits_of(below), bits_of(root));
    EXPECT_EQ(bits_of((*nodes)[1].placement), bits_of(below));
    EXPECT_EQ(bits_of((*nodes)[2].placement),
              bits_of(compose_transforms(below, Transform::identity())));
    EXPECT_EQ(bits_of((*nodes)[3].placement),
              bits_of(compose_transforms((*nodes)[2].placement, document->locations[1])));
}

}  // namespace
}  // namespace quillmont::brep_file
