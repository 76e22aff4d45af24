#include "quillmont-brep-file/body_conversion.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-brep-file/shape_tree.hpp"
#include "quillmont-brep-file/wire_conversion.hpp"
#include "quillmont-brep/geometry_transform.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::brep_file {

namespace {

// A shape under one placement: reached again under the same placement it is the same
// instance (a face shared by two shells of a solid), under another a further one.
struct InstanceKey {
    std::size_t shape;
    std::array<std::uint64_t, 12> placement;  // bit patterns of the twelve numbers
    friend bool operator==(const InstanceKey&, const InstanceKey&) = default;
};

struct InstanceHash {
    std::size_t operator()(const InstanceKey& key) const {
        std::array<std::int64_t, 13> words;
        words[0] = static_cast<std::int64_t>(key.shape);
        for (std::size_t i = 0; i < 12; ++i)
            words[i + 1] = static_cast<std::int64_t>(key.placement[i]);
        return detail::hash_words(words);
    }
};

InstanceKey instance_key(std::size_t shape, const Transform& t) {
    const double values[12] = {t.x.x, t.x.y, t.x.z, t.y.x,      t.y.y,      t.y.z,
                               t.z.x, t.z.y, t.z.z, t.origin.x, t.origin.y, t.origin.z};
    InstanceKey key{shape, {}};
    for (std::size_t i = 0; i < 12; ++i) key.placement[i] = std::bit_cast<std::uint64_t>(values[i]);
    return key;
}

// The last few answers of a lookup by record and placement. A placement of finite numbers is
// within the tolerance of itself, so asked again with the same bits the record's list gives
// the answer it gave (or the entry it then added) once more: the lists need not be searched.
// Placements with an infinity or a NaN match nothing and are not kept.
template <typename V>
class RecentAnswers {
public:
    void clear() {
        count_ = 0;
        next_ = 0;
    }
    const V* find(std::size_t record, const Transform& placement) const {
        for (std::size_t i = 0; i < count_; ++i) {
            const Answer& a = answers_[i];
            if (a.record == record && same_bits(a.placement, placement)) return &a.value;
        }
        return nullptr;
    }
    void keep(std::size_t record, const Transform& placement, const V& value) {
        // Finite numbers whose sum overflows are rare enough to be searched for each time.
        if (!sum_is_finite(placement)) return;
        answers_[next_] = {record, placement, value};
        next_ = next_ + 1 == kKept ? 0 : next_ + 1;
        if (count_ < kKept) ++count_;
    }

private:
    static constexpr std::size_t kKept = 4;
    struct Answer {
        std::size_t record;
        Transform placement;
        V value;
    };
    std::array<Answer, kKept> answers_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

// Short lists per record, each in the order its entries came, all in one flat array under one
// id table: the thousands of edges and vertices of a body cost a few allocations, not two
// each.
template <typename T>
class RecordLists {
public:
    static constexpr std::uint32_t kNone = detail::IdTable::kNone;

    // Room for about `expected` records of one entry each.
    explicit RecordLists(std::size_t expected = 0) { reset(expected); }

    // No lists again, with that room; storage already held is kept.
    void reset(std::size_t expected) {
        lists_.clear();
        entries_.clear();
        lists_.reserve(expected);
        entries_.reserve(expected);
        expected_ = expected;
        indexed_ = false;
    }
    // Entries and id slots held.
    std::size_t capacity() const {
        return std::max(entries_.capacity(), lists_.capacity()) + ids_.capacity();
    }

    // The list of the record, made empty when the record had none.
    std::uint32_t list(std::size_t record) {
        if (!indexed_) {
            // A few records are found by comparing with each; the id table takes over past
            // them.
            for (std::size_t i = 0; i < lists_.size(); ++i) {
                if (lists_[i].record == record) return static_cast<std::uint32_t>(i);
            }
            const auto id = static_cast<std::uint32_t>(lists_.size());
            lists_.push_back({record, kNone, kNone, 0});
            if (lists_.size() > kScanned) {
                ids_.clear(std::max(expected_, lists_.size()));
                for (std::size_t i = 0; i < lists_.size(); ++i)
                    ids_.insert(detail::hash_word(lists_[i].record), i);
                indexed_ = true;
            }
            return id;
        }
        const std::uint64_t hash = detail::hash_word(record);
        std::uint32_t id = ids_.find(hash, [&](std::uint32_t i) { return lists_[i].record == record; });
        if (id == kNone) {
            id = static_cast<std::uint32_t>(lists_.size());
            lists_.push_back({record, kNone, kNone, 0});
            ids_.insert(hash, id);
        }
        return id;
    }
    std::size_t size(std::uint32_t list) const { return lists_[list].size; }
    // The first entry of the list for which `match` holds, or none.
    template <typename Match>
    const T* find(std::uint32_t list, Match match) const {
        for (std::uint32_t e = lists_[list].head; e != kNone; e = entries_[e].next) {
            if (match(entries_[e].value)) return &entries_[e].value;
        }
        return nullptr;
    }
    void append(std::uint32_t list, T value) {
        const auto e = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back({std::move(value), kNone});
        List& l = lists_[list];
        if (l.tail == kNone)
            l.head = e;
        else
            entries_[l.tail].next = e;
        l.tail = e;
        ++l.size;
    }

private:
    struct List {
        std::size_t record;
        std::uint32_t head, tail, size;
    };
    struct Entry {
        T value;
        std::uint32_t next;
    };
    static constexpr std::size_t kScanned = 8;
    std::vector<List> lists_;
    std::vector<Entry> entries_;
    detail::IdTable ids_;  // over the lists' records once past kScanned of them
    std::size_t expected_ = 0;
    bool indexed_ = false;
};

struct TraversalEntry {
    Transform placement;
    std::size_t shape;
    bool reversed;
    bool exact;  // the placement composes exactly
};

// The least and greatest parameter that the trims of a face reach in u and in v, from 17
// samples per trim, or on a B-spline parameter curve 8 per knot span it runs over (a narrow
// excursion inside one long trim falls between 17 samples) while the face's samples stay
// within a budget; none without parameter curves.
struct TrimSpans {
    std::pair<double, double> u;
    std::pair<double, double> v;
};

std::optional<TrimSpans> trim_spans(const std::vector<WireLoop>& loops) {
    TrimSpans s{};
    bool any = false;
    const auto take = [&](const Curve& pcurve, double t) {
        const Vec3 p = curve_point(pcurve, t);
        s.u = any ? std::pair{min_num(s.u.first, p.x), max_num(s.u.second, p.x)}
                  : std::pair{p.x, p.x};
        s.v = any ? std::pair{min_num(s.v.first, p.y), max_num(s.v.second, p.y)}
                  : std::pair{p.y, p.y};
        any = true;
    };
    constexpr std::size_t kPerSpan = 8;
    constexpr std::size_t kMostSpans = 512;  // samples stay within a few thousand per trim
    std::size_t budget = std::size_t{1} << 18;
    for (const WireLoop& loop : loops) {
        for_each_chained(loop, [&](const WireTrim& trim) {
            const Curve* pcurve = trim.parameter_curve();
            if (pcurve == nullptr) return;
            const double lo = min_num(trim.t0, trim.t1), hi = max_num(trim.t0, trim.t1);
            std::vector<double> breaks{lo};
            if (const auto* n = std::get_if<Curve::Nurbs>(&pcurve->kind)) {
                for (const double k : n->curve.knots) {
                    if (!(k < hi) || breaks.size() >= kMostSpans) break;
                    if (k > breaks.back()) breaks.push_back(k);
                }
            }
            breaks.push_back(hi);
            if (breaks.size() * kPerSpan > budget) breaks = {lo, hi};
            const std::size_t per = breaks.size() == 2 ? 16 : kPerSpan;
            budget -= std::min(budget, breaks.size() * per);
            for (std::size_t b = 0; b + 1 < breaks.size(); ++b) {
                const double step = (breaks[b + 1] - breaks[b]) / static_cast<double>(per);
                for (std::size_t k = 0; k < per; ++k)
                    take(*pcurve, breaks[b] + step * static_cast<double>(k));
            }
            take(*pcurve, hi);
        });
    }
    if (!any) return std::nullopt;
    return s;
}

// The least and greatest u and v over a parameter curve, bounded by its control points: a
// B-spline with increasing knots and positive weights, and a line between its ends, stay
// within them. A coordinate is not `bounded` where that bound does not hold or rounding could
// matter.
struct HullSpans {
    std::array<bool, 2> bounded{false, false};  // u, v
    std::array<std::pair<double, double>, 2> span{};
};

HullSpans hull_spans(const WireTrim& trim) {
    constexpr double kLargest = 1e6;  // evaluation rounding stays far below the checks' slack
    HullSpans out;
    const auto span_of = [&out](std::span<const Vec3> points) {
        for (const int axis : {0, 1}) {
            if (points.empty()) continue;
            const auto coordinate = [axis](const Vec3& p) { return axis == 1 ? p.y : p.x; };
            double lo = coordinate(points.front());
            double hi = lo;
            bool bounded = true;
            for (const Vec3& p : points) {
                const double c = coordinate(p);
                if (!(std::fabs(c) <= kLargest)) {
                    bounded = false;
                    break;
                }
                lo = std::fmin(lo, c);
                hi = std::fmax(hi, c);
            }
            out.bounded[axis] = bounded;
            out.span[axis] = {lo, hi};
        }
    };
    const Curve& c = *trim.parameter_curve();
    if (const auto* line = std::get_if<Curve::Line>(&c.kind)) {
        if (!(trim.t0 >= 0.0 && trim.t0 <= 1.0 && trim.t1 >= 0.0 && trim.t1 <= 1.0)) return out;
        const std::array<Vec3, 2> ends{line->start, line->end};
        span_of(ends);
        return out;
    }
    const auto* nurbs = std::get_if<Curve::Nurbs>(&c.kind);
    if (nurbs == nullptr || !nurbs_curve_is_valid(nurbs->curve)) return out;
    const NurbsCurve& n = nurbs->curve;
    for (std::size_t i = 0; i < n.knots.size(); ++i) {
        if (!std::isfinite(n.knots[i]) || (i > 0 && !(n.knots[i - 1] <= n.knots[i]))) return out;
    }
    for (const double w : n.weights) {
        if (!(w >= 1.0 / kLargest && w <= kLargest)) return out;
    }
    if (!std::isfinite(trim.t0) || !std::isfinite(trim.t1)) return out;
    span_of(n.poles);
    return out;
}

// The spans of one face's trims, sampled once on first use by the checks that need them.
class FaceSpans {
public:
    explicit FaceSpans(const std::vector<WireLoop>& loops) : loops_(loops) {}
    std::optional<std::pair<double, double>> along(bool along_v) {
        if (!made_) {
            spans_ = trim_spans(loops_);
            made_ = true;
        }
        if (!spans_) return std::nullopt;
        return along_v ? spans_->v : spans_->u;
    }
    // Whether the trims reach below lo − slack or above hi + slack; none without parameter
    // curves. The control points of the curves answer it without sampling when they lie
    // within half the slack.
    std::optional<bool> outside(bool along_v, double lo, double hi, double slack) {
        if (!made_) {
            if (!hulls_made_) make_hulls();
            if (!any_pcurve_) return std::nullopt;
            // Half the slack for the control points, the other half far above the rounding
            // of an evaluation within them.
            const double half = 0.5 * slack;
            const int axis = along_v ? 1 : 0;
            const bool inside =
                bounded_[axis] && hull_[axis].first >= lo - half && hull_[axis].second <= hi + half;
            if (inside && slack >= 1e-6) return false;
        }
        const auto span = along(along_v);
        if (!span) return std::nullopt;
        return span->first < lo - slack || span->second > hi + slack;
    }

private:
    // The control points' reach over every trim, for both coordinates at once: each trim's
    // checks are made once for the two.
    void make_hulls() {
        hulls_made_ = true;
        for (const WireLoop& loop : loops_) {
            for (const WireTrim& trim : loop.trims) {
                if (trim.parameter_curve() == nullptr) continue;
                const HullSpans h = hull_spans(trim);
                for (const int axis : {0, 1}) {
                    if (!h.bounded[axis]) {
                        bounded_[axis] = false;
                    } else if (!any_pcurve_) {
                        hull_[axis] = h.span[axis];
                    } else {
                        hull_[axis] = {std::fmin(hull_[axis].first, h.span[axis].first),
                                       std::fmax(hull_[axis].second, h.span[axis].second)};
                    }
                }
                any_pcurve_ = true;
            }
        }
    }

    const std::vector<WireLoop>& loops_;
    std::optional<TrimSpans> spans_;
    bool made_ = false;
    bool hulls_made_ = false;
    bool any_pcurve_ = false;
    std::array<bool, 2> bounded_{true, true};
    std::array<std::pair<double, double>, 2> hull_{};
};

// A surface of revolution of a line keeps only the span of the profile that its trims reach;
// one of a circle or an ellipse (a periodic profile) widens its profile range to cover that
// span when the face runs past the stored period, so the surface is defined where the face is.
void fit_revolution_domain(Surface::Revolution& revolution, FaceSpans& spans) {
    const auto span = spans.along(revolution.swapped == 0);
    if (!span) return;
    // Plain copies, not structured bindings: the lambda below captures them.
    const double m0 = span->first, m1 = span->second;
    const double r0 = revolution.profile_params.first, r1 = revolution.profile_params.second;
    if (auto* line = std::get_if<Curve::Line>(&revolution.profile.kind)) {
        if (m0 >= m1 || r0 == r1) return;
        const Vec3 start = line->start;
        const Vec3 direction = line->end - line->start;
        const double s0 = (m0 - r0) / (r1 - r0);
        const double s1 = (m1 - r0) / (r1 - r0);
        *line = Curve::Line{start + direction * s0, start + direction * s1};
        revolution.profile_params = {m0, m1};
        return;
    }
    auto widen = [&](double& t0, double& t1) {
        // The profile's own parameter is the surface's only while the two ranges agree.
        if (!(t0 == r0 && t1 == r1 && r0 < r1)) return;
        const double slack = 1e-9 * (1.0 + std::fabs(r0) + std::fabs(r1));
        if (m0 >= r0 - slack && m1 <= r1 + slack) return;
        t0 = min_num(r0, m0);
        t1 = max_num(r1, m1);
        revolution.profile_params = {t0, t1};
    };
    if (auto* circle = std::get_if<Curve::Circle>(&revolution.profile.kind)) {
        widen(circle->t0, circle->t1);
    } else if (auto* ellipse = std::get_if<Curve::Ellipse>(&revolution.profile.kind)) {
        widen(ellipse->t0, ellipse->t1);
    }
}

// Whether the face's trims run past the knot range of its B-spline surface (or of the
// B-spline curve that an extrusion sweeps or a revolution turns), where this geometry holds
// the surface at its edge instead of continuing it.
bool beyond_knot_range(const Surface& surface, FaceSpans& spans) {
    bool check_u = false, check_v = false;
    if (std::holds_alternative<Surface::Nurbs>(surface.kind)) {
        check_u = check_v = true;
    } else if (const auto* e = std::get_if<Surface::Extrusion>(&surface.kind)) {
        check_u = std::holds_alternative<Curve::Nurbs>(e->curve.kind);
    } else if (const auto* r = std::get_if<Surface::Revolution>(&surface.kind)) {
        const bool nurbs = std::holds_alternative<Curve::Nurbs>(r->profile.kind);
        (r->swapped != 0 ? check_u : check_v) = nurbs;
    }
    if (!check_u && !check_v) return false;
    const SurfaceDomain domain = surface_domain(surface);
    for (const bool along_v : {false, true}) {
        if (!(along_v ? check_v : check_u)) continue;
        const double lo = along_v ? min_num(domain.v0, domain.v1) : min_num(domain.u0, domain.u1);
        const double hi = along_v ? max_num(domain.v0, domain.v1) : max_num(domain.u0, domain.u1);
        const double slack = 1e-6 * (1.0 + hi - lo);
        const auto out = spans.outside(along_v, lo, hi, slack);
        if (!out) return false;
        if (*out) return true;
    }
    return false;
}

// One end of a pole sequence continued by the polynomial of its end span: rows of `count`
// homogeneous poles (x·w, y·w, z·w, w) each, `stride` apart within a row and `row_stride` from
// row to row, over `knots` of degree `p`, the end clamped (p + 1 equal knots). The end knot
// moves to `to` and every row gains p poles, the blossom values of its end span at (end^(p−j),
// to^j): within the old range the rows are unchanged, beyond it they follow the end span.
struct HomogeneousRows {
    std::vector<std::array<double, 4>> poles;  // row after row
    std::size_t rows = 0;
    std::size_t count = 0;  // per row
};

std::optional<std::vector<double>> continued_knots(const std::vector<double>& knots, std::size_t p,
                                                   std::size_t count, bool at_end, double to) {
    if (p == 0 || knots.size() != count + p + 1 || count < p + 1) return std::nullopt;
    const double end = at_end ? knots[count] : knots[p];
    for (std::size_t i = 0; i <= p; ++i) {
        if (knots[at_end ? count + i : i] != end) return std::nullopt;  // not clamped
    }
    const double inner = at_end ? knots[count - 1] : knots[p + 1];
    if (!(at_end ? inner < end && to > end : inner > end && to < end)) return std::nullopt;
    std::vector<double> out;
    out.reserve(knots.size() + p);
    if (!at_end) out.assign(p + 1, to);
    if (at_end) {
        out.insert(out.end(), knots.begin(), knots.end() - 1);
        out.insert(out.end(), p + 1, to);
    } else {
        out.insert(out.end(), knots.begin() + 1, knots.end());
    }
    return out;
}

HomogeneousRows continued_rows(const HomogeneousRows& in, const std::vector<double>& knots,
                               std::size_t p, bool at_end, double to) {
    const std::size_t n = in.count;
    const double end = at_end ? knots[n] : knots[p];
    // The span next to the end and its poles k − p … k.
    const std::size_t k = at_end ? n - 1 : p;
    HomogeneousRows out;
    out.rows = in.rows;
    out.count = n + p;
    out.poles.reserve(out.rows * out.count);
    std::vector<std::array<double, 4>> d(p + 1);
    std::vector<std::array<double, 4>> added(p);
    for (std::size_t r = 0; r < in.rows; ++r) {
        const std::array<double, 4>* row = in.poles.data() + r * n;
        for (std::size_t j = 1; j <= p; ++j) {
            for (std::size_t i = 0; i <= p; ++i) d[i] = row[k - p + i];
            // Level l of de Boor's triangle at x_l: `to` for the first j levels, the end after.
            for (std::size_t l = 1; l <= p; ++l) {
                const double x = l <= j ? to : end;
                for (std::size_t i = p; i >= l; --i) {
                    const std::size_t g = k - p + i;  // the pole's index in the row
                    const double a = (x - knots[g]) / (knots[g + p + 1 - l] - knots[g]);
                    for (int c = 0; c < 4; ++c) d[i][c] = (1.0 - a) * d[i - 1][c] + a * d[i][c];
                }
            }
            added[j - 1] = d[p];
        }
        if (at_end) {
            out.poles.insert(out.poles.end(), row, row + n);
            out.poles.insert(out.poles.end(), added.begin(), added.end());
        } else {
            out.poles.insert(out.poles.end(), added.rbegin(), added.rend());
            out.poles.insert(out.poles.end(), row, row + n);
        }
    }
    return out;
}

// The surface continued past the clamped ends of its knots that the face's trims run beyond,
// each by the polynomial of its end span, as a reader that evaluates a B-spline past its knots
// finds it: the trims then lie on the surface where its edges were drawn. False, the surface
// unchanged, where an end the trims pass is not clamped or a continued weight is not positive.
bool continue_past_knots(Surface& surface, FaceSpans& spans) {
    auto* nurbs = std::get_if<Surface::Nurbs>(&surface.kind);
    if (nurbs == nullptr || !nurbs_surface_is_valid(nurbs->surface)) return false;
    NurbsSurface s = nurbs->surface;
    bool changed = false;
    for (const bool along_v : {false, true}) {
        const auto reach = spans.along(along_v);
        if (!reach) return false;
        for (const bool at_end : {false, true}) {
            std::vector<double>& knots = along_v ? s.knots_v : s.knots_u;
            const std::size_t p = along_v ? s.degree_v : s.degree_u;
            const std::size_t n = along_v ? s.count_v : s.count_u;
            const double lo = knots[p], hi = knots[n];
            const double slack = 1e-6 * (1.0 + hi - lo);
            const double past = at_end ? reach->second - hi : lo - reach->first;
            if (!(past > slack)) continue;
            // A polynomial carried far past its span says little, and the work grows with the
            // cube of the degree: beyond the format's degrees or the range's own length the
            // face is held at the edge.
            if (p > kMaxNurbsDegree || !(past <= hi - lo)) return false;
            // A little farther than the samples of the trims found them.
            const double to = at_end ? hi + past * 1.25 + slack : lo - past * 1.25 - slack;
            auto moved = continued_knots(knots, p, n, at_end, to);
            if (!moved) return false;
            // Rows along the direction continued: for u, pole (i, j) is i·count_v + j.
            HomogeneousRows rows;
            rows.rows = along_v ? s.count_u : s.count_v;
            rows.count = n;
            rows.poles.resize(rows.rows * n);
            for (std::size_t r = 0; r < rows.rows; ++r) {
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t at = along_v ? r * s.count_v + i : i * s.count_v + r;
                    const Vec3& q = s.poles[at];
                    const double w = s.weights[at];
                    rows.poles[r * n + i] = {q.x * w, q.y * w, q.z * w, w};
                }
            }
            const HomogeneousRows grown = continued_rows(rows, knots, p, at_end, to);
            const std::size_t cu = along_v ? s.count_u : n + p;
            const std::size_t cv = along_v ? n + p : s.count_v;
            std::vector<Vec3> poles(cu * cv);
            std::vector<double> weights(cu * cv);
            for (std::size_t r = 0; r < grown.rows; ++r) {
                for (std::size_t i = 0; i < grown.count; ++i) {
                    const std::array<double, 4>& h = grown.poles[r * grown.count + i];
                    if (!(h[3] > 0.0) || !std::isfinite(h[3])) return false;
                    const std::size_t at = along_v ? r * cv + i : i * cv + r;
                    poles[at] = Vec3{h[0] / h[3], h[1] / h[3], h[2] / h[3]};
                    if (!is_finite(poles[at])) return false;
                    weights[at] = h[3];
                }
            }
            s.poles = std::move(poles);
            s.weights = std::move(weights);
            knots = std::move(*moved);
            (along_v ? s.count_v : s.count_u) = along_v ? cv : cu;
            changed = true;
        }
    }
    if (!changed || !nurbs_surface_is_valid(s)) return false;
    nurbs->surface = std::move(s);
    return true;
}

// A face converted once in its own frame; each placed use of it is a placed copy.
struct FaceTemplate {
    bool usable = false;
    Surface surface;
    bool mirrored = false;
    bool flipped = false;  // its location mirrors: the normal turns against the placed one
    std::vector<WireLoop> loops;
    NameList skipped;  // what its conversion left out
};

// Bounded surfaces: a face on one without wires is the whole surface.
bool surface_is_bounded(const Surface& surface) {
    return std::visit(
        [](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            return std::is_same_v<S, Surface::Sphere> || std::is_same_v<S, Surface::Torus> ||
                   std::is_same_v<S, Surface::Nurbs> || std::is_same_v<S, Surface::Revolution>;
        },
        surface.kind);
}

// Into `out`, a fresh template in its list: a template is dear to move.
void convert_face(const BrepDocument& document, std::size_t face_index, PcurveTable* pcurves,
                  FaceTemplate& out) {
    const BrepShape& face = document.shapes[face_index];
    if (!face.surface || *face.surface >= document.surfaces.size()) return;
    auto conversion = convert_surface_record(document.surfaces[*face.surface], out.skipped);
    if (!conversion) return;

    FaceContext context;
    context.pcurves = pcurves;
    context.surface_index = *face.surface;
    context.surface_placement = reference_location(document, face.location);
    // Naming no location, the face places its surface by the identity's own numbers.
    context.surface_at_identity = !names_location(document, face.location);
    // Converted and placed straight into the template, which the wires see it in.
    if (context.surface_at_identity || is_identity_transform(context.surface_placement)) {
        out.surface = std::move(conversion->surface);
    } else {
        // Every kind is placed, B-spline and swept surfaces included, keeping its parameters,
        // so the face's parameter curves stay valid.
        const Transform& t = context.surface_placement;
        auto moved = transform_surface(std::move(conversion->surface), t, transform_mirrors(t));
        if (!moved) {
            push_name_once(out.skipped, moved.error());
            return;
        }
        out.surface = std::move(moved->surface);
        out.flipped = moved->flipped;
    }
    context.surface = &out.surface;
    context.mirrored = conversion->mirrored;
    context.map = {conversion->u_scale,
                   conversion->mirrored ? -conversion->v_scale : conversion->v_scale,
                   conversion->u_offset};
    context.map_is_identity =
        context.map.u_scale == 1.0 && context.map.v_scale == 1.0 && context.map.u_offset == 0.0;

    std::size_t position = 0;
    const auto convert_wires = [&] {
        position = 0;
        for (const ShapeRef& ref : face.children) {
            if (ref.shape >= document.shapes.size() ||
                document.shapes[ref.shape].kind != ShapeKind::Wire) {
                continue;
            }
            auto loop = convert_wire(document, out.skipped, context, ref.shape,
                                     ref.orientation == Orientation::Reversed,
                                     reference_location(document, ref.location), position == 0);
            ++position;
            if (loop) out.loops.push_back(std::move(*loop));
        }
    };
    const NameList skipped_before = out.skipped;
    convert_wires();
    if (out.loops.empty()) {
        // Wires that give no loop drop the face; no wires at all is the whole surface, which
        // only a bounded surface has.
        if (position > 0) return;
        if (!surface_is_bounded(out.surface)) {
            push_name_once(out.skipped, "a face without wires on an unbounded surface");
            return;
        }
    }
    std::optional<FaceSpans> spans(std::in_place, out.loops);
    if (auto* revolution = std::get_if<Surface::Revolution>(&out.surface.kind)) {
        fit_revolution_domain(*revolution, *spans);
    }
    if (beyond_knot_range(out.surface, *spans)) {
        if (continue_past_knots(out.surface, *spans)) {
            // The wires are taken again on the continued surface: where a parameter curve
            // left it, their checks against the surface found the edge held at its border.
            spans.reset();
            out.loops.clear();
            out.skipped = skipped_before;
            convert_wires();
            if (out.loops.empty()) return;
        } else {
            push_name_once(
                out.skipped,
                "a B-spline face beyond its surface's knot range, held at the range's edge");
        }
    }
    out.mirrored = context.mirrored;
    out.usable = true;
}

// Edge keys of one body: one per edge record and placement, so the same edge placed twice is
// two edges while the faces meeting at one placed edge share its key. Placements that differ
// only by rounding (a product of locations that cancel) are one: each edge keeps its few
// placements in a list, and only an edge placed very often is keyed by exact bit patterns, so
// the work stays linear.
class EdgeKeys {
public:
    // No keys again, with room for about `expected` edges.
    void reset(std::size_t expected) {
        listed_.reset(expected);
        if (!exact_.empty()) decltype(exact_)().swap(exact_);
        next_ = 0;
    }
    std::size_t capacity() const { return listed_.capacity(); }

    std::uint64_t key(std::size_t edge, const Transform& placement) {
        constexpr std::size_t kListed = 16;
        const std::uint32_t listed = listed_.list(edge);
        if (const auto* found = listed_.find(listed, [&](const Placed& e) {
                return same_placement(e.first, placement);
            })) {
            return found->second;
        }
        if (listed_.size(listed) < kListed) {
            listed_.append(listed, {placement, next_});
            return next_++;
        }
        auto [it, added] = exact_.try_emplace(instance_key(edge, placement), next_);
        if (added) ++next_;
        return it->second;
    }

private:
    using Placed = std::pair<Transform, std::uint64_t>;
    RecordLists<Placed> listed_;
    std::unordered_map<InstanceKey, std::uint64_t, InstanceHash> exact_;
    std::uint64_t next_ = 0;
};

// The instances one collection has expanded: most bodies have a few, kept in a plain list
// that is searched whole (no allocation per instance); past that they are hashed.
class InstanceSet {
public:
    // Whether the instance was new. A listed one is compared by its shape first, and its key
    // is written only when it is added (its placement's bits are the Transform's own bytes).
    bool insert(std::size_t shape, const Transform& placement) {
        static_assert(sizeof(InstanceKey::placement) == sizeof(Transform));
        if (hashed_.empty()) {
            for (std::size_t i = 0; i < listed_count_; ++i) {
                const InstanceKey& k = listed_[i];
                if (k.shape == shape &&
                    std::memcmp(k.placement.data(), &placement, sizeof(Transform)) == 0)
                    return false;
            }
            if (listed_count_ < kListed) {
                InstanceKey& k = listed_[listed_count_++];
                k.shape = shape;
                std::memcpy(k.placement.data(), &placement, sizeof(Transform));
                return true;
            }
            const auto listed = listed_.begin() + static_cast<std::ptrdiff_t>(listed_count_);
            hashed_.insert(listed_.begin(), listed);
            listed_count_ = 0;
        }
        return hashed_.insert(instance_key(shape, placement)).second;
    }
    std::size_t size() const { return hashed_.empty() ? listed_count_ : hashed_.size(); }
    template <typename F>
    void for_each(F f) const {
        for (std::size_t i = 0; i < listed_count_; ++i) f(listed_[i]);
        for (const InstanceKey& key : hashed_) f(key);
    }

private:
    static constexpr std::size_t kListed = 16;
    // In place: a small body's instances cost no allocation.
    std::array<InstanceKey, kListed> listed_;
    std::size_t listed_count_ = 0;
    std::unordered_set<InstanceKey, InstanceHash> hashed_;
};

}  // namespace

namespace {

// collect_faces into `faces`, with `stack` for its traversal (both emptied first).
void collect_faces_into(const BrepDocument& document, std::size_t shape, bool* budget_exceeded,
                        bool reversed, std::size_t max_faces, std::vector<PlacedFace>& faces,
                        std::vector<TraversalEntry>& stack) {
    faces.clear();
    stack.clear();
    InstanceSet instances;
    // The shapes expanded so far, wanted only past the instance budget and then made from the
    // instances: a body of a few faces does not clear a flag per record of the file.
    std::vector<bool> reached;
    if (budget_exceeded != nullptr) *budget_exceeded = false;
    // Room for a small body's shapes and faces, which would otherwise grow one at a time.
    faces.reserve(8);
    stack.reserve(16);
    stack.push_back({Transform::identity(), shape, reversed, true});
    while (!stack.empty()) {
        if (faces.size() >= max_faces) {
            if (budget_exceeded != nullptr) *budget_exceeded = true;
            break;
        }
        const TraversalEntry entry = stack.back();
        stack.pop_back();
        if (entry.shape >= document.shapes.size()) continue;
        if (instances.size() < kMaxShapeInstances) {
            if (!instances.insert(entry.shape, entry.placement)) continue;
        } else {
            if (reached.empty()) {
                reached.assign(document.shapes.size(), false);
                instances.for_each(
                    [&reached](const InstanceKey& key) { reached[key.shape] = true; });
            }
            if (reached[entry.shape]) {
                // Past the budget only shapes not met at all are expanded.
                if (budget_exceeded != nullptr) *budget_exceeded = true;
                continue;
            }
            reached[entry.shape] = true;
        }
        const BrepShape& s = document.shapes[entry.shape];
        if (s.kind == ShapeKind::Face) {
            faces.push_back({entry.placement, entry.shape, entry.reversed});
            continue;
        }
        for (const ShapeRef& ref : s.children) {
            const bool direct = entry.exact && !names_location(document, ref.location);
            stack.push_back(
                {place_by_reference(document, entry.placement, entry.exact, ref.location),
                 ref.shape, entry.reversed != (ref.orientation == Orientation::Reversed), direct});
        }
    }
}

// The lists that one body's conversion works in, kept per thread from one body to the next:
// a file of thousands of small bodies would otherwise pay a dozen allocations per body for
// them. Emptied before each use; what a large body made them hold is let go after it.
struct BodyScratch {
    std::vector<PlacedFace> collected;
    std::vector<TraversalEntry> stack;
    std::vector<FaceTemplate> templates;
    std::vector<std::size_t> template_faces;  // the face record of each template
    detail::IdTable template_ids;
    std::vector<std::uint8_t> last_use_at;
    std::vector<std::pair<std::size_t, std::size_t>> by_face;  // (face, position)
    EdgeKeys keys;
    RecordLists<std::pair<Transform, Vec3>> vertex_points;
    RecentAnswers<Vec3> recent_points;
    RecordLists<std::pair<Transform, std::uint64_t>> polyline_curves;  // (placement, space curve)
    bool busy = false;

    bool large() const {
        constexpr std::size_t kKept = 4096;
        return collected.capacity() > kKept || stack.capacity() > kKept ||
               templates.capacity() > kKept || template_ids.capacity() > 2 * kKept ||
               keys.capacity() > 4 * kKept || vertex_points.capacity() > 4 * kKept ||
               polyline_curves.capacity() > 4 * kKept;
    }
};

// The thread's scratch while a body converts; a fresh one should a conversion ever run
// inside another.
class BodyScratchUse {
public:
    BodyScratchUse() {
        thread_local BodyScratch kept;
        kept_ = &kept;
        if (kept.busy) {
            own_ = std::make_unique<BodyScratch>();
            scratch_ = own_.get();
        } else {
            kept.busy = true;
            scratch_ = &kept;
        }
    }
    ~BodyScratchUse() {
        if (own_) return;
        // Their geometry is not held on to; their trim lists serve the next wires.
        for (FaceTemplate& face : scratch_->templates) {
            for (WireLoop& loop : face.loops) keep_trim_list(std::move(loop.trims));
        }
        scratch_->templates.clear();
        if (scratch_->large()) *scratch_ = BodyScratch();
        kept_->busy = false;
    }
    BodyScratchUse(const BodyScratchUse&) = delete;
    BodyScratchUse& operator=(const BodyScratchUse&) = delete;
    BodyScratch& operator*() const { return *scratch_; }

private:
    BodyScratch* kept_ = nullptr;
    BodyScratch* scratch_ = nullptr;
    std::unique_ptr<BodyScratch> own_;
};

}  // namespace

std::vector<PlacedFace> collect_faces(const BrepDocument& document, std::size_t shape,
                                      bool* budget_exceeded, bool reversed, std::size_t max_faces) {
    std::vector<PlacedFace> faces;
    std::vector<TraversalEntry> stack;
    collect_faces_into(document, shape, budget_exceeded, reversed, max_faces, faces, stack);
    return faces;
}

ConversionWork conversion_work_for(const BrepDocument& document) {
    // Sound files stay far below it (the largest public one places 1,400 trims).
    constexpr std::size_t kFloor = std::size_t{1} << 14;
    constexpr std::size_t kPerRecord = 64;
    std::size_t records = document.shapes.size();
    for (const BrepShape& shape : document.shapes) records += shape.children.size();
    return {kFloor + kPerRecord * records};
}

namespace {

// The first space curve of a polyline trim's edge (which the wire conversion found) placed by
// the face's placement `p`; none where it does not convert or place.
std::optional<Curve> polyline_space_curve(const BrepDocument& document, std::size_t edge,
                                          const Transform& p, bool identity) {
    const EdgeRep::Curve3d* rep = nullptr;
    for (const EdgeRep& r : document.shapes[edge].edge_reps) {
        if ((rep = std::get_if<EdgeRep::Curve3d>(&r.kind)) != nullptr) break;
    }
    if (rep == nullptr || rep->curve >= document.curves.size()) return std::nullopt;
    NameList discarded;
    auto curve = convert_curve_record(document.curves[rep->curve], std::pair{rep->first, rep->last},
                                      discarded);
    if (!curve || identity) return curve;
    auto moved = transform_curve(std::move(*curve), p);
    if (!moved) return std::nullopt;
    return std::move(*moved);
}

// One placed use of a face template: its placement, whether that changes anything, and whether
// the template's geometry is handed over (its last use) or copied.
struct FacePlacing {
    const Transform& p;
    // The identity's numbers (zeros of either sign) leave a placement that composes exactly as
    // it is, and are within any tolerance of the identity.
    bool p_is_identity;
    bool identity;
    bool last_use;
    Transform product;
    Transform edge_product;

    // `at` itself where placing it changes nothing, else its product in `out`.
    const Transform& place(const WireTrim& t, const Transform& at, Transform& out) const {
        if (p_is_identity && t.placements_exact) return at;
        out = compose_transforms(p, at);
        return out;
    }
};

// What the stages of a body's conversion share: the document and request, the body filled, the
// work budget, and the thread's scratch lists (the faces collected, their templates, the edge
// keys and the vertices' placed points).
struct BodyPlacing {
    const BrepDocument& document;
    const BodyRequest& request;
    BodyConversion& result;
    TrimmedBrep& body;
    ConversionWork& work;
    BodyScratch& scratch;
    const std::vector<PlacedFace>& collected;
    std::size_t trim_bound = 0;
    // A few placed faces find their template by comparing face records; more by the id table.
    bool templates_scanned = false;
    bool polyline_curves_reset = false;

    void reserve_body();
    void start_templates();
    void mark_last_uses();
    void start_shared_points();
    Vec3 vertex_point(std::size_t record, const Transform& placement, const Vec3& point);
    FaceTemplate& face_template(const PlacedFace& placed);
    bool within_budget(const FaceTemplate& face);
    bool place_surface(FaceTemplate& face, const FacePlacing& at, bool& flipped);
    void place_face(std::size_t at);
    std::pair<Vec3, Vec3> placed_ends(const WireTrim& t, FacePlacing& at);
    void place_pcurve(WireTrim& t, BrepTrim& trim, const FacePlacing& at);
    void place_points(WireTrim& t, BrepTrim& trim, const FacePlacing& at, double tolerance,
                      const std::optional<std::pair<Vec3, Vec3>>& ends);
    void place_space_curve(WireTrim& t, BrepTrim& trim, const FacePlacing& at);
    std::uint64_t place_trim(WireTrim& t, FacePlacing& at);
};

// At most one face, surface and origin per placed face: they grow once, not by doubling. The
// edge uses of the placed faces' wires bound the body's trims: its per-trim tables are sized
// once from that (up to a cap that keeps a file's instancing from sizing them beyond the work it
// may do), not rehashed face after face.
void BodyPlacing::reserve_body() {
    body.faces.reserve(collected.size());
    body.surfaces.reserve(collected.size());
    if (request.origin != nullptr) request.origin->faces.reserve(collected.size());
    if (request.face_shapes != nullptr) request.face_shapes->reserve(collected.size());
    constexpr std::size_t kSizedTrims = std::size_t{1} << 16;
    std::size_t loop_bound = 0;
    for (const PlacedFace& placed : collected) {
        if (trim_bound >= kSizedTrims) break;
        if (placed.face >= document.shapes.size()) continue;
        loop_bound += document.shapes[placed.face].children.size();
        for (const ShapeRef& wire : document.shapes[placed.face].children) {
            if (wire.shape < document.shapes.size())
                trim_bound += document.shapes[wire.shape].children.size();
        }
    }
    trim_bound = std::min(trim_bound, kSizedTrims);
    body.trims.reserve(trim_bound);
    body.pcurves.reserve(trim_bound);
    body.loops.reserve(std::min(loop_bound, kSizedTrims));
    body.trim_ends.reserve(trim_bound);
    body.trim_end_tolerances.reserve(trim_bound);
    body.edge_tolerances.reserve(trim_bound);
    if (request.origin != nullptr) request.origin->trims.reserve(trim_bound);
}

// One template per face record, converted at its first placed use.
void BodyPlacing::start_templates() {
    scratch.templates.clear();
    scratch.template_faces.clear();
    templates_scanned = collected.size() <= 8;
    if (!templates_scanned) scratch.template_ids.clear(collected.size());
    scratch.templates.reserve(collected.size());
    scratch.template_faces.reserve(collected.size());
}

// The last placed use of each face takes the template's geometry over instead of copying it.
void BodyPlacing::mark_last_uses() {
    std::vector<std::uint8_t>& last_use_at = scratch.last_use_at;
    last_use_at.assign(collected.size(), 0);
    std::vector<std::pair<std::size_t, std::size_t>>& by_face = scratch.by_face;
    by_face.clear();
    by_face.reserve(collected.size());
    for (std::size_t i = 0; i < collected.size(); ++i) by_face.emplace_back(collected[i].face, i);
    std::sort(by_face.begin(), by_face.end());
    for (std::size_t i = 0; i < by_face.size(); ++i) {
        if (i + 1 == by_face.size() || by_face[i + 1].first != by_face[i].first)
            last_use_at[by_face[i].second] = 1;
    }
}

// A face of a small body has a few edges and vertices of its own: room for four of each per
// face spares the small bodies the lists' growth.
void BodyPlacing::start_shared_points() {
    const std::size_t per_faces = 4 * collected.size();
    scratch.keys.reset(per_faces);
    scratch.vertex_points.reset(per_faces);
    scratch.recent_points.clear();
}

// One point per vertex record and placement in the body: the edges of a vertex reach it along
// different chains of locations, which round apart, so the first point computed for a placement
// serves every later use of it and the edges' ends agree bit for bit. Placements are compared as
// edge keys compare them; a record placed twice far apart stays two points.
Vec3 BodyPlacing::vertex_point(std::size_t record, const Transform& placement, const Vec3& point) {
    RecordLists<std::pair<Transform, Vec3>>& vertex_points = scratch.vertex_points;
    RecentAnswers<Vec3>& recent_points = scratch.recent_points;
    if (const Vec3* known = recent_points.find(record, placement)) return *known;
    const std::uint32_t placed = vertex_points.list(record);
    if (const auto* found = vertex_points.find(
            placed, [&](const auto& e) { return same_placement(e.first, placement); })) {
        recent_points.keep(record, placement, found->second);
        return found->second;
    }
    // A vertex placed very often is not searched for ever longer: past the list its points are
    // computed per use (and so not kept as an answer either).
    if (vertex_points.size(placed) < 64) {
        vertex_points.append(placed, {placement, point});
        recent_points.keep(record, placement, point);
    }
    return point;
}

// The template of a placed face's record, converted now where this is its first use.
FaceTemplate& BodyPlacing::face_template(const PlacedFace& placed) {
    std::vector<FaceTemplate>& templates = scratch.templates;
    std::vector<std::size_t>& template_faces = scratch.template_faces;
    std::uint32_t id = detail::IdTable::kNone;
    std::uint64_t face_hash = 0;
    if (templates_scanned) {
        const auto known = std::find(template_faces.begin(), template_faces.end(), placed.face);
        if (known != template_faces.end())
            id = static_cast<std::uint32_t>(known - template_faces.begin());
    } else {
        face_hash = detail::hash_word(placed.face);
        id = scratch.template_ids.find(
            face_hash, [&](std::uint32_t i) { return template_faces[i] == placed.face; });
    }
    if (id == detail::IdTable::kNone) {
        id = static_cast<std::uint32_t>(templates.size());
        convert_face(document, placed.face, request.pcurves, templates.emplace_back());
        template_faces.push_back(placed.face);
        if (!templates_scanned) scratch.template_ids.insert(face_hash, id);
    }
    return templates[id];
}

// Every placed trim, and the face itself, costs a unit of work: a face past the budget is left
// out.
bool BodyPlacing::within_budget(const FaceTemplate& face) {
    std::size_t trim_count = 0;
    for (const WireLoop& loop : face.loops) trim_count += loop.trims.size();
    if (trim_count + 1 > work.trims_left) {
        push_name_once(body.skipped_geometry, "placed faces past the conversion budget");
        return false;
    }
    work.trims_left -= trim_count + 1;
    return true;
}

// The placed surface goes straight into the body's list, where nothing else is added while the
// face is placed; false where it does not place.
bool BodyPlacing::place_surface(FaceTemplate& face, const FacePlacing& at, bool& flipped) {
    if (at.identity) {
        if (at.last_use)
            body.surfaces.emplace_back(std::move(face.surface));
        else
            body.surfaces.emplace_back(face.surface);
        return true;
    }
    auto moved = transform_surface(at.last_use ? std::move(face.surface) : face.surface, at.p,
                                   transform_mirrors(at.p));
    if (!moved) {
        push_name_once(body.skipped_geometry, moved.error());
        return false;
    }
    body.surfaces.emplace_back(std::move(moved->surface));
    flipped = moved->flipped;
    return true;
}

// The placed face `at` of the collected ones, with its surface, loops and trims, and its origin.
void BodyPlacing::place_face(std::size_t at) {
    const PlacedFace& placed = collected[at];
    if (placed.face >= document.shapes.size()) return;
    const bool last_use = scratch.last_use_at[at] != 0;
    FaceTemplate& face = face_template(placed);
    for (const std::string& name : face.skipped) push_name_once(body.skipped_geometry, name);
    if (!face.usable) return;
    if (!within_budget(face)) return;

    const Transform& p = placed.placement;
    const bool p_is_identity = p == Transform::identity();
    FacePlacing placing{p,        p_is_identity, p_is_identity || is_identity_transform(p),
                        last_use, Transform{},   Transform{}};
    const std::size_t surface_index = body.surfaces.size();
    bool flipped = false;
    if (!place_surface(face, placing, flipped)) return;

    BrepFace out;
    out.surface = surface_index;
    out.reversed = ((placed.reversed != face.mirrored) != (face.flipped != flipped)) ? 1 : 0;
    out.loops.reserve(face.loops.size());
    for (WireLoop& loop : face.loops) {
        BrepLoop placed_loop;
        placed_loop.kind = loop.kind;
        placed_loop.trims.reserve(loop.trims.size());
        std::uint32_t next = loop.first;
        for (std::size_t k = 0; k < loop.trims.size(); ++k) {
            WireTrim& t = loop.trims[next];
            next = t.next;
            placed_loop.trims.push_back(place_trim(t, placing));
        }
        out.loops.push_back(body.loops.size());
        body.loops.push_back(std::move(placed_loop));
    }
    body.faces.push_back(std::move(out));
    if (request.origin != nullptr)
        request.origin->faces.push_back({placed.face, placed.placement, placed.reversed});
    if (request.face_shapes != nullptr) request.face_shapes->push_back(placed.face);
}

// The placed vertex ends of a trim, once per trim: both the point list and the trim's ends
// take them.
std::pair<Vec3, Vec3> BodyPlacing::placed_ends(const WireTrim& t, FacePlacing& at) {
    const Vec3 a =
        vertex_point(t.end_vertices.first, at.place(t, t.end_placements.first, at.product),
                     at.identity ? t.ends->first : transform_point(at.p, t.ends->first));
    const Vec3 b =
        vertex_point(t.end_vertices.second, at.place(t, t.end_placements.second, at.product),
                     at.identity ? t.ends->second : transform_point(at.p, t.ends->second));
    return std::pair{a, b};
}

// The trim's parameter curve: the read's shared one is handed over once every body of the
// read is converted, its own one taken over or copied.
void BodyPlacing::place_pcurve(WireTrim& t, BrepTrim& trim, const FacePlacing& at) {
    if (t.shared_pcurve != nullptr) {
        trim.pcurve = body.pcurves.size();
        result.pcurve_fills.emplace_back(body.pcurves.size(), t.pcurve_record);
        request.pcurves->count_use(t.pcurve_record);
        body.pcurves.emplace_back();
    } else if (t.pcurve) {
        trim.pcurve = body.pcurves.size();
        if (at.last_use)
            body.pcurves.emplace_back(std::move(*t.pcurve));
        else
            body.pcurves.emplace_back(*t.pcurve);
    }
}

// The trim's polygon, placed, its ends replaced by the vertices' points within tolerance.
void BodyPlacing::place_points(WireTrim& t, BrepTrim& trim, const FacePlacing& at, double tolerance,
                               const std::optional<std::pair<Vec3, Vec3>>& ends) {
    // Most bodies have no point lists; one that has gets room for the trims still to come at
    // once (a list of a few words each), not grown by doubling.
    if (body.point_lists.capacity() == 0 && body.trims.size() < trim_bound)
        body.point_lists.reserve(trim_bound - body.trims.size());
    trim.point_list = body.point_lists.size();
    if (!at.identity)
        body.point_lists.push_back(transform_points(*t.points, at.p));
    else if (at.last_use)
        body.point_lists.push_back(std::move(*t.points));
    else
        body.point_lists.push_back(*t.points);
    // The polygon of a face's triangulation ends on the vertices: their points, shared by every
    // edge there, replace its own within tolerance.
    std::vector<Vec3>& list = body.point_lists.back();
    if (ends && !list.empty()) {
        const auto [first, last] = *ends;
        const double within = std::max(t.ends_tolerance, tolerance);
        if (distance(list.front(), first) <= within) list.front() = first;
        if (distance(list.back(), last) <= within) list.back() = last;
    }
}

// The trim's space curve: a polyline trim's edge curve converted once per edge and placement,
// else its own placed, taken over or copied.
void BodyPlacing::place_space_curve(WireTrim& t, BrepTrim& trim, const FacePlacing& at) {
    if (t.polyline_curve) {
        // Placed alike, the polyline trims of one edge (the faces on either side) would convert
        // the same curve into equal copies. Emptied at the body's first such trim: most bodies
        // have none.
        RecordLists<std::pair<Transform, std::uint64_t>>& polyline_curves = scratch.polyline_curves;
        if (!polyline_curves_reset) {
            polyline_curves.reset(0);
            polyline_curves_reset = true;
        }
        const Transform& p = at.p;
        const std::uint32_t list = polyline_curves.list(t.edge);
        if (const auto* known =
                polyline_curves.find(list, [&p](const auto& e) { return same_bits(e.first, p); })) {
            trim.space_curve = known->second;
        } else if (auto curve = polyline_space_curve(document, t.edge, p, at.identity)) {
            trim.space_curve = body.space_curves.size();
            body.space_curves.push_back(std::move(*curve));
            // An edge placed very often is not searched for ever longer.
            if (polyline_curves.size(list) < 16)
                polyline_curves.append(list, {p, *trim.space_curve});
        }
    } else if (t.curve3d) {
        if (at.identity) {
            trim.space_curve = body.space_curves.size();
            if (at.last_use)
                body.space_curves.push_back(std::move(*t.curve3d));
            else
                body.space_curves.push_back(*t.curve3d);
        } else if (auto moved =
                       transform_curve(at.last_use ? std::move(*t.curve3d) : *t.curve3d, at.p)) {
            trim.space_curve = body.space_curves.size();
            body.space_curves.push_back(std::move(*moved));
        }
    }
}

// One trim of a placed face into the body: its edge key and tolerance, curves, points and
// ends. Gives the trim's index.
std::uint64_t BodyPlacing::place_trim(WireTrim& t, FacePlacing& at) {
    BrepTrim trim;
    const Transform& edge_placement = at.place(t, t.edge_placement, at.edge_product);
    trim.edge = scratch.keys.key(t.edge, edge_placement);
    const double tolerance = document.shapes[t.edge].tolerance;
    if (tolerance > 0.0) body.edge_tolerances.try_emplace(*trim.edge, tolerance);
    trim.reversed = t.reversed ? 1 : 0;
    trim.t0 = t.t0;
    trim.t1 = t.t1;
    place_pcurve(t, trim, at);
    std::optional<std::pair<Vec3, Vec3>> ends;
    if (t.ends) ends = placed_ends(t, at);
    if (t.points) place_points(t, trim, at, tolerance, ends);
    place_space_curve(t, trim, at);
    if (ends) {
        auto [start, end] = *ends;
        if (trim.reversed) std::swap(start, end);
        body.trim_ends[body.trims.size()] = {start, end};
        if (t.ends_tolerance > 0.0) {
            body.trim_end_tolerances[body.trims.size()] = t.ends_tolerance;
        }
    }
    const std::uint64_t index = body.trims.size();
    body.trims.push_back(trim);
    if (request.origin != nullptr) request.origin->trims.push_back({t.edge, t.use_reversed});
    return index;
}

}  // namespace

BodyConversion convert_brep_body(const BrepDocument& document, std::size_t shape,
                                 const BodyRequest& request) {
    BodyConversion result;
    convert_brep_body(document, shape, request, result);
    return result;
}

void convert_brep_body(const BrepDocument& document, std::size_t shape, const BodyRequest& request,
                       BodyConversion& result) {
    result.skipped.clear();
    result.pcurve_fills.clear();
    TrimmedBrep& body = result.body.emplace();
    body.curves_complete = 1;
    // A shared budget is sized once by the caller: sizing it here walks every record, which
    // per body of a file of many bodies is quadratic.
    ConversionWork own_work{0};
    if (request.work == nullptr) own_work = conversion_work_for(document);
    ConversionWork& work = request.work != nullptr ? *request.work : own_work;
    bool budget_exceeded = false;
    const BodyScratchUse scratch_use;
    BodyScratch& scratch = *scratch_use;
    // Every placed face costs at least one unit of work, so no more are collected.
    collect_faces_into(document, shape, &budget_exceeded, request.reversed, work.trims_left,
                       scratch.collected, scratch.stack);
    if (budget_exceeded)
        push_name_once(body.skipped_geometry, "shape instances past the expansion budget");

    BodyPlacing placing{document, request, result, body, work, scratch, scratch.collected};
    placing.reserve_body();
    placing.start_templates();
    placing.mark_last_uses();
    placing.start_shared_points();
    for (std::size_t at = 0; at < scratch.collected.size(); ++at) placing.place_face(at);
    result.skipped = body.skipped_geometry;
    if (body.faces.empty()) result.body.reset();
}

std::optional<TrimmedBrep> convert_brep_document(const BrepDocument& document, std::size_t shape) {
    return convert_brep_body(document, shape, {}).body;
}

}  // namespace quillmont::brep_file
