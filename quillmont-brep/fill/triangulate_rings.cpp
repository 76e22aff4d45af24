#include "quillmont-brep/fill/triangulate_rings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "quillmont-brep/fill/cdt.hpp"
#include "quillmont/fault.hpp"

namespace quillmont {

namespace {

constexpr std::uint32_t kRingNoPoint = ~std::uint32_t{0};

bool ring_parity(double x, double y, std::span<const Point2> p) {
    bool odd = false;
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i == 0 ? n - 1 : i - 1;
        if ((y < p[i].y) != (y < p[j].y) &&
            x < (p[j].x - p[i].x) * ((y - p[i].y) / (p[j].y - p[i].y)) + p[i].x) {
            odd = !odd;
        }
    }
    return odd;
}

// The edges of an outer ring and its holes bucketed by horizontal slabs, so that a query looks
// only at the edges whose y span reaches its slab. The crossings counted are those of
// ring_parity, edge for edge, so the answer is point_in_rings's.
class RingSlabs {
public:
    RingSlabs(const std::vector<Point2>& outer, const std::vector<std::vector<Point2>>& holes) {
        rings_.push_back(&outer);
        for (const std::vector<Point2>& h : holes) rings_.push_back(&h);
        std::size_t edges = 0;
        lo_ = std::numeric_limits<double>::infinity();
        hi_ = -lo_;
        for (const std::vector<Point2>* r : rings_) {
            edges += r->size();
            for (const Point2& q : *r) {
                lo_ = std::fmin(lo_, q.y);
                hi_ = std::fmax(hi_, q.y);
            }
        }
        parity_.assign(rings_.size(), 0);
        if (!(hi_ > lo_)) {
            slabs_ = 1;
        } else {
            for (const std::vector<Point2>* r : rings_) {
                for (std::size_t i = 0; i < r->size(); ++i) {
                    const double y = (*r)[i].y;
                    const double prior = (*r)[i == 0 ? r->size() - 1 : i - 1].y;
                    if (!std::isnan(y) && !never_crossed(y, prior)) ys_.push_back(y);
                }
            }
            if (ys_.empty()) ys_.push_back(lo_);
            std::sort(ys_.begin(), ys_.end());
            // About four times the square root of the edge count, fewer while long edges would
            // be listed in so many slabs that the lists outgrow 16 entries per edge.
            slabs_ = std::clamp<std::size_t>(
                static_cast<std::size_t>(4.0 * std::sqrt(static_cast<double>(edges))), 1, 4096);
            while (slabs_ > 1 && listed(slabs_) > 16 * edges) slabs_ /= 2;
            set_cuts(slabs_);
            std::vector<double>().swap(ys_);
        }
        buckets_.assign(slabs_, {});
        for (std::uint32_t r = 0; r < rings_.size(); ++r) {
            const std::vector<Point2>& p = *rings_[r];
            for (std::size_t i = 0; i < p.size(); ++i) {
                const std::size_t j = i == 0 ? p.size() - 1 : i - 1;
                if (never_crossed(p[i].y, p[j].y)) continue;
                const auto [s0, s1] = span(p[i].y, p[j].y);
                for (std::size_t k = s0; k <= s1; ++k)
                    buckets_[k].push_back(
                        {r, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
            }
        }
        build_columns();
    }

    bool inside(double x, double y) {
        if (rings_[0]->empty() || !(y >= lo_ && y <= hi_)) return false;
        const std::size_t k = slab(y);
        std::span<const Edge> asked = buckets_[k];
        if (!columns_.empty() && columns_[k].count > 1) {
            // No edge is crossed right of a NaN.
            if (std::isnan(x)) return false;
            const SlabColumns& sc = columns_[k];
            const std::size_t c = sc.column(x);
            for (std::uint32_t o = sc.odd_start[c]; o < sc.odd_start[c + 1]; ++o) toggle(sc.odd[o]);
            asked = std::span<const Edge>(sc.edges).subspan(
                sc.edge_start[c], sc.edge_start[c + 1] - sc.edge_start[c]);
        }
        for (const Edge& e : asked) {
            const std::vector<Point2>& p = *rings_[e.ring];
            const Point2& a = p[e.i];
            const Point2& b = p[e.j];
            if ((y < a.y) != (y < b.y) && x < (b.x - a.x) * ((y - a.y) / (b.y - a.y)) + a.x)
                toggle(e.ring);
        }
        bool in = parity_[0] != 0;
        for (const std::uint32_t r : touched_) {
            if (r != 0 && parity_[r] != 0) in = false;
            parity_[r] = 0;
        }
        touched_.clear();
        return in;
    }

private:
    struct Edge {
        std::uint32_t ring;
        std::uint32_t i;
        std::uint32_t j;
    };

    // A slab of many edges cut into columns of x. An edge that runs through the slab (its ends
    // in slabs below and above) is crossed by every ray of the slab that starts left of its
    // x range: for the columns left of that range the crossings are counted in advance, as
    // the rings they turn; an edge is tested as before in the columns its range reaches, and
    // an edge that ends in the slab in every column up to its range. The ranges are widened
    // far beyond the rounding of a crossing's x.
    struct SlabColumns {
        double x0 = 0.0;
        double x1 = 0.0;
        std::size_t count = 0;
        std::vector<std::uint32_t> edge_start;
        std::vector<Edge> edges;
        std::vector<std::uint32_t> odd_start;
        std::vector<std::uint32_t> odd;

        std::size_t column(double x) const {
            const double t = (x - x0) / (x1 - x0) * static_cast<double>(count);
            if (!(t > 0.0)) return 0;
            return t >= static_cast<double>(count - 1) ? count - 1 : static_cast<std::size_t>(t);
        }
    };

    void toggle(std::uint32_t ring) {
        if (parity_[ring] == 0) touched_.push_back(ring);
        parity_[ring] ^= 1;
    }

    // The columns [first, last] where edge e is tested, and whether the columns before first
    // count it as crossed.
    struct EdgeColumns {
        std::size_t first;
        std::size_t last;
        bool through;
    };
    EdgeColumns edge_columns(const SlabColumns& sc, std::size_t k, const Edge& e) const {
        const std::vector<Point2>& p = *rings_[e.ring];
        const Point2& a = p[e.i];
        const Point2& b = p[e.j];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
            !std::isfinite(b.y))
            return {0, sc.count - 1, false};
        const double margin = 1e-12 * (std::fabs(a.x) + std::fabs(b.x)) + 1e-300;
        const std::size_t first = sc.column(std::fmin(a.x, b.x) - margin);
        const std::size_t last = sc.column(std::fmax(a.x, b.x) + margin);
        const bool through = slab(std::fmin(a.y, b.y)) < k && slab(std::fmax(a.y, b.y)) > k;
        return {through ? first : 0, last, through};
    }

    // Columns for the slabs of many edges, as many as keep the lists within a few times the
    // slab's own.
    void build_columns() {
        constexpr std::size_t kColumnsFrom = 64;
        bool any = false;
        for (const std::vector<Edge>& bucket : buckets_) any = any || bucket.size() >= kColumnsFrom;
        if (!any) return;
        columns_.assign(slabs_, {});
        seen_.assign(rings_.size(), 0);
        for (std::size_t k = 0; k < slabs_; ++k) {
            const std::vector<Edge>& bucket = buckets_[k];
            if (bucket.size() < kColumnsFrom) continue;
            SlabColumns& sc = columns_[k];
            sc.x0 = std::numeric_limits<double>::infinity();
            sc.x1 = -sc.x0;
            for (const Edge& e : bucket) {
                const std::vector<Point2>& p = *rings_[e.ring];
                for (const double x : {p[e.i].x, p[e.j].x}) {
                    if (!std::isfinite(x)) continue;
                    sc.x0 = std::fmin(sc.x0, x);
                    sc.x1 = std::fmax(sc.x1, x);
                }
            }
            if (!(sc.x1 > sc.x0) || !std::isfinite(sc.x1 - sc.x0)) continue;
            std::size_t count = std::min<std::size_t>(64, bucket.size() / 8);
            for (; count > 1; count /= 2) {
                sc.count = count;
                std::size_t listed = 0;
                for (const Edge& e : bucket) {
                    const EdgeColumns r = edge_columns(sc, k, e);
                    listed += r.last - r.first + 1;
                }
                if (listed <= 4 * bucket.size()) break;
            }
            sc.count = count;
            if (count <= 1) continue;
            std::vector<std::uint32_t> per(count + 1, 0);
            std::vector<EdgeColumns> ranges;
            ranges.reserve(bucket.size());
            for (const Edge& e : bucket) {
                ranges.push_back(edge_columns(sc, k, e));
                for (std::size_t c = ranges.back().first; c <= ranges.back().last; ++c)
                    ++per[c + 1];
            }
            for (std::size_t c = 0; c < count; ++c) per[c + 1] += per[c];
            sc.edge_start = per;
            sc.edges.resize(per[count]);
            for (std::size_t n = 0; n < bucket.size(); ++n) {
                for (std::size_t c = ranges[n].first; c <= ranges[n].last; ++c)
                    sc.edges[per[c]++] = bucket[n];
            }
            // The rings turned an odd number of times by the edges wholly right of each
            // column, swept from the right.
            std::vector<std::vector<std::uint32_t>> starts_at(count);
            for (std::size_t n = 0; n < bucket.size(); ++n) {
                if (ranges[n].through && ranges[n].first > 0)
                    starts_at[ranges[n].first].push_back(bucket[n].ring);
            }
            std::vector<std::vector<std::uint32_t>> odd_of(count);
            std::vector<std::uint32_t> turned;
            for (std::size_t c = count - 1; c-- > 0;) {
                for (const std::uint32_t r : starts_at[c + 1]) {
                    if (parity_[r] == 0 && !seen_[r]) {
                        seen_[r] = 1;
                        turned.push_back(r);
                    }
                    parity_[r] ^= 1;
                }
                for (const std::uint32_t r : turned) {
                    if (parity_[r] != 0) odd_of[c].push_back(r);
                }
            }
            for (const std::uint32_t r : turned) parity_[r] = seen_[r] = 0;
            sc.odd_start.assign(count + 1, 0);
            for (std::size_t c = 0; c < count; ++c) {
                sc.odd_start[c + 1] =
                    sc.odd_start[c] + static_cast<std::uint32_t>(odd_of[c].size());
                sc.odd.insert(sc.odd.end(), odd_of[c].begin(), odd_of[c].end());
            }
        }
    }

    // No ray crosses a level edge, nor one whose ends both have a NaN height.
    static bool never_crossed(double ya, double yb) {
        return ya == yb || (std::isnan(ya) && std::isnan(yb));
    }

    // Slabs hold about as many ring points each: points bunched at a few heights would
    // otherwise put most edges into one slab.
    void set_cuts(std::size_t slabs) {
        cuts_.clear();
        for (std::size_t i = 1; i < slabs; ++i) cuts_.push_back(ys_[i * ys_.size() / slabs]);
    }
    std::size_t slab(double y) const {
        if (slabs_ == 1) return 0;
        return static_cast<std::size_t>(std::upper_bound(cuts_.begin(), cuts_.end(), y) -
                                        cuts_.begin());
    }
    std::pair<std::size_t, std::size_t> span(double a, double b) const {
        const std::size_t s = slab(std::fmin(a, b));
        const std::size_t t = slab(std::fmax(a, b));
        return {s, t};
    }
    std::size_t listed(std::size_t slabs) {
        const std::size_t keep = slabs_;
        slabs_ = slabs;
        set_cuts(slabs);
        std::size_t n = 0;
        for (const std::vector<Point2>* r : rings_) {
            for (std::size_t i = 0; i < r->size(); ++i) {
                const std::size_t j = i == 0 ? r->size() - 1 : i - 1;
                if (never_crossed((*r)[i].y, (*r)[j].y)) continue;
                const auto [s0, s1] = span((*r)[i].y, (*r)[j].y);
                n += s1 - s0 + 1;
            }
        }
        slabs_ = keep;
        return n;
    }

    std::vector<const std::vector<Point2>*> rings_;
    std::vector<std::vector<Edge>> buckets_;
    std::vector<SlabColumns> columns_;
    std::vector<std::uint8_t> parity_;
    std::vector<std::uint8_t> seen_;
    std::vector<double> ys_;
    std::vector<double> cuts_;
    std::vector<std::uint32_t> touched_;
    double lo_ = 0.0;
    double hi_ = 0.0;
    std::size_t slabs_ = 1;
};

}  // namespace

bool point_in_rings(double x, double y, std::span<const Point2> outer,
                    std::span<const std::vector<Point2>> holes) {
    if (outer.empty() || !ring_parity(x, y, outer)) return false;
    for (const std::vector<Point2>& hole : holes) {
        if (!hole.empty() && ring_parity(x, y, hole)) return false;
    }
    return true;
}

std::vector<std::uint8_t> points_in_ring(std::span<const Point2> outer,
                                         std::span<const Point2> queries) {
    std::vector<std::uint8_t> in(queries.size(), 0);
    // Below a few queries the bucketing costs more than the plain walks it saves.
    if (queries.size() < 4) {
        for (std::size_t k = 0; k < queries.size(); ++k)
            in[k] = point_in_rings(queries[k].x, queries[k].y, outer, {}) ? 1 : 0;
        return in;
    }
    const std::vector<Point2> ring(outer.begin(), outer.end());
    RingSlabs slabs(ring, {});
    for (std::size_t k = 0; k < queries.size(); ++k)
        in[k] = slabs.inside(queries[k].x, queries[k].y) ? 1 : 0;
    return in;
}

std::vector<std::uint8_t> points_in_rings(std::span<const Point2> outer,
                                          std::span<const std::vector<Point2>> holes,
                                          std::span<const Point2> queries) {
    std::vector<std::uint8_t> in(queries.size(), 0);
    if (queries.size() < 4) {
        for (std::size_t k = 0; k < queries.size(); ++k)
            in[k] = point_in_rings(queries[k].x, queries[k].y, outer, holes) ? 1 : 0;
        return in;
    }
    const std::vector<Point2> ring(outer.begin(), outer.end());
    const std::vector<std::vector<Point2>> hole_rings(holes.begin(), holes.end());
    RingSlabs slabs(ring, hole_rings);
    for (std::size_t k = 0; k < queries.size(); ++k)
        in[k] = slabs.inside(queries[k].x, queries[k].y) ? 1 : 0;
    return in;
}

std::vector<Point2> ring_points(std::span<const std::uint64_t> ring,
                                std::span<const Point2> points) {
    std::vector<Point2> out;
    out.reserve(ring.size());
    for (const std::uint64_t i : ring) {
        if (i >= points.size()) throw InternalFault("ring index beyond the point list");
        out.push_back(points[i]);
    }
    return out;
}

namespace {

// The first point at each vertex of the triangulation (kRingNoPoint for none).
std::vector<std::uint32_t> first_point_of_vertex(
    const ConstrainedDelaunay& cdt,
    const std::vector<std::optional<std::uint32_t>>& vertex_of_point) {
    // insert_vertices takes no more than 2^32 - 1 points: every index fits below kRingNoPoint.
    std::vector<std::uint32_t> point_of_vertex(cdt.vertex_count(), kRingNoPoint);
    for (std::size_t i = 0; i < vertex_of_point.size(); ++i) {
        const auto& h = vertex_of_point[i];
        if (h && point_of_vertex[*h] == kRingNoPoint) {
            point_of_vertex[*h] = static_cast<std::uint32_t>(i);
        }
    }
    return point_of_vertex;
}

// Every ring edge made a constraint where it can be; the boxes of the ring edges that are no
// constraint go to `missing`: only triangles that meet one of them can have a ring edge running
// through them. Whether an edge between two vertices failed to become a constraint.
bool constrain_ring_edges(ConstrainedDelaunay& cdt, std::span<const Point2> points,
                          std::span<const std::vector<std::uint64_t>> rings,
                          const std::vector<std::optional<std::uint32_t>>& vertex_of_point,
                          std::vector<std::array<double, 4>>& missing) {
    bool ring_edge_missing = false;
    for (const std::vector<std::uint64_t>& ring : rings) {
        for (std::size_t l = 0; l < ring.size(); ++l) {
            const std::uint64_t a = ring[l], b = ring[(l + 1) % ring.size()];
            if (a >= points.size() || b >= points.size()) {
                throw InternalFault("ring index beyond the point list");
            }
            const auto& va = vertex_of_point[a];
            const auto& vb = vertex_of_point[b];
            const auto note_missing = [&] {
                missing.push_back(
                    {std::fmin(points[a].x, points[b].x), std::fmin(points[a].y, points[b].y),
                     std::fmax(points[a].x, points[b].x), std::fmax(points[a].y, points[b].y)});
            };
            if (!va || !vb) {
                note_missing();
                continue;
            }
            if (*va == *vb) continue;
            if (!cdt.try_add_constraint(*va, *vb).empty()) continue;
            const auto edge = cdt.edge_between(*va, *vb);
            if (!edge || !edge->constrained) {
                ring_edge_missing = true;
                note_missing();
            }
        }
    }
    return ring_edge_missing;
}

// Face f's corners as point numbers; false when a corner has no point.
bool face_points(const ConstrainedDelaunay& cdt, const std::vector<std::uint32_t>& point_of_vertex,
                 std::uint32_t f, FillTriangle& tri) {
    const auto corners = cdt.face_corners(f);
    for (int k = 0; k < 3; ++k) {
        tri[k] = point_of_vertex[corners[k]];
        if (tri[k] == kRingNoPoint) return false;
    }
    return true;
}

// With every ring edge a constraint, inside is the parity of the constraints crossed from the
// outside: one walk from the faces on the hull.
std::vector<FillTriangle> inside_by_parity(const ConstrainedDelaunay& cdt, std::uint32_t count,
                                           const std::vector<std::uint32_t>& point_of_vertex) {
    std::vector<std::uint8_t> state(count, 2);
    std::vector<std::uint32_t> stack;
    for (std::uint32_t f = 1; f < count; ++f) {
        for (int i = 0; i < 3; ++i) {
            const auto edge = cdt.face_edge(f, i);
            if (edge.neighbour != 0) continue;
            state[f] = edge.constrained ? 1 : 0;
            stack.push_back(f);
            break;
        }
    }
    while (!stack.empty()) {
        const std::uint32_t f = stack.back();
        stack.pop_back();
        for (int i = 0; i < 3; ++i) {
            const auto edge = cdt.face_edge(f, i);
            if (edge.neighbour == 0 || state[edge.neighbour] != 2) continue;
            state[edge.neighbour] = state[f] ^ (edge.constrained ? 1 : 0);
            stack.push_back(edge.neighbour);
        }
    }
    std::vector<FillTriangle> out;
    // The list lives through every flip pass: sized to the inside faces, not all of them.
    out.reserve(static_cast<std::size_t>(std::count(state.begin() + 1, state.end(), 1)));
    for (std::uint32_t f = 1; f < count; ++f) {
        FillTriangle tri;
        if (state[f] == 1 && face_points(cdt, point_of_vertex, f, tri)) out.push_back(tri);
    }
    return out;
}

// A triangle is kept when its centroid and a point beside each edge are inside the rings.
struct InsideRings {
    std::span<const Point2> points;
    RingSlabs slabs;

    bool inside(const Point2& p) { return slabs.inside(p.x, p.y); }
    bool keeps(const FillTriangle& tri) {
        const Point2 A = points[tri[0]], B = points[tri[1]], C = points[tri[2]];
        const Point2 G{(A.x + B.x + C.x) * 0.3333333333333333,
                       (A.y + B.y + C.y) * 0.3333333333333333};
        auto near_edge = [&](const Point2& P, const Point2& Q) {
            const Point2 M{(P.x + Q.x) * 0.5, (P.y + Q.y) * 0.5};
            return Point2{(G.x - M.x) * 0.05 + M.x, (G.y - M.y) * 0.05 + M.y};
        };
        return inside(G) && inside(near_edge(A, B)) && inside(near_edge(B, C)) &&
               inside(near_edge(A, C));
    }
};

// Each face's corners (state 0: not a triangle), and whether its box meets a missing ring
// edge's (1, suspect) or not (2, safe).
std::vector<std::uint8_t> suspect_faces(const ConstrainedDelaunay& cdt, std::uint32_t count,
                                        std::span<const Point2> points,
                                        const std::vector<std::uint32_t>& point_of_vertex,
                                        const std::vector<std::array<double, 4>>& missing,
                                        std::vector<FillTriangle>& corners) {
    std::vector<std::uint8_t> state(count, 0);
    for (std::uint32_t f = 1; f < count; ++f) {
        if (!face_points(cdt, point_of_vertex, f, corners[f])) continue;
        const Point2 A = points[corners[f][0]], B = points[corners[f][1]],
                     C = points[corners[f][2]];
        const double x0 = std::fmin(A.x, std::fmin(B.x, C.x));
        const double x1 = std::fmax(A.x, std::fmax(B.x, C.x));
        const double y0 = std::fmin(A.y, std::fmin(B.y, C.y));
        const double y1 = std::fmax(A.y, std::fmax(B.y, C.y));
        state[f] = 2;
        for (const auto& m : missing) {
            if (!(m[2] < x0 || m[0] > x1 || m[3] < y0 || m[1] > y1)) {
                state[f] = 1;
                break;
            }
        }
    }
    return state;
}

// Triangles that meet no missing ring edge lie wholly on one side of every ring edge, and such
// triangles joined across an edge that is no constraint lie in one region: the test of one
// triangle decides its whole region, so a face of long rings with a few crossing edges costs a
// few tests instead of four per triangle.
std::vector<FillTriangle> inside_by_tests(const ConstrainedDelaunay& cdt, std::uint32_t count,
                                          std::span<const Point2> points,
                                          std::span<const std::vector<std::uint64_t>> rings,
                                          const std::vector<std::uint32_t>& point_of_vertex,
                                          const std::vector<std::array<double, 4>>& missing) {
    const std::vector<Point2> outer = ring_points(rings[0], points);
    std::vector<std::vector<Point2>> holes;
    for (std::size_t r = 1; r < rings.size(); ++r) holes.push_back(ring_points(rings[r], points));
    InsideRings rings_inside{points, RingSlabs(outer, holes)};
    std::vector<FillTriangle> corners(count);
    const std::vector<std::uint8_t> state =
        suspect_faces(cdt, count, points, point_of_vertex, missing, corners);
    std::vector<std::uint8_t> kept(count, 0);
    std::vector<std::uint8_t> done(count, 0);
    std::vector<std::uint32_t> stack;
    for (std::uint32_t f = 1; f < count; ++f) {
        if (state[f] == 0 || done[f]) continue;
        done[f] = 1;
        const std::uint8_t in = rings_inside.keeps(corners[f]) ? 1 : 0;
        kept[f] = in;
        if (state[f] != 2) continue;
        stack.push_back(f);
        while (!stack.empty()) {
            const std::uint32_t g = stack.back();
            stack.pop_back();
            for (int i = 0; i < 3; ++i) {
                const auto edge = cdt.face_edge(g, i);
                const std::uint32_t h = edge.neighbour;
                if (h == 0 || edge.constrained || state[h] != 2 || done[h]) continue;
                done[h] = 1;
                kept[h] = in;
                stack.push_back(h);
            }
        }
    }
    std::vector<FillTriangle> out;
    out.reserve(count - 1);
    for (std::uint32_t f = 1; f < count; ++f) {
        if (kept[f]) out.push_back(corners[f]);
    }
    return out;
}

}  // namespace

std::vector<FillTriangle> triangulate_rings(std::span<const Point2> points,
                                            std::span<const std::vector<std::uint64_t>> rings) {
    if (points.size() < 3 || rings.empty()) return {};

    ConstrainedDelaunay cdt;
    std::vector<std::optional<std::uint32_t>> vertex_of_point = cdt.insert_vertices(points);
    const std::vector<std::uint32_t> point_of_vertex = first_point_of_vertex(cdt, vertex_of_point);
    std::vector<std::array<double, 4>> missing;
    const bool ring_edge_missing =
        constrain_ring_edges(cdt, points, rings, vertex_of_point, missing);
    std::vector<std::optional<std::uint32_t>>().swap(vertex_of_point);

    const std::uint32_t count = cdt.face_count();
    if (!ring_edge_missing) return inside_by_parity(cdt, count, point_of_vertex);
    return inside_by_tests(cdt, count, points, rings, point_of_vertex, missing);
}

}  // namespace quillmont
