#include "quillmont-anvilcrest/boolean/bsp_tree.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "quillmont-anvilcrest/boolean/bsp_polygon.hpp"
#include "quillmont-anvilcrest/boolean/side_classification.hpp"
#include "quillmont/bsp_split.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

constexpr double kBoundInf = std::numeric_limits<double>::infinity();

BspNode& node_at(std::vector<BspNode>& nodes, std::uint64_t index) {
    if (index >= nodes.size())
        throw InternalFault("bsp: node " + std::to_string(index) + " beyond the arena");
    return nodes[index];
}

const BspNode& node_at(const std::vector<BspNode>& nodes, std::uint64_t index) {
    if (index >= nodes.size())
        throw InternalFault("bsp: node " + std::to_string(index) + " beyond the arena");
    return nodes[index];
}

SplitPlane plane_of(const BspPolygon& p) {
    return {p.normal, p.offset, p.operand, p.face};
}

// A box around a polygon's corners, for the side tests that settle a polygon without its
// corners when the whole box lies clear of a plane; a polygon without corners, or with one that
// is not finite, gets a NaN centre, which settles nothing.
struct Ball {
    Vec3 centre;
    Vec3 half;           // no corner farther from the centre along an axis
    double reach = 0.0;  // |half|: no corner farther from the centre
    double size = 0.0;   // |centre| + reach, for the rounding allowance
};

// Plain comparisons where both sides are numbers: the library's fmin and fmax are calls.
double lesser(double a, double b) {
    return b < a ? b : a;
}
double greater(double a, double b) {
    return a < b ? b : a;
}

Ball ball_of(std::span<const BspVertex> vertices) {
    Ball b;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (vertices.empty()) {
        b.centre = {nan, nan, nan};
        return b;
    }
    Vec3 lo = vertices.front().position;
    Vec3 hi = lo;
    bool finite = true;
    for (const BspVertex& v : vertices) {
        const Vec3& p = v.position;
        finite = finite && is_finite(p);
        lo = {lesser(lo.x, p.x), lesser(lo.y, p.y), lesser(lo.z, p.z)};
        hi = {greater(hi.x, p.x), greater(hi.y, p.y), greater(hi.z, p.z)};
    }
    if (!finite) {
        b.centre = {nan, nan, nan};
        return b;
    }
    b.centre = 0.5 * (lo + hi);
    b.half = {greater(hi.x - b.centre.x, b.centre.x - lo.x),
              greater(hi.y - b.centre.y, b.centre.y - lo.y),
              greater(hi.z - b.centre.z, b.centre.z - lo.z)};
    b.reach = length(b.half);
    b.size = length(b.centre) + b.reach;
    return b;
}

// The corner test's answer when the box settles it: 1 every corner beyond epsilon in front, 2
// every corner beyond it behind, with room for the rounding of the corner test; 0 when the box
// leaves it open (NaN included).
unsigned ball_sides(const Vec3& normal, double normal_length, double offset, const Ball& b,
                    double epsilon) {
    const double d = dot(normal, b.centre) - offset;
    const double reach = std::fabs(normal.x) * b.half.x + std::fabs(normal.y) * b.half.y +
                         std::fabs(normal.z) * b.half.z;
    const double allowance = 1e-9 * (1.0 + std::fabs(offset) + normal_length * b.size);
    if (d + reach < -(epsilon + allowance)) return 2u;
    if (d - reach > epsilon + allowance) return 1u;
    return 0u;
}

unsigned sides_of(const Vec3& normal, double normal_length, double offset, const BspPolygon& p,
                  const Ball& b, double epsilon) {
    const unsigned quick = ball_sides(normal, normal_length, offset, b, epsilon);
    if (quick != 0) return quick;
    return polygon_plane_sides(normal, offset, p.vertices, epsilon);
}

// The candidate plane choose_split_candidate picks, each tallied on a sample of at most ~511
// polygons. The list names polygons of the pool by index.
std::size_t choose_plane(std::span<const std::uint32_t> list, std::span<const BspPolygon> pool,
                         std::span<const Ball> balls, double epsilon) {
    const std::size_t n = list.size();
    const std::size_t t = std::max<std::size_t>(1, n / 256);
    // The sample is the same for every candidate: its balls gathered once, coordinate by
    // coordinate, so the box test of one candidate runs down plain arrays.
    constexpr std::size_t kMost = 512;
    double cx[kMost], cy[kMost], cz[kMost], hx[kMost], hy[kMost], hz[kMost], size[kMost];
    std::uint32_t ids[kMost];
    std::uint32_t open[kMost];
    std::size_t m = 0;
    for (std::size_t k = 0; k < n && m < kMost; k += t, ++m) {
        const Ball& ball = balls[list[k]];
        cx[m] = ball.centre.x;
        cy[m] = ball.centre.y;
        cz[m] = ball.centre.z;
        hx[m] = ball.half.x;
        hy[m] = ball.half.y;
        hz[m] = ball.half.z;
        size[m] = ball.size;
        ids[m] = list[k];
    }
    return choose_split_candidate(n, [&](std::size_t c) {
        const BspPolygon& cand = pool[list[c]];
        const double nx = cand.normal.x;
        const double ny = cand.normal.y;
        const double nz = cand.normal.z;
        const double offset = cand.offset;
        const double normal_length = length(cand.normal);
        const double ax = std::fabs(nx);
        const double ay = std::fabs(ny);
        const double az = std::fabs(nz);
        const double base = 1.0 + std::fabs(offset);
        PlaneTally tally;
        // ball_sides term for term; what the box leaves open goes to the corner test.
        std::size_t opened = 0;
        for (std::size_t k = 0; k < m; ++k) {
            const double d = nx * cx[k] + ny * cy[k] + nz * cz[k] - offset;
            const double reach = ax * hx[k] + ay * hy[k] + az * hz[k];
            const double limit = epsilon + 1e-9 * (base + normal_length * size[k]);
            const bool behind = d + reach < -limit;
            const bool ahead = !behind && d - reach > limit;
            tally.back += behind;
            tally.front += ahead;
            open[opened] = ids[k];
            opened += !(behind || ahead);
        }
        for (std::size_t o = 0; o < opened; ++o)
            tally.add(polygon_plane_sides(cand.normal, offset, pool[open[o]].vertices, epsilon));
        return tally;
    });
}

// A Spanning result's pieces, front first; other results whole.
template <class Front, class Back, class Coplanar>
void route(SplitResult result, Front&& to_front, Back&& to_back, Coplanar&& coplanar) {
    std::visit(
        [&](auto&& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, SplitResult::Coplanar>)
                coplanar(std::move(r.polygon));
            else if constexpr (std::is_same_v<R, SplitResult::Front>)
                to_front(std::move(r.polygon));
            else if constexpr (std::is_same_v<R, SplitResult::Back>)
                to_back(std::move(r.polygon));
            else {
                if (r.front) to_front(std::move(*r.front));
                if (r.back) to_back(std::move(*r.back));
            }
        },
        std::move(result.kind));
}

// Whole polygons go straight to their side; only a spanning one is cut.
template <class Front, class Back, class Coplanar>
void split_to(const SplitPlane& plane, BspPolygon&& p, double epsilon, Front&& to_front,
              Back&& to_back, Coplanar&& coplanar) {
    switch (polygon_plane_sides(plane.normal, plane.offset, p.vertices, epsilon)) {
        case 0:
            coplanar(std::move(p));
            return;
        case 1:
            to_front(std::move(p));
            return;
        case 2:
            to_back(std::move(p));
            return;
        default:
            break;
    }
    route(bsp_split_polygon(plane, std::move(p), epsilon), to_front, to_back, coplanar);
}

// A list of polygons that starts at `begin` of its storage: a node's back list is written over
// the list it came from, so the tail a convex operand's chain hands down stays where it lies.
struct PolygonRun {
    std::vector<BspPolygon> items;
    std::size_t begin = 0;

    std::span<BspPolygon> polygons() { return std::span<BspPolygon>(items).subspan(begin); }
    bool empty() const { return begin >= items.size(); }
};

// Back-side output written into the run being read, never past the slot being read.
class BackInPlace {
public:
    explicit BackInPlace(PolygonRun& run) : run_(run) {}
    void reading(std::size_t index) { read_ = index; }
    void put(BspPolygon&& q) {
        if (!started_) {
            started_ = true;
            start_ = read_;
            write_ = read_;
        }
        if (&q != &run_.items[write_]) run_.items[write_] = std::move(q);
        ++write_;
    }
    // The run becomes the back list.
    void finish() {
        if (!started_) {
            run_.items.clear();
            run_.begin = 0;
            return;
        }
        run_.items.resize(write_);
        run_.begin = start_;
    }

private:
    PolygonRun& run_;
    std::size_t read_ = 0;
    std::size_t start_ = 0;
    std::size_t write_ = 0;
    bool started_ = false;
};

int leaf_answer(const BspTree& tree, const BspPolygon& p) {
    int r = classify_on_other_face(tree, p);
    if (r == 2) r = bsp_point_side(tree, p.vertices);
    if (r == 2) r = exact_contact_side(tree, p);
    return r;
}

// Shorter runs are walked node by node.
constexpr std::size_t kShortestRun = 8;

// The one child of a node with a plane; none for a leaf or a node with two children.
std::optional<std::uint64_t> only_child(const BspNode& n) {
    if (!n.plane || n.front.has_value() == n.back.has_value()) return std::nullopt;
    return n.front ? n.front : n.back;
}

// The node's plane turned so that margin(x) = offset - normal · x is positive on its child's side.
std::pair<Vec3, double> margin_plane(const BspNode& n) {
    if (n.back) return {n.plane->normal, n.plane->offset};
    return {-n.plane->normal, -n.plane->offset};
}

Vec3 point_on_plane(const BspNode& n) {
    if (!n.polygons.empty() && !n.polygons.front().vertices.empty())
        return polygon_centroid(n.polygons.front().vertices);
    const Vec3& normal = n.plane->normal;
    return normal * (n.plane->offset / dot(normal, normal));
}

BspRunBound block_bound(const std::vector<BspNode>& nodes, std::span<const std::uint64_t> block) {
    BspRunBound b;
    Vec3 at;
    Vec3 lean;
    for (std::uint64_t i : block) {
        at += point_on_plane(nodes[i]);
        lean += margin_plane(nodes[i]).first;
    }
    const double count = static_cast<double>(block.size());
    b.at = at / count;
    b.lean = lean / count;
    b.low = kBoundInf;
    double largest_offset = 0.0;
    for (std::uint64_t i : block) {
        const auto [normal, offset] = margin_plane(nodes[i]);
        b.spread = std::fmax(b.spread, length(normal - b.lean));
        b.low = std::fmin(b.low, offset - dot(normal, b.at));
        largest_offset = std::fmax(largest_offset, std::fabs(offset));
    }
    b.scale = length(b.at) + largest_offset;
    b.lean_length = length(b.lean);
    return b;
}

// Whether every corner within `reach` of c lies beyond each plane of the block on its child's
// side by more than epsilon, with room for the rounding of the corner tests it stands for. A NaN
// anywhere answers no.
bool block_clears(const BspRunBound& b, const Vec3& c, double c_length, double reach,
                  double epsilon) {
    const Vec3 d = c - b.at;
    const double bound =
        b.low - dot(b.lean, d) - b.lean_length * reach - b.spread * (length(d) + reach);
    const double allowance = 1e-9 * (1.0 + b.scale + c_length + reach);
    return bound > epsilon + allowance;
}

// The first place from `place` on at which the polygon does not lie clear on the child's side of
// the node's plane (the run's length when there is none): whole blocks are stepped over on their
// bounds, single planes by the polygon's own corner test.
std::size_t first_stop(const BspTree& tree, const BspRun& run, std::size_t place,
                       const BspPolygon& p) {
    const std::size_t length_of_run = run.nodes.size();
    const Ball ball = ball_of(p.vertices);
    const Vec3& c = ball.centre;
    const double reach = ball.reach;
    const double c_length = length(c);
    while (place < length_of_run) {
        std::size_t level = run.levels.size();
        if (place != 0)
            level = std::min<std::size_t>(level, static_cast<std::size_t>(std::countr_zero(place)));
        bool stepped = false;
        for (; level >= 1; --level) {
            const std::size_t span = std::size_t{1} << level;
            if (place + span > length_of_run) continue;
            if (block_clears(run.levels[level - 1][place >> level], c, c_length, reach,
                             tree.epsilon)) {
                place += span;
                stepped = true;
                break;
            }
        }
        if (stepped) continue;
        const BspNode& node = tree.nodes[run.nodes[place]];
        const unsigned onward = node.back ? 2u : 1u;
        if (sides_of(node.plane->normal, run.normal_lengths[place], node.plane->offset, p, ball,
                     tree.epsilon) != onward)
            return place;
        ++place;
    }
    return length_of_run;
}

struct RunExit {
    std::size_t place;
    std::size_t order;
    BspPolygon polygon;
};

// The clip of one list through a run from `place` on, with the node-by-node walk's outcome: the
// pieces left on the childless side of the run's nodes are decided in node order, each node's in
// list order; what passes the whole run goes on to the node after it.
template <class Onward>
void clip_through_run(const BspTree& tree, const BspRun& run, std::size_t place,
                      std::span<BspPolygon> list, std::vector<BspPolygon>& result,
                      const BooleanControl& control, std::size_t& ticks, Onward&& onward) {
    std::vector<RunExit> exits;
    std::vector<BspPolygon> through;
    for (std::size_t order = 0; order < list.size(); ++order) {
        control.tick(ticks);
        BspPolygon current = std::move(list[order]);
        std::size_t at = place;
        while (true) {
            at = first_stop(tree, run, at, current);
            if (at == run.nodes.size()) {
                through.push_back(std::move(current));
                break;
            }
            const BspNode& node = tree.nodes[run.nodes[at]];
            const bool child_behind = node.back.has_value();
            const SplitPlane& plane = *node.plane;
            const double facing = dot(plane.normal, current.normal);
            std::optional<BspPolygon> next;
            auto to_front = [&](BspPolygon&& q) {
                if (child_behind)
                    exits.push_back({at, order, std::move(q)});
                else
                    next = std::move(q);
            };
            auto to_back = [&](BspPolygon&& q) {
                if (child_behind)
                    next = std::move(q);
                else
                    exits.push_back({at, order, std::move(q)});
            };
            split_to(plane, std::move(current), tree.epsilon, to_front, to_back,
                     [&](BspPolygon&& q) {
                         if (facing > 0.0)
                             to_front(std::move(q));
                         else
                             to_back(std::move(q));
                     });
            if (!next) break;
            current = std::move(*next);
            ++at;
        }
    }
    // Sorted through indices: the pieces themselves are not moved about.
    std::vector<std::size_t> by_place(exits.size());
    for (std::size_t i = 0; i < exits.size(); ++i) by_place[i] = i;
    std::sort(by_place.begin(), by_place.end(), [&](std::size_t i, std::size_t j) {
        const RunExit& a = exits[i];
        const RunExit& b = exits[j];
        return a.place != b.place ? a.place < b.place : a.order < b.order;
    });
    for (std::size_t i : by_place) {
        RunExit& e = exits[i];
        control.tick(ticks);
        const bool in_front = tree.nodes[run.nodes[e.place]].back.has_value();
        const int r = leaf_answer(tree, e.polygon);
        if (in_front ? r != 0 : r == 1) result.push_back(std::move(e.polygon));
    }
    if (!through.empty()) onward(*only_child(tree.nodes[run.nodes.back()]), std::move(through));
}

}  // namespace

BspRuns bsp_index_runs(const BspTree& tree) {
    const std::vector<BspNode>& nodes = tree.nodes;
    BspRuns out;
    out.arena = nodes.size();
    out.run_of.assign(nodes.size(), BspRuns::kNone);
    out.place.assign(nodes.size(), BspRuns::kNone);
    auto in_run = [&](std::uint64_t i) { return only_child(node_at(nodes, i)).has_value(); };
    std::vector<bool> led(nodes.size(), false);
    for (std::uint64_t i = 0; i < nodes.size(); ++i) {
        const auto child = only_child(nodes[i]);
        if (child && in_run(*child)) led[*child] = true;
    }
    for (std::uint64_t i = 0; i < nodes.size(); ++i) {
        if (led[i] || !in_run(i)) continue;
        BspRun run;
        for (std::uint64_t n = i;;) {
            run.nodes.push_back(n);
            const std::uint64_t child = *only_child(nodes[n]);
            if (child <= n) throw InternalFault("bsp: a child before its parent");
            if (!in_run(child)) break;
            n = child;
        }
        if (run.nodes.size() < kShortestRun || run.nodes.size() >= BspRuns::kNone) continue;
        run.normal_lengths.reserve(run.nodes.size());
        for (const std::uint64_t n : run.nodes)
            run.normal_lengths.push_back(length(nodes[n].plane->normal));
        for (std::size_t span = 2; span <= run.nodes.size(); span *= 2) {
            std::vector<BspRunBound>& level = run.levels.emplace_back();
            for (std::size_t b = 0; b + span <= run.nodes.size(); b += span)
                level.push_back(
                    block_bound(nodes, std::span<const std::uint64_t>(run.nodes).subspan(b, span)));
        }
        const auto index = static_cast<std::uint32_t>(out.runs.size());
        for (std::size_t k = 0; k < run.nodes.size(); ++k) {
            out.run_of[run.nodes[k]] = index;
            out.place[run.nodes[k]] = static_cast<std::uint32_t>(k);
        }
        out.runs.push_back(std::move(run));
    }
    return out;
}

BspTree bsp_new(double epsilon) {
    BspTree tree;
    tree.nodes.emplace_back();
    tree.epsilon = epsilon;
    return tree;
}

std::uint64_t bsp_child(BspTree& tree, std::uint64_t node, BspSide side) {
    BspNode& n = node_at(tree.nodes, node);
    std::optional<std::uint64_t>& slot = side == BspSide::Front ? n.front : n.back;
    if (slot) return *slot;
    const std::uint64_t index = tree.nodes.size();
    slot = index;  // n is not used after the arena grows
    tree.nodes.emplace_back();
    return index;
}

namespace {

// The boxes of the balls at a block of consecutive slots of a build list, for stepping over the
// whole block at a plane that leaves it clear on one side. A bound may hold more than the block
// now holds (it only has to cover it).
struct SlotBound {
    Vec3 lo{kBoundInf, kBoundInf, kBoundInf};
    Vec3 hi{-kBoundInf, -kBoundInf, -kBoundInf};
    double size = 0.0;
    bool finite = true;

    void add(const Ball& b) {
        if (!is_finite(b.centre)) {
            finite = false;
            return;
        }
        lo = {lesser(lo.x, b.centre.x - b.half.x), lesser(lo.y, b.centre.y - b.half.y),
              lesser(lo.z, b.centre.z - b.half.z)};
        hi = {greater(hi.x, b.centre.x + b.half.x), greater(hi.y, b.centre.y + b.half.y),
              greater(hi.z, b.centre.z + b.half.z)};
        size = greater(size, b.size);
    }
    void add(const SlotBound& o) {
        finite = finite && o.finite;
        lo = {lesser(lo.x, o.lo.x), lesser(lo.y, o.lo.y), lesser(lo.z, o.lo.z)};
        hi = {greater(hi.x, o.hi.x), greater(hi.y, o.hi.y), greater(hi.z, o.hi.z)};
        size = greater(size, o.size);
    }
};

constexpr std::size_t kSlotBlock = 32;

// ball_sides for every ball the bound covers: 2 when each of them would answer 2, 1 when each
// would answer 1, else 0. The block's reach and allowance are at least any ball's, and the pad
// stands far above the rounding by which a ball's own test may differ from the block's.
unsigned block_sides(const Vec3& normal, double normal_length, double offset, const SlotBound& b,
                     double epsilon) {
    if (!b.finite || !(b.lo.x <= b.hi.x) || !(b.lo.y <= b.hi.y) || !(b.lo.z <= b.hi.z)) return 0u;
    const Vec3 centre = 0.5 * (b.lo + b.hi);
    const Vec3 half = 0.5 * (b.hi - b.lo);
    const double d = dot(normal, centre) - offset;
    const double reach =
        std::fabs(normal.x) * half.x + std::fabs(normal.y) * half.y + std::fabs(normal.z) * half.z;
    const double allowance = 1e-9 * (1.0 + std::fabs(offset) + normal_length * b.size);
    const double pad =
        1e-12 * (1.0 + std::fabs(offset) + normal_length * (length(centre) + length(half)));
    if (d + reach + pad < -(epsilon + allowance)) return 2u;
    if (d - reach - pad > epsilon + allowance) return 1u;
    return 0u;
}

// Every polygon of a tree being built lives in one pool with its ball, and lists name them by
// index, so handing a polygon on moves an index.
struct BuildPool {
    std::vector<BspPolygon> polygons;
    std::vector<Ball> balls;

    std::uint32_t add(BspPolygon&& q) {
        if (polygons.size() >= std::numeric_limits<std::uint32_t>::max())
            throw InternalFault("bsp: more polygons than a list can name");
        balls.push_back(ball_of(q.vertices));
        polygons.push_back(std::move(q));
        return static_cast<std::uint32_t>(polygons.size() - 1);
    }
};

// A list of the pool's polygons waiting for a node, from `begin` of its storage, with the bound
// of each block of kSlotBlock slots.
struct BuildRun {
    std::vector<std::uint32_t> items;
    std::vector<SlotBound> bounds;
    std::size_t begin = 0;

    void cover(std::size_t slot, const Ball& b) {
        const std::size_t block = slot / kSlotBlock;
        if (block >= bounds.size()) bounds.resize(block + 1);
        bounds[block].add(b);
    }
    void cover(std::size_t first, std::size_t count, const SlotBound& b) {
        const std::size_t last = (first + count - 1) / kSlotBlock;
        if (last >= bounds.size()) bounds.resize(last + 1);
        for (std::size_t k = first / kSlotBlock; k <= last; ++k) bounds[k].add(b);
    }
};

// One node's sorting of its run to the sides of its plane. The back list is written over the run
// it came from, at or before the slot being read, so the tail a convex operand's chain hands down
// stays where it lies; the front list is a run of its own; polygons on the plane stay with the
// node.
struct NodeSort {
    NodeSort(BuildPool& pool_in, BuildRun& run_in, std::vector<BspPolygon>& own_in,
             const SplitPlane& plane_in, double epsilon_in)
        : pool(pool_in),
          run(run_in),
          own(own_in),
          plane(plane_in),
          normal_length(length(plane_in.normal)),
          epsilon(epsilon_in) {}

    BuildPool& pool;
    BuildRun& run;
    std::vector<BspPolygon>& own;
    const SplitPlane& plane;
    double normal_length = 0.0;
    double epsilon = 0.0;
    BuildRun front;
    std::vector<SlotBound> back_bounds;  // the run's bounds as they were before the sort
    bool started = false;
    std::size_t start = 0;
    std::size_t write = 0;

    void begin_back(std::size_t read) {
        if (started) return;
        started = true;
        start = read;
        write = read;
    }
    void put_back(std::size_t read, std::uint32_t id) {
        begin_back(read);
        run.items[write] = id;
        run.cover(write, pool.balls[id]);
        ++write;
    }
    void put_front(std::uint32_t id) {
        front.items.push_back(id);
        front.cover(front.items.size() - 1, pool.balls[id]);
    }

    // Whether the block's bound sends the slots [i, stop) of the block whole to one side.
    bool send_block(std::size_t block, std::size_t i, std::size_t stop) {
        const SlotBound& bound = back_bounds[block];
        const unsigned whole =
            block_sides(plane.normal, normal_length, plane.offset, bound, epsilon);
        const std::size_t count = stop - i;
        if (whole == 2u) {
            begin_back(i);
            if (write != i)
                std::copy(run.items.begin() + static_cast<std::ptrdiff_t>(i),
                          run.items.begin() + static_cast<std::ptrdiff_t>(stop),
                          run.items.begin() + static_cast<std::ptrdiff_t>(write));
            run.cover(write, count, bound);
            write += count;
        } else if (whole == 1u) {
            const std::size_t at = front.items.size();
            front.items.insert(front.items.end(),
                               run.items.begin() + static_cast<std::ptrdiff_t>(i),
                               run.items.begin() + static_cast<std::ptrdiff_t>(stop));
            front.cover(at, count, bound);
        }
        return whole != 0u;
    }

    // The polygon at slot i, sent by its ball, else by its corners, else split.
    void send_polygon(std::size_t i, std::size_t chosen) {
        const std::uint32_t id = run.items[i];
        std::vector<BspVertex>& vertices = pool.polygons[id].vertices;
        if (i == chosen &&
            polygon_plane_sides(plane.normal, plane.offset, vertices, epsilon) != 0u) {
            // A polygon whose corners lie off its own plane (rounding on huge coordinates
            // against a tiny epsilon) would be handed down alone and chosen again without end;
            // it stays with the node instead.
            own.push_back(std::move(pool.polygons[id]));
            return;
        }
        const unsigned quick =
            ball_sides(plane.normal, normal_length, plane.offset, pool.balls[id], epsilon);
        if (quick == 2u) return put_back(i, id);
        if (quick == 1u) return put_front(id);
        switch (polygon_plane_sides(plane.normal, plane.offset, vertices, epsilon)) {
            case 0:
                own.push_back(std::move(pool.polygons[id]));
                return;
            case 1:
                return put_front(id);
            case 2:
                return put_back(i, id);
            default:
                break;
        }
        route(
            bsp_split_polygon(plane, std::move(pool.polygons[id]), epsilon),
            [&](BspPolygon&& q) { put_front(pool.add(std::move(q))); },
            [&](BspPolygon&& q) { put_back(i, pool.add(std::move(q))); },
            [&](BspPolygon&& q) { own.push_back(std::move(q)); });
    }

    // Every slot of the run from its begin; most polygons go by their ball alone, whole blocks
    // of them by the block's bound. Leaves the run holding the back list.
    void sort(std::size_t chosen, const BooleanControl& control, std::size_t& ticks) {
        back_bounds.swap(run.bounds);
        run.bounds.resize(back_bounds.size());
        const std::size_t end = run.items.size();
        for (std::size_t i = run.begin; i < end;) {
            const std::size_t block = i / kSlotBlock;
            const std::size_t stop = std::min(end, (block + 1) * kSlotBlock);
            if (!(chosen >= i && chosen < stop) && block < back_bounds.size() &&
                send_block(block, i, stop)) {
                const std::size_t before = ticks;
                ticks += stop - i;
                if ((before >> 6) != (ticks >> 6)) control.poll();
                i = stop;
                continue;
            }
            for (; i < stop; ++i) {
                control.tick(ticks);
                send_polygon(i, chosen);
            }
        }
        if (started) {
            run.items.resize(write);
            run.bounds.resize((write + kSlotBlock - 1) / kSlotBlock);
            run.begin = start;
        }
    }
};

}  // namespace

BspTree bsp_build(std::vector<BspPolygon> polygons, double epsilon, const BooleanControl& control) {
    BspTree tree = bsp_new(epsilon);
    BuildPool pool{std::move(polygons), {}};
    pool.balls.reserve(pool.polygons.size());
    for (const BspPolygon& p : pool.polygons) pool.balls.push_back(ball_of(p.vertices));
    if (pool.polygons.size() >= std::numeric_limits<std::uint32_t>::max())
        throw InternalFault("bsp: more polygons than a list can name");
    std::vector<std::pair<std::uint64_t, BuildRun>> stack;
    {
        BuildRun all;
        all.items.resize(pool.polygons.size());
        for (std::size_t i = 0; i < pool.polygons.size(); ++i) {
            all.items[i] = static_cast<std::uint32_t>(i);
            all.cover(i, pool.balls[i]);
        }
        stack.emplace_back(0, std::move(all));
    }
    std::size_t ticks = 0;
    while (!stack.empty()) {
        const std::uint64_t node = stack.back().first;
        BuildRun run = std::move(stack.back().second);
        stack.pop_back();
        if (run.begin >= run.items.size()) continue;
        control.poll();
        const std::size_t chosen =
            run.begin + choose_plane(std::span<const std::uint32_t>(run.items).subspan(run.begin),
                                     pool.polygons, pool.balls, epsilon);
        const SplitPlane plane = plane_of(pool.polygons[run.items[chosen]]);
        node_at(tree.nodes, node).plane = plane;
        NodeSort sorting(pool, run, node_at(tree.nodes, node).polygons, plane, epsilon);
        sorting.sort(chosen, control, ticks);
        if (sorting.started)
            stack.emplace_back(bsp_child(tree, node, BspSide::Back), std::move(run));
        if (!sorting.front.items.empty()) {
            stack.emplace_back(bsp_child(tree, node, BspSide::Front), std::move(sorting.front));
        }
    }
    tree.runs = bsp_index_runs(tree);
    return tree;
}

void bsp_invert(BspTree& tree) {
    tree.inverted = !tree.inverted;
    for (SplitPlane& p : tree.planes) {
        p.normal = -p.normal;
        p.offset = -p.offset;
    }
    for (BspNode& n : tree.nodes) {
        for (BspPolygon& p : n.polygons) turn_over(p);
        if (n.plane) {
            n.plane->normal = -n.plane->normal;
            n.plane->offset = -n.plane->offset;
        }
        std::swap(n.front, n.back);
    }
}

namespace {

// The polygons of faces both operands share, cut by every plane of the tree, so that each piece
// meets the other operand's copy of the face in whole pieces; the others as they were.
std::vector<BspPolygon> dice_shared_faces(const BspTree& tree, std::vector<BspPolygon> polygons,
                                          const BooleanControl& control, std::size_t& ticks) {
    std::vector<BspPolygon> diced;
    diced.reserve(polygons.size());
    for (BspPolygon& p : polygons) {
        if (!tree.shared_faces.contains(p.face_ref())) {
            diced.push_back(std::move(p));
            continue;
        }
        std::vector<BspPolygon> current;
        current.push_back(std::move(p));
        for (const SplitPlane& plane : tree.planes) {
            control.tick(ticks);
            std::vector<BspPolygon> next;
            for (BspPolygon& q : current) {
                split_to(
                    plane, std::move(q), tree.epsilon,
                    [&](BspPolygon&& r) { next.push_back(std::move(r)); },
                    [&](BspPolygon&& r) { next.push_back(std::move(r)); },
                    [&](BspPolygon&& r) { next.push_back(std::move(r)); });
            }
            current = std::move(next);
        }
        for (BspPolygon& q : current) diced.push_back(std::move(q));
    }
    return diced;
}

// Emptied lists kept for the next front list, so a step down a chain allocates nothing.
// The run's polygons split by the node's plane: the back pieces written over the run, the front
// ones into front; a piece on the plane goes the way it faces.
void split_at_node(const SplitPlane& plane, double epsilon, PolygonRun& run,
                   std::vector<BspPolygon>& front) {
    BackInPlace back(run);
    for (std::size_t i = run.begin; i < run.items.size(); ++i) {
        back.reading(i);
        const double facing = dot(plane.normal, run.items[i].normal);
        split_to(
            plane, std::move(run.items[i]), epsilon,
            [&](BspPolygon&& q) { front.push_back(std::move(q)); },
            [&](BspPolygon&& q) { back.put(std::move(q)); },
            [&](BspPolygon&& q) {
                if (facing > 0.0)
                    front.push_back(std::move(q));
                else
                    back.put(std::move(q));
            });
    }
    back.finish();
}

// The polygons that reach a leaf and that its answer keeps.
template <typename Keep>
void keep_at_leaf(std::span<BspPolygon> polygons, std::vector<BspPolygon>& result,
                  const BooleanControl& control, std::size_t& ticks, Keep&& keep) {
    for (BspPolygon& p : polygons) {
        control.tick(ticks);
        if (keep(p)) result.push_back(std::move(p));
    }
}

}  // namespace

std::vector<BspPolygon> bsp_clip_polygons(const BspTree& tree, std::vector<BspPolygon> polygons,
                                          const BooleanControl& control) {
    std::size_t ticks = 0;
    if (!tree.planes.empty() && !tree.shared_faces.empty())
        polygons = dice_shared_faces(tree, std::move(polygons), control, ticks);

    // A convex operand's tree is a long chain, down which every piece behind its planes walks:
    // the back list is written over the list it came from and the front lists come from spares,
    // so a step down the chain moves and allocates nothing.
    std::vector<BspPolygon> result;
    SpareLists<BspPolygon> spare;
    const bool runs_hold = tree.runs.arena == tree.nodes.size() &&
                           tree.runs.run_of.size() == tree.nodes.size() &&
                           tree.runs.place.size() == tree.nodes.size();
    std::vector<std::pair<std::uint64_t, PolygonRun>> stack;
    stack.emplace_back(0, PolygonRun{std::move(polygons), 0});
    while (!stack.empty()) {
        auto [index, run] = std::move(stack.back());
        stack.pop_back();
        control.tick(ticks);
        const BspNode& node = node_at(tree.nodes, index);
        if (runs_hold && tree.runs.run_of[index] != BspRuns::kNone) {
            clip_through_run(tree, tree.runs.runs[tree.runs.run_of[index]], tree.runs.place[index],
                             run.polygons(), result, control, ticks,
                             [&](std::uint64_t next, std::vector<BspPolygon>&& list) {
                                 stack.emplace_back(next, PolygonRun{std::move(list), 0});
                             });
            spare.give(std::move(run.items));
            continue;
        }
        if (!node.plane) {
            keep_at_leaf(run.polygons(), result, control, ticks, [&](const BspPolygon& p) {
                return !tree.triangle_grid || bsp_point_side(tree, p.vertices) != 0;
            });
            spare.give(std::move(run.items));
            continue;
        }
        std::vector<BspPolygon> front = spare.take();
        split_at_node(*node.plane, tree.epsilon, run, front);
        // An empty list decides nothing, so it is not walked on.
        if (run.empty()) {
            spare.give(std::move(run.items));
        } else if (node.back) {
            stack.emplace_back(*node.back, std::move(run));
        } else {
            keep_at_leaf(run.polygons(), result, control, ticks,
                         [&](const BspPolygon& p) { return leaf_answer(tree, p) == 1; });
            spare.give(std::move(run.items));
        }
        if (front.empty()) {
            spare.give(std::move(front));
        } else if (node.front) {
            stack.emplace_back(*node.front, PolygonRun{std::move(front), 0});
        } else {
            keep_at_leaf(front, result, control, ticks,
                         [&](const BspPolygon& p) { return leaf_answer(tree, p) != 0; });
            spare.give(std::move(front));
        }
    }
    return result;
}

void bsp_clip_to(std::vector<BspNode>& target, const BspTree& clipper,
                 const BooleanControl& control) {
    for (BspNode& n : target) {
        std::vector<BspPolygon> list = std::move(n.polygons);
        n.polygons = bsp_clip_polygons(clipper, std::move(list), control);
    }
}

std::vector<BspPolygon> bsp_all_polygons(const BspTree& tree) {
    std::vector<BspPolygon> out;
    std::vector<std::uint64_t> stack{0};
    while (!stack.empty()) {
        const std::uint64_t index = stack.back();
        stack.pop_back();
        const BspNode& n = node_at(tree.nodes, index);
        out.insert(out.end(), n.polygons.begin(), n.polygons.end());
        if (n.back) stack.push_back(*n.back);
        if (n.front) stack.push_back(*n.front);
    }
    return out;
}

std::vector<BspPolygon> bsp_take_polygons(BspTree& tree) {
    std::vector<BspPolygon> out;
    std::size_t total = 0;
    for (const BspNode& n : tree.nodes) total += n.polygons.size();
    out.reserve(total);
    std::vector<std::uint64_t> stack{0};
    while (!stack.empty()) {
        const std::uint64_t index = stack.back();
        stack.pop_back();
        BspNode& n = node_at(tree.nodes, index);
        out.insert(out.end(), std::make_move_iterator(n.polygons.begin()),
                   std::make_move_iterator(n.polygons.end()));
        if (n.back) stack.push_back(*n.back);
        if (n.front) stack.push_back(*n.front);
    }
    tree.nodes.clear();
    tree.nodes.shrink_to_fit();
    tree.nodes.emplace_back();
    tree.runs = {};
    return out;
}

}  // namespace quillmont::anvilcrest::boolean
