/*
 * Restores a large array from its stored form and checks it. Cursor3dm::read_packed_buffer reads a
 * checksum and a method byte, then copies the bytes or passes a chunk's stream to
 * unpack_3dm_buffer, which weighs the stated size against inflate_bound before allocating. Both
 * ways end in one CRC-32 over the unpacked bytes, so a nonzero size yields exactly that many
 * matching bytes or a failure text.
 */
#include "quillmont-rhino3dm/archive/packed_buffer.hpp"

#include <limits>

#include <fmt/format.h>
#include <zlib.h>

namespace quillmont::rhino3dm {

std::uint64_t inflate_bound(std::uint64_t stream_bytes) {
    // The zlib wrapper and a block header cost a few bytes more than this allows for; the
    // constant only keeps tiny streams from being refused.
    constexpr std::uint64_t kRatio = 1032;
    // Saturates instead of wrapping, since past this limit the sum below might not fit in 64 bits.
    // A stream of 10 bytes may state up to 10 * 1032 + 1024 = 11344 bytes.
    if (stream_bytes > std::numeric_limits<std::uint64_t>::max() / kRatio - 1)
        return std::numeric_limits<std::uint64_t>::max();
    return stream_bytes * kRatio + 1024;
}

namespace {

const char* status_name(int status) {
    switch (status) {
        case Z_BUF_ERROR:
            return "HasMoreOutput";
        case Z_DATA_ERROR:
            return "Failed";
        case Z_STREAM_ERROR:
            return "BadParam";
        default:
            return "Failed";
    }
}

}  // namespace

Read3dm<std::vector<std::uint8_t>> unpack_3dm_buffer(std::span<const std::uint8_t> stream,
                                                     std::uint64_t size) {
    if (size > inflate_bound(stream.size()))
        return parse_failure(
            fmt::format("a packed buffer of {} bytes cannot come from a stream of {} bytes", size,
                        stream.size()));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return parse_failure("the inflater could not start");
    // zlib counts in 32 bits; a stream or buffer past 4 GiB is fed in pieces.
    std::size_t in_done = 0;
    std::size_t out_done = 0;
    int status = Z_OK;
    bool adler_bad = false;
    while (true) {
        const std::size_t in_piece = std::min<std::size_t>(stream.size() - in_done, 1u << 30);
        const std::size_t out_piece = std::min<std::size_t>(out.size() - out_done, 1u << 30);
        z.next_in = const_cast<Bytef*>(stream.data() + in_done);
        z.avail_in = static_cast<uInt>(in_piece);
        z.next_out = out.data() + out_done;
        z.avail_out = static_cast<uInt>(out_piece);
        status = inflate(&z, Z_NO_FLUSH);
        in_done += in_piece - z.avail_in;
        out_done += out_piece - z.avail_out;
        if (status == Z_STREAM_END) break;
        // Z_DATA_ERROR covers broken deflate data and a wrong trailer alike; only zlib's message
        // tells the checksum case apart.
        if (status == Z_DATA_ERROR && z.msg && std::string_view(z.msg) == "incorrect data check")
            adler_bad = true;
        if (status != Z_OK) break;
        // The totals decide here, not avail_in or avail_out: a used-up piece may just mean that
        // the next one is due.
        const bool out_full = out_done == out.size();
        const bool in_empty = in_done == stream.size();
        if (out_full || in_empty) {
            // Out of room with input left: the stream holds more than stated. Out of input
            // with the stream unfinished: it was cut short.
            if (out_full && !in_empty) {
                status = Z_BUF_ERROR;
            } else if (out_full) {
                // All input and all room used: one more call tells a finished stream (which
                // also checks the trailer) from one that wants to write more.
                std::uint8_t probe = 0;
                z.next_out = &probe;
                z.avail_out = 1;
                status = inflate(&z, Z_FINISH);
                if (status == Z_STREAM_END) break;
                // A byte written to the probe means the stream exceeds the stated size. Otherwise
                // it wants more input, marked by Z_NEED_DICT + 100, a value outside zlib's own
                // codes that the choice of name below looks for.
                status = z.avail_out == 0 ? Z_BUF_ERROR : Z_NEED_DICT + 100;
            } else {
                status = Z_NEED_DICT + 100;
            }
            break;
        }
    }
    // Every break of the loop comes through here, so failures inside it set status rather than
    // return; a return would leak the inflater's state.
    inflateEnd(&z);
    if (status == Z_STREAM_END) {
        // The buffer was zero-filled at full size, so a stream ending after 60 of 100 bytes would
        // otherwise pass off 40 zeros as data.
        if (out_done != out.size())
            return parse_failure(
                fmt::format("a packed buffer unpacked to {} bytes rather than {}", out_done, size));
        return out;
    }
    const char* name = adler_bad                     ? "Adler32Mismatch"
                       : status == Z_NEED_DICT + 100 ? "NeedsMoreInput"
                                                     : status_name(status);
    return parse_failure(
        fmt::format("a packed buffer of {} bytes would not unpack: {}", size, name));
}

Read3dm<std::vector<std::uint8_t>> Cursor3dm::read_packed_buffer(std::uint64_t size) {
    // An empty buffer consumes nothing from the cursor, neither checksum nor method byte.
    if (size == 0) return std::vector<std::uint8_t>{};
    auto crc = read_u32();
    if (!crc) return tl::unexpected(crc.error());
    auto method = read_u8();
    if (!method) return tl::unexpected(method.error());
    std::vector<std::uint8_t> bytes;
    if (*method == 0) {
        // The check must succeed before pos + size is turned into an iterator. The copy leaves the
        // cursor where it was, so pos is moved by hand.
        if (auto ok = need(size); !ok) return tl::unexpected(ok.error());
        bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                     data.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += static_cast<std::size_t>(size);
    } else if (*method == 1) {
        auto chunk = read_chunk();
        if (!chunk) return tl::unexpected(chunk.error());
        if (!*chunk) return parse_failure("a packed buffer ends before its stream");
        // A chunk may state an end past this cursor's data; the clip keeps the subspan within it.
        const std::size_t stop = std::min((*chunk)->content_end, data.size());
        auto unpacked =
            unpack_3dm_buffer(data.subspan((*chunk)->start, stop - (*chunk)->start), size);
        if (!unpacked) return unpacked;
        bytes = std::move(*unpacked);
    } else {
        return parse_failure(fmt::format("{} is not a way of packing a buffer", *method));
    }
    // crc32 takes 32-bit lengths; feed it in pieces.
    uLong check = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        check = crc32(check, bytes.data() + at, static_cast<uInt>(piece));
        at += piece;
    }
    if (static_cast<std::uint32_t>(check) != *crc)
        return parse_failure(
            fmt::format("a buffer of {} bytes checks as {:08X} but was written as {:08X}", size,
                        static_cast<std::uint32_t>(check), *crc));
    return bytes;
}

}  // namespace quillmont::rhino3dm
