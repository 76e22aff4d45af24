#include "quillmont/convex_hull.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quillmont/numeric.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace hull_detail {

struct HullFace {
    std::vector<std::uint32_t> outside;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    Vec3 normal{0, 0, 1};
    double offset = 0.0;
    bool alive = true;
    std::array<std::uint32_t, 3> next{};  // the face across (a, b), (b, c), (c, a)
};

HullFace hull_face_new(std::span<const Vec3> p, std::uint32_t i, std::uint32_t j, std::uint32_t k,
                       const Vec3& q) {
    HullFace f;
    Vec3 n = cross(p[j] - p[i], p[k] - p[i]);
    const double len = length(n);
    n = len > 1e-30 ? n / len : Vec3{0, 0, 1};
    if (dot(n, q - p[i]) > 0.0) {
        n = -n;
        std::swap(j, k);
    }
    f.a = i;
    f.b = j;
    f.c = k;
    f.normal = n;
    f.offset = dot(n, p[i]);
    return f;
}

double face_distance(const HullFace& f, const Vec3& p) {
    return dot(f.normal, p) - f.offset;
}

bool all_finite(std::span<const Vec3> points) {
    return std::all_of(points.begin(), points.end(), [](const Vec3& p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    });
}

// The four starting points of the hull: the pair farthest apart among the extremes per axis
// (the first least and the last greatest point), the point farthest off their line and the one
// farthest off their plane; none when the cloud is degenerate at eps.
std::optional<std::array<std::uint32_t, 4>> hull_simplex(std::span<const Vec3> p,
                                                         std::span<const std::uint32_t> ids,
                                                         double eps) {
    std::array<std::uint32_t, 3> least{ids[0], ids[0], ids[0]};
    std::array<std::uint32_t, 3> greatest{ids[0], ids[0], ids[0]};
    const auto coord = [&](std::uint32_t i, int axis) {
        return axis == 0 ? p[i].x : (axis == 1 ? p[i].y : p[i].z);
    };
    for (const std::uint32_t i : ids) {
        for (int axis = 0; axis < 3; ++axis) {
            if (coord(i, axis) < coord(least[axis], axis)) least[axis] = i;
            if (coord(i, axis) >= coord(greatest[axis], axis)) greatest[axis] = i;
        }
    }
    std::uint32_t p0 = least[0];
    std::uint32_t p1 = greatest[0];
    double span = distance(p[p0], p[p1]);
    for (int axis = 1; axis < 3; ++axis) {
        const double d = distance(p[least[axis]], p[greatest[axis]]);
        if (d > span) {
            span = d;
            p0 = least[axis];
            p1 = greatest[axis];
        }
    }
    if (!(span > eps)) return std::nullopt;
    std::uint32_t p2 = p0;
    double best = -1.0;
    for (const std::uint32_t i : ids) {
        const double d = length(cross(p[p1] - p[p0], p[i] - p[p0]));
        if (d >= best) {
            best = d;
            p2 = i;
        }
    }
    if (!(best > span * eps)) return std::nullopt;
    const Vec3 n = normalize_or(cross(p[p1] - p[p0], p[p2] - p[p0]));
    std::uint32_t p3 = p0;
    best = -1.0;
    for (const std::uint32_t i : ids) {
        const double d = std::fabs(dot(n, p[i] - p[p0]));
        if (d >= best) {
            best = d;
            p3 = i;
        }
    }
    if (!(best > eps)) return std::nullopt;
    return std::array<std::uint32_t, 4>{p0, p1, p2, p3};
}

std::uint32_t hull_corner(const HullFace& f, int k) {
    return k == 0 ? f.a : (k == 1 ? f.b : f.c);
}

// The hull grown point by point: each round takes the face whose outside point lies farthest,
// removes the faces its farthest point sees and closes the hole with a cone from that point.
class Quickhull {
public:
    Quickhull(std::span<const Vec3> p, double eps) : p_(p), eps_(eps) {}

    // The tetrahedron of the four points, each face outward and knowing its neighbours, with
    // every other point given to the first face it lies outside.
    void start(const std::array<std::uint32_t, 4>& s, std::span<const std::uint32_t> ids) {
        const auto [p0, p1, p2, p3] = s;
        const Vec3 q = (p_[p0] + p_[p1] + p_[p2] + p_[p3]) / 4.0;
        faces_.push_back(hull_face_new(p_, p0, p1, p2, q));
        faces_.push_back(hull_face_new(p_, p0, p1, p3, q));
        faces_.push_back(hull_face_new(p_, p0, p2, p3, q));
        faces_.push_back(hull_face_new(p_, p1, p2, p3, q));
        for (std::uint32_t fi = 0; fi < 4; ++fi) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t from = hull_corner(faces_[fi], k);
                const std::uint32_t to = hull_corner(faces_[fi], (k + 1) % 3);
                for (std::uint32_t g = 0; g < 4; ++g) {
                    for (int m = 0; m < 3; ++m) {
                        if (hull_corner(faces_[g], m) == to &&
                            hull_corner(faces_[g], (m + 1) % 3) == from) {
                            faces_[fi].next[k] = g;
                        }
                    }
                }
            }
        }
        for (const std::uint32_t i : ids) {
            if (i != p0 && i != p1 && i != p2 && i != p3) assign(i, 0, 4);
        }
        mark_.assign(faces_.size(), 0);
        queue_faces(0, 4);
    }

    void grow() {
        while (!queue_.empty()) {
            const std::uint32_t chosen = queue_.top().second;
            queue_.pop();
            const HullFace& face = faces_[chosen];
            if (!face.alive || face.outside.empty()) continue;
            const std::uint32_t eye = farthest_point(face);
            mark_visible(chosen, eye);
            find_horizon();
            retire_visible(eye);
            const auto first_new = static_cast<std::uint32_t>(faces_.size());
            add_cone(eye);
            const auto end = static_cast<std::uint32_t>(faces_.size());
            // A gathered point outside the new hull lies above one of the new faces: the faces
            // it could see before are gone, and the cone over the horizon hides it from the
            // rest.
            for (const std::uint32_t i : gathered_) assign(i, first_new, end);
            queue_faces(first_new, end);
        }
    }

    std::vector<std::array<std::uint32_t, 3>> alive_faces() const {
        std::vector<std::array<std::uint32_t, 3>> result;
        for (const HullFace& f : faces_) {
            if (f.alive) result.push_back({f.a, f.b, f.c});
        }
        return result;
    }

private:
    double farthest(const HullFace& f) const {
        double d = -1.0;
        for (const std::uint32_t i : f.outside) d = std::max(d, face_distance(f, p_[i]));
        return d;
    }

    // The first of the face's outside points farthest from it.
    std::uint32_t farthest_point(const HullFace& face) const {
        std::uint32_t eye = face.outside[0];
        double eye_d = face_distance(face, p_[eye]);
        for (const std::uint32_t i : face.outside) {
            const double d = face_distance(face, p_[i]);
            if (d > eye_d) {
                eye_d = d;
                eye = i;
            }
        }
        return eye;
    }

    void assign(std::uint32_t point, std::uint32_t first_face, std::uint32_t end) {
        for (std::uint32_t fi = first_face; fi < end; ++fi) {
            if (faces_[fi].alive && face_distance(faces_[fi], p_[point]) > eps_) {
                faces_[fi].outside.push_back(point);
                return;
            }
        }
    }

    // Faces with outside points, by their farthest point; stale entries are skipped.
    void queue_faces(std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t fi = first; fi < end; ++fi) {
            if (!faces_[fi].outside.empty()) queue_.emplace(farthest(faces_[fi]), fi);
        }
    }

    // The faces the eye sees, grown from the chosen face across shared edges; a visible face
    // that does not touch that region is numerical noise and is left alone.
    void mark_visible(std::uint32_t chosen, std::uint32_t eye) {
        ++stamp_;
        visible_.assign(1, chosen);
        mark_[chosen] = stamp_;
        for (std::size_t k = 0; k < visible_.size(); ++k) {
            const HullFace& f = faces_[visible_[k]];
            for (const std::uint32_t g : f.next) {
                if (mark_[g] != stamp_ && face_distance(faces_[g], p_[eye]) > eps_) {
                    mark_[g] = stamp_;
                    visible_.push_back(g);
                }
            }
        }
    }

    // The edges between the visible faces and the rest: from, to, the face beyond.
    void find_horizon() {
        horizon_.clear();
        for (const std::uint32_t fi : visible_) {
            const HullFace& f = faces_[fi];
            for (int k = 0; k < 3; ++k) {
                if (mark_[f.next[k]] != stamp_) {
                    horizon_.push_back({hull_corner(f, k), hull_corner(f, (k + 1) % 3), f.next[k]});
                }
            }
        }
    }

    // The visible faces die; their outside points but the eye are gathered for the new faces.
    void retire_visible(std::uint32_t eye) {
        gathered_.clear();
        for (const std::uint32_t fi : visible_) {
            HullFace& f = faces_[fi];
            f.alive = false;
            for (const std::uint32_t i : f.outside) {
                if (i != eye) gathered_.push_back(i);
            }
            f.outside.clear();
            f.outside.shrink_to_fit();
        }
    }

    // The new faces keep the horizon's direction, so that each is outward and meets its outer
    // neighbour along the reversed edge and its two new neighbours at the eye.
    void add_cone(std::uint32_t eye) {
        const auto first_new = static_cast<std::uint32_t>(faces_.size());
        starts_.clear();
        for (std::size_t h = 0; h < horizon_.size(); ++h) {
            const auto [from, to, outer] = horizon_[h];
            HullFace f;
            f.a = from;
            f.b = to;
            f.c = eye;
            f.normal = normalize_or(cross(p_[to] - p_[from], p_[eye] - p_[from]));
            f.offset = dot(f.normal, p_[from]);
            f.next[0] = outer;
            const auto nf = static_cast<std::uint32_t>(faces_.size());
            HullFace& o = faces_[outer];
            for (int k = 0; k < 3; ++k) {
                if (hull_corner(o, k) == to && hull_corner(o, (k + 1) % 3) == from) o.next[k] = nf;
            }
            faces_.push_back(std::move(f));
            mark_.push_back(0);
            starts_.emplace_back(from, nf);
        }
        std::sort(starts_.begin(), starts_.end());
        const auto face_starting_at = [&](std::uint32_t v) {
            const auto it = std::lower_bound(starts_.begin(), starts_.end(),
                                             std::pair<std::uint32_t, std::uint32_t>{v, 0});
            return it != starts_.end() && it->first == v ? it->second : first_new;
        };
        for (std::uint32_t fi = first_new; fi < faces_.size(); ++fi) {
            HullFace& f = faces_[fi];
            f.next[1] = face_starting_at(f.b);
            // The new face whose horizon edge ends at a starts where that edge starts.
            f.next[2] = first_new;
        }
        for (std::uint32_t fi = first_new; fi < faces_.size(); ++fi) {
            faces_[faces_[fi].next[1]].next[2] = fi;
        }
    }

    std::span<const Vec3> p_;
    double eps_;
    std::vector<HullFace> faces_;
    std::priority_queue<std::pair<double, std::uint32_t>> queue_;
    std::vector<std::uint32_t> visible_;
    std::vector<std::array<std::uint32_t, 3>> horizon_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> starts_;
    std::vector<std::uint32_t> mark_;
    std::uint32_t stamp_ = 0;
    std::vector<std::uint32_t> gathered_;
};

// The quickhull of the points named by `ids` (indices into `p`) at tolerance eps: the alive
// faces, in order of creation, each (a, b, c) outward. Empty when the cloud is degenerate.
std::vector<std::array<std::uint32_t, 3>> quickhull_faces(std::span<const Vec3> p,
                                                          std::span<const std::uint32_t> ids,
                                                          double eps) {
    if (ids.size() < 4) return {};
    const auto simplex = hull_simplex(p, ids, eps);
    if (!simplex) return {};
    Quickhull hull(p, eps);
    hull.start(*simplex, ids);
    hull.grow();
    return hull.alive_faces();
}

ConvexHull indexed_hull(std::span<const Vec3> p,
                        const std::vector<std::array<std::uint32_t, 3>>& faces) {
    ConvexHull hull;
    std::unordered_map<std::uint32_t, std::uint32_t> out_index;
    for (const auto& f : faces) {
        for (const std::uint32_t i : f) {
            const auto [it, added] =
                out_index.emplace(i, static_cast<std::uint32_t>(hull.vertices.size()));
            if (added) hull.vertices.push_back(p[i]);
            hull.indices.push_back(it->second);
        }
    }
    return hull;
}

double largest_coordinate(std::span<const Vec3> points) {
    double s = 0.0;
    for (const Vec3& v : points) {
        s = max_num(s, max_num(std::fabs(v.x), max_num(std::fabs(v.y), std::fabs(v.z))));
    }
    return s;
}

}  // namespace hull_detail

ConvexHull quickhull_points(std::span<const Vec3> points) {
    if (points.size() < 4 || !hull_detail::all_finite(points)) return {};
    if (points.size() > std::numeric_limits<std::uint32_t>::max()) return {};
    const double eps = std::max(1e-10 * hull_detail::largest_coordinate(points),
                                std::numeric_limits<double>::min());
    std::vector<std::uint32_t> ids(points.size());
    for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
    return hull_detail::indexed_hull(points, hull_detail::quickhull_faces(points, ids, eps));
}

CollisionHull collision_hull(std::span<const Vec3> points, std::uint32_t max_triangles) {
    ConvexHull full = quickhull_points(points);
    if (full.indices.empty() || full.indices.size() / 3 <= max_triangles) return {full, 0.0};
    const std::uint64_t k = std::max<std::uint64_t>(4, (std::uint64_t{max_triangles} + 4) / 2);
    std::vector<Vec3> chosen;
    std::vector<std::size_t> chosen_ids;
    for (std::uint64_t f = 0; f < k; ++f) {
        const double phi = static_cast<double>(f) * 2.399963229728653;
        const double z = 1.0 - 2.0 * (static_cast<double>(f) + 0.5) / static_cast<double>(k);
        const double rho = std::sqrt(std::max(1.0 - z * z, 0.0));
        const Vec3 dir{rho * std::cos(phi), rho * std::sin(phi), z};
        std::size_t support = 0;
        double best = -std::numeric_limits<double>::infinity();
        bool found = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double d = dot(points[i], dir);
            if (d > best) {
                best = d;
                support = i;
                found = true;
            }
        }
        if (!found) support = 0;
        if (std::find(chosen_ids.begin(), chosen_ids.end(), support) == chosen_ids.end()) {
            chosen_ids.push_back(support);
            chosen.push_back(points[support]);
        }
    }
    ConvexHull small = quickhull_points(chosen);
    if (small.indices.empty()) return {};
    double sticking_out = 0.0;
    for (const Vec3& v : points) {
        for (std::size_t t = 0; t + 2 < small.indices.size(); t += 3) {
            const Vec3& a = small.vertices[small.indices[t]];
            const Vec3 n = cross(small.vertices[small.indices[t + 1]] - a,
                                 small.vertices[small.indices[t + 2]] - a);
            const double len = length(n);
            if (!(len > 0.0)) continue;
            sticking_out = max_num(sticking_out, dot(v - a, n) / len);
        }
    }
    const double scale = std::max(hull_detail::largest_coordinate(points), 1e-30);
    return {std::move(small), sticking_out / scale};
}

Mesh convex_hull_3d(std::span<const Vec3> points) {
    Mesh mesh;
    if (!hull_detail::all_finite(points)) return mesh;
    if (points.size() > std::numeric_limits<std::uint32_t>::max()) return mesh;
    // Duplicates by bit pattern, the first occurrence kept.
    struct BitsHash {
        std::size_t operator()(const std::array<std::uint64_t, 3>& k) const {
            return static_cast<std::size_t>(quillmont::detail::mix64(
                quillmont::detail::hash_word(k[0]) ^ (k[1] * 0x9e3779b97f4a7c15ull) ^
                (k[2] * 0xc2b2ae3d27d4eb4full)));
        }
    };
    std::unordered_set<std::array<std::uint64_t, 3>, BitsHash> seen;
    std::vector<std::uint32_t> ids;
    Vec3 lo{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
            std::numeric_limits<double>::max()};
    Vec3 hi = -lo;
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        const Vec3& v = points[i];
        if (!seen.insert({std::bit_cast<std::uint64_t>(v.x), std::bit_cast<std::uint64_t>(v.y),
                          std::bit_cast<std::uint64_t>(v.z)})
                 .second) {
            continue;
        }
        ids.push_back(i);
        lo = {min_num(lo.x, v.x), min_num(lo.y, v.y), min_num(lo.z, v.z)};
        hi = {max_num(hi.x, v.x), max_num(hi.y, v.y), max_num(hi.z, v.z)};
    }
    if (ids.size() < 4) return mesh;
    const double eps = 1e-9 * max_num(1.0, max_num(hi.x - lo.x, max_num(hi.y - lo.y, hi.z - lo.z)));
    for (const auto& f : hull_detail::quickhull_faces(points, ids, eps)) {
        mesh_push_facet(mesh, points[f[0]], points[f[1]], points[f[2]]);
    }
    return mesh;
}

}  // namespace quillmont
