#include "quillmont-anvilcrest/boolean/bsp_tree.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "quillmont-anvilcrest/boolean/bsp_polygon.hpp"
#include "quillmont-anvilcrest/boolean/side_classification.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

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

// Up to 16 candidates evenly through the list, each scored on a sample of at most ~511
// polygons: |front - back| + 8 × spanning, the earliest best winning ties.
SplitPlane choose_plane(std::span<const BspPolygon> list, double epsilon) {
    const std::size_t n = list.size();
    const std::size_t s = std::max<std::size_t>(1, n / 16);
    const std::size_t t = std::max<std::size_t>(1, n / 256);
    std::size_t best = 0;
    std::uint64_t best_score = 0;
    std::size_t tried = 0;
    for (std::size_t c = 0; c < n && tried < 16; c += s, ++tried) {
        const BspPolygon& cand = list[c];
        std::uint64_t f = 0;
        std::uint64_t b = 0;
        std::uint64_t sp = 0;
        for (std::size_t k = 0; k < n; k += t) {
            switch (polygon_plane_sides(cand.normal, cand.offset, list[k].vertices, epsilon)) {
                case 1:
                    ++f;
                    break;
                case 2:
                    ++b;
                    break;
                case 3:
                    ++sp;
                    break;
                default:
                    break;
            }
        }
        const std::uint64_t score = (f > b ? f - b : b - f) + 8 * sp;
        if (tried == 0 || score < best_score) {
            best = c;
            best_score = score;
        }
    }
    return plane_of(list[best]);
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
    return r;
}

}  // namespace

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

BspTree bsp_build(std::vector<BspPolygon> polygons, double epsilon, const BooleanControl& control) {
    BspTree tree = bsp_new(epsilon);
    std::vector<std::pair<std::uint64_t, PolygonRun>> stack;
    stack.emplace_back(0, PolygonRun{std::move(polygons), 0});
    std::size_t ticks = 0;
    while (!stack.empty()) {
        auto [node, run] = std::move(stack.back());
        stack.pop_back();
        if (run.empty()) continue;
        control.poll();
        const SplitPlane plane = choose_plane(run.polygons(), epsilon);
        node_at(tree.nodes, node).plane = plane;
        std::vector<BspPolygon> front;
        std::vector<BspPolygon>& own = node_at(tree.nodes, node).polygons;
        BackInPlace back(run);
        for (std::size_t i = run.begin; i < run.items.size(); ++i) {
            control.tick(ticks);
            back.reading(i);
            split_to(
                plane, std::move(run.items[i]), epsilon,
                [&](BspPolygon&& q) { front.push_back(std::move(q)); },
                [&](BspPolygon&& q) { back.put(std::move(q)); },
                [&](BspPolygon&& q) { own.push_back(std::move(q)); });
        }
        back.finish();
        if (!run.empty()) {
            const std::uint64_t child = bsp_child(tree, node, BspSide::Back);
            stack.emplace_back(child, std::move(run));
        }
        if (!front.empty()) {
            const std::uint64_t child = bsp_child(tree, node, BspSide::Front);
            stack.emplace_back(child, PolygonRun{std::move(front), 0});
        }
    }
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

std::vector<BspPolygon> bsp_clip_polygons(const BspTree& tree, std::vector<BspPolygon> polygons,
                                          const BooleanControl& control) {
    std::size_t ticks = 0;
    if (!tree.planes.empty() && !tree.shared_faces.empty()) {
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
        polygons = std::move(diced);
    }

    // A convex operand's tree is a long chain, down which every piece behind its planes walks:
    // the back list is written over the list it came from and the front lists come from a pool,
    // so a step down the chain moves and allocates nothing.
    std::vector<BspPolygon> result;
    std::vector<std::vector<BspPolygon>> spare;
    auto take = [&spare] {
        if (spare.empty()) return std::vector<BspPolygon>{};
        std::vector<BspPolygon> v = std::move(spare.back());
        spare.pop_back();
        return v;
    };
    auto give = [&spare](std::vector<BspPolygon>&& v) {
        v.clear();
        spare.push_back(std::move(v));
    };
    std::vector<std::pair<std::uint64_t, PolygonRun>> stack;
    stack.emplace_back(0, PolygonRun{std::move(polygons), 0});
    while (!stack.empty()) {
        auto [index, run] = std::move(stack.back());
        stack.pop_back();
        control.tick(ticks);
        const BspNode& node = node_at(tree.nodes, index);
        if (!node.plane) {
            for (BspPolygon& p : run.polygons()) {
                control.tick(ticks);
                if (!tree.triangle_grid || bsp_point_side(tree, p.vertices) != 0)
                    result.push_back(std::move(p));
            }
            give(std::move(run.items));
            continue;
        }
        const SplitPlane& plane = *node.plane;
        std::vector<BspPolygon> front = take();
        BackInPlace back(run);
        for (std::size_t i = run.begin; i < run.items.size(); ++i) {
            back.reading(i);
            const double facing = dot(plane.normal, run.items[i].normal);
            split_to(
                plane, std::move(run.items[i]), tree.epsilon,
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
        // An empty list decides nothing, so it is not walked on.
        if (run.empty()) {
            give(std::move(run.items));
        } else if (node.back) {
            stack.emplace_back(*node.back, std::move(run));
        } else {
            for (BspPolygon& p : run.polygons()) {
                control.tick(ticks);
                if (leaf_answer(tree, p) == 1) result.push_back(std::move(p));
            }
            give(std::move(run.items));
        }
        if (front.empty()) {
            give(std::move(front));
        } else if (node.front) {
            stack.emplace_back(*node.front, PolygonRun{std::move(front), 0});
        } else {
            for (BspPolygon& p : front) {
                control.tick(ticks);
                if (leaf_answer(tree, p) != 0) result.push_back(std::move(p));
            }
            give(std::move(front));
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

}  // namespace quillmont::anvilcrest::boolean
