/*
 * Reads and fills the maps that the trim jobs of a mesh call share. Every access goes through a
 * cell's read or write with a small lambda, so a map is borrowed just for that lookup or store.
 * Parameters recorded by refine_memo_insert come back as starting guesses from refine_memo_get,
 * and surface shapes are computed on first request. Face data is handed out as shared pointers, so
 * a caller's copy outlives a later replacement or clear.
 */
#include "quillmont-brep/edges/boundary_memo.hpp"

#include <bit>
#include <type_traits>

namespace quillmont {

// These names open the text of the InternalFault that a cell throws on a nested borrow.
BoundaryMemo::BoundaryMemo() {
    edge_face_data.set_name("boundary memo: edge face data");
    last_uv_by_surface.set_name("boundary memo: last (u, v) by surface");
    uv_by_surface_point.set_name("boundary memo: (u, v) by surface point");
    partner_samples.set_name("boundary memo: partner samples");
    surface_shapes.set_name("boundary memo: surface shapes");
}

void BoundaryMemo::clear() {
    // Swapping with a fresh map hands the old storage to a temporary that frees it, whereas
    // clear() on an unordered map may keep its bucket array.
    const auto drop = [](auto& map) { std::decay_t<decltype(map)>().swap(map); };
    edge_face_data.write(drop);
    last_uv_by_surface.write(drop);
    uv_by_surface_point.write(drop);
    partner_samples.write(drop);
    surface_shapes.write(drop);
}

SurfaceShape memo_surface_shape(const BoundaryMemo& memo, std::uint64_t surface_index,
                                const Surface& surface) {
    return memo.surface_shapes.write([&](MemoMap<std::uint64_t, SurfaceShape>& shapes) {
        const auto [it, fresh] = shapes.try_emplace(surface_index);
        // The shape is computed while the map is being written, so the surface functions called
        // here must not come back to this cell.
        if (fresh) {
            it->second.collapsed = surface_collapsed_sides(surface);
            if (!surface_is_analytic(surface)) {
                it->second.closed = surface_closed_directions(surface);
            }
        }
        return it->second;
    });
}

// Comparing bits means that 0.0 and -0.0 make different keys, and a point recomputed with other
// rounding misses its entry.
SurfacePointKey surface_point_key(std::uint64_t surface_index, const Vec3& point) {
    return {surface_index, std::bit_cast<std::uint64_t>(point.x),
            std::bit_cast<std::uint64_t>(point.y), std::bit_cast<std::uint64_t>(point.z)};
}

std::optional<Point2> refine_memo_get(const BoundaryMemo& memo, std::uint64_t surface_index,
                                      const Vec3& point) {
    const auto exact = memo.uv_by_surface_point.read([&](const auto& map) -> std::optional<Point2> {
        const auto it = map.find(surface_point_key(surface_index, point));
        if (it == map.end()) return std::nullopt;
        return it->second;
    });
    if (exact) return exact;
    return memo.last_uv_by_surface.read([&](const auto& map) -> std::optional<Point2> {
        const auto it = map.find(surface_index);
        if (it == map.end()) return std::nullopt;
        return it->second;
    });
}

void refine_memo_insert(const BoundaryMemo& memo, std::uint64_t surface_index, const Vec3& point,
                        Point2 uv) {
    memo.uv_by_surface_point.write(
        [&](auto& map) { map.insert_or_assign(surface_point_key(surface_index, point), uv); });
    memo.last_uv_by_surface.write([&](auto& map) { map.insert_or_assign(surface_index, uv); });
}

SharedEdgeFaceData memo_edge_face_data(const BoundaryMemo& memo, std::uint64_t edge_key,
                                       std::uint64_t surface_index) {
    return memo.edge_face_data.read([&](const auto& map) -> SharedEdgeFaceData {
        const auto it = map.find(EdgeFaceKey{edge_key, surface_index});
        return it == map.end() ? nullptr : it->second;
    });
}

void memo_store_edge_face_data(const BoundaryMemo& memo, std::uint64_t edge_key,
                               std::uint64_t surface_index, SharedEdgeFaceData data) {
    // The replaced value is released after the cell is free again.
    SharedEdgeFaceData old;
    // A new key starts with a null slot, so old stays null and there is nothing to release.
    memo.edge_face_data.write([&](auto& map) {
        auto& slot = map[EdgeFaceKey{edge_key, surface_index}];
        old = std::move(slot);
        slot = std::move(data);
    });
}

}  // namespace quillmont
