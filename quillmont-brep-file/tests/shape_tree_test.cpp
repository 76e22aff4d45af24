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
    // long (past where a set takes over from comparing) keep the first of each in file order.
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

}  // namespace
}  // namespace quillmont::brep_file
