/*
 * Checks how read_step_kinematics ties kinematic links to scene nodes and joints to links. Each
 * case binds a small STEP text under the AP242 schema name, passes it with the hand-built Tree,
 * and compares the links, joints and warnings that come back. Warnings are compared as whole
 * vectors, so their wording and order count too.
 */
#include "quillmont-step-ap/kinematics.hpp"

#include <gtest/gtest.h>

#include <string>

#include "step_text.hpp"

namespace quillmont::step {
namespace {

constexpr std::string_view kAp242 = "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF";

// Assembly node 0 (representation 1) holding node 1 that shows representation 60, whose child
// node 2 shows 60 as well; node 3 is a root that shows 70.
struct Tree {
    std::vector<SceneNode> nodes;
    std::vector<NodePlacement> placements;
    Tree() {
        nodes.resize(4);
        nodes[1].parent = 0;
        nodes[2].parent = 1;
        // In each entry the third field lists the representations shown and the last is the index
        // into nodes, so the two vectors must be kept in step.
        placements = {{std::nullopt, std::nullopt, {1}, 0},
                      {1, 500, {60}, 1},
                      {60, 501, {60}, 2},
                      {std::nullopt, std::nullopt, {70}, 3}};
    }
};

TEST(StepKinematics, LinksFindTheirTopMostNodesAndJointsTheirLinks) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const auto arena = test::bound_file(
        "#100=KINEMATIC_LINK('b');\n#20=KINEMATIC_LINK('a');\n#21=KINEMATIC_LINK('a');\n"
        "#50=RIGID_LINK_REPRESENTATION('',(),$,#20);\n"
        "#51=KINEMATIC_LINK_REPRESENTATION_ASSOCIATION('','',#50,#60);\n"
        "#52=KINEMATIC_LINK_REPRESENTATION_ASSOCIATION('','',#50,#60);\n"
        "#53=RIGID_LINK_REPRESENTATION('',(),$,#21);\n"
        "#54=KINEMATIC_LINK_REPRESENTATION_ASSOCIATION('','',#53,#80);\n"
        "#300=KINEMATIC_JOINT('j',#100,#20);\n#301=KINEMATIC_JOINT('k',#100,$);\n",
        kAp242);
    ASSERT_TRUE(arena);
    const Tree tree;
    std::vector<std::string> warnings;
    const StepKinematics k = read_step_kinematics(*arena, tree.nodes, tree.placements, warnings);
    ASSERT_EQ(k.links.size(), 3u);
    // Ascending instance names: #20, #21, #100.
    EXPECT_EQ(k.links[0].name, "a");
    // Two associations, #51 and #52, tie #20 to shape 60, yet node 1 is listed once. Node 2 shows
    // 60 as well but sits below node 1, so it is left out.
    EXPECT_EQ(k.links[0].nodes, std::vector<std::uint64_t>{1});
    EXPECT_TRUE(k.links[1].nodes.empty());
    EXPECT_EQ(k.links[2].name, "b");
    // #100 has no link representation at all and draws the same warning as #21, whose shape 80 is
    // not in the tree.
    EXPECT_TRUE(k.links[2].nodes.empty());
    ASSERT_EQ(k.joints.size(), 1u);
    EXPECT_EQ(k.joints[0].name, "j");
    // Joint ends are indices into k.links, not instance names: #100 sorts last and becomes 2, #20
    // becomes 0. Joint 'k' has an unset end, so it is dropped with a warning.
    EXPECT_EQ(k.joints[0].start, 2u);
    EXPECT_EQ(k.joints[0].end, 0u);
    // #21 'a' shows a shape that no node shows.
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "kinematics: link 'a' names no geometry that is in the tree",
                  "kinematics: link 'b' names no geometry that is in the tree",
                  "kinematics: joint 'k' connects something that is not a kinematic link"}));
}

TEST(StepKinematics, FilesWithoutLinksOrWithUnreadParts) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const Tree tree;
    {
        const auto arena = test::bound_file("#1=CARTESIAN_POINT('',(0.,0.,0.));\n", kAp242);
        ASSERT_TRUE(arena);
        std::vector<std::string> warnings;
        const StepKinematics k =
            read_step_kinematics(*arena, tree.nodes, tree.placements, warnings);
        EXPECT_TRUE(k.links.empty());
        EXPECT_TRUE(warnings.empty());
    }
    {
        const auto arena =
            test::bound_file("#1=MECHANISM_STATE_REPRESENTATION('',(),$,$);\n", kAp242);
        ASSERT_TRUE(arena);
        std::vector<std::string> warnings;
        const StepKinematics k =
            read_step_kinematics(*arena, tree.nodes, tree.placements, warnings);
        EXPECT_TRUE(k.links.empty());
        EXPECT_TRUE(k.joints.empty());
        // One warning covers the whole group of unread kinds, even though only a mechanism state
        // is present.
        EXPECT_EQ(warnings,
                  std::vector<std::string>{"kinematics: pairs, ranges, mechanism states "
                                           "and motion sequences are present but not read"});
    }
}

}  // namespace
}  // namespace quillmont::step
