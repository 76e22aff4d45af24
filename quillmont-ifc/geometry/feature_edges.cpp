#include "quillmont-ifc/geometry/feature_edges.hpp"

#include <array>
#include <cmath>
#include <unordered_map>

#include "quillmont-platform/saturate_cast.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::ifc {

namespace {

using EdgeKey = std::array<std::int64_t, 6>;

// Seeded, since the keys come from file coordinates.
struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& k) const {
        return static_cast<std::size_t>(detail::hash_words(k));
    }
};

struct EdgeEntry {
    Vec3 a;
    Vec3 b;
    Vec3 first_normal;
    Vec3 second_normal;
    bool twice = false;
};

// Millimetre-rounded coordinates (for models in metres), half away from zero, saturating.
std::array<std::int64_t, 3> rounded(const Vec3& p) {
    const auto r = [](double x) { return saturate_cast<std::int64_t>(std::round(x * 1000.0)); };
    return {r(p.x), r(p.y), r(p.z)};
}

EdgeKey edge_key(const Vec3& a, const Vec3& b) {
    auto ra = rounded(a);
    auto rb = rounded(b);
    if (rb < ra) std::swap(ra, rb);
    return {ra[0], ra[1], ra[2], rb[0], rb[1], rb[2]};
}

Vec3 face_normal(const PlanarPolygon& p) {
    if (p.normal) return normalize_or(*p.normal);
    Vec3 n{0.0, 0.0, 0.0};
    const auto& r = p.outer;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const Vec3& a = r[i];
        const Vec3& b = r[(i + 1) % r.size()];
        n += Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
    }
    return normalize_or(n);
}

}  // namespace

void collect_feature_edges(IfcItemCollector& collector) {
    std::size_t loop_edges = 0;
    for (const auto* list : {&collector.polygons, &collector.face_polygons}) {
        for (const PlanarPolygon& p : *list) {
            loop_edges += p.outer.size();
            for (const auto& h : p.holes) loop_edges += h.size();
        }
    }
    // Most edges are met twice, by the two faces that share them.
    std::unordered_map<EdgeKey, EdgeEntry, EdgeKeyHash> edges;
    edges.reserve(loop_edges / 2 + 1);
    std::vector<EdgeKey> order;
    order.reserve(loop_edges / 2 + 1);
    const auto record_loop = [&](const std::vector<Vec3>& loop, const Vec3& normal) {
        const std::size_t n = loop.size();
        if (n < 2) return;
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3& a = loop[i];
            const Vec3& b = loop[(i + 1) % n];
            const EdgeKey key = edge_key(a, b);
            const auto [it, inserted] = edges.try_emplace(key, EdgeEntry{a, b, normal, {}, false});
            if (inserted) {
                order.push_back(key);
            } else if (!it->second.twice) {
                it->second.twice = true;
                it->second.second_normal = normal;
            }
        }
    };
    const auto record = [&](const std::vector<PlanarPolygon>& polygons) {
        for (const PlanarPolygon& p : polygons) {
            const Vec3 n = face_normal(p);
            record_loop(p.outer, n);
            for (const auto& h : p.holes) record_loop(h, n);
        }
    };
    record(collector.polygons);
    record(collector.face_polygons);
    for (const EdgeKey& key : order) {
        const EdgeEntry& e = edges.at(key);
        if (!e.twice || std::abs(dot(e.first_normal, e.second_normal)) < 0.966) {
            collector.feature_lines.push_back(e.a);
            collector.feature_lines.push_back(e.b);
        }
    }
}

}  // namespace quillmont::ifc
