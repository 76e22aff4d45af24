// The edge uses of a wire linked into loop order, each use's start met with an arrival, and
// lines that run out and straight back cancelled.

#include "quillmont-brep-file/wire_chaining.hpp"

#include "quillmont-brep-file/wire_stages.hpp"

namespace quillmont::brep_file::wires {

double uv_distance(const Uv& a, const Uv& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

bool returns_to_start(const EdgeUse& use) {
    return use.vertices && use.vertices->first == use.vertices->second;
}

StartKey start_key(const EdgeUse& use) {
    StartKey k{use.vertices->first, {0, 0, 0}, returns_to_start(use), true, 0, 0};
    if (use.at) {
        k.at = {std::bit_cast<std::uint64_t>(use.at->first.x),
                std::bit_cast<std::uint64_t>(use.at->first.y),
                std::bit_cast<std::uint64_t>(use.at->first.z)};
    }
    if (use.on_surface) {
        k.in_space = false;
        k.u = std::bit_cast<std::uint64_t>(use.uv_start[0]);
        k.v = std::bit_cast<std::uint64_t>(use.uv_start[1]);
    }
    return k;
}

bool starts_elsewhere(const EdgeUse& use, const std::optional<Vec3>& end, double end_tolerance) {
    if (!end || !use.at) return false;
    const Vec3& p = use.at->first;
    // At the very point, finite, the distance is 0: within any tolerances that are not
    // negative (nor NaN).
    if (p == *end && std::isfinite(p.x + p.y + p.z) && end_tolerance + use.at_tolerance >= 0.0)
        return false;
    const double scale = 1.0 + std::fmax(length(p), length(*end));
    return !(distance(p, *end) <= 2.0 * (end_tolerance + use.at_tolerance) + 1e-9 * scale);
}

const std::vector<std::uint8_t>& repeated_uses(std::span<const ShapeRef> children,
                                               ChainScratch& scratch) {
    std::vector<std::uint8_t>& repeated = scratch.repeated;
    repeated.assign(children.size(), 0);
    if (children.size() < 3) return repeated;
    const auto key = [](const ShapeRef& ref) {
        return std::pair{ref.shape, ref.location ? *ref.location + 1 : 0};
    };
    // A short list is marked by counting the earlier uses of each child: no keys to sort.
    constexpr std::size_t kCounted = 16;
    if (children.size() <= kCounted) {
        for (std::size_t k = 2; k < children.size(); ++k) {
            int earlier = 0;
            for (std::size_t j = 0; j < k && earlier < 2; ++j)
                earlier += key(children[j]) == key(children[k]) ? 1 : 0;
            if (earlier == 2) repeated[k] = 1;
        }
        return repeated;
    }
    std::vector<std::array<std::size_t, 3>>& keys = scratch.keys;
    keys.clear();
    for (std::size_t k = 0; k < children.size(); ++k) {
        const ShapeRef& ref = children[k];
        keys.push_back({key(ref).first, key(ref).second, k});
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 2; k < keys.size(); ++k) {
        if (keys[k][0] == keys[k - 2][0] && keys[k][1] == keys[k - 2][1]) repeated[keys[k][2]] = 1;
    }
    if (keys.capacity() > 1024) std::vector<std::array<std::size_t, 3>>().swap(keys);
    return repeated;
}

ChainScratch& chain_scratch() {
    thread_local ChainScratch scratch;
    return scratch;
}

namespace {

// The choices of StartIndex and Arrivals for a short wire, found by scanning its unchained
// uses: no index to build and sort, and at a few uses the scans cost less than the look-ups.
// A use counts among the starts only as the earliest unchained one of its group (the uses of
// one StartKey), as there. Chained uses being the earliest unchained of
// their groups, a group's unchained uses are those after its last chained one, and a use is
// its group's earliest unchained one once the group's use before it is chained.
class ScannedStarts {
public:
    static constexpr std::size_t kMaxUses = 16;

    // At most kMaxUses uses.
    void reset(const std::vector<EdgeUse>& uses, const std::vector<std::uint8_t>& chained) {
        uses_ = &uses;
        chained_ = &chained;
        for (std::size_t i = 0; i < uses.size(); ++i) {
            before_[i] = kNone;
            if (!uses[i].vertices) continue;
            keys_[i] = start_key(uses[i]);
            for (std::size_t j = i; j-- > 0;) {
                if (uses[j].vertices && keys_[j] == keys_[i]) {
                    before_[i] = static_cast<std::uint8_t>(j);
                    break;
                }
            }
        }
    }

    std::optional<std::size_t> choose(std::size_t vertex, const std::optional<Uv>& uv,
                                      const std::optional<Vec3>& end, double end_tolerance,
                                      bool last_visit, const std::vector<EdgeUse>& uses) const {
        const auto here = [&](std::size_t use) {
            return !starts_elsewhere(uses[use], end, end_tolerance);
        };
        if (last_visit) {
            const auto returns_here = [&](std::size_t use) {
                return returns_to_start(uses[use]) && here(use);
            };
            if (auto found = choose_among(vertex, uv, returns_here)) return found;
        }
        if (auto found = choose_among(vertex, uv, here)) return found;
        return choose_among(vertex, uv, [](std::size_t) { return true; });
    }

    void take(std::size_t) const {}

private:
    template <typename Accept>
    std::optional<std::size_t> choose_among(std::size_t vertex, const std::optional<Uv>& uv,
                                            Accept accept) const {
        const std::vector<EdgeUse>& uses = *uses_;
        const std::vector<std::uint8_t>& chained = *chained_;
        StartChoice choice(uses, uv);
        for (std::size_t i = 0; i < uses.size(); ++i) {
            const EdgeUse& u = uses[i];
            if (chained[i] || !u.vertices || u.vertices->first != vertex) continue;
            const bool head = before_[i] == kNone || chained[before_[i]];
            if (head && accept(i)) choice.offer(i, !u.on_surface);
        }
        return choice.best();
    }

    static constexpr std::uint8_t kNone = 0xFF;
    const std::vector<EdgeUse>* uses_ = nullptr;
    const std::vector<std::uint8_t>* chained_ = nullptr;
    std::array<StartKey, kMaxUses> keys_;          // per use with vertices
    std::array<std::uint8_t, kMaxUses> before_{};  // per use: its group's use before it
};

class ScannedArrivals {
public:
    void reset(const std::vector<EdgeUse>& uses, const std::vector<std::uint8_t>& chained) {
        uses_ = &uses;
        chained_ = &chained;
    }
    bool any_left(std::size_t vertex) const {
        const std::vector<EdgeUse>& uses = *uses_;
        for (std::size_t i = 0; i < uses.size(); ++i) {
            const EdgeUse& u = uses[i];
            if (!(*chained_)[i] && u.vertices && !returns_to_start(u) &&
                u.vertices->second == vertex) {
                return true;
            }
        }
        return false;
    }
    void take(const EdgeUse&) const {}

private:
    const std::vector<EdgeUse>* uses_ = nullptr;
    const std::vector<std::uint8_t>* chained_ = nullptr;
};

// Chain order by shared vertices; among several candidates after a use with a parameter
// curve, the one starting nearest in (u, v) to where it ended. With no candidate the earliest
// unchained use follows. `order` gets the use at each chain position; the uses stay where they
// are, for moving one is dearer than indexing it.
template <typename Starts, typename Ends>
void chain_by(const std::vector<EdgeUse>& uses, Starts& starts, Ends& arrivals,
              std::vector<std::uint8_t>& chained, std::vector<std::size_t>& order) {
    order.clear();
    order.reserve(uses.size());
    std::size_t earliest = 0;  // no use before it is left
    // A plain flag and index: GCC 12 under ThreadSanitizer took an optional here for read
    // uninitialised.
    bool has_previous_end = false;
    std::size_t previous_end = 0;
    std::optional<Uv> previous_uv;
    std::optional<Vec3> previous_at;
    double previous_tolerance = 0.0;
    while (order.size() < uses.size()) {
        while (chained[earliest]) ++earliest;
        std::size_t pick = earliest;
        // The last use left is the only one a choice could give.
        if (has_previous_end && order.size() + 1 < uses.size()) {
            if (const auto candidate =
                    starts.choose(previous_end, previous_uv, previous_at, previous_tolerance,
                                  !arrivals.any_left(previous_end), uses)) {
                pick = *candidate;
            }
        }
        chained[pick] = 1;
        starts.take(pick);
        arrivals.take(uses[pick]);
        order.push_back(pick);
        const EdgeUse& chosen = uses[pick];
        if (chosen.vertices) {
            has_previous_end = true;
            previous_end = chosen.vertices->second;
            previous_at = chosen.at ? std::optional<Vec3>(chosen.at->second) : std::nullopt;
            previous_tolerance = chosen.at_tolerance;
            previous_uv = chosen.on_surface ? std::optional<Uv>(chosen.uv_end) : std::nullopt;
        } else {
            has_previous_end = false;
            previous_uv.reset();
            previous_at.reset();
        }
    }
}

}  // namespace

void chain(const std::vector<EdgeUse>& uses, ChainScratch& scratch,
           std::vector<std::size_t>& order) {
    if (uses.size() == 1) {
        order.assign(1, 0);
        return;
    }
    std::vector<std::uint8_t>& chained = scratch.chained;
    chained.assign(uses.size(), 0);
    if (uses.size() <= ScannedStarts::kMaxUses) {
        ScannedStarts starts;
        ScannedArrivals arrivals;
        starts.reset(uses, chained);
        arrivals.reset(uses, chained);
        chain_by(uses, starts, arrivals, chained, order);
        return;
    }
    scratch.starts.reset(uses);
    scratch.arrivals.reset(uses);
    chain_by(uses, scratch.starts, scratch.arrivals, chained, order);
}

namespace {

// A trim whose own parameter curve is a line, and that line's ends in the direction of the
// edge.
Curve::Line* line_pcurve(WireTrim& trim) {
    if (trim.shared_pcurve != nullptr || !trim.pcurve) return nullptr;
    return std::get_if<Curve::Line>(&trim.pcurve->kind);
}

}  // namespace

void cancel_doubled_back_lines(const BrepDocument& document, std::vector<EdgeUse>& all,
                               std::vector<WireTrim>& trims, std::vector<std::size_t>& uses) {
    const auto marked = [&](const EdgeUse& u) {
        return u.edge < document.shapes.size() && document.shapes[u.edge].degenerated;
    };
    std::size_t i = 0;
    while (uses.size() >= 3 && i < uses.size()) {
        const std::size_t j = (i + 1) % uses.size();
        EdgeUse& a = all[uses[i]];
        EdgeUse& b = all[uses[j]];
        Curve::Line* la = line_pcurve(trims[uses[i]]);
        Curve::Line* lb = line_pcurve(trims[uses[j]]);
        if (la == nullptr || lb == nullptr || !(marked(a) || marked(b)) || !returns_to_start(a) ||
            !returns_to_start(b) || a.vertices->second != b.vertices->first) {
            ++i;
            continue;
        }
        const Uv a0 = a.uv_start, a1 = a.uv_end, b0 = b.uv_start, b1 = b.uv_end;
        const double reach = std::fmax(std::fmax(std::fabs(a0[0]), std::fabs(a0[1])),
                                       std::fmax(std::fabs(b1[0]), std::fabs(b1[1])));
        const double tol = 1e-9 * (1.0 + reach);
        const double len_a = uv_distance(a0, a1);
        const double len_b = uv_distance(b0, b1);
        // Opposite directions meeting at a1 = b0: on one line, the second running back.
        const auto back = [&] {
            const double dot =
                (a1[0] - a0[0]) * (b1[0] - b0[0]) + (a1[1] - a0[1]) * (b1[1] - b0[1]);
            return dot < (-1.0 + 1e-12) * len_a * len_b;
        };
        if (!(len_a > tol && len_b > tol && uv_distance(a1, b0) <= tol && back())) {
            ++i;
            continue;
        }
        if (len_a < len_b) {
            Vec3& start = b.reversed ? lb->end : lb->start;
            start.x = a0[0];
            start.y = a0[1];
            b.uv_start = a0;
            uses.erase(uses.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (len_b < len_a) {
            Vec3& end = a.reversed ? la->start : la->end;
            end.x = b1[0];
            end.y = b1[1];
            a.uv_end = b1;
            uses.erase(uses.begin() + static_cast<std::ptrdiff_t>(j));
            if (j < i) --i;
        } else {
            ++i;  // equal runs cancel to nothing: left as the file has them
        }
    }
}

}  // namespace quillmont::brep_file::wires
