/*
 * Builds small byte buffers by hand and checks what the archive reading layer makes of them, from
 * the file header through chunks down to strings, colours and ids. Nearly all the buffers come
 * from the `Bytes` builder or `testing::header`, and `over` turns one into a cursor spanning it
 * from 0 to its end. Reads move the cursor on, so the order of the reads in a test must match the
 * order in which its bytes were written. Refusals are compared as whole message texts, so
 * rewording an error breaks these tests.
 */
#include "quillmont-rhino3dm/archive/cursor.hpp"

#include <gtest/gtest.h>

#include "archive_builder.hpp"

namespace quillmont::rhino3dm {
namespace {

using testing::Bytes;
using testing::message;

// The version decides how chunk headers are read, so a test of the 8-byte headers has to pass 4
// here; the default of 60 gives 12-byte headers with a 64-bit length.
Cursor3dm over(const std::vector<std::uint8_t>& bytes, std::uint32_t version = 60) {
    return Cursor3dm{bytes, 0, bytes.size(), version};
}

TEST(Header3dm, VersionTexts) {
    struct Case {
        std::string version;
        std::optional<std::uint32_t> accepted;
        std::string refusal;
    };
    // The number sits right-aligned in eight characters. Leading spaces and a plus sign are
    // accepted, and a refusal quotes the text with its padding stripped, so eight spaces are
    // quoted as nothing at all.
    const Case cases[] = {
        {"      50", 50, ""},
        {"     +60", 60, ""},
        {"       4", 4, ""},
        {"     -50", std::nullopt, "`-50` is not a version number"},
        {"    50.0", std::nullopt, "`50.0` is not a version number"},
        {"       +", std::nullopt, "`+` is not a version number"},
        {"        ", std::nullopt, "`` is not a version number"},
    };
    for (const Case& c : cases) {
        const auto bytes = testing::header(c.version).b;
        const auto read = read_3dm_header(bytes);
        if (c.accepted) {
            ASSERT_TRUE(read) << c.version;
            EXPECT_EQ(read->version, *c.accepted);
            EXPECT_EQ(read->pos, 32u);
        } else {
            ASSERT_FALSE(read) << c.version;
            EXPECT_EQ(message(read.error()), c.refusal);
        }
    }
}

TEST(Header3dm, RefusesOtherFiles) {
    auto good = testing::header().b;
    auto lower = good;
    lower[1] = 'd';
    // One byte less than a whole header is refused with the same words as a wrong signature.
    const std::vector<std::uint8_t> short_file(good.begin(), good.end() - 1);
    auto bad_utf8 = good;
    // 0xFF can't occur in UTF-8, and byte 30 lies among the version characters that end the
    // 32-byte header, so the signature still matches and only the version is at fault.
    bad_utf8[30] = 0xFF;
    for (const auto& bytes : {lower, short_file})
        EXPECT_EQ(message(read_3dm_header(bytes).error()), "this does not begin like a .3dm file");
    EXPECT_EQ(message(read_3dm_header(bad_utf8).error()), "the version in the header is not text");
}

TEST(Chunk3dm, LengthsAndValues) {
    // Version 4: 8-byte headers; 0xFFFFFFFF is unsigned for end-of-table and signed otherwise.
    Bytes v4;
    v4.u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0x20000001).u32(0xFFFFFFFF);
    Cursor3dm c = over(v4.b, 4);
    auto end_table = c.read_chunk();
    ASSERT_TRUE(end_table && *end_table);
    EXPECT_EQ((*end_table)->value, 4294967295);
    EXPECT_EQ((*end_table)->start, (*end_table)->end);
    auto negative = c.read_chunk();
    ASSERT_TRUE(negative && *negative);
    EXPECT_EQ((*negative)->value, -1);
    // Two 8-byte headers make 16: the value -1 is kept as a value and adds no content to the
    // chunk.
    EXPECT_EQ((*negative)->end, 16u);
    // At the end of the data the read succeeds with an empty optional, which is how a caller tells
    // a finished run of chunks from a damaged one.
    auto none = c.read_chunk();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    // Exactly fitting content is accepted; one byte more names the header's offset.
    Bytes fits;
    fits.zeros(4).u32(0x20000001).i64(3).zeros(3);
    Cursor3dm f = over(fits.b);
    f.pos = 4;
    ASSERT_TRUE(f.read_chunk());
    // Byte 8 is the low byte of the length, after four bytes of padding and the 4-byte typecode,
    // so the chunk now claims 4 bytes while 3 follow its header.
    fits.b[8] = 4;
    Cursor3dm g = over(fits.b);
    g.pos = 4;
    EXPECT_EQ(message(g.read_chunk().error()),
              "a 0x20000001 chunk at 4 claims 4 bytes, which runs past the 3 left in the chunk "
              "holding it");

    // The CRC bit takes 4 bytes off the content only when there are 4.
    for (const std::int64_t length : {3, 8}) {
        Bytes crc;
        crc.u32(0x20008001).i64(length).zeros(static_cast<std::size_t>(length));
        Cursor3dm k = over(crc.b);
        auto chunk = k.read_chunk();
        ASSERT_TRUE(chunk && *chunk);
        EXPECT_EQ((*chunk)->content_end - (*chunk)->start, length == 3 ? 3u : 4u);
        // The cursor lands after the whole chunk, CRC included, so the next read starts at the
        // following header even if the content was never read.
        EXPECT_EQ(k.pos, crc.b.size());
    }
}

TEST(Cursor3dm, StringsColoursAndShortReads) {
    Bytes b;
    b.u32(1).u8(0).u8(0);                          // one 0 unit: empty
    b.u32(2).u8('A').u8(0).u8(0).u8(0);            // "A" and its 0
    b.u32(1).u8('B').u8(0);                        // a final unit other than 0 stays
    // The units are 0xD83D and 0xDE00 in little-endian order: 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, four bytes in UTF-8.
    b.u32(2).u8(0x3D).u8(0xD8).u8(0x00).u8(0xDE);  // a surrogate pair: U+1F600
    b.u32(1).u8(0x00).u8(0xD8);                    // a lone surrogate
    b.u8(10).u8(20).u8(30).u8(0);
    b.u32(0xFFFFFFFF);
    b.u32(5).u8('x');
    Cursor3dm c = over(b.b);
    EXPECT_EQ(*c.read_string(), "");
    EXPECT_EQ(*c.read_string(), "A");
    EXPECT_EQ(*c.read_string(), "B");
    EXPECT_EQ(*c.read_string(), "\xF0\x9F\x98\x80");
    // A surrogate without its partner becomes U+FFFD instead of failing the string.
    EXPECT_EQ(*c.read_string(), "\xEF\xBF\xBD");
    // The fourth byte is stored as 0 here and as 255 in the next colour, yet both come back with
    // alpha 255.
    EXPECT_EQ(*c.read_color(), (Color3dm{10, 20, 30, 255}));
    EXPECT_EQ(*c.read_color(), (Color3dm{255, 255, 255, 255}));
    // Kept before the failing read, so the second cursor can be placed by it and nothing depends
    // on where a failed read leaves the first one. The count takes 4 bytes, which leaves only the
    // 'x' at `at + 4`.
    const std::size_t at = c.pos;
    EXPECT_EQ(message(c.read_string().error()),
              "a string of 5 characters does not fit in the 1 bytes left");
    Cursor3dm d = over(b.b);
    d.pos = at + 4;
    EXPECT_EQ(message(d.read_i32().error()),
              fmt::format("wanted 4 bytes at {} but only 1 are left in this chunk", at + 4));
    Bytes n;
    n.u32(0xFFFFFFFE);
    Cursor3dm e = over(n.b);
    EXPECT_EQ(message(e.read_count("an object's groups").error()),
              "-2 is not a count, reading an object's groups");
}

TEST(Cursor3dm, NamesAndIds) {
    EXPECT_EQ(name_3dm_typecode(0x10000011), "layers");
    EXPECT_EQ(name_3dm_typecode(0x1000001A), "0x1000001A");
    Uuid3dm id{0x1A, 0x2B, 0x3C, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(uuid_text(id), "0000001A-002B-003C-0102-030405060708");
    EXPECT_EQ(uuid_text(Uuid3dm{}), "00000000-0000-0000-0000-000000000000");
}

}  // namespace
}  // namespace quillmont::rhino3dm
