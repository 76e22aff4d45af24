// FEM mesh exports: a solid's surface mesh for a solver in a handle that the host reads through
// flat records, writes as MSH text or to a file, and frees. The handle owns what it points into.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/arguments.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-anvilcrest-capi/progress.hpp"
#include "quillmont-brep/fem/fem_driver.hpp"
#include "quillmont-msh/msh_writer.hpp"
#include "quillmont/utf8.hpp"

// The four vectors are flat copies of data in mesh, made once when the handle is created. Views
// and edge records hand out raw pointers into this object, so nothing in it may grow or be
// replaced while the host holds the handle.
struct QuillmontAnvilcrestFemMesh {
    quillmont::FemMesh mesh;
    std::vector<std::uint32_t> node_kinds;
    std::vector<std::uint32_t> node_refs;
    std::vector<std::uint32_t> open_triples;
    std::vector<std::uint32_t> folded_triples;
};

namespace qa = quillmont::anvilcrest;

namespace anvilcrest_fem_detail {

// The host is compiled against these layouts. A field added or widened so that a size changes
// stops the build here, instead of shifting what the host reads. The 24 is also the largest size
// step tested when options are read.
static_assert(sizeof(QuillmontAnvilcrestFemOptions) == 24 &&
              sizeof(QuillmontAnvilcrestFemMeshView) == 104 &&
              sizeof(QuillmontAnvilcrestFemVertex) == 40 &&
              sizeof(QuillmontAnvilcrestFemEdge) == 56);
// The view exposes the nodes as one array of doubles, with node i at 3*i to 3*i + 2. Padding in
// Vec3 would break that indexing.
static_assert(sizeof(quillmont::Vec3) == 3 * sizeof(double));

// Stands for "no such index" wherever an optional face, vertex or edge is written into a plain
// 32-bit field, and is also the ceiling for counts.
constexpr std::uint32_t kFemNone = 0xFFFFFFFFu;

// Caps instead of wrapping: a count of 4294967296 becomes 4294967295, where a bare cast would give
// 0 and look like an empty list.
std::uint32_t fem_count32(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kFemNone));
}

// Flattens each directed edge to three numbers: from, to and the edge it belongs to. An edge from
// 5 to 9 with no such owner becomes 5, 9, 0xFFFFFFFF.
std::vector<std::uint32_t> fem_triples(const std::vector<quillmont::FemDirectedEdge>& edges) {
    std::vector<std::uint32_t> out;
    out.reserve(3 * edges.size());
    for (const auto& e : edges) {
        out.push_back(e.from);
        out.push_back(e.to);
        out.push_back(e.edge.value_or(kFemNone));
    }
    return out;
}

// Common body of the open and folded edge exports; the flag picks both the list and the name used
// in errors. The outputs are written only after every check has passed, so a failed call leaves
// them as they were.
qa::AbiResult<bool> fem_triple_at(const QuillmontAnvilcrestFemMesh* mesh, std::uint32_t index,
                                  std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, bool open) {
    const char* op = open ? "fem_mesh_open_edge" : "fem_mesh_folded_edge";
    if (mesh == nullptr) return qa::abi_error(fmt::format("{}: null FEM mesh", op));
    if (a == nullptr || b == nullptr || c == nullptr)
        return qa::abi_error(fmt::format("{}: null output", op));
    const auto& list = open ? mesh->open_triples : mesh->folded_triples;
    // Widened to 64 bits because the product can wrap: index 1431655766 times 3 is 2 in 32 bits
    // and would pass as valid. With two edges the list holds 6 numbers, so index 1 needs 6 and
    // passes, while index 2 needs 9 and is refused.
    if (std::uint64_t{index} * 3 + 3 > list.size())
        return qa::abi_error(fmt::format("{}: no {} {}: this mesh has {}", op,
                                         open ? "open edge" : "folded edge", index,
                                         list.size() / 3));
    *a = list[3 * index];
    *b = list[3 * index + 1];
    *c = list[3 * index + 2];
    return true;
}

}  // namespace anvilcrest_fem_detail

using namespace anvilcrest_fem_detail;

extern "C" {

// Meshes the solid and returns a new handle, or null on failure. Placement and options may both be
// null, meaning the identity and the default limits.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestFemMesh* quillmont_anvilcrest_fem_mesh(
    const QuillmontAnvilcrestSolid* solid, const double* placement,
    const QuillmontAnvilcrestFemOptions* options, QuillmontAnvilcrestProgress progress,
    void* user) {
    return qac::run_export<
        QuillmontAnvilcrestFemMesh*>(nullptr, [&]() -> qa::AbiResult<QuillmontAnvilcrestFemMesh*> {
        if (solid == nullptr) return qa::abi_error("fem_mesh: null solid");
        quillmont::FemLimits limits;
        if (options != nullptr) {
            // The size field tells how much of the struct the host knows, which lets hosts built
            // with a shorter struct keep working. Less than 8 does not even cover the first step.
            if (options->size < 8)
                return qa::abi_error(fmt::format(
                    "fem_mesh: QuillmontAnvilcrestFemOptions.size is {}, which is shorter "
                    "than the struct has ever been; call quillmont_anvilcrest_fem_options_init, "
                    "or set it to sizeof(QuillmontAnvilcrestFemOptions), or pass NULL for "
                    "defaults",
                    options->size));
            // Each field is read only if the host's size covers it. A size of 16 sets the
            // tolerance and leaves max_size at its default; 12 leaves both at their defaults.
            // Reading without the test could run past the end of a shorter struct.
            if (options->size >= 16) limits.tolerance = options->tolerance;
            if (options->size >= 24) limits.max_size = options->max_size;
        }
        quillmont::Transform place = quillmont::Transform::identity();
        if (placement != nullptr) {
            auto frame = qa::read_frame(placement, 12, "fem_mesh: placement");
            if (!frame) return tl::unexpected(frame.error());
            // The transform takes its three axes first and the origin last.
            place = {frame->x_axis, frame->y_axis, frame->z_axis, frame->origin};
        }
        qac::PhaseNameCache sink(progress, user);
        auto mesh = quillmont::fem_mesh_driver(*solid->solid.body, place, limits, sink);
        if (!mesh) {
            // The driver's own text for a refused argument, without the exchange library's
            // lead-in.
            const auto* input = std::get_if<quillmont::FemMeshError::Input>(&mesh.error().value);
            return qa::abi_error("fem_mesh: " +
                                 (input ? input->message : quillmont::to_string(mesh.error())));
        }
        // Held by a unique_ptr while the vectors are filled, so an allocation failure in between
        // frees the mesh too; release() comes only once nothing more can fail.
        auto handle = std::make_unique<QuillmontAnvilcrestFemMesh>();
        handle->mesh = std::move(*mesh);
        // Splits the tags into two parallel arrays, so that entry i of each belongs to node i, the
        // form in which the view offers them.
        for (const auto& tag : handle->mesh.node_tags) {
            handle->node_kinds.push_back(tag.kind);
            handle->node_refs.push_back(tag.id);
        }
        handle->open_triples = fem_triples(handle->mesh.open_edges);
        handle->folded_triples = fem_triples(handle->mesh.folded_edges);
        return handle.release();
    });
}

// Fills a record of counts and borrowed pointers. The pointers stay valid until the mesh is freed,
// and an empty list may come with a null pointer, so the host should go by the counts.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_view(
    const QuillmontAnvilcrestFemMesh* mesh, QuillmontAnvilcrestFemMeshView* out) {
    return qac::run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (mesh == nullptr) return qa::abi_error("fem_mesh_view: null FEM mesh");
        if (out == nullptr) return qa::abi_error("fem_mesh_view: null output");
        const quillmont::FemMesh& m = mesh->mesh;
        QuillmontAnvilcrestFemMeshView v;
        // Clears the padding and whatever is not assigned below, so no stale stack bytes reach the
        // host.
        std::memset(&v, 0, sizeof v);
        v.nodes = reinterpret_cast<const double*>(m.nodes.data());
        v.node_count = fem_count32(m.nodes.size());
        v.triangles = reinterpret_cast<const std::uint32_t*>(m.triangles.data());
        v.triangle_count = fem_count32(m.triangles.size());
        v.triangle_faces = m.triangle_faces.data();
        v.node_kinds = mesh->node_kinds.data();
        v.node_refs = mesh->node_refs.data();
        v.face_count = m.face_count;
        v.edge_count = fem_count32(m.edges.size());
        v.vertex_count = fem_count32(m.vertex_nodes.size());
        v.open_edge_count = fem_count32(m.open_edges.size());
        v.folded_edge_count = fem_count32(m.folded_edges.size());
        // 1 only when there are neither open nor folded edges; either kind alone makes it 0.
        v.watertight = m.open_edges.empty() && m.folded_edges.empty() ? 1 : 0;
        // The mesh keeps the angle in degrees and the view gives radians: 30 becomes about 0.5236.
        v.min_angle = m.min_angle * (std::numbers::pi / 180.0);
        // Without triangles there is no smallest one, so 0 is written. The index means something
        // only when triangle_count is above zero.
        v.min_angle_triangle = m.triangles.empty() ? 0 : m.min_angle_triangle;
        v.max_edge_length = m.max_edge_length;
        *out = v;
        // The record was built in a local and copied in one go, so out is not touched by a call
        // that fails.
        return true;
    });
}

// Valid indices run from 0 up to, but not including, the view's vertex_count.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_vertex(
    const QuillmontAnvilcrestFemMesh* mesh, uint32_t index, QuillmontAnvilcrestFemVertex* out) {
    return qac::run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (mesh == nullptr) return qa::abi_error("fem_mesh_vertex: null FEM mesh");
        if (out == nullptr) return qa::abi_error("fem_mesh_vertex: null output");
        const auto& m = mesh->mesh;
        if (index >= m.vertex_nodes.size())
            return qa::abi_error(fmt::format("fem_mesh_vertex: no FEM vertex {}: this mesh has {}",
                                             index, m.vertex_nodes.size()));
        QuillmontAnvilcrestFemVertex v;
        std::memset(&v, 0, sizeof v);
        v.node = m.vertex_nodes[index];
        // The list of points may be shorter than the list of nodes, and an entry may be empty. In
        // both cases point stays at zeros with has_point 0, so the host must test has_point to
        // tell this from a vertex at the origin.
        if (index < m.vertex_points.size() && m.vertex_points[index]) {
            const quillmont::Vec3& p = *m.vertex_points[index];
            v.point[0] = p.x;
            v.point[1] = p.y;
            v.point[2] = p.z;
            v.has_point = 1;
        }
        *out = v;
        return true;
    });
}

// The two lists in the record are borrowed from the mesh like the view's arrays and must not be
// used after it is freed.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_edge(
    const QuillmontAnvilcrestFemMesh* mesh, uint32_t index, QuillmontAnvilcrestFemEdge* out) {
    return qac::run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (mesh == nullptr) return qa::abi_error("fem_mesh_edge: null FEM mesh");
        if (out == nullptr) return qa::abi_error("fem_mesh_edge: null output");
        const auto& m = mesh->mesh;
        if (index >= m.edges.size())
            return qa::abi_error(fmt::format("fem_mesh_edge: no FEM edge {}: this mesh has {}",
                                             index, m.edges.size()));
        const quillmont::FemEdge& e = m.edges[index];
        QuillmontAnvilcrestFemEdge r;
        std::memset(&r, 0, sizeof r);
        r.key = fem_count32(e.key);
        r.first_list = e.chain_nodes.data();
        r.first_list_len = fem_count32(e.chain_nodes.size());
        r.second_list = e.chain_starts.data();
        r.second_list_len = fem_count32(e.chain_starts.size());
        // first_index and first_ref carry the faces, second_index and second_ref the start and end
        // vertices. The two refs are optional and hold 0xFFFFFFFF when there is no second face or
        // no end vertex.
        r.first_index = e.first_face;
        r.first_ref = e.second_face.value_or(kFemNone);
        r.second_index = e.start_vertex;
        r.second_ref = e.end_vertex.value_or(kFemNone);
        // Flag 0 says closed and flag 1 says seam; the rest of the record keeps the zeros from
        // memset.
        r.edge_flags[0] = e.closed;
        r.edge_flags[1] = e.seam;
        *out = r;
        return true;
    });
}

// Gives the edge's two nodes in a and b, and in c its FEM edge, or 0xFFFFFFFF if it has none. All
// three outputs are required.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_open_edge(
    const QuillmontAnvilcrestFemMesh* mesh, uint32_t index, uint32_t* a, uint32_t* b, uint32_t* c) {
    return qac::run_export<bool>(false, [&] { return fem_triple_at(mesh, index, a, b, c, true); });
}

// The same as for open edges, but false selects the folded list and its own error prefix.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_folded_edge(
    const QuillmontAnvilcrestFemMesh* mesh, uint32_t index, uint32_t* a, uint32_t* b, uint32_t* c) {
    return qac::run_export<bool>(false, [&] { return fem_triple_at(mesh, index, a, b, c, false); });
}

// Returns the whole MSH text as a new string owned by the host, so it stays valid after the mesh
// is freed.
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_fem_mesh_msh_text(
    const QuillmontAnvilcrestFemMesh* mesh) {
    return qac::run_export<char*>(nullptr, [&]() -> qa::AbiResult<char*> {
        if (mesh == nullptr) return qa::abi_error("fem_mesh_msh_text: null FEM mesh");
        auto text = quillmont::write_fem_msh(mesh->mesh);
        if (!text) return qa::abi_error("fem_mesh_msh_text: " + text.error().text());
        // The host finds the end of the text by its terminator, so a NUL inside would silently cut
        // the mesh short.
        if (text->find('\0') != std::string::npos)
            return qa::abi_error("fem_mesh_msh_text: the text contains a NUL");
        char* out = static_cast<char*>(std::malloc(text->size() + 1));
        if (out == nullptr) throw std::bad_alloc();
        std::memcpy(out, text->c_str(), text->size() + 1);
        return out;
    });
}

// Writes straight to a file, so the host need not hold the text. The path must be UTF-8, and it is
// repeated in the error: a failure on out.msh starts with "fem_mesh_save_msh: out.msh: ".
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_fem_mesh_save_msh(
    const QuillmontAnvilcrestFemMesh* mesh, const char* path) {
    return qac::run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (mesh == nullptr) return qa::abi_error("fem_mesh_save_msh: null FEM mesh");
        if (path == nullptr) return qa::abi_error("fem_mesh_save_msh: null path");
        if (!quillmont::is_valid_utf8(path))
            return qa::abi_error("fem_mesh_save_msh: path is not UTF-8");
        auto ok = quillmont::write_fem_msh_file(mesh->mesh, path);
        if (!ok)
            return qa::abi_error(std::string("fem_mesh_save_msh: ") + path + ": " +
                                 ok.error().text());
        return true;
    });
}

// Ends every pointer obtained through the view and the edge records. A null mesh is accepted and
// does nothing.
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_fem_mesh_free(QuillmontAnvilcrestFemMesh* mesh) {
    delete mesh;
}

// Meant to be called before the host changes single fields, so that size is right and the others
// hold defaults. It returns nothing, so a null pointer is ignored without an error.
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_fem_options_init(
    QuillmontAnvilcrestFemOptions* options) {
    if (options == nullptr) return;
    // Sets 24, which passes both size steps in the mesh export, so tolerance and max_size are both
    // read from the struct.
    options->size = sizeof(QuillmontAnvilcrestFemOptions);
    options->tolerance = 0.01;
    options->max_size = 0.0;
}

}  // extern "C"
