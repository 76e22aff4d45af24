#include "quillmont-meshlet/meshlet.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::meshlet {

namespace split_detail {

template <class Item>
struct Keyed {
    Vec3 key;
    Item item;
};

inline double coordinate(const Vec3& p, int axis) {
    return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

// A NaN coordinate compares equal to everything under <; ordering it after every number keeps
// the selection's order strict and weak (which the selection needs to stay in bounds) while
// still satisfying the split's promise under <: nothing before the split point is greater and
// nothing after it is smaller.
inline bool coordinate_less(double a, double b) {
    return a < b || (std::isnan(b) && !std::isnan(a));
}

// min_num and max_num, written out so that the box fold of the hot split loop inlines them.
inline double fold_min(double a, double b) { return (b < a || std::isnan(a)) ? b : a; }
inline double fold_max(double a, double b) { return (b > a || std::isnan(a)) ? b : a; }

// Splits run (which starts at `offset` of the caller's list) into leaves of at most `leaf`
// items, left part first, and hands each leaf to emit(start, end) in list order. The split
// point depends only on the count, so the depth is about log2(n / leaf) whatever the keys.
template <class Item, class Emit>
void median_split(std::span<Keyed<Item>> run, std::size_t offset, std::size_t leaf, Emit& emit) {
    const std::size_t n = run.size();
    if (n == 0) return;
    if (n <= leaf) {
        emit(offset, offset + n);
        return;
    }
    const double big = std::numeric_limits<double>::max();
    Vec3 lo{big, big, big};
    Vec3 hi{-big, -big, -big};
    for (const Keyed<Item>& k : run) {
        lo = {fold_min(lo.x, k.key.x), fold_min(lo.y, k.key.y), fold_min(lo.z, k.key.z)};
        hi = {fold_max(hi.x, k.key.x), fold_max(hi.y, k.key.y), fold_max(hi.z, k.key.z)};
    }
    const Vec3 extent = hi - lo;
    int axis = 0;
    double best = extent.x;
    if (extent.y > best) {
        axis = 1;
        best = extent.y;
    }
    if (extent.z > best) axis = 2;

    // Half of the leaves the run needs, rounded down, each full.
    const std::size_t leaves = n / leaf + (n % leaf != 0 ? 1 : 0);
    const std::size_t m = leaf * (leaves / 2);
    std::nth_element(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(m), run.end(),
                     [axis](const Keyed<Item>& a, const Keyed<Item>& b) {
                         return coordinate_less(coordinate(a.key, axis), coordinate(b.key, axis));
                     });
    median_split(run.subspan(0, m), offset, leaf, emit);
    median_split(run.subspan(m), offset + m, leaf, emit);
}

}  // namespace split_detail

namespace {

constexpr std::uint32_t kNoLocal = std::numeric_limits<std::uint32_t>::max();

void close_meshlet(Meshlet& current, std::vector<Meshlet>& out) {
    const auto& ps = current.mesh.positions;
    current.bounds_min = {ps[0].x, ps[0].y, ps[0].z};
    current.bounds_max = current.bounds_min;
    for (const Vec3& p : ps) {
        const std::array<double, 3> c{p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            current.bounds_min[k] = min_num(current.bounds_min[k], c[k]);
            current.bounds_max[k] = max_num(current.bounds_max[k], c[k]);
        }
    }
    current.children.clear();
    current.error = 0.0;
    current.level = 0;
    current.group = static_cast<std::uint32_t>(out.size());
    out.push_back(std::move(current));
    current = Meshlet{};
}

}  // namespace

void split_triangle_ranges(std::span<std::uint32_t> ids, std::span<Vec3> centroids,
                           std::size_t start, std::size_t end, std::size_t leaf,
                           std::vector<std::pair<std::size_t, std::size_t>>& out) {
    if (centroids.size() != ids.size() || start > end || end > ids.size()) {
        throw InternalFault("triangle split: range or centroids do not match the ids");
    }
    const std::size_t leaf_size = std::max<std::size_t>(leaf, 1);
    std::vector<split_detail::Keyed<std::uint32_t>> run(end - start);
    for (std::size_t i = start; i < end; ++i) run[i - start] = {centroids[i], ids[i]};
    auto emit = [&out](std::size_t s, std::size_t e) { out.emplace_back(s, e); };
    split_detail::median_split(std::span(run), start, leaf_size, emit);
    for (std::size_t i = start; i < end; ++i) {
        ids[i] = run[i - start].item;
        centroids[i] = run[i - start].key;
    }
}

void split_meshlet_groups(std::span<std::size_t> indices, std::span<const Vec3> keys,
                          std::vector<std::vector<std::size_t>>& out) {
    constexpr std::size_t kGroupSize = 16;
    std::vector<split_detail::Keyed<std::size_t>> run(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] >= keys.size()) throw InternalFault("meshlet groups: index without a key");
        run[i] = {keys[indices[i]], indices[i]};
    }
    auto emit = [&](std::size_t s, std::size_t e) {
        std::vector<std::size_t>& group = out.emplace_back();
        group.reserve(e - s);
        for (std::size_t i = s; i < e; ++i) group.push_back(run[i].item);
    };
    split_detail::median_split(std::span(run), 0, kGroupSize, emit);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = run[i].item;
}

std::vector<Meshlet> build_meshlets(const Mesh& mesh, std::uint32_t max_triangles,
                                    std::uint32_t max_vertices) {
    std::vector<Meshlet> out;
    if (max_triangles == 0 || max_vertices < 3) return out;
    const std::size_t v_count = mesh.positions.size();
    const std::size_t whole = mesh.indices.size() / 3;
    if (whole > std::numeric_limits<std::uint32_t>::max()) {
        throw InternalFault("meshlets: " + std::to_string(whole) + " triangles do not fit u32 ids");
    }

    std::vector<std::uint32_t> ids;
    std::vector<Vec3> centroids;
    for (std::size_t t = 0; t < whole; ++t) {
        const std::uint32_t a = mesh.indices[3 * t];
        const std::uint32_t b = mesh.indices[3 * t + 1];
        const std::uint32_t c = mesh.indices[3 * t + 2];
        if (a >= v_count || b >= v_count || c >= v_count) continue;
        if (a == b || b == c || a == c) continue;
        const Vec3& p0 = mesh.positions[a];
        const Vec3& p1 = mesh.positions[b];
        const Vec3& p2 = mesh.positions[c];
        ids.push_back(static_cast<std::uint32_t>(t));
        centroids.push_back({(p0.x + p1.x + p2.x) / 3.0, (p0.y + p1.y + p2.y) / 3.0,
                             (p0.z + p1.z + p2.z) / 3.0});
    }
    if (ids.empty()) return out;

    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    split_triangle_ranges(ids, centroids, 0, ids.size(), max_triangles, ranges);

    const bool with_normals = mesh.normals.size() == v_count;
    // Source vertex to local index, one slot per source vertex; only the touched slots are
    // cleared when a meshlet closes, so the packing costs no more than the triangles it packs.
    std::vector<std::uint32_t> local(v_count, kNoLocal);
    std::vector<std::uint32_t> touched;
    auto forget_map = [&] {
        for (const std::uint32_t v : touched) local[v] = kNoLocal;
        touched.clear();
    };

    Meshlet current;
    for (const auto& [start, end] : ranges) {
        for (std::size_t i = start; i < end; ++i) {
            const std::size_t t = ids[i];
            const std::array<std::uint32_t, 3> corners{mesh.indices[3 * t], mesh.indices[3 * t + 1],
                                                       mesh.indices[3 * t + 2]};
            std::size_t fresh = 0;
            for (const std::uint32_t v : corners) fresh += local[v] == kNoLocal ? 1 : 0;
            const std::size_t held = current.mesh.indices.size() / 3;
            if (held > 0 && (held >= max_triangles ||
                             current.mesh.positions.size() + fresh > max_vertices)) {
                close_meshlet(current, out);
                forget_map();
            }
            for (const std::uint32_t v : corners) {
                if (local[v] == kNoLocal) {
                    local[v] = static_cast<std::uint32_t>(current.mesh.positions.size());
                    touched.push_back(v);
                    current.mesh.positions.push_back(mesh.positions[v]);
                    if (with_normals) current.mesh.normals.push_back(mesh.normals[v]);
                }
                current.mesh.indices.push_back(local[v]);
            }
        }
        if (!current.mesh.indices.empty()) close_meshlet(current, out);
        forget_map();
    }
    return out;
}

}  // namespace quillmont::meshlet
