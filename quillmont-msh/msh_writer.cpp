/*
 * Builds MSH text in memory by two separate routes and passes it on only when complete. For a
 * FemMesh, layout_of first settles which triangles count and which vertices and edges become
 * entities; the section writers then all read that one MshLayout, which keeps counts and tags in
 * step between sections. Point, curve, surface and node tags are a 0-based index plus one. A
 * reference out of range is no error: the triangle, segment or relation is dropped, and a node
 * without a usable owner falls back to a surface. The plain Mesh route needs no layout: it merges
 * equal positions into nodes and puts everything on surface 1.
 */
#include "quillmont-msh/msh_writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "quillmont/number_text.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace msh_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Starts inverted, lo at +infinity and hi at -infinity, so the first number on an axis replaces
// both ends without a special case.
struct Box {
    double lo[3] = {kInf, kInf, kInf};
    double hi[3] = {-kInf, -kInf, -kInf};
    bool any = false;
};

// A NaN component leaves the running value as it was.
void box_add(Box& box, const Vec3& p) {
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
        // Two separate tests, not an else: a first value of 2 has to become both lo and hi, or hi
        // would stay at -infinity.
        if (c[i] < box.lo[i]) box.lo[i] = c[i];
        if (c[i] > box.hi[i]) box.hi[i] = c[i];
    }
    box.any = true;
}

void append_box(std::string& out, const Box& box) {
    // The flag is set even by a point whose components are all NaN, so the x axis is also tested
    // for still being inverted. An empty box is written as six zeros.
    const bool empty = !box.any || box.lo[0] > box.hi[0];
    for (int i = 0; i < 6; ++i) {
        // The space goes before each number, so a caller writes the entity's tag first and carries
        // on the line after the box.
        out += ' ';
        append_shortest_exponent(out, empty ? 0.0 : (i < 3 ? box.lo[i] : box.hi[i - 3]));
    }
}

// The distinct positions of a mesh, by value (+0 and -0 alike), in order of first appearance:
// a display mesh repeats a position at every crease and seam, and a FEM reader takes each
// repeat for a node of its own that joins nothing.
struct DistinctPositions {
    std::vector<std::uint32_t> first;    // per node, the first position that has its value
    // positions[first[node_of[i]]] has the same value as positions[i].
    std::vector<std::uint32_t> node_of;  // per position, its node
};

// Comparing bits is exact, with no tolerance, and makes a NaN equal to a NaN of the same bits,
// which == on doubles would never do.
std::array<std::uint64_t, 3> position_bits(const Vec3& p) {
    // Adding 0.0 turns -0 into +0 and leaves every other value as it is.
    return {std::bit_cast<std::uint64_t>(p.x + 0.0), std::bit_cast<std::uint64_t>(p.y + 0.0),
            std::bit_cast<std::uint64_t>(p.z + 0.0)};
}

// One pass with a hash table of node ids. Positions A, B, A give first = {0, 1} and node_of = {0,
// 1, 0}.
DistinctPositions distinct_positions(std::span<const Vec3> positions) {
    DistinctPositions out;
    out.node_of.resize(positions.size());
    detail::IdTable table(positions.size());
    // Read once, because every hash that goes into or looks into the table must start from the
    // same seed.
    const std::uint64_t seed = detail::hash_seed();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto bits = position_bits(positions[i]);
        // Mixing between the coordinates makes their order count, so (1, 2, 3) and (2, 1, 3) feed
        // the mixer differently.
        const std::uint64_t hash =
            detail::mix64(detail::mix64(detail::mix64(seed ^ bits[0]) ^ bits[1]) ^ bits[2]);
        // The lambda compares the positions themselves, so two that merely share a hash stay
        // separate nodes.
        std::uint32_t node = table.find(hash, [&](std::uint32_t id) {
            return position_bits(positions[out.first[id]]) == bits;
        });
        if (node == detail::IdTable::kNone) {
            // The id is the size of first before the push, so ids are dense and first[id] is valid
            // for every id in the table. The insert and the push must stay together.
            node = static_cast<std::uint32_t>(out.first.size());
            table.insert(hash, node);
            out.first.push_back(static_cast<std::uint32_t>(i));
        }
        out.node_of[i] = node;
    }
    return out;
}

void append_xyz(std::string& out, const Vec3& p) {
    append_shortest_exponent(out, p.x);
    out += ' ';
    append_shortest_exponent(out, p.y);
    out += ' ';
    append_shortest_exponent(out, p.z);
    out += '\n';
}

// What the sections share: the surfaces, their counted triangles, and the vertices and edges
// that are entities of their own.
struct MshLayout {
    // A reference: the mesh must outlive the layout and stay unchanged while it is in use.
    const FemMesh& m;
    std::uint64_t node_count = 0;
    std::uint64_t surfaces = 1;
    // Holds only triangles whose face and three corners are in range, so later code indexes nodes
    // through these lists without checking again.
    std::vector<std::vector<std::uint64_t>> surface_triangles;  // per surface, in triangles order
    std::vector<std::uint64_t> first_surface;  // per node, 1 + its first surface; 0: none
    // Ascending, each an index plus one; tag - 1 leads back to vertex_points, and likewise to
    // edges for curve_tags.
    std::vector<std::uint64_t> point_tags;
    std::vector<std::uint64_t> curve_tags;

    // Takes any id, also one past the end, so callers may pass ids from the mesh unchecked.
    bool is_point_entity(std::uint64_t i) const {
        return i < m.vertex_points.size() && m.vertex_points[i].has_value();
    }
    // A seam edge or one without chain nodes gets no curve; nodes on a seam go to a surface in
    // node_blocks.
    bool is_curve_entity(std::uint64_t i) const {
        return i < m.edges.size() && !m.edges[i].seam && !m.edges[i].chain_nodes.empty();
    }
};

MshLayout layout_of(const FemMesh& m, std::uint64_t surfaces) {
    MshLayout l{m, m.nodes.size(), surfaces, {}, {}, {}, {}};
    l.surface_triangles.resize(surfaces);
    l.first_surface.assign(l.node_count, 0);
    // A triangle without a face entry, or a face entry without a triangle, is ignored.
    const std::size_t counted = std::min(m.triangles.size(), m.triangle_faces.size());
    for (std::size_t i = 0; i < counted; ++i) {
        const auto& t = m.triangles[i];
        // One bad corner drops the whole triangle: with 6 nodes, {0, 1, 7} adds nothing to boxes,
        // elements or node ownership.
        if (t[0] >= l.node_count || t[1] >= l.node_count || t[2] >= l.node_count ||
            m.triangle_faces[i] >= surfaces) {
            continue;
        }
        l.surface_triangles[m.triangle_faces[i]].push_back(i);
        for (const std::uint32_t n : t) {
            // The first triangle to use a node wins. After {0, 2, 3} in face 0 and {2, 3, 4} in
            // face 1, node 2 keeps 1 and node 4 gets 2.
            if (l.first_surface[n] == 0) l.first_surface[n] = m.triangle_faces[i] + 1;
        }
    }
    for (std::uint64_t i = 0; i < m.vertex_points.size(); ++i) {
        if (l.is_point_entity(i)) l.point_tags.push_back(i + 1);
    }
    for (std::uint64_t i = 0; i < m.edges.size(); ++i) {
        if (l.is_curve_entity(i)) l.curve_tags.push_back(i + 1);
    }
    return l;
}

// The owning entity of every node, as (dimension, tag), with its nodes.
std::map<std::pair<int, std::uint64_t>, std::vector<std::uint64_t>> node_blocks(
    const MshLayout& l) {
    const FemMesh& m = l.m;
    // The map's order puts points before curves before surfaces, each by rising tag. Every node
    // enters exactly one block, so the block sizes add up to node_count.
    std::map<std::pair<int, std::uint64_t>, std::vector<std::uint64_t>> blocks;
    for (std::uint64_t k = 0; k < l.node_count; ++k) {
        std::optional<std::pair<int, std::uint64_t>> owner;
        if (k < m.node_tags.size()) {
            const NodeTag& site = m.node_tags[k];
            // Kind 0 reads the id as a vertex, 1 as an edge, anything else as a face. An owner is
            // set only when that entity is written, so no block names an entity absent from
            // $Entities.
            if (site.kind == 0) {
                if (l.is_point_entity(site.id)) owner = {0, site.id + 1ull};
            } else if (site.kind == 1) {
                if (site.id < m.edges.size()) {
                    const FemEdge& edge = m.edges[site.id];
                    // A seam has no curve to own its nodes, so they go to its first face:
                    // first_face 1 gives (2, 2).
                    if (edge.seam && edge.first_face < l.surfaces) {
                        owner = {2, edge.first_face + 1ull};
                    } else if (!edge.seam && l.is_curve_entity(site.id)) {
                        owner = {1, site.id + 1ull};
                    }
                }
            } else if (site.id < l.surfaces) {
                owner = {2, site.id + 1ull};
            }
        }
        // With no usable site, the first triangle's surface takes the node, and failing that
        // surface 1, which exists because write_fem_msh passes at least one surface.
        if (!owner) owner = {2, l.first_surface[k] == 0 ? 1 : l.first_surface[k]};
        blocks[*owner].push_back(k);
    }
    return blocks;
}

void append_physical_names(std::string& out, const MshLayout& l) {
    out += "$PhysicalNames\n";
    // Each term matches one group of lines below; a new kind of name must be added in both places.
    // The tags here are the physical tags that the entity lines refer to.
    out += std::to_string(l.point_tags.size() + l.curve_tags.size() + l.surfaces +
                          (l.m.watertight ? 1 : 0)) +
           "\n";
    for (const auto tag : l.point_tags) out += fmt::format("0 {0} \"vertex_{0}\"\n", tag);
    for (const auto tag : l.curve_tags) out += fmt::format("1 {0} \"edge_{0}\"\n", tag);
    for (std::uint64_t tag = 1; tag <= l.surfaces; ++tag)
        out += fmt::format("2 {0} \"face_{0}\"\n", tag);
    if (l.m.watertight) out += "3 1 \"body\"\n";
    out += "$EndPhysicalNames\n";
}

// The curve entities' lines; returns each surface's bounding curves.
std::vector<std::vector<std::uint64_t>> append_curve_entities(std::string& out,
                                                              const MshLayout& l) {
    const FemMesh& m = l.m;
    std::vector<std::vector<std::uint64_t>> bounding_curves(l.surfaces);
    for (const auto tag : l.curve_tags) {
        const FemEdge& edge = m.edges[tag - 1];
        Box box;
        // A chain with no valid node leaves the box empty, and the curve is still listed, with
        // zeros.
        for (const std::uint32_t n : edge.chain_nodes) {
            if (n < l.node_count) box_add(box, m.nodes[n]);
        }
        out += std::to_string(tag);
        append_box(out, box);
        std::vector<std::uint64_t> ends;
        // An end that is not a point entity is left out, so the count is 0, 1 or 2 and the line
        // names only points that were written.
        if (l.is_point_entity(edge.start_vertex)) ends.push_back(edge.start_vertex + 1ull);
        if (edge.end_vertex && l.is_point_entity(*edge.end_vertex))
            ends.push_back(*edge.end_vertex + 1ull);
        out += fmt::format(" 1 {} {}", tag, ends.size());
        for (const auto e : ends) out += ' ' + std::to_string(e);
        out += '\n';
        if (edge.first_face < l.surfaces) bounding_curves[edge.first_face].push_back(tag);
        // Without the inequality test, an edge with the same face on both sides would be listed
        // twice for that surface. Faces 0 and 1 put the tag in both lists.
        if (edge.second_face && *edge.second_face != edge.first_face &&
            *edge.second_face < l.surfaces) {
            bounding_curves[*edge.second_face].push_back(tag);
        }
    }
    return bounding_curves;
}

void append_entities(std::string& out, const MshLayout& l) {
    const FemMesh& m = l.m;
    out += "$Entities\n";
    out += fmt::format("{} {} {} {}\n", l.point_tags.size(), l.curve_tags.size(), l.surfaces,
                       m.watertight ? 1 : 0);
    for (const auto tag : l.point_tags) {
        out += std::to_string(tag) + ' ';
        const Vec3& p = *m.vertex_points[tag - 1];
        append_shortest_exponent(out, p.x);
        out += ' ';
        append_shortest_exponent(out, p.y);
        out += ' ';
        append_shortest_exponent(out, p.z);
        // One physical group, with the same tag as the point; curves and surfaces follow the same
        // pattern.
        out += fmt::format(" 1 {}\n", tag);
    }
    // Has to run between points and surfaces: it appends the curve lines in their place and
    // returns the lists the surface lines need.
    const auto bounding_curves = append_curve_entities(out, l);
    for (std::uint64_t s = 0; s < l.surfaces; ++s) {
        Box box;
        for (const auto t : l.surface_triangles[s]) {
            for (const std::uint32_t n : m.triangles[t]) box_add(box, m.nodes[n]);
        }
        out += std::to_string(s + 1);
        append_box(out, box);
        out += fmt::format(" 1 {} {}", s + 1, bounding_curves[s].size());
        for (const auto c : bounding_curves[s]) out += ' ' + std::to_string(c);
        out += '\n';
    }
    if (m.watertight) {
        Box box;
        // Takes in every node, also those no triangle uses.
        for (const Vec3& p : m.nodes) box_add(box, p);
        out += '1';
        append_box(out, box);
        // Physical group 1 is the one named "body"; every surface then bounds the volume.
        out += fmt::format(" 1 1 {}", l.surfaces);
        for (std::uint64_t s = 1; s <= l.surfaces; ++s) out += ' ' + std::to_string(s);
        out += '\n';
    }
    out += "$EndEntities\n";
}

void append_nodes(std::string& out, const MshLayout& l) {
    out += "$Nodes\n";
    if (l.node_count == 0) {
        out += "0 0 0 0\n";
    } else {
        const auto blocks = node_blocks(l);
        // Node tags run from 1 to node_count without gaps, so the count is also the highest tag.
        out += fmt::format("{} {} 1 {}\n", blocks.size(), l.node_count, l.node_count);
        for (const auto& [entity, nodes] : blocks) {
            out += fmt::format("{} {} 0 {}\n", entity.first, entity.second, nodes.size());
            // All tags of a block come first, then the coordinates in the same order, which is
            // what pairs them. Tags may jump within a block: a surface can hold nodes 2 and 5.
            for (const auto n : nodes) out += std::to_string(n + 1) + '\n';
            for (const auto n : nodes) append_xyz(out, l.m.nodes[n]);
        }
    }
    out += "$EndNodes\n";
}

struct ElementBlock {
    int dimension;
    std::uint64_t tag;
    // Gmsh's element type: 15 for a point, 1 for a two-node line, 2 for a three-node triangle.
    int type;
    std::vector<std::vector<std::uint64_t>> elements;  // node indices
};

// An edge's segments along each of its chains, closing the chains of a closed edge.
ElementBlock edge_segments(const FemEdge& edge, std::uint64_t tag, std::uint64_t node_count) {
    ElementBlock block{1, tag, 1, {}};
    const std::size_t length = edge.chain_nodes.size();
    const auto segment = [&](std::uint32_t a, std::uint32_t b) {
        // A missing node drops the segments on both sides of it; its neighbours are not joined
        // across the gap.
        if (a < node_count && b < node_count) block.elements.push_back({a, b});
    };
    for (std::size_t r = 0; r < edge.chain_starts.size(); ++r) {
        // Starts past the chain are clamped to its length: starts {0, 9} on 4 nodes give one run
        // of 3 segments and one empty run.
        const std::size_t start = std::min<std::size_t>(edge.chain_starts[r], length);
        const std::size_t end = r + 1 < edge.chain_starts.size()
                                    ? std::min<std::size_t>(edge.chain_starts[r + 1], length)
                                    : length;
        // Written as i + 1 < end because end - 1 would wrap around for an end of 0.
        for (std::size_t i = start; i + 1 < end; ++i)
            segment(edge.chain_nodes[i], edge.chain_nodes[i + 1]);
        // Needs two nodes, or a run would close onto itself. Closed runs {0, 2} on 4 nodes give
        // two segments each, 4 in all.
        if (edge.closed && end >= start + 2)
            segment(edge.chain_nodes[end - 1], edge.chain_nodes[start]);
    }
    return block;
}

// Points, then segments, then triangles, each block of one entity; empty blocks left out.
std::vector<ElementBlock> element_blocks(const MshLayout& l) {
    const FemMesh& m = l.m;
    std::vector<ElementBlock> blocks;
    for (const auto tag : l.point_tags) {
        const std::uint64_t i = tag - 1;
        // vertex_nodes may be shorter than vertex_points; a point without a valid node keeps its
        // entity but gets no element.
        if (i < m.vertex_nodes.size() && m.vertex_nodes[i] < l.node_count) {
            blocks.push_back({0, tag, 15, {{m.vertex_nodes[i]}}});
        }
    }
    for (const auto tag : l.curve_tags) {
        ElementBlock block = edge_segments(m.edges[tag - 1], tag, l.node_count);
        if (!block.elements.empty()) blocks.push_back(std::move(block));
    }
    for (std::uint64_t s = 0; s < l.surfaces; ++s) {
        ElementBlock block{2, s + 1, 2, {}};
        for (const auto t : l.surface_triangles[s]) {
            block.elements.push_back({m.triangles[t][0], m.triangles[t][1], m.triangles[t][2]});
        }
        if (!block.elements.empty()) blocks.push_back(std::move(block));
    }
    return blocks;
}

void append_elements(std::string& out, const MshLayout& l) {
    // Built in full first, since the header states the totals before any block.
    const std::vector<ElementBlock> blocks = element_blocks(l);
    out += "$Elements\n";
    std::uint64_t element_count = 0;
    for (const auto& b : blocks) element_count += b.elements.size();
    if (element_count == 0) {
        out += "0 0 0 0\n";
    } else {
        out += fmt::format("{} {} 1 {}\n", blocks.size(), element_count, element_count);
        // Element tags count on across blocks, from 1 to element_count as the header says.
        std::uint64_t tag = 1;
        for (const auto& b : blocks) {
            out += fmt::format("{} {} {} {}\n", b.dimension, b.tag, b.type, b.elements.size());
            for (const auto& e : b.elements) {
                out += std::to_string(tag++);
                for (const auto n : e) out += ' ' + std::to_string(n + 1);
                out += '\n';
            }
        }
    }
    out += "$EndElements\n";
}

}  // namespace msh_detail

tl::expected<std::string, MshWriteError> write_fem_msh(const FemMesh& m) {
    const std::uint64_t node_count = m.nodes.size();
    const std::uint64_t triangle_count = m.triangles.size();
    // Must come before layout_of, which makes one list per face. One node and one triangle allow 2
    // faces and refuse 3.
    if (node_count + triangle_count < m.face_count) {
        return tl::unexpected(MshWriteError{
            std::make_error_code(std::errc::invalid_argument),
            fmt::format("FemMesh.face_count ({}) exceeds triangles.len() + nodes.len() ({} + {} = "
                        "{}); refusing "
                        "rather than allocating one surface entity per claimed face",
                        m.face_count, triangle_count, node_count, triangle_count + node_count)});
    }
    // A face_count of 0 still gets one surface, so that every node has an entity to belong to.
    const msh_detail::MshLayout layout =
        msh_detail::layout_of(m, m.face_count == 0 ? 1 : m.face_count);
    std::string out;
    // Only an estimate to save reallocations; the string grows past it if needed.
    out.reserve(48 * node_count + 24 * triangle_count + 512);
    out += "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n";
    // Entities come before the nodes and elements whose blocks refer to them by dimension and tag.
    msh_detail::append_physical_names(out, layout);
    msh_detail::append_entities(out, layout);
    msh_detail::append_nodes(out, layout);
    msh_detail::append_elements(out, layout);
    return out;
}

tl::expected<void, MshWriteError> write_fem_msh_file(const FemMesh& mesh, const std::string& path) {
    auto text = write_fem_msh(mesh);
    if (!text) return tl::unexpected(std::move(text.error()));
    const auto written = write_bytes_replacing(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text->data()),
                                            text->size()));
    if (!written) {
        // Passes on the error code with an empty message, so text() falls back to the code's own.
        // std::get throws if the error holds another kind.
        return tl::unexpected(
            MshWriteError{std::get<CoreError::WriteError>(written.error().kind).error, {}});
    }
    return {};
}

tl::expected<void, CoreError> MshWriter::write_mesh(const Mesh& mesh, ByteSink& sink) const {
    return write_mesh_msh(*this, mesh, sink);
}

tl::expected<void, CoreError> write_mesh_msh(const MshWriter&, const Mesh& mesh, ByteSink& sink) {
    const std::size_t n = mesh.positions.size();
    const msh_detail::DistinctPositions nodes = msh_detail::distinct_positions(mesh.positions);
    std::vector<std::size_t> valid;
    // An incomplete triple at the end is ignored: 5 indices give one triangle. A triple with an
    // index out of range is skipped whole.
    for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
        if (mesh.indices[i] < n && mesh.indices[i + 1] < n && mesh.indices[i + 2] < n)
            valid.push_back(i);
    }
    std::string out = "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n$Entities\n";
    msh_detail::Box box;
    for (const Vec3& p : mesh.positions) msh_detail::box_add(box, p);
    if (n == 0 || box.lo[0] > box.hi[0]) {
        out += "0 0 0 0\n";
    } else {
        out += "0 0 1 0\n1";
        msh_detail::append_box(out, box);
        // No physical groups and no bounding curves.
        out += " 0 0\n";
    }
    out += "$EndEntities\n$Nodes\n";
    const std::size_t node_count = nodes.first.size();
    if (node_count == 0) {
        out += "0 0 0 0\n";
    } else {
        // One block holding all the nodes, on surface 1, with tags 1 to node_count.
        out += fmt::format("1 {0} 1 {0}\n2 1 0 {0}\n", node_count);
        for (std::size_t i = 1; i <= node_count; ++i) out += std::to_string(i) + '\n';
        // first is in node order, so the k-th line of coordinates belongs to the k-th tag above.
        for (const std::uint32_t i : nodes.first) msh_detail::append_xyz(out, mesh.positions[i]);
    }
    out += "$EndNodes\n$Elements\n";
    if (valid.empty()) {
        out += "0 0 0 0\n";
    } else {
        out += fmt::format("1 {0} 1 {0}\n2 1 2 {0}\n", valid.size());
        std::uint64_t tag = 1;
        for (const std::size_t i : valid) {
            // Corners go through node_of, so triangles that meet at repeated positions name the
            // same node: a cube with 24 positions is written with 8 nodes and 12 triangles.
            out += fmt::format("{} {} {} {}\n", tag++, nodes.node_of[mesh.indices[i]] + 1ull,
                               nodes.node_of[mesh.indices[i + 1]] + 1ull,
                               nodes.node_of[mesh.indices[i + 2]] + 1ull);
        }
    }
    out += "$EndElements\n";
    // The sink gets the finished text in a single write.
    if (const auto error = sink.write_text(out)) return tl::unexpected(write_error(error));
    return {};
}

}  // namespace quillmont
