#include "quillmont-brep/faces/side_split.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace fem_side_split_detail {

struct SideHash {
    std::size_t operator()(std::uint64_t k) const { return detail::mix64(k); }
};

std::uint64_t side_key(std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
}

constexpr std::uint32_t kNoTriangle = 0xFFFFFFFFu;

// The triangles on one side; a third use marks the side as not splittable.
struct SideUse {
    std::uint32_t first = kNoTriangle;
    std::uint32_t second = kNoTriangle;
    bool crowded = false;
};

class SideSplitter {
public:
    SideSplitter(const FaceSurface& surface, PieceMesh& piece, double max_size)
        : surface_(surface), mesh_(piece.mesh), params_(piece.params), max_size_(max_size) {}

    void run() {
        const std::size_t nt = mesh_.indices.size() / 3;
        double area = 0.0;
        for (std::uint32_t t = 0; t < nt; ++t) {
            const auto [a, b, c] = corners(t);
            const Vec3 g = cross(mesh_.positions[b] - mesh_.positions[a],
                                 mesh_.positions[c] - mesh_.positions[a]);
            if (const double l = length(g); std::isfinite(l)) area += 0.5 * l;
            for (int k = 0; k < 3; ++k) add_use(t, corner(t, k), corner(t, (k + 1) % 3));
        }
        // Triangles of sides up to the limit cover about 0.43 limit² each: a few times the
        // count that needs is room enough for a graded mesh, and bounds a surface on which
        // halving a side does not shorten it.
        const double need = area / (0.4330127018922193 * max_size_ * max_size_);
        const double budget = 8.0 * need + 4.0 * static_cast<double>(nt) + 64.0;
        splits_left_ = budget < 1e9 ? static_cast<std::uint64_t>(budget) : 1'000'000'000u;
        for (const auto& [key, use] : sides_) consider(key);
        while (!queue_.empty() && splits_left_ > 0) {
            const auto [len, key] = queue_.top();
            queue_.pop();
            split(key);
        }
    }

private:
    std::uint32_t corner(std::uint32_t t, int k) const { return mesh_.indices[3 * t + k]; }
    std::array<std::uint32_t, 3> corners(std::uint32_t t) const {
        return {corner(t, 0), corner(t, 1), corner(t, 2)};
    }
    double side_length(std::uint32_t a, std::uint32_t b) const {
        return length(mesh_.positions[a] - mesh_.positions[b]);
    }

    void add_use(std::uint32_t t, std::uint32_t a, std::uint32_t b) {
        SideUse& use = sides_[side_key(a, b)];
        if (use.first == kNoTriangle) {
            use.first = t;
        } else if (use.second == kNoTriangle) {
            use.second = t;
        } else {
            use.crowded = true;
        }
    }
    void replace_use(std::uint32_t a, std::uint32_t b, std::uint32_t from, std::uint32_t to) {
        SideUse& use = sides_.at(side_key(a, b));
        if (use.first == from) {
            use.first = to;
        } else if (use.second == from) {
            use.second = to;
        }
    }

    void consider(std::uint64_t key) {
        const auto it = sides_.find(key);
        if (it == sides_.end() || it->second.crowded || it->second.second == kNoTriangle) return;
        const auto a = static_cast<std::uint32_t>(key >> 32);
        const auto b = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
        const double len = side_length(a, b);
        if (len > max_size_) queue_.emplace(len, key);
    }

    // The corner of t after `from`, when t runs from -> to; none when it does not.
    std::optional<std::uint32_t> opposite(std::uint32_t t, std::uint32_t from,
                                          std::uint32_t to) const {
        for (int k = 0; k < 3; ++k) {
            if (corner(t, k) == from && corner(t, (k + 1) % 3) == to) return corner(t, (k + 2) % 3);
        }
        return std::nullopt;
    }

    void set_triangle(std::uint32_t t, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        mesh_.indices[3 * t] = a;
        mesh_.indices[3 * t + 1] = b;
        mesh_.indices[3 * t + 2] = c;
    }

    void split(std::uint64_t key) {
        const auto it = sides_.find(key);
        if (it == sides_.end() || it->second.crowded || it->second.second == kNoTriangle) return;
        std::uint32_t a = static_cast<std::uint32_t>(key >> 32);
        std::uint32_t b = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
        std::uint32_t t1 = it->second.first, t2 = it->second.second;
        auto c = opposite(t1, a, b);
        if (!c) {
            std::swap(t1, t2);
            c = opposite(t1, a, b);
        }
        const auto d = opposite(t2, b, a);
        if (!c || !d || *c == *d) return;  // the two triangles do not turn alike
        // Only a side that is the longest of both its triangles (longest-edge bisection):
        // the new sides are then no longer than it, the angles stay bounded, and a triangle
        // held by a longer side that cannot be split (one on the rim) is left whole instead
        // of being cut into ever thinner slivers along that side.
        const double len = side_length(a, b);
        if (side_length(b, *c) > len || side_length(*c, a) > len || side_length(a, *d) > len ||
            side_length(*d, b) > len)
            return;
        const Point2 uv = (params_[a] + params_[b]) * 0.5;
        const Vec3 p = surface_.point(uv.x, uv.y);
        // A half as long as the whole (a degenerate parameterisation) would never end.
        if (!(length(p - mesh_.positions[a]) < len && length(p - mesh_.positions[b]) < len))
            return;
        if (mesh_.positions.size() >= kMeshMaxVertices) return;
        const auto m = static_cast<std::uint32_t>(mesh_.positions.size());
        mesh_.positions.push_back(p);
        mesh_.normals.push_back(surface_.normal(uv.x, uv.y));
        params_.push_back(uv);
        --splits_left_;

        // t1 = (a, b, c) becomes (a, m, c) and t3 = (m, b, c); t2 = (b, a, d) becomes
        // (b, m, d) and t4 = (m, a, d).
        const auto t3 = static_cast<std::uint32_t>(mesh_.indices.size() / 3);
        const std::uint32_t t4 = t3 + 1;
        set_triangle(t1, a, m, *c);
        set_triangle(t2, b, m, *d);
        mesh_.indices.insert(mesh_.indices.end(), {m, b, *c, m, a, *d});
        sides_.erase(key);
        replace_use(b, *c, t1, t3);
        replace_use(a, *d, t2, t4);
        sides_[side_key(a, m)] = {t1, t4, false};
        sides_[side_key(m, b)] = {t3, t2, false};
        sides_[side_key(m, *c)] = {t1, t3, false};
        sides_[side_key(m, *d)] = {t2, t4, false};
        // Every side of the four triangles: one that was not the longest of its old triangle
        // may be the longest of its new one.
        for (const std::uint64_t k :
             {side_key(a, m), side_key(m, b), side_key(m, *c), side_key(m, *d), side_key(b, *c),
              side_key(a, *d), side_key(*c, a), side_key(*d, b)})
            consider(k);
    }

    const FaceSurface& surface_;
    Mesh& mesh_;
    std::vector<Point2>& params_;
    double max_size_;
    std::uint64_t splits_left_ = 0;
    std::unordered_map<std::uint64_t, SideUse, SideHash> sides_;
    std::priority_queue<std::pair<double, std::uint64_t>> queue_;
};

}  // namespace fem_side_split_detail

void split_long_piece_sides(const FaceSurface& surface, PieceMesh& piece, double max_size) {
    if (!(max_size > 0.0) || !std::isfinite(max_size) || piece.textured) return;
    const Mesh& m = piece.mesh;
    if (piece.params.size() != m.positions.size() || m.normals.size() != m.positions.size() ||
        !m.uvs.empty() || !m.colors.empty() || m.indices.size() % 3 != 0)
        return;
    for (const std::uint32_t i : m.indices) {
        if (i >= m.positions.size()) return;
    }
    fem_side_split_detail::SideSplitter(surface, piece, max_size).run();
}

}  // namespace quillmont
