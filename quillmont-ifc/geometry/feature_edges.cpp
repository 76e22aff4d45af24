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
        std::size_t order;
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
    std::sort(met.begin(), met.end(), [](const Met& x, const Met& y) {
        return x.key != y.key ? x.key < y.key : x.order < y.order;
    });
    std::vector<const Met*> out;
    for (std::size_t i = 0; i < met.size();) {
        std::size_t j = i + 1;
        while (j < met.size() && met[j].key == met[i].key) ++j;
        const bool once = j == i + 1;
        if (once || std::abs(dot(met[i].normal, met[i + 1].normal)) < 0.966) out.push_back(&met[i]);
        i = j;
    }
    std::sort(out.begin(), out.end(),
              [](const Met* x, const Met* y) { return x->order < y->order; });
    collector.feature_lines.reserve(collector.feature_lines.size() + 2 * out.size());
    for (const Met* e : out) {
        collector.feature_lines.push_back(e->a);
        collector.feature_lines.push_back(e->b);
    }
}

}  // namespace quillmont::ifc
