/*
 * Checks name lookup, subtype lists and inherited attribute lists on an indexed EXPRESS model,
 * plus the display text of its errors. Apart from the error test, each case builds its
 * declarations in memory with attr, entity and model, so no EXPRESS text is parsed here. The
 * queries then take a schema index and an entity name. Helper flat joins a whole attribute list
 * into one string, so a single comparison covers owner, spelling and order.
 */
#include "quillmont-express/blob.hpp"
#include "quillmont-express/model.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quillmont::express;

AttributeDecl attr(std::string name, SimpleType type = SimpleType::Real, bool optional = false) {
    return AttributeDecl{std::move(name), DataType{DataType::Simple{type}}, optional};
}

EntityDecl entity(std::string name, std::vector<std::string> supers,
                  std::vector<AttributeDecl> attrs = {}) {
    return EntityDecl{std::move(name), std::move(supers), std::move(attrs)};
}

// Wraps the entities in a single schema, so tests query index 0. The result is dereferenced
// directly, so callers must pass entities that index without error.
ExpressModel model(std::vector<EntityDecl> entities) {
    SchemaDecl s;
    s.name = "s";
    s.entities = std::move(entities);
    return std::move(*index_express_model({std::move(s)}));
}

// owner.attribute, in list order.
std::string flat(const ExpressModel& m, std::string_view name) {
    // Stays empty when the query yields no attributes, which is how the tests see an unknown
    // entity.
    std::string out;
    for (const FlatAttribute& f : entity_attributes_flat(m, 0, name)) {
        out += (out.empty() ? "" : " ") + std::string(f.owner) + "." + f.attribute->name;
    }
    return out;
}

TEST(ExpressModel, EntitiesAreFoundInAnyAsciiCase) {
    const ExpressModel m = model({entity("Cartesian_Point", {}), entity("caf\xc3\xa9", {}),
                                  entity("Twin", {}), entity("TWIN", {})});
    for (const char* name : {"Cartesian_Point", "CARTESIAN_POINT", "cartesian_point"}) {
        // Must be an ASSERT, since the next line dereferences the pointer.
        ASSERT_NE(schema_entity(m, 0, name), nullptr) << name;
        EXPECT_EQ(schema_entity(m, 0, name)->name, "Cartesian_Point");
    }
    // Only the letters C, A and F fold; the bytes c3 a9 (é in UTF-8) match exactly. The next check
    // uses c3 89 (É), which is a different byte pair.
    EXPECT_NE(schema_entity(m, 0, "CAF\xc3\xa9"), nullptr);
    EXPECT_EQ(schema_entity(m, 0, "CAF\xc3\x89"), nullptr);  // non-ASCII letters do not fold
    EXPECT_EQ(schema_entity(m, 0, "twin")->name, "TWIN");    // the later of two wins
    EXPECT_EQ(schema_entity(m, 0, "nothing"), nullptr);
}

TEST(ExpressModel, SchemaIndexOutOfRangeAndEmptyModels) {
    // With one schema, 0 is the only valid index, so index 1 must give null or an empty list even
    // for a declared entity.
    const ExpressModel m = model({entity("a", {}, {attr("x")}), entity("b", {"a"})});
    EXPECT_EQ(schema_entity(m, 1, "a"), nullptr);
    EXPECT_TRUE(schema_subtypes(m, 1, "a").empty());
    EXPECT_TRUE(entity_attributes_flat(m, 1, "a").empty());
    // An empty schema list still indexes successfully, and then even index 0 is out of range.
    const ExpressModel none = std::move(*index_express_model({}));
    EXPECT_EQ(none.schema_count(), 0u);
    EXPECT_EQ(schema_entity(none, 0, "a"), nullptr);
    EXPECT_TRUE(schema_subtypes(none, 0, "a").empty());
}

TEST(ExpressModel, InheritedAttributesInFileOrder) {
    const ExpressModel m = model({
        entity("A", {}, {attr("x"), attr("y")}),
        entity("B", {"A"}, {attr("z"), attr("Y", SimpleType::Integer, true)}),
        entity("N", {}, {attr("n")}),
        entity("P", {"N"}),
        entity("Q", {"N"}),
        entity("D", {"P", "Q"}, {attr("d")}),
        entity("Pb", {}, {attr("p")}),
        entity("Pc", {}, {attr("P", SimpleType::String)}),
        entity("Pd", {"Pb", "Pc"}),
        entity("U", {"Undeclared"}, {attr("u")}),
        entity("Twice", {"A", "A"}),
    });
    // A redeclared attribute keeps its place but takes the subtype's type, flag and owner.
    EXPECT_EQ(flat(m, "B"), "A.x B.Y B.z");
    // Slot 1 first held y from A. Y from B matches it regardless of case and replaces it there,
    // while z, new in B, is appended after it.
    const auto b = entity_attributes_flat(m, 0, "b");
    EXPECT_EQ(b[1].attribute->data_type, (DataType{DataType::Simple{SimpleType::Integer}}));
    EXPECT_TRUE(b[1].attribute->optional);
    // A diamond contributes its root once, first.
    EXPECT_EQ(flat(m, "D"), "N.n D.d");
    // Same name from two supertypes that do not inherit one from the other: two attributes,
    // as files write a value for each.
    EXPECT_EQ(flat(m, "Pd"), "Pb.p Pc.P");
    // A supertype that is not declared contributes nothing and does not hide the entity's own
    // attributes.
    EXPECT_EQ(flat(m, "U"), "U.u");
    // Naming the same supertype twice adds its attributes once.
    EXPECT_EQ(flat(m, "Twice"), "A.x A.y");
    EXPECT_EQ(flat(m, "missing"), "");
}

TEST(ExpressModel, RewalkedAncestorsDecideTheOwner) {
    // D reaches A through B (which redeclares a) and again through C: the walk visits A
    // last, so A's declaration wins, at the place where a first appeared.
    const ExpressModel m = model({
        entity("A", {}, {attr("a"), attr("b")}),
        entity("B", {"A"}, {attr("a", SimpleType::Integer)}),
        entity("C", {"A"}, {attr("c")}),
        entity("D", {"B", "C"}),
    });
    // Through B the list becomes B.a A.b; the second visit to A turns the first slot back into
    // A.a, and C.c is then appended.
    EXPECT_EQ(flat(m, "D"), "A.a A.b C.c");
    // With the supertypes the other way round, B's redeclaration comes last and wins.
    const ExpressModel r = model({
        entity("A", {}, {attr("a"), attr("b")}),
        entity("B", {"A"}, {attr("a", SimpleType::Integer)}),
        entity("C", {"A"}, {attr("c")}),
        entity("D", {"C", "B"}),
    });
    // Here C gives A.a A.b C.c first, then B replaces slot 0 and leaves the rest in place.
    EXPECT_EQ(flat(r, "D"), "B.a A.b C.c");
}

TEST(ExpressModel, CollectRewritesAGivenList) {
    const ExpressModel m = model({entity("A", {}, {attr("x")}), entity("B", {"A"}, {attr("y")})});
    std::vector<FlatAttribute> out = entity_attributes_flat(m, 0, "A");
    // Needs a name of its own because FlatAttribute keeps a pointer to it, so it must outlive the
    // entry in the list.
    const AttributeDecl other = attr("Y");
    out.push_back(FlatAttribute{"Other", &other});
    // The list goes in as A.x Other.Y and comes out as A.x B.y: two entries, not four, so the call
    // does not simply append.
    collect_entity_attributes(m, 0, "B", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].owner, "A");
    EXPECT_EQ(out[1].owner, "B");
}

TEST(ExpressModel, CyclesAndDeepLatticesEnd) {
    // A cycle of supertypes ends where it closes.
    const ExpressModel cyc =
        model({entity("A", {"C"}, {attr("a")}), entity("B", {"A"}, {attr("b")}),
               entity("C", {"B"}, {attr("c")}), entity("S", {"S"}, {attr("s")})});
    // The walk goes from A to C to B and stops on meeting A again. Supertypes are listed before
    // the entity itself, hence b, c, a.
    EXPECT_EQ(flat(cyc, "A"), "B.b C.c A.a");
    EXPECT_EQ(flat(cyc, "S"), "S.s");

    // Sixty stacked diamonds: a walk that re-entered every ancestor would take 2^60 steps.
    std::vector<EntityDecl> lattice = {entity("L0", {}, {attr("root")})};
    // Each level inherits from X and Y, which both inherit from the level below, so the number of
    // paths to L0 doubles at each step.
    for (int i = 1; i <= 60; ++i) {
        const std::string below = "L" + std::to_string(i - 1);
        lattice.push_back(entity("X" + std::to_string(i), {below}));
        lattice.push_back(entity("Y" + std::to_string(i), {below}));
        lattice.push_back(
            entity("L" + std::to_string(i), {"X" + std::to_string(i), "Y" + std::to_string(i)}));
    }
    EXPECT_EQ(flat(model(std::move(lattice)), "L60"), "L0.root");

    // A chain far deeper than any stack would allow for a recursive walk.
    std::vector<EntityDecl> chain = {entity("C0", {}, {attr("c0")})};
    // Only C0 has an attribute, so the single result below proves that the walk reached the bottom
    // of the chain.
    for (int i = 1; i <= 50000; ++i)
        chain.push_back(entity(fmt::format("C{}", i), {fmt::format("C{}", i - 1)}));
    const ExpressModel deep = model(std::move(chain));
    EXPECT_EQ(entity_attributes_flat(deep, 0, "C50000").size(), 1u);
}

TEST(ExpressModel, DirectSubtypes) {
    const ExpressModel m = model(
        {entity("A", {}), entity("B", {"a"}), entity("C", {"A", "A"}), entity("D", {"Ghost"})});
    // B matches although it wrote the supertype as "a", and C appears twice because it names A
    // twice: duplicates are kept here, unlike in attribute lists.
    EXPECT_EQ(schema_subtypes(m, 0, "A"), (std::vector<std::string>{"B", "C", "C"}));
    // Subtypes are found even for a supertype that is named but never declared.
    EXPECT_EQ(schema_subtypes(m, 0, "GHOST"), std::vector<std::string>{"D"});
    EXPECT_TRUE(schema_subtypes(m, 0, "B").empty());
}

TEST(ExpressModel, ThreadsShareOneDecodedEntity) {
    std::vector<EntityDecl> entities;
    for (int i = 0; i < 64; ++i) entities.push_back(entity(fmt::format("E{}", i), {}, {attr("x")}));
    const ExpressModel m = model(std::move(entities));
    // Sized before any thread starts, so the references captured below stay valid and each thread
    // writes only to its own list.
    std::vector<std::vector<const EntityDecl*>> seen(8);
    std::vector<std::thread> threads;
    for (auto& out : seen) {
        threads.emplace_back([&m, &out] {
            // Counting down makes E0 the last entry, which the check on back() relies on.
            for (int i = 63; i >= 0; --i) out.push_back(schema_entity(m, 0, fmt::format("e{}", i)));
        });
    }
    for (std::thread& t : threads) t.join();
    for (const auto& out : seen) {
        // Compares addresses, not contents: all threads must have received the same EntityDecl
        // object for each name.
        EXPECT_EQ(out, seen.front());
        EXPECT_EQ(out.back()->name, "E0");
    }
}

TEST(ExpressModel, ErrorDisplayTexts) {
    EXPECT_EQ(to_string(ExpressError{ExpressError::Parse{" --> 1:1"}}),
              "EXPRESS parse error:\n --> 1:1");
    EXPECT_EQ(to_string(ExpressError{ExpressError::Blob{"truncated"}}),
              "EXPRESS schema blob: truncated");
    EXPECT_EQ(
        to_string(ExpressError{ExpressError::Io{std::make_error_code(std::errc::invalid_argument),
                                                "stream did not contain valid UTF-8"}}),
        "I/O error: stream did not contain valid UTF-8");
    // With an empty text the message of the error code is shown instead. The expected value is
    // taken from the code itself because its wording differs between platforms.
    const auto io = to_string(ExpressError{
        ExpressError::Io{std::make_error_code(std::errc::no_such_file_or_directory), ""}});
    EXPECT_EQ(io,
              "I/O error: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
}

}  // namespace
