/*
 * Checks the 3dm reader against small archives put together byte by byte, then runs it over a
 * folder of real files when one is configured. Record builders feed table(), and open() wraps the
 * tables in a header and an end-of-file chunk before calling open_3dm_archive; tests of damaged
 * files assemble the bytes themselves. The expectations look at both what was read and the
 * unreadable list, because damage inside an archive is meant to be reported there while the rest
 * is still returned. The layer cycle test works on plain structs without any bytes.
 */
#include "quillmont-rhino3dm/archive/archive.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive_builder.hpp"

namespace quillmont::rhino3dm {
namespace {

using testing::Bytes;
using testing::class_record;
using testing::message;

// None of these has the 0x8000 bit set, so Bytes::chunk adds no CRC to a table, while the record
// typecodes such as 0x20008050 do get one.
constexpr std::uint32_t kLayers = 0x10000011;
constexpr std::uint32_t kGroups = 0x10000018;
constexpr std::uint32_t kDefinitions = 0x10000021;
constexpr std::uint32_t kProperties = 0x10000014;
constexpr std::uint32_t kSettings = 0x10000015;

// Integers are read with the low byte first, so uuid(7) comes back with data1 equal to 7 and the
// tests can compare that field alone.
Bytes uuid(std::uint8_t first) {
    Bytes b;
    b.u8(first).zeros(15);
    return b;
}

// A layer record of minor version `minor`, named `name`, in layer mode `mode` (1 hidden,
// 2 locked).
Bytes layer(std::string_view name, unsigned minor, std::uint8_t id = 0, std::uint8_t parent = 0,
            std::uint32_t mode = 0) {
    Bytes d;
    // Major version 1 sits in the high half of the byte and the minor in the low half: minor 6
    // gives 0x16. The minor must stay below 16 or it would spill into the major.
    d.u8(static_cast<std::uint8_t>(0x10 | minor)).u32(mode).zeros(16);
    d.u8(1).u8(2).u8(3).u8(0).zeros(20);
    d.str(name);
    // The byte says whether the layer is visible, so 0 hides it. Later minors add their fields
    // behind the earlier ones, so these conditions must stay in ascending order: minor 4 writes
    // this byte, 16 bytes of zeros and then the locked flag.
    if (minor >= 1) d.u8(0);  // hidden
    if (minor >= 2) d.zeros(4);
    if (minor >= 3) d.zeros(12);
    if (minor >= 4) d.u8(1);  // locked
    if (minor >= 5) d.raw(uuid(id).b);
    if (minor >= 6) d.raw(uuid(parent).b).u8(0);
    Bytes record;
    record.chunk(0x20008050, class_record(d));
    return record;
}

Bytes table(std::uint32_t typecode, const std::vector<Bytes>& records) {
    Bytes content;
    for (const Bytes& r : records) content.raw(r.b);
    // The end mark lies inside the table and counts towards its length, which chunk() takes from
    // the finished content.
    content.u32(0xFFFFFFFF).i64(0);
    Bytes out;
    out.chunk(typecode, content);
    return out;
}

// The bytes are local and gone when this returns, so the tests also depend on the archive not
// referring back to its input.
Read3dm<Archive3dm> open(const std::vector<Bytes>& tables, std::string_view version = "      60") {
    Bytes file = testing::header(version);
    for (const Bytes& t : tables) file.raw(t.b);
    file.short_chunk(0x00007FFF, 0);
    return open_3dm_archive(file.b);
}

TEST(Archive3dm, LayersByMinorVersion) {
    auto archive =
        open({table(kLayers, {layer("zero", 0), layer("five", 5, 7), layer("six", 6, 8, 7)})});
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->layers.size(), 3u);
    const Layer3dm& zero = archive->layers[0];
    EXPECT_EQ(zero.name, "zero");
    // Minor 0 has no flags and the mode is 0, which must read as shown and unlocked. The later two
    // layers are hidden and locked by the flags the builder writes.
    EXPECT_TRUE(zero.visible);
    EXPECT_FALSE(zero.locked);
    // The builder stores 1, 2, 3, 0: a fourth byte of 0 has to read as alpha 255.
    EXPECT_EQ(zero.color, (Color3dm{1, 2, 3, 255}));
    EXPECT_EQ(archive->layers[1].id.data1, 7u);
    EXPECT_FALSE(archive->layers[1].visible);
    EXPECT_TRUE(archive->layers[1].locked);
    // The parent id arrives with minor 6, so at minor 5 it stays the default value.
    EXPECT_EQ(archive->layers[1].parent_id, Uuid3dm{});
    EXPECT_EQ(archive->layers[2].parent_id.data1, 7u);
    EXPECT_TRUE(archive->unreadable.empty());
}

// Before its visible (minor 1) and locked (minor 4) flags, a layer's state is its mode alone;
// where the flags are written they decide (the builder writes hidden and locked flags).
TEST(Archive3dm, LayerModeGivesTheStatesTheRecordHasNoFlagsFor) {
    auto archive = open({table(kLayers, {layer("hidden", 0, 0, 0, 1), layer("locked", 0, 0, 0, 2),
                                         layer("flags", 4, 0, 0, 1), layer("shown", 1, 0, 0, 2)})});
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->layers.size(), 4u);
    // Traced in order: mode 1 without flags hides; mode 2 without flags locks and leaves the layer
    // visible; at minor 4 both flags overrule mode 1; at minor 1 the flag hides the layer while
    // the lock still comes from mode 2.
    const struct {
        bool visible, locked;
    } expected[] = {{false, false}, {true, true}, {false, true}, {false, true}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(archive->layers[i].visible, expected[i].visible) << archive->layers[i].name;
        EXPECT_EQ(archive->layers[i].locked, expected[i].locked) << archive->layers[i].name;
    }
}

TEST(Archive3dm, ABadLayerFailsItsTableAndKeepsTheRest) {
    Bytes cut = layer("six", 6, 8, 7);
    // Drop the last byte of the class data and of every chunk around it.
    Bytes d;
    // The same fields layer() writes at minor 6, up to the parent id but without the byte after
    // it. The surrounding chunks take their lengths from this content, so they agree with each
    // other and the reader runs short inside the class data.
    d.u8(0x16).zeros(20).zeros(4).zeros(20).str("six").u8(1).zeros(4).zeros(12).u8(0);
    d.raw(uuid(8).b).raw(uuid(7).b);
    Bytes record;
    record.chunk(0x20008050, class_record(d));
    Bytes group;
    group.u8(0x10).zeros(4).str("g");
    Bytes group_record;
    group_record.chunk(0x20008073, class_record(group));
    auto archive = open({table(kLayers, {layer("first", 0)}),
                         table(kLayers, {layer("a", 0), record}), table(kGroups, {group_record})});
    ASSERT_TRUE(archive);
    // Layer "a" is intact and stands before the bad record, yet it is dropped with its table. The
    // earlier layers table and the groups table that follows are unaffected.
    ASSERT_EQ(archive->layers.size(), 1u);
    EXPECT_EQ(archive->layers[0].name, "first");
    ASSERT_EQ(archive->unreadable.size(), 1u);
    // rfind with position 0 tests for a prefix, which leaves the byte offset at the end of the
    // message open.
    EXPECT_EQ(archive->unreadable[0].rfind("the layers table could not be read: parsing error: "
                                           "wanted 1 bytes at ",
                                           0),
              0u)
        << archive->unreadable[0];
    EXPECT_EQ(archive->groups, std::vector<std::string>{"g"});
}

TEST(Archive3dm, GroupsAndDefaultLayers) {
    Bytes v2;
    // A major version of 2 makes the group record foreign; it is passed over and the next one is
    // still read.
    v2.u8(0x20).zeros(4).str("skipped");
    Bytes v1;
    v1.u8(0x10).zeros(4).str("kept");
    Bytes g2, g1;
    g2.chunk(0x20008073, class_record(v2));
    g1.chunk(0x20008073, class_record(v1));
    Bytes foreign_layer;
    Bytes fl;
    fl.u8(0x20);
    foreign_layer.chunk(0x20008050, class_record(fl));
    Bytes no_class;
    no_class.chunk(0x20008050, Bytes{});
    auto archive =
        open({table(kGroups, {g2, g1}), table(kLayers, {foreign_layer, no_class, layer("x", 0)})});
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->groups, std::vector<std::string>{"kept"});
    // Three records go in and two layers come out: of the two odd records, one leaves a layer
    // without a name and the other leaves nothing.
    ASSERT_EQ(archive->layers.size(), 2u);
    EXPECT_EQ(archive->layers[0].name, "");
    EXPECT_EQ(archive->layers[1].name, "x");
}

// Records built without this id carry the default of class_record and so count as a foreign class.
const std::vector<std::uint8_t> kDefinitionClass{0xF6, 0xBF, 0xF8, 0x26, 0x18, 0x26, 0x7F, 0x41,
                                                 0xA1, 0x58, 0x15, 0x3D, 0x64, 0xA9, 0x49, 0x89};

TEST(Archive3dm, InstanceDefinitions) {
    // Layout B: version, id, members, name, description.
    Bytes b;
    // The 2 is the number of member ids that follow, here 1 and 2.
    b.u8(0x10).raw(uuid(9).b).u32(2).raw(uuid(1).b).raw(uuid(2).b).str("block").str("about");
    // Layout A with component attributes naming it, and no members.
    Bytes attributes;
    // Id 5 and the name are given only in this chunk; the chunk around it supplies the
    // description.
    attributes.u32(1).u32(0).u8(0).u8(1).raw(uuid(5).b).u8(0).u8(0).u8(1).str("named");
    Bytes anonymous;
    anonymous.u32(1).u32(0).chunk(0x40008002, attributes).zeros(4).chunk(0x20000001, Bytes{});
    anonymous.str("described").str("").str("").zeros(48).u8(0);
    Bytes a;
    a.chunk(0x40008000, anonymous);
    // A short layout B and two records of a foreign class.
    Bytes cut;
    // Five members are promised and none follow. At 16 bytes an id the reader wants 80 bytes, the
    // number expected in the message below.
    cut.u8(0x10).raw(uuid(3).b).u32(5);
    Bytes ra, rb, rcut, foreign;
    rb.chunk(0x20008076, class_record(b, kDefinitionClass));
    ra.chunk(0x20008076, class_record(a, kDefinitionClass));
    rcut.chunk(0x20008076, class_record(cut, kDefinitionClass));
    foreign.chunk(0x20008076, class_record(b));
    // The good record behind the cut one shows that a bad definition costs only itself, unlike a
    // bad layer, which costs its table.
    auto archive = open({table(kDefinitions, {rb, foreign, rcut, ra, foreign})});
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->instance_definitions.size(), 2u);
    const InstanceDefinition3dm& first = archive->instance_definitions[0];
    EXPECT_EQ(first.name, "block");
    EXPECT_EQ(first.description, "about");
    EXPECT_EQ(first.id.data1, 9u);
    ASSERT_EQ(first.member_ids.size(), 2u);
    EXPECT_EQ(first.member_ids[1].data1, 2u);
    const InstanceDefinition3dm& second = archive->instance_definitions[1];
    EXPECT_EQ(second.name, "named");
    EXPECT_EQ(second.id.data1, 5u);
    EXPECT_EQ(second.description, "described");
    EXPECT_TRUE(second.member_ids.empty());
    // Three records are refused but two messages are expected: the foreign class occurs twice and
    // is reported once.
    ASSERT_EQ(archive->unreadable.size(), 2u);
    EXPECT_EQ(archive->unreadable[0], "an instance definition of an unexpected class");
    EXPECT_EQ(archive->unreadable[1].rfind(
                  "an instance definition this reader lost its place in: parsing error: wanted 80 "
                  "bytes at ",
                  0),
              0u)
        << archive->unreadable[1];
}

TEST(Archive3dm, PropertiesAndSettings) {
    Bytes application;
    // Three strings are stored and only the first is expected as the application.
    application.u8(0x10).str("first").str("second").str("");
    Bytes notes;
    notes.u8(0x10).u32(0).str("a note");
    Bytes props;
    props.chunk(0x20008024, application).chunk(0x20008022, notes).u32(0xFFFFFFFF).i64(0);
    // The version chunk lies behind the end mark and must still be found, so reading this table
    // may not stop at the mark.
    props.short_chunk(0xA0000026, 0x12345678);
    Bytes properties;
    properties.chunk(kProperties, props);
    Bytes units;
    units.u32(100).u32(12);
    Bytes set;
    set.chunk(0x20008031, units);
    Bytes settings;
    settings.chunk(kSettings, set);
    auto archive = open({properties, settings});
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->application, "first");
    EXPECT_EQ(archive->notes, "a note");
    EXPECT_EQ(archive->opennurbs_version, 0x12345678u);
    EXPECT_EQ(archive->unit_system.code, 12u);  // angstroms
    EXPECT_EQ(archive->unit_system.stored, 12u);

    // Versions 99 and 200 are refused whereas 100 to 102 are read, so unit code 4 must be ignored
    // and the code left at 0.
    for (const std::uint32_t version : {99u, 200u}) {
        Bytes u;
        u.u32(version).u32(4);
        Bytes s;
        s.chunk(0x20008031, u);
        Bytes t;
        t.chunk(kSettings, s);
        EXPECT_EQ(open({t})->unit_system.code, 0u);
    }

    // A code the format does not define is kept apart; custom units take the metres per unit
    // that version 102 stores after the tolerances and display settings.
    const auto settings_of = [&](std::uint32_t version, std::uint32_t code, bool scale) {
        Bytes u;
        // Three tolerances of 8 bytes and two display settings of 4 put 32 bytes between the code
        // and the scale.
        u.u32(version).u32(code).zeros(3 * 8 + 2 * 4);
        if (scale) u.raw({0, 0, 0, 0, 0, 0, 0xE0, 0x3F}).str("half");  // 0.5
        Bytes s;
        s.chunk(0x20008031, u);
        Bytes t;
        t.chunk(kSettings, s);
        return open({t})->unit_system;
    };
    // The code becomes the marker for other units, while stored keeps the 40 that the archive
    // holds.
    EXPECT_EQ(settings_of(100, 40, false).code, kOtherLengthUnit3dm);
    EXPECT_EQ(settings_of(100, 40, false).stored, 40u);
    EXPECT_EQ(settings_of(102, 255, true).code, 255u);
    // Code 11 means custom units, the case where the scale matters. Without a scale, whether from
    // an older version or a cut record, the value stays 0 and the archive still opens.
    EXPECT_EQ(settings_of(102, 11, true).custom_metres, 0.5);
    EXPECT_EQ(settings_of(101, 11, true).custom_metres, 0.0);   // written before the field
    EXPECT_EQ(settings_of(102, 11, false).custom_metres, 0.0);  // cut before it
}

TEST(Archive3dm, TopLevel) {
    // A header alone is an empty archive; a version-1 archive says why it is empty.
    auto bare = open_3dm_archive(testing::header().b);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->version, 60u);
    // This archive has no end-of-file chunk either, yet nothing is reported; the message about a
    // missing mark is expected further down, where a table came before the end.
    EXPECT_TRUE(bare->unreadable.empty());
    // The version field is eight characters wide and padded on the left, so the spaces must be
    // kept when the number changes.
    auto v1 = open({}, "       1");
    ASSERT_TRUE(v1);
    ASSERT_EQ(v1->unreadable.size(), 1u);
    EXPECT_EQ(v1->unreadable[0],
              "this is a version 1 archive, whose objects are not kept in tables; none were read");
    // Chunks after the end of the file are not looked at; a top-level chunk running past the
    // file is read up to its end, and a file cut between tables says so.
    Bytes file = testing::header();
    file.short_chunk(0x00007FFF, 0).raw(table(kLayers, {layer("late", 0)}).b);
    EXPECT_TRUE(open_3dm_archive(file.b)->layers.empty());
    Bytes overrun = testing::header();
    // The table claims 100 bytes and 10 follow; both numbers return in the message.
    overrun.u32(0x10000011).i64(100).zeros(10);
    const auto cut = open_3dm_archive(overrun.b);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->unreadable.front(),
              "the file ends 10 bytes into its layers table, which claims 100; the rest of the "
              "file is missing");
    Bytes between = testing::header();
    between.raw(table(kLayers, {layer("kept", 0)}).b);
    const auto short_file = open_3dm_archive(between.b);
    ASSERT_TRUE(short_file);
    ASSERT_EQ(short_file->layers.size(), 1u);
    EXPECT_EQ(short_file->unreadable,
              (std::vector<std::string>{
                  "the file ends before its end-of-file mark; the rest of the file is missing"}));
}

TEST(Archive3dm, LayerCyclesAreBroken) {
    std::vector<Layer3dm> layers(4);
    // Ids start at 1 because a zero parent id stands for no parent; a layer with id 0 could not be
    // named as one.
    for (std::uint32_t k = 0; k < 4; ++k) layers[k].id.data1 = k + 1;
    layers[0].name = "a";
    layers[1].parent_id.data1 = 3;  // 2 -> 3 -> 2
    layers[2].parent_id.data1 = 2;
    layers[3].parent_id.data1 = 4;   // its own parent
    layers[0].parent_id.data1 = 99;  // a missing parent is left alone
    std::vector<std::string> warnings;
    break_layer_cycles(layers, warnings);
    // One warning for the loop of two and one for the layer that is its own parent; the missing
    // parent gives none.
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(layers[0].parent_id.data1, 99u);
    // Together these two lines demand that exactly one link of the pair is cut, without fixing
    // which.
    EXPECT_TRUE(layers[1].parent_id == Uuid3dm{} || layers[2].parent_id == Uuid3dm{});
    EXPECT_FALSE(layers[1].parent_id == Uuid3dm{} && layers[2].parent_id == Uuid3dm{});
    EXPECT_EQ(layers[3].parent_id, Uuid3dm{});
}

// Every archive of the corpus opens, or fails with the reader's own message; listed per file.
TEST(Archive3dm, Corpus) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const std::filesystem::path dir = root ? std::filesystem::path(root) / "3dm" : "";
    if (!root || !std::filesystem::is_directory(dir))
        GTEST_SKIP() << "the corpus's 3dm folder is absent";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".3dm") files.push_back(e.path());
    // Directory iteration has no defined order, so sorting keeps the printed listing the same from
    // run to run.
    std::sort(files.begin(), files.end());
    // An absent folder skips the test, but a folder without a single archive fails it.
    ASSERT_FALSE(files.empty());
    std::size_t opened = 0;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const auto archive = open_3dm_archive(bytes);
        const std::string name = std::filesystem::relative(path, dir).string();
        // Both outcomes pass: a file that does not open has its error printed and is left out of
        // the final count.
        if (archive) {
            ++opened;
            // Indexed by the numeric value of the geometry kind, so it must be longer than the
            // highest value. The listing below picks entries by number and leaves out 6 and 8;
            // reordering the kinds would mislabel it.
            std::size_t kinds[10] = {};
            std::size_t triangles = 0;
            for (const Object3dm& o : archive->objects) {
                ++kinds[static_cast<int>(geometry_kind(o.geometry))];
                if (const auto* mesh = std::get_if<Mesh>(&o.geometry))
                    triangles += mesh->indices.size() / 3;
            }
            std::printf(
                "%s: version %u, %zu layers, %zu groups, %zu definitions, %zu objects (%zu meshes "
                "of %zu triangles, %zu points, %zu clouds, %zu curves, %zu breps, %zu "
                "extrusions, %zu references, %zu unsupported), %zu unreadable\n",
                name.c_str(), archive->version, archive->layers.size(), archive->groups.size(),
                archive->instance_definitions.size(), archive->objects.size(), kinds[0], triangles,
                kinds[1], kinds[2], kinds[3], kinds[4], kinds[5], kinds[7], kinds[9],
                archive->unreadable.size());
            for (const std::string& text : archive->unreadable)
                std::printf("    %s\n", text.c_str());
        } else {
            std::printf("%s: %s\n", name.c_str(), core_error_display(archive.error()).c_str());
        }
    }
    std::printf("%zu of %zu opened\n", opened, files.size());
}

}  // namespace
}  // namespace quillmont::rhino3dm
