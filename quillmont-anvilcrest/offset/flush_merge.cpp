/*
 * Joins flush, touching faces of a body into single faces and removes vertices that have become
 * needless on straight edges. Faces are grouped by union-find, and the sides of each group are
 * welded, split and cancelled until its outer sides remain, which are chained into loops and put
 * in face order. A group that fails at any of these steps keeps its original faces, so a failed
 * merge does not spoil the others. Dropping vertices runs over all outlines after merging, and the
 * body is rebuilt from them when something changed. Welding and overlap tests use a tolerance
 * scaled by the largest coordinate.
 */
#include "quillmont-anvilcrest/offset/flush_merge.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <unordered_map>

#include "quillmont-anvilcrest/foundation/edge_merge.hpp"
#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::flush {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// One correction is enough because the input is the difference of two atan2 results, at most a
// full turn. From 170 to -170 degrees the raw step of -340 becomes +20.
double wrap_angle(double a) {
    if (a > std::numbers::pi) return a - kTwoPi;
    if (a <= -std::numbers::pi) return a + kTwoPi;
    return a;
}

double axis_angle(const Frame& f, const Vec3& p) {
    const Vec3 d = p - f.origin;
    return std::atan2(dot(d, f.y_axis), dot(d, f.x_axis));
}

// The angle around the tube, measured from the circle at the major radius. With a major radius of
// 5, a point in the mid-plane at distance 7 gives 0 and one at distance 3 gives pi.
double tube_angle(const Frame& f, double major, const Vec3& p) {
    const Vec3 d = p - f.origin;
    const double x = dot(d, f.x_axis);
    const double y = dot(d, f.y_axis);
    return std::atan2(dot(d, f.z_axis), std::sqrt(x * x + y * y) - major);
}

// The net turning along the closed polygon. The steps cancel to about 0 for a patch beside the
// axis and add up to about plus or minus 2 pi for a loop around it, provided that no side spans
// half a turn or more.
template <class Angle>
double angle_sum(const std::vector<Vec3>& points, Angle angle) {
    double sum = 0.0;
    const std::size_t n = points.size();
    for (std::size_t k = 0; k < n; ++k) {
        sum += wrap_angle(angle(points[(k + 1) % n]) - angle(points[k]));
    }
    return sum;
}

// The frame of a rotational surface, with its first radius.
std::optional<std::pair<Frame, double>> rotational_frame(const Surface& s) {
    if (const auto* c = std::get_if<Surface::Cylinder>(&s.kind)) return {{c->frame, c->radius}};
    if (const auto* c = std::get_if<Surface::Cone>(&s.kind)) return {{c->frame, c->radius}};
    if (const auto* c = std::get_if<Surface::Sphere>(&s.kind)) return {{c->frame, c->radius}};
    if (const auto* c = std::get_if<Surface::Torus>(&s.kind)) {
        return {{c->frame, c->major_radius}};
    }
    return std::nullopt;
}

// The result is at least 1, which puts a floor under the tolerances derived from it; infinite and
// NaN coordinates are passed over.
double largest_coordinate(const std::vector<FaceOutline>& outlines) {
    double s = 1.0;
    for (const FaceOutline& o : outlines) {
        for (const OutlineLoop& l : o.loops) {
            for (const Vec3& p : l.points) {
                for (const double c : {p.x, p.y, p.z}) {
                    if (std::isfinite(c)) s = std::max(s, std::abs(c));
                }
            }
        }
    }
    return s;
}

// A loop side inside chain_group: both ends are indices into its welded vertices, so sides of
// different faces can be compared by number.
struct DirectedEdge {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    EdgeCurve curve;
};

std::uint64_t find_root(std::vector<std::uint64_t>& parent, std::uint64_t i) {
    while (parent[i] != i) {
        // Pointing each visited node at its grandparent shortens the path for later lookups
        // without changing the root.
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// The loop must have at least one point, as the box starts from the first.
double loop_diagonal(const OutlineLoop& l) {
    Vec3 lo = l.points.front();
    Vec3 hi = lo;
    for (const Vec3& p : l.points) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    return distance(lo, hi);
}

// Puts the chained loops of a group in face order (boundary first); none abandons the group.
std::optional<std::vector<OutlineLoop>> order_loops(const FaceGeom& root_geom,
                                                    const Surface& root_surface,
                                                    std::vector<OutlineLoop> loops, double tol) {
    if (const auto* plane = std::get_if<FaceGeom::Plane>(&root_geom.kind)) {
        const Vec3& n = plane->normal;
        std::size_t boundary = 0;
        double best = -1.0;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            Vec3 sum{0.0, 0.0, 0.0};
            const auto& p = loops[i].points;
            // Half the summed cross products, taken along the normal, is the enclosed area
            // wherever the origin lies, because the polygon is closed. The sign is dropped, so the
            // winding of a loop plays no part in choosing the boundary.
            for (std::size_t k = 0; k < p.size(); ++k) sum += cross(p[k], p[(k + 1) % p.size()]);
            const double area = std::abs(0.5 * dot(sum, n));
            if (area >= best) {
                best = area;
                boundary = i;
            }
        }
        // The helper axis must not be nearly parallel to the normal, or the cross product would be
        // too short to give a direction. For a normal along x the y axis is used.
        const Vec3 h = std::abs(n.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
        const Vec3 nh = cross(n, h);
        const double nh_length = length(nh);
        const Vec3 u = nh_length > 1e-30 ? nh / nh_length : Vec3{0.0, 0.0, 1.0};
        const Vec3 v = cross(n, u);
        std::vector<Point2> outer;
        outer.reserve(loops[boundary].points.size());
        for (const Vec3& p : loops[boundary].points) outer.push_back({dot(p, u), dot(p, v)});
        for (std::size_t i = 0; i < loops.size(); ++i) {
            if (i == boundary) continue;
            const Vec3& first = loops[i].points.front();
            // One point stands for the whole loop, on the footing that loops of a group do not
            // cross. A loop outside the largest one cannot be its hole, so the group is given up.
            if (!polygon_contains_even_odd(outer, {dot(first, u), dot(first, v)}))
                return std::nullopt;
        }
        std::vector<OutlineLoop> ordered;
        ordered.reserve(loops.size());
        ordered.push_back(std::move(loops[boundary]));
        for (std::size_t i = 0; i < loops.size(); ++i) {
            if (i != boundary) ordered.push_back(std::move(loops[i]));
        }
        return ordered;
    }
    const auto rotational = rotational_frame(root_surface);
    if (!rotational) return std::nullopt;
    const Frame& frame = rotational->first;
    const bool torus = std::holds_alternative<Surface::Torus>(root_surface.kind);
    bool ring = false;
    for (const OutlineLoop& l : loops) {
        const double about_axis =
            angle_sum(l.points, [&](const Vec3& p) { return axis_angle(frame, p); });
        // The turning of a closed loop is close to a whole number of turns, so half a turn
        // separates 0 from 1 with wide room for rounding.
        bool is_ring = std::abs(about_axis) / kTwoPi >= 0.5;
        // On a torus a loop can also close around the tube without going around the axis, so that
        // direction is tested as well.
        if (torus && !is_ring) {
            const double about_tube = angle_sum(
                l.points, [&](const Vec3& p) { return tube_angle(frame, rotational->second, p); });
            is_ring = std::abs(about_tube) / kTwoPi >= 0.5;
        }
        ring = ring || is_ring;
    }
    if (ring) {
        const bool band = std::holds_alternative<Surface::Cylinder>(root_surface.kind) ||
                          std::holds_alternative<Surface::Cone>(root_surface.kind);
        // Ring loops bound a band, and a band needs exactly two of them, on a cylinder or a cone.
        // Rings on a sphere or torus, or a band with further holes, leave the group unmerged.
        if (loops.size() != 2 || !band) return std::nullopt;
        auto joined = join_ring_loops(frame, loops[0], loops[1], tol);
        if (!joined) return std::nullopt;
        std::vector<OutlineLoop> one;
        one.push_back(std::move(*joined));
        return one;
    }
    // With no rings, the loop with the largest box is taken as the boundary. The stable sort keeps
    // chaining order among equal sizes, which keeps the result repeatable.
    std::stable_sort(loops.begin(), loops.end(), [](const OutlineLoop& a, const OutlineLoop& b) {
        return loop_diagonal(a) > loop_diagonal(b);
    });
    return loops;
}

// Welds, splits, cancels and chains one group's loops; none abandons the group.
std::optional<std::vector<OutlineLoop>> chain_group(const std::vector<FaceOutline>& outlines,
                                                    const std::vector<std::uint64_t>& members,
                                                    double tol) {
    std::vector<Vec3> vertices;
    // Returns the first vertex within the tolerance, or adds a new one. Later steps compare these
    // numbers instead of coordinates, so corners of different faces must pass through here to be
    // recognised as one.
    auto weld = [&](const Vec3& p) -> std::uint64_t {
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            if (distance(vertices[i], p) <= tol) return i;
        }
        vertices.push_back(p);
        return vertices.size() - 1;
    };
    std::vector<DirectedEdge> edges;
    for (const std::uint64_t m : members) {
        for (const OutlineLoop& l : outlines[m].loops) {
            std::vector<std::uint64_t> ids;
            ids.reserve(l.points.size());
            for (const Vec3& p : l.points) ids.push_back(weld(p));
            const std::size_t n = ids.size();
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint64_t a = ids[k];
                const std::uint64_t b = ids[(k + 1) % n];
                // A side whose ends weld to one vertex has no length left and would break the
                // chaining.
                if (a != b) edges.push_back({a, b, l.edges[k]});
            }
        }
    }
    // T-junctions: a vertex of one face lying inside a side of another splits that side.
    for (std::size_t i = 0; i < edges.size(); ++i) {
        bool split = true;
        // Splitting lets a long side match several short ones opposite it, since cancelling needs
        // equal end vertices. After each split the shortened first part is searched again, and the
        // second part gets its turn when i moves on.
        while (split) {
            split = false;
            const Vec3 a = vertices[edges[i].from];
            const Vec3 b = vertices[edges[i].to];
            const double L2 = length_squared(b - a);
            const double L = std::sqrt(L2);
            if (!(L2 > 0.0)) break;
            for (std::size_t c = 0; c < vertices.size(); ++c) {
                if (c == edges[i].from || c == edges[i].to) continue;
                const double t = dot(vertices[c] - a, b - a) / L2;
                // The vertex must lie more than the tolerance away from both ends, measured along
                // the side. On a side of length 10, a vertex at t = 0.4 is 4 from one end and 6
                // from the other and splits it.
                if (t * L > tol && (1.0 - t) * L > tol &&
                    distance(a + (b - a) * t, vertices[c]) <= tol) {
                    // Both parts keep the curve of the whole side.
                    DirectedEdge second{c, edges[i].to, edges[i].curve};
                    edges[i].to = c;
                    edges.insert(edges.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                 std::move(second));
                    split = true;
                    break;
                }
            }
        }
    }
    std::vector<char> alive(edges.size(), 1);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (alive[i] == 0) continue;
        // A side and its reverse lie between two merged faces, or form the seam of one face, and
        // vanish together. Each side cancels against a single partner, so leftover duplicates
        // survive and are dealt with while chaining.
        for (std::size_t j = 0; j < edges.size(); ++j) {
            if (j != i && alive[j] != 0 && edges[j].from == edges[i].to &&
                edges[j].to == edges[i].from) {
                alive[i] = 0;
                alive[j] = 0;
                break;
            }
        }
    }
    std::unordered_map<std::uint64_t, std::size_t> starting;
    bool any = false;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (alive[i] == 0) continue;
        // Holds one outgoing side per vertex. Where two loops meet at a vertex, the later side
        // replaces the earlier one, which then cannot be closed into a loop, and the group is
        // abandoned below.
        starting[edges[i].from] = i;
        any = true;
    }
    // When everything cancels, the faces close up into a surface without a border, which has no
    // loop to describe it.
    if (!any) return std::nullopt;
    std::vector<char> visited(edges.size(), 0);
    std::vector<OutlineLoop> loops;
    for (std::size_t first = 0; first < edges.size(); ++first) {
        if (alive[first] == 0 || visited[first] != 0) continue;
        OutlineLoop loop;
        std::size_t at = first;
        while (true) {
            visited[at] = 1;
            loop.points.push_back(vertices[edges[at].from]);
            loop.edges.push_back(edges[at].curve);
            const auto next = starting.find(edges[at].to);
            if (next == starting.end()) return std::nullopt;
            // A loop is complete when it comes back to its first side; arriving at any other
            // visited side means that the paths branch.
            if (next->second == first) break;
            if (visited[next->second] != 0) return std::nullopt;
            at = next->second;
        }
        if (loop.points.size() < 3) return std::nullopt;
        loops.push_back(std::move(loop));
    }
    return loops;
}

// Sides with no curve do not count as straight, since nothing vouches for their shape, and the
// index is checked before the body's curve is read.
bool straight_edge(const TrimmedBrep& body, const EdgeCurve& e) {
    if (std::holds_alternative<EdgeCurve::Straight>(e.kind)) return true;
    const auto* existing = std::get_if<EdgeCurve::Existing>(&e.kind);
    return existing != nullptr && existing->index < body.space_curves.size() &&
           std::holds_alternative<Curve::Line>(body.space_curves[existing->index].kind);
}

bool straight_through(const TrimmedBrep& body, const OutlineLoop& l, std::size_t k, double tol) {
    const std::size_t n = l.points.size();
    // A triangle has no corner to spare.
    if (n < 4) return false;
    const std::size_t prev = (k + n - 1) % n;
    const std::size_t next = (k + 1) % n;
    if (!straight_edge(body, l.edges[prev]) || !straight_edge(body, l.edges[k])) return false;
    const Vec3 d1 = l.points[k] - l.points[prev];
    const Vec3 d2 = l.points[next] - l.points[k];
    const double n1 = length(d1);
    const double n2 = length(d2);
    if (!(n1 > tol) || !(n2 > tol)) return false;
    // The cross product is n1 * n2 * sin, so dividing by the longer length leaves the shorter side
    // times the sine: how far the bend strays sideways. The positive dot product rules out a side
    // that folds straight back.
    return length(cross(d1, d2)) <= std::max(n1, n2) * tol && dot(d1, d2) > 0.0;
}

// The candidates of one dropping round: each point joins the first earlier candidate within the
// tolerance, found through a grid of cells one tolerance wide instead of a scan of them all.
class CandidateGrid {
public:
    explicit CandidateGrid(double tol) : tol_(tol) {}

    void add(const Vec3& p, bool through) {
        const auto cell = cell_of(p);
        if (!cell) {  // not a number, or too far out for a cell: near no candidate
            candidates_.emplace_back(p, through);
            return;
        }
        std::optional<std::size_t> first;
        // Points within one tolerance of each other differ by at most one cell per axis, so the 27
        // cells around p hold every candidate it could join.
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const auto it =
                        cells_.find(key((*cell)[0] + dx, (*cell)[1] + dy, (*cell)[2] + dz));
                    if (it == cells_.end()) continue;
                    for (const std::size_t i : it->second) {
                        // Taking the lowest index gives the same answer as scanning the candidates
                        // in order. The distance test is needed because neighbouring cells reach
                        // beyond the tolerance, and because different cells may share a key.
                        if ((!first || i < *first) && distance(candidates_[i].first, p) <= tol_) {
                            first = i;
                        }
                    }
                }
            }
        }
        if (first) {
            // One loop that turns at this point is enough to keep it. Joined points are not
            // stored, so later ones are measured against the first.
            candidates_[*first].second = candidates_[*first].second && through;
            return;
        }
        cells_[key((*cell)[0], (*cell)[1], (*cell)[2])].push_back(candidates_.size());
        candidates_.emplace_back(p, through);
    }

    const std::vector<std::pair<Vec3, bool>>& candidates() const { return candidates_; }

private:
    std::optional<std::array<std::int64_t, 3>> cell_of(const Vec3& p) const {
        std::array<std::int64_t, 3> c{};
        const double coords[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            // Rounding down keeps the cells equally wide across zero: -0.5 falls in cell -1,
            // whereas truncation would put it in 0 beside 0.5.
            const double f = std::floor(coords[i] / tol_);
            // The negated form also catches NaN, and the bound keeps the cast and the neighbour
            // offsets within the integer's range.
            if (!(std::abs(f) < 1e15)) return std::nullopt;
            c[i] = static_cast<std::int64_t>(f);
        }
        return c;
    }
    // Multiplication wraps in unsigned arithmetic, also for negative cells. Two cells with one key
    // merely share a list, which costs extra distance tests but does not alter the result.
    static std::uint64_t key(std::int64_t x, std::int64_t y, std::int64_t z) {
        std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return h;
    }

    double tol_;
    std::vector<std::pair<Vec3, bool>> candidates_;
    // Maps a cell key to indices into candidates_, so that vector may grow but must not be
    // reordered.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
};

// Drops vertices that every loop through them passes straight through; true when one went.
bool drop_straight_through(const TrimmedBrep& body, std::vector<FaceOutline>& outlines,
                           double tol) {
    bool dropped = false;
    // Removes one point per round and then judges all again, because its neighbours now have
    // longer sides. Each round shortens at least one loop, so the search ends.
    while (true) {
        CandidateGrid grid(tol);
        for (const FaceOutline& o : outlines) {
            for (const OutlineLoop& l : o.loops) {
                for (std::size_t k = 0; k < l.points.size(); ++k) {
                    grid.add(l.points[k], straight_through(body, l, k, tol));
                }
            }
        }
        const auto& candidates = grid.candidates();
        const auto pick = std::find_if(candidates.begin(), candidates.end(),
                                       [](const auto& c) { return c.second; });
        if (pick == candidates.end()) return dropped;
        const Vec3 point = pick->first;
        // The point has to go from the loops on both sides of the edge; otherwise the rebuilt
        // faces would have sides of unequal length there and not pair up.
        for (FaceOutline& o : outlines) {
            for (OutlineLoop& l : o.loops) {
                const std::size_t n = l.points.size();
                // A loop of three keeps its corners: only a point that joined another candidate
                // within the tolerance can lie there, and merging must not fail on it.
                if (n <= 3) continue;
                for (std::size_t k = 0; k < n; ++k) {
                    if (!(distance(l.points[k], point) <= tol)) continue;
                    l.points.erase(l.points.begin() + static_cast<std::ptrdiff_t>(k));
                    l.edges.erase(l.edges.begin() + static_cast<std::ptrdiff_t>(k));
                    // The side before the dropped point now spans to the next one, so it becomes a
                    // fresh straight side. The index is taken in the shortened list: with n = 5
                    // and k = 0 it is 3, the last side; with k = 3 it is 2.
                    l.edges[(k + n - 2) % (n - 1)] = EdgeCurve{EdgeCurve::Straight{}};
                    break;
                }
            }
        }
        dropped = true;
    }
}

}  // namespace

// Demands that every step turns the same way, which is stricter than a net turn of 2 pi and
// excludes loops that double back. When the flag is false the sum may be partial, so callers must
// look at the flag first.
std::pair<bool, double> winds_once_around_axis(const Frame& frame,
                                               const std::vector<Vec3>& points) {
    double sum = 0.0;
    const std::size_t n = points.size();
    if (n == 0) return {false, 0.0};
    for (std::size_t k = 0; k < n; ++k) {
        const double step =
            wrap_angle(axis_angle(frame, points[(k + 1) % n]) - axis_angle(frame, points[k]));
        // A step of almost zero, such as a side running along the axis, also fails. On the first
        // step the sum is still 0, so either direction is accepted.
        if (std::abs(step) <= 1e-9 || sum * step < 0.0) return {false, sum};
        sum += step;
    }
    return {std::abs(std::abs(sum) - kTwoPi) <= 1e-6, sum};
}

// Rotates the loop to begin at start and repeats that point at the end: four points from 2 give 2,
// 3, 0, 1, 2. The loop must not be empty, because the index is taken modulo its length.
OutlineLoop closed_loop_from(const OutlineLoop& loop, std::size_t start) {
    const std::size_t n = loop.points.size();
    OutlineLoop out;
    out.points.reserve(n + 1);
    out.edges.reserve(n + 1);
    for (std::size_t k = 0; k < n; ++k) {
        out.points.push_back(loop.points[(start + k) % n]);
        out.edges.push_back(loop.edges[(start + k) % n]);
    }
    out.points.push_back(loop.points[start % n]);
    // This extra side leaves the loop from the repeated point, and join_ring_loops makes it the
    // seam to the other ring.
    out.edges.push_back(EdgeCurve{EdgeCurve::Straight{}});
    return out;
}

// Turns the two borders of a band into one loop by a seam that is walked once each way. It gives
// up when no vertex of one ring lines up with a vertex of the other.
std::optional<OutlineLoop> join_ring_loops(const Frame& frame, const OutlineLoop& a,
                                           const OutlineLoop& b, double tol) {
    if (a.points.empty() || b.points.empty()) return std::nullopt;
    const auto [a_once, a_sum] = winds_once_around_axis(frame, a.points);
    const auto [b_once, b_sum] = winds_once_around_axis(frame, b.points);
    // Seen about the axis, the two borders of one band run in opposite directions; equal
    // directions cannot bound it.
    if (!a_once || !b_once || a_sum * b_sum > 0.0) return std::nullopt;
    const Vec3& z = frame.z_axis;
    auto radial = [&](const Vec3& p) {
        const Vec3 d = p - frame.origin;
        return d - z * dot(d, z);
    };
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        const Vec3 ra = radial(a.points[i]);
        for (std::size_t j = 0; j < b.points.size(); ++j) {
            const Vec3 rb = radial(b.points[j]);
            // Both points must lie on the same side of the axis and in one plane through it, so
            // that the straight seam stays on the cylinder or cone. The first pair found is used.
            if (dot(ra, rb) > 0.0 &&
                length(cross(ra, rb)) <= std::max(length(ra), length(rb)) * tol) {
                OutlineLoop joined = closed_loop_from(a, i);
                OutlineLoop second = closed_loop_from(b, j);
                // The last side of each part leads to the start of the other part. Two rings of
                // four points make a loop of ten, with the seam used in both directions.
                joined.points.insert(joined.points.end(), second.points.begin(),
                                     second.points.end());
                joined.edges.insert(joined.edges.end(), second.edges.begin(), second.edges.end());
                return joined;
            }
        }
    }
    return std::nullopt;
}

// Builds a new body face by face in outline order, the first loop as the outer one and the rest as
// holes. Surfaces and existing curves come from the old body, so the outlines must name curves of
// that same body.
TrimmedBrep rebuild_from_outlines(const TrimmedBrep& body,
                                  const std::vector<FaceOutline>& outlines) {
    // Welding relative to the body's size: an absolute 1e-6 is below the rounding of points on
    // models a thousand units across, whose rebuilt edges would then fail to pair up.
    SolidBuilder builder(1e-6 * largest_coordinate(outlines));
    // From a curve's index in the old body to its number in the builder, so sides that share a
    // curve add it just once.
    std::unordered_map<std::uint64_t, std::uint64_t> curves;
    auto slots = [&](const OutlineLoop& l) {
        const std::size_t n = l.points.size();
        if (l.edges.size() != n)
            throw InternalFault("flush merge: a loop's edges and points differ");
        CurveSlots out(n);
        for (std::size_t k = 0; k < n; ++k) {
            if (const auto* e = std::get_if<EdgeCurve::Existing>(&l.edges[k].kind)) {
                if (const auto it = curves.find(e->index); it != curves.end()) {
                    out[k] = it->second;
                    continue;
                }
                if (e->index >= body.space_curves.size()) {
                    throw InternalFault("flush merge: an edge names a curve the body lacks");
                }
                out[k] = builder.add_curve(body.space_curves[e->index]);
                curves.emplace(e->index, *out[k]);
            } else if (std::holds_alternative<EdgeCurve::Straight>(l.edges[k].kind)) {
                // A new straight side gets its own line between its end points. A missing curve
                // matches neither case and leaves its slot empty.
                out[k] = builder.add_curve(Curve{Curve::Line{l.points[k], l.points[(k + 1) % n]}});
            }
        }
        return out;
    };
    for (const FaceOutline& o : outlines) {
        if (o.loops.empty()) throw InternalFault("flush merge: an outline without loops");
        const CurveSlots outer = slots(o.loops[0]);
        std::vector<std::vector<Vec3>> holes;
        std::vector<CurveSlots> hole_curves;
        for (std::size_t h = 1; h < o.loops.size(); ++h) {
            holes.push_back(o.loops[h].points);
            hole_curves.push_back(slots(o.loops[h]));
        }
        builder.add_face(o.surface, o.loops[0].points, outer, holes, hole_curves, o.reversed != 0);
    }
    return std::move(builder).finish();
}

// No value means that the body can be kept as it is, either because nothing changed or because
// some face has no readable outline.
std::optional<TrimmedBrep> merge_flush_groups(const TrimmedBrep& body) {
    std::optional<std::vector<FaceOutline>> outlines = face_outlines(body);
    if (!outlines) return std::nullopt;
    const double s = largest_coordinate(*outlines);
    // Shapes are compared a thousand times more loosely than points: with a largest coordinate of
    // 250 the limits are 2.5e-4 and 2.5e-7.
    const double shape_tol = 1e-6 * s;
    const double point_tol = 1e-9 * s;
    const std::size_t n = body.faces.size();
    std::vector<FaceGeom> geoms;
    geoms.reserve(n);
    for (std::size_t i = 0; i < n; ++i) geoms.push_back(face_geom(body, i));

    std::vector<std::uint64_t> parent(n);
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    for (std::size_t i = 0; i < n; ++i) {
        if (face_geom_code(geoms[i]) == 255) continue;
        // Each pair is tested once, and union-find carries the link onward: if A touches B and B
        // touches C, all three form one group even when A and C are apart.
        for (std::size_t j = i + 1; j < n; ++j) {
            if (face_geom_code(geoms[j]) == 255) continue;
            if (!same_face_geometry(geoms[i], geoms[j], shape_tol)) continue;
            if (!faces_touch((*outlines)[i].loops, (*outlines)[j].loops, point_tol)) continue;
            union_roots(parent, i, j);
        }
    }
    // Roots in ascending order: the merged face stands where its lowest member stood.
    std::map<std::uint64_t, std::vector<std::uint64_t>> groups;
    for (std::size_t u = 0; u < n; ++u) groups[find_root(parent, u)].push_back(u);

    std::vector<FaceOutline> out;
    out.reserve(n);
    bool merged = false;
    for (const auto& [root, members] : groups) {
        if (members.size() >= 2) {
            if (face_geom_code(geoms[root]) == 255) {
                throw InternalFault("a flush group lies on a surface merging knows");
            }
            // Chaining comes first because ordering needs whole loops. If either gives up, control
            // falls through to the copy of the members below.
            auto loops = chain_group(*outlines, members, point_tol);
            if (loops) {
                loops = order_loops(geoms[root], (*outlines)[root].surface, std::move(*loops),
                                    point_tol);
            }
            if (loops) {
                // The merged face takes surface and orientation from the root, which the other
                // members match within the shape tolerance.
                out.push_back(FaceOutline{std::move(*loops), (*outlines)[root].surface,
                                          (*outlines)[root].reversed});
                merged = true;
                continue;
            }
        }
        for (const std::uint64_t m : members) out.push_back((*outlines)[m]);
    }
    // Has to follow the merging, since a vertex where two merged faces met a third becomes
    // straight through once the side between them is gone. It runs even when no group was merged.
    const bool dropped = drop_straight_through(body, out, point_tol);
    if (!merged && !dropped) return std::nullopt;
    return rebuild_from_outlines(body, out);
}

// For callers that need a body in any case: an unchanged input comes back as a clone.
TrimmedBrep merge_flush(const TrimmedBrep& body) {
    if (auto merged = merge_flush_groups(body)) return std::move(*merged);
    return trimmed_brep_clone(body);
}

}  // namespace quillmont::anvilcrest::flush
