/*
 * Builds packed buffers byte by byte, reads them back through a cursor and checks either the bytes
 * or the exact error text. A buffer is a u32 CRC, a u8 method (0 stored, 1 deflated) and then the
 * raw bytes or a chunk holding a zlib stream. The unpacked size is not in those bytes: the caller
 * passes it to read, so one buffer can be tried with several sizes. Expected CRCs and streams come
 * from calling zlib directly.
 */
#include "quillmont-rhino3dm/archive/packed_buffer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "archive_builder.hpp"

namespace quillmont::rhino3dm {
namespace {

using testing::Bytes;
using testing::message;

std::uint32_t crc_of(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// compressBound gives the worst-case length and compress overwrites size with the real one;
// without the resize, unused bytes would trail the stream.
std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
    out.resize(size);
    return out;
}

Read3dm<std::vector<std::uint8_t>> read(const Bytes& b, std::uint64_t size) {
    Cursor3dm c{b.b, 0, b.b.size(), 60};
    return c.read_packed_buffer(size);
}

const std::vector<std::uint8_t> kPayload = [] {
    std::vector<std::uint8_t> v(1000);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<std::uint8_t>(k * 7 % 13);
    return v;
}();

TEST(PackedBuffer3dm, StoredAndDeflated) {
    Bytes stored;
    stored.u32(crc_of(kPayload)).u8(0).raw(kPayload);
    EXPECT_EQ(*read(stored, kPayload.size()), kPayload);

    Bytes stream;
    stream.raw(deflated(kPayload));
    Bytes packed;
    // The CRC covers the 1000 unpacked bytes, not the stream, so it is the same value as in the
    // stored form.
    packed.u32(crc_of(kPayload)).u8(1).chunk(0x20000001, stream);
    EXPECT_EQ(*read(packed, kPayload.size()), kPayload);

    // With the CRC bit the stream chunk's last 4 bytes are not stream.
    Bytes with_crc = stream;
    with_crc.u32(0xDEADBEEF);
    Bytes crc_chunk;
    crc_chunk.u32(crc_of(kPayload)).u8(1).chunk(0x20008001, with_crc);
    EXPECT_EQ(*read(crc_chunk, kPayload.size()), kPayload);

    // Size 0 consumes nothing.
    Cursor3dm c{stored.b, 0, stored.b.size(), 60};
    EXPECT_TRUE(c.read_packed_buffer(0)->empty());
    EXPECT_EQ(c.pos, 0u);
}

TEST(PackedBuffer3dm, Refusals) {
    Bytes wrong_crc;
    wrong_crc.u32(crc_of(kPayload) ^ 1).u8(0).raw(kPayload);
    EXPECT_EQ(message(read(wrong_crc, kPayload.size()).error()),
              fmt::format("a buffer of 1000 bytes checks as {:08X} but was written as {:08X}",
                          crc_of(kPayload), crc_of(kPayload) ^ 1));

    Bytes no_stream;
    // These 5 bytes are the CRC and the method, so the cursor is at its end where the stream chunk
    // should begin.
    no_stream.u32(0).u8(1);
    EXPECT_EQ(message(read(no_stream, 10).error()), "a packed buffer ends before its stream");

    Bytes method2;
    method2.u32(0).u8(2);
    EXPECT_EQ(message(read(method2, 10).error()), "2 is not a way of packing a buffer");

    Bytes stream;
    stream.raw(deflated(kPayload));
    Bytes packed;
    packed.u32(crc_of(kPayload)).u8(1).chunk(0x20000001, stream);
    // The stream holds 1000 bytes. Asked for 1001, inflating finishes one byte short; asked for
    // 999, the output is full while a byte is still to come, which is a different error.
    EXPECT_EQ(message(read(packed, 1001).error()),
              "a packed buffer unpacked to 1000 bytes rather than 1001");
    EXPECT_EQ(message(read(packed, 999).error()),
              "a packed buffer of 999 bytes would not unpack: HasMoreOutput");

    Bytes cut_stream;
    // A zlib stream ends in a 4-byte Adler-32, so cutting 6 bytes also takes 2 bytes of deflate
    // data and inflating runs dry. The CRC of 0 is never reached.
    cut_stream.raw(std::vector<std::uint8_t>(stream.b.begin(), stream.b.end() - 6));
    Bytes cut;
    cut.u32(0).u8(1).chunk(0x20000001, cut_stream);
    EXPECT_EQ(message(read(cut, 1000).error()),
              "a packed buffer of 1000 bytes would not unpack: NeedsMoreInput");

    Bytes bad_adler = stream;
    // The last byte belongs to the Adler-32, so the data still inflates in full and just the
    // checksum disagrees.
    bad_adler.b.back() ^= 1;
    Bytes adler;
    adler.u32(0).u8(1).chunk(0x20000001, bad_adler);
    EXPECT_EQ(message(read(adler, 1000).error()),
              "a packed buffer of 1000 bytes would not unpack: Adler32Mismatch");
}

// A stated size no stream of that length can reach is refused before anything is allocated:
// under the sanitizer an attempt at 2^40 bytes would abort the test.
TEST(PackedBuffer3dm, SizeAboveTheInflateBoundIsRefused) {
    Bytes stream;
    stream.raw(deflated(kPayload));
    Bytes packed;
    packed.u32(0).u8(1).chunk(0x20000001, stream);
    const std::uint64_t huge = std::uint64_t{1} << 40;
    EXPECT_EQ(message(read(packed, huge).error()),
              fmt::format("a packed buffer of {} bytes cannot come from a stream of {} bytes", huge,
                          stream.b.size()));
    // A stored buffer bigger than its chunk fails on the bounds, also without allocating.
    Bytes stored;
    stored.u32(0).u8(0).zeros(10);
    EXPECT_EQ(message(read(stored, huge).error()),
              fmt::format("wanted {} bytes at 5 but only 10 are left in this chunk", huge));
    // The bound itself holds for the densest stream zlib makes.
    const std::vector<std::uint8_t> zeros(1 << 20, 0);
    // A bound below this 1 MiB of zeros would make the reader refuse valid, highly compressible
    // buffers.
    EXPECT_LE(zeros.size(), inflate_bound(deflated(zeros).size()));
}

}  // namespace
}  // namespace quillmont::rhino3dm
