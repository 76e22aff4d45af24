// The offset of a run of Beziers, with the loops cut away where the taper closes a bend.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "quillmont-anvilcrest/shell/point_rows_fit.hpp"
#include "quillmont-anvilcrest/sweep/taper.hpp"
#include "quillmont/nurbs/bezier_conversion.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr std::string_view kRunCloses = "extrude: the taper closes the profile before the top";
constexpr std::string_view kRunCurveCloses =
    "extrude: the taper closes a curve of the profile before the top";
constexpr std::string_view kRunNotFitted = "extrude: a curve's offset cannot be fitted";
constexpr std::size_t kRunSteps = 24;

struct RunCut {
    Point2 point;
    std::size_t first = 0;
    std::size_t last = 0;
};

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

struct RunSample {
    Point2 q;
    Point2 t;
};

RunSample bezier_offset_sample(const Point2& p0, const Point2& p1, const Point2& p2,
                               const Point2& p3, double t, double d) {
    const double s = 1.0 - t;
    Point2 dv = 3.0 * s * s * (p1 - p0) + 6.0 * t * s * (p2 - p1) + 3.0 * t * t * (p3 - p2);
    if (!(length(dv) > 1e-12)) {
        const auto pick = [](std::initializer_list<Point2> cs) {
            for (const Point2& c : cs) {
                const double len = length(c);
                if (len > 1e-30) return c * (1.0 / len);
            }
            return Point2{0.0, 0.0};
        };
        dv = t < 0.5 ? pick({p1 - p0, p2 - p0, p3 - p0}) : pick({p3 - p2, p3 - p1, p3 - p0});
    }
    const Point2 at = s * s * s * p0 + 3.0 * s * s * t * p1 + 3.0 * s * t * t * p2 + t * t * t * p3;
    const double len = length(dv);
    const Point2 q = len > 1e-300 ? at + Point2{dv.y, -dv.x} * (d / len) : at;
    return {q, dv};
}

struct CubicRecord {
    std::array<Point2, 4> c;
    double t0 = 0.0;
    double t1 = 0.0;
};

CubicRecord straight_record(const Point2& a, const Point2& b, double t0, double t1) {
    return {{a, a + (b - a) * (1.0 / 3.0), a + (b - a) * (2.0 / 3.0), b}, t0, t1};
}

}  // namespace

KernelResult<std::vector<std::vector<TaperPiece>>> offset_bezier_run(
    const Profile& loop, const std::vector<Point2>& vertices, const std::vector<Point2>& offset,
    const std::vector<std::size_t>& run, double d, bool wrap) {
    const std::size_t members = run.size();
    const std::size_t n = kRunSteps * members + (wrap ? 0 : 1);
    std::vector<RunSample> samples;
    samples.reserve(n);
    for (std::size_t b = 0; b < members; ++b) {
        const std::size_t i = run[b];
        const auto& seg = std::get<BezierSegment2>(loop.segments[i]);
        const std::size_t last = (!wrap && b + 1 == members) ? kRunSteps : kRunSteps - 1;
        for (std::size_t l = 0; l <= last; ++l) {
            const double t = static_cast<double>(l) / static_cast<double>(kRunSteps);
            samples.push_back(bezier_offset_sample(vertices[i], seg.c1, seg.c2, seg.end, t, d));
        }
    }
    const std::size_t steps = wrap ? n : n - 1;
    std::vector<std::uint8_t> reversed(steps, 0);
    bool any_reversed = false;
    for (std::size_t g = 0; g < steps; ++g) {
        const RunSample& a = samples[g];
        const RunSample& b = samples[(g + 1) % n];
        reversed[g] = dot(a.t + b.t, b.q - a.q) <= 0.0 ? 1 : 0;
        any_reversed = any_reversed || reversed[g] != 0;
    }

    // Count from the sample farthest from any fold, so no fold's cut meets the closing edge.
    std::size_t r = 0;
    if (wrap && any_reversed) {
        std::vector<std::size_t> ahead(n, n), behind(n, n);
        for (std::size_t pass = 0; pass < 2; ++pass) {
            for (std::size_t k = n; k-- > 0;) {
                ahead[k] = reversed[k] ? 0 : std::min(ahead[k], ahead[(k + 1) % n] + 1);
            }
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t before = (k + n - 1) % n;
                behind[k] = reversed[before] ? 0 : std::min(behind[k], behind[before] + 1);
            }
        }
        std::size_t best = std::min(ahead[0], behind[0]);
        for (std::size_t m = 1; m < n; ++m) {
            const std::size_t dist = std::min(ahead[m], behind[m]);
            if (dist > best) {
                best = dist;
                r = m;
            }
        }
    }
    const auto sample_at = [&](std::size_t k) { return samples[(k + r) % n]; };
    const auto step_reversed = [&](std::size_t k) { return k < steps && reversed[(k + r) % n]; };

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
                items.push_back({sample_at(k).q, k, false});
                ++k;
            }
        }
        const auto hit = first_run_crossing(items, wrap);
        if (!hit) break;
        if (!(hit->e2 + 1 < items.size())) {
            return kernel_error(KernelError::DegenerateSweep{kRunCloses});
        }
        const RunItem& i1 = items[hit->e1];
        const RunItem& i2 = items[hit->e2 + 1];
        const std::size_t f = i1.is_cut ? cuts[i1.index].first : i1.index + 1;
        const std::size_t end =
            i2.is_cut ? cuts[i2.index].last : (i2.index == 0 ? 0 : i2.index - 1);
        bool folds = false;
        if (end >= f) {
            for (std::size_t k = f == 0 ? 0 : f - 1; k <= end && !folds; ++k) {
                folds = step_reversed(k);
            }
        }
        if (!folds) return kernel_error(KernelError::DegenerateSweep{kRunCloses});
        const Point2 a = items[hit->e1].at;
        const Point2 b = items[(hit->e1 + 1) % items.size()].at;
        std::erase_if(cuts, [&](const RunCut& c) { return c.first <= end && c.last >= f; });
        cuts.push_back({a + (b - a) * hit->s, f, end});
    }

    std::vector<std::optional<std::size_t>> cut_of(n);
    for (std::size_t c = 0; c < cuts.size(); ++c) {
        for (std::size_t k = cuts[c].first; k <= cuts[c].last && k < n; ++k) cut_of[k] = c;
    }
    // Steps that run backwards must all lie at a cut: a fold the cuts missed would leave the
    // top outline turned back on itself.
    for (std::size_t k = 0; k < steps; ++k) {
        if (!step_reversed(k)) continue;
        bool touched = false;
        for (std::size_t j = k; j <= k + 1 && j < n && !touched; ++j)
            touched = cut_of[j].has_value();
        if (!touched) return kernel_error(KernelError::DegenerateSweep{kRunCurveCloses});
    }

    std::vector<std::vector<TaperPiece>> result(members);
    const double steps_d = static_cast<double>(kRunSteps);
    for (std::size_t b = 0; b < members; ++b) {
        const std::size_t i = run[b];
        const auto local_rot = [&](std::size_t l) { return (kRunSteps * b + l + n - r) % n; };
        const auto removed = [&](std::size_t l) { return cut_of[local_rot(l)].has_value(); };
        const auto cut_point = [&](std::size_t l) { return cuts[*cut_of[local_rot(l)]].point; };
        const auto q = [&](std::size_t l) { return samples[(kRunSteps * b + l) % n].q; };
        const Point2 end_vertex =
            (wrap && b + 1 == members) ? offset[run[0]] : offset[(i + 1) % offset.size()];
        bool all_removed = true;
        for (std::size_t l = 0; l <= kRunSteps && all_removed; ++l) all_removed = removed(l);
        if (all_removed) {
            result[b].push_back(TaperPointPiece{cut_point(0), 0.0, 1.0});
            continue;
        }
        for (std::size_t s0 = 0; s0 <= kRunSteps;) {
            std::size_t s1 = s0;
            const bool gone = removed(s0);
            while (s1 < kRunSteps && removed(s1 + 1) == gone) ++s1;
            if (gone) {
                if (s1 > s0) {
                    result[b].push_back(TaperPointPiece{cut_point(s0),
                                                        static_cast<double>(s0) / steps_d,
                                                        static_cast<double>(s1) / steps_d});
                }
                s0 = s1 + 1;
                continue;
            }
            std::vector<CubicRecord> records;
            if (s0 > 0) {
                records.push_back(straight_record(cut_point(s0 - 1), q(s0),
                                                  static_cast<double>(s0 - 1) / steps_d,
                                                  static_cast<double>(s0) / steps_d));
            }
            if (s1 > s0) {
                std::vector<Point2> pts;
                std::vector<double> ts;
                for (std::size_t l = s0; l <= s1; ++l) {
                    pts.push_back(q(l));
                    ts.push_back(static_cast<double>(l) / steps_d);
                }
                const std::size_t count = pts.size();
                if (s0 > 0 || s1 < kRunSteps || count < 4) {
                    const auto tangent = [&](std::size_t j) {
                        if (j == 0) return pts[1] - pts[0];
                        if (j + 1 == count) return pts[count - 1] - pts[count - 2];
                        return (pts[j + 1] - pts[j - 1]) * 0.5;
                    };
                    for (std::size_t j = 0; j + 1 < count; ++j) {
                        records.push_back({{pts[j], pts[j] + tangent(j) * (1.0 / 3.0),
                                            pts[j + 1] - tangent(j + 1) * (1.0 / 3.0), pts[j + 1]},
                                           ts[j],
                                           ts[j + 1]});
                    }
                } else {
                    std::vector<Vec3> fit_points;
                    std::vector<double> fit_params;
                    for (std::size_t j = 0; j < count; ++j) {
                        if (j % 3 == 0 || j + 1 == count) {
                            fit_points.push_back({pts[j].x, pts[j].y, 0.0});
                            fit_params.push_back(ts[j]);
                        }
                    }
                    const auto fitted = fit_cubic_through_points(fit_points, fit_params);
                    if (!fitted) return kernel_error(KernelError::DegenerateSweep{kRunNotFitted});
                    const auto [u0, u1] = nurbs_curve_domain(*fitted);
                    const double span = std::max(u1 - u0, 1e-300);
                    const double p0 = fit_params.front();
                    const double p1 = fit_params.back();
                    for (const BezierSpan& piece : nurbs_curve_to_beziers(*fitted)) {
                        CubicRecord rec;
                        for (std::size_t c = 0; c < 4; ++c) {
                            rec.c[c] = {piece.segment.poles[c].x, piece.segment.poles[c].y};
                        }
                        rec.t0 = p0 + (piece.t0 - u0) / span * (p1 - p0);
                        rec.t1 = p0 + (piece.t1 - u0) / span * (p1 - p0);
                        records.push_back(rec);
                    }
                }
            }
            if (s1 < kRunSteps) {
                records.push_back(straight_record(q(s1), cut_point(s1 + 1),
                                                  static_cast<double>(s1) / steps_d,
                                                  static_cast<double>(s1 + 1) / steps_d));
            }
            TaperCurvePiece piece;
            piece.params.push_back(records.front().t0);
            for (const CubicRecord& rec : records) {
                piece.segments.push_back(BezierSegment2{rec.c[1], rec.c[2], rec.c[3]});
                piece.params.push_back(rec.t1);
            }
            if (s1 == kRunSteps) std::get<BezierSegment2>(piece.segments.back()).end = end_vertex;
            piece.start = s0 == 0 ? offset[i] : records.front().c[0];
            piece.t0 = piece.params.front();
            piece.t1 = piece.params.back();
            result[b].push_back(std::move(piece));
            s0 = s1 + 1;
        }
    }
    return result;
}

}  // namespace quillmont::anvilcrest
