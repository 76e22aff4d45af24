// Surface meshes for finite-element solvers: a node's body (or, without one, its triangle
// mesh) meshed into a handle that the host reads through flat records, turns into MSH text or
// writes to a file, and frees. The handle owns everything it points into and outlives the
// document.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "quillmont-brep/fem/fem_driver.hpp"
#include "quillmont-brep/fem/fem_passes.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont-msh/msh_writer.hpp"
#include "quillmont/scene/accessors.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::capi {

namespace fem_exports_detail {

// The view hands out the address of the first node's x as a flat array of doubles, so node i must
// start at double 3 * i; padding inside Vec3 would shift each node after the first.
static_assert(sizeof(Vec3) == 3 * sizeof(double), "nodes are handed out as packed doubles");
// The same holds for triangles, which the host reads from one pointer: the corners of triangle 2
// are numbers 6, 7 and 8.
static_assert(sizeof(std::array<std::uint32_t, 3>) == 3 * sizeof(std::uint32_t));
// Hosts compile these layouts into their own code, so a change of size has to stop the build here
// instead of moving fields under a caller that is already built.
static_assert(sizeof(QuillmontFemOptions) == 24 && sizeof(QuillmontFemView) == 104 &&
              sizeof(QuillmontFemVertex) == 40 && sizeof(QuillmontFemEdge) == 56);
// read_options takes a field once the caller's size covers it: the sizes it tests are the
// fields' ends.
static_assert(offsetof(QuillmontFemOptions, tolerance) + sizeof(double) == 16 &&
              offsetof(QuillmontFemOptions, max_size) + sizeof(double) == 24);

// What a QuillmontFemMesh pointer really points to. After quillmont_node_fem_mesh has filled it,
// only `texts` changes, which is why views and edge records can point straight into its vectors
// until the handle is freed.
struct FemHandle {
    FemMesh mesh;
    // The node tags split into two flat arrays, one entry per tag in the same order, because the C
    // view hands out each half by its own pointer.
    std::vector<std::uint32_t> node_dimensions;
    std::vector<std::uint32_t> node_entities;
    // Three numbers per edge, as `triples` packs them and `triple_at` reads them back.
    std::vector<std::uint32_t> open_triples;
    std::vector<std::uint32_t> folded_triples;
    // The last MSH text per calling thread: a new text frees only that thread's own.
    mutable std::mutex text_lock;
    // Each string has its own allocation, so a replaced text can be taken out of the map under the
    // lock and destroyed after it. Nothing erases an entry before the handle goes.
    mutable std::unordered_map<std::thread::id, std::unique_ptr<std::string>> texts;
};

// Saturates instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t clamp32(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
}

// Flattens edges to from, to and body edge. An edge from node 4 to node 7 that has no body edge
// becomes 4, 7, QUILLMONT_NONE, so the stride stays 3 for each edge.
std::vector<std::uint32_t> triples(const std::vector<FemDirectedEdge>& edges) {
    std::vector<std::uint32_t> out;
    out.reserve(3 * edges.size());
    for (const FemDirectedEdge& e : edges) {
        out.push_back(e.from);
        out.push_back(e.to);
        out.push_back(e.edge.value_or(QUILLMONT_NONE));
    }
    return out;
}

// Undoes the cast made when the handle was released to the host. Null stays null, so callers test
// the result. Dropping const is allowed because the handle was created as a non-const object.
FemHandle* handle_of(const QuillmontFemMesh* mesh) {
    return reinterpret_cast<FemHandle*>(const_cast<QuillmontFemMesh*>(mesh));
}

// The handle behind an accessor's arguments, or null with the accessor's message.
const FemHandle* checked_handle(const QuillmontFemMesh* mesh, bool has_out,
                                const char* null_output) {
    // The mesh is tested before the output, so a call with both missing is told about the mesh.
    if (mesh == nullptr) {
        set_last_error_str("no FEM mesh given");
        return nullptr;
    }
    if (!has_out) {
        set_last_error_str(null_output);
        return nullptr;
    }
    return handle_of(mesh);
}

// "no FEM edge 12: this mesh has 12" and its siblings, when the index is past the count.
bool index_in_range(std::uint32_t index, std::size_t count, const char* name) {
    // The last valid index is count - 1, so an empty list refuses index 0 as well.
    if (index < count) return true;
    set_last_error(fmt::format("no {} {}: this mesh has {}", name, index, count));
    return false;
}

// Shared by the two ways to find no geometry: the node resolves to nothing, or the resolved node
// has neither a body nor a mesh. The number is the one the host passed, not that of the instance
// target.
std::string no_geometry_message(std::uint32_t node) {
    return fmt::format(
        "node {} has neither a brep nor a mesh to mesh for a solver: only a body with geometry "
        "has one, not an assembly, a layer, an empty definition or a curve",
        node);
}

// The limits of a caller's record; none (with the message set) for a size below 8.
std::optional<FemLimits> read_options(const QuillmontFemOptions* options) {
    // Starts from the defaults of FemLimits, which a null record leaves untouched.
    FemLimits limits;
    if (options == nullptr) return limits;
    if (options->size < 8) {
        set_last_error(fmt::format(
            "QuillmontFemOptions.size is {}, which is shorter than the struct has ever been; "
            "call quillmont_fem_options_init, or set it to sizeof(QuillmontFemOptions), or pass "
            "NULL for defaults",
            options->size));
        return std::nullopt;
    }
    // Fields past the caller's size are not read, because a record built to a shorter layout ends
    // there. Sizes 8 to 15 set no limit, 16 to 23 set the tolerance, and 24 or more set both; size
    // 20, for example, keeps the default max_size.
    if (options->size >= 16) limits.tolerance = options->tolerance;
    if (options->size >= 24) limits.max_size = options->max_size;
    return limits;
}

// Takes the matrix as four groups of four numbers and keeps the first three of each; m[3], m[7],
// m[11] and m[15] are not read. The fourth vector comes from m[12] to m[14]. Null means no
// placement.
Transform read_placement(const double* m) {
    if (m == nullptr) return Transform::identity();
    return {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}, {m[12], m[13], m[14]}};
}

// Common body of the open-edge and folded-edge exports; `open` picks the list and the wording of
// the messages. The outputs are written only after all checks have passed, so a failed call leaves
// them as they were.
bool triple_at(const QuillmontFemMesh* mesh, std::uint32_t index, std::uint32_t* a,
               std::uint32_t* b, std::uint32_t* c, bool open) {
    const FemHandle* h =
        checked_handle(mesh, a != nullptr && b != nullptr && c != nullptr,
                       open ? "fem mesh open edge: null output" : "fem mesh folded edge: null output");
    if (h == nullptr) return false;
    const std::vector<std::uint32_t>& list = open ? h->open_triples : h->folded_triples;
    // The list holds three numbers per edge, so its size is divided by 3 to get the edge count: 12
    // numbers are 4 edges, and index 3, the last one, reads entries 9, 10 and 11.
    if (!index_in_range(index, list.size() / 3, open ? "open edge" : "folded edge")) return false;
    *a = list[3 * index];
    *b = list[3 * index + 1];
    *c = list[3 * index + 2];
    // Success wipes the thread's last error, so a host that looks at it afterwards does not find
    // the message of an earlier call.
    clear_last_error();
    return true;
}

}  // namespace fem_exports_detail

}  // namespace quillmont::capi

extern "C" {

QUILLMONT_API void quillmont_fem_options_init(QuillmontFemOptions* options) {
    qc::enter();
    if (options == nullptr) return;
    // The full size makes read_options take both limits, so a host can fill the record here and
    // then change just the field it cares about.
    options->size = sizeof(QuillmontFemOptions);
    options->tolerance = 0.01;
    options->max_size = 0.0;
}

// Prefers the node's body and falls back on its triangle mesh. The limits reach only the body
// mesher, but a record with a bad size is refused in both cases. On success the host owns the
// returned handle and ends it with quillmont_fem_mesh_free.
QUILLMONT_API QuillmontFemMesh* quillmont_node_fem_mesh(QuillmontDocument* document,
                                                        uint32_t node, const double* placement,
                                                        const QuillmontFemOptions* options) {
    qc::enter("node_fem_mesh", document);
    namespace fd = qc::fem_exports_detail;
    return qc::guarded<QuillmontFemMesh*>(
        nullptr,
        [&]() -> QuillmontFemMesh* {
            qc::Document* doc = qc::document_with_node(document, node);
            if (doc == nullptr) return nullptr;
            // Held until the lambda returns, because the body and the mesh pointer used below come
            // from the scene's source, which a forget on another thread could otherwise drop in
            // the middle of meshing.
            const qc::SourceUse use(*doc);
            const auto limits = fd::read_options(options);
            if (!limits) return nullptr;
            // Only the caller's matrix goes into `t`; this function does not add the node's own
            // placement to it.
            const quillmont::Transform t = fd::read_placement(placement);
            // An instance without geometry of its own is meshed from its target, so `*resolved`
            // may differ from `node`. The lookups below use the resolved number.
            const auto resolved = qc::resolve_geometry_node(*doc, node);
            if (!resolved) {
                qc::set_last_error(fd::no_geometry_message(node));
                return nullptr;
            }
            // Just a starting value: each path below either assigns `made` or returns, so this
            // Empty error does not reach the host.
            tl::expected<quillmont::FemMesh, quillmont::FemMeshError> made =
                tl::unexpected(quillmont::FemMeshError{quillmont::FemMeshError::Empty{}});
            // A brep that yields an empty SharedBrep counts as no body, and the triangle mesh is
            // tried next.
            const auto brep = quillmont::doc_source_brep(doc->scene, *resolved);
            const quillmont::SharedBrep body =
                brep ? quillmont::shared_brep_of(*brep) : quillmont::SharedBrep();
            if (body) {
                made = quillmont::fem_mesh_default(*body, t, *limits);
            } else {
                const quillmont::Mesh* mesh = quillmont::doc_source_mesh(doc->scene, *resolved);
                if (mesh == nullptr) {
                    qc::set_last_error(fd::no_geometry_message(node));
                    return nullptr;
                }
                if (doc->convention.invert_winding) {
                    // Swapping the last two corners turns a triangle 5, 6, 7 into 5, 7, 6 and so
                    // reverses its winding. It is done on a copy because the source mesh belongs
                    // to the document and other calls may be reading it. The bound i + 2 leaves an
                    // incomplete triple at the end alone.
                    quillmont::Mesh reversed = *mesh;
                    for (std::size_t i = 0; i + 2 < reversed.indices.size(); i += 3)
                        std::swap(reversed.indices[i + 1], reversed.indices[i + 2]);
                    made = quillmont::fem_mesh_node(reversed, t);
                } else {
                    made = quillmont::fem_mesh_node(*mesh, t);
                }
            }
            if (!made) {
                qc::set_last_error(quillmont::to_string(made.error()));
                return nullptr;
            }
            // The unique_ptr keeps ownership while the arrays are built, so an allocation that
            // throws below frees the half-made handle.
            auto h = std::make_unique<fd::FemHandle>();
            h->mesh = std::move(*made);
            h->node_dimensions.reserve(h->mesh.node_tags.size());
            h->node_entities.reserve(h->mesh.node_tags.size());
            for (const quillmont::NodeTag& tag : h->mesh.node_tags) {
                h->node_dimensions.push_back(tag.kind);
                h->node_entities.push_back(tag.id);
            }
            // Packed once here, after the mesh has moved into the handle, so that the edge exports
            // only have to index.
            h->open_triples = fd::triples(h->mesh.open_edges);
            h->folded_triples = fd::triples(h->mesh.folded_edges);
            qc::clear_last_error();
            // Ownership passes to the host at this point, under the opaque type that handle_of
            // casts back.
            return reinterpret_cast<QuillmontFemMesh*>(h.release());
        },
        true);
}

// Fills a record of counts and borrowed pointers without copying any array. The pointers stay good
// until the handle is freed, even if the document is closed first.
QUILLMONT_API bool quillmont_fem_mesh_view(const QuillmontFemMesh* mesh, QuillmontFemView* out) {
    qc::enter();
    namespace fd = qc::fem_exports_detail;
    return qc::guarded<bool>(
        false,
        [&] {
            const fd::FemHandle* h = fd::checked_handle(mesh, out != nullptr, "fem mesh view: null output");
            if (h == nullptr) return false;
            const quillmont::FemMesh& m = h->mesh;
            // Built in a local record and copied out whole at the end, so `*out` is not left half
            // written.
            QuillmontFemView v{};
            // An empty vector has no element 0 to take an address from, so the pointer is null
            // when the count is 0.
            v.nodes = m.nodes.empty() ? nullptr : &m.nodes[0].x;
            v.node_count = fd::clamp32(m.nodes.size());
            v.triangles = m.triangles.empty() ? nullptr : m.triangles[0].data();
            v.triangle_count = fd::clamp32(m.triangles.size());
            v.triangle_faces = m.triangle_faces.data();
            v.node_dimensions = h->node_dimensions.data();
            v.node_entities = h->node_entities.data();
            v.face_count = m.face_count;
            v.edge_count = fd::clamp32(m.edges.size());
            v.vertex_count = fd::clamp32(m.vertex_nodes.size());
            v.open_edge_count = fd::clamp32(m.open_edges.size());
            v.folded_edge_count = fd::clamp32(m.folded_edges.size());
            // Two flags share the field: watertight is the low byte and from_mesh the high one.
            // With both set the value is 257.
            v.flags = static_cast<uint16_t>(m.watertight | (m.from_mesh << 8));
            // The record keeps degrees; the C view speaks radians.
            v.min_angle = m.min_angle * (std::numbers::pi / 180.0);
            v.min_angle_triangle = m.min_angle_triangle;
            v.max_edge = m.max_edge_length;
            *out = v;
            qc::clear_last_error();
            return true;
        },
        true);
}

QUILLMONT_API bool quillmont_fem_mesh_vertex(const QuillmontFemMesh* mesh, uint32_t index,
                                             QuillmontFemVertex* out) {
    qc::enter();
    namespace fd = qc::fem_exports_detail;
    return qc::guarded<bool>(
        false,
        [&] {
            const fd::FemHandle* h = fd::checked_handle(mesh, out != nullptr, "fem mesh vertex: null output");
            if (h == nullptr) return false;
            const quillmont::FemMesh& m = h->mesh;
            if (!fd::index_in_range(index, m.vertex_nodes.size(), "FEM vertex")) return false;
            QuillmontFemVertex v{};
            v.node = m.vertex_nodes[index];
            // The point list may be shorter than the node list, and an entry in it may be empty.
            // Then x, y and z stay 0 and so does has_point, which the host must test because 0, 0,
            // 0 is also a real position.
            if (index < m.vertex_points.size() && m.vertex_points[index]) {
                v.x = m.vertex_points[index]->x;
                v.y = m.vertex_points[index]->y;
                v.z = m.vertex_points[index]->z;
                v.has_point = 1;
            }
            *out = v;
            qc::clear_last_error();
            return true;
        },
        true);
}

QUILLMONT_API bool quillmont_fem_mesh_edge(const QuillmontFemMesh* mesh, uint32_t index,
                                           QuillmontFemEdge* out) {
    qc::enter();
    namespace fd = qc::fem_exports_detail;
    return qc::guarded<bool>(
        false,
        [&] {
            const fd::FemHandle* h = fd::checked_handle(mesh, out != nullptr, "fem mesh edge: null output");
            if (h == nullptr) return false;
            const quillmont::FemMesh& m = h->mesh;
            if (!fd::index_in_range(index, m.edges.size(), "FEM edge")) return false;
            const quillmont::FemEdge& e = m.edges[index];
            QuillmontFemEdge r{};
            r.body_edge = fd::clamp32(e.key);
            // Borrowed from the handle like the arrays of the view, so the host must not free it.
            r.nodes = e.chain_nodes.data();
            r.node_count = fd::clamp32(e.chain_nodes.size());
            r.piece_starts = e.chain_starts.data();
            r.piece_count = fd::clamp32(e.chain_starts.size());
            r.face = e.first_face;
            // QUILLMONT_NONE stands for a missing second face, and likewise for a missing end
            // vertex below; the first face and the start vertex have no such case.
            r.other_face = e.second_face.value_or(QUILLMONT_NONE);
            r.start_vertex = e.start_vertex;
            r.end_vertex = e.end_vertex.value_or(QUILLMONT_NONE);
            // Packed like the view's flags: closed in the low byte, seam in the high byte, so an
            // edge that is both gives 257.
            r.flags = static_cast<uint16_t>(e.closed | (e.seam << 8));
            *out = r;
            qc::clear_last_error();
            return true;
        },
        true);
}

// Gives an open edge's two nodes in `a` and `b`, and in `c` its body edge or QUILLMONT_NONE.
QUILLMONT_API bool quillmont_fem_mesh_open_edge(const QuillmontFemMesh* mesh, uint32_t index,
                                                uint32_t* a, uint32_t* b, uint32_t* c) {
    qc::enter();
    return qc::guarded<bool>(
        false, [&] { return qc::fem_exports_detail::triple_at(mesh, index, a, b, c, true); },
        true);
}

QUILLMONT_API bool quillmont_fem_mesh_folded_edge(const QuillmontFemMesh* mesh, uint32_t index,
                                                  uint32_t* a, uint32_t* b, uint32_t* c) {
    qc::enter();
    return qc::guarded<bool>(
        false, [&] { return qc::fem_exports_detail::triple_at(mesh, index, a, b, c, false); },
        true);
}

// Writes the text anew on each call and keeps it in the handle. The pointer holds until the same
// thread's next successful call on this handle, or until the handle is freed. A failed call
// returns before the slot is touched, so the earlier text survives it.
QUILLMONT_API const char* quillmont_fem_mesh_msh_text(QuillmontFemMesh* mesh) {
    qc::enter();
    namespace fd = qc::fem_exports_detail;
    return qc::guarded<const char*>(
        nullptr,
        [&]() -> const char* {
            fd::FemHandle* h = fd::handle_of(mesh);
            if (h == nullptr) {
                qc::set_last_error_str("no FEM mesh given");
                return nullptr;
            }
            auto text = quillmont::write_fem_msh(h->mesh);
            if (!text) {
                qc::set_last_error("msh: " + text.error().text());
                return nullptr;
            }
            // The host sees a C string, which would end at the first NUL and silently lose the
            // rest, so such a text is refused.
            if (text->find('\0') != std::string::npos) {
                qc::set_last_error_str("msh: the text holds a NUL");
                return nullptr;
            }
            // Allocated before the lock is taken, to keep the locked part short.
            auto held = std::make_unique<std::string>(std::move(*text));
            // Locals are destroyed in reverse order, so declaring this one before the guard is
            // what delays freeing the old text until the mutex is released.
            std::unique_ptr<std::string> replaced;  // freed outside the lock
            const std::lock_guard lock(h->text_lock);
            // A thread's first call creates an empty slot here, and `replaced` then receives null.
            std::unique_ptr<std::string>& slot = h->texts[std::this_thread::get_id()];
            replaced = std::exchange(slot, std::move(held));
            qc::clear_last_error();
            return slot->c_str();
        },
        true);
}

QUILLMONT_API bool quillmont_fem_mesh_save_msh(const QuillmontFemMesh* mesh, const char* path) {
    qc::enter();
    namespace fd = qc::fem_exports_detail;
    return qc::guarded<bool>(
        false,
        [&] {
            const fd::FemHandle* h = fd::handle_of(mesh);
            if (h == nullptr) {
                qc::set_last_error_str("no FEM mesh given");
                return false;
            }
            // A path that is not valid UTF-8 gets the same message as a missing one. The test also
            // comes before the path is put into an error message below.
            if (path == nullptr || !quillmont::is_valid_utf8(path)) {
                qc::set_last_error_str("no path given");
                return false;
            }
            const auto written = quillmont::write_fem_msh_file(h->mesh, path);
            if (!written) {
                qc::set_last_error(fmt::format("msh: {}: {}", path, written.error().text()));
                return false;
            }
            qc::clear_last_error();
            return true;
        },
        true);
}

// Ends the arrays behind every view and edge record and the MSH texts of all threads, so no other
// thread may still be using the handle. Null is accepted, since deleting a null pointer does
// nothing.
QUILLMONT_API void quillmont_fem_mesh_free(QuillmontFemMesh* mesh) {
    qc::enter();
    qc::guarded_void([&] { delete qc::fem_exports_detail::handle_of(mesh); });
}

}  // extern "C"
