/*
 * Parses small files and queries the resulting arena by attribute name, position, type, kind and
 * header row. parse_data_ok wraps the records in a minimal file, bind_names fills the attribute
 * tables by hand so that no schema is needed, and instance turns a written #id into an EntityRef.
 * Names must be bound after parsing, because the type has to be in the arena's table first. An
 * EntityRef holds the arena's address, so the arena must stay in place while references are used.
 */
#include "quillmont-step/model.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "quillmont-step/parser.hpp"
#include "quillmont/fault.hpp"

namespace {

using namespace quillmont::step;

// Throws on a parse error because it has to return an arena; the test framework reports the
// exception as a failure of the calling test. The default header adds a FILE_SCHEMA row, whose
// values and type name enter the arena before those of the data.
EntityArena parse_data_ok(std::string_view data, std::string_view header = "FILE_SCHEMA(('S'));") {
    const std::string text = "ISO-10303-21;HEADER;" + std::string(header) + "ENDSEC;DATA;" + std::string(data) + "ENDSEC;";
    auto arena = parse_exchange_file(text);
    if (!arena) throw std::runtime_error(to_string(arena.error()));
    // Without the move this would copy the arena, since *arena is not a plain local name.
    return std::move(*arena);
}

// Stores attribute names the way schema binding does.
void bind_names(EntityArena& a, std::string_view type, std::vector<std::string> flat, std::vector<std::string> own) {
    // The type must occur in the parsed text. A failed assertion leaves only this helper, and the
    // test goes on unbound.
    const auto id = a.type_names.find(type);
    ASSERT_TRUE(id) << type;
    // The flat list names the values of a simple instance in order, inherited attributes included.
    // The own list names just the values written in that type's part of a complex instance.
    a.attribute_names[*id] = std::move(flat);
    a.part_attribute_names[*id] = std::move(own);
}

// Dereferences without a check, so the id must belong to an instance in the text.
EntityRef instance(const EntityArena& a, std::uint64_t id) { return *arena_resolve_id(a, id); }

TEST(InstanceAttr, UnboundArenaAnswersOnlyByPosition) {
    EntityArena a = parse_data_ok("#1=PRODUCT('id','name');");
    // With no names bound even a correct attribute name is Absent, while access by position needs
    // no schema.
    EXPECT_TRUE(instance_attr(instance(a, 1), "name").is(StepValue::Absent));
    EXPECT_FALSE(instance_attr_text(instance(a, 1), "name"));
    EXPECT_EQ(value_text(a, instance_values(instance(a, 1))[1]), "name");
    const auto parts = instance_parts(instance(a, 1));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].type_name, "PRODUCT");
    EXPECT_EQ(parts[0].values.size(), 2u);
}

TEST(InstanceAttr, NamedAccessAfterBinding) {
    EntityArena a = parse_data_ok(
        "#1=POINT('p',3,$,#2,#99,.MILLI.,IFCREAL(2.5),.T.,\"0F\",7.5);#2=POINT('short');");
    // Names pair with values by position: eleven names meet the ten values of #1, so "x" is the
    // tenth, 7.5, and "beyond" has none. #2 has one value and lacks the rest.
    bind_names(a, "POINT", {"Name", "n", "missing", "other", "dangling", "unit", "typed", "flag", "bits", "x", "beyond"}, {});
    const EntityRef p = instance(a, 1);
    for (std::string_view name : {"Name", "NAME", "name"}) EXPECT_EQ(instance_attr_text(p, name), "p") << name;
    // Lookup ignores letter case but does not trim blanks.
    EXPECT_TRUE(instance_attr(p, "name ").is(StepValue::Absent));
    EXPECT_TRUE(instance_attr(p, "beyond").is(StepValue::Absent));  // fewer values than attributes
    EXPECT_TRUE(instance_attr(instance(a, 2), "n").is(StepValue::Absent));
    // A written $ is Unset, which differs from Absent, where no value stands at all.
    EXPECT_TRUE(instance_attr(p, "missing").is(StepValue::Unset));
    EXPECT_FALSE(instance_attr_ref(p, "missing"));
    EXPECT_EQ(instance_attr_ref(p, "other"), instance(a, 2));
    EXPECT_TRUE(instance_attr(p, "dangling").is(StepValue::Reference));  // names no instance
    EXPECT_FALSE(instance_attr_ref(p, "dangling"));
    EXPECT_FALSE(value_ref(p, instance_attr(p, "dangling")));
    // An integer is accepted as a number and widened to double.
    EXPECT_EQ(instance_attr_number(p, "n"), 3.0);
    EXPECT_EQ(instance_attr_number(p, "x"), 7.5);
    EXPECT_FALSE(instance_attr_number(p, "typed"));  // a typed value is not its inner number
    EXPECT_TRUE(instance_attr(p, "typed").is(StepValue::Typed));
    EXPECT_FALSE(instance_attr_text(p, "typed"));
    // Text is given for enumerations and binaries as well as strings, but not for .T., which
    // parses as a logical.
    EXPECT_EQ(instance_attr_text(p, "unit"), "MILLI");
    EXPECT_EQ(instance_attr_text(p, "bits"), "0F");
    EXPECT_FALSE(instance_attr_text(p, "flag"));
    EXPECT_FALSE(instance_attr_number(p, "Name"));
}

TEST(InstanceAttr, ComplexInstanceAsksEachPartInOrder) {
    EntityArena a = parse_data_ok("#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));#2=(NAMED_UNIT()SI_UNIT(.KILO.));");
    bind_names(a, "LENGTH_UNIT", {"dimensions"}, {});
    bind_names(a, "NAMED_UNIT", {"dimensions"}, {"dimensions"});
    bind_names(a, "SI_UNIT", {"dimensions", "prefix", "name"}, {"prefix", "name"});
    const EntityRef unit = instance(a, 1);
    EXPECT_EQ(instance_attr_text(unit, "prefix"), "MILLI");
    EXPECT_EQ(instance_attr_text(unit, "NAME"), "METRE");
    // LENGTH_UNIT has this name only in its flat list, so it is passed over and the * of
    // NAMED_UNIT answers. Using the flat list would stop at LENGTH_UNIT, which has no values, and
    // give Absent.
    EXPECT_TRUE(instance_attr(unit, "dimensions").is(StepValue::Derived));
    EXPECT_TRUE(instance_attr(unit, "other").is(StepValue::Absent));
    // The part that lists the name decides, even when it lacks the value.
    EXPECT_TRUE(instance_attr(instance(a, 2), "dimensions").is(StepValue::Absent));
    EXPECT_TRUE(instance_attr(instance(a, 2), "name").is(StepValue::Absent));

    const auto parts = instance_parts(unit);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].type_name, "LENGTH_UNIT");
    EXPECT_EQ(parts[1].type_name, "NAMED_UNIT");
    EXPECT_EQ(parts[2].type_name, "SI_UNIT");
    EXPECT_EQ(parts[2].values.size(), 2u);
    // For a complex instance these are the typed values of its three parts, not the values inside
    // them.
    EXPECT_EQ(instance_values(unit).size(), 3u);
}

TEST(TypeQueries, ExactTypeAndKind) {
    EntityArena a = parse_data_ok("#1=IfcWall();#2=IFCSLAB();#3=IfcWall();#4=(IFCWALL()IFCWALL());");
    // The count is per part, not per instance: #1 and #3 give one each and #4 gives two.
    for (std::string_view name : {"IfcWall", "IFCWALL", "ifcwall"}) EXPECT_EQ(arena_count_of_type(a, name), 4u);
    std::vector<std::uint32_t> walls;
    for (EntityRef e : arena_instances_of_type(a, "ifcwall")) walls.push_back(e.index);
    EXPECT_EQ(walls, (std::vector<std::uint32_t>{0, 2, 3, 3}));
    EXPECT_TRUE(arena_instances_of_type(a, "ifcwall").is_borrowed());
    EXPECT_TRUE(arena_instances_of_type(a, "IfcRoot").empty());
    // The header row puts FILE_SCHEMA among the type names, but header rows are not instances.
    EXPECT_EQ(arena_count_of_type(a, "FILE_SCHEMA"), 0u);

    // Unbound: the kind is the type itself, without repeats.
    InstanceList kind = arena_instances_of_kind(a, "IfcWall");
    EXPECT_EQ(std::vector<std::uint32_t>(kind.indices().begin(), kind.indices().end()),
              (std::vector<std::uint32_t>{0, 2, 3}));
    // Dropping the repeat of index 3 gives a list that differs from the stored one, so this result
    // holds its own indices.
    EXPECT_FALSE(kind.is_borrowed());
    InstanceList moved = std::move(kind);
    EXPECT_EQ(moved.size(), 3u);
    // Elements are rebuilt as references from the stored index, so position 2 gives instance 3.
    EXPECT_EQ(moved[2], (EntityRef{&a, 3}));
    EXPECT_TRUE(arena_instances_of_kind(a, "IfcDoor").empty());
    EXPECT_EQ(arena_subtype_names(a, "IfcWall"), std::vector<std::string>{"IfcWall"});
}

TEST(SubtypeClosure, EachNameOnceInWalkOrder) {
    // A -> B, C; B -> D; C -> d (the same as D but for case), A (a cycle back); D -> E.
    const std::map<std::string, std::vector<std::string>> graph = {
        {"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"d", "a"}}, {"D", {"E"}}};
    // Finds its key in any letter case but returns names as the graph spells them, so
    // subtype_closure itself has to see that "d" and "D" are one name.
    auto direct = [&](std::string_view name) {
        std::string key(name);
        // The cast is needed because toupper is undefined for negative char values.
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto it = graph.find(key);
        return it == graph.end() ? std::vector<std::string>{} : it->second;
    };
    // C is walked before B (last found first), so d is found first and D is a repeat.
    EXPECT_EQ(subtype_closure("A", direct), (std::vector<std::string>{"A", "B", "C", "d", "E"}));
    // The start name keeps the caller's spelling and comes first, even when nothing lies below it.
    EXPECT_EQ(subtype_closure("b", direct), (std::vector<std::string>{"b", "D", "E"}));
    EXPECT_EQ(subtype_closure("E", direct), std::vector<std::string>{"E"});
    EXPECT_EQ(subtype_closure("Zed", direct), std::vector<std::string>{"Zed"});
}

TEST(HeaderQueries, FileSchemaNamesAndFirstRows) {
    EXPECT_EQ(file_schema_names(parse_data_ok("", "FILE_SCHEMA(('A','B'));")), (std::vector<std::string>{"A", "B"}));
    // Only strings directly in the list count; the nested list and the integer are skipped without
    // an error.
    EXPECT_EQ(file_schema_names(parse_data_ok("", "FILE_SCHEMA(('A',('B'),5));")), std::vector<std::string>{"A"});
    // A string written without the inner list is accepted too, and the row's name matches in any
    // case.
    EXPECT_EQ(file_schema_names(parse_data_ok("", "file_schema('C',$);")), std::vector<std::string>{"C"});
    EXPECT_EQ(file_schema_names(parse_data_ok("", "FILE_SCHEMA(());")), std::vector<std::string>{});
    EXPECT_EQ(file_schema_names(parse_data_ok("", "FILE_SCHEMA();")), std::vector<std::string>{});
    EXPECT_EQ(file_schema_names(parse_data_ok("", "FILE_NAME('x');")), std::vector<std::string>{});
    EXPECT_EQ(file_schema_names(parse_data_ok("", "FILE_SCHEMA((' IFC2X3 '));")), std::vector<std::string>{" IFC2X3 "});

    // The data section has a FILE_NAME instance as well, to show that header lookup ignores
    // instances and that the first of two rows wins.
    EntityArena a = parse_data_ok("#1=FILE_NAME('data');", "FILE_NAME('first');FILE_NAME('second');FILE_DESCRIPTION();");
    const auto name = arena_header_values(a, "File_Name");
    ASSERT_TRUE(name);
    EXPECT_EQ(value_text(a, (*name)[0]), "first");
    const auto description = arena_header_values(a, "FILE_DESCRIPTION");
    ASSERT_TRUE(description);
    // A row without values is found and empty, unlike a missing row, which gives no result.
    EXPECT_TRUE(description->empty());
    EXPECT_FALSE(arena_header_values(a, "FILE_SCHEMA"));
}

TEST(Accessors, ContractViolationsAreInternalFaults) {
    EntityArena a = parse_data_ok("#1=A(1);");
    EXPECT_THROW(instance_values({&a, 5}), quillmont::InternalFault);
    EXPECT_THROW(instance_attr({&a, 5}, "x"), quillmont::InternalFault);
    EXPECT_THROW(arena_values(a, 0, 1000), quillmont::InternalFault);
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which a check of start plus count against the size
    // would let through.
    EXPECT_THROW(arena_values(a, 0xFFFFFFFFu, 2), quillmont::InternalFault);
    EXPECT_TRUE(arena_values(a, 0, 0).empty());
    // The arena's only text is the header's one-byte 'S', and it has no enumeration names, so both
    // handles point at nothing.
    EXPECT_THROW(value_text(a, StepValue::string({100, 5})), quillmont::InternalFault);
    EXPECT_THROW(value_text(a, StepValue::enumeration(9)), quillmont::InternalFault);
}

}  // namespace
