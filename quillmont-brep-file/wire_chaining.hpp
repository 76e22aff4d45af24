#pragma once
// The chaining of a wire's edge uses into loop order: the indexes of where each use starts and
// where the uses arrive, kept per thread from one wire to the next.

#include "quillmont-brep-file/wire_stages.hpp"

namespace quillmont::brep_file::wires {

double uv_distance(const Uv& a, const Uv& b);

bool returns_to_start(const EdgeUse& use);

// What groups the uses that start at one vertex: the placed start and the (u, v) start by bit
// pattern (zeros where absent: equal keys give equal distances), whether the use returns to
// its vertex, and whether it lies in space. Only for a use with vertices.
struct StartKey {
    std::size_t vertex;
    std::array<std::uint64_t, 3> at;
    bool returns;
    bool in_space;
    std::uint64_t u, v;

    auto tied() const { return std::tie(vertex, at, returns, in_space, u, v); }
    bool operator==(const StartKey& other) const { return tied() == other.tied(); }
};

StartKey start_key(const EdgeUse& use);

// Whether the use starts away from `end`, where the previous use ended: farther than twice
// their vertices' tolerances (and rounding) apart.
bool starts_elsewhere(const EdgeUse& use, const std::optional<Vec3>& end, double end_tolerance);

// The best of the uses offered as the next in a chain: after a use with a parameter curve
// ending at `uv`, the nearest by (u, v) start (a use in space counting as distance 0, a NaN
// distance behind every number); of equal ones a use that returns to its vertex, for taken
// later it would leave the wire's end and come back; then the earliest. A strict order, so
// the choice does not depend on the order of the offers.
class StartChoice {
public:
    StartChoice(const std::vector<EdgeUse>& uses, const std::optional<Uv>& uv)
        : uses_(uses), uv_(uv) {}

    void offer(std::size_t use, bool in_space) {
        // The first offer is the best so far at any distance: its distance is worked out only
        // once a second one is offered, and a choice with one candidate measures none.
        if (!best_) {
            best_ = use;
            best_in_space_ = in_space;
            measured_ = false;
            return;
        }
        const auto earlier = [&](std::size_t a, std::size_t b) {
            const bool ra = returns_to_start(uses_[a]);
            const bool rb = returns_to_start(uses_[b]);
            return ra != rb ? ra : a < b;
        };
        if (!uv_) {
            if (earlier(use, *best_)) best_ = use;
            return;
        }
        if (!measured_) {
            const double d = best_in_space_ ? 0.0 : uv_distance(uses_[*best_].uv_start, *uv_);
            best_nan_ = std::isnan(d);
            best_distance_ = best_nan_ ? 0.0 : d;
            measured_ = true;
        }
        const double d = in_space ? 0.0 : uv_distance(uses_[use].uv_start, *uv_);
        const bool nan = std::isnan(d);
        const bool better =
            nan != best_nan_
                ? !nan
                : ((!nan && d != best_distance_) ? d < best_distance_ : earlier(use, *best_));
        if (better) {
            best_ = use;
            best_nan_ = nan;
            best_distance_ = nan ? 0.0 : d;
        }
    }
    std::optional<std::size_t> best() const { return best_; }

private:
    const std::vector<EdgeUse>& uses_;
    const std::optional<Uv>& uv_;
    std::optional<std::size_t> best_;
    bool best_in_space_ = false;
    bool measured_ = false;  // best_nan_ and best_distance_ hold the best's distance
    bool best_nan_ = false;
    double best_distance_ = 0.0;
};

// The unchained uses that start at each vertex, grouped by where they start in (u, v): uses of
// one edge repeated in a wire share a group, so a choice among them costs one distance, not
// one per copy.
class StartIndex {
public:
    // Built again for each wire; the lists keep their room, so a face's wires after the
    // first allocate nothing here.
    void reset(const std::vector<EdgeUse>& uses) {
        std::vector<Keyed>& keyed = keyed_;
        keyed.clear();
        members_.clear();
        groups_.clear();
        live_.clear();
        vertices_.clear();
        keyed.reserve(uses.size());
        for (std::size_t i = 0; i < uses.size(); ++i) {
            if (uses[i].vertices) keyed.push_back({start_key(uses[i]), i});
        }
        auto key = [](const Keyed& k) { return k.key.tied(); };
        std::sort(keyed.begin(), keyed.end(), [&key](const Keyed& a, const Keyed& b) {
            return std::pair{key(a), a.use} < std::pair{key(b), b.use};
        });
        group_of_.assign(uses.size(), kNone);
        // Each kept use adds at most one group and one vertex.
        members_.reserve(keyed.size());
        groups_.reserve(keyed.size());
        live_.reserve(keyed.size());
        vertices_.reserve(keyed.size());
        for (std::size_t k = 0; k < keyed.size(); ++k) {
            const bool new_group = k == 0 || key(keyed[k]) != key(keyed[k - 1]);
            if (new_group) {
                if (k == 0 || keyed[k].key.vertex != keyed[k - 1].key.vertex) {
                    vertices_.push_back({keyed[k].key.vertex, live_.size(), 0});
                }
                ++vertices_.back().live;
                live_.push_back(groups_.size());
                groups_.push_back({k, k, keyed[k].key.in_space});
            }
            ++groups_.back().end;
            members_.push_back(keyed[k].use);
            group_of_[keyed[k].use] = groups_.size() - 1;
        }
    }

    // The earliest unchained use that starts at `vertex`; after a use with a parameter curve
    // ending at `uv`, the nearest of them by (u, v) start instead (a use in space counting as
    // distance 0, the earliest of equal distances, a NaN distance behind every number). Uses
    // that start where the previous one ended (`end`, within the vertices' tolerances) come
    // before those where the vertex is placed elsewhere. On the chain's `last_visit` to the
    // vertex, uses that return to it come first: left for later, nothing would lead back.
    std::optional<std::size_t> choose(std::size_t vertex, const std::optional<Uv>& uv,
                                      const std::optional<Vec3>& end, double end_tolerance,
                                      bool last_visit, const std::vector<EdgeUse>& uses) {
        const auto at =
            std::lower_bound(vertices_.begin(), vertices_.end(), vertex,
                             [](const VertexGroups& g, std::size_t v) { return g.vertex < v; });
        if (at == vertices_.end() || at->vertex != vertex) return std::nullopt;
        const auto here = [&](std::size_t use) {
            return !starts_elsewhere(uses[use], end, end_tolerance);
        };
        if (last_visit) {
            const auto returns_here = [&](std::size_t use) {
                return returns_to_start(uses[use]) && here(use);
            };
            if (auto found = choose_among(*at, uv, uses, returns_here)) return found;
        }
        if (auto found = choose_among(*at, uv, uses, here)) return found;
        return choose_among(*at, uv, uses, [](std::size_t) { return true; });
    }

    // `Groups` is VertexGroups, declared below.
    template <typename Groups, typename Accept>
    std::optional<std::size_t> choose_among(Groups& vg, const std::optional<Uv>& uv,
                                            const std::vector<EdgeUse>& uses, Accept accept) {
        Groups* at = &vg;
        StartChoice choice(uses, uv);
        for (std::size_t k = at->first; k < at->first + at->live;) {
            const Group& g = groups_[live_[k]];
            if (g.head == g.end) {
                // Spent groups leave the list; its order does not matter, the choice is by use.
                live_[k] = live_[at->first + at->live - 1];
                --at->live;
                continue;
            }
            const std::size_t use = members_[g.head];
            if (accept(use)) choice.offer(use, g.in_space);
            ++k;
        }
        return choice.best();
    }

    // Every chained use is the first unchained one of its group: either the group's choice
    // above or the earliest unchained use of the whole wire.
    void take(std::size_t use) {
        if (group_of_[use] != kNone) ++groups_[group_of_[use]].head;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    struct Keyed {
        StartKey key;
        std::size_t use;
    };
    struct Group {
        std::size_t head, end;  // unchained members are members_[head, end)
        bool in_space;
    };
    struct VertexGroups {
        std::size_t vertex;
        std::size_t first, live;  // live_[first, first + live) are its groups with members left
    };
    std::vector<std::size_t> members_;  // use indices, grouped, ascending within a group
    std::vector<Group> groups_;
    std::vector<std::size_t> live_;
    std::vector<VertexGroups> vertices_;  // ascending by vertex
    std::vector<std::size_t> group_of_;
    std::vector<Keyed> keyed_;
};

// How many unchained uses that do not return to their start vertex end at each vertex: while
// none is left, the chain cannot come back to that vertex.
class Arrivals {
public:
    void reset(const std::vector<EdgeUse>& uses) {
        std::vector<std::size_t>& ends = ends_;
        ends.clear();
        counts_.clear();
        ends.reserve(uses.size());
        for (const EdgeUse& u : uses) {
            if (leads_on(u)) ends.push_back(u.vertices->second);
        }
        std::sort(ends.begin(), ends.end());
        counts_.reserve(ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) {
            if (i == 0 || ends[i] != ends[i - 1]) counts_.push_back({ends[i], 0});
            ++counts_.back().second;
        }
    }
    bool any_left(std::size_t vertex) const {
        const auto at = find(vertex);
        return at != counts_.end() && at->first == vertex && at->second > 0;
    }
    void take(const EdgeUse& u) {
        if (!leads_on(u)) return;
        const auto at = find(u.vertices->second);
        if (at != counts_.end() && at->first == u.vertices->second && at->second > 0) --at->second;
    }

private:
    static bool leads_on(const EdgeUse& u) {
        return u.vertices && u.vertices->first != u.vertices->second;
    }
    std::vector<std::pair<std::size_t, std::size_t>>::iterator find(std::size_t vertex) {
        return std::lower_bound(counts_.begin(), counts_.end(), vertex,
                                [](const auto& c, std::size_t v) { return c.first < v; });
    }
    std::vector<std::pair<std::size_t, std::size_t>>::const_iterator find(
        std::size_t vertex) const {
        return std::lower_bound(counts_.begin(), counts_.end(), vertex,
                                [](const auto& c, std::size_t v) { return c.first < v; });
    }
    std::vector<std::pair<std::size_t, std::size_t>> counts_;  // (vertex, uses), by vertex
    std::vector<std::size_t> ends_;
};

// The chaining's lists, kept per thread from one wire to the next.
struct ChainScratch {
    StartIndex starts;
    Arrivals arrivals;
    std::vector<std::uint8_t> chained;
    std::vector<std::size_t> order;
    std::vector<EdgeUse> uses;
    std::vector<std::uint8_t> repeated;
    std::vector<std::array<std::size_t, 3>> keys;
};

// Marks the children of a wire past the second use of one edge at one location: a seam is
// used twice, and a third use can only run over what the first two covered. Without the mark
// a wire listing one edge thousands of times would be meshed use by use.
const std::vector<std::uint8_t>& repeated_uses(std::span<const ShapeRef> children,
                                               ChainScratch& scratch);

ChainScratch& chain_scratch();

void chain(const std::vector<EdgeUse>& uses, ChainScratch& scratch,
           std::vector<std::size_t>& order);

// Some files run a rim twice round through an edge they mark as collapsed to its vertex: in
// (u, v) the wire goes forward along a line on one edge and straight back over it, and further,
// on the next. The part run twice bounds nothing; kept, it would make one edge in space of two
// that lie over each other. The shorter of the two uses is dropped and the longer starts or ends
// where the shorter began, so the wire runs the line once. Only uses that return to one vertex
// are dropped, so no vertex of the wire changes.
void cancel_doubled_back_lines(const BrepDocument& document, std::vector<EdgeUse>& all,
                               std::vector<WireTrim>& trims, std::vector<std::size_t>& uses);

}  // namespace quillmont::brep_file::wires
