/*
 * Turns a triangle mesh into STL bytes, in binary form or as ASCII text when the writer carries a
 * solid name. Both forms draw their facets from one walk, for_each_facet, which resolves the
 * indices, works out the normal and hands the facet to a callback that returns false to stop. The
 * binary form walks twice, because the facet count stands ahead of the records and a sink can only
 * append. A failed sink call ends the output and comes back as a WriteError without a path.
 */
#include "quillmont-stl/stl_writer.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "quillmont/number_text.hpp"

namespace quillmont {

namespace stl_detail {

struct Facet {
    Vec3 normal;
    std::array<Vec3, 3> corners;
};

// Triangles whose three indices name vertices, read in whole triples; the rest is skipped.
template <typename F>
void for_each_facet(const Mesh& mesh, F&& f) {
    const std::size_t n = mesh.positions.size();
    for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
        const std::uint32_t a = mesh.indices[i];
        const std::uint32_t b = mesh.indices[i + 1];
        const std::uint32_t c = mesh.indices[i + 2];
        // n itself is already out of range: with four vertices the triple 0, 1, 4 is dropped
        // whole.
        if (a >= n || b >= n || c >= n) {
            continue;
        }
        Facet facet{{}, {mesh.positions[a], mesh.positions[b], mesh.positions[c]}};
        const Vec3 e1 = facet.corners[1] - facet.corners[0];
        const Vec3 e2 = facet.corners[2] - facet.corners[0];
        // The order of the edges sets the direction by the right-hand rule: corners (0,0,0),
        // (1,0,0), (0,1,0) give (0, 0, 1).
        const Vec3 cross{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const double length = std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z);
        // A collapsed triangle would divide by about zero; it keeps the zero normal it was built
        // with and is still passed on.
        if (length > 1e-30) {
            facet.normal = {cross.x / length, cross.y / length, cross.z / length};
        }
        if (!f(facet)) {
            return;
        }
    }
}

// Shifts put the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
std::array<std::uint8_t, 4> le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

std::array<std::uint8_t, 4> le_f32(double v) {
    return le32(std::bit_cast<std::uint32_t>(static_cast<float>(v)));
}

tl::expected<void, CoreError> write_binary(const Mesh& mesh, ByteSink& sink) {
    std::array<std::uint8_t, 80> header{};
    constexpr std::string_view kHeader = "quillmont-stl (binary)";
    std::memcpy(header.data(), kHeader.data(), kHeader.size());
    // Wider than the 32-bit field, so that the check below can see an overflow before a byte is
    // written.
    std::uint64_t count = 0;
    // Counting through the same walk keeps the count equal to the number of records written later;
    // skipped triples are in neither.
    for_each_facet(mesh, [&](const Facet&) {
        ++count;
        return true;
    });
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        // The count field would wrap and no reader could find the facets again.
        return tl::unexpected(write_error(std::make_error_code(std::errc::file_too_large)));
    }
    if (const auto error = sink.write_all(header)) {
        return tl::unexpected(write_error(error));
    }
    if (const auto error = sink.write_all(le32(static_cast<std::uint32_t>(count)))) {
        return tl::unexpected(write_error(error));
    }
    // One 50-byte record per write: the sink's buffer is filled without a call per value.
    std::error_code failure;
    // The loops below fill 48 bytes, 12 floats of 4; the last two stay zero as the attribute word.
    std::array<std::uint8_t, 50> record{};
    for_each_facet(mesh, [&](const Facet& facet) {
        std::size_t at = 0;
        for (const Vec3* v : {&facet.normal, &facet.corners[0], &facet.corners[1], &facet.corners[2]}) {
            for (const double c : {v->x, v->y, v->z}) {
                const auto bytes = le_f32(c);
                std::memcpy(record.data() + at, bytes.data(), 4);
                at += 4;
            }
        }
        failure = sink.write_all(record);
        return !failure;
    });
    if (failure) {
        return tl::unexpected(write_error(failure));
    }
    return {};
}

void append_vec(std::string& line, const Vec3& v) {
    append_shortest_exponent(line, v.x);
    line += ' ';
    append_shortest_exponent(line, v.y);
    line += ' ';
    append_shortest_exponent(line, v.z);
    line += '\n';
}

tl::expected<void, CoreError> write_ascii(const std::string& name, const Mesh& mesh, ByteSink& sink) {
    if (const auto error = sink.write_text("solid " + name + "\n")) {
        return tl::unexpected(write_error(error));
    }
    std::error_code failure;
    std::string line;
    for_each_facet(mesh, [&](const Facet& facet) {
        line = "  facet normal ";
        append_vec(line, facet.normal);
        // The || skips the second write when the first has failed, so failure keeps the first
        // error.
        if ((failure = sink.write_text(line)) || (failure = sink.write_text("    outer loop\n"))) {
            return false;
        }
        for (const Vec3& corner : facet.corners) {
            line = "      vertex ";
            append_vec(line, corner);
            if ((failure = sink.write_text(line))) {
                return false;
            }
        }
        failure = sink.write_text("    endloop\n");
        if (!failure) {
            failure = sink.write_text("  endfacet\n");
        }
        return !failure;
    });
    if (failure) {
        return tl::unexpected(write_error(failure));
    }
    if (const auto error = sink.write_text("endsolid " + name + "\n")) {
        return tl::unexpected(write_error(error));
    }
    return {};
}

}  // namespace stl_detail

tl::expected<void, CoreError> StlWriter::write_mesh(const Mesh& mesh, ByteSink& sink) const {
    return write_mesh_stl(*this, mesh, sink);
}

tl::expected<void, CoreError> write_mesh_stl(const StlWriter& writer, const Mesh& mesh,
                                             ByteSink& sink) {
    // Tests presence, not content: an empty name still gives ASCII.
    if (writer.solid_name()) {
        return stl_detail::write_ascii(*writer.solid_name(), mesh, sink);
    }
    return stl_detail::write_binary(mesh, sink);
}

}  // namespace quillmont
