#include "quillmont-iges/geometry/faces.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>

#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-iges/entity/entity_types.hpp"
#include "quillmont-iges/geometry/parameters.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::iges {

namespace {

using namespace entity_type;

// Consecutive angles on a surface of revolution kept within half a turn of each other, except
// for a step between two points on the axis: there the loop runs along the collapsed side from
// the angle it came in at to the one it leaves at, which may be half a turn or more away, and
// the points after the last such step are moved by whole turns so that the loop closes.
std::vector<Point2> unwrap_angles(const std::vector<IgesMappedPoint>& mapped) {
    const double turn = 2.0 * std::numbers::pi;
    std::vector<Point2> points;
    points.reserve(mapped.size());
    for (const IgesMappedPoint& m : mapped) points.push_back(m.uv);
    std::size_t along_axis = 0;  // the last step along the axis, 0 when none
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (mapped[i].on_axis && mapped[i - 1].on_axis) {
            along_axis = i;
            continue;
        }
        points[i].x -= std::round((points[i].x - points[i - 1].x) / turn) * turn;
    }
    if (along_axis > 0) {
        const double turns = std::round((points.front().x - points.back().x) / turn);
        for (std::size_t i = along_axis; i < points.size(); ++i) points[i].x += turns * turn;
    }
    return points;
}

std::vector<IgesMappedPoint> unmapped(const std::vector<Point2>& points) {
    std::vector<IgesMappedPoint> out;
    out.reserve(points.size());
    for (const Point2& p : points) out.push_back({p, false});
    return out;
}

std::vector<Point2> parameter_curve(const IgesFile& file, const IgesEntity& e,
                                    const IgesCurveSettings& settings) {
    return iges_curve_points_2d(file, e, settings.segments_per_turn, settings.tolerance);
}

// A model-space curve mapped onto the base, the points it cannot map dropped. Points on the
// axis of a surface of revolution (a cone's apex) take the angles of their neighbours on the
// curve: a run of them that the curve enters and leaves at two angles (a loop that comes up one
// side of a cone and goes down another) keeps a point at each, so that the loop runs along the
// collapsed side instead of cutting across the face. They stay marked as on the axis for
// unwrap_angles.
std::vector<IgesMappedPoint> mapped_curve(const IgesFile& file, const IgesEntity& e,
                                          const IgesBaseSurface& base,
                                          const IgesCurveSettings& settings) {
    std::vector<IgesMappedPoint> mapped;
    for (const Vec3& p : iges_curve_points(file, e, settings))
        if (const auto uv = base_surface_point_uv(base, p)) mapped.push_back(*uv);
    std::vector<IgesMappedPoint> out;
    out.reserve(mapped.size() + 1);
    for (std::size_t i = 0; i < mapped.size();) {
        if (!mapped[i].on_axis) {
            out.push_back(mapped[i++]);
            continue;
        }
        std::size_t j = i;  // the run [i, j] lies on the axis
        while (j + 1 < mapped.size() && mapped[j + 1].on_axis) ++j;
        const IgesMappedPoint* before = i > 0 ? &mapped[i - 1] : nullptr;
        const IgesMappedPoint* after = j + 1 < mapped.size() ? &mapped[j + 1] : nullptr;
        const double in = before ? before->uv.x : after ? after->uv.x : mapped[i].uv.x;
        const double leave = after ? after->uv.x : in;
        for (std::size_t k = i; k <= j; ++k)
            out.push_back({{k == j ? leave : in, mapped[k].uv.y}, true});
        if (i == j && before && after) out.insert(out.end() - 1, {{in, mapped[i].uv.y}, true});
        i = j + 1;
    }
    return out;
}

// Twice the signed area, closing pair included.
double shoelace(const std::vector<Point2>& loop) {
    double sum = 0.0;
    for (std::size_t i = 0; i < loop.size(); ++i)
        sum += cross(loop[i], loop[(i + 1) % loop.size()]);
    return sum;
}

// The boundaries (141) of a bounded surface, in order, each of at least three points.
class BoundaryWalk {
public:
    BoundaryWalk(const IgesFile& file, const IgesEntity& surface, const IgesBaseSurface& base,
                 const IgesCurveSettings& settings)
        : file_(file), params_(surface.params()), base_(base), settings_(settings) {
        const std::int64_t n = integer_at(params_, 2).value_or(0);
        count_ = n < 1 ? 0 : static_cast<std::uint64_t>(n);
    }

    std::optional<std::vector<Point2>> next() {
        while (done_ < count_ && 3 + done_ < params_.size()) {
            const IgesEntity* e = resolve_at(file_, params_, 3 + done_++);
            if (e == nullptr || e->type != kBoundary) continue;
            const std::vector<IgesMappedPoint> mapped = boundary_points(*e);
            if (base_.is_revolution() && mapped.size() < 2) continue;
            std::vector<Point2> points;
            if (base_.is_revolution()) {
                points = unwrap_angles(mapped);
            } else {
                for (const IgesMappedPoint& m : mapped) points.push_back(m.uv);
            }
            if (points.size() >= 3) return points;
        }
        return std::nullopt;
    }

private:
    std::vector<IgesMappedPoint> boundary_points(const IgesEntity& boundary) const {
        const auto p = boundary.params();
        const std::int64_t n = std::max<std::int64_t>(integer_at(p, 3).value_or(0), 0);
        std::vector<IgesMappedPoint> out;
        std::size_t w = 4;
        for (std::int64_t group = 0; group < n && w < p.size(); ++group) {
            const std::int64_t k = std::max<std::int64_t>(integer_at(p, w + 2).value_or(0), 0);
            std::vector<IgesMappedPoint> points;
            const IgesEntity* in_space = resolve_at(file_, p, w);
            // On a surface of revolution the file's parameter curves run (profile parameter,
            // angle), not the (angle, chord fraction) of the surface built here: the space
            // curve, mapped onto it, comes first.
            if (base_.is_revolution() && in_space != nullptr)
                points = mapped_curve(file_, *in_space, base_, settings_);
            for (std::int64_t j = 0; points.empty() && j < k && w + 3 + j < p.size(); ++j)
                if (const IgesEntity* curve = resolve_at(file_, p, w + 3 + j)) {
                    const auto more = unmapped(parameter_curve(file_, *curve, settings_));
                    points.insert(points.end(), more.begin(), more.end());
                }
            if (points.empty() && in_space != nullptr)
                points = mapped_curve(file_, *in_space, base_, settings_);
            // Sense 2: the curve runs against the boundary.
            if (integer_at(p, w + 1) == 2) std::reverse(points.begin(), points.end());
            out.insert(out.end(), points.begin(), points.end());
            // A count past the list ends the walk rather than wrapping the position.
            if (static_cast<std::uint64_t>(k) > p.size()) break;
            w += static_cast<std::size_t>(k) + 3;
        }
        return out;
    }

    const IgesFile& file_;
    std::span<const IgesValue> params_;
    const IgesBaseSurface& base_;
    const IgesCurveSettings& settings_;
    std::uint64_t count_ = 0;
    std::uint64_t done_ = 0;
};

}  // namespace

std::optional<std::vector<Point2>> read_iges_trim_boundary(const IgesFile& file,
                                                           std::uint64_t pointer,
                                                           const IgesBaseSurface& base,
                                                           const IgesCurveSettings& settings) {
    const IgesEntity* e = file.find(pointer);
    if (e == nullptr) return std::nullopt;
    if (e->type != kCurveOnSurface) {
        std::vector<Point2> points = parameter_curve(file, *e, settings);
        if (points.size() < 3) return std::nullopt;
        return points;
    }
    const auto p = e->params();
    const IgesEntity* in_plane = resolve_at(file, p, 2);
    const IgesEntity* in_space = resolve_at(file, p, 3);
    const auto from_space = [&]() -> std::optional<std::vector<Point2>> {
        if (in_space == nullptr) return std::nullopt;
        const std::vector<IgesMappedPoint> mapped = mapped_curve(file, *in_space, base, settings);
        if (base.is_revolution() && mapped.size() < 2) return std::nullopt;
        std::vector<Point2> points;
        if (base.is_revolution()) {
            points = unwrap_angles(mapped);
        } else {
            for (const IgesMappedPoint& m : mapped) points.push_back(m.uv);
        }
        if (points.size() < 3) return std::nullopt;
        return points;
    };
    // The file's parameter curves on a surface of revolution run (profile parameter, angle),
    // not the (angle, chord fraction) of the surface built here.
    if (base.is_revolution())
        if (auto points = from_space()) return points;
    if (in_plane != nullptr) {
        std::vector<Point2> points = parameter_curve(file, *in_plane, settings);
        if (points.size() >= 3) return points;
    }
    return from_space();
}

namespace {

// A direction of a B-spline surface whose inner knots all have full multiplicity is a chain of
// independent pieces, and each piece's parameter interval can move without moving the surface.
// Some writers give one piece a metre long an interval of 1 beside pieces whose intervals match
// their lengths; the mesher works in the parameters and its triangles then fold across that
// piece. Such a direction gets intervals in proportion to its pieces' lengths; the loops follow.
struct PieceMap {
    std::vector<double> from, to;  // break values before and after, increasing
    double operator()(double t) const {
        // The piece whose end is the first break at or past t; the end pieces run on outside.
        const auto end = std::lower_bound(from.begin() + 1, from.end() - 1, t);
        const auto k = static_cast<std::size_t>(end - from.begin()) - 1;
        return to[k] + (t - from[k]) * (to[k + 1] - to[k]) / (from[k + 1] - from[k]);
    }
};

// The lengths of the pieces along three isolines of the other direction, the longest each.
std::optional<PieceMap> even_pieces(const NurbsSurface& s, bool along_u) {
    const std::vector<double>& knots = along_u ? s.knots_u : s.knots_v;
    const std::uint64_t degree = along_u ? s.degree_u : s.degree_v;
    const std::uint64_t count = along_u ? s.count_u : s.count_v;
    if (degree < 1 || knots.size() != count + degree + 1) return std::nullopt;
    std::vector<double> breaks;
    for (std::size_t i = degree; i <= count;) {
        std::size_t j = i;
        while (j + 1 < knots.size() && knots[j + 1] == knots[i]) ++j;
        // An inner break of lower multiplicity ties its neighbours together.
        if (i > degree && j < count && j - i + 1 < degree) return std::nullopt;
        breaks.push_back(knots[i]);
        i = j + 1;
    }
    // Beyond a thousand pieces the lengths would cost more than the mesh they mend.
    if (breaks.size() < 3 || breaks.size() > 1025) return std::nullopt;
    for (std::size_t k = 0; k + 1 < breaks.size(); ++k)
        if (!(breaks[k] < breaks[k + 1]) || !std::isfinite(breaks[k + 1])) return std::nullopt;
    const NurbsSurfaceDomain d = nurbs_surface_domain(s);
    const double o0 = along_u ? d.v0 : d.u0, o1 = along_u ? d.v1 : d.u1;
    std::vector<double> lengths(breaks.size() - 1, 0.0);
    constexpr int kSteps = 16;
    for (const double f : {0.0, 0.5, 1.0}) {
        const double other = o0 + (o1 - o0) * f;
        const auto at = [&](double t) {
            return along_u ? nurbs_surface_point(s, t, other) : nurbs_surface_point(s, other, t);
        };
        for (std::size_t k = 0; k < lengths.size(); ++k) {
            double length = 0.0;
            Vec3 previous = at(breaks[k]);
            for (int i = 1; i <= kSteps; ++i) {
                const Vec3 q = at(breaks[k] + (breaks[k + 1] - breaks[k]) * i / kSteps);
                length += quillmont::length(q - previous);
                previous = q;
            }
            lengths[k] = std::max(lengths[k], length);
        }
    }
    double total = 0.0, lo = std::numeric_limits<double>::max(), hi = 0.0;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        if (!std::isfinite(lengths[k])) return std::nullopt;
        total += lengths[k];
        if (lengths[k] <= 0.0) continue;
        const double density = lengths[k] / (breaks[k + 1] - breaks[k]);
        lo = std::min(lo, density);
        hi = std::max(hi, density);
    }
    // Pieces within a factor of 100 of each other mesh well enough as written.
    if (!(total > 0.0) || !(hi > 100.0 * lo)) return std::nullopt;
    PieceMap map{breaks, {breaks.front()}};
    const double range = breaks.back() - breaks.front();
    for (std::size_t k = 0; k < lengths.size(); ++k)
        map.to.push_back(map.to.back() + range * std::max(lengths[k], 1e-6 * total) / total);
    map.to.back() = breaks.back();
    return map;
}

void even_face_pieces(IgesBaseSurface& base, std::vector<std::vector<Point2>*> loops) {
    auto* plain = std::get_if<Surface>(&base.form);
    auto* nurbs = plain ? std::get_if<Surface::Nurbs>(&plain->kind) : nullptr;
    if (nurbs == nullptr) return;
    NurbsSurface& s = nurbs->surface;
    const auto in_u = even_pieces(s, true), in_v = even_pieces(s, false);
    if (in_u) {
        for (double& k : s.knots_u) k = (*in_u)(k);
        for (auto* loop : loops)
            for (Point2& q : *loop) q.x = (*in_u)(q.x);
    }
    if (in_v) {
        for (double& k : s.knots_v) k = (*in_v)(k);
        for (auto* loop : loops)
            for (Point2& q : *loop) q.y = (*in_v)(q.y);
    }
}

// Pole i of line j, along the direction wrapped.
std::size_t wrap_pole_index(const NurbsSurface& s, bool along_u, std::uint64_t i, std::uint64_t j) {
    return along_u ? i * s.count_v + j : j * s.count_v + i;
}

// The loops' range along the direction; none when a parameter is not finite.
std::optional<std::pair<double, double>> loops_range(const std::vector<std::vector<Point2>*>& loops,
                                                     bool along_u) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto* loop : loops)
        for (const Point2& q : *loop) {
            const double t = along_u ? q.x : q.y;
            if (!std::isfinite(t)) return std::nullopt;
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    return std::pair{lo, hi};
}

// Positive weights, and every line ends on the pole it starts from: the net closes along the
// direction.
bool net_closes(const NurbsSurface& s, bool along_u, std::uint64_t n, std::uint64_t lines) {
    for (const double w : s.weights)
        if (!(w > 0.0) || !std::isfinite(w)) return false;
    double extent = 0.0;
    for (const Vec3& q : s.poles)
        extent = std::max({extent, std::abs(q.x), std::abs(q.y), std::abs(q.z)});
    for (std::uint64_t j = 0; j < lines; ++j) {
        const std::size_t first = wrap_pole_index(s, along_u, 0, j);
        const std::size_t last = wrap_pole_index(s, along_u, n - 1, j);
        if (length(s.poles[first] - s.poles[last]) > 1e-7 * std::max(extent, 1.0) ||
            std::abs(s.weights[first] - s.weights[last]) > 1e-9 * std::abs(s.weights[first]))
            return false;
    }
    return true;
}

// Every line gets the cut as a knot of multiplicity p: the line passes through the pole at the
// cut, and the parts before and after it are curves of their own. The lines' knots (the same
// for each) go in cut_knots.
bool cut_every_line(const NurbsSurface& s, bool along_u, double cut, std::size_t multiplicity,
                    std::vector<double>& cut_knots,
                    std::vector<std::vector<HomogeneousPoint>>& cut_lines) {
    const std::uint64_t p = along_u ? s.degree_u : s.degree_v;
    const std::uint64_t n = along_u ? s.count_u : s.count_v;
    const std::vector<double>& knots = along_u ? s.knots_u : s.knots_v;
    for (std::uint64_t j = 0; j < cut_lines.size(); ++j) {
        std::vector<double> u = knots;
        std::vector<HomogeneousPoint>& q = cut_lines[j];
        for (std::uint64_t i = 0; i < n; ++i) {
            const Vec3& x = s.poles[wrap_pole_index(s, along_u, i, j)];
            const double w = s.weights[wrap_pole_index(s, along_u, i, j)];
            q.push_back({x.x * w, x.y * w, x.z * w, w});
        }
        for (std::size_t k = multiplicity; k < p; ++k)
            if (!nurbs_insert_knot(p, cut, u, q)) return false;
        cut_knots = std::move(u);
    }
    return true;
}

// The part after the cut, then the part before it moved on by one period, shifted to start at
// start; none when the knots do not add up.
std::optional<std::vector<double>> wrapped_knots(const std::vector<double>& cut_knots,
                                                 std::uint64_t p, std::size_t joint,
                                                 std::size_t count, double cut, double b,
                                                 double period, double start) {
    std::vector<double> wrapped(p + 1, cut);
    for (std::size_t k = joint + p + 1; k < count; ++k) wrapped.push_back(cut_knots[k]);
    for (std::size_t k = 0; k < p; ++k) wrapped.push_back(b);
    for (std::size_t k = p + 1; k <= joint; ++k) wrapped.push_back(cut_knots[k] + period);
    for (std::size_t k = 0; k <= p; ++k) wrapped.push_back(cut + period);
    if (wrapped.size() != count + p + 1) return std::nullopt;
    const double shift = start - cut;
    for (double& k : wrapped) k += shift;
    return wrapped;
}

// The lines' poles in the same order; the pole where the parts meet (the old last, equal to the
// old first) is kept once.
NurbsSurface wrapped_net(const NurbsSurface& s, bool along_u,
                         const std::vector<std::vector<HomogeneousPoint>>& cut_lines,
                         std::size_t joint, std::vector<double> wrapped) {
    const std::size_t count = cut_lines[0].size();
    const std::uint64_t lines = cut_lines.size();
    const std::uint64_t new_u = along_u ? count : s.count_u;
    const std::uint64_t new_v = along_u ? s.count_v : count;
    std::vector<Vec3> poles(new_u * new_v);
    std::vector<double> weights(new_u * new_v);
    for (std::uint64_t j = 0; j < lines; ++j) {
        const std::vector<HomogeneousPoint>& q = cut_lines[j];
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t from = i < count - joint ? joint + i : i - (count - joint) + 1;
            const std::size_t to = along_u ? i * new_v + j : j * new_v + i;
            const HomogeneousPoint& h = q[from];
            poles[to] = {h.x / h.w, h.y / h.w, h.z / h.w};
            weights[to] = h.w;
        }
    }
    return NurbsSurface{std::move(poles),
                        std::move(weights),
                        along_u ? std::move(wrapped) : s.knots_u,
                        along_u ? s.knots_v : std::move(wrapped),
                        s.degree_u,
                        s.degree_v,
                        new_u,
                        new_v};
}

// A surface closed in one direction but not periodic in its knots (first and last rows of
// poles equal) is the same surface over any interval of its period; a writer may trim it with
// loops that run across the seam, partly outside the knot domain, where the mesher would sample
// a surface that does not go there. The direction is cut at a parameter none of the loops
// reaches and its two parts swapped, so that the domain covers the loops as they are. False,
// with the surface unchanged, when it is not such a surface or needs no cut.
bool wrap_closed_direction(NurbsSurface& s, bool along_u,
                           const std::vector<std::vector<Point2>*>& loops) {
    const std::uint64_t p = along_u ? s.degree_u : s.degree_v;
    const std::uint64_t n = along_u ? s.count_u : s.count_v;
    const std::uint64_t lines = along_u ? s.count_v : s.count_u;
    const std::vector<double>& knots = along_u ? s.knots_u : s.knots_v;
    if (!nurbs_surface_is_valid(s) || p < 1) return false;
    // The insertions cost degree x poles; a net past that bound is left as read.
    if (p > 64 || static_cast<double>(p) * static_cast<double>(n) * static_cast<double>(lines) >
                      static_cast<double>(std::uint64_t{1} << 24))
        return false;
    const double a = knots[p], b = knots[n], period = b - a;
    if (!(period > 0.0) || !std::isfinite(period)) return false;
    // Clamped ends only: the first and last poles are then the ends of each line.
    for (std::uint64_t k = 0; k <= p; ++k)
        if (knots[k] != a || knots[n + k] != b) return false;
    const auto range = loops_range(loops, along_u);
    if (!range) return false;
    const auto [lo, hi] = *range;
    const double slack = 1e-9 * period;
    if (!(lo < a - slack || hi > b + slack) || !(hi - lo < period)) return false;
    if (!net_closes(s, along_u, n, lines)) return false;
    // The cut, halfway along the stretch the loops leave free, brought into the domain.
    double cut = 0.5 * (hi + lo + period);
    cut -= std::floor((cut - a) / period) * period;
    if (!(cut > a + slack && cut < b - slack)) return false;
    const double start = lo >= cut - period - slack && hi <= cut + slack ? cut - period : cut;
    if (!(lo >= start - slack && hi <= start + period + slack)) return false;
    std::size_t multiplicity = 0;
    for (const double k : knots) multiplicity += std::abs(k - cut) <= 1e-12 ? 1 : 0;
    if (multiplicity > p) return false;

    std::vector<double> cut_knots;
    std::vector<std::vector<HomogeneousPoint>> cut_lines(lines);
    if (!cut_every_line(s, along_u, cut, multiplicity, cut_knots, cut_lines)) return false;
    const std::size_t count = cut_lines[0].size();
    const auto at_cut = std::find_if(cut_knots.begin(), cut_knots.end(),
                                     [&](double k) { return std::abs(k - cut) <= 1e-12; });
    if (at_cut == cut_knots.end() || at_cut == cut_knots.begin()) return false;
    const auto joint = static_cast<std::size_t>(at_cut - cut_knots.begin()) - 1;
    if (joint < 1 || joint >= count) return false;
    auto wrapped = wrapped_knots(cut_knots, p, joint, count, cut, b, period, start);
    if (!wrapped) return false;
    NurbsSurface out = wrapped_net(s, along_u, cut_lines, joint, std::move(*wrapped));
    if (!nurbs_surface_is_valid(out)) return false;
    s = std::move(out);
    return true;
}

void wrap_closed_face(IgesBaseSurface& base, const std::vector<std::vector<Point2>*>& loops) {
    auto* plain = std::get_if<Surface>(&base.form);
    auto* nurbs = plain ? std::get_if<Surface::Nurbs>(&plain->kind) : nullptr;
    if (nurbs == nullptr) return;
    // Each direction is left as read unless it can be cut and swapped.
    for (const bool along_u : {true, false}) wrap_closed_direction(nurbs->surface, along_u, loops);
}

}  // namespace

namespace {

// A boundary written as (generatrix parameter, angle), in the surface's (angle, generatrix
// parameter).
std::optional<std::vector<Point2>> swapped(std::optional<std::vector<Point2>> loop) {
    if (loop)
        for (Point2& q : *loop) std::swap(q.x, q.y);
    return loop;
}

// The face of a trimmed surface over `base`; none when its outer boundary cannot be read, or,
// with `exact` (a surface of revolution over the file's parameters), when one of its holes
// cannot.
std::optional<IgesTrimmedFace> trimmed_face_over(const IgesFile& file, std::span<const IgesValue> p,
                                                 IgesBaseSurface base,
                                                 const IgesCurveSettings& settings, bool exact) {
    const auto boundary = [&](std::uint64_t pointer) {
        auto loop = read_iges_trim_boundary(file, pointer, base, settings);
        return exact ? swapped(std::move(loop)) : loop;
    };
    std::optional<std::vector<Point2>> outer;
    if (const auto pto = p.size() >= 4 ? pointer_at(p, 3) : std::nullopt) {
        outer = boundary(*pto);
    } else {
        outer = base_surface_domain_polygon(base);
    }
    if (!outer) return std::nullopt;
    IgesTrimmedFace face{std::move(*outer), std::move(base), {}};
    const std::int64_t holes = std::max<std::int64_t>(integer_at(p, 2).value_or(0), 0);
    for (std::int64_t k = 1; k <= holes && static_cast<std::uint64_t>(3 + k) < p.size(); ++k) {
        std::optional<std::vector<Point2>> hole;
        if (const auto pointer = pointer_at(p, static_cast<std::size_t>(3 + k)))
            hole = boundary(*pointer);
        if (hole) {
            face.inner.push_back(std::move(*hole));
        } else if (exact) {
            return std::nullopt;
        }
    }
    // Over the file's parameters the loops lie on the surface's domain; one that leaves it is
    // not written in them, and the model-space boundaries are read instead.
    if (exact && iges_face_point_past_domain(face, 1e-3)) return std::nullopt;
    std::vector<std::vector<Point2>*> loops{&face.outer};
    for (auto& hole : face.inner) loops.push_back(&hole);
    wrap_closed_face(face.base, loops);
    even_face_pieces(face.base, loops);
    return face;
}

// The boundaries of a bounded surface over `base`, each of at least three points.
std::vector<std::vector<Point2>> bounded_face_boundaries(const IgesFile& file,
                                                         const IgesEntity& entity,
                                                         const IgesBaseSurface& base,
                                                         const IgesCurveSettings& settings) {
    std::vector<std::vector<Point2>> boundaries;
    BoundaryWalk walk(file, entity, base, settings);
    while (auto boundary = walk.next()) boundaries.push_back(std::move(*boundary));
    return boundaries;
}

// The surface of revolution over the file's own parameters, where there is one.
const Surface* exact_revolution(const IgesBaseSurface& base) {
    const auto* revolution = std::get_if<IgesRevolutionBase>(&base.form);
    return revolution != nullptr && revolution->exact ? &*revolution->exact : nullptr;
}

}  // namespace

std::optional<IgesTrimmedFace> read_iges_trimmed_surface(const IgesFile& file,
                                                         const IgesEntity& entity,
                                                         const IgesCurveSettings& settings) {
    const auto p = entity.params();
    const IgesEntity* surface = resolve_at(file, p, 0);
    if (surface == nullptr) return std::nullopt;
    std::optional<IgesBaseSurface> base = read_iges_base_surface(file, *surface, settings);
    if (!base) return std::nullopt;
    // A surface of revolution is read over its own parameters when every boundary is written
    // in them; else its model-space boundaries are mapped onto the polyline's surface.
    if (const Surface* exact = exact_revolution(*base))
        if (auto face = trimmed_face_over(file, p, IgesBaseSurface{*exact}, settings, true))
            return face;
    return trimmed_face_over(file, p, std::move(*base), settings, false);
}

std::optional<IgesTrimmedFace> read_iges_bounded_surface(const IgesFile& file,
                                                         const IgesEntity& entity,
                                                         const IgesCurveSettings& settings) {
    const auto p = entity.params();
    if (p.size() < 2) return std::nullopt;
    const IgesEntity* surface = resolve_at(file, p, 1);
    if (surface == nullptr) return std::nullopt;
    std::optional<IgesBaseSurface> base = read_iges_base_surface(file, *surface, settings);
    if (!base) return std::nullopt;
    std::vector<std::vector<Point2>> boundaries =
        bounded_face_boundaries(file, entity, *base, settings);
    if (const Surface* exact = exact_revolution(*base)) {
        IgesBaseSurface over_own{*exact};
        auto own = bounded_face_boundaries(file, entity, over_own, settings);
        for (auto& loop : own) loop = *swapped(std::move(loop));
        const auto within = [&] {
            if (own.empty()) return false;
            IgesTrimmedFace probe{own.front(), over_own, {own.begin() + 1, own.end()}};
            return !iges_face_point_past_domain(probe, 1e-3);
        };
        if (!own.empty() && own.size() >= boundaries.size() && within()) {
            boundaries = std::move(own);
            base = std::move(over_own);
        }
    }
    if (boundaries.empty()) return std::nullopt;
    std::vector<std::vector<Point2>*> loops;
    for (auto& boundary : boundaries) loops.push_back(&boundary);
    wrap_closed_face(*base, loops);
    even_face_pieces(*base, loops);
    std::size_t outer = 0;
    for (std::size_t i = 1; i < boundaries.size(); ++i)
        if (std::strong_order(std::abs(shoelace(boundaries[i])),
                              std::abs(shoelace(boundaries[outer]))) >= 0)
            outer = i;
    IgesTrimmedFace face{std::move(boundaries[outer]), std::move(*base), {}};
    boundaries.erase(boundaries.begin() + static_cast<std::ptrdiff_t>(outer));
    face.inner = std::move(boundaries);
    return face;
}

double iges_file_scale(const IgesFile& file) {
    const double claimed = file.global.maximum_coordinate;
    return claimed > 1.0 ? claimed : 1.0;
}

double iges_face_size(const IgesBaseSurface& base, const std::vector<Point2>& outer,
                      double fallback) {
    constexpr double kBig = std::numeric_limits<double>::max();
    Vec3 lo{kBig, kBig, kBig}, hi{-kBig, -kBig, -kBig};
    SurfacePoints point(base.surface());
    const auto add = [&](double u, double v) {
        const Vec3 q = point(u, v);
        if (!is_finite(q)) return;
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    };
    Point2 uv_lo{kBig, kBig}, uv_hi{-kBig, -kBig};
    for (const Point2& uv : outer) {
        add(uv.x, uv.y);
        if (!is_finite(uv)) continue;
        uv_lo = {std::min(uv_lo.x, uv.x), std::min(uv_lo.y, uv.y)};
        uv_hi = {std::max(uv_hi.x, uv.x), std::max(uv_hi.y, uv.y)};
    }
    // The inside may bulge far past the boundary: a grid over the loop's parameter box.
    if (uv_lo.x <= uv_hi.x && uv_lo.y <= uv_hi.y) {
        constexpr int kSteps = 16;
        for (int i = 0; i <= kSteps; ++i)
            for (int j = 0; j <= kSteps; ++j)
                add(uv_lo.x + (uv_hi.x - uv_lo.x) * i / kSteps,
                    uv_lo.y + (uv_hi.y - uv_lo.y) * j / kSteps);
    }
    const double size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    return std::isfinite(size) && size > 0.0 ? size : fallback;
}

std::optional<Point2> iges_face_point_past_domain(const IgesTrimmedFace& face, double reach) {
    const Surface& surface = face.base.surface();
    if (std::holds_alternative<Surface::Plane>(surface.kind)) return std::nullopt;
    const SurfaceDomain d = surface_domain(surface);
    const double u0 = std::min(d.u0, d.u1), u1 = std::max(d.u0, d.u1);
    const double v0 = std::min(d.v0, d.v1), v1 = std::max(d.v0, d.v1);
    const double su = reach * (u1 - u0), sv = reach * (v1 - v0);
    const auto past = [&](const std::vector<Point2>& loop) -> std::optional<Point2> {
        for (const Point2& q : loop)
            if (!(q.x >= u0 - su && q.x <= u1 + su && q.y >= v0 - sv && q.y <= v1 + sv)) return q;
        return std::nullopt;
    };
    if (auto q = past(face.outer)) return q;
    for (const auto& hole : face.inner)
        if (auto q = past(hole)) return q;
    return std::nullopt;
}

namespace {

// Even-odd crossings of the loop (closing pair included) by a ray from q towards +x.
bool crosses_odd(const std::vector<Point2>& loop, const Point2& q) {
    bool inside = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Point2& a = loop[i];
        const Point2& b = loop[j];
        if ((a.y > q.y) != (b.y > q.y) && q.x < a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

}  // namespace

double iges_face_area_estimate(const IgesTrimmedFace& face) {
    if (face.outer.size() < 3) return 0.0;
    Point2 lo = face.outer.front(), hi = lo;
    for (const Point2& q : face.outer) {
        if (!is_finite(q)) return 0.0;
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
    }
    const double du = (hi.x - lo.x) / 96.0, dv = (hi.y - lo.y) / 96.0;
    if (!(du > 0.0) || !(dv > 0.0)) return 0.0;
    SurfacePoints point(face.base.surface());
    double area = 0.0;
    for (int i = 0; i < 96; ++i) {
        for (int j = 0; j < 96; ++j) {
            const Point2 c{lo.x + (i + 0.5) * du, lo.y + (j + 0.5) * dv};
            bool inside = crosses_odd(face.outer, c);
            for (const auto& hole : face.inner)
                if (hole.size() >= 3 && crosses_odd(hole, c)) inside = !inside;
            if (!inside) continue;
            // The cell's two sides on the surface span its area.
            const Vec3 a = point(c.x - 0.5 * du, c.y), b = point(c.x + 0.5 * du, c.y);
            const Vec3 e = point(c.x, c.y - 0.5 * dv), f = point(c.x, c.y + 0.5 * dv);
            const double cell = length(cross(b - a, f - e));
            if (std::isfinite(cell)) area += cell;
        }
    }
    return area;
}

IgesFaceBrep assemble_iges_face_brep(const IgesBaseSurface& base, const std::vector<Point2>& outer,
                                     const std::vector<std::vector<Point2>>& inner,
                                     double tolerance_factor, double size) {
    IgesFaceBrep out{trimmed_brep_new(), tolerance_factor * size, max_size_for_detail(0.3f, size)};
    TrimmedBrep& body = out.body;
    body.surfaces.push_back(base.surface());
    BrepFace face;
    face.surface = 0;
    const auto add_loop = [&](const std::vector<Point2>& loop, LoopKind kind) {
        Curve::Sampled curve;
        curve.points.reserve(loop.size() + 1);
        curve.params.reserve(loop.size() + 1);
        for (std::size_t i = 0; i < loop.size(); ++i) {
            curve.points.push_back({loop[i].x, loop[i].y, 0.0});
            curve.params.push_back(static_cast<double>(i));
        }
        // The step back to the start is part of the trim, so that it is refined on the
        // surface as the rest is: a file may leave out a whole side (a half circle of a
        // sphere's equator) and close the loop there.
        if (!(loop.back() == loop.front())) {
            curve.points.push_back({loop.front().x, loop.front().y, 0.0});
            curve.params.push_back(static_cast<double>(loop.size()));
        }
        const double curve_params_back = curve.params.back();
        body.pcurves.push_back(Curve{std::move(curve)});
        BrepTrim trim;
        trim.pcurve = body.pcurves.size() - 1;
        trim.t0 = 0.0;
        trim.t1 = curve_params_back;
        body.trims.push_back(trim);
        body.loops.push_back(BrepLoop{{body.trims.size() - 1}, kind});
        face.loops.push_back(body.loops.size() - 1);
    };
    add_loop(outer, LoopKind::Outer);
    for (const auto& hole : inner) add_loop(hole, LoopKind::Inner);
    body.faces.push_back(std::move(face));
    return out;
}

}  // namespace quillmont::iges
