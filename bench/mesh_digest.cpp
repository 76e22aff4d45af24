// Prints one line per file: digests of everything the meshing gives for it, so that a change
// meant only to make meshing faster can be checked to leave every result bit for bit as it was.
//
//   mesh_digest [--display] FILE...
//       prints: file, triangles, open mesh, open edges, fine mesh, fine edges [, display mesh]
//
// The file is opened through the exchange library's C interface: every node's mesh (64-bit
// arrays and the 32-bit view) and edge Beziers make the open mesh digest, its edge polylines
// the open edge digest. Every distinct B-rep body of the file is then meshed again by the face
// mesher at a finer detail (0.8, and the reader's edge detail): its mesh, triangle counts and
// diagnostics make the fine mesh digest, its edge polylines and their keys the fine edge
// digest. With --display, every distinct body is also meshed the way the modelling library's
// display mesh is (route 1, filler mode 3, no size limit) at a chord tolerance of its
// characteristic size / 217: its mesh, edge polylines and triangle counts make the last
// digest. The edge polylines' digests do not depend on the order of the lines. Compare the
// output of two builds with diff.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <span>
#include <vector>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont.h"

namespace {

struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    template <class T>
    void array(const T* data, std::size_t n) {
        word(n);
        if (data != nullptr && n > 0) bytes(data, n * sizeof(T));
    }
    void word(std::uint64_t v) { bytes(&v, sizeof v); }
};

// A digest of a set of items that does not depend on the order they were added in.
struct SetDigest {
    std::vector<std::uint64_t> items;
    std::uint64_t value() {
        std::sort(items.begin(), items.end());
        Digest d;
        d.array(items.data(), items.size());
        return d.h;
    }
};

void add_mesh(Digest& d, const quillmont::Mesh& m) {
    d.array(m.positions.data(), m.positions.size());
    d.array(m.normals.data(), m.normals.size());
    d.array(m.uvs.data(), m.uvs.size());
    d.array(m.colors.data(), m.colors.size());
    d.array(m.indices.data(), m.indices.size());
    d.word(m.uv_tag);
}

}  // namespace

int main(int argc, char** argv) {
    const bool display = argc > 1 && std::strcmp(argv[1], "--display") == 0;
    for (int i = display ? 2 : 1; i < argc; ++i) {
        Digest open_digest, fine_digest, display_digest;
        SetDigest open_edges, fine_edges;
        std::uint64_t triangles = 0;
        QuillmontDocument* doc = quillmont_open(argv[i], nullptr);
        if (doc == nullptr) {
            std::printf("%s refused\n", argv[i]);
            continue;
        }
        std::set<const void*> seen;
        for (std::uint32_t n = 0; n < quillmont_node_count(doc); ++n) {
            const MeshView64 m = quillmont_node_mesh64(doc, n);
            open_digest.array(m.positions, std::size_t{m.vertex_count} * 3);
            open_digest.array(m.normals, m.normals ? std::size_t{m.vertex_count} * 3 : 0);
            open_digest.array(m.uvs, m.uvs ? std::size_t{m.vertex_count} * 2 : 0);
            open_digest.array(m.colors, m.colors ? std::size_t{m.vertex_count} * 4 : 0);
            open_digest.array(m.indices, m.index_count);
            triangles += m.index_count / 3;
            const MeshView f = quillmont_node_mesh(doc, n);
            open_digest.array(f.positions, std::size_t{f.vertex_count} * 3);
            open_digest.array(f.indices, f.index_count);
            const PolylineView e = quillmont_node_edges(doc, n);
            for (std::uint32_t k = 0, at = 0; k < e.polyline_count; at += e.counts[k], ++k) {
                Digest line;
                line.word(n);
                line.array(e.points + std::size_t{at} * 3, std::size_t{e.counts[k]} * 3);
                open_edges.items.push_back(line.h);
            }
            const BezierView64 b = quillmont_node_edge_beziers64(doc, n);
            open_digest.array(b.points, std::size_t{b.segment_count} * 12);
            open_digest.array(b.weights, std::size_t{b.segment_count} * 4);

            const QuillmontBrep* handle = quillmont_node_brep(doc, n);
            if (handle == nullptr) continue;
            if (seen.insert(handle).second) {
                const auto& body = *reinterpret_cast<const quillmont::TrimmedBrep*>(handle);
                const double size = quillmont::brep_characteristic_size(body);
                const double tol = std::max(quillmont::tolerance_for_detail(0.8f, size), 1e-9);
                const double max_size = quillmont::max_size_for_detail(0.3f, size);
                const quillmont::BrepFacesMesh fine = quillmont::mesh_trimmed_brep_faces(
                    body, {.tolerance = tol, .max_edge = max_size, .textured = true});
                add_mesh(fine_digest, fine.mesh);
                for (std::size_t k = 0; k < fine.edge_polylines.size(); ++k) {
                    Digest line;
                    line.word(seen.size());
                    line.array(fine.edge_polylines[k].data(), fine.edge_polylines[k].size());
                    const auto& key = k < fine.edge_keys.size() ? fine.edge_keys[k] : std::nullopt;
                    line.word(key ? *key + 1 : 0);
                    fine_edges.items.push_back(line.h);
                }
                fine_digest.array(fine.face_triangle_counts.data(),
                                  fine.face_triangle_counts.size());
                fine_digest.word(fine.refused_pieces);
                fine_digest.word(fine.diagnostics.size());
                if (display) {
                    const quillmont::BrepFacesMesh shown = quillmont::mesh_trimmed_brep_faces(
                        body, {.tolerance = size / 217.0, .filler_only = true});
                    add_mesh(display_digest, shown.mesh);
                    SetDigest lines;
                    for (const auto& line : shown.edge_polylines) {
                        Digest d;
                        d.array(line.data(), line.size());
                        lines.items.push_back(d.h);
                    }
                    display_digest.word(lines.value());
                    display_digest.array(shown.face_triangle_counts.data(),
                                         shown.face_triangle_counts.size());
                    display_digest.word(shown.refused_pieces);
                }
            }
            quillmont_brep_release(handle);
        }
        std::printf("%s %llu %016llx %016llx %016llx %016llx", argv[i],
                    static_cast<unsigned long long>(triangles),
                    static_cast<unsigned long long>(open_digest.h),
                    static_cast<unsigned long long>(open_edges.value()),
                    static_cast<unsigned long long>(fine_digest.h),
                    static_cast<unsigned long long>(fine_edges.value()));
        if (display) std::printf(" %016llx", static_cast<unsigned long long>(display_digest.h));
        std::printf("\n");
        std::fflush(stdout);
        quillmont_close(doc);
    }
    return 0;
}
