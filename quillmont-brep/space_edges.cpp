/*
 * Gives the trims of a body points and curves in space where they lack them. A clone of the body
 * goes through three stages in fixed order: trims known just by a parameter curve are sampled on
 * their face's surface, trim ends that lie close together are welded, and trims without a proper
 * curve get a line, a circle or a fitted NURBS curve, shared along an edge. The sampled trims
 * travel between the stages in a map by trim index, and the later stages change their points. A
 * quick test comes first, so a body that needs nothing is not cloned.
 */
#include "quillmont-brep/space_edges.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont/fit.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace space_edges_detail {

constexpr double kCornerAngle = 0.5235987755982988;

// The three vectors run in parallel, one entry per sample, from the trim's t0 to its t1, so params
// decrease when t1 is below t0. Whoever inserts or drops a sample must do it in all three.
struct SampledTrim {
    std::vector<double> params;
    std::vector<Point2> uvs;
    std::vector<Vec3> points;
    bool degenerate = false;
    // The ends as the surface gives them. Recorded ends and welding later overwrite the first and
    // last of points, and fit_with_refinement takes the difference as the offset to blend in.
    Vec3 raw_first;
    Vec3 raw_last;
};

struct Tolerances {
    double build = 1e-9;
    double coincidence = 1e-12;
};

double coincidence_tolerance(const TrimmedBrep& body) {
    // A size of 100 gives 1e-7; below a size of 1e-3 the floor of 1e-12 holds, and a NaN size gets
    // the floor as well.
    const double s = brep_characteristic_size(body);
    const double t = s * 1e-9;
    return std::isnan(t) ? 1e-12 : std::fmax(t, 1e-12);
}

// Measured from the first point, so a closed loop still has a span although its ends meet. An
// empty list gives 0, and fmax passes over NaN distances.
double point_span(const std::vector<Vec3>& points) {
    double span = 0.0;
    for (const Vec3& p : points) span = std::fmax(span, distance(p, points.front()));
    return span;
}

const std::vector<Vec3>* usable_points(const TrimmedBrep& body, const BrepTrim& t) {
    const std::vector<Vec3>* list = brep_point_list(body, t.point_list);
    return list != nullptr && list->size() >= 2 ? list : nullptr;
}

bool improper_curve(const Curve& c) {
    const Curve& b = curve_basis(c);
    return std::holds_alternative<Curve::Sampled>(b.kind) ||
           std::holds_alternative<Curve::Unsupported>(b.kind);
}

struct TrimSample {
    Point2 uv;
    double t = 0.0;
    Vec3 point;
};

TrimSample trim_sample(const Curve& pcurve, const Surface& surface, double t) {
    const Vec3 q = curve_point(pcurve, t);
    return {{q.x, q.y}, t, surface_point(surface, q.x, q.y)};
}

void push_sample(SampledTrim& out, const TrimSample& s) {
    out.params.push_back(s.t);
    out.uvs.push_back(s.uv);
    out.points.push_back(s.point);
}

// Pushes the start of each piece but not the end b, which the next span pushes as its own start,
// or sample_trims after the last span. Otherwise joints would appear twice. The halves are taken
// in order, so the samples stay sorted along the trim.
void subdivide_trim_span(const Curve& pcurve, const Surface& surface, const TrimSample& a,
                         const TrimSample& b, double tolerance, int depth, SampledTrim& out) {
    const double m = (a.t + b.t) * 0.5;
    // The depth of 12 caps a span at 4096 pieces. When the midpoint rounds to an end, no double is
    // left between the two and halving again would give the same span.
    if (depth == 0 || m == a.t || m == b.t) {
        push_sample(out, a);
        return;
    }
    const TrimSample mid = trim_sample(pcurve, surface, m);
    const Vec3 pq = trim_sample(pcurve, surface, a.t + 0.25 * (b.t - a.t)).point;
    const Vec3 p3 = trim_sample(pcurve, surface, a.t + 0.75 * (b.t - a.t)).point;
    // The midpoint is held against the chord's midpoint, so uneven pace along a straight span
    // splits it too. The quarter points catch an S-shaped span whose middle lies on the chord. For
    // a circle of radius 1 in 16 spans the midpoint is off by about 0.0192; six halvings bring
    // that to 4.7e-6, under a tolerance of 1e-5, where five leave 1.9e-5.
    const bool split = distance(mid.point, (a.point + b.point) * 0.5) > tolerance ||
                       distance_to_segment(pq, a.point, b.point) > tolerance ||
                       distance_to_segment(p3, a.point, b.point) > tolerance;
    if (split) {
        subdivide_trim_span(pcurve, surface, a, mid, tolerance, depth - 1, out);
        subdivide_trim_span(pcurve, surface, mid, b, tolerance, depth - 1, out);
    } else {
        push_sample(out, a);
    }
}

// Maps a trim index to its face's surface index. A trim that no loop names stays empty and is not
// sampled; when several faces name one trim, the last face decides.
std::vector<std::optional<std::uint64_t>> face_surface_table(const TrimmedBrep& body) {
    std::vector<std::optional<std::uint64_t>> table(body.trims.size());
    for (const BrepFace& f : body.faces) {
        for (const std::uint64_t l : f.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr) continue;
            for (const std::uint64_t t : loop->trims) {
                if (t < table.size()) table[t] = f.surface;
            }
        }
    }
    return table;
}

std::unordered_map<std::uint64_t, SampledTrim> sample_trims(
    const TrimmedBrep& body, const std::vector<std::optional<std::uint64_t>>& faces,
    const Tolerances& tol) {
    std::unordered_map<std::uint64_t, SampledTrim> out;
    for (std::uint64_t i = 0; i < body.trims.size(); ++i) {
        const BrepTrim& t = body.trims[i];
        if (usable_points(body, t) != nullptr || !t.pcurve || !faces[i]) continue;
        const Curve* pc = brep_pcurve(body, t.pcurve);
        const Surface* surface = brep_surface(body, faces[i]);
        if (pc == nullptr || surface == nullptr) continue;
        const Curve& basis = curve_basis(*pc);
        std::vector<double> initial;
        // The two ends are enough to start from: a line in uv that bends on a curved surface is
        // split by the subdivision.
        if (std::holds_alternative<Curve::Line>(basis.kind) ||
            std::holds_alternative<Curve::Unsupported>(basis.kind)) {
            initial = {t.t0, t.t1};
        } else if (const auto* s = std::get_if<Curve::Sampled>(&basis.kind)) {
            const double lo = std::fmin(t.t0, t.t1);
            const double hi = std::fmax(t.t0, t.t1);
            std::vector<double> inner;
            for (const double p : s->params) {
                if (lo < p && p < hi) inner.push_back(p);
            }
            // A trim from 2.5 to 0.5 over breakpoints 0, 1, 2, 3 collects 1, 2 and must visit 2.5,
            // 2, 1, 0.5.
            if (t.t1 < t.t0) std::reverse(inner.begin(), inner.end());
            initial.push_back(t.t0);
            initial.insert(initial.end(), inner.begin(), inner.end());
            initial.push_back(t.t1);
        } else {
            // Sixteen equal spans, also for a t1 below t0. Starting from the bare ends could miss
            // bends that fall between the three test points of one long span.
            for (int k = 0; k <= 16; ++k) initial.push_back(t.t0 + k * (t.t1 - t.t0) * 0.0625);
        }
        std::vector<TrimSample> samples;
        samples.reserve(initial.size());
        for (const double p : initial) samples.push_back(trim_sample(*pc, *surface, p));
        SampledTrim st;
        const double stol = std::fmax(tol.build, 1e-12);
        for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
            subdivide_trim_span(*pc, *surface, samples[k], samples[k + 1], stol, 12, st);
        }
        push_sample(st, samples.back());
        // Must come before the recorded ends go in, or the offsets of fit_with_refinement would
        // miss that shift.
        st.raw_first = st.points.front();
        st.raw_last = st.points.back();
        // Such a trim, like one along a sphere's pole, covers a range in uv but one place in
        // space. It takes no recorded ends, as welding turns it into a single vertex.
        st.degenerate = point_span(st.points) <= tol.coincidence;
        if (!st.degenerate) {
            if (const auto it = body.trim_ends.find(i); it != body.trim_ends.end()) {
                Vec3 a = it->second.first;
                Vec3 b = it->second.second;
                if (t.reversed != 0) std::swap(a, b);
                st.points.front() = a;
                st.points.back() = b;
            }
        }
        out.emplace(i, std::move(st));
    }
    return out;
}

// --- vertex welding

struct WeldVertex {
    Vec3 point;
    // Set for recorded trim ends, and for sampled ends that sample_trims replaced by them. A set
    // of welded vertices takes an anchored member's point before any other.
    bool anchored = false;
};

// An edge that counts keeps its two ends from being welded together. The last term leaves out
// nearly closed loops so that they can close: with build 1e-5, a gap of 5e-6 and a length of 1
// make such a loop, as 1 is over 100 times the gap. A straight piece of 5e-6 still counts if it
// exceeds the coincidence tolerance, and its ends stay apart.
bool counts_as_edge(const std::vector<Vec3>& points, const Tolerances& tol) {
    const double c = distance(points.front(), points.back());
    double len = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) len += distance(points[i], points[i - 1]);
    return point_span(points) > tol.coincidence && c > tol.coincidence &&
           !(c <= tol.build && len > 100.0 * c);
}

struct CellHash {
    std::size_t operator()(const std::array<std::int64_t, 3>& k) const {
        std::uint64_t h = 0x9e3779b97f4a7c15ull;
        for (const std::int64_t w : k) h = detail::mix64(h ^ static_cast<std::uint64_t>(w));
        return h;
    }
};

namespace {

// The vertices the weld joins: the recorded trim ends (anchored), every trim's point list's
// ends, and each sampled trim's ends (one vertex for a degenerate one); the pairs of vertices
// that end a trim long enough to count as an edge.
struct WeldInput {
    std::vector<WeldVertex> vertices;
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> trim_vertices;
    std::vector<std::uint64_t> sampled_order;
};

// The numbering is a ranking: recorded ends come first, then listed, then sampled ones, and a set
// without an anchor takes the point of its lowest number. Sampled ends thus move onto listed ones,
// which weld_vertices leaves where they are.
WeldInput weld_input(const TrimmedBrep& input,
                     const std::unordered_map<std::uint64_t, SampledTrim>& sampled,
                     const Tolerances& tol) {
    WeldInput w;
    // Sorted because the order of the hash map would otherwise set the vertex numbers.
    std::vector<std::uint64_t> recorded;
    for (const auto& [trim, ends] : input.trim_ends) recorded.push_back(trim);
    std::sort(recorded.begin(), recorded.end());
    for (const std::uint64_t trim : recorded) {
        const auto& ends = input.trim_ends.at(trim);
        w.vertices.push_back({ends.first, true});
        w.vertices.push_back({ends.second, true});
    }
    for (const BrepTrim& t : input.trims) {
        const std::vector<Vec3>* list = usable_points(input, t);
        if (list == nullptr) continue;
        w.vertices.push_back({list->front(), false});
        w.vertices.push_back({list->back(), false});
        if (counts_as_edge(*list, tol))
            w.edges.emplace_back(w.vertices.size() - 2, w.vertices.size() - 1);
    }
    for (const auto& [trim, s] : sampled) w.sampled_order.push_back(trim);
    std::sort(w.sampled_order.begin(), w.sampled_order.end());
    for (const std::uint64_t trim : w.sampled_order) {
        const SampledTrim& s = sampled.at(trim);
        // A degenerate trim kept its raw point in sample_trims, so that point is no recorded end
        // even if the body has one.
        const bool anchored = !s.degenerate && input.trim_ends.contains(trim);
        w.vertices.push_back({s.points.front(), anchored});
        const std::size_t first = w.vertices.size() - 1;
        if (s.degenerate) {
            w.trim_vertices[trim] = {first, first};
            continue;
        }
        w.vertices.push_back({s.points.back(), anchored});
        if (counts_as_edge(s.points, tol)) w.edges.emplace_back(first, w.vertices.size() - 1);
        w.trim_vertices[trim] = {first, w.vertices.size() - 1};
    }
    return w;
}

struct WeldCandidate {
    double d;
    std::size_t i;
    std::size_t j;
};

// Pairs of vertices within the build tolerance, nearest first (then by their numbers), found
// through cells of that size.
std::vector<WeldCandidate> weld_candidates(const std::vector<WeldVertex>& vertices,
                                           const Tolerances& tol) {
    const std::size_t nv = vertices.size();
    // With cells as wide as the tolerance, two points within it differ by at most one cell on each
    // axis, so the 27 cells round a vertex hold its partners. Comparing all pairs would be
    // quadratic.
    const double side = tol.build;
    const auto cell_of = [side](const Vec3& p) {
        // Uses floor rather than truncation, which would put -0.5 and 0.5 into one cell of double
        // width. saturate_cast keeps far-out coordinates in the range of the integer.
        return std::array<std::int64_t, 3>{saturate_cast<std::int64_t>(std::floor(p.x / side)),
                                           saturate_cast<std::int64_t>(std::floor(p.y / side)),
                                           saturate_cast<std::int64_t>(std::floor(p.z / side))};
    };
    std::unordered_map<std::array<std::int64_t, 3>, std::vector<std::size_t>, CellHash> cells;
    for (std::size_t i = 0; i < nv; ++i) cells[cell_of(vertices[i].point)].push_back(i);
    std::vector<WeldCandidate> candidates;
    // Stops at the ends of the range, where one step more would overflow a signed integer.
    const auto step = [](std::int64_t k, int d) {
        if (d < 0) return k == std::numeric_limits<std::int64_t>::min() ? k : k - 1;
        if (d > 0) return k == std::numeric_limits<std::int64_t>::max() ? k : k + 1;
        return k;
    };
    for (std::size_t i = 0; i < nv; ++i) {
        const auto c = cell_of(vertices[i].point);
        std::vector<std::array<std::int64_t, 3>> seen;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dz = -1; dz <= 1; ++dz) {
                    const std::array<std::int64_t, 3> k{step(c[0], dx), step(c[1], dy), step(c[2], dz)};
                    // A saturated key can repeat; each cell is searched once.
                    if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
                    seen.push_back(k);
                    const auto it = cells.find(k);
                    if (it == cells.end()) continue;
                    for (const std::size_t j : it->second) {
                        if (j <= i) continue;
                        const double d = distance(vertices[i].point, vertices[j].point);
                        if (d <= tol.build) candidates.push_back({d, i, j});
                    }
                }
            }
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const WeldCandidate& a, const WeldCandidate& b) {
                  // The ties are broken down to the indices, so the order of merging, and with it
                  // the result, does not depend on the hash map.
                  if (a.d != b.d) return a.d < b.d;
                  if (a.i != b.i) return a.i < b.i;
                  return a.j < b.j;
              });
    return candidates;
}

// Sets of welded vertices, each with its members, the edges its vertices end and its anchor
// (an anchored vertex whose point the set takes).
struct WeldClusters {
    const std::vector<WeldVertex>& vertices;
    const Tolerances& tol;
    std::vector<std::size_t> parent;
    // This and the two vectors below are kept current for roots, so go through find first. Members
    // stay sorted, so the front is the lowest number.
    std::vector<std::vector<std::size_t>> members;
    std::vector<std::vector<std::size_t>> incidence;
    // The index has a meaning just when the flag is set.
    std::vector<std::pair<bool, std::size_t>> anchor;

    WeldClusters(const std::vector<WeldVertex>& vertices_, const Tolerances& tol_,
                 const std::vector<std::pair<std::size_t, std::size_t>>& edges)
        : vertices(vertices_),
          tol(tol_),
          parent(vertices_.size()),
          members(vertices_.size()),
          incidence(vertices_.size()),
          anchor(vertices_.size()) {
        for (std::size_t v = 0; v < vertices.size(); ++v) {
            parent[v] = v;
            members[v] = {v};
            anchor[v] = {vertices[v].anchored, v};
        }
        for (std::size_t e = 0; e < edges.size(); ++e) {
            incidence[edges[e].first].push_back(e);
            incidence[edges[e].second].push_back(e);
        }
    }

    std::size_t find(std::size_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    }

    // The sets of i and j joined, unless two anchors farther apart than the coincidence
    // tolerance meet, the two end one edge, or a member would lie past the build tolerance
    // from the joined set's point.
    void join(std::size_t i, std::size_t j) {
        const std::size_t a = find(i);
        const std::size_t b = find(j);
        if (a == b) return;
        bool merged_anchor = false;
        std::size_t r = 0;
        if (anchor[a].first) {
            r = anchor[a].second;
            merged_anchor = true;
            if (anchor[b].first) {
                if (distance(vertices[anchor[a].second].point, vertices[anchor[b].second].point) >
                    tol.coincidence) {
                    return;
                }
                r = std::min(anchor[a].second, anchor[b].second);
            }
        } else {
            merged_anchor = anchor[b].first;
            r = anchor[b].second;
        }
        // An edge number found in both sets has one end in each, and joining them would shrink
        // that edge to a point. The sets stay as they were and can still join others.
        for (const std::size_t e : incidence[a]) {
            if (std::find(incidence[b].begin(), incidence[b].end(), e) != incidence[b].end())
                return;
        }
        std::vector<std::size_t> merged = members[a];
        merged.insert(merged.end(), members[b].begin(), members[b].end());
        std::sort(merged.begin(), merged.end());
        const std::size_t ref = merged_anchor ? r : merged.front();
        // Pairs that are close one by one could otherwise chain away. With build 1 and vertices at
        // 0, 0.8 and 1.6, the first two join; the third is 0.8 from the second but 1.6 from the
        // set's point, so it stays out.
        for (const std::size_t m : merged) {
            if (distance(vertices[m].point, vertices[ref].point) > tol.build) return;
        }
        // The sets have not been changed up to here, so a refused join needs no undoing.
        const std::size_t lo = std::min(a, b);
        const std::size_t hi = std::max(a, b);
        parent[hi] = lo;
        members[lo] = std::move(merged);
        members[hi].clear();
        incidence[lo].insert(incidence[lo].end(), incidence[hi].begin(), incidence[hi].end());
        incidence[hi].clear();
        anchor[lo] = {merged_anchor, r};
    }

    // Each vertex's welded point: its set's anchor's, else its set's first member's.
    std::vector<Vec3> welded_points() {
        std::vector<Vec3> welded(vertices.size());
        for (std::size_t v = 0; v < vertices.size(); ++v) {
            const std::size_t c = find(v);
            welded[v] = anchor[c].first ? vertices[anchor[c].second].point
                                        : vertices[members[c].front()].point;
        }
        return welded;
    }
};

}  // namespace

// Reads the recorded and listed ends from the input, writes into the copy and updates sampled in
// step, since fit_with_refinement later starts from these welded ends. collapsed needs an entry
// for each trim of the copy.
void weld_vertices(const TrimmedBrep& input, TrimmedBrep& copy,
                   std::unordered_map<std::uint64_t, SampledTrim>& sampled, const Tolerances& tol,
                   std::vector<bool>& collapsed) {
    const WeldInput w = weld_input(input, sampled, tol);
    WeldClusters clusters(w.vertices, tol, w.edges);
    for (const WeldCandidate& c : weld_candidates(w.vertices, tol)) clusters.join(c.i, c.j);
    const std::vector<Vec3> welded = clusters.welded_points();
    // Each sampled trim takes its welded ends into a point list of its own in the copy; a
    // degenerate one collapses to its point.
    for (const std::uint64_t trim : w.sampled_order) {
        SampledTrim& s = sampled.at(trim);
        const auto [i, j] = w.trim_vertices.at(trim);
        BrepTrim& t = copy.trims[trim];
        if (s.degenerate) {
            t.space_curve.reset();
            collapsed[trim] = true;
            // The point goes in twice, so that usable_points still accepts the list.
            copy.point_lists.push_back({welded[i], welded[i]});
        } else {
            s.points.front() = welded[i];
            s.points.back() = welded[j];
            copy.point_lists.push_back(s.points);
        }
        t.point_list = copy.point_lists.size() - 1;
    }
}

// --- curves

struct BlendedTrimCurve {
    const Curve* curve;
    const Surface* surface;
    // How far recorded ends and welding moved the start. It has full weight at ta and none from tb
    // on: with samples at 0 and 1 and a shift of 0.01, the point at 0.25 moves by 0.0075. Blending
    // avoids a step between the moved end and the curve as it was.
    Vec3 start_offset;
    double ta, tb;
    // The same for the end, with tc the last parameter and td the one before it, so the weight
    // falls going backwards.
    Vec3 end_offset;
    double tc, td;
};

// Works for b below a as well: a = 4, b = 3 and t = 3.75 give 1 - 0.25 = 0.75. Equal ends give 0
// rather than a division by zero.
double blend_weight(double t, double a, double b) {
    if (a == b) return 0.0;
    return clamp_num(1.0 - (t - a) / (b - a), 0.0, 1.0);
}

std::pair<Point2, Vec3> blended_trim_point(const BlendedTrimCurve& c, double t) {
    const Vec3 q = curve_point(*c.curve, t);
    const Point2 uv{q.x, q.y};
    const Vec3 p = surface_point(*c.surface, uv.x, uv.y) +
                   c.start_offset * blend_weight(t, c.ta, c.tb) +
                   c.end_offset * blend_weight(t, c.tc, c.td);
    return {uv, p};
}

std::array<Vec3, 9> span_eighth_points(const SampledTrim& s, const BlendedTrimCurve& c,
                                       std::size_t i) {
    std::array<Vec3, 9> out;
    // The two ends are the stored samples, so the span meets its neighbours and the welded ends
    // exactly; the seven points between are computed afresh.
    out[0] = s.points[i];
    out[8] = s.points[i + 1];
    for (int k = 1; k < 8; ++k) {
        out[static_cast<std::size_t>(k)] =
            blended_trim_point(c, s.params[i] + k * (s.params[i + 1] - s.params[i]) * 0.125).second;
    }
    return out;
}

double distance_to_polyline(const Vec3& p, const std::array<Vec3, 9>& line) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k + 1 < line.size(); ++k) {
        best = std::fmin(best, distance_to_segment(p, line[k], line[k + 1]));
    }
    return best;
}

// One merge of the old samples with the new midpoints: inserting each midpoint in place moved
// the tail every time, quadratic in the samples when every span is listed.
void split_polyline_spans(SampledTrim& s, const BlendedTrimCurve& c,
                          const std::vector<std::size_t>& spans) {
    SampledTrim out;
    const std::size_t grown = s.params.size() + spans.size();
    out.params.reserve(grown);
    out.uvs.reserve(grown);
    out.points.reserve(grown);
    std::size_t next = 0;
    for (std::size_t i = 0; i < s.params.size(); ++i) {
        out.params.push_back(s.params[i]);
        out.uvs.push_back(s.uvs[i]);
        out.points.push_back(s.points[i]);
        // The spans come in increasing order, each once.
        if (next < spans.size() && spans[next] == i) {
            ++next;
            if (i + 1 >= s.params.size()) continue;
            const double m = (s.params[i] + s.params[i + 1]) * 0.5;
            // No double lies between the two samples, so the span stays whole; the caller's limit
            // on rounds keeps it from being tried forever.
            if (m == s.params[i] || m == s.params[i + 1]) continue;
            const auto [uv, p] = blended_trim_point(c, m);
            out.params.push_back(m);
            out.uvs.push_back(uv);
            out.points.push_back(p);
        }
    }
    s.params = std::move(out.params);
    s.uvs = std::move(out.uvs);
    s.points = std::move(out.points);
}

// Sixteen passes may each double the samples; a parameter curve that runs off to 1e100 makes every
// span deviate in every pass (millions of points for a single trim). Refinement stops before a
// pass that would take a trim beyond this many samples, four times what the sampling itself can
// give (16 spans of 4096), and keeps the polyline it has.
constexpr std::size_t kRefinedSampleBudget = std::size_t{1} << 18;

bool within_sample_budget(const SampledTrim& s, const std::vector<std::size_t>& spans) {
    return s.points.size() + spans.size() <= kRefinedSampleBudget;
}

// Chord-length parameters scaled to 0..1, with the end knots doubled as degree 1 asks. Points at
// 0, 3 and 4 on a line give parameters 0, 0.75, 1 and knots 0, 0, 0.75, 1, 1. Fewer than two
// separate points give nothing.
std::optional<NurbsCurve> polyline_nurbs_degree1(const std::vector<Vec3>& points, double tolerance) {
    std::vector<Vec3> kept;
    for (const Vec3& p : points) {
        if (kept.empty() || distance(p, kept.back()) > tolerance) kept.push_back(p);
    }
    if (kept.size() < 2) return std::nullopt;
    std::vector<double> params{0.0};
    for (std::size_t i = 1; i < kept.size(); ++i) params.push_back(params.back() + distance(kept[i], kept[i - 1]));
    const double total = params.back();
    if (total > 0.0) {
        for (double& p : params) p /= total;
    }
    std::vector<double> knots{params.front()};
    knots.insert(knots.end(), params.begin(), params.end());
    knots.push_back(params.back());
    return nurbs_curve_new(1, std::move(kept), std::nullopt, std::move(knots));
}

// Tries a smooth fit first and falls back on a polyline of degree 1. Each round splits the spans
// where the result strays from the blended curve, so samples gather where they are needed. A fit
// that fails, a full sample budget or eight rounds without success lead to the polyline. The
// samples added on the way stay in s, and fitted_curve_of_group stores them as the trim's points.
std::optional<Curve> fit_with_refinement(SampledTrim& s, const Curve& pcurve, const Surface& surface,
                                         const Tolerances& tol) {
    const std::size_t n0 = s.points.size();
    // Set up once, before splitting: the offsets fade over the first and last spans as they are
    // now, and that must not shift when midpoints go in. With two samples both fades share the one
    // span.
    BlendedTrimCurve b{&pcurve, &surface, s.points.front() - s.raw_first, s.params[0],
                       s.params[std::min<std::size_t>(1, n0 - 1)], s.points.back() - s.raw_last,
                       s.params[n0 - 1], s.params[n0 >= 2 ? n0 - 2 : 0]};
    const double dev_tol = 0.5 * tol.build;
    for (int iter = 0; iter < 8; ++iter) {
        auto fit = fit_polyline_nurbs(s.points, kCornerAngle);
        if (!fit) break;
        std::vector<std::size_t> listed;
        const std::vector<double>& u = fit->params;
        for (std::size_t i = 0; i + 1 < s.points.size() && i + 1 < u.size(); ++i) {
            // The fit has no stretch of curve between two equal parameters, so there is nothing to
            // compare.
            if (u[i] == u[i + 1]) continue;
            const std::array<Vec3, 9> E = span_eighth_points(s, b, i);
            std::array<Vec3, 9> F;
            for (int k = 0; k <= 8; ++k) {
                F[static_cast<std::size_t>(k)] = nurbs_curve_point(fit->curve, u[i] + k * (u[i + 1] - u[i]) * 0.125);
            }
            double worst = 0.0;
            for (std::size_t k = 1; k <= 7; ++k) {
                // Measured both ways: one direction alone would miss a loop of the fit, the other
                // a bend that it cuts off. Distances go to whole polylines, so a different pace
                // along the curve is no error.
                worst = std::fmax(worst, std::fmax(distance_to_polyline(F[k], E), distance_to_polyline(E[k], F)));
            }
            if (worst > dev_tol) listed.push_back(i);
        }
        if (listed.empty()) return Curve{Curve::Nurbs{std::move(fit->curve)}};
        if (!within_sample_budget(s, listed)) break;
        split_polyline_spans(s, b, listed);
    }
    // Refines for the polyline instead, going on from the samples the fit left. Here a span is
    // held against its own chord, as that is what the degree 1 curve will be.
    for (int iter = 0; iter < 8; ++iter) {
        std::vector<std::size_t> listed;
        for (std::size_t i = 0; i + 1 < s.points.size(); ++i) {
            const std::array<Vec3, 9> E = span_eighth_points(s, b, i);
            for (std::size_t k = 1; k <= 7; ++k) {
                if (distance_to_segment(E[k], E[0], E[8]) > dev_tol) {
                    listed.push_back(i);
                    // One entry per span; split_polyline_spans counts on no repeats.
                    break;
                }
            }
        }
        if (listed.empty() || !within_sample_budget(s, listed)) break;
        split_polyline_spans(s, b, listed);
    }
    auto line = polyline_nurbs_degree1(s.points, 0.0);
    if (!line) return std::nullopt;
    return Curve{Curve::Nurbs{std::move(*line)}};
}

// A closed edge lists only its vertex, twice; its curve (a small circle, a closed spline) still
// runs somewhere, where a collapsed edge's stays on its point. Only a curve whose own ends both
// meet that vertex, within the edge's tolerance: a line or spur from the vertex out and back to
// it is no edge of its own.
bool closed_curve_with_length(const TrimmedBrep& body, const BrepTrim& t, const Vec3& vertex,
                              const Tolerances& tol) {
    if (!t.space_curve || *t.space_curve >= body.space_curves.size()) return false;
    const Curve& c = body.space_curves[*t.space_curve];
    if (improper_curve(c)) return false;
    double reach = tol.build;
    if (t.edge) {
        if (const auto it = body.edge_tolerances.find(*t.edge); it != body.edge_tolerances.end())
            reach = std::fmax(reach, it->second);
    }
    // The curve's whole domain is walked, not the trim's range, as the closed curve must leave the
    // vertex and come back.
    const auto [t0, t1] = curve_domain(c);
    const std::vector<Vec3> points = curve_polyline(c, t0, t1);
    return distance(points.front(), vertex) <= reach && distance(points.back(), vertex) <= reach &&
           point_span(points) > tol.coincidence;
}

namespace {

// The trims that need a curve of their own: those without one, or with an improper one. A
// collapsed trim, or one whose points span no more than the coincidence tolerance and that no
// closed curve of some length stands for, loses its curve; a proper curve is kept for its
// edge key, the first one found.
std::vector<std::uint64_t> trims_needing_curves(
    TrimmedBrep& copy, const std::vector<bool>& collapsed, const Tolerances& tol,
    std::unordered_map<std::uint64_t, std::uint64_t>& key_curve) {
    std::vector<std::uint64_t> need;
    for (std::uint64_t i = 0; i < copy.trims.size(); ++i) {
        BrepTrim& t = copy.trims[i];
        const std::vector<Vec3>* list = usable_points(copy, t);
        // Sampled trims have got their lists from weld_vertices by now; a trim still without
        // points has nothing to fit.
        if (list == nullptr) continue;
        if (collapsed[i] || (point_span(*list) <= tol.coincidence &&
                             !closed_curve_with_length(copy, t, list->front(), tol))) {
            t.space_curve.reset();
            continue;
        }
        if (t.space_curve) {
            if (*t.space_curve >= copy.space_curves.size()) continue;
            if (improper_curve(copy.space_curves[*t.space_curve])) {
                // The improper curve stays set until give_curves replaces it, so if no curve can
                // be made the trim keeps it.
                need.push_back(i);
            } else if (t.edge && !key_curve.contains(*t.edge)) {
                key_curve.emplace(*t.edge, *t.space_curve);
            }
            continue;
        }
        need.push_back(i);
    }
    return need;
}

// The trims that share an edge key as one group, in the order of their first trim; a trim
// without a key alone.
std::vector<std::vector<std::uint64_t>> groups_by_edge(const TrimmedBrep& copy,
                                                       const std::vector<std::uint64_t>& need) {
    std::vector<std::vector<std::uint64_t>> groups;
    std::unordered_map<std::uint64_t, std::size_t> group_of_key;
    for (const std::uint64_t i : need) {
        const BrepTrim& t = copy.trims[i];
        if (t.edge) {
            const auto [it, fresh] = group_of_key.emplace(*t.edge, groups.size());
            if (fresh) groups.emplace_back();
            groups[it->second].push_back(i);
        } else {
            groups.push_back({i});
        }
    }
    return groups;
}

// A line from F to L, when every point lies within the build tolerance of it.
std::optional<Curve> straight_line_through(const std::vector<Vec3>& P, const Vec3& F, const Vec3& L,
                                           const Tolerances& tol) {
    const double len = distance(L, F);
    // Closed trims end here, as two ends in one place give no direction; so does a NaN length.
    if (!(len > tol.coincidence)) return std::nullopt;
    const Vec3 d = (L - F) / len;
    const bool straight = std::all_of(P.begin(), P.end(), [&](const Vec3& X) {
        const Vec3 r = X - F;
        return length(r - d * dot(r, d)) <= tol.build;
    });
    if (!straight) return std::nullopt;
    return Curve{Curve::Line{F, L}};
}

// A circle of a cylinder or cone at one v, when the trim's samples keep to that v and its ends
// lie on the circle.
std::optional<Curve> level_circle_of(const TrimmedBrep& copy,
                                     const std::unordered_map<std::uint64_t, SampledTrim>& sampled,
                                     const std::vector<std::optional<std::uint64_t>>& faces,
                                     std::uint64_t i, const Vec3& F, const Vec3& L,
                                     const Tolerances& tol) {
    const auto st = sampled.find(i);
    if (st == sampled.end() || st->second.degenerate || !faces[i]) return std::nullopt;
    const Surface* s = brep_surface(copy, faces[i]);
    if (s == nullptr) return std::nullopt;
    Frame frame;
    double R = 0.0;
    const double v0 = st->second.uvs.front().y;
    if (const auto* cy = std::get_if<Surface::Cylinder>(&s->kind)) {
        frame = cy->frame;
        R = cy->radius;
    } else if (const auto* co = std::get_if<Surface::Cone>(&s->kind)) {
        frame = co->frame;
        // v runs along the axis, so a radius of 2 and a half angle of 45 degrees give 5 at v = 3.
        R = co->radius + std::tan(co->half_angle) * v0;
    } else {
        return std::nullopt;
    }
    // Welding moves the ends in space but not the uvs, so this tests the parameter curve and the
    // loop below tests the ends.
    const bool level =
        std::all_of(st->second.uvs.begin(), st->second.uvs.end(),
                    [&](const Point2& q) { return std::fabs(q.y - v0) <= tol.build; });
    if (!level) return std::nullopt;
    const Vec3 C = frame.origin + frame.z_axis * v0;
    bool on = true;
    for (const Vec3& X : {F, L}) {
        // h is the height over the circle's plane; without it what remains is the distance from
        // the axis, which must match R.
        const double h = dot(X - C, frame.z_axis);
        if (!(std::fabs(h) <= tol.build) ||
            !(std::fabs(length(X - C - frame.z_axis * h) - R) <= tol.build)) {
            on = false;
        }
    }
    if (!on) return std::nullopt;
    const double ua = st->second.uvs.front().x;
    const double ub = st->second.uvs.back().x;
    Frame cf = frame;
    // The frame is the surface's own, moved along its axis to v0, so u on the surface is the angle
    // on the circle and needs no conversion.
    cf.origin = C;
    // The range goes upward whichever way the trim runs: u from 3 to 1 gives the arc from 1 to 3.
    return Curve{Curve::Circle{R, std::fmin(ua, ub), std::fmax(ua, ub), cf}};
}

// The first trim of the group that is a line, or a level circle on its face.
std::optional<Curve> exact_curve_of_group(
    const TrimmedBrep& copy, const std::unordered_map<std::uint64_t, SampledTrim>& sampled,
    const std::vector<std::optional<std::uint64_t>>& faces, const std::vector<std::uint64_t>& g,
    const Tolerances& tol) {
    // The trims of a group share an edge, so an exact curve found on one serves them all. The line
    // is tried first, so an arc that bulges less than the tolerance becomes a line. Reading
    // point_list needs no check, as trims_needing_curves passes over trims without usable points.
    for (const std::uint64_t i : g) {
        const std::vector<Vec3>& P = copy.point_lists[*copy.trims[i].point_list];
        const Vec3 F = P.front();
        const Vec3 L = P.back();
        if (auto line = straight_line_through(P, F, L, tol)) return line;
        if (auto circle = level_circle_of(copy, sampled, faces, i, F, L, tol)) return circle;
    }
    return std::nullopt;
}

// A curve fitted to the group: to the first sampled trim through its pcurve on its face (whose
// refined points the trim then takes), else to the first trim's points.
std::optional<Curve> fitted_curve_of_group(TrimmedBrep& copy,
                                           std::unordered_map<std::uint64_t, SampledTrim>& sampled,
                                           const std::vector<std::optional<std::uint64_t>>& faces,
                                           const std::vector<std::uint64_t>& g,
                                           const Tolerances& tol) {
    // A sampled trim can be evaluated between its points, so its fit can be checked and refined;
    // listed points cannot.
    std::optional<std::uint64_t> fitting;
    for (const std::uint64_t i : g) {
        const auto st = sampled.find(i);
        if (st != sampled.end() && !st->second.degenerate) {
            fitting = i;
            break;
        }
    }
    std::optional<Curve> curve;
    if (fitting) {
        SampledTrim& st = sampled.at(*fitting);
        const Curve* pc = brep_pcurve(copy, copy.trims[*fitting].pcurve);
        const Surface* s = brep_surface(copy, faces[*fitting]);
        if (pc != nullptr && s != nullptr) {
            curve = fit_with_refinement(st, *pc, *s, tol);
            copy.point_lists[*copy.trims[*fitting].point_list] = st.points;
        }
    } else {
        const std::vector<Vec3>& P = copy.point_lists[*copy.trims[g.front()].point_list];
        if (auto fit = fit_polyline_nurbs_opt(P, kCornerAngle)) {
            curve = Curve{Curve::Nurbs{std::move(*fit)}};
        } else if (auto line = polyline_nurbs_degree1(P, tol.coincidence)) {
            curve = Curve{Curve::Nurbs{std::move(*line)}};
        }
    }
    return curve;
}

}  // namespace

void give_curves(TrimmedBrep& copy, std::unordered_map<std::uint64_t, SampledTrim>& sampled,
                 const std::vector<std::optional<std::uint64_t>>& faces,
                 const std::vector<bool>& collapsed, const Tolerances& tol) {
    std::unordered_map<std::uint64_t, std::uint64_t> key_curve;
    // Looks over the whole body before a curve is made, so a proper curve on a later trim of an
    // edge serves an earlier one.
    const std::vector<std::uint64_t> need = trims_needing_curves(copy, collapsed, tol, key_curve);
    // Each group takes its edge's curve when another trim of the edge has one, else one made
    // for it, which its edge then keeps.
    for (const auto& g : groups_by_edge(copy, need)) {
        // Stays valid through the loop body, as curves are added to space_curves and trims does
        // not grow.
        const BrepTrim& f = copy.trims[g.front()];
        if (f.edge) {
            if (const auto it = key_curve.find(*f.edge); it != key_curve.end()) {
                for (const std::uint64_t i : g) copy.trims[i].space_curve = it->second;
                continue;
            }
        }
        std::optional<Curve> curve = exact_curve_of_group(copy, sampled, faces, g, tol);
        if (!curve) curve = fitted_curve_of_group(copy, sampled, faces, g, tol);
        if (!curve) continue;
        copy.space_curves.push_back(std::move(*curve));
        const std::uint64_t index = copy.space_curves.size() - 1;
        for (const std::uint64_t i : g) copy.trims[i].space_curve = index;
        if (f.edge) key_curve.emplace(*f.edge, index);
    }
}

}  // namespace space_edges_detail

bool brep_needs_space_edges(const TrimmedBrep& body) {
    using namespace space_edges_detail;
    if (body.trims.empty()) return false;
    std::optional<double> coincidence;
    const auto ctol = [&] {
        if (!coincidence) coincidence = coincidence_tolerance(body);
        return *coincidence;
    };
    std::vector<double> spans;
    for (const BrepTrim& t : body.trims) {
        const std::vector<Vec3>* list = usable_points(body, t);
        if (list == nullptr) {
            // No points but a parameter curve: sampling could supply them. A trim with neither
            // cannot be helped and does not count.
            if (t.pcurve) return true;
            continue;
        }
        if (t.space_curve) {
            if (*t.space_curve >= body.space_curves.size()) continue;
            if (improper_curve(body.space_curves[*t.space_curve])) return true;
            spans.push_back(point_span(*list));
            continue;
        }
        // The tolerance is positive, and costly to find on a body without bounds: a single
        // point (span 0) is settled without it.
        const double span = point_span(*list);
        if (span > 0.0 && span > ctol()) return true;
    }
    double M = 0.0;
    for (const double s : spans) M = std::fmax(M, s);
    for (const double s : spans) {
        // A trim with a curve but hardly any extent may need that curve dropped, or kept when it
        // is a closed edge, which build_space_edges finds out. With a largest span of 10 the limit
        // is 1e-5; this test asks for the coincidence tolerance only when a span is within that
        // limit and not 0.
        if (s <= M * 1e-6 && (s == 0.0 || s <= ctol())) return true;
    }
    return false;
}

TrimmedBrep build_space_edges(const TrimmedBrep& body, double tolerance) {
    using namespace space_edges_detail;
    Tolerances tol;
    // Must be above zero, as weld_candidates divides by it.
    tol.build = tolerance;
    tol.coincidence = coincidence_tolerance(body);
    TrimmedBrep copy = trimmed_brep_clone(body);
    const auto faces = face_surface_table(body);
    // Sampling and welding read the untouched body, so the lists added to the copy do not turn
    // sampled trims into listed ones.
    auto sampled = sample_trims(body, faces, tol);
    std::vector<bool> collapsed(copy.trims.size(), false);
    weld_vertices(body, copy, sampled, tol, collapsed);
    give_curves(copy, sampled, faces, collapsed, tol);
    return copy;
}

SpaceEdgeBody brep_with_space_edges(const TrimmedBrep& body) {
    if (!brep_needs_space_edges(body)) return SpaceEdgeBody::borrow(body);
    const double s = brep_characteristic_size(body);
    // A size of 200 gives 0.002, against a coincidence tolerance of 2e-7; a very small or NaN size
    // gets the floor of 1e-9.
    const double t = s * 1e-5;
    return SpaceEdgeBody::own(build_space_edges(body, std::isnan(t) ? 1e-9 : std::fmax(t, 1e-9)));
}

}  // namespace quillmont
