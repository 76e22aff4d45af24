#include "quillmont-rhino3dm/lib/source.hpp"

namespace quillmont::rhino3dm {

Source3dm::Source3dm(std::vector<std::optional<Geometry3dm>> items, float detail)
    : items_(std::move(items)), caches_(items_.size()), detail_(detail) {}

const Geometry3dm* Source3dm::item(std::uint64_t node) const {
    if (node >= items_.size() || !items_[node]) return nullptr;
    return &*items_[node];
}

const Mesh* Source3dm::mesh(std::uint64_t node) {
    if (node >= caches_.size()) return nullptr;
    const auto& cell = caches_[node].mesh.get_or_init([&]() -> std::optional<Mesh> {
        const Geometry3dm* g = item(node);
        if (const Mesh* m = g ? std::get_if<Mesh>(g) : nullptr; m && !m->indices.empty()) return *m;
        return std::nullopt;
    });
    return cell ? &*cell : nullptr;
}

const std::vector<Vec3>* Source3dm::points(std::uint64_t node) {
    if (node >= caches_.size()) return nullptr;
    const auto& cell = caches_[node].points.get_or_init([&]() -> std::optional<std::vector<Vec3>> {
        const Geometry3dm* g = item(node);
        if (!g) return std::nullopt;
        if (const auto* p = std::get_if<Point3dm>(g)) return std::vector<Vec3>{p->point};
        if (const auto* c = std::get_if<PointCloud3dm>(g)) return c->points;
        return std::nullopt;
    });
    return cell ? &*cell : nullptr;
}

bool Source3dm::is_meshed(std::uint64_t node) {
    if (node >= caches_.size()) return false;
    const auto* value = caches_[node].mesh.get();
    return value != nullptr && value->has_value();
}

void Source3dm::forget(std::uint64_t node) {
    if (node < caches_.size()) caches_[node].mesh.reset();
}

std::optional<std::uint64_t> Source3dm::triangle_estimate(std::uint64_t node) {
    if (node < caches_.size()) {
        if (const auto* value = caches_[node].mesh.get(); value && *value)
            return (*value)->indices.size() / 3;
    }
    const Geometry3dm* g = item(node);
    if (const Mesh* m = g ? std::get_if<Mesh>(g) : nullptr) return m->indices.size() / 3;
    return std::nullopt;
}

const SceneBox* Source3dm::bounds(std::uint64_t node) {
    if (node >= caches_.size()) return nullptr;
    const auto& cell = caches_[node].bounds.get_or_init([&]() -> std::optional<SceneBox> {
        const Geometry3dm* g = item(node);
        if (!g) return std::nullopt;
        SceneBox box = empty_box();
        if (const Mesh* m = std::get_if<Mesh>(g)) {
            for (const Vec3& p : m->positions) box_add(box, p);
        } else if (const auto* p = std::get_if<Point3dm>(g)) {
            box_add(box, p->point);
        } else if (const auto* c = std::get_if<PointCloud3dm>(g)) {
            for (const Vec3& q : c->points) box_add(box, q);
        }
        if (box_is_empty(box)) return std::nullopt;
        return box;
    });
    return cell ? &*cell : nullptr;
}

std::string_view Source3dm::generator(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    if (!g) return "brep";
    switch (geometry_kind(*g)) {
        case GeometryKind3dm::Mesh:
            return "mesh";
        case GeometryKind3dm::Point:
        case GeometryKind3dm::PointCloud:
            return "points";
        default:
            return "brep";
    }
}

}  // namespace quillmont::rhino3dm
