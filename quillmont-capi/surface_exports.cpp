// What a host needs of a node besides meshes and lines: its GPU surface patches packed into
// flat buffers, picks and coarse proxy meshes of those surfaces, the matrix into the document's
// convention, boxes of a node, a placed node and the scene, and a collision shape per node.

#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont/scene/accessors.hpp"
#include "quillmont/scene/realize.hpp"

// The packed record crosses as it lies.
static_assert(sizeof(PackedPatch) == sizeof(quillmont::PackedPatch));
static_assert(offsetof(PackedPatch, params) == offsetof(quillmont::PackedPatch, params));
static_assert(offsetof(PackedPatch, nurbs_count) == offsetof(quillmont::PackedPatch, nurbs_count));
// Six pairs of an 8-byte pointer and a count padded to 8 bytes make 96; the last count lies at 5 *
// 16 + 8 = 88.
static_assert(sizeof(SurfacesView) == 96 && offsetof(SurfacesView, shared_edge_word_count) == 88);
// A field added, removed or moved stops the build here, before a host built for the old layout
// reads the wrong bytes.
static_assert(sizeof(QuillmontCollision) == 200 && offsetof(QuillmontCollision, hull_index_count) == 196);
static_assert(offsetof(QuillmontCollision, half_extents) == 144 && offsetof(QuillmontCollision, error) == 184);
// A box is three minimum and three maximum coordinates: 6 * 4 bytes as floats, 6 * 8 as doubles.
static_assert(sizeof(Bounds) == 24 && sizeof(Bounds64) == 48 && sizeof(QuillmontCollisionHull) == 24);

namespace quillmont::capi {

namespace surface_detail {

// The callers hold a SourceUse from here on.
std::optional<std::uint64_t> resolved_node(Document* doc, std::uint32_t node) {
    if (doc == nullptr) return std::nullopt;
    const auto resolved = resolve_geometry_node(*doc, node);
    // The per-node caches in this file are indexed with the returned number without another check,
    // so this test is their bound. It holds for all of them only while they are at least as long
    // as surface_cache.
    if (!resolved || *resolved >= doc->surface_cache.size()) return std::nullopt;
    return resolved;
}

// The pack is built once per node and stays in the document, so views can point into it. A node
// without surfaces gets an empty pack, which is kept as well.
const GpuPack& pack_of(Document& doc, std::uint64_t node) {
    return doc.surface_cache[node].get_or_init([&] {
        if (const auto* patches = doc_source_surfaces(doc.scene, node)) return gpu_pack_default(*patches);
        return gpu_pack_default({});
    });
}

template <class Box>
Box box_out(const SceneBox& box) {
    Box out = zeroed_record<Box>();
    // An empty box leaves as all zeros, which a host cannot tell from a single point at the
    // origin.
    if (box_is_empty(box)) return out;
    using Real = std::remove_reference_t<decltype(out.min[0])>;
    // Pass 0 copies the minimum corner and pass 1 the maximum. With float sides each coordinate is
    // rounded, so the float box can lie slightly inside the double one; a caller that needs strict
    // containment takes the 64-bit form.
    const Vec3* corners[2] = {&box.min, &box.max};
    Real* sides[2] = {out.min, out.max};
    for (int k = 0; k < 2; ++k) {
        sides[k][0] = static_cast<Real>(corners[k]->x);
        sides[k][1] = static_cast<Real>(corners[k]->y);
        sides[k][2] = static_cast<Real>(corners[k]->z);
    }
    return out;
}

// The box as the source gives it, with neither placement nor convention applied. A null handle, an
// unresolved node, a node without a box and an exception all give the zeroed record.
template <class Box>
Box node_bounds(QuillmontDocument* handle, std::uint32_t node) {
    return guarded<Box>(zeroed_record<Box>(), [&] {
        Document* doc = doc_of(handle);
        const auto n = resolved_node(doc, node);
        if (!n) return zeroed_record<Box>();
        const SourceUse use(*doc);
        // The pointer leads into the source's data, so the SourceUse must last until box_out has
        // copied the corners.
        const SceneBox* box = doc_source_bounds(doc->scene, *n);
        return box != nullptr ? box_out<Box>(*box) : zeroed_record<Box>();
    });
}

// Reads a 16-element matrix column by column: three axis columns, then the translation at m[12] to
// m[14]. A move by 5 along x therefore has m[12] = 5. Elements 3, 7, 11 and 15 are ignored, so a
// projective matrix loses its last row.
Transform transform_from_matrix(const double* m) {
    return {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}, {m[12], m[13], m[14]}};
}

Transform convention_transform(const Document& doc) {
    const auto c = convention_matrix(doc.convention, doc.scene.metres_per_unit);
    return transform_from_matrix(c.data());
}

// Bounds the node's surfaces under the whole transform instead of turning the corners of its
// stored box. Boxing a turned box grows it: a ball of diameter 1 has a box 1 wide, but that box
// turned by 45 degrees about z needs 1.41. A node without surface records gives the zeroed box.
template <class Box>
Box placed_bounds(QuillmontDocument* handle, std::uint32_t node, const double* matrix) {
    return guarded<Box>(zeroed_record<Box>(), [&] {
        Document* doc = doc_of(handle);
        const auto n = resolved_node(doc, node);
        if (!n) return zeroed_record<Box>();
        const SourceUse use(*doc);
        // The records do not depend on the matrix, so one cached set serves every placement of the
        // node. A missing result is cached too.
        const auto& records = doc->surface_record_cache[*n].get_or_init([&] {
            const auto* patches = doc_source_surfaces(doc->scene, *n);
            return patches != nullptr ? surface_records(*patches) : std::nullopt;
        });
        if (!records) return zeroed_record<Box>();
        // A null matrix means no placement; the convention is still applied, so the result can
        // differ from node_bounds.
        const Transform placement = matrix != nullptr ? transform_from_matrix(matrix) : Transform::identity();
        // The convention has no translation, so the placement's own stays the translation.
        const Transform t = compose_transforms(placement, convention_transform(*doc));
        return box_out<Box>(surface_records_bounds(*records, t));
    });
}

// Joins the boxes of all placements, so a geometry placed twice counts twice, each time under its
// own transform. A scene without a usable box gives zeros.
template <class Box>
Box scene_bounds(QuillmontDocument* handle) {
    return guarded<Box>(zeroed_record<Box>(), [&] {
        Document* doc = doc_of(handle);
        if (doc == nullptr) return zeroed_record<Box>();
        const SourceUse use(*doc);
        // Every mesh first, without touching the host's progress counters or cancel flag.
        if (doc->scene.source) realize_nodes(doc->scene, RealizeProgress{}, RealizeMode::MeshAll);
        // Starts from the empty box rather than a zeroed one, which would pull the origin into
        // every result.
        SceneBox total = empty_box();
        for (const ScenePlacement& placement : doc->placements) {
            const SceneBox* box = doc_source_bounds(doc->scene, placement.geometry);
            // An empty box has no real corners; adding them would distort the total.
            if (box == nullptr || box_is_empty(*box)) continue;
            // The three bits of corner choose maximum or minimum per axis: 5 is binary 101, so x
            // and z take the maximum and y the minimum. All eight are needed because a rotation
            // can make any of them the outermost. The result encloses turned boxes, so it can be
            // larger than the geometry itself.
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3 p{(corner & 1) ? box->max.x : box->min.x, (corner & 2) ? box->max.y : box->min.y,
                             (corner & 4) ? box->max.z : box->min.z};
                box_add(total, transform_point(placement.transform, p));
            }
        }
        return box_out<Box>(total);
    });
}

// Stands in for a budget of 0, so requests for 0 and for 255 share one cached shape.
constexpr std::uint32_t kDefaultHullBudget = 255;

// The node's shape at this budget, made on first request, with the entry's lock held; none
// without a mesh.
struct LockedCollision {
    // Travels with the shape, so the entry stays locked for as long as the caller keeps this
    // object.
    std::unique_lock<std::mutex> lock;
    const CollisionShape* shape = nullptr;
};

// Lookup and building happen under the same lock, so two threads asking for the same node and
// budget build the shape once, while requests for other nodes use other entries. A node without a
// mesh leaves nothing in the cache, and a later request tries again.
std::optional<LockedCollision> collision_of(Document& doc, std::uint32_t node, std::uint32_t budget) {
    const auto n = resolved_node(&doc, node);
    if (!n) return std::nullopt;
    const std::uint32_t effective = budget == 0 ? kDefaultHullBudget : budget;
    const SourceUse use(doc);
    CollisionEntry& entry = doc.collision_cache[*n];
    std::unique_lock<std::mutex> lock(entry.mutex);
    // Searches by the effective budget, never by the raw argument, so that 0 finds the default's
    // entry.
    if (const auto it = entry.by_budget.find(effective); it != entry.by_budget.end()) {
        return LockedCollision{std::move(lock), &it->second};
    }
    const Mesh* mesh = doc_source_mesh(doc.scene, *n);
    if (mesh == nullptr) return std::nullopt;
    CollisionShape shape{collision_proxy(*mesh, effective), {}};
    // The hull vertices are flattened to three floats each for the host: 8 vertices become 24
    // floats. The double originals stay in the proxy.
    shape.hull_points.reserve(shape.proxy.hull_vertices.size() * 3);
    for (const Vec3& p : shape.proxy.hull_vertices) {
        shape.hull_points.insert(
            shape.hull_points.end(),
            {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
    // The address of the kept shape goes out, and quillmont_node_collision_hull passes pointers
    // into it to the host after the lock is gone. Entries must therefore neither move nor be
    // replaced once stored; a container that relocates its elements would leave those pointers
    // dangling.
    const CollisionShape& kept = entry.by_budget.emplace(effective, std::move(shape)).first->second;
    return LockedCollision{std::move(lock), &kept};
}

}  // namespace surface_detail

}  // namespace quillmont::capi

extern "C" {

namespace qsf = quillmont::capi::surface_detail;

// The view owns nothing: its pointers lead into the pack cached in the document, and the host must
// not free them. Without patches the whole view is zero.
QUILLMONT_API SurfacesView quillmont_node_surfaces(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_surfaces", document);
    const SurfacesView empty = qc::zeroed_record<SurfacesView>();
    return qc::guarded<SurfacesView>(empty, [&] {
        qc::Document* doc = qc::doc_of(document);
        const auto n = qsf::resolved_node(doc, node);
        if (!n) return empty;
        const qc::SourceUse use(*doc);
        const quillmont::GpuPack& pack = qsf::pack_of(*doc, *n);
        if (pack.patches.empty()) return empty;
        // The nested arrays are handed out as flat numbers, which works only if their elements
        // have no padding. The counts stay in elements: a loop_count of 3 covers 6 integers, and a
        // curve_sample_count of 3 covers 12 floats. The two word counts are in single words.
        static_assert(sizeof(pack.loops[0]) == 2 * sizeof(std::uint32_t));
        static_assert(sizeof(pack.loop_points[0]) == 2 * sizeof(float));
        static_assert(sizeof(pack.curve_samples[0]) == 4 * sizeof(float));
        SurfacesView v = empty;
        // The cast relies on the size and offset checks of PackedPatch at the top.
        v.patches = reinterpret_cast<const PackedPatch*>(pack.patches.data());
        v.patch_count = static_cast<uint32_t>(pack.patches.size());
        // Calling front() on an empty vector is undefined, so emptiness is tested first and gives
        // null.
        v.loops = pack.loops.empty() ? nullptr : pack.loops.front().data();
        v.loop_count = static_cast<uint32_t>(pack.loops.size());
        v.loop_points = pack.loop_points.empty() ? nullptr : pack.loop_points.front().data();
        v.loop_point_count = static_cast<uint32_t>(pack.loop_points.size());
        v.curve_samples = pack.curve_samples.empty() ? nullptr : pack.curve_samples.front().data();
        v.curve_sample_count = static_cast<uint32_t>(pack.curve_samples.size());
        v.nurbs_data = pack.nurbs_data.empty() ? nullptr : pack.nurbs_data.data();
        v.nurbs_word_count = static_cast<uint32_t>(pack.nurbs_data.size());
        v.shared_edge_bits = pack.shared_edge_bits.empty() ? nullptr : pack.shared_edge_bits.data();
        v.shared_edge_word_count = static_cast<uint32_t>(pack.shared_edge_bits.size());
        return v;
    });
}

// Takes three doubles each for start, end and hit. Points go in and come out in the frame of the
// node's own surfaces, since no placement or convention is applied here. The hit array is written
// only when the result is true.
QUILLMONT_API bool quillmont_node_surface_pick(QuillmontDocument* document, uint32_t node, const double* start,
                                               const double* end, double* hit) {
    qc::enter("node_surface_pick", document);
    if (start == nullptr || end == nullptr || hit == nullptr) return false;
    return qc::guarded<bool>(false, [&] {
        qc::Document* doc = qc::doc_of(document);
        const auto n = qsf::resolved_node(doc, node);
        if (!n) return false;
        const qc::SourceUse use(*doc);
        const auto* patches = quillmont::doc_source_surfaces(doc->scene, *n);
        if (patches == nullptr) return false;
        const auto found = quillmont::surface_pick(*patches, {start[0], start[1], start[2]}, {end[0], end[1], end[2]});
        if (!found) return false;
        hit[0] = found->point.x;
        hit[1] = found->point.y;
        hit[2] = found->point.z;
        return true;
    });
}

QUILLMONT_API MeshView quillmont_node_surface_proxy_mesh(QuillmontDocument* document, uint32_t node,
                                                         int32_t resolution) {
    qc::enter("node_surface_proxy_mesh", document);
    const MeshView empty = qc::zeroed_record<MeshView>();
    return qc::guarded<MeshView>(empty, [&] {
        qc::Document* doc = qc::doc_of(document);
        const auto n = qsf::resolved_node(doc, node);
        // A negative resolution is a bad argument, not a request that fixes the cell empty.
        if (!n || resolution < 0) return empty;
        const qc::SourceUse use(*doc);
        // The cell belongs to the node alone, not to node and resolution. The first accepted
        // resolution decides the mesh, and later calls get that same mesh whatever they ask for.
        const qc::Mesh32& mesh = doc->proxy_mesh_cache[*n].get_or_init([&] {
            const auto proxy =
                quillmont::doc_source_surface_proxy_mesh(doc->scene, *n, static_cast<std::uint64_t>(resolution));
            // A node without a proxy stores an empty mesh, so the attempt is not repeated.
            return proxy ? qc::mesh_to_f32(*proxy) : qc::Mesh32{};
        });
        return qc::mesh32_view(mesh);
    });
}

// Fills 16 floats in the element order that transform_from_matrix reads. With a null document or
// matrix nothing is written, so the caller's array keeps its old content.
QUILLMONT_API void quillmont_surface_matrix(const QuillmontDocument* document, float* matrix) {
    qc::enter("surface_matrix", document);
    const qc::Document* doc = qc::doc_of(document);
    if (doc == nullptr || matrix == nullptr) return;
    const auto m = quillmont::convention_matrix(doc->convention, doc->scene.metres_per_unit);
    for (std::size_t k = 0; k < 16; ++k) matrix[k] = static_cast<float>(m[k]);
}

QUILLMONT_API Bounds quillmont_node_bounds(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_bounds", document);
    return qsf::node_bounds<Bounds>(document, node);
}

QUILLMONT_API Bounds64 quillmont_node_bounds64(QuillmontDocument* document, uint32_t node) {
    qc::enter("node_bounds64", document);
    return qsf::node_bounds<Bounds64>(document, node);
}

// The matrix is 16 doubles or null.
QUILLMONT_API Bounds quillmont_node_bounds_placed(QuillmontDocument* document, uint32_t node, const double* matrix) {
    qc::enter("node_bounds_placed", document);
    return qsf::placed_bounds<Bounds>(document, node, matrix);
}

QUILLMONT_API Bounds64 quillmont_node_bounds_placed64(QuillmontDocument* document, uint32_t node,
                                                      const double* matrix) {
    qc::enter("node_bounds_placed64", document);
    return qsf::placed_bounds<Bounds64>(document, node, matrix);
}

QUILLMONT_API Bounds quillmont_bounds(QuillmontDocument* document) {
    qc::enter("bounds", document);
    return qsf::scene_bounds<Bounds>(document);
}

QUILLMONT_API Bounds64 quillmont_bounds64(QuillmontDocument* document) {
    qc::enter("bounds64", document);
    return qsf::scene_bounds<Bounds64>(document);
}

// The caller sets the record's size before the call. On false the record is left as it was.
QUILLMONT_API bool quillmont_node_collision(QuillmontDocument* document, uint32_t node, uint32_t budget,
                                            QuillmontCollision* record) {
    qc::enter("node_collision", document);
    return qc::guarded<bool>(false, [&] {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr || !qc::given("node_collision", record, "record")) return false;
        // Tested before anything is written, so a shorter record is not overrun. A longer one
        // passes, and only its first 200 bytes are filled.
        if (record->size < 200) {
            qc::set_last_error(fmt::format(
                "node_collision: the record's size is {}, less than the 200 of QuillmontCollision",
                record->size));
            return false;
        }
        const auto locked = qsf::collision_of(*doc, node, budget);
        if (!locked) return false;
        const quillmont::CollisionProxy& p = locked->shape->proxy;
        QuillmontCollision out = qc::zeroed_record<QuillmontCollision>();
        // Overwrites the caller's size with the number of bytes filled, also when the caller's
        // record is longer.
        out.size = 200;
        out.kind = static_cast<uint32_t>(p.kind);
        out.reserved = p.reserved;
        out.axis = p.axis;
        std::memcpy(out.transform, p.transform.data(), sizeof out.transform);
        std::memcpy(out.half_extents, p.half_extents.data(), sizeof out.half_extents);
        out.radius = p.radius;
        out.height = p.height;
        out.error = p.error;
        // Counts vertices, not floats: 24 floats give 8.
        out.hull_vertex_count = static_cast<uint32_t>(locked->shape->hull_points.size() / 3);
        out.hull_index_count = static_cast<uint32_t>(p.hull_indices.size());
        // The record is assembled in a local and copied in one step at the end, so no failure
        // leaves it half filled.
        std::memcpy(record, &out, sizeof out);
        return true;
    });
}

// Pass the budget given to quillmont_node_collision, or the arrays may not match the counts in its
// record. The pointers lead into the document's cached shape and are not the host's to free.
QUILLMONT_API QuillmontCollisionHull quillmont_node_collision_hull(QuillmontDocument* document, uint32_t node,
                                                                   uint32_t budget) {
    qc::enter("node_collision_hull", document);
    const QuillmontCollisionHull empty = qc::zeroed_record<QuillmontCollisionHull>();
    return qc::guarded<QuillmontCollisionHull>(empty, [&] {
        qc::Document* doc = qc::doc_of(document);
        if (doc == nullptr) return empty;
        const auto locked = qsf::collision_of(*doc, node, budget);
        // A shape without hull points gives the empty record.
        if (!locked || locked->shape->hull_points.empty()) return empty;
        QuillmontCollisionHull hull = empty;
        hull.points = locked->shape->hull_points.data();
        hull.indices = locked->shape->proxy.hull_indices.data();
        hull.vertex_count = static_cast<uint32_t>(locked->shape->hull_points.size() / 3);
        hull.index_count = static_cast<uint32_t>(locked->shape->proxy.hull_indices.size());
        return hull;
    });
}

}  // extern "C"
