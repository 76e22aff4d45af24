/*
 * Reads counted tables of 3D polygons, of polygons on triangulations and of triangulations from a
 * token cursor. The three public readers share one loop that calls a record reader per entry, and
 * the first error returned ends the whole read with no partial table. Every step consumes tokens
 * from the same cursor, so the order of reads inside a record is the file layout itself and can't
 * be rearranged. Bulk numbers pass through small stack buffers in batches; where a batch of whole
 * numbers can't be taken in one go, the code falls back to reading singly.
 */
#include "quillmont-brep-file/polygon_sections.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "quillmont-brep-file/affordable.hpp"
#include "quillmont-brep-file/read_try.hpp"

namespace quillmont::brep_file {

namespace {

ReadResult<std::uint64_t> read_size(TokenCursor& cursor, std::string_view label) {
    QM_TRY_ASSIGN(count, read_count(cursor, label));
    return static_cast<std::uint64_t>(count);
}

// Reals and whole numbers are taken this many at a time into a buffer on the stack.
constexpr std::size_t kRealsPerTake = 192;
// 192 divides by both 2 and 3, so a batch holds 64 points, 96 uv pairs or 64 triangles and no
// record straddles two batches. Keep that if either size changes.
constexpr std::size_t kIntsPerTake = 192;

ReadResult<std::vector<Vec3>> read_points(TokenCursor& cursor, std::uint64_t n,
                                          std::string_view label) {
    std::vector<Vec3> points;
    // The reservation only saves regrowth: push_back still grows the vector if affordable gives
    // less than n.
    points.reserve(affordable(cursor, n, 3));
    double xyz[kRealsPerTake];
    for (std::uint64_t left = n; left != 0;) {
        // For n = 100 the batches are 64 and then 36 points; n = 0 skips the loop and gives an
        // empty vector.
        const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(left, kRealsPerTake / 3));
        if (take_reals(cursor, xyz, 3 * m) != 3 * m) {
            return tl::unexpected(real_error(cursor, label));
        }
        for (std::size_t k = 0; k < m; ++k) {
            points.push_back({xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]});
        }
        left -= m;
    }
    return points;
}

ReadResult<std::vector<double>> read_reals(TokenCursor& cursor, std::uint64_t n,
                                           std::string_view label) {
    std::vector<double> values;
    values.reserve(affordable(cursor, n, 1));
    double taken[kRealsPerTake];
    for (std::uint64_t left = n; left != 0;) {
        const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(left, kRealsPerTake));
        if (take_reals(cursor, taken, m) != m) return tl::unexpected(real_error(cursor, label));
        values.insert(values.end(), taken, taken + m);
        left -= m;
    }
    return values;
}

// A node number k names index max(k, 1) − 1; the 32-bit index saturates, which only a
// number past every real node count reaches.
std::uint64_t node_index(std::int64_t k) {
    // 0, 1 and every negative number give index 0, and 5 gives 4. Clamping before subtracting also
    // keeps the smallest int64 from overflowing.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(k, 1) - 1);
}

ReadResult<Polygon3d> read_polygon3d(TokenCursor& cursor) {
    Polygon3d polygon;
    QM_TRY_ASSIGN(n, read_size(cursor, "a polygon's node count"));
    QM_TRY_INT(flag, cursor, "a polygon's parameter flag");
    QM_TRY_REAL(deflection, cursor, "a polygon's deflection");
    polygon.deflection = deflection;
    QM_TRY_ASSIGN(nodes, read_points(cursor, n, "a polygon's node"));
    polygon.nodes = std::move(nodes);
    // Parameters share the node count n and have no count of their own; with a zero flag the
    // vector stays empty and no tokens are consumed for it.
    if (flag != 0) {
        QM_TRY_ASSIGN(parameters, read_reals(cursor, n, "a polygon's parameter"));
        polygon.parameters = std::move(parameters);
    }
    return polygon;
}

// Unlike a 3D polygon, the nodes come straight after the count here, and the deflection and flag
// follow them behind a "p" token.
ReadResult<PolygonOnTriangulation> read_polygon_on_triangulation(TokenCursor& cursor) {
    PolygonOnTriangulation polygon;
    QM_TRY_ASSIGN(n, read_size(cursor, "a polygon's node count"));
    polygon.nodes.reserve(affordable(cursor, n, 1));
    const auto push_node = [&](std::int64_t k) {
        // The minimum is taken in 64 bits, before the narrowing: 2^32 + 1 has index 2^32, which a
        // bare cast would wrap to node 0. The index isn't checked against a triangulation here.
        polygon.nodes.push_back(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(node_index(k), std::numeric_limits<std::uint32_t>::max())));
    };
    std::int64_t numbers[kIntsPerTake];
    for (std::uint64_t left = n; left != 0;) {
        // Short numbers a run at a time; the one that is not is read alone, for its message.
        const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(left, kIntsPerTake));
        const std::size_t taken = take_short_ints(cursor, numbers, m);
        for (std::size_t k = 0; k < taken; ++k) push_node(numbers[k]);
        left -= taken;
        // With 200 nodes and a first run that stops after 10, left falls to 190, one number is
        // read alone, and the next run starts with 189 left. Each pass therefore consumes a number
        // or returns an error, and as taken < m <= left, the decrement can't go below zero.
        if (taken != m) {
            QM_TRY_INT(k, cursor, "a polygon's node");
            push_node(k);
            --left;
        }
    }
    QM_TRY(expect_token(cursor, "p"));
    QM_TRY_REAL(deflection, cursor, "a polygon's deflection");
    polygon.deflection = deflection;
    QM_TRY_INT(flag, cursor, "a polygon's parameter flag");
    if (flag != 0) {
        QM_TRY_ASSIGN(parameters, read_reals(cursor, n, "a polygon's parameter"));
        polygon.parameters = std::move(parameters);
    }
    return polygon;
}

ReadResult<Triangulation> read_triangulation(TokenCursor& cursor, std::uint32_t version) {
    Triangulation mesh;
    QM_TRY_ASSIGN(n, read_size(cursor, "a triangulation's node count"));
    QM_TRY_ASSIGN(t, read_size(cursor, "a triangulation's triangle count"));
    QM_TRY_INT(uv_flag, cursor, "a triangulation's uv flag");
    std::int64_t normal_flag = 0;
    // Earlier versions have no such token, so reading one would take the deflection as the flag
    // and shift everything after it.
    if (version >= 3) {
        QM_TRY_INT(flag, cursor, "a triangulation's normal flag");
        normal_flag = flag;
    }
    QM_TRY_REAL(deflection, cursor, "a triangulation's deflection");
    mesh.deflection = deflection;
    QM_TRY_ASSIGN(nodes, read_points(cursor, n, "a triangulation's node"));
    mesh.nodes = std::move(nodes);
    if (uv_flag != 0) {
        mesh.uv_nodes.reserve(affordable(cursor, n, 2));
        double uv[kRealsPerTake];
        for (std::uint64_t left = n; left != 0;) {
            const auto m =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, kRealsPerTake / 2));
            if (take_reals(cursor, uv, 2 * m) != 2 * m) {
                return tl::unexpected(real_error(cursor, "a triangulation's uv node"));
            }
            for (std::size_t k = 0; k < m; ++k) mesh.uv_nodes.push_back({uv[2 * k], uv[2 * k + 1]});
            left -= m;
        }
    }
    mesh.triangles.reserve(affordable(cursor, t, 3));
    std::int64_t numbers[kIntsPerTake];
    for (std::uint64_t left = t; left != 0;) {
        const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(left, kIntsPerTake / 3));
        left -= m;
        // A run of triangles whose numbers are all short and name nodes is taken at once;
        // any other is read again one number at a time, which finds the line to name.
        const TokenCursor run_start = cursor;
        // The fast path pushes triangles as it checks them, including the one that fails, so the
        // size before the run is kept for the rollback.
        const std::size_t kept = mesh.triangles.size();
        bool whole = take_short_ints(cursor, numbers, 3 * m) == 3 * m;
        for (std::size_t j = 0; whole && j < m; ++j) {
            std::array<std::uint32_t, 3> triangle{};
            for (int k = 0; k < 3; ++k) {
                const std::uint64_t index = node_index(numbers[3 * j + k]);
                whole = whole && index < n;
                triangle[k] = static_cast<std::uint32_t>(index);
            }
            mesh.triangles.push_back(triangle);
        }
        if (whole) continue;
        // Cursor and triangles go back together; restoring just one would skip input or store
        // triangles twice. The slow pass may still succeed, for numbers that are valid but weren't
        // taken as short, and then the outer loop carries on.
        cursor = run_start;
        mesh.triangles.resize(kept);
        for (std::size_t j = 0; j < m; ++j) {
            TokenLine lines[3];
            for (int k = 0; k < 3; ++k) {
                // The line is noted before its number is read, since reading moves the cursor and
                // the range check waits until all three numbers are in.
                lines[k] = cursor.next_line();
                QM_TRY_INT(number, cursor, "a triangle");
                numbers[k] = number;
            }
            std::array<std::uint32_t, 3> triangle{};
            for (int k = 0; k < 3; ++k) {
                const std::uint64_t index = node_index(numbers[k]);
                if (index >= n) {
                    // The index is turned back into a node number counted from 1, so a 0 in a mesh
                    // without nodes is reported as "node 1 of 0".
                    return tl::unexpected(fmt::format("line {}: a triangle names node {} of {}",
                                                      lines[k], index + 1, n));
                }
                // n nodes were read, so n fits the memory and every index below it fits 32
                // bits in any file this reader can hold.
                triangle[k] = static_cast<std::uint32_t>(index);
            }
            mesh.triangles.push_back(triangle);
        }
    }
    // The normals come last, after the triangles, though their flag stands in the header.
    if (normal_flag != 0) {
        QM_TRY_ASSIGN(normals, read_points(cursor, n, "a triangulation's normal"));
        mesh.normals = std::move(normals);
    }
    return mesh;
}

template <typename Record, typename ReadOne>
ReadResult<std::vector<Record>> read_table(TokenCursor& cursor, std::uint64_t count,
                                           std::size_t min_tokens, ReadOne read_one) {
    std::vector<Record> table;
    table.reserve(affordable(cursor, count, min_tokens));
    for (std::uint64_t i = 0; i < count; ++i) {
        QM_TRY_ASSIGN(record, read_one(cursor));
        table.push_back(std::move(record));
    }
    return table;
}

}  // namespace

ReadResult<std::vector<Polygon3d>> read_polygons3d(TokenCursor& cursor, std::uint64_t count) {
    // A polygon without nodes still has 3 tokens: count, flag and deflection.
    return read_table<Polygon3d>(cursor, count, 3, read_polygon3d);
}

ReadResult<std::vector<PolygonOnTriangulation>> read_polygons_on_triangulations(
    TokenCursor& cursor, std::uint64_t count) {
    // The shortest record has 4 tokens: count, "p", deflection and flag.
    return read_table<PolygonOnTriangulation>(cursor, count, 4, read_polygon_on_triangulation);
}

ReadResult<std::vector<Triangulation>> read_triangulations(TokenCursor& cursor, std::uint64_t count,
                                                           std::uint32_t version) {
    // The minimum of 4 is two counts, the uv flag and the deflection; the normal flag is left out
    // because versions below 3 lack it. The lambda carries the version, as read_table passes just
    // the cursor.
    return read_table<Triangulation>(
        cursor, count, 4, [version](TokenCursor& c) { return read_triangulation(c, version); });
}

}  // namespace quillmont::brep_file
