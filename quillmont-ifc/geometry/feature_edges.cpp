#include "quillmont-ifc/geometry/feature_edges.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "quillmont-platform/saturate_cast.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::ifc {

namespace {

using EdgeKey = std::array<std::int64_t, 6>;

// Millimetre-rounded coordinates (for models in metres), half away from zero, saturating.
std::array<std::int64_t, 3> rounded(const Vec3& p) {
    const auto r = [](double x) {
        const double v = x * 1000.0;
        // Below 2^52 the truncated value and the remainder are exact, so this is std::round
        // without the library call; larger values, infinities and NaN take the call.
        if (!(std::fabs(v) < 0x1p52)) return saturate_cast<std::int64_t>(std::round(v));
        auto i = static_cast<std::int64_t>(v);
        const double rest = v - static_cast<double>(i);
        if (rest >= 0.5) ++i;
        if (rest <= -0.5) --i;
        return i;
    };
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
    // Every loop edge in the order met, grouped by key: the first two of a key are the faces
    // that judge it, and the edges that go out keep the order of their first meeting. A hash
    // of the keys groups them without sorting or keeping a copy of every edge's points.
    std::vector<Vec3> normals;
    std::size_t loop_edges = 0;
    for (const auto* list : {&collector.polygons, &collector.face_polygons}) {
        for (const PlanarPolygon& p : *list) {
            normals.push_back(face_normal(p));
            if (p.outer.size() >= 2) loop_edges += p.outer.size();
            for (const auto& h : p.holes) loop_edges += h.size() >= 2 ? h.size() : 0;
        }
    }
    if (loop_edges == 0) return;
    // Visits every edge of every loop in order with the index of its polygon.
    const auto each_edge = [&](auto&& visit) {
        std::size_t face = 0;
        for (const auto* list : {&collector.polygons, &collector.face_polygons}) {
            for (const PlanarPolygon& p : *list) {
                const auto loop = [&](const std::vector<Vec3>& ring) {
                    const std::size_t n = ring.size();
                    if (n < 2) return;
                    for (std::size_t i = 0; i < n; ++i) visit(ring[i], ring[(i + 1) % n], face);
                };
                loop(p.outer);
                for (const auto& h : p.holes) loop(h);
                ++face;
            }
        }
    };
    struct Group {
        EdgeKey key;
        std::size_t first = 0;  // the edge that met it first
        std::size_t first_face = 0;
        std::size_t second_face = 0;  // the face of the second edge, when there is one
        bool shared = false;
    };
    constexpr std::size_t kEmpty = ~std::size_t{0};
    std::size_t capacity = 16;
    while (capacity < 2 * loop_edges) capacity *= 2;
    std::vector<std::size_t> slots(capacity, kEmpty);  // index into groups
    std::vector<Group> groups;
    groups.reserve(loop_edges);
    std::vector<std::size_t> group_of_edge;
    group_of_edge.reserve(loop_edges);
    each_edge([&](const Vec3& a, const Vec3& b, std::size_t face) {
        const EdgeKey key = edge_key(a, b);
        std::size_t slot = static_cast<std::size_t>(detail::hash_words(key)) & (capacity - 1);
        while (slots[slot] != kEmpty && groups[slots[slot]].key != key)
            slot = (slot + 1) & (capacity - 1);
        if (slots[slot] == kEmpty) {
            slots[slot] = groups.size();
            groups.push_back({key, group_of_edge.size(), face, 0, false});
        } else {
            Group& g = groups[slots[slot]];
            if (!g.shared) {
                g.shared = true;
                g.second_face = face;
            }
        }
        group_of_edge.push_back(slots[slot]);
    });
    std::vector<std::size_t>().swap(slots);
    std::size_t out = 0;
    std::vector<std::uint8_t> goes_out(groups.size(), 0);
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const Group& g = groups[k];
        if (!g.shared || std::abs(dot(normals[g.first_face], normals[g.second_face])) < 0.966) {
            goes_out[k] = 1;
            ++out;
        }
    }
    collector.feature_lines.reserve(collector.feature_lines.size() + 2 * out);
    std::size_t edge = 0;
    each_edge([&](const Vec3& a, const Vec3& b, std::size_t) {
        const std::size_t k = group_of_edge[edge];
        if (goes_out[k] && groups[k].first == edge) {
            collector.feature_lines.push_back(a);
            collector.feature_lines.push_back(b);
        }
        ++edge;
    });
}

}  // namespace quillmont::ifc
