/*
 * Assembles object records byte by byte and checks how they are turned into meshes, points,
 * curves, clouds, text, attributes and user text. Most geometry goes through `read_3dm_object`,
 * which picks a reader by class id and has three outcomes the tests keep apart: a geometry, an
 * `Unsupported3dm` with its reason, or an error. The table test then wraps such records in chunks
 * to show that an error in one object stays with that object. The builders write fields in the
 * order the readers consume them, so adding or dropping a field shifts everything after it.
 * Expected messages often contain byte offsets that follow from that layout.
 */
#include "quillmont-rhino3dm/archive/objects.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <limits>

#include "archive_builder.hpp"
#include "quillmont-rhino3dm/archive/class_ids.hpp"

namespace quillmont::rhino3dm {
namespace {

using testing::Bytes;
using testing::message;

Cursor3dm over(const Bytes& b, std::uint32_t version = 60) {
    return Cursor3dm{b.b, 0, b.b.size(), version};
}

Bytes f32s(std::initializer_list<float> values) {
    Bytes b;
    for (const float f : values) {
        // The bit pattern is copied out so that the float goes through the same little-endian
        // integer writer as the other fields; a numeric cast would store 1.0 as the integer 1.
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        b.u32(bits);
    }
    return b;
}

const Uuid3dm kMeshClass{
    0x4ED7D4E4, 0xE947, 0x11D3, {0xBF, 0xE5, 0x00, 0x10, 0x83, 0x01, 0x22, 0xF0}};
const Uuid3dm kPointClass{
    0xC3101A1D, 0xF157, 0x11D3, {0xBF, 0xE7, 0x00, 0x10, 0x83, 0x01, 0x22, 0xF0}};

// A version-1 mesh of four vertices and the given faces (index width 4).
Bytes mesh_v1(const std::vector<std::array<std::int32_t, 4>>& faces, bool normals) {
    Bytes b;
    // The high half of the first byte is the major version, so 0x10 is 1.0. With the two counts it
    // takes 9 bytes, which puts the 144-byte block at offset 9.
    b.u8(0x10).u32(4).u32(static_cast<std::uint32_t>(faces.size())).zeros(144).u32(0);
    b.zeros(5);  // no optional blocks
    b.u32(4);
    for (const auto& f : faces)
        for (const std::int32_t i : f) b.u32(static_cast<std::uint32_t>(i));
    // The corners of a unit square in the plane z = 0, listed anticlockwise as seen from +z, so a
    // normal worked out from the faces points along +z.
    b.u32(4).raw(f32s({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}).b);
    if (normals) {
        b.u32(4).raw(f32s({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}).b);
    } else {
        b.u32(0);
    }
    b.u32(0);
    return b;
}

TEST(Mesh3dm, FacesBecomeTriangles) {
    // The first face is a real quad and splits along its 0-2 diagonal into 0,1,2 and 0,2,3. The
    // second repeats its last index, which marks a triangle, and gives 0,1,2 alone. The other two
    // are dropped whole, since -1 and 4 lie outside the vertices 0 to 3, and the mesh is still
    // read.
    const Bytes quad = mesh_v1({{0, 1, 2, 3}, {0, 1, 2, 2}, {-1, 1, 2, 2}, {0, 1, 4, 4}}, false);
    auto geometry = read_3dm_object(kMeshClass, over(quad), 0);
    ASSERT_TRUE(geometry) << message(geometry.error());
    const Mesh& mesh = std::get<Mesh>(*geometry);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 1, 2}));
    // The record stores no normals, yet the mesh comes back with one for each vertex, taken from
    // the faces; uvs are likewise filled in to match the vertex count.
    ASSERT_EQ(mesh.normals.size(), 4u);
    EXPECT_NEAR(mesh.normals[0].z, 1.0, 1e-12);
    ASSERT_EQ(mesh.uvs.size(), 4u);
    EXPECT_EQ(mesh.uvs[2].x, 0.0);
}

TEST(Mesh3dm, Refusals) {
    Bytes width3;
    // There are no faces to read at this width, but it is refused all the same, before the face
    // count matters.
    width3.u8(0x10).u32(0).u32(0).zeros(144).u32(0).zeros(5).u32(3);
    EXPECT_EQ(message(read_3dm_object(kMeshClass, over(width3), 0).error()),
              "3 is not a width a face index is written at");
    Bytes v2;
    v2.u8(0x20);
    EXPECT_EQ(message(read_3dm_object(kMeshClass, over(v2), 0).error()),
              "a mesh written as version 2 is not one this reads");
    Bytes short_header;
    // 0x31 is major version 3, which is read, so the failure comes from the 144-byte block: it
    // starts at 1 + 4 + 4 = 9 and finds 10 bytes.
    short_header.u8(0x31).u32(0).u32(0).zeros(10);
    EXPECT_EQ(message(read_3dm_object(kMeshClass, over(short_header), 0).error()),
              "wanted 144 bytes at 9 but only 10 are left in this chunk");
    // A packed vertex array of the wrong size, and a count whose byte size passes 32 bits.
    Bytes packed;
    // Ten vertices of three 4-byte floats need 10 * 3 * 4 = 120 bytes, so the stored size of 100
    // is refused before any unpacking.
    packed.u8(0x30).u32(10).u32(0).zeros(144).u32(0).zeros(5).u32(4).u32(100);
    EXPECT_EQ(message(read_3dm_object(kMeshClass, over(packed), 0).error()),
              "a packed array of 10 by 3 floats should be 120 bytes, not 100");
    Bytes huge;
    // 2147483647 * 12 is 25769803764, which is 12 short of six times 2^32. Cut to 32 bits it is
    // 0xFFFFFFF4, exactly the size stored here, so a check done in 32-bit arithmetic would match
    // and let the array through. The product has to be worked out in 64 bits.
    huge.u8(0x30).u32(0x7FFFFFFF).u32(0).zeros(144).u32(0).zeros(5).u32(4).u32(0xFFFFFFF4);
    EXPECT_EQ(message(read_3dm_object(kMeshClass, over(huge), 0).error()),
              "a packed array of 2147483647 by 3 floats should be 25769803764 bytes, not -12");
}

TEST(Mesh3dm, PackedArrays) {
    const std::vector<float> xyz{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::size_t bytes = xyz.size() * 4;
    std::vector<std::uint8_t> raw(bytes);
    std::memcpy(raw.data(), xyz.data(), bytes);
    // `size` goes in as the room available and comes out as the length written. The buffer must be
    // cut to that length afterwards, or the unused tail would be stored in the chunk as part of
    // the stream.
    uLongf size = compressBound(static_cast<uLong>(bytes));
    std::vector<std::uint8_t> z(size);
    ASSERT_EQ(compress(z.data(), &size, raw.data(), static_cast<uLong>(bytes)), Z_OK);
    z.resize(size);
    Bytes stream;
    stream.raw(z);
    Bytes b;
    // A face index width of 1 stores each index as a single byte; the repeated 2 makes the one
    // face a triangle.
    b.u8(0x30).u32(3).u32(1).zeros(144).u32(0).zeros(5).u32(1).u8(0).u8(1).u8(2).u8(2);
    // A packed array is its unpacked size, the CRC of the unpacked bytes, a method byte and the
    // data. Method 1 puts a zlib stream in a chunk of its own, so both the size and the CRC
    // describe what inflating must yield, not what is stored.
    b.u32(static_cast<std::uint32_t>(bytes))
        .u32(static_cast<std::uint32_t>(crc32(0, raw.data(), static_cast<uInt>(bytes))))
        .u8(1)
        .chunk(0x20000001, stream);
    // Zero sizes stand for arrays without data and carry no CRC, method or chunk after them.
    b.u32(0).u32(0).u32(0).u32(0);
    auto geometry = read_3dm_object(kMeshClass, over(b), 0);
    ASSERT_TRUE(geometry) << message(geometry.error());
    const Mesh& mesh = std::get<Mesh>(*geometry);
    ASSERT_EQ(mesh.positions.size(), 3u);
    EXPECT_EQ(mesh.positions[1].x, 1.0);
    EXPECT_EQ(mesh.indices.size(), 3u);
}

TEST(Object3dm, PointsAndRefusedClasses) {
    // Even the version byte is missing, so a known class fails with an error at offset 0. The same
    // empty content under an unknown id is no error, because no reader is chosen for it.
    Bytes empty;
    EXPECT_EQ(message(read_3dm_object(kPointClass, over(empty), 0).error()),
              "wanted 1 bytes at 0 but only 0 are left in this chunk");
    Uuid3dm near_point = kPointClass;
    // One bit changed in the last byte is enough to make the class unknown: ids are matched over
    // all their bytes, not by a prefix.
    near_point.data4[7] ^= 1;
    auto other = read_3dm_object(near_point, over(empty), 0);
    EXPECT_STREQ(std::get<Unsupported3dm>(*other).reason, "something this reader does not know");
    const Uuid3dm cloud{
        0x2488F347, 0xF8FA, 0x11D3, {0xBF, 0xEC, 0x00, 0x10, 0x83, 0x01, 0x22, 0xF0}};
    Bytes negative;
    negative.u8(0x10).u32(0xFFFFFFFF);
    EXPECT_EQ(message(read_3dm_object(cloud, over(negative), 0).error()),
              "-1 is not a count, reading a point cloud");
    const Uuid3dm instance{
        0xF9CFB638, 0xB9D4, 0x4340, {0x87, 0xE3, 0xC5, 0x6E, 0x78, 0x65, 0xD9, 0x6A}};
    Bytes v2;
    // An unread major version of this class gives `Unsupported3dm`, where a mesh of version 2
    // gives an error.
    v2.u8(0x20);
    EXPECT_STREQ(std::get<Unsupported3dm>(*read_3dm_object(instance, over(v2), 0)).reason,
                 "instance");
}

// Warnings name a class by its name where the reader knows it, by its id alone otherwise.
TEST(Object3dm, ClassTexts) {
    EXPECT_EQ(class_text_3dm(kTextDot), "ON_TextDot 74198302-CDF4-4F95-9609-6D684F22AB37");
    EXPECT_EQ(class_text_3dm(kNurbsCurveClassToo),
              "ON_NurbsCurve 5EAF1119-0B51-11D4-BFFE-0010830122F0");
    Uuid3dm unknown = kTextDot;
    // Flipping the lowest bit turns 74198302 into 74198303, which no known class has.
    unknown.data1 ^= 1;
    EXPECT_EQ(class_text_3dm(unknown), "74198303-CDF4-4F95-9609-6D684F22AB37");
}

// Points that are not finite reach no view: a point or a curve is refused saying so, a cloud
// loses them and counts them.
TEST(Object3dm, NonFinitePointsAreDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Bytes point;
    point.u8(0x10);
    for (const double v : {1.0, nan, 3.0}) {
        // A NaN must keep its bits on the way into the record, so the double is copied into an
        // integer of the same size and not converted.
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        point.i64(static_cast<std::int64_t>(bits));
    }
    auto read = read_3dm_object(kPoint, over(point), 0);
    ASSERT_TRUE(read) << message(read.error());
    // The geometry is replaced in place by an `Unsupported3dm`, and the count stays 0 because only
    // points taken out of a cloud are counted. A caller therefore has to look at the geometry as
    // well as the count to learn that something was lost.
    EXPECT_EQ(drop_3dm_non_finite_points(*read), 0u);
    EXPECT_STREQ(std::get<Unsupported3dm>(*read).reason,
                 "a point whose coordinates are not finite");

    Geometry3dm cloud = PointCloud3dm{{{0, 0, 0}, {1, nan, 0}, {2, 0, 0}}};
    EXPECT_EQ(drop_3dm_non_finite_points(cloud), 1u);
    EXPECT_EQ(std::get<PointCloud3dm>(cloud).points.size(), 2u);

    BezierSegment segment{{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{2, 0, 0}, Vec3{3, 0, 0}},
                          {1.0, 1.0, 1.0, 1.0}};
    Geometry3dm finite = CurveGeometry3dm{{{0, 0, 0}, {3, 0, 0}}, {segment}};
    EXPECT_EQ(drop_3dm_non_finite_points(finite), 0u);
    EXPECT_TRUE(std::holds_alternative<CurveGeometry3dm>(finite));
    // The control points and the polyline are still finite here; one infinite weight is enough to
    // refuse the whole curve, since the weights scale its points.
    segment.weights[2] = std::numeric_limits<double>::infinity();
    Geometry3dm curve = CurveGeometry3dm{{{0, 0, 0}, {3, 0, 0}}, {segment}};
    drop_3dm_non_finite_points(curve);
    EXPECT_STREQ(std::get<Unsupported3dm>(curve).reason, "a curve whose points are not finite");
}

TEST(Attributes3dm, Items) {
    Bytes v2;
    // Major version 2: a 16-byte id whose first byte 7 becomes `data1` = 7, then the layer index,
    // then a run of items. Each item is a tag byte and a value whose size depends on the tag, with
    // no length stored, so a value read at the wrong size would throw off every item after it.
    v2.u8(0x20).u8(7).zeros(15).u32(3);
    v2.u8(1).str("named").u8(11).u8(0).u8(12).u8(1).u8(13).u8(7).u8(6).u32(0x0030201A);
    // Tag 18 holds a count and then that many group indices. The lone 0 tag ends the run, so the
    // second name must not replace "named".
    v2.u8(18).u32(2).u32(4).u32(5).u8(9).u8(0).u8(0).u8(1).str("after the end");
    auto a = read_3dm_attributes(over(v2), 60);
    ASSERT_TRUE(a) << message(a.error());
    EXPECT_EQ(a->id.data1, 7u);
    EXPECT_EQ(a->layer_index, 3);
    EXPECT_EQ(a->name, "named");
    EXPECT_FALSE(a->visible);
    EXPECT_FALSE(a->locked);
    EXPECT_EQ(a->color_source, 0);
    // 0x0030201A is stored low byte first as 1A 20 30 00, which gives red, green and blue in that
    // order.
    EXPECT_EQ(a->color, (Color3dm{0x1A, 0x20, 0x30, 255}));
    EXPECT_EQ(a->groups, (std::vector<std::int32_t>{4, 5}));
    // Version 4 archives know only the first layout.
    EXPECT_EQ(read_3dm_attributes(over(v2), 4)->layer_index, 0);
    Bytes bad_groups;
    bad_groups.u8(0x20).zeros(16).u32(0).u8(18).u32(0xFFFFFFFF);
    EXPECT_EQ(message(read_3dm_attributes(over(bad_groups), 60).error()),
              "-1 is not a count, reading an object's groups");
}

TEST(UserText3dm, EntriesOfTheUserTextClass) {
    // These are the bytes as they lie in the file, with the first three fields of the id low byte
    // first, so the id begins CE28DE29 when written as text.
    const std::vector<std::uint8_t> user_text_class{0x29, 0xDE, 0x28, 0xCE, 0xC5, 0xF4, 0xAA, 0x4F,
                                                    0xA5, 0x0A, 0xC3, 0xA6, 0x84, 0x9B, 0x63, 0x29};
    // Nests the chunks as the reader expects them: a user data chunk holds a header with the class
    // id and a body, the body holds the list, and the list holds one chunk for each entry.
    // `promised` is the count stored in the list and `written` the number of entries that really
    // follow, so the two can be made to disagree.
    const auto user_data = [&](const std::vector<std::uint8_t>& klass, int promised, int written) {
        Bytes header;
        header.raw(klass);
        Bytes list;
        list.u32(1).u32(0).u32(static_cast<std::uint32_t>(promised));
        for (int k = 0; k < written; ++k) {
            Bytes entry;
            entry.u32(1).u32(0).str("key" + std::to_string(k)).str("value");
            list.chunk(0x40008000, entry);
        }
        Bytes body;
        body.chunk(0x40008000, list);
        Bytes content;
        content.u8(0).chunk(0x0002FFF9, header).chunk(0x40008000, body);
        Bytes out;
        out.chunk(0x00027FFD, content);
        return out;
    };
    // The first block has another class and must be passed over, or its entry would make three.
    // The second promises 3 entries and holds 2, and the two present are returned rather than
    // refused.
    Bytes all;
    all.raw(user_data(std::vector<std::uint8_t>(16, 1), 1, 1).b)
        .raw(user_data(user_text_class, 3, 2).b);
    auto entries = read_3dm_user_text(over(all));
    ASSERT_TRUE(entries) << message(entries.error());
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].first, "key1");
    EXPECT_EQ((*entries)[1].second, "value");
}

// One bad record is dropped with its text; the records around it keep their places.
TEST(ObjectTable3dm, ABadRecordKeepsItsNeighbours) {
    // The attributes come before the geometry inside the record.
    const auto record = [](const Bytes& geometry, const Bytes& attributes) {
        Bytes content;
        content.chunk(0x02008072, attributes)
            .raw(testing::class_record(geometry,
                                       [] {
                                           // Copied field by field because only the first three
                                           // fields are integers stored low byte first, so
                                           // C3101A1D becomes 1D 1A 10 C3 on a little-endian
                                           // machine, while the last eight bytes keep their order.
                                           std::vector<std::uint8_t> id(16);
                                           const Uuid3dm p{
                                               0xC3101A1D,
                                               0xF157,
                                               0x11D3,
                                               {0xBF, 0xE7, 0x00, 0x10, 0x83, 0x01, 0x22, 0xF0}};
                                           std::memcpy(id.data(), &p.data1, 4);
                                           std::memcpy(id.data() + 4, &p.data2, 2);
                                           std::memcpy(id.data() + 6, &p.data3, 2);
                                           std::memcpy(id.data() + 8, p.data4, 8);
                                           return id;
                                       }())
                     .b);
        Bytes out;
        out.chunk(0x20008070, content);
        return out;
    };
    Bytes point;
    point.u8(0x10).zeros(24);
    // Room for one coordinate of the three, so x reads and the wish for the 8 bytes of y fails.
    Bytes cut_point;
    cut_point.u8(0x10).zeros(8);
    const auto named = [](std::string_view name) {
        Bytes a;
        a.u8(0x20).zeros(16).u32(0).u8(1).str(name).u8(0);
        return a;
    };
    Bytes table;
    // Two bad records stand side by side between good ones, so the reader has to find the next
    // record from the chunk's end and not from where the failed read stopped.
    table.raw(record(point, named("first")).b)
        .raw(record(cut_point, named("cut")).b)
        .raw(record(cut_point, named("cut again")).b)
        .raw(record(point, named("last")).b)
        .u32(0xFFFFFFFF)
        .i64(0);
    std::vector<std::string> unreadable;
    auto objects = read_3dm_object_table(over(table), 0, unreadable);
    ASSERT_TRUE(objects) << message(objects.error());
    ASSERT_EQ(objects->size(), 2u);
    EXPECT_EQ((*objects)[0].attributes.name, "first");
    EXPECT_EQ((*objects)[1].attributes.name, "last");
    // The texts name their offsets, so the two cut records give two.
    ASSERT_EQ(unreadable.size(), 2u);
    // `rfind` with position 0 can only match at the start, so this is a prefix test. The prefix
    // stops before the offset, which depends on how deeply the builder nests the chunks.
    EXPECT_EQ(unreadable[1].rfind(
                  "ON_Point C3101A1D-F157-11D3-BFE7-0010830122F0: parsing error: wanted 8 "
                  "bytes at ",
                  0),
              0u)
        << unreadable[1];
}

}  // namespace
}  // namespace quillmont::rhino3dm

namespace quillmont::rhino3dm {
namespace {

TEST(Text3dm, RichTextToPlain) {
    // A control word takes one following space with it, so `\par World` gives a newline and then
    // "World" without a space. The font table and the group opened by `\*` vanish with their
    // contents. Only text that starts with an RTF group, leading spaces aside, is converted; other
    // text comes back untouched, trailing spaces included.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello\\par World}", "Hello\nWorld"},
        {"{\\rtf1{\\*\\generator Writer;}Text}", "Text"},
        {"{\\rtf1 A\\tab B}", "A\tB"},
        {"{\\rtf1 \\{x\\}}", "{x}"},
        {"{\\rtf1 caf\\'e9}", "caf'e9"},
        {"plain  ", "plain  "},
        {"  {\\rtf1 x}", "x"},
        {"{\\rtf1 \xC3\xA9t\xC3\xA9}", "\xC3\xA9t\xC3\xA9"},
        {"{\\rtf1 a\\~b\\-3 c}", "a~bc"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rich_text_to_plain(c.in), c.out) << c.in;
}

// A text record: the three chunks, the rich text, 152 bytes, the height, an id and a plane.
Bytes text_record(double height, bool with_content = true) {
    Bytes content;
    // Each of the nested chunks opens with the two numbers 1 and 0, and the height follows
    // directly after the 152 bytes.
    content.u32(1).u32(0).str("{\\rtf1 Hi}").zeros(152);
    std::uint64_t bits;
    std::memcpy(&bits, &height, 8);
    content.i64(static_cast<std::int64_t>(bits));
    Bytes annotation;
    annotation.u32(1).u32(0);
    // Without the content, the annotation chunk ends right after its two numbers, where the reader
    // looks for the content chunk.
    if (with_content) {
        annotation.chunk(0x40008000, content);
    } else {
        Bytes text;
        text.u32(1).u32(0).chunk(0x40008000, annotation);
        Bytes out;
        out.chunk(0x40008000, text);
        return out;
    }
    annotation.zeros(16);
    // Origin (1, 2, 3), then the x, y and z axes, three doubles each.
    const double plane[12] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const double d : plane) {
        std::memcpy(&bits, &d, 8);
        annotation.i64(static_cast<std::int64_t>(bits));
    }
    annotation.zeros(32);
    Bytes text;
    text.u32(1).u32(0).chunk(0x40008000, annotation);
    Bytes out;
    out.chunk(0x40008000, text);
    return out;
}

TEST(Text3dm, RecordHeightAndPlane) {
    const Uuid3dm kTextClass{
        0x57376349, 0x62A9, 0x4A16, {0xB4, 0x11, 0xA4, 0x6B, 0xCD, 0x54, 0x47, 0x90}};
    auto geometry = read_3dm_object(kTextClass, over(text_record(2.5)), 0);
    ASSERT_TRUE(geometry) << message(geometry.error());
    const auto& text = *std::get<TextPtr3dm>(*geometry);
    EXPECT_EQ(text.text, "Hi");
    EXPECT_EQ(text.height, 2.5);
    EXPECT_EQ(text.frame.origin.x, 1.0);
    EXPECT_EQ(text.frame.origin.z, 3.0);
    // A height that is not above zero falls back to 1.0 and the text is kept. NaN is in the list
    // because every ordered comparison with it is false, so a check written as `height <= 0` would
    // let it through.
    for (const double bad : {0.0, -1.0, std::nan("")})
        EXPECT_EQ(read_3dm_text(over(text_record(bad)))->height, 1.0);
    // A bad height is repaired, but a missing content is an error, since there is no text to show.
    const auto missing = read_3dm_text(over(text_record(1.0, false)));
    ASSERT_FALSE(missing);
    EXPECT_EQ(message(missing.error()), "a text content ends before it begins");
}

}  // namespace
}  // namespace quillmont::rhino3dm
