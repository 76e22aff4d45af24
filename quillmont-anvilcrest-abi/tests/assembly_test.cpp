/*
 * Builds small assemblies through the ABI calls and compares the names, refusal messages and STEP
 * text that come back. The placing helpers turn success and failure into one string, so a test can
 * state the expected name or the full error in a single comparison. State builds up inside a test:
 * a placement, link or joint that succeeds takes names that later lines depend on, so the order of
 * the checks matters. The STEP checks count entity definitions in the text, which shows what is
 * shared and what is written once per placement.
 */
#include <gtest/gtest.h>

#include <string>

#include "quillmont-anvilcrest-abi/assembly.hpp"
#include "quillmont-anvilcrest-abi/solid_ops.hpp"

namespace quillmont::anvilcrest {
namespace {

// A frame is twelve numbers, the origin followed by the x, y and z axes, so this one leaves a part
// where it was modelled.
constexpr double kIdentity[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

AssemblyRef new_assembly(const char* name) {
    return *abi_assembly_new(name);
}

// Kind 0 places a solid, so the child argument is null. A refusal comes back behind "error: ",
// which keeps it apart from a placement name.
std::string place(Assembly& a, const AbiSolid& s, std::optional<std::string> name = {}) {
    auto r = abi_assembly_place(a, 0, &s, nullptr, kIdentity, 12, name);
    return r ? *r : "error: " + r.error();
}

// Kind 1 places a sub-assembly and passes no solid. Without a name the placement takes the child's
// own, numbered when that is taken: 'A', then 'A 2'.
std::string place_sub(Assembly& a, const AssemblyRef& child, std::optional<std::string> name = {}) {
    auto r = abi_assembly_place(a, 1, nullptr, child, kIdentity, 12, name);
    return r ? *r : "error: " + r.error();
}

// Callers include the equals sign and the opening bracket in the word, so "=PRODUCT(" does not
// also count entities whose names merely start with PRODUCT.
std::size_t assembly_count_of(const std::string& text, std::string_view word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

TEST(Assembly, UnnamedPlacementsAreNumberedAndGivenNamesMustBeFree) {
    auto box = abi_cuboid(1, 1, 1);
    ASSERT_TRUE(box);
    auto a = new_assembly("root");
    EXPECT_EQ(place(*a, *box), "part");
    EXPECT_EQ(place(*a, *box), "part 2");
    EXPECT_EQ(place(*a, *box), "part 3");
    EXPECT_EQ(place(*a, *box, "part 5"), "part 5");
    // The given name 'part 5' does not move the numbering on: the next unnamed part is still 4,
    // and the one after it skips the taken 5 and becomes 6.
    EXPECT_EQ(place(*a, *box), "part 4");
    EXPECT_EQ(place(*a, *box), "part 6");
    EXPECT_EQ(place(*a, *box, "part"), "error: place: assembly 'root' already places a 'part'");
    EXPECT_EQ(place(*a, *box, ""), "error: place: a name cannot be empty");
    // The x and y axes cross to +z but the third axis is -z, so the frame is orthonormal and only
    // its handedness can cause the refusal.
    const double left[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -1};
    auto r = abi_assembly_place(*a, 0, &*box, nullptr, left, 12, std::nullopt);
    EXPECT_EQ(r.error(), "place: the frame is not right-handed and orthonormal");
    EXPECT_EQ(abi_assembly_new("").error(), "assembly: a name cannot be empty");
}

TEST(Assembly, CyclesAreRefusedWithTheirPath) {
    auto box = abi_cuboid(1, 1, 1);
    auto a = new_assembly("A");
    auto b = new_assembly("B");
    EXPECT_EQ(place_sub(*a, a), "error: place: placing 'A' here closes a cycle: A \u2192 A");
    EXPECT_EQ(place_sub(*b, a), "A");
    EXPECT_EQ(place_sub(*a, b),
              "error: place: placing 'B' here closes a cycle: A \u2192 B \u2192 A");
    // The same sub-assembly twice is a tree with a shared branch, not a cycle.
    EXPECT_EQ(place_sub(*b, a), "A 2");
    // Both refused placements must leave A as it was, still holding nothing.
    EXPECT_EQ(a->placements.size(), 0u);
}

TEST(Assembly, DeepNestingIsReleasedAndSearchedWithoutRecursion) {
    auto box = abi_cuboid(1, 1, 1);
    AssemblyRef top = new_assembly("level 0");
    AssemblyRef leaf = top;
    for (int i = 1; i < 100000; ++i) {
        auto next = new_assembly(("level " + std::to_string(i)).c_str());
        ASSERT_EQ(place_sub(*leaf, next), "level " + std::to_string(i));
        leaf = next;
    }
    EXPECT_EQ(place(*leaf, *box), "part");
    auto cycle = abi_assembly_place(*leaf, 1, nullptr, top, kIdentity, 12, std::nullopt);
    ASSERT_FALSE(cycle);
    // Searching from position 0 only makes this a prefix test. The path starts at the assembly
    // that would receive the placement, here the deepest one, 99,999 placements below the top.
    EXPECT_EQ(cycle.error().rfind("place: placing 'level 0' here closes a cycle: level 99999", 0),
              0u);
    // The leaf's parent still holds it, so this frees nothing. It leaves top as the last outside
    // reference, and dropping that releases the whole chain at once.
    leaf.reset();
    top.reset();  // a recursive release of this chain would overflow the stack
}

TEST(Assembly, LinksAndJointsFollowTheirRules) {
    auto box = abi_cuboid(1, 1, 1);
    auto a = new_assembly("m");
    place(*a, *box, "p");
    place(*a, *box, "q");
    place(*a, *box, "r");
    auto link = [&](const std::string& name, std::vector<std::string> p) {
        auto r = abi_assembly_link(*a, name, p);
        return r ? std::string("ok") : r.error();
    };
    EXPECT_EQ(link("", {"p"}), "link: a name cannot be empty");
    EXPECT_EQ(link("L", {}), "link: link 'L' names no placements");
    // 'x' is both repeated and unknown; the repeat is reported first.
    EXPECT_EQ(link("L", {"x", "x"}), "link: link 'L' names placement 'x' twice");
    EXPECT_EQ(link("L", {"x"}), "link: assembly 'm' has no placement named 'x'");
    EXPECT_EQ(link("L", {"p"}), "ok");
    // The list is empty too, but a taken name is reported before an empty list.
    EXPECT_EQ(link("L", {}), "link: assembly 'm' already has a link named 'L'");
    EXPECT_EQ(link("M", {"p"}), "link: placement 'p' of assembly 'm' is already in link 'L'");
    EXPECT_EQ(link("M", {"q", "r"}), "ok");
    auto joint = [&](const std::string& name, const std::string& x, const std::string& y) {
        auto r = abi_assembly_joint(*a, name, x, y);
        return r ? std::string("ok") : r.error();
    };
    EXPECT_EQ(joint("J", "L", "L"), "joint: joint 'J' joins link 'L' to itself");
    EXPECT_EQ(joint("J", "L", "N"), "joint: assembly 'm' has no link named 'N'");
    EXPECT_EQ(joint("J", "L", "M"), "ok");
    EXPECT_EQ(joint("K", "L", "M"), "joint: assembly 'm' already joins 'L' to 'M'");
    // The pair of links is ordered, so M to L is free although L to M is joined. The refused K
    // above did not use up its name.
    EXPECT_EQ(joint("K", "M", "L"), "ok");
    // Both the name K and the pair M to L are now taken, and the name is reported first.
    EXPECT_EQ(joint("K", "M", "L"), "joint: assembly 'm' already has a joint named 'K'");

    auto text = abi_assembly_step(a, std::nullopt, 0);
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->find("AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF"), std::string::npos);
    EXPECT_EQ(assembly_count_of(*text, "=KINEMATIC_LINK("), 2u);
    EXPECT_EQ(assembly_count_of(*text, "=KINEMATIC_JOINT("), 2u);
    EXPECT_EQ(assembly_count_of(*text, "=RIGID_LINK_REPRESENTATION("), 3u);
    EXPECT_EQ(assembly_count_of(*text, "=KINEMATIC_TOPOLOGY_STRUCTURE("), 1u);
    // The three placements of one unchanged solid are one part.
    EXPECT_EQ(assembly_count_of(*text, "=MANIFOLD_SOLID_BREP("), 1u);
    EXPECT_EQ(assembly_count_of(*text, "=NEXT_ASSEMBLY_USAGE_OCCURRENCE("), 3u);
    // A schema asked for by name is not swapped for a richer one: the mechanism makes the call
    // fail instead of being dropped.
    auto plain = abi_assembly_step(a, std::string("config_control_design"), 0);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(),
              "assembly_step: the schema has no kinematic entities, which this assembly's "
              "mechanism needs (AP242 has them)");
    EXPECT_EQ(abi_assembly_step(a, std::nullopt, 3).error(),
              "step: unit must be 0 (metre), 1 (millimetre) or 2 (inch)");
}

TEST(Assembly, SnapshotWritesSharedSubAssembliesOnce) {
    auto box = abi_cuboid(1, 1, 1);
    auto sphere = abi_sphere(1);
    auto root = new_assembly("root");
    auto sub = new_assembly("sub");
    place(*sub, *box);
    place(*sub, *sphere);
    place_sub(*root, sub);
    place_sub(*root, sub);
    place(*root, *box);
    auto text = abi_assembly_step(root, std::nullopt, 1);
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->find("FILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));"), std::string::npos);
    EXPECT_EQ(assembly_count_of(*text, "=MANIFOLD_SOLID_BREP("), 2u);
    // One per placement as stored: three in root and two in sub. Expanding sub at both of its
    // places would give seven.
    EXPECT_EQ(assembly_count_of(*text, "=NEXT_ASSEMBLY_USAGE_OCCURRENCE("), 5u);
    EXPECT_EQ(assembly_count_of(*text, "=PRODUCT("), 4u);  // two parts, two assemblies

    // An assembly that places nothing can itself be placed; the refusal comes when the text is
    // written, and names the empty child, not the root.
    auto empty = new_assembly("hollow");
    place_sub(*root, empty);
    auto refused = abi_assembly_step(root, std::nullopt, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "assembly_step: assembly 'hollow' places nothing");
}

}  // namespace
}  // namespace quillmont::anvilcrest
