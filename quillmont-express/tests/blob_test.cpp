/*
 * Tests the binary form of schemas: hand-written bytes that must give an exact fault, declarations
 * that must survive writing and reading, and the built-in blobs against a table of counts. The
 * hand-written cases are built by blob and join and judged by blob_error, which runs
 * read_schema_blob and schema_from_blob over the same bytes and requires the same outcome of both.
 * The bytes are counts, indices and tags in sequence after a five-byte header.
 */
#include "quillmont-express/blob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmont-express/builtins.hpp"
#include "quillmont-express/parser.hpp"

namespace {

using namespace quillmont::express;
using Bytes = std::vector<std::uint8_t>;

// The fault of a blob as read whole; a model indexing it must refuse it for the same fault,
// since it decodes records only later.
std::string blob_error(const Bytes& bytes) {
    const auto r = read_schema_blob(bytes);
    const auto m = schema_from_blob(bytes);
    // EXPECT, not ASSERT: this function returns a value, and gtest's fatal assertions need a void
    // function.
    EXPECT_EQ(bool(r), bool(m));
    if (r) return "ok";
    EXPECT_TRUE(std::holds_alternative<ExpressError::Blob>(r.error().error));
    if (!m) {
        EXPECT_EQ(to_string(m.error()), to_string(r.error()));
    }
    return std::get<ExpressError::Blob>(r.error().error).message;
}

// `head` then `rest`, in a vector sized once (GCC 12 at -O3 misjudges appends to a vector).
Bytes join(std::span<const std::uint8_t> head, std::span<const std::uint8_t> rest) {
    Bytes b(head.size() + rest.size());
    std::copy(head.begin(), head.end(), b.begin());
    std::copy(rest.begin(), rest.end(), b.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return b;
}

// "XEXP", version 1, then the given bytes.
Bytes blob(std::initializer_list<std::uint8_t> rest) {
    static constexpr std::uint8_t kHead[] = {'X', 'E', 'X', 'P', 1};
    // The span is given as pointer and length and views the caller's list, which lives until the
    // full call expression ends; join copies out of it before that.
    return join(kHead, {rest.begin(), rest.size()});
}

TEST(SchemaBlob, HeaderFaults) {
    // A prefix of the magic counts as cut short, while a wrong byte in it, as in `XEXQ`, means
    // another kind of data.
    EXPECT_EQ(blob_error({'X', 'E', 'X'}), "truncated");
    EXPECT_EQ(blob_error({'X', 'E', 'X', 'P'}), "truncated");
    EXPECT_EQ(blob_error({'X', 'E', 'X', 'Q'}), "not an EXPRESS schema blob");
    EXPECT_EQ(blob_error({'S', 'C', 'H', 'E', 'M', 'A'}), "not an EXPRESS schema blob");
    EXPECT_EQ(blob_error({'X', 'E', 'X', 'P', 2}), "schema blob version 2, this build reads 1");
    // Zero strings and zero schemas. One byte less is truncated and one more is trailing, as the
    // cases below show.
    EXPECT_EQ(blob_error(blob({0, 0})), "ok");
    EXPECT_TRUE(read_schema_blob(blob({0, 0}))->empty());
    EXPECT_EQ(blob_error(blob({0, 0, 7})), "1 trailing bytes");
    EXPECT_EQ(blob_error(blob({0})), "truncated");
}

TEST(SchemaBlob, RecordFaults) {
    // Strings "s", "v"; one schema named string 0; then what each case varies.
    const auto with_schema = [](std::initializer_list<std::uint8_t> rest) {
        // String count 2, then length and byte of each, then schema count 1 and name index 0. The
        // varied bytes go on with version, type count and types, entity count and entities.
        return join(blob({2, 1, 's', 1, 'v', 1, 0}), {rest.begin(), rest.size()});
    };
    // The version index is stored plus one, 0 meaning none: 2 names string 1, `v`, and 3 names
    // string 2, which a table of two does not have.
    EXPECT_EQ(blob_error(with_schema({2, 0, 0})), "ok");  // version string 1
    EXPECT_EQ(read_schema_blob(with_schema({2, 0, 0}))->at(0).version, "v");
    EXPECT_EQ(blob_error(with_schema({3, 0, 0})), "string 2 of 2");
    // No version, one type named string 0, then its kind tag: 0 is an enumeration and 2 a defined
    // type, whose data type tag follows; there 8 is a named type and 9 an aggregate.
    EXPECT_EQ(blob_error(with_schema({0, 1, 0, 3})), "type kind tag 3");
    EXPECT_EQ(blob_error(with_schema({0, 1, 0, 2, 10})), "data type tag 10");
    EXPECT_EQ(blob_error(with_schema({0, 1, 0, 2, 9, 4, 0})), "aggregate kind tag 4");
    EXPECT_EQ(blob_error(with_schema({0, 1, 0, 2, 9})), "truncated");
    EXPECT_EQ(blob_error(with_schema({0, 1, 0, 2, 8, 2})), "string 2 of 2");
    // No version, no types, one entity named string 0 with no supertypes and one attribute named
    // string 1. Its optional flag comes before its data type, so flag 2 is what gets refused.
    EXPECT_EQ(blob_error(with_schema({0, 0, 1, 0, 0, 1, 1, 2, 0})), "optional flag 2");
    EXPECT_EQ(blob_error(with_schema({0, 0, 1, 0, 0, 1, 1, 1, 9, 0, 0})), "ok");
    // A list count far beyond the bytes left reserves nothing for it.
    EXPECT_EQ(blob_error(with_schema({0, 1, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x0f, 0})), "truncated");
    EXPECT_EQ(blob_error(blob({2, 1, 's', 1, 0xff, 0})),
              "string table: invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(blob_error(blob({1, 5, 'a'})), "truncated");
    // This length is 2^64 - 1, so adding it to a position would wrap round; the blob must still be
    // found too short.
    EXPECT_EQ(blob_error(blob({1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})),
              "truncated");
}

TEST(SchemaBlob, Varints) {
    // Ten bytes: the tenth contributes only bit 63 (a schema count that large is then cut
    // short by the end of the blob, which proves it was read whole).
    EXPECT_EQ(blob_error(blob({0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})),
              "truncated");
    // The tenth byte has its high bit set, which asks for an eleventh.
    EXPECT_EQ(blob_error(blob({0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81})),
              "varint too long");
    EXPECT_EQ(blob_error(blob({0, 0x80})), "truncated");
    // A two-byte varint string count (130 strings of length 0) reads through.
    Bytes many = blob({0x82, 0x01});
    // 0x82 0x01 is 2 + (1 << 7) = 130, so 130 zero lengths follow, then a schema count of 0.
    many.insert(many.end(), 130, 0);
    many.push_back(0);
    EXPECT_EQ(blob_error(many), "ok");
}

TEST(SchemaBlob, NestedAggregatesAreBounded) {
    // One string, one schema, no version, one defined type. The loop then adds 100000 aggregate
    // levels, and the two zeros are the innermost element and the entity count, so depth is the
    // one thing wrong here.
    Bytes b = blob({1, 1, 's', 1, 0, 0, 1, 0, 2});
    for (int i = 0; i < 100000; ++i) b.insert(b.end(), {9, 0});
    b.push_back(0);
    b.push_back(0);
    EXPECT_EQ(blob_error(b), "data type nested deeper than 256 levels");
}

TEST(SchemaBlob, WrittenDeclarationsReadBack) {
    const auto decls = parse_express(
        "SCHEMA s 'v1';\n"
        "TYPE e = ENUMERATION OF (a, b); END_TYPE;\n"
        "TYPE l = LIST [1:?] OF SET OF BAG OF GENERIC; END_TYPE;\n"
        "TYPE sel = SELECT (x, y); END_TYPE;\n"
        "ENTITY x; p, q : OPTIONAL ARRAY [1:2] OF BINARY; END_ENTITY;\n"
        "ENTITY y SUBTYPE OF (x); r : l; END_ENTITY;\n"
        "END_SCHEMA;\n");
    ASSERT_TRUE(decls);
    const Bytes bytes = write_schema_blob(*decls);
    const auto back = read_schema_blob(bytes);
    ASSERT_TRUE(back);
    // The parser has already dropped the LIST and ARRAY bounds, so the comparison covers what
    // SchemaDecl keeps, not the whole text.
    EXPECT_EQ(*back, *decls);
}

// The built-in table: schema name, bytes, strings, types (enumeration, select, defined),
// entities, explicit attributes and the OPTIONAL ones among them.
struct Expected {
    const char* name;
    const char* source_file;
    std::size_t bytes, strings, enums, selects, defined, entities, attributes, optional;
};

// Rows stand in the order of BUILTIN_SCHEMAS, since the test pairs them by index; a schema added
// there needs its row at the same place.
constexpr Expected kTable[] = {
    {"dimensional_inspection_schema", "10303-219-AIM-long.exp", 16566, 731, 10, 43, 30, 352, 340,
     48},
    {"lifecycle_integration_schema", "15926-0002-lifecycle_integration.exp", 7938, 309, 0, 0, 0,
     201, 176, 20},
    {"ap242_managed_model_based_3d_engineering_mim_lf", "AP242.exp", 97568, 3361, 46, 229, 95, 1726,
     2007, 201},
    {"AUTOMOTIVE_DESIGN", "AP214E3_2010.exp", 48788, 1828, 26, 116, 50, 915, 1137, 108},
    {"engineering_properties_schema", "AP235_TC_engineering_properties_schema_20110222.exp", 34543,
     1377, 14, 76, 74, 606, 848, 119},
    {"process_planning_schema", "AP240_aim_lf.exp", 23424, 972, 11, 58, 29, 494, 525, 67},
    {"IFC2X3", "IFC2X3_TC1.exp", 63259, 2950, 164, 46, 117, 653, 1320, 599},
    {"IFC4X3_ADD2", "IFC4X3_ADD2.exp", 81673, 3789, 243, 61, 132, 876, 1644, 899},
    {"IFC4", "IFC4_ADD2_TC1.exp", 70158, 3187, 207, 60, 130, 776, 1491, 818},
    {"IFC4X1", "IFC4x1.exp", 71862, 3257, 210, 60, 130, 801, 1542, 838},
    {"config_control_design", "ap203.exp", 14649, 653, 10, 32, 27, 254, 402, 37},
    {"Ap203_configuration_controlled_3d_design_of_mechanical_parts_and_assemblies_mim_lf",
     "ap203e2_mim_lf.exp", 55210, 1969, 23, 143, 74, 1006, 1151, 110},
    {"ap209_multidisciplinary_analysis_and_design_mim_lf", "ap209_N8334_mim_lf.exp", 139311, 4618,
     119, 307, 129, 2225, 3071, 282},
    {"ap210_electronic_assembly_interconnect_and_packaging_design_mim_lf",
     "ap210e3_n8232_mim_lf.exp", 115486, 3802, 46, 231, 95, 2165, 2080, 201},
    {"plant_spatial_configuration", "ap227.exp", 17662, 746, 12, 37, 29, 333, 424, 20},
    {"integrated_cnc_schema", "ap238-aim-long.exp", 23109, 947, 11, 52, 29, 481, 493, 60},
    {"AP239_PRODUCT_LIFE_CYCLE_SUPPORT_ARM_LF", "ap239_arm_lf.exp", 29669, 948, 2, 85, 15, 459, 996,
     238},
    {"pdm_schema", "pdm_schema_12.exp", 13421, 535, 4, 41, 31, 210, 381, 83},
};

// The varint count of strings that follows the magic and version byte.
std::size_t string_count(std::span<const std::uint8_t> b) {
    // Starts at byte 5, past four magic bytes and the version, and takes seven bits a byte, lowest
    // first: 0xdb 0x05 gives 0x5b + (5 << 7) = 731.
    std::size_t v = 0;
    for (std::size_t i = 5, shift = 0; i < b.size(); ++i, shift += 7) {
        v |= std::size_t{b[i] & 0x7fu} << shift;
        if (!(b[i] & 0x80)) break;
    }
    return v;
}

TEST(BuiltinSchemas, EveryBlobHoldsWhatTheTableSays) {
    if (BUILTIN_SCHEMAS.empty())
        GTEST_SKIP() << "built without the EXPRESS texts: no built-in schemas";
    // Sizes must match before the loop, which indexes both arrays by row.
    ASSERT_EQ(BUILTIN_SCHEMAS.size(), std::size(kTable))
        << "some schema texts were missing at build time";
    std::size_t total = 0;
    for (std::size_t row = 0; row < std::size(kTable); ++row) {
        const Expected& want = kTable[row];
        const BuiltinSchema& got = BUILTIN_SCHEMAS[row];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.source_file, want.source_file);
        EXPECT_EQ(got.blob.size(), want.bytes);
        EXPECT_EQ(string_count(got.blob), want.strings);
        total += got.blob.size();

        const auto schemas = read_schema_blob(got.blob);
        ASSERT_TRUE(schemas) << to_string(schemas.error());
        ASSERT_EQ(schemas->size(), 1u);
        const SchemaDecl& s = schemas->front();
        EXPECT_EQ(s.name, want.name);
        EXPECT_FALSE(s.version);
        std::size_t enums = 0, selects = 0, defined = 0;
        for (const TypeDecl& t : s.types) {
            // holds_alternative gives a bool, so each type adds 1 to the counter of its kind.
            enums += std::holds_alternative<TypeDeclKind::Enumeration>(t.kind.value);
            selects += std::holds_alternative<TypeDeclKind::Select>(t.kind.value);
            defined += std::holds_alternative<TypeDeclKind::Defined>(t.kind.value);
        }
        EXPECT_EQ(enums, want.enums);
        EXPECT_EQ(selects, want.selects);
        EXPECT_EQ(defined, want.defined);
        EXPECT_EQ(s.entities.size(), want.entities);
        std::size_t attributes = 0, optional = 0;
        for (const EntityDecl& e : s.entities) {
            attributes += e.attributes.size();
            for (const AttributeDecl& a : e.attributes) optional += a.optional;
        }
        EXPECT_EQ(attributes, want.attributes);
        EXPECT_EQ(optional, want.optional);

        // The model over the blob decodes each entity to what the whole read gives, and finds
        // each by its name in another case (the last of equal names).
        const auto model = schema_from_blob(got.blob);
        ASSERT_TRUE(model) << to_string(model.error());
        ASSERT_EQ(model->schema_count(), 1u);
        EXPECT_EQ(model->schema_name(0), want.name);
        ASSERT_EQ(model->entity_count(0), s.entities.size());
        for (std::uint32_t k = 0; k < s.entities.size(); ++k) {
            const EntityDecl& e = s.entities[k];
            ASSERT_EQ(model->entity(0, k), e);
            const auto found = model->find_entity(0, ascii_lowered(e.name));
            ASSERT_TRUE(found) << e.name;
            EXPECT_TRUE(ascii_iequals(s.entities[*found].name, e.name));
            // A name used twice is found at its last place, which lies after k for the earlier
            // ones; a test for equality would fail there.
            EXPECT_GE(*found, k);
        }
    }
    // The sum of the table's byte column, so a changed size means changing both.
    EXPECT_EQ(total, 924296u);
}

}  // namespace
