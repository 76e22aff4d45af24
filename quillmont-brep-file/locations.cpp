/*
 * Turns location records into a table of plain Transforms, in the order they are read. A record is
 * either a matrix given outright or a chain of powers of records already in the table, so each one
 * is resolved before the next is read. The first error ends the whole read and no partial table is
 * returned.
 */
#include "quillmont-brep-file/locations.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "quillmont-brep-file/read_try.hpp"

namespace quillmont::brep_file {

namespace {

// factor^power · product, for power ≥ 0.
Transform multiply_power(Transform product, const Transform& factor, std::uint64_t power) {
    if (power <= kPlainPowerLimit) {
        for (std::uint64_t i = 0; i < power; ++i) product = compose_transforms(factor, product);
        return product;
    }
    Transform result = Transform::identity();
    Transform square = factor;
    // Walks the bits of the power: 70 is 64 + 4 + 2, so the result gathers factor^2, factor^4 and
    // factor^64. Powers of one factor commute, so the order they are gathered in does not matter.
    for (std::uint64_t p = power; p != 0; p >>= 1) {
        if (p & 1u) result = compose_transforms(result, square);
        if (p > 1) square = compose_transforms(square, square);
    }
    return compose_transforms(result, product);
}

ReadResult<Transform> read_matrix(TokenCursor& cursor) {
    double m[12];
    for (double& value : m) {
        QM_TRY_REAL(v, cursor, "a location");
        value = v;
    }
    // The numbers come row by row, four to a row, while a Transform is built from columns: m[3],
    // m[7] and m[11] are the translation.
    return Transform{
        {m[0], m[4], m[8]}, {m[1], m[5], m[9]}, {m[2], m[6], m[10]}, {m[3], m[7], m[11]}};
}

// "2 k1 e1 k2 e2 ... 0" stands for L(kn)^en · ... · L(k1)^e1: a point is moved by the first
// factor first, as the files' writer means it (their placements agree with it, and not with the
// other order, wherever two factors do not commute).
ReadResult<Transform> read_product(TokenCursor& cursor, const std::vector<Transform>& table,
                                   TokenLine line) {
    Transform product = Transform::identity();
    while (true) {
        QM_TRY_ASSIGN(number, read_int(cursor, "a location"));
        // A chain that ends at once, "2 0", is the identity.
        if (number == 0) return product;
        const TokenLine power_line = cursor.next_line();
        QM_TRY_ASSIGN(power, read_int(cursor, "a power"));
        // Numbers count from 1 and the table holds just the records before this one: the third
        // record may name 1 or 2, not itself.
        if (number < 0 || static_cast<std::uint64_t>(number) > table.size()) {
            return tl::unexpected(
                fmt::format("line {}: location {} is not written yet", line, number));
        }
        // The smallest 64-bit integer has no positive counterpart, so negating it below would
        // overflow.
        if (power == std::numeric_limits<std::int64_t>::min()) {
            return tl::unexpected(
                fmt::format("line {}: the power {} is out of range", power_line, power));
        }
        const Transform& record = table[static_cast<std::size_t>(number - 1)];
        const Transform factor = power < 0 ? rigid_inverse(record) : record;
        product =
            multiply_power(product, factor, static_cast<std::uint64_t>(power < 0 ? -power : power));
    }
}

}  // namespace

Transform rigid_inverse(const Transform& t) {
    const Vec3 x{t.x.x, t.y.x, t.z.x};
    const Vec3 y{t.x.y, t.y.y, t.z.y};
    const Vec3 z{t.x.z, t.y.z, t.z.z};
    // The inverse takes p to R^T·p - R^T·origin, hence the dots with the axes. This holds only
    // while the axes are perpendicular and of unit length.
    return {x, y, z, -Vec3{dot(t.x, t.origin), dot(t.y, t.origin), dot(t.z, t.origin)}};
}

ReadResult<std::vector<Transform>> read_locations(TokenCursor& cursor, std::uint64_t count) {
    // The count is capped by the tokens left, so a huge count in a short file cannot reserve huge
    // memory: with 10 tokens left, at most 5 records.
    std::vector<Transform> table;
    // The shortest record is "2 0": two tokens.
    table.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, cursor.remaining_at_most() / 2)));
    for (std::uint64_t i = 0; i < count; ++i) {
        const TokenLine line = cursor.next_line();
        QM_TRY_ASSIGN(kind, read_int(cursor, "a location kind"));
        if (kind == 1) {
            QM_TRY_ASSIGN(matrix, read_matrix(cursor));
            table.push_back(matrix);
        } else if (kind == 2) {
            QM_TRY_ASSIGN(product, read_product(cursor, table, line));
            table.push_back(product);
        } else {
            return tl::unexpected(fmt::format("line {}: {} is not a kind of location", line, kind));
        }
    }
    return table;
}

}  // namespace quillmont::brep_file
