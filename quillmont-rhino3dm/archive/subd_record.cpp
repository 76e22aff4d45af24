/*
 * Builds a control net from the nested chunks of a SubD record. read_3dm_subd opens the outer
 * layers and hands the first level chunk to read_3dm_subd_level, which reads vertices, then edges,
 * then faces from one moving cursor. The records have no index to seek by, so each reader must
 * consume its record to the last byte or the next one is misread. Vertices, edges and faces share
 * one run of ids, which is turned into zero-based indices by subtracting the first id of each
 * kind.
 */
#include "quillmont-rhino3dm/archive/subd_record.hpp"

#include <fmt/format.h>

namespace quillmont::rhino3dm {

namespace {

Read3dm<void> skip_each(Cursor3dm& c, std::initializer_list<std::uint64_t> widths) {
    for (const std::uint64_t w : widths)
        if (auto ok = c.skip(w); !ok) return ok;
    return {};
}

// Reinterprets the signed value, so counts above 32767 stay positive: -1 becomes 65535.
Read3dm<std::uint16_t> read_u16(Cursor3dm& c) {
    TRY_3DM(v, c.read_i16());
    return static_cast<std::uint16_t>(*v);
}

// Passes over a list of sized items: a byte gives the length of the item after it, 254 announces a
// chunk and 255 ends the list. The bytes 3, a, b, c, 255 are thus consumed as one item and the
// end. A missing chunk also ends the list without an error.
Read3dm<void> skip_3dm_subd_additions(Cursor3dm& c) {
    while (true) {
        TRY_3DM(item, c.read_u8());
        if (*item == 255) return {};
        if (*item == 254) {
            TRY_3DM(chunk, c.read_chunk());
            if (!*chunk) return {};
            continue;
        }
        if (auto ok = c.skip(*item); !ok) return ok;
    }
}

// Takes 10 fixed bytes and at least one byte of additions, which is why a record is longer than
// the 10 bytes read_3dm_subd_level reckons with.
Read3dm<void> read_3dm_subd_component_base(Cursor3dm& c) {
    if (auto ok = skip_each(c, {4, 4, 2}); !ok) return ok;
    return skip_3dm_subd_additions(c);
}

// Each reference takes 5 bytes, a 4-byte id and a byte of flags, as the edge and face readers take
// them one by one.
Read3dm<void> skip_3dm_subd_refs(Cursor3dm& c) {
    TRY_3DM(n, read_u16(c));
    return c.skip(std::uint64_t{*n} * 5);
}

// Subtracts without wrapping: with a floor of 9, id 12 gives 3 and id 5 gives 0.
std::uint32_t below_floor(std::uint32_t id, std::uint32_t floor) {
    return id < floor ? 0 : id - floor;
}

struct SubdVertex3dm {
    Vec3 point;
    std::uint8_t tag = subd::kTagSmooth;
};

Read3dm<SubdVertex3dm> read_3dm_subd_vertex(Cursor3dm& c) {
    if (auto ok = read_3dm_subd_component_base(c); !ok) return tl::unexpected(ok.error());
    TRY_3DM(tag, c.read_u8());
    TRY_3DM(point, c.read_point3());
    if (auto ok = c.skip(2); !ok) return tl::unexpected(ok.error());
    TRY_3DM(unused, c.read_i16());
    TRY_3DM(flag, c.read_u8());
    if (*flag != 0) {
        // The count is not checked beforehand; nothing is allocated for it, and the first skip
        // past the end stops the loop. Each entry takes 96 + 4 + 1 = 101 bytes.
        TRY_3DM(count, c.read_u32());
        for (std::uint32_t j = 0; j < *count; ++j)
            if (auto ok = skip_each(c, {96, 4, 1}); !ok) return tl::unexpected(ok.error());
    }
    for (int r = 0; r < 2; ++r)
        if (auto ok = skip_3dm_subd_refs(c); !ok) return tl::unexpected(ok.error());
    if (auto ok = skip_3dm_subd_additions(c); !ok) return tl::unexpected(ok.error());
    return SubdVertex3dm{{(*point)[0], (*point)[1], (*point)[2]},
                         *tag == 2   ? subd::kTagCrease
                         : *tag == 3 ? subd::kTagCorner
                                     : subd::kTagSmooth};
}

Read3dm<SubdEdge3dm> read_3dm_subd_edge(Cursor3dm& c) {
    if (auto ok = read_3dm_subd_component_base(c); !ok) return tl::unexpected(ok.error());
    TRY_3DM(tag, c.read_u8());
    if (auto ok = skip_each(c, {2, 16, 8}); !ok) return tl::unexpected(ok.error());
    TRY_3DM(n, read_u16(c));
    SubdEdge3dm edge;
    edge.crease = *tag == 2;
    // Only the first two references are kept as the ends, but the rest must still be read to reach
    // what follows. An end that is absent stays 0, which below_floor turns into index 0.
    for (std::uint16_t r = 0; r < *n; ++r) {
        TRY_3DM(id, c.read_u32());
        if (auto ok = c.skip(1); !ok) return tl::unexpected(ok.error());
        if (r == 0) edge.first = *id;
        if (r == 1) edge.second = *id;
    }
    if (auto ok = skip_3dm_subd_refs(c); !ok) return tl::unexpected(ok.error());
    if (auto ok = skip_3dm_subd_additions(c); !ok) return tl::unexpected(ok.error());
    return edge;
}

// A face's edge references.
Read3dm<std::vector<SubdEdgeRef3dm>> read_3dm_subd_face(Cursor3dm& c) {
    if (auto ok = read_3dm_subd_component_base(c); !ok) return tl::unexpected(ok.error());
    if (auto ok = skip_each(c, {4, 4, 2}); !ok) return tl::unexpected(ok.error());
    TRY_3DM(n, read_u16(c));
    std::vector<SubdEdgeRef3dm> refs;
    refs.reserve(*n);
    for (std::uint16_t r = 0; r < *n; ++r) {
        TRY_3DM(id, c.read_u32());
        TRY_3DM(bits, c.read_u8());
        // Only the lowest bit gives the direction; the other bits are ignored.
        refs.push_back({*id, (*bits & 1) != 0});
    }
    if (auto ok = skip_3dm_subd_additions(c); !ok) return tl::unexpected(ok.error());
    return refs;
}

// The creased edges' ends, in edge order, as vertex indices.
std::vector<std::pair<std::uint32_t, std::uint32_t>> subd_crease_pairs(
    const std::vector<SubdEdge3dm>& edges, std::uint32_t p0) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> creases;
    for (const SubdEdge3dm& e : edges)
        if (e.crease) creases.emplace_back(below_floor(e.first, p0), below_floor(e.second, p0));
    return creases;
}

}  // namespace

// Gives one corner per reference, in order. With p0 = 1 and p1 = 5, a forward reference to edge 6
// picks edges[1]; if its first end is vertex 2, the corner is 1. A reversed reference takes the
// second end.
std::vector<std::uint32_t> subd_face_corners(const std::vector<SubdEdgeRef3dm>& refs,
                                             const std::vector<SubdEdge3dm>& edges,
                                             std::uint32_t p1, std::uint32_t p0) {
    std::vector<std::uint32_t> corners;
    corners.reserve(refs.size());
    for (const SubdEdgeRef3dm& r : refs) {
        const std::uint32_t index = below_floor(r.edge, p1);
        // An edge id past the list falls back to the first vertex, corner 0, so the corner count
        // still equals the reference count.
        std::uint32_t vertex = p0;
        if (index < edges.size()) vertex = r.reversed ? edges[index].second : edges[index].first;
        corners.push_back(below_floor(vertex, p0));
    }
    return corners;
}

Read3dm<Subd3dm> read_3dm_subd_level(Cursor3dm c) {
    if (auto ok = skip_each(c, {4, 4, 2, 3, 48}); !ok) return tl::unexpected(ok.error());
    // Four ascending ids bound the three runs. The values 1, 9, 21, 27 mean 8 vertices, 12 edges
    // and 6 faces; a descending pair counts as an empty run instead of wrapping to a huge count.
    std::uint32_t p[4];
    for (std::uint32_t& v : p) {
        TRY_3DM(x, c.read_u32());
        v = *x;
    }
    const std::uint32_t vertex_count = p[1] > p[0] ? p[1] - p[0] : 0;
    const std::uint32_t edge_count = p[2] > p[1] ? p[2] - p[1] : 0;
    const std::uint32_t face_count = p[3] > p[2] ? p[3] - p[2] : 0;
    Subd3dm net;
    // Every record takes more than 10 bytes, so the counts are held to what the chunk can
    // hold before anything is reserved.
    const std::size_t room = c.left() / 10;
    net.vertices.reserve(std::min<std::size_t>(vertex_count, room));
    for (std::uint32_t k = 0; k < vertex_count; ++k) {
        TRY_3DM(vertex, read_3dm_subd_vertex(c));
        net.vertices.push_back(vertex->point);
        net.vertex_tags.push_back(vertex->tag);
    }
    std::vector<SubdEdge3dm> edges;
    edges.reserve(std::min<std::size_t>(edge_count, room));
    for (std::uint32_t k = 0; k < edge_count; ++k) {
        TRY_3DM(edge, read_3dm_subd_edge(c));
        edges.push_back(*edge);
    }
    net.faces.reserve(std::min<std::size_t>(face_count, room));
    for (std::uint32_t k = 0; k < face_count; ++k) {
        TRY_3DM(refs, read_3dm_subd_face(c));
        net.faces.push_back(subd_face_corners(*refs, edges, p[1], p[0]));
    }
    net.creases = subd_crease_pairs(edges, p[0]);
    // The refinement reads every corner and crease end as a vertex: an index the net does not
    // have would read past its points.
    const std::size_t n = net.vertices.size();
    for (const auto& face : net.faces)
        for (const std::uint32_t i : face)
            if (i >= n)
                return parse_failure(fmt::format("a SubD face names vertex {} of {}", i, n));
    for (const auto& [a, b] : net.creases)
        if (a >= n || b >= n)
            return parse_failure(
                fmt::format("a SubD crease names vertex {} of {}", std::max(a, b), n));
    return net;
}

Read3dm<Subd3dm> read_3dm_subd(Cursor3dm c) {
    if (c.version < 70) return parse_failure("SubD from Rhino 6 or earlier is not read");
    TRY_3DM(present, c.read_u8());
    if (*present == 0) return Subd3dm{};
    TRY_3DM(dimple, c.read_chunk());
    if (!*dimple) return parse_failure("SubD has no dimple chunk");
    Cursor3dm d = c.sub_cursor(**dimple);
    TRY_3DM(version, d.read_i32());
    TRY_3DM(unused, d.read_i32());
    if (*version != 1)
        return parse_failure(fmt::format("unexpected SubD dimple version {}", *version));
    TRY_3DM(count, d.read_i32());
    if (auto ok = skip_each(d, {12, 48}); !ok) return tl::unexpected(ok.error());
    // A SubD marked absent and one with no levels both give an empty net as a success, not a
    // failure.
    if (*count == 0) return Subd3dm{};
    TRY_3DM(level, d.read_chunk());
    if (!*level) return parse_failure("SubD has no level chunk");
    return read_3dm_subd_level(d.sub_cursor(**level));
}

}  // namespace quillmont::rhino3dm
