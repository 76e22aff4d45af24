// Meshes handed to the host: the f32 copy the document keeps (its indices those of the f64
// mesh), the f64 mesh of the scene source, and levels of detail that index the f32 vertices.

#include <cstring>
#include <limits>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont/scene/accessors.hpp"

namespace quillmont::capi {

namespace {

// Keeps the vertex order, so an index into the double mesh names the same vertex here. Attributes
// the mesh lacks stay empty arrays, which view_of later reports as null. Two vertices with normals
// and uvs give 6, 6 and 4 floats. Indices are left to the callers, which differ in who owns them.
Mesh32 vertices_to_f32(const Mesh& mesh) {
    Mesh32 out;
    out.positions.reserve(mesh.positions.size() * 3);
    for (const Vec3& p : mesh.positions) {
        out.positions.insert(out.positions.end(),
                             {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
    out.normals.reserve(mesh.normals.size() * 3);
    for (const Vec3& n : mesh.normals) {
        out.normals.insert(out.normals.end(),
                           {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
    }
    out.uvs.reserve(mesh.uvs.size() * 2);
    for (const Point2& uv : mesh.uvs) {
        out.uvs.insert(out.uvs.end(), {static_cast<float>(uv.x), static_cast<float>(uv.y)});
    }
    out.colors.reserve(mesh.colors.size() * 4);
    for (const Rgba& c : mesh.colors) out.colors.insert(out.colors.end(), {c.r, c.g, c.b, c.a});
    return out;
}

}  // namespace

// Makes a copy that stands alone: own_indices holds the list and indices looks at it. Returning
// the record by value is fine because moving a vector keeps its buffer, so the address in indices
// stays right.
Mesh32 mesh_to_f32(const Mesh& mesh) {
    Mesh32 out = vertices_to_f32(mesh);
    out.own_indices = mesh.indices;
    out.indices = out.own_indices;
    return out;
}

// Avoids duplicating the index list: indices looks straight into the given mesh, which must
// therefore outlive the copy or pass its buffer on through keep_lent_indices. An empty list is not
// marked lent, as there is no buffer to take over.
Mesh32 mesh32_of_source(const Mesh& mesh) {
    Mesh32 out = vertices_to_f32(mesh);
    out.indices = mesh.indices;
    out.lent = !mesh.indices.empty();
    return out;
}

// Run this before the source drops its meshes. It moves lent index buffers out of the source into
// the copies that look at them; because the buffer itself moves, m->indices and views already
// given to the host keep their addresses.
void keep_lent_indices(Document& doc) {
    if (!doc.scene.source) return;
    for (std::size_t n = 0; n < doc.mesh32_cache.size(); ++n) {
        OnceCell<std::shared_ptr<Mesh32>>* cell = doc.mesh32_cache.made(n);
        std::shared_ptr<Mesh32>* shared = cell == nullptr ? nullptr : cell->get_mut();
        Mesh32* m = shared == nullptr ? nullptr : shared->get();
        // A copy that nodes share is handed its list through the first of them.
        if (m == nullptr || !m->lent) continue;
        // An empty list: the source keeps the mesh, and the buffer, past its forget_all.
        std::vector<std::uint32_t> taken = doc.scene.source->take_mesh_indices(n);
        // Only the very buffer the copy looks at may be adopted. With a different one, own_indices
        // would hold data that indices does not point to, and the copy would still depend on the
        // source; such a record stays lent.
        if (taken.empty() || taken.data() != m->indices.data()) continue;
        m->own_indices = std::move(taken);
        m->lent = false;
    }
    // The source meshes go next, and new ones may take their addresses.
    const std::lock_guard lock(doc.mesh32_mutex);
    doc.mesh32_by_source.clear();
}

namespace mesh_detail {

MeshView empty_view() {
    MeshView view;
    std::memset(&view, 0, sizeof view);
    return view;
}

template <class T>
const T* or_null(const std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
}

// Null when the node has no mesh.
const Mesh32* mesh32_of(Document& doc, std::uint64_t node) {
    if (node >= doc.mesh32_cache.size()) return nullptr;
    return doc.mesh32_cache[node]
        .get_or_init([&]() -> std::shared_ptr<Mesh32> {
            const Mesh* mesh = doc_source_mesh(doc.scene, node);
            // The null is stored in the cell as well, so a node without a mesh is not looked up
            // again.
            if (mesh == nullptr) return nullptr;
            {
                // The lock covers the lookup only and is released before the vertices are
                // converted, so a large mesh does not hold up other nodes. Two nodes with the same
                // source mesh may then both convert it.
                const std::lock_guard lock(doc.mesh32_mutex);
                if (const auto it = doc.mesh32_by_source.find(mesh); it != doc.mesh32_by_source.end())
                    return it->second;
            }
            auto made = std::make_shared<Mesh32>(mesh32_of_source(*mesh));
            const std::lock_guard lock(doc.mesh32_mutex);
            // Settles that race: the first entry for a mesh stays, a later copy is discarded, and
            // both nodes end up with the same shared record.
            return doc.mesh32_by_source.try_emplace(mesh, std::move(made)).first->second;
        })
        .get();
}

// Takes the indices apart from the mesh so that a level of detail can pair its own list with the
// full vertex arrays. A mesh of 12 position floats has a vertex count of 4 at each level, even
// when the level uses fewer. Without positions the view is all zero, whatever the indices hold.
MeshView view_of(const Mesh32& m, std::span<const std::uint32_t> indices) {
    MeshView view = empty_view();
    if (m.positions.empty()) return view;
    view.positions = m.positions.data();
    view.normals = or_null(m.normals);
    view.uvs = or_null(m.uvs);
    view.colors = or_null(m.colors);
    view.indices = indices.data();
    view.vertex_count = static_cast<uint32_t>(m.positions.size() / 3);
    view.index_count = static_cast<uint32_t>(indices.size());
    return view;
}

constexpr std::size_t kLodLevels = 3;

// Simplifies the double mesh, whose vertex numbering the f32 copy keeps, so the resulting indices
// fit the f32 arrays. The list may be shorter than kLodLevels, and it is empty for a node without
// a mesh; callers must check the level against its size.
const std::vector<lod::LodLevel>& lods_of(Document& doc, std::uint64_t node) {
    return doc.lod_cache[node].get_or_init([&] {
        const Mesh* mesh = doc_source_mesh(doc.scene, node);
        return mesh ? lod::build_lod_levels(*mesh, kLodLevels) : std::vector<lod::LodLevel>{};
    });
}

}  // namespace mesh_detail

MeshView mesh32_view(const Mesh32& mesh) { return mesh_detail::view_of(mesh, mesh.indices); }

}  // namespace quillmont::capi

extern "C" {

namespace qmd = quillmont::capi::mesh_detail;

QUILLMONT_API MeshView quillmont_node_mesh(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_mesh", document);
    return qc::guarded<MeshView>(qmd::empty_view(), [&]() -> MeshView {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return qmd::empty_view();
        const qc::SourceUse use(*doc);
        const auto resolved = qc::resolve_geometry_node(*doc, node);
        if (!resolved) return qmd::empty_view();
        const qc::Mesh32* m = qmd::mesh32_of(*doc, *resolved);
        return m ? qmd::view_of(*m, m->indices) : qmd::empty_view();
    });
}

// Lends the source's own arrays and converts or caches nothing, so the pointers are good only as
// long as the source keeps this mesh unchanged.
QUILLMONT_API MeshView64 quillmont_node_mesh64(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_mesh64", document);
    MeshView64 empty;
    std::memset(&empty, 0, sizeof empty);
    return qc::guarded<MeshView64>(empty, [&]() -> MeshView64 {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return empty;
        const qc::SourceUse use(*doc);
        const auto resolved = qc::resolve_geometry_node(*doc, node);
        if (!resolved) return empty;
        const quillmont::Mesh* mesh = quillmont::doc_source_mesh(doc->scene, *resolved);
        if (mesh == nullptr || mesh->positions.empty()) return empty;
        // Vec3 and Point2 are plain runs of doubles, so the arrays are handed out as they lie.
        static_assert(sizeof(quillmont::Vec3) == 3 * sizeof(double));
        // The view addresses whole arrays through a pointer to their first member, which works
        // only if the elements have no padding. A field added to one of these types stops the
        // build here.
        static_assert(sizeof(quillmont::Point2) == 2 * sizeof(double));
        static_assert(sizeof(quillmont::Rgba) == 4 * sizeof(float));
        MeshView64 view = empty;
        // front() needs a non-empty vector: positions were tested above, and the optional arrays
        // are tested in their own lines.
        view.positions = &mesh->positions.front().x;
        view.normals = mesh->normals.empty() ? nullptr : &mesh->normals.front().x;
        view.uvs = mesh->uvs.empty() ? nullptr : &mesh->uvs.front().x;
        view.colors = mesh->colors.empty() ? nullptr : &mesh->colors.front().r;
        view.indices = mesh->indices.data();
        view.vertex_count = static_cast<uint32_t>(mesh->positions.size());
        view.index_count = static_cast<uint32_t>(mesh->indices.size());
        return view;
    });
}

QUILLMONT_API MeshView quillmont_node_mesh_lod(QuillmontDocument* document, uint32_t node, uint32_t level) {
    qc::enter("node_mesh_lod", document);
    // Level 0 is the full mesh, which has no entry in the level list, and leaving here also keeps
    // level - 1 below from wrapping around.
    if (level == 0) return quillmont_node_mesh(document, node);
    return qc::guarded<MeshView>(qmd::empty_view(), [&]() -> MeshView {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return qmd::empty_view();
        const qc::SourceUse use(*doc);
        const auto resolved = qc::resolve_geometry_node(*doc, node);
        if (!resolved) return qmd::empty_view();
        const qc::Mesh32* m = qmd::mesh32_of(*doc, *resolved);
        if (m == nullptr || m->positions.empty()) return qmd::empty_view();
        const auto& levels = qmd::lods_of(*doc, *resolved);
        // Levels count from 1 and the list from 0, so level 1 reads levels[0]. If only two levels
        // were built, level 3 gives the empty view.
        if (level > levels.size()) return qmd::empty_view();
        return qmd::view_of(*m, levels[level - 1].indices);
    });
}

// The number of levels asked for beyond level 0, so valid levels run from 0 to at most 3; a given
// node may have fewer.
QUILLMONT_API int32_t quillmont_lod_levels(void) {
    qc::enter();
    return static_cast<int32_t>(qmd::kLodLevels);
}

// Zero is the answer for the full mesh but also for a null document, an unresolved node or a level
// that was not built, so the value alone does not show that a level exists.
QUILLMONT_API float quillmont_node_lod_error(QuillmontDocument* document, uint32_t node, uint32_t level) {
    qc::enter("node_lod_error", document);
    if (level == 0) return 0.0f;
    return qc::guarded<float>(0.0f, [&]() -> float {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return 0.0f;
        const qc::SourceUse use(*doc);
        const auto resolved = qc::resolve_geometry_node(*doc, node);
        if (!resolved) return 0.0f;
        const auto& levels = qmd::lods_of(*doc, *resolved);
        return level <= levels.size() ? static_cast<float>(levels[level - 1].error) : 0.0f;
    });
}

QUILLMONT_API bool quillmont_node_can_mesh(const QuillmontDocument* document, uint32_t node) {
    qc::enter("node_can_mesh", document);
    const qc::Document* doc = qc::doc_of(document);
    if (doc == nullptr || !qc::resolve_geometry_node(*doc, node)) return false;
    // The flag is read for the node as given, not for the one it resolves to: an instanced node
    // answers false even though its geometry resolves.
    return doc->instanced_flags[node] == 0;
}

QUILLMONT_API bool quillmont_node_is_meshed(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_is_meshed", document);
    return qc::guarded<bool>(false, [&] {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return false;
        const qc::SourceUse use(*doc);
        const auto resolved = qc::resolve_geometry_node(*doc, node);
        return resolved && quillmont::doc_source_is_meshed(doc->scene, *resolved);
    });
}

// Minus one stands for no estimate, whether the node does not resolve, the source has none or the
// query throws. Zero is a real estimate.
QUILLMONT_API int64_t quillmont_node_triangle_estimate(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_triangle_estimate", document);
    return qc::guarded<int64_t>(-1, [&]() -> int64_t {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return -1;
        const qc::SourceUse use(*doc);
        const auto resolved = qc::resolve_geometry_node(*doc, node);
        if (!resolved) return -1;
        const auto estimate = quillmont::doc_source_triangle_estimate(doc->scene, *resolved);
        if (!estimate) return -1;
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max());
        // Clamps before the cast, since a larger count would turn negative and could be taken for
        // the missing-estimate answer: 2^63 comes back as 2^63 - 1.
        return static_cast<int64_t>(*estimate > kMax ? kMax : *estimate);
    });
}

}  // extern "C"
