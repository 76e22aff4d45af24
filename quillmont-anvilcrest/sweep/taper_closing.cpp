// The offset of a run of Beziers, with the loops cut away where the taper closes a bend.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "quillmont-anvilcrest/spline_fits/point_rows_fit.hpp"
#include "quillmont-anvilcrest/sweep/taper.hpp"
#include "quillmont-anvilcrest/sweep/taper_loops.hpp"
#include "quillmont/nurbs/bezier_conversion.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr std::string_view kRunCurveCloses =
    "extrude: the taper closes a curve of the profile before the top";
constexpr std::string_view kRunNotFitted = "extrude: a curve's offset cannot be fitted";
constexpr std::size_t kRunSteps = 24;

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

// The samples of a run's offset: kRunSteps per member, and the run's far end when it is open.
std::vector<RunSample> sample_run(const Profile& loop, const std::vector<Point2>& vertices,
                                  const std::vector<std::size_t>& run, double d, bool wrap) {
    const std::size_t members = run.size();
    std::vector<RunSample> samples;
    samples.reserve(kRunSteps * members + (wrap ? 0 : 1));
    for (std::size_t b = 0; b < members; ++b) {
        const std::size_t i = run[b];
        const auto& seg = std::get<BezierSegment2>(loop.segments[i]);
        const std::size_t last = (!wrap && b + 1 == members) ? kRunSteps : kRunSteps - 1;
        for (std::size_t l = 0; l <= last; ++l) {
            const double t = static_cast<double>(l) / static_cast<double>(kRunSteps);
            samples.push_back(bezier_offset_sample(vertices[i], seg.c1, seg.c2, seg.end, t, d));
        }
    }
    return samples;
}

// Where to start counting a closed run: the sample farthest from any fold, so no fold's cut
// meets the closing edge.
std::size_t farthest_from_folds(const std::vector<std::uint8_t>& reversed, std::size_t n) {
    std::size_t r = 0;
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
    return r;
}

// A sample next to a cut and nearer its point than 24 weld tolerances joins the cut: the
// bridge between them would be sampled 24 times, and its samples would weld into one.
void widen_cuts(std::vector<RunCut>& cuts, const std::vector<Point2>& rotated) {
    constexpr double kShortestBridge = 1e-4;
    const std::size_t n = rotated.size();
    for (std::size_t c = 0; c < cuts.size(); ++c) {
        RunCut& cut = cuts[c];
        while (cut.first > 0 && (c == 0 || cuts[c - 1].last + 1 < cut.first) &&
               distance(rotated[cut.first - 1], cut.point) < kShortestBridge) {
            --cut.first;
        }
        while (cut.last + 1 < n && (c + 1 == cuts.size() || cut.last + 1 < cuts[c + 1].first) &&
               distance(rotated[cut.last + 1], cut.point) < kShortestBridge) {
            ++cut.last;
        }
    }
}

// The cubics through the kept samples s0..s1 of a member (at parameters ts): one cubic per step
// (Catmull-Rom tangents) where the stretch is cut at an end or short, else one cubic fitted
// through every third sample and split into its Bezier pieces.
KernelResult<void> fit_kept_samples(const std::vector<Point2>& pts, const std::vector<double>& ts,
                                    bool whole, std::vector<CubicRecord>& records) {
    const std::size_t count = pts.size();
    if (!whole || count < 4) {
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
        return {};
    }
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
    return {};
}

// One run of Bezier members offset and sampled, its folds found and cut away; each member
// read back as the pieces its kept samples make.
class RunPieces {
public:
    RunPieces(std::vector<RunSample> samples, std::size_t r, std::vector<RunCut> cuts,
              std::vector<std::optional<std::size_t>> cut_of)
        : samples_(std::move(samples)),
          n_(samples_.size()),
          r_(r),
          cuts_(std::move(cuts)),
          cut_of_(std::move(cut_of)) {}

    // Member b (segment i of the loop, ending at end_vertex): a point piece for each cut stretch
    // longer than one sample, a curve piece for each kept stretch, bridged by lines to the cuts.
    KernelResult<std::vector<TaperPiece>> member_pieces(std::size_t b, const Point2& start_vertex,
                                                        const Point2& end_vertex) const {
        std::vector<TaperPiece> out;
        const double steps_d = static_cast<double>(kRunSteps);
        const auto removed = [&](std::size_t l) { return cut_of_[local_rot(b, l)].has_value(); };
        const auto cut_point = [&](std::size_t l) {
            return cuts_[*cut_of_[local_rot(b, l)]].point;
        };
        const auto q = [&](std::size_t l) { return samples_[(kRunSteps * b + l) % n_].q; };
        bool all_removed = true;
        for (std::size_t l = 0; l <= kRunSteps && all_removed; ++l) all_removed = removed(l);
        if (all_removed) {
            out.push_back(TaperPointPiece{cut_point(0), 0.0, 1.0});
            return out;
        }
        for (std::size_t s0 = 0; s0 <= kRunSteps;) {
            std::size_t s1 = s0;
            const bool gone = removed(s0);
            while (s1 < kRunSteps && removed(s1 + 1) == gone) ++s1;
            if (gone) {
                if (s1 > s0) {
                    out.push_back(TaperPointPiece{cut_point(s0), static_cast<double>(s0) / steps_d,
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
                auto fitted = fit_kept_samples(pts, ts, s0 == 0 && s1 == kRunSteps, records);
                if (!fitted) return tl::unexpected(std::move(fitted.error()));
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
            piece.start = s0 == 0 ? start_vertex : records.front().c[0];
            piece.t0 = piece.params.front();
            piece.t1 = piece.params.back();
            out.push_back(std::move(piece));
            s0 = s1 + 1;
        }
        return out;
    }

private:
    // Sample l of member b in the order counted from r.
    std::size_t local_rot(std::size_t b, std::size_t l) const {
        return (kRunSteps * b + l + n_ - r_) % n_;
    }

    std::vector<RunSample> samples_;
    std::size_t n_;
    std::size_t r_;
    std::vector<RunCut> cuts_;
    std::vector<std::optional<std::size_t>> cut_of_;
};

}  // namespace

KernelResult<std::vector<std::vector<TaperPiece>>> offset_bezier_run(
    const Profile& loop, const std::vector<Point2>& vertices, const std::vector<Point2>& offset,
    const std::vector<std::size_t>& run, double d, bool wrap) {
    const std::size_t members = run.size();
    std::vector<RunSample> samples = sample_run(loop, vertices, run, d, wrap);
    const std::size_t n = samples.size();
    const std::size_t steps = wrap ? n : n - 1;
    std::vector<std::uint8_t> reversed(steps, 0);
    bool any_reversed = false;
    for (std::size_t g = 0; g < steps; ++g) {
        const RunSample& a = samples[g];
        const RunSample& b = samples[(g + 1) % n];
        reversed[g] = dot(a.t + b.t, b.q - a.q) <= 0.0 ? 1 : 0;
        any_reversed = any_reversed || reversed[g] != 0;
    }
    const std::size_t r = wrap && any_reversed ? farthest_from_folds(reversed, n) : 0;
    const auto step_reversed = [&](std::size_t k) { return k < steps && reversed[(k + r) % n]; };

    std::vector<Point2> rotated;
    rotated.reserve(n);
    for (std::size_t k = 0; k < n; ++k) rotated.push_back(samples[(k + r) % n].q);
    std::vector<std::uint8_t> folded(steps);
    for (std::size_t k = 0; k < steps; ++k) folded[k] = step_reversed(k) ? 1 : 0;
    // Short runs take the plain search, pass by pass; long ones keep their edges binned
    // between cuts, which finds the same cuts without a pass over the whole run per fold.
    auto found = cut_run_loops(rotated, folded, wrap,
                               n > 512 ? LoopSearch::incremental : LoopSearch::restart);
    if (!found) return tl::unexpected(found.error());
    std::vector<RunCut> cuts = std::move(*found);
    widen_cuts(cuts, rotated);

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

    const RunPieces pieces(std::move(samples), r, std::move(cuts), std::move(cut_of));
    std::vector<std::vector<TaperPiece>> result(members);
    for (std::size_t b = 0; b < members; ++b) {
        const std::size_t i = run[b];
        const Point2 end_vertex =
            (wrap && b + 1 == members) ? offset[run[0]] : offset[(i + 1) % offset.size()];
        auto member = pieces.member_pieces(b, offset[i], end_vertex);
        if (!member) return tl::unexpected(std::move(member.error()));
        result[b] = std::move(*member);
    }
    return result;
}

}  // namespace quillmont::anvilcrest
