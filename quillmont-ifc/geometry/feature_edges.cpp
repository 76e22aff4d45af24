#include "quillmont-ifc/geometry/feature_edges.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "quillmont-platform/saturate_cast.hpp"

namespace quillmont::ifc {

namespace {

using EdgeKey = std::array<std::int64_t, 6>;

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
    // Every loop edge in the order met, then sorted by key: the first two of a key are the
    // faces that judge it, and the edges that go out keep the order of their first meeting.
    struct Met {
        EdgeKey key;
        std::size_t order;  // its place in the list
        Vec3 a;
        Vec3 b;
        Vec3 normal;
    };
    std::vector<Met> met;
    std::size_t loop_edges = 0;
    for (const auto* list : {&collector.polygons, &collector.face_polygons}) {
        for (const PlanarPolygon& p : *list) {
            loop_edges += p.outer.size();
            for (const auto& h : p.holes) loop_edges += h.size();
        }
    }
    met.reserve(loop_edges);
    const auto record_loop = [&](const std::vector<Vec3>& loop, const Vec3& normal) {
        const std::size_t n = loop.size();
        if (n < 2) return;
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3& a = loop[i];
            const Vec3& b = loop[(i + 1) % n];
            met.push_back({edge_key(a, b), met.size(), a, b, normal});
        }
    };
    for (const auto* list : {&collector.polygons, &collector.face_polygons}) {
        for (const PlanarPolygon& p : *list) {
            const Vec3 n = face_normal(p);
            record_loop(p.outer, n);
            for (const auto& h : p.holes) record_loop(h, n);
        }
    }
    // The sort moves only the keys and their places in the list, not the points and normals.
    struct Sorted {
        EdgeKey key;
        std::size_t order;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(met.size());
    for (const Met& m : met) sorted.push_back({m.key, m.order});
    std::sort(sorted.begin(), sorted.end(), [](const Sorted& x, const Sorted& y) {
        for (std::size_t k = 0; k < 6; ++k) {
            if (x.key[k] != y.key[k]) return x.key[k] < y.key[k];
        }
        return x.order < y.order;
    });
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && sorted[j].key == sorted[i].key) ++j;
        const bool once = j == i + 1;
        if (once ||
            std::abs(dot(met[sorted[i].order].normal, met[sorted[i + 1].order].normal)) < 0.966)
            out.push_back(sorted[i].order);
        i = j;
    }
    std::sort(out.begin(), out.end());
    collector.feature_lines.reserve(collector.feature_lines.size() + 2 * out.size());
    for (const std::size_t e : out) {
        collector.feature_lines.push_back(met[e].a);
        collector.feature_lines.push_back(met[e].b);
    }
}

}  // namespace quillmont::ifc
