#include "quillmont-anvilcrest/sweep/taper_loops.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace quillmont::anvilcrest {
namespace {

constexpr std::string_view kLoopsClose = "extrude: the taper closes the profile before the top";

// An element of the offset polyline: a kept sample (its rotated index) or a cut.
struct RunItem {
    Point2 at;
    std::size_t index = 0;
    bool is_cut = false;
};

struct RunCrossing {
    std::size_t e1 = 0;
    std::size_t e2 = 0;
    double s = 0.0;
};

std::optional<double> edges_cross(const Point2& a, const Point2& b, const Point2& c,
                                  const Point2& e) {
    const double den = cross(b - a, e - c);
    if (!(std::abs(den) >= 1e-14)) return std::nullopt;
    const double s = cross(c - a, e - c) / den;
    const double u = cross(c - a, b - a) / den;
    if (s > 1e-9 && s < 0.999999999 && u > 1e-9 && u < 0.999999999) return s;
    return std::nullopt;
}

// The first crossing in the order (e1 ascending, then e2 ascending), e2 ≥ e1 + 2. Edges are
// binned on a grid so that a long run costs about its length per search, not its square: two
// edges that cross share the cell of their crossing point, since it lies in both boxes.
std::optional<RunCrossing> first_run_crossing(const std::vector<RunItem>& items, bool wrap) {
    const std::size_t count = items.size();
    if (count < 2) return std::nullopt;
    const std::size_t edges = wrap ? count : count - 1;
    const auto from = [&](std::size_t e) { return items[e].at; };
    const auto to = [&](std::size_t e) { return items[(e + 1) % count].at; };
    const auto skipped = [&](std::size_t e1, std::size_t e2) {
        return e2 < e1 + 2 || (wrap && e1 == 0 && e2 + 1 == edges);
    };
    const auto brute = [&]() -> std::optional<RunCrossing> {
        for (std::size_t e1 = 0; e1 < edges; ++e1) {
            for (std::size_t e2 = e1 + 2; e2 < edges; ++e2) {
                if (skipped(e1, e2)) continue;
                if (auto s = edges_cross(from(e1), to(e1), from(e2), to(e2))) {
                    return RunCrossing{e1, e2, *s};
                }
            }
        }
        return std::nullopt;
    };
    if (edges < 64 || edges > UINT32_MAX) return brute();
    double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    for (const RunItem& it : items) {
        lo_x = std::fmin(lo_x, it.at.x);
        lo_y = std::fmin(lo_y, it.at.y);
        hi_x = std::fmax(hi_x, it.at.x);
        hi_y = std::fmax(hi_y, it.at.y);
    }
    const auto side = static_cast<std::size_t>(
        std::clamp(std::ceil(std::sqrt(static_cast<double>(edges))), 1.0, 1024.0));
    const double wx = (hi_x - lo_x) / static_cast<double>(side);
    const double wy = (hi_y - lo_y) / static_cast<double>(side);
    if (!std::isfinite(wx) || !std::isfinite(wy) || !(wx > 0.0) || !(wy > 0.0)) return brute();
    // A coordinate that is not a number lands in the first cell: it crosses nothing anyway.
    const auto cell = [&](double v, double lo, double w) -> std::size_t {
        const double c = std::floor((v - lo) / w);
        if (!(c > 0.0)) return 0;
        return c >= static_cast<double>(side - 1) ? side - 1 : static_cast<std::size_t>(c);
    };
    std::vector<std::vector<std::uint32_t>> grid(side * side);
    std::vector<std::array<std::size_t, 4>> boxes(edges);
    std::size_t entries = 0;
    for (std::size_t e = 0; e < edges; ++e) {
        const Point2 a = from(e);
        const Point2 b = to(e);
        boxes[e] = {cell(std::fmin(a.x, b.x), lo_x, wx), cell(std::fmax(a.x, b.x), lo_x, wx),
                    cell(std::fmin(a.y, b.y), lo_y, wy), cell(std::fmax(a.y, b.y), lo_y, wy)};
        entries += (boxes[e][1] - boxes[e][0] + 1) * (boxes[e][3] - boxes[e][2] + 1);
        // Edges that span the grid defeat it; the plain search is then no slower.
        if (entries > 64 * edges) return brute();
    }
    for (std::size_t e = 0; e < edges; ++e) {
        for (std::size_t cx = boxes[e][0]; cx <= boxes[e][1]; ++cx) {
            for (std::size_t cy = boxes[e][2]; cy <= boxes[e][3]; ++cy) {
                grid[cx * side + cy].push_back(static_cast<std::uint32_t>(e));
            }
        }
    }
    for (std::size_t e1 = 0; e1 < edges; ++e1) {
        std::optional<RunCrossing> best;
        for (std::size_t cx = boxes[e1][0]; cx <= boxes[e1][1]; ++cx) {
            for (std::size_t cy = boxes[e1][2]; cy <= boxes[e1][3]; ++cy) {
                for (const std::uint32_t e2 : grid[cx * side + cy]) {
                    if (skipped(e1, e2) || (best && e2 >= best->e2)) continue;
                    if (auto s = edges_cross(from(e1), to(e1), from(e2), to(e2))) {
                        best = RunCrossing{e1, e2, *s};
                    }
                }
            }
        }
        if (best) return best;
    }
    return std::nullopt;
}

// Whether a new cut from f to end holds a backward step.
bool cut_holds_fold(const std::vector<std::uint8_t>& folded, std::size_t f, std::size_t end) {
    if (end < f) return false;
    for (std::size_t k = f == 0 ? 0 : f - 1; k <= end && k < folded.size(); ++k) {
        if (folded[k] != 0) return true;
    }
    return false;
}

KernelResult<std::vector<RunCut>> restart_search(const std::vector<Point2>& points,
                                                 const std::vector<std::uint8_t>& folded,
                                                 bool wrap) {
    const std::size_t n = points.size();
    std::vector<RunCut> cuts;
    std::vector<RunItem> items;
    for (;;) {
        std::sort(cuts.begin(), cuts.end(),
                  [](const RunCut& a, const RunCut& b) { return a.first < b.first; });
        items.clear();
        std::size_t next_cut = 0;
        for (std::size_t k = 0; k < n;) {
            if (next_cut < cuts.size() && cuts[next_cut].first <= k) {
                items.push_back({cuts[next_cut].point, next_cut, true});
                k = cuts[next_cut].last + 1;
                ++next_cut;
            } else {
                items.push_back({points[k], k, false});
                ++k;
            }
        }
        const auto hit = first_run_crossing(items, wrap);
        if (!hit) break;
        if (!(hit->e2 + 1 < items.size()))
            return kernel_error(KernelError::DegenerateSweep{kLoopsClose});
        const RunItem& i1 = items[hit->e1];
        const RunItem& i2 = items[hit->e2 + 1];
        const std::size_t f = i1.is_cut ? cuts[i1.index].first : i1.index + 1;
        const std::size_t end =
            i2.is_cut ? cuts[i2.index].last : (i2.index == 0 ? 0 : i2.index - 1);
        if (!cut_holds_fold(folded, f, end)) {
            return kernel_error(KernelError::DegenerateSweep{kLoopsClose});
        }
        const Point2 a = items[hit->e1].at;
        const Point2 b = items[(hit->e1 + 1) % items.size()].at;
        std::erase_if(cuts, [&](const RunCut& c) { return c.first <= end && c.last >= f; });
        cuts.push_back({a + (b - a) * hit->s, f, end});
    }
    std::sort(cuts.begin(), cuts.end(),
              [](const RunCut& a, const RunCut& b) { return a.first < b.first; });
    return cuts;
}

constexpr std::size_t kNoNode = std::numeric_limits<std::size_t>::max();

// An element of the polyline in the incremental search: a sample (ids 0 .. n - 1) or a cut
// (ids from n on), linked in order. first orders the nodes; a node's edge runs to the next.
struct LoopNode {
    Point2 at;
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t prev = kNoNode;
    std::size_t next = kNoNode;
    bool cut = false;
    bool alive = true;
};

// Edges binned by their boxes. An edge whose box covers too many cells is kept aside and
// offered to every query instead, so no edge costs more than a bounded number of entries.
class LoopGrid {
public:
    explicit LoopGrid(const std::vector<Point2>& points) {
        double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
        for (const Point2& p : points) {
            lo_x = std::fmin(lo_x, p.x);
            lo_y = std::fmin(lo_y, p.y);
            hi_x = std::fmax(hi_x, p.x);
            hi_y = std::fmax(hi_y, p.y);
        }
        const double want =
            std::clamp(std::ceil(std::sqrt(static_cast<double>(points.size()))), 1.0, 1024.0);
        axis(lo_x, hi_x, want, lo_x_, w_x_, n_x_);
        axis(lo_y, hi_y, want, lo_y_, w_y_, n_y_);
        cells_.resize(n_x_ * n_y_);
    }

    void add(std::size_t id, const Point2& a, const Point2& b) {
        const auto box = cells_of(a, b);
        if ((box[1] - box[0] + 1) * (box[3] - box[2] + 1) > kMaxCellsAnEdge) {
            oversize_.push_back(id);
            return;
        }
        for (std::size_t cx = box[0]; cx <= box[1]; ++cx) {
            for (std::size_t cy = box[2]; cy <= box[3]; ++cy) cells_[cx * n_y_ + cy].push_back(id);
        }
    }

    template <class Visit>
    void visit(const Point2& a, const Point2& b, Visit&& v) const {
        const auto box = cells_of(a, b);
        for (std::size_t cx = box[0]; cx <= box[1]; ++cx) {
            for (std::size_t cy = box[2]; cy <= box[3]; ++cy) {
                for (const std::size_t id : cells_[cx * n_y_ + cy]) v(id);
            }
        }
        for (const std::size_t id : oversize_) v(id);
    }

private:
    static constexpr std::size_t kMaxCellsAnEdge = 256;

    static void axis(double lo, double hi, double want, double& origin, double& width,
                     std::size_t& count) {
        origin = lo;
        width = (hi - lo) / want;
        count = static_cast<std::size_t>(want);
        if (!std::isfinite(width) || !(width > 0.0)) {
            origin = 0.0;
            width = 1.0;
            count = 1;
        }
    }

    static std::size_t cell(double v, double origin, double width, std::size_t count) {
        // A coordinate that is not a number lands in the first cell: it crosses nothing.
        const double c = std::floor((v - origin) / width);
        if (!(c > 0.0)) return 0;
        return c >= static_cast<double>(count - 1) ? count - 1 : static_cast<std::size_t>(c);
    }

    std::array<std::size_t, 4> cells_of(const Point2& a, const Point2& b) const {
        return {cell(std::fmin(a.x, b.x), lo_x_, w_x_, n_x_),
                cell(std::fmax(a.x, b.x), lo_x_, w_x_, n_x_),
                cell(std::fmin(a.y, b.y), lo_y_, w_y_, n_y_),
                cell(std::fmax(a.y, b.y), lo_y_, w_y_, n_y_)};
    }

    double lo_x_ = 0.0, w_x_ = 1.0, lo_y_ = 0.0, w_y_ = 1.0;
    std::size_t n_x_ = 1, n_y_ = 1;
    std::vector<std::vector<std::size_t>> cells_;
    std::vector<std::size_t> oversize_;
};

// The loop as a list of live nodes, original points and cuts, with a grid over its edges.
class CutSearch {
public:
    CutSearch(const std::vector<Point2>& points, const std::vector<std::uint8_t>& folded, bool wrap)
        : folded_(folded),
          wrap_(wrap),
          nodes_(points.size()),
          live_(points.size()),
          originals_(points.size()),
          grid_(points) {
        const std::size_t n = points.size();
        for (std::size_t k = 0; k < n; ++k) {
            nodes_[k].at = points[k];
            nodes_[k].first = nodes_[k].last = k;
            nodes_[k].prev = k == 0 ? (wrap ? n - 1 : kNoNode) : k - 1;
            nodes_[k].next = k + 1 == n ? (wrap ? 0 : kNoNode) : k + 1;
        }
        for (std::size_t k = 0; k < n; ++k) {
            if (has_edge(k)) grid_.add(k, from(k), to(k));
        }
    }

    KernelResult<std::vector<RunCut>> run() {
        std::size_t s = head_;
        while (s != kNoNode && has_edge(s)) {
            const auto crossing = first_crossing(s);
            if (!crossing) {
                s = nodes_[s].next;
                if (wrap_ && s == head_) break;
                continue;
            }
            auto resume = cut(s, crossing->first, crossing->second);
            if (!resume) return tl::unexpected(resume.error());
            s = *resume;
        }
        return live_cuts();
    }

private:
    bool has_edge(std::size_t id) const { return live_ >= 2 && nodes_[id].next != kNoNode; }
    Point2 from(std::size_t id) const { return nodes_[id].at; }
    Point2 to(std::size_t id) const { return nodes_[nodes_[id].next].at; }

    // Pair (e1, e2) of the restart search's order: e2 after the edge that follows e1, and not
    // the pair of the first and the closing edge of a closed run.
    bool pair_allowed(std::size_t e1, std::size_t e2) const {
        if (!nodes_[e1].alive || !nodes_[e2].alive || !has_edge(e1) || !has_edge(e2)) return false;
        const std::size_t after = nodes_[e1].next;
        if (wrap_ && after == head_) return false;
        if (!(nodes_[e2].first > nodes_[after].first)) return false;
        return !(wrap_ && e1 == head_ && nodes_[e2].next == head_);
    }

    // The earliest-ordered partner crossing edge g, either side of it, or none.
    std::size_t earliest_partner(std::size_t g) const {
        std::size_t best = kNoNode;
        grid_.visit(from(g), to(g), [&](std::size_t h) {
            std::size_t e1 = g, e2 = h;
            if (nodes_[h].first < nodes_[g].first) std::swap(e1, e2);
            if (!pair_allowed(e1, e2)) return;
            if (best != kNoNode && !(nodes_[e1].first < nodes_[best].first)) return;
            if (edges_cross(from(e1), to(e1), from(e2), to(e2))) best = e1;
        });
        return best;
    }

    // The earliest edge after s that crosses it, with where along s.
    std::optional<std::pair<std::size_t, double>> first_crossing(std::size_t s) const {
        std::size_t e2 = kNoNode;
        double at = 0.0;
        grid_.visit(from(s), to(s), [&](std::size_t h) {
            if (!pair_allowed(s, h)) return;
            if (e2 != kNoNode && !(nodes_[h].first < nodes_[e2].first)) return;
            if (auto t = edges_cross(from(s), to(s), from(h), to(h))) {
                e2 = h;
                at = *t;
            }
        });
        if (e2 == kNoNode) return std::nullopt;
        return std::pair{e2, at};
    }

    // Cuts the loop where edge s crosses e2 (at along s): the nodes between go and one cut node
    // takes their place. Returns the edge to go on from: the edge into the cut (shortened, or new
    // when an earlier cut went), unless an edge the cut made anew crosses one before it.
    KernelResult<std::size_t> cut(std::size_t s, std::size_t e2, double at) {
        const std::size_t after = nodes_[e2].next;
        if (wrap_ && after == head_) return kernel_error(KernelError::DegenerateSweep{kLoopsClose});
        const std::size_t f = nodes_[s].cut ? nodes_[s].first : nodes_[s].first + 1;
        const std::size_t end = nodes_[after].cut
                                    ? nodes_[after].last
                                    : (nodes_[after].first == 0 ? 0 : nodes_[after].first - 1);
        if (!cut_holds_fold(folded_, f, end)) {
            return kernel_error(KernelError::DegenerateSweep{kLoopsClose});
        }
        const Point2 x = from(s) + (to(s) - from(s)) * at;
        const std::size_t begin_gone = nodes_[s].cut ? s : nodes_[s].next;
        const std::size_t end_gone = nodes_[after].cut ? after : e2;
        const std::size_t left = nodes_[begin_gone].prev;
        const std::size_t right = nodes_[end_gone].next;
        const std::size_t xid = replace_run(begin_gone, end_gone, {x, f, end, left, right});
        std::size_t resume = left != kNoNode && nodes_[left].first < f ? left : xid;
        std::vector<std::size_t> fresh;
        if (nodes_[s].cut && left != kNoNode) fresh.push_back(left);
        if (nodes_[after].cut && has_edge(xid)) fresh.push_back(xid);
        for (const std::size_t g : fresh) {
            if (!has_edge(g)) continue;
            grid_.add(g, from(g), to(g));
            const std::size_t e1 = earliest_partner(g);
            if (e1 != kNoNode && nodes_[e1].first < nodes_[resume].first) resume = e1;
        }
        return resume;
    }

    struct CutPlace {
        Point2 at;
        std::size_t first;
        std::size_t last;
        std::size_t prev;
        std::size_t next;
    };

    // The nodes from begin_gone to end_gone die and one cut node between prev and next takes
    // their place (and the head's, when the head went); returns its id.
    std::size_t replace_run(std::size_t begin_gone, std::size_t end_gone, const CutPlace& place) {
        const bool head_gone = [&] {
            for (std::size_t id = begin_gone;; id = nodes_[id].next) {
                if (id == head_) return true;
                if (id == end_gone) return false;
            }
        }();
        for (std::size_t id = begin_gone;; id = nodes_[id].next) {
            nodes_[id].alive = false;
            --live_;
            if (id == end_gone) break;
        }
        const std::size_t xid = nodes_.size();
        LoopNode cut_node;
        cut_node.at = place.at;
        cut_node.first = place.first;
        cut_node.last = place.last;
        cut_node.prev = place.prev;
        cut_node.next = place.next;
        cut_node.cut = true;
        nodes_.push_back(cut_node);
        ++live_;
        if (place.prev != kNoNode) nodes_[place.prev].next = xid;
        if (place.next != kNoNode) nodes_[place.next].prev = xid;
        if (head_gone) head_ = xid;
        if (has_edge(xid)) grid_.add(xid, from(xid), to(xid));
        return xid;
    }

    std::vector<RunCut> live_cuts() const {
        std::vector<RunCut> cuts;
        for (std::size_t id = originals_; id < nodes_.size(); ++id) {
            if (nodes_[id].alive)
                cuts.push_back({nodes_[id].at, nodes_[id].first, nodes_[id].last});
        }
        std::sort(cuts.begin(), cuts.end(),
                  [](const RunCut& a, const RunCut& b) { return a.first < b.first; });
        return cuts;
    }

    const std::vector<std::uint8_t>& folded_;
    bool wrap_;
    std::vector<LoopNode> nodes_;
    std::size_t head_ = 0;
    std::size_t live_;
    std::size_t originals_;  // nodes below are the loop's own points, cuts from here
    LoopGrid grid_;
};

// The restart search's cuts without its passes: a cut only shortens the two edges it ends on,
// and a shorter edge crosses nothing its whole one did not, so no crossing appears before the
// cut except along the edges it makes anew (when it swallows an earlier cut at either end);
// those are looked up, and the search goes back to the earliest edge one of them crosses.
KernelResult<std::vector<RunCut>> incremental_search(const std::vector<Point2>& points,
                                                     const std::vector<std::uint8_t>& folded,
                                                     bool wrap) {
    return CutSearch(points, folded, wrap).run();
}

}  // namespace

KernelResult<std::vector<RunCut>> cut_run_loops(const std::vector<Point2>& points,
                                                const std::vector<std::uint8_t>& folded, bool wrap,
                                                LoopSearch search) {
    if (search == LoopSearch::incremental) return incremental_search(points, folded, wrap);
    return restart_search(points, folded, wrap);
}

}  // namespace quillmont::anvilcrest
