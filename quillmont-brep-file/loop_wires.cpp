// One loop of a face as a wire: its edge uses (loop_edges.cpp) kept on their side of closing
// lines, unwound round periodic surfaces, turned between poles and brought into the domain's
// periods, and each use's parameter curve (loop_pcurves.cpp) filed on its edge.

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont-brep-file/loop_pcurves.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::brep_file {

double loop_uv_area(const std::vector<TrimEdgeUse>& uses) {
    double sum = 0.0;
    const Point2* first = nullptr;
    const Point2* prev = nullptr;
    for (const TrimEdgeUse& u : uses) {
        for (const Point2& q : u.uv) {
            if (prev != nullptr) sum += prev->x * q.y - q.x * prev->y;
            if (first == nullptr) first = &q;
            prev = &q;
        }
    }
    if (prev != nullptr && first != nullptr) sum += prev->x * first->y - first->x * prev->y;
    return 0.5 * sum;
}

bool append_point2(std::string& out, const Point2& p) {
    out.push_back(' ');
    if (!append_real(out, p.x)) return false;
    out.push_back(' ');
    return append_real(out, p.y);
}

namespace {

// Each use that leaves a closing line has its samples beside the line, not on it; a use along
// the line, a seam, keeps its samples on it.
void lift_off_closing_lines(const BodyWriter& w, const SurfaceEntry& entry,
                            std::vector<TrimEdgeUse>& uses, double fine) {
    const ClosingLines lines(entry);
    for (TrimEdgeUse& use : uses) {
        if (use.own_path != 0 || !w.edges[use.edge].curve || !lines.left_by(use.uv)) continue;
        const Curve& K = *w.edges[use.edge].curve;
        for (std::size_t i = 0; i < use.uv.size() && i < use.params.size(); ++i) {
            use.uv[i] = lines.beside(entry, use.uv[i], written_curve_point(K, use.params[i]), fine);
        }
    }
}

// A point on the closing line of a closed spline has a parameter at either end of the domain
// along `y_axis` (v) or u. The sampler takes the end nearer the sample before it, so a use that
// runs along the line, or one that begins the loop there, may land on the end away from its
// face and leave a gap of a whole domain in the wire. Each run of samples on the line (round the
// loop) takes the end that the samples on both sides of it lie near, where they agree; a side
// whose sample is near neither end leaves it to the other. A pole after a use ends a run there:
// the loop may cross to the other end over the pole's degenerate edge, so the samples before it
// and those after it each take their own side. `on_line` tells whether a sample whose parameter
// lies a hair from an end still has its point on the line (a seam edge a little off the line
// where the surface moves slowly across it); `on_seam` whether its point is the line's, else a
// sample beside the end on its side keeps its parameter.
template <class OnLine, class OnSeam>
void keep_closing_line_side(std::vector<TrimEdgeUse>& uses, double lo, double hi, bool y_axis,
                            std::span<const PoleMark> poles, OnLine&& on_line, OnSeam&& on_seam) {
    const double slack = std::fabs(hi - lo) * 1e-6;
    if (!(slack > 0.0) || !std::isfinite(slack)) return;
    std::vector<Point2*> at;
    // Whether a pole lies between a sample and the next.
    std::vector<std::uint8_t> pole_after;
    for (std::size_t k = 0; k < uses.size(); ++k) {
        const bool pole = std::any_of(poles.begin(), poles.end(),
                                      [&](const PoleMark& p) { return p.position == k; });
        for (Point2& q : uses[k].uv) {
            at.push_back(&q);
            pole_after.push_back(0);
        }
        if (pole && !pole_after.empty()) pole_after.back() = 1;
    }
    const std::size_t n = at.size();
    const auto coord = [y_axis](Point2& q) -> double& { return y_axis ? q.y : q.x; };
    const double near = std::fabs(hi - lo) * 1e-4;
    const auto end_of = [&](std::size_t i) -> int {
        const double c = coord(*at[i]);
        if (std::fabs(c - lo) <= slack) return 0;
        if (std::fabs(c - hi) <= slack) return 1;
        if (std::fabs(c - lo) <= near && on_line(*at[i], lo)) return 0;
        if (std::fabs(c - hi) <= near && on_line(*at[i], hi)) return 1;
        return -1;
    };
    // The end a sample beside the line lies clearly near (within a quarter of the domain); -1
    // for one far from both, such as the far side of a pole.
    const double quarter = std::fabs(hi - lo) / 4.0;
    const auto side_of = [&](std::size_t i) -> int {
        const double c = coord(*at[i]);
        if (std::fabs(c - lo) < quarter) return 0;
        if (std::fabs(c - hi) < quarter) return 1;
        return -1;
    };
    std::vector<int> ends(n);
    std::size_t start = n;
    for (std::size_t i = 0; i < n; ++i) {
        ends[i] = end_of(i);
        if (ends[i] < 0 && start == n) start = i;
    }
    if (start == n) return;  // the whole loop on the line: nothing to take a side from
    for (std::size_t k = 1; k <= n; ++k) {
        const std::size_t i = (start + k) % n;
        if (ends[i] < 0) continue;
        std::size_t len = 0;
        while (ends[(i + len) % n] >= 0) {
            ++len;
            if (pole_after[(i + len - 1) % n] == 1) break;
        }
        const std::size_t before = (i + n - 1) % n;
        const std::size_t last = (i + len - 1) % n;
        const std::size_t after = (i + len) % n;
        const int a = pole_after[before] == 1 ? -1 : side_of(before);
        const int b = pole_after[last] == 1 ? -1 : side_of(after);
        const int side = a < 0 ? b : (b < 0 || b == a ? a : -1);
        if (side >= 0) {
            const double c = side == 0 ? lo : hi;
            for (std::size_t j = 0; j < len; ++j) {
                // A sample already on the side's end of the domain whose point stands off the
                // line keeps its parameter: a traced edge leaving the seam moves away from it
                // at once in space, however slowly in (u, v) on a long closing row.
                Point2& q = *at[(i + j) % n];
                if (ends[(i + j) % n] == side && coord(q) != c && !on_seam(q, c)) continue;
                coord(q) = c;
            }
        }
        k += len - 1;
    }
}

// What the stages of a loop's wire share: the face's surface and how it closes, the loop's edge
// uses (moved about in (u, v) stage by stage) and the poles between them.
struct LoopWireStages {
    BodyWriter& w;
    const SurfaceEntry& entry;
    const Surface& ws;
    std::vector<TrimEdgeUse>& uses;
    const std::vector<PoleMark>& poles;
    const ClosedDirections cd;
    const bool periodic_u;
    const bool closed_spline;
    const bool periodic_v;
    const std::size_t n;
    const double size;
    // The turn of u: a closed spline's u domain, else a whole angle.
    double period = kLoopTwoPi;
    double tol2 = 0.0;
    double tol3 = 0.0;

    LoopWireStages(BodyWriter& w_, const SurfaceEntry& entry_, std::vector<TrimEdgeUse>& uses_,
                   const std::vector<PoleMark>& poles_)
        : w(w_),
          entry(entry_),
          ws(entry_.written),
          uses(uses_),
          poles(poles_),
          cd(entry_closed(entry_)),
          periodic_u(cd.u && !is_nurbs_or_extrusion(ws)),
          closed_spline(cd.u && is_nurbs_or_extrusion(ws)),
          periodic_v(is_periodic_v_surface(ws)),
          n(uses_.size()),
          size(w_.size) {}

    bool pole_at(std::size_t i) const {
        return std::any_of(poles.begin(), poles.end(),
                           [&](const PoleMark& p) { return p.position == i; });
    }

    void keep_closing_lines();
    WriteResult<void> unwind_periodic_u();
    bool crosses_spline_seam();
    void turn_between_poles(bool outer, bool reversed);
    void back_into_spline_domain();
    void meet_across_v_turns();
    void meet_leaping_ends();
    void into_periods(bool outer, FaceSample& sample);
    void take_sample_point(FaceSample& sample);
    WriteResult<std::pair<std::string, double>> pcurve_of(TrimEdgeUse& use, const Curve& K);
    bool runs_straight(const TrimEdgeUse& use, const Curve& K) const;
    WriteResult<std::pair<std::string, double>> straight_pcurve(const TrimEdgeUse& use,
                                                                const Curve& K) const;
    WriteResult<std::pair<std::string, double>> curved_pcurve(const TrimEdgeUse& use,
                                                              const Curve& K);
    void file_pcurve(const TrimEdgeUse& use, const std::string& R, double T, bool flip);
    WriteResult<void> add_pole_edges(std::size_t i, std::vector<WireItem>& wire);
};

// A closed spline's closing lines, and the v line of a surface closed but not periodic in v,
// keep each use's samples on the side of the line its face lies on.
void LoopWireStages::keep_closing_lines() {
    if (!(closed_spline || (cd.v && !periodic_v && entry.v_scaled == 0))) return;
    const SurfaceDomain d = surface_domain(ws);
    // Within the reach of the parameter curves' own refinement.
    const double reach = std::fmax(size * 1e-6, 1e-7);
    // Within the inversions' own noise: the sample's point is the line's.
    const double fine = std::isnan(size * 1e-9) ? 1e-7 : std::fmax(size * 1e-9, 1e-7);
    const auto on_line = [this](bool y_axis, double within) {
        return [this, within, y_axis](const Point2& q, double end) {
            const Point2 e = y_axis ? Point2{q.x, end} : Point2{end, q.y};
            return distance(entry_point(entry, e.x, e.y), entry_point(entry, q.x, q.y)) <= within;
        };
    };
    lift_off_closing_lines(w, entry, uses, fine);
    if (closed_spline)
        keep_closing_line_side(uses, d.u0, d.u1, false, poles, on_line(false, reach),
                               on_line(false, fine));
    if (cd.v && !periodic_v && entry.v_scaled == 0)
        keep_closing_line_side(uses, d.v0, d.v1, true, poles, on_line(true, reach),
                               on_line(true, fine));
}

// The winding of a periodic surface: a loop that sums to whole turns round it has closed uses
// turned until it does not, and is then sampled again in the new directions.
WriteResult<void> LoopWireStages::unwind_periodic_u() {
    bool toggled = false;
    for (std::size_t round = 0; round < n; ++round) {
        double wsum = 0.0;
        for (const TrimEdgeUse& u : uses) wsum += u.uv.back().x - u.uv.front().x;
        const double k = nearest_integer(wsum / kLoopTwoPi);
        if (k == 0.0 || std::isnan(k)) break;
        TrimEdgeUse* pick = nullptr;
        for (TrimEdgeUse& u : uses) {
            if (u.closed == 1 && ((u.uv.front().x < u.uv.back().x) == (k > 0.0))) {
                pick = &u;
                break;
            }
        }
        if (pick == nullptr) break;
        pick->forward = pick->forward == 1 ? 0 : 1;
        std::reverse(pick->uv.begin(), pick->uv.end());
        toggled = true;
    }
    if (!toggled) return {};
    UvHint h;
    for (std::size_t i = 0; i < n; ++i) {
        const EdgeRecord& e = w.edges[uses[i].edge];
        if (!e.curve) throw InternalFault("brep writer: edge use without curve");
        const bool after_pole = std::any_of(poles.begin(), poles.end(), [&](const PoleMark& p) {
            return (p.position + 1) % n == i;
        });
        const Curve curve = *e.curve;
        auto s = parameter_curve_samples(curve, e.t0, e.t1, entry, size, h, uses[i].forward == 1,
                                         after_pole);
        if (!s) return tl::unexpected(s.error());
        uses[i].params = std::move(s->params);
        uses[i].uv = std::move(s->uv);
        uses[i].own_path = s->own_path ? 1 : 0;
        if (uses[i].uv.empty()) throw InternalFault("brep writer: edge use without samples");
        if (uses[i].closed == 1) {
            h = closing_uv(entry, uses[i].end_point, uses[i].uv.front(), uses[i].uv.back());
        }
    }
    return {};
}

// A loop may not jump over the seam of a closed spline surface, within a use or between two. A
// jump across a pole is no crossing: the pole's degenerate edge bridges it. Takes the spline's
// period on the way.
bool LoopWireStages::crosses_spline_seam() {
    const SurfaceDomain d = surface_domain(ws);
    period = std::fabs(d.u1 - d.u0);
    const double half = period / 2.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<Point2>& uv = uses[i].uv;
        for (std::size_t k = 1; k < uv.size(); ++k) {
            if (std::fabs(uv[k].x - uv[k - 1].x) > half) return true;
        }
        if (!pole_at(i) && std::fabs(uses[(i + 1) % n].uv.front().x - uv.back().x) > half) {
            return true;
        }
    }
    return false;
}

// Whole turns between poles. On a closed spline surface the turn is its u domain: the two uses
// of a seam between poles (a spline sphere) otherwise share one side and enclose nothing. Of the
// shifts by a turn either way after each pole, the one that encloses area on the face's side
// with the least shifting is taken.
void LoopWireStages::turn_between_poles(bool outer, bool reversed) {
    const auto first_u = [](const std::vector<TrimEdgeUse>& us) { return us.front().uv.front().x; };
    const auto last_u = [](const std::vector<TrimEdgeUse>& us) { return us.back().uv.back().x; };
    std::optional<std::size_t> closing;
    std::vector<std::size_t> breaks;
    const bool closes = std::any_of(poles.begin(), poles.end(),
                                    [&](const PoleMark& p) { return p.position == n - 1; });
    for (std::size_t i = 0; i < poles.size(); ++i) {
        if (poles[i].position == n - 1) continue;
        if (!closes && i + 1 == poles.size()) {
            closing = poles[i].position;
            continue;
        }
        breaks.push_back(poles[i].position);
    }
    close_loop_period(closing, uses, period);
    const std::size_t m = breaks.size();
    if (m == 0) return;
    const std::size_t used = std::min<std::size_t>(m, 6);
    std::size_t combos = 1;
    for (std::size_t j = 0; j < used; ++j) combos *= 3;
    const double shift_of[3] = {0.0, period, -period};
    const auto shifts_for = [&](std::size_t c) {
        std::vector<double> s(m, 0.0);
        std::size_t x = c;
        for (std::size_t j = 0; j < used; ++j) {
            s[j] = shift_of[x % 3];
            x /= 3;
        }
        return s;
    };
    const auto apply = [&](std::vector<TrimEdgeUse>& us, const std::vector<double>& s) {
        for (std::size_t j = 0; j < m; ++j) {
            if (s[j] == 0.0) continue;
            for (std::size_t i = breaks[j] + 1; i < us.size(); ++i) {
                for (Point2& q : us[i].uv) q.x += s[j];
            }
        }
        close_loop_period(closing, us, period);
    };
    // Loops run counter-clockwise round their face in (u, v) whichever side the face takes
    // (bodies from patches), unless the body says they follow the face's side.
    const bool turned = reversed && w.body->loops_oriented == 1;
    std::optional<std::size_t> best;
    double best_cost = 0.0;
    for (std::size_t c = 0; c < combos; ++c) {
        const std::vector<double> s = shifts_for(c);
        std::vector<TrimEdgeUse> copy = uses;
        apply(copy, s);
        const double A = loop_uv_area(copy);
        if (std::fabs(A) <= 1e-12) continue;
        double cost = 0.0;
        for (const double x : s) cost += std::fabs(x);
        cost += std::fabs(last_u(copy) - first_u(copy));
        if ((A > 0.0) != (turned != outer)) cost += 1e9;
        if (!best || cost < best_cost) {
            best = c;
            best_cost = cost;
        }
    }
    if (best) apply(uses, shifts_for(*best));
}

// A closed spline is written over its domain only, and past it the surface runs on as its end
// pieces' polynomials do: a loop that the turns between poles left a whole domain away (its seam
// use on the domain's other end) is moved back into it.
void LoopWireStages::back_into_spline_domain() {
    const SurfaceDomain d = surface_domain(ws);
    const double u0 = std::fmin(d.u0, d.u1);
    const double u1 = std::fmax(d.u0, d.u1);
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const TrimEdgeUse& u : uses) {
        for (const Point2& q : u.uv) {
            if (q.x < lo) lo = q.x;
            if (q.x > hi) hi = q.x;
        }
    }
    const double slack = period * 1e-9;
    double shift = 0.0;
    if (lo < u0 - slack) shift = std::ceil((u0 - slack - lo) / period) * period;
    if (hi > u1 + slack) shift = -std::ceil((hi - u1 - slack) / period) * period;
    if (shift != 0.0 && lo + shift >= u0 - slack && hi + shift <= u1 + slack) {
        for (TrimEdgeUse& u : uses) {
            for (Point2& q : u.uv) q.x += shift;
        }
    }
}

// Consecutive uses meet at a vertex, so in v (no poles there) they must also meet in (u, v): a
// use sampled a whole turn of v away from its neighbour is moved back by that turn.
void LoopWireStages::meet_across_v_turns() {
    for (std::size_t i = 1; i < n; ++i) {
        const double diff = uses[i - 1].uv.back().y - uses[i].uv.front().y;
        const double k = nearest_integer(diff / kLoopTwoPi);
        if (k == 0.0 || !std::isfinite(k)) continue;
        for (Point2& q : uses[i].uv) q.y += k * kLoopTwoPi;
    }
}

// A trim's end moved onto its vertex from within the vertex's tolerance may invert, beside a
// nearly collapsed row, to a (u, v) far along the row from where the trim ran, and the next use
// then starts elsewhere: the wire would be open in (u, v). Where a use's last step leaps far
// beyond its steps before, and the neighbour's end lies on the vertex within its tolerance about
// a step on from there, the use ends (or starts) on the neighbour's end.
void LoopWireStages::meet_leaping_ends() {
    const auto leaps_to = [](const std::vector<Point2>& s, bool at_end, Point2 q) {
        const std::size_t m = s.size();
        if (m < 3) return false;
        const Point2 e = at_end ? s[m - 1] : s[0];
        const Point2 p1 = at_end ? s[m - 2] : s[1];
        const Point2 p2 = at_end ? s[m - 3] : s[2];
        const double step = distance(p1, p2);
        return step > 0.0 && distance(e, p1) > 10.0 * step && distance(q, p1) <= 4.0 * step;
    };
    for (std::size_t i = 0; n >= 2 && i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        if (pole_at(i)) continue;
        std::vector<Point2>& a = uses[i].uv;
        std::vector<Point2>& b = uses[j].uv;
        if (!(distance(a.back(), b.front()) > 1e-9)) continue;
        const EdgeRecord& e = w.edges[uses[i].edge];
        const std::uint64_t v = vertex_root(w, uses[i].forward == 1 ? e.end : e.start);
        const Vec3 at = w.pool.points[v];
        const double reach = w.vertex_tolerances[v];
        const auto on_vertex = [&](Point2 q) {
            return distance(entry_point(entry, q.x, q.y), at) <= reach;
        };
        if (leaps_to(a, true, b.front()) && on_vertex(b.front())) {
            a.back() = b.front();
        } else if (leaps_to(b, false, a.back()) && on_vertex(a.back())) {
            b.front() = a.back();
        }
    }
}

// Into the first period of each periodic direction. Each wire alone lies in the first period,
// but the outer one of a face that runs round the surface from a seam elsewhere spans two: the
// holes go into its period.
void LoopWireStages::into_periods(bool outer, FaceSample& sample) {
    const auto into_first_period = [&](bool along_u) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const TrimEdgeUse& u : uses) {
            for (const Point2& q : u.uv) {
                const double x = along_u ? q.x : q.y;
                lo = std::fmin(lo, x);
                hi = std::fmax(hi, x);
            }
        }
        if (!(hi - lo <= kLoopTwoPi + 1e-9)) return;
        double d = 0.0;
        if (lo < -1e-9) {
            d = std::ceil(lo / -kLoopTwoPi) * kLoopTwoPi;
        } else if (lo >= kLoopTwoPi) {
            d = -std::floor(lo / kLoopTwoPi) * kLoopTwoPi;
        }
        if (d == 0.0 || !std::isfinite(d)) return;
        for (TrimEdgeUse& u : uses) {
            for (Point2& q : u.uv) (along_u ? q.x : q.y) += d;
        }
    };
    if (periodic_u) into_first_period(true);
    if (periodic_v) into_first_period(false);
    const auto into_outer_period = [&](bool along_u, std::optional<double>& start) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const TrimEdgeUse& u : uses) {
            for (const Point2& q : u.uv) {
                const double x = along_u ? q.x : q.y;
                lo = std::fmin(lo, x);
                hi = std::fmax(hi, x);
            }
        }
        if (!(lo <= hi) || !std::isfinite(hi - lo)) return;
        if (outer) {
            start = lo;
            return;
        }
        if (!start) return;
        const double d = -std::floor(((lo + hi) / 2.0 - *start) / kLoopTwoPi) * kLoopTwoPi;
        if (d == 0.0 || !std::isfinite(d)) return;
        for (TrimEdgeUse& u : uses) {
            for (Point2& q : u.uv) (along_u ? q.x : q.y) += d;
        }
    };
    if (periodic_u) into_outer_period(true, sample.outer_u);
    if (periodic_v) into_outer_period(false, sample.outer_v);
}

// The face's sample point: the middle sample of the first loop written.
void LoopWireStages::take_sample_point(FaceSample& sample) {
    if (sample.present) return;
    const auto& uv0 = uses.front().uv;
    const Point2 q = uv0[uv0.size() / 2];
    sample.present = true;
    sample.point = entry_point(entry, q.x, q.y);
    sample.uv = q;
}

// A use's Curve2ds record and the tolerance it asks of its edge: exact on a plane, a line where
// the samples lie on one, else a cubic or a polyline through them.
WriteResult<std::pair<std::string, double>> LoopWireStages::pcurve_of(TrimEdgeUse& use,
                                                                      const Curve& K) {
    const double et0 = w.edges[use.edge].t0;
    const double et1 = w.edges[use.edge].t1;
    std::optional<std::string> exact;
    if (const auto* plane = std::get_if<Surface::Plane>(&ws.kind)) {
        auto r = planar_pcurve_record(*plane, K);
        if (!r) return tl::unexpected(r.error());
        exact = std::move(*r);
    }
    if (exact) {
        std::string R = std::move(*exact);
        const double T =
            size * 1e-9 + 1.2 * planar_pcurve_gap(std::get<Surface::Plane>(ws.kind), K, et0, et1);
        return std::pair{std::move(R), T};
    }
    if (runs_straight(use, K)) return straight_pcurve(use, K);
    return curved_pcurve(use, K);
}

// Whether the line between a use's end samples lies on the edge curve at every sample and
// halfway between samples.
bool LoopWireStages::runs_straight(const TrimEdgeUse& use, const Curve& K) const {
    const double et0 = w.edges[use.edge].t0;
    const double et1 = w.edges[use.edge].t1;
    const double ts = use.forward == 1 ? et0 : et1;
    const double te = use.forward == 1 ? et1 : et0;
    const Point2 A = use.uv.front();
    const Point2 B = use.uv.back();
    const auto straight_at = [&](double p) {
        const double s = (p - ts) / (te - ts);
        const Point2 q = A + (B - A) * s;
        return distance(entry_point(entry, q.x, q.y), written_curve_point(K, p)) <= tol2;
    };
    bool straight = true;
    for (const double p : use.params) {
        if (!straight_at(p)) {
            straight = false;
            break;
        }
    }
    for (std::size_t k = 0; straight && k + 1 < use.params.size(); ++k) {
        if (!straight_at((use.params[k] + use.params[k + 1]) / 2.0)) straight = false;
    }
    return straight;
}

// A line over the edge's range: the parameter line itself at unit speed, else a two-pole
// spline.
WriteResult<std::pair<std::string, double>> LoopWireStages::straight_pcurve(const TrimEdgeUse& use,
                                                                            const Curve& K) const {
    const double et0 = w.edges[use.edge].t0;
    const double et1 = w.edges[use.edge].t1;
    const Point2 A = use.uv.front();
    const Point2 B = use.uv.back();
    const Point2 S2 = use.forward == 1 ? A : B;
    const Point2 E2 = use.forward == 1 ? B : A;
    const double range = et1 - et0;
    const Point2 d = (E2 - S2) * (1.0 / range);
    const double speed = length(E2 - S2) / range;
    const double ends[2] = {et0, et1};
    const Point2 ends_uv[2] = {S2, E2};
    const double T = size * 1e-9 + 1.2 * linear_pcurve_gap(entry, K, ends, ends_uv);
    const auto fail = [] { return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat}); };
    std::string R;
    if (std::fabs(speed - 1.0) <= 1e-9) {
        R = "1";
        if (!append_point2(R, S2 - d * et0) || !append_point2(R, d)) return fail();
    } else {
        R = "7 0 0 1 2 2";
        if (!append_point2(R, S2) || !append_point2(R, E2)) return fail();
        R.push_back(' ');
        if (!append_real(R, et0)) return fail();
        R += " 2 ";
        if (!append_real(R, et1)) return fail();
        R += " 2";
    }
    return std::pair{std::move(R), T};
}

// A cubic through the samples where the use follows the edge curve's inversions and one fits,
// else a polyline.
WriteResult<std::pair<std::string, double>> LoopWireStages::curved_pcurve(const TrimEdgeUse& use,
                                                                          const Curve& K) {
    std::optional<std::pair<std::string, double>> record;
    if (use.own_path == 0) {
        std::pair<double, double> end_reach{0.0, 0.0};
        auto cubic = cubic_pcurve_record(entry, K, use, tol2, tol3, end_reach);
        if (!cubic) return tl::unexpected(cubic.error());
        record = std::move(*cubic);
        if (record) {
            // The vertices take in the hair-long pieces at the curve's ends.
            const EdgeRecord& e = w.edges[use.edge];
            const std::pair<std::uint64_t, double> ends[] = {{e.start, end_reach.first},
                                                             {e.end, end_reach.second}};
            for (const auto& [v, d] : ends) {
                const std::uint64_t r = vertex_root(w, v);
                w.vertex_tolerances[r] = std::fmax(w.vertex_tolerances[r], 1.5 * d);
            }
        }
    }
    if (!record) {
        auto poly = polyline_pcurve_record(entry, K, use, tol2, tol3);
        if (!poly) return tl::unexpected(poly.error());
        record = std::move(*poly);
    }
    return std::pair{std::move(record->first), size * 1e-9 + record->second};
}

// The record is filed on its edge: as the edge's second parameter curve on this surface where a
// use before gave the first (a seam, the two ordered by the wire's direction), else as its own.
void LoopWireStages::file_pcurve(const TrimEdgeUse& use, const std::string& R, double T,
                                 bool flip) {
    w.tables->curves2d.push_back(R);
    const std::uint64_t q = w.tables->curves2d.size();
    EdgeRecord& E = w.edges[use.edge];
    E.tolerance = std::fmax(E.tolerance, T);
    if (R.size() > 1 && R.rfind("7 ", 0) == 0) E.range_movable = 0;
    PcurveRef* ref = nullptr;
    for (PcurveRef& p : E.pcurves) {
        if (p.surface == entry.record && p.seam != 1) {
            ref = &p;
            break;
        }
    }
    if (ref != nullptr) {
        ref->seam = 1;
        if (flip == (use.forward == 1)) {
            ref->pcurve2 = q;
        } else {
            ref->pcurve2 = ref->pcurve;
            ref->pcurve = q;
        }
    } else {
        E.pcurves.push_back(PcurveRef{0, 0, q, entry.record});
    }
}

// The degenerate edges of the poles after use i, each a line in (u, v) from the use's end to the
// next use's start.
WriteResult<void> LoopWireStages::add_pole_edges(std::size_t i, std::vector<WireItem>& wire) {
    for (const PoleMark& pole : poles) {
        if (pole.position != i) continue;
        const Point2 a = uses[i].uv.back();
        const Point2 b = uses[(i + 1) % n].uv.front();
        const double g = length(b - a);
        if (g <= 1e-12) continue;
        std::string pr = "1";
        if (!append_point2(pr, a) || !append_point2(pr, (b - a) * (1.0 / g))) {
            return write_error(BrepWriteError::NotFinite{"a pole"});
        }
        w.tables->curves2d.push_back(std::move(pr));
        const std::uint64_t p = w.tables->curves2d.size();
        EdgeRecord pe;
        pe.pcurves.push_back(PcurveRef{0, 0, p, entry.record});
        pe.t0 = 0.0;
        pe.t1 = g;
        pe.start = pole.vertex;
        pe.end = pole.vertex;
        pe.tolerance = w.vertex_tolerances[pole.vertex];
        pe.range_movable = 0;
        w.edges.push_back(std::move(pe));
        wire.push_back(WireItem{1, w.edges.size() - 1});
    }
    return {};
}

}  // namespace

WriteResult<std::vector<WireItem>> finish_loop_wire(BodyWriter& w, std::uint64_t face,
                                                    std::uint64_t loop, std::uint64_t surface_key,
                                                    bool outer, bool reversed, FaceSample& sample,
                                                    std::vector<TrimEdgeUse> uses,
                                                    std::vector<PoleMark> poles, UvHint /*hint*/) {
    LoopWireStages s(w, surface_entry(w, surface_key), uses, poles);
    for (const TrimEdgeUse& u : uses) {
        if (u.uv.empty()) throw InternalFault("brep writer: edge use without parameter samples");
    }
    s.keep_closing_lines();
    if (s.periodic_u) {
        auto unwound = s.unwind_periodic_u();
        if (!unwound) return tl::unexpected(unwound.error());
    }
    if (s.closed_spline && s.crosses_spline_seam()) {
        return write_error(BrepWriteError::SeamCrossing{face, loop});
    }
    const bool spline_turn = s.closed_spline && s.period > 0.0 && std::isfinite(s.period);
    if ((s.periodic_u || spline_turn) && !poles.empty()) s.turn_between_poles(outer, reversed);
    if (spline_turn && !poles.empty()) s.back_into_spline_domain();
    if (s.periodic_v) s.meet_across_v_turns();
    s.meet_leaping_ends();
    s.into_periods(outer, sample);
    s.take_sample_point(sample);

    // Outer wires run counter-clockwise in (u, v), inner ones clockwise.
    const double area = loop_uv_area(uses);
    const bool flip = area != 0.0 && (outer ? area < 0.0 : area > 0.0);

    // One Curve2ds record per use, filed on its edge; degenerate edges at poles.
    std::vector<WireItem> wire;
    s.tol2 = std::fmax(s.size * 1e-9, 1e-7);
    s.tol3 = std::fmax(s.size * 1e-6, 1e-7);
    if (std::isnan(s.size * 1e-9)) s.tol2 = 1e-7;
    if (std::isnan(s.size * 1e-6)) s.tol3 = 1e-7;
    for (std::size_t i = 0; i < s.n; ++i) {
        TrimEdgeUse& use = uses[i];
        if (!w.edges[use.edge].curve) throw InternalFault("brep writer: edge use without curve");
        const Curve K = *w.edges[use.edge].curve;
        auto record = s.pcurve_of(use, K);
        if (!record) return tl::unexpected(record.error());
        s.file_pcurve(use, record->first, record->second, flip);
        wire.push_back(WireItem{use.forward, use.edge});
        auto poled = s.add_pole_edges(i, wire);
        if (!poled) return tl::unexpected(poled.error());
    }

    // The wire's direction.
    if (flip) {
        std::reverse(wire.begin(), wire.end());
        for (WireItem& item : wire) item.forward = item.forward == 1 ? 0 : 1;
    }
    return wire;
}

}  // namespace quillmont::brep_file