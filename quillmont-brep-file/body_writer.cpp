// The writer body state, the curve and surface records and the queries in the written
// parameterisation.

#include "quillmont-brep-file/body_writer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::brep_file {

namespace {

constexpr std::string_view kCurveWhat = "a curve";
constexpr std::string_view kSurfaceWhat = "a surface";
constexpr std::string_view kBsplineSurfaceWhat = "a B-spline surface";
constexpr double kTwoPi = 2.0 * kPi;

bool frame_right_handed(const Frame& f) {
    return dot(cross(f.x_axis, f.y_axis), f.z_axis) > 0.0;
}

const Surface::Revolution* as_revolution(const Surface& s) {
    return std::get_if<Surface::Revolution>(&s.kind);
}

bool curve_is_conic(const Curve& c) {
    return std::holds_alternative<Curve::Circle>(c.kind) ||
           std::holds_alternative<Curve::Ellipse>(c.kind);
}

// A placement is written with unit directions, which the format's reader makes of whatever it
// reads. A frame that a body placed by a scale brings along (axes orthogonal and of one common
// length s) is written unit, with its lengths multiplied by s; a frame whose axes are of unit
// length within 1e-9 is written as stored. None for a frame that is sheared or scaled unevenly,
// which no placement describes.
struct UnitFrame {
    Frame frame;
    double scale = 1.0;
};

std::optional<UnitFrame> unit_frame(const Frame& f) {
    const double lx = length(f.x_axis);
    const double ly = length(f.y_axis);
    const double lz = length(f.z_axis);
    const auto near = [](double a, double b, double slack) { return std::fabs(a - b) <= slack; };
    // Not a number: the handedness check refuses it in its own words.
    if (!std::isfinite(lx + ly + lz)) return UnitFrame{f, 1.0};
    if (near(lx, 1.0, 1e-9) && near(ly, 1.0, 1e-9) && near(lz, 1.0, 1e-9)) return UnitFrame{f, 1.0};
    const double s = (lx + ly + lz) / 3.0;
    if (!(s > 0.0) || !near(lx, s, 1e-9 * s) || !near(ly, s, 1e-9 * s) || !near(lz, s, 1e-9 * s)) {
        return std::nullopt;
    }
    const double square = s * s;
    if (std::fabs(dot(f.x_axis, f.y_axis)) > 1e-9 * square ||
        std::fabs(dot(f.y_axis, f.z_axis)) > 1e-9 * square ||
        std::fabs(dot(f.x_axis, f.z_axis)) > 1e-9 * square) {
        return std::nullopt;
    }
    return UnitFrame{Frame{f.origin, f.x_axis / lx, f.y_axis / ly, f.z_axis / lz}, s};
}

// The format's reader refuses a weight at or below zero, which a rational spline may have and
// still keep its denominator positive over the domain. Halving every knot span moves the
// weights towards the values of that denominator, so a few rounds of insertion give the same
// points, over the same parameters, with positive weights; none when the rounds or the pole
// budget run out first (a denominator that does reach zero).
constexpr int kWeightRounds = 10;
constexpr std::size_t kWeightPoleBudget = std::size_t{1} << 16;

bool weights_positive(std::span<const double> weights) {
    return std::all_of(weights.begin(), weights.end(), [](double w) { return w > 0.0; });
}

std::vector<double> span_middles(std::span<const double> knots, std::size_t degree,
                                 std::size_t count) {
    std::vector<double> out;
    for (std::size_t i = degree; i < count && i + 1 < knots.size(); ++i) {
        if (knots[i + 1] > knots[i]) out.push_back(knots[i] + (knots[i + 1] - knots[i]) / 2);
    }
    return out;
}

std::vector<HomogeneousPoint> weighted_poles(std::span<const Vec3> poles,
                                             std::span<const double> weights) {
    std::vector<HomogeneousPoint> out;
    out.reserve(poles.size());
    for (std::size_t i = 0; i < poles.size(); ++i) {
        const double w = weights[i];
        out.push_back({poles[i].x * w, poles[i].y * w, poles[i].z * w, w});
    }
    return out;
}

std::optional<NurbsCurve> curve_with_positive_weights(const NurbsCurve& curve) {
    if (!nurbs_curve_is_valid(curve)) return std::nullopt;
    // Poles beyond unclamped ends take no part in the insertions' averaging.
    NurbsCurve c = nurbs_curve_clamped(curve).value_or(curve);
    std::vector<HomogeneousPoint> points = weighted_poles(c.poles, c.weights);
    for (int round = 0; round < kWeightRounds; ++round) {
        const std::vector<double> middles = span_middles(c.knots, c.degree, points.size());
        if (middles.empty() || points.size() + middles.size() > kWeightPoleBudget) break;
        for (const double x : middles) {
            if (!nurbs_insert_knot(c.degree, x, c.knots, points)) return std::nullopt;
        }
        if (std::all_of(points.begin(), points.end(),
                        [](const HomogeneousPoint& h) { return h.w > 0.0; })) {
            c.poles = dehomogenize_points(points);
            c.weights = point_weights(points);
            return c;
        }
    }
    return std::nullopt;
}

// Inserts x into the u knots (every column of poles) or the v knots (every row).
bool insert_surface_knot(NurbsSurface& s, bool along_u, double x) {
    const std::size_t lines = along_u ? s.count_v : s.count_u;
    const std::size_t length = along_u ? s.count_u : s.count_v;
    const auto at = [&](std::size_t line, std::size_t k, std::size_t count) {
        return along_u ? k * lines + line : line * count + k;
    };
    std::vector<Vec3> poles((length + 1) * lines);
    std::vector<double> weights(poles.size());
    std::vector<double> knots;
    for (std::size_t line = 0; line < lines; ++line) {
        std::vector<HomogeneousPoint> points;
        points.reserve(length + 1);
        for (std::size_t k = 0; k < length; ++k) {
            const std::size_t i = at(line, k, length);
            const double w = s.weights[i];
            points.push_back({s.poles[i].x * w, s.poles[i].y * w, s.poles[i].z * w, w});
        }
        knots = along_u ? s.knots_u : s.knots_v;
        if (!nurbs_insert_knot(along_u ? s.degree_u : s.degree_v, x, knots, points)) return false;
        for (std::size_t k = 0; k <= length; ++k) {
            const std::size_t i = at(line, k, length + 1);
            const double w = points[k].w;
            poles[i] = Vec3{points[k].x / w, points[k].y / w, points[k].z / w};
            weights[i] = w;
        }
    }
    s.poles = std::move(poles);
    s.weights = std::move(weights);
    (along_u ? s.knots_u : s.knots_v) = std::move(knots);
    (along_u ? s.count_u : s.count_v) = length + 1;
    return true;
}

std::optional<NurbsSurface> surface_with_positive_weights(const NurbsSurface& surface) {
    if (!nurbs_surface_is_valid(surface)) return std::nullopt;
    NurbsSurface s = surface;
    for (int round = 0; round < kWeightRounds; ++round) {
        const std::vector<double> mu = span_middles(s.knots_u, s.degree_u, s.count_u);
        const std::vector<double> mv = span_middles(s.knots_v, s.degree_v, s.count_v);
        if ((s.count_u + mu.size()) * (s.count_v + mv.size()) > kWeightPoleBudget) break;
        for (const double x : mu) {
            if (!insert_surface_knot(s, true, x)) return std::nullopt;
        }
        for (const double x : mv) {
            if (!insert_surface_knot(s, false, x)) return std::nullopt;
        }
        if (weights_positive(s.weights)) return s;
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- body state

std::uint64_t vertex_root(const BodyWriter& w, std::uint64_t index) {
    while (w.vertex_parents[index] != index) index = w.vertex_parents[index];
    return index;
}

std::uint64_t insert_vertex(BodyWriter& w, const Vec3& p, double slack) {
    const std::size_t before = w.pool.points.size();
    const std::uint64_t index = vertex_pool_insert(w.pool, p);
    if (index == before) {
        w.vertex_tolerances.push_back(1e-7);
        w.vertex_parents.push_back(index);
    }
    const double candidate = (slack + distance(w.pool.points[index], p)) * 1.01 + w.size * 1e-9;
    if (candidate > w.vertex_tolerances[index]) w.vertex_tolerances[index] = candidate;
    return index;
}

void join_vertices(BodyWriter& w, std::uint64_t a, std::uint64_t b) {
    const std::uint64_t ra = vertex_root(w, a);
    const std::uint64_t rb = vertex_root(w, b);
    if (ra == rb) return;
    const double candidate =
        1.01 * distance(w.pool.points[ra], w.pool.points[rb]) + w.vertex_tolerances[ra];
    if (candidate > w.vertex_tolerances[rb]) w.vertex_tolerances[rb] = candidate;
    w.vertex_parents[ra] = rb;
}

std::vector<std::uint64_t>& edge_key_list(BodyWriter& w, const EdgeKey& key) {
    return w.edge_keys[key];
}

const SurfaceEntry& surface_entry(const BodyWriter& w, std::uint64_t surface_key) {
    const auto it = w.surfaces.find(surface_key);
    if (it == w.surfaces.end()) throw InternalFault("brep writer: face surface without entry");
    return it->second;
}

// ---------------------------------------------------------------- records

WriteResult<std::string> write_curve_record(const Curve& curve, std::uint64_t trim) {
    const auto refuse = [trim](std::string_view kind) {
        return write_error(BrepWriteError::UnsupportedTrimCurve{trim, kind});
    };
    const auto conic_placement = [](const Frame& f) -> WriteResult<std::string> {
        Frame placed = f;
        if (!frame_right_handed(f)) placed.z_axis = -f.z_axis;
        return frame_text(placed, kCurveWhat);
    };
    if (const auto* l = std::get_if<Curve::Line>(&curve.kind)) {
        const Vec3 d = l->end - l->start;
        const double len = length(d);
        const Vec3 dir = len > 1e-30 ? d / len : Vec3{1.0, 0.0, 0.0};
        auto a = join_reals(l->start, kCurveWhat);
        if (!a) return tl::unexpected(a.error());
        auto b = join_reals(dir, kCurveWhat);
        if (!b) return tl::unexpected(b.error());
        return "1 " + *a + " " + *b;
    }
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind)) {
        const auto unit = unit_frame(c->frame);
        if (!unit) return refuse("Curve::Circle on a sheared or unevenly scaled frame");
        auto p = conic_placement(unit->frame);
        if (!p) return p;
        auto r = format_real(c->radius * unit->scale, kCurveWhat);
        if (!r) return r;
        return "2 " + *p + " " + *r;
    }
    if (const auto* e = std::get_if<Curve::Ellipse>(&curve.kind)) {
        const auto unit = unit_frame(e->frame);
        if (!unit) return refuse("Curve::Ellipse on a sheared or unevenly scaled frame");
        auto p = conic_placement(unit->frame);
        if (!p) return p;
        auto a = format_real(e->a * unit->scale, kCurveWhat);
        if (!a) return a;
        auto b = format_real(e->b * unit->scale, kCurveWhat);
        if (!b) return b;
        return "3 " + *p + " " + *a + " " + *b;
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&curve.kind)) {
        // The header announces one weight per pole; unequal lists would misalign the record.
        if (n->curve.poles.size() != n->curve.weights.size()) {
            return refuse("Curve::Nurbs whose weights do not match its poles");
        }
        std::optional<NurbsCurve> positive;
        if (!weights_positive(n->curve.weights)) {
            positive = curve_with_positive_weights(n->curve);
            if (!positive) return refuse("Curve::Nurbs whose denominator is not positive");
        }
        const NurbsCurve& c = positive ? *positive : n->curve;
        bool rational = false;
        for (const double w : c.weights) {
            if (!(w == 1.0)) rational = true;
        }
        auto knots = knots_text(c.knots, kCurveWhat);
        if (!knots) return tl::unexpected(knots.error());
        std::string out = fmt::format("7 {} 0 {} {} {}", rational ? 1 : 0, c.degree, c.poles.size(),
                                      knots->count);
        for (std::size_t i = 0; i < c.poles.size(); ++i) {
            const double v[3] = {c.poles[i].x, c.poles[i].y, c.poles[i].z};
            for (const double x : v) {
                out.push_back(' ');
                if (!append_real(out, x)) return write_error(BrepWriteError::NotFinite{kCurveWhat});
            }
            if (rational) {
                out.push_back(' ');
                if (!append_real(out, c.weights[i])) {
                    return write_error(BrepWriteError::NotFinite{kCurveWhat});
                }
            }
        }
        out += knots->text;
        return out;
    }
    if (std::holds_alternative<Curve::Parabola>(curve.kind)) return refuse("Curve::Parabola");
    if (std::holds_alternative<Curve::Hyperbola>(curve.kind)) return refuse("Curve::Hyperbola");
    if (std::holds_alternative<Curve::Sampled>(curve.kind)) return refuse("Curve::Sampled");
    if (std::holds_alternative<Curve::Trimmed>(curve.kind)) return refuse("Curve::Trimmed");
    return refuse("Curve::Unsupported");
}

WriteResult<std::string> write_bspline_surface_record(const NurbsSurface& s) {
    bool rational = false;
    for (const double w : s.weights) {
        if (!(w == 1.0)) rational = true;
    }
    auto ku = knots_text(s.knots_u, kBsplineSurfaceWhat);
    if (!ku) return tl::unexpected(ku.error());
    auto kv = knots_text(s.knots_v, kBsplineSurfaceWhat);
    if (!kv) return tl::unexpected(kv.error());
    const int r = rational ? 1 : 0;
    std::string out = fmt::format("9 {} {} 0 0 {} {} {} {} {} {}", r, r, s.degree_u, s.degree_v,
                                  s.count_u, s.count_v, ku->count, kv->count);
    const std::size_t n = std::min(s.poles.size(), s.weights.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double v[3] = {s.poles[i].x, s.poles[i].y, s.poles[i].z};
        for (const double x : v) {
            out.push_back(' ');
            if (!append_real(out, x))
                return write_error(BrepWriteError::NotFinite{kBsplineSurfaceWhat});
        }
        if (rational) {
            out.push_back(' ');
            if (!append_real(out, s.weights[i])) {
                return write_error(BrepWriteError::NotFinite{kBsplineSurfaceWhat});
            }
        }
    }
    out += ku->text;
    out += kv->text;
    return out;
}

namespace {

// The pole grid must be what the header announces: count_u × count_v poles, one weight each.
bool nurbs_surface_lists_match(const NurbsSurface& s) {
    if (s.count_v != 0 && s.count_u > std::numeric_limits<std::uint64_t>::max() / s.count_v) {
        return false;
    }
    return s.poles.size() == s.count_u * s.count_v && s.weights.size() == s.poles.size();
}

WriteResult<WrittenSurface> write_nurbs_surface(const Surface& surface, std::uint64_t face,
                                                std::string_view kind) {
    const auto& n = std::get<Surface::Nurbs>(surface.kind).surface;
    if (!nurbs_surface_lists_match(n)) {
        return write_error(BrepWriteError::UnsupportedSurface{face, kind});
    }
    if (!weights_positive(n.weights)) {
        const std::optional<NurbsSurface> positive = surface_with_positive_weights(n);
        if (!positive) {
            return write_error(BrepWriteError::UnsupportedSurface{
                face, "Surface::Nurbs whose denominator is not positive"});
        }
        auto text = write_bspline_surface_record(*positive);
        if (!text) return tl::unexpected(text.error());
        return WrittenSurface{std::move(*text), surface, 1.0};
    }
    auto text = write_bspline_surface_record(n);
    if (!text) return tl::unexpected(text.error());
    return WrittenSurface{std::move(*text), surface, 1.0};
}

// A refused generating curve is the face's refusal.
tl::unexpected<BrepWriteError> generatrix_error(const BrepWriteError& e, std::uint64_t face) {
    if (const auto* u = std::get_if<BrepWriteError::UnsupportedTrimCurve>(&e.kind)) {
        return write_error(BrepWriteError::UnsupportedGeneratrix{face, u->kind});
    }
    return tl::unexpected(e);
}

constexpr std::uint64_t kGeneratrixNoTrim = std::numeric_limits<std::uint64_t>::max();

// An analytic surface's record on its frame, with what its kinds share: the face it refuses,
// the kind named in a refusal, and whether the frame was left-handed. The written surface is the
// same point set on a unit frame (see unit_frame), so that the record, and the queries that
// answer in its parameters, describe what the format reads.
struct AnalyticRecord {
    std::uint64_t face;
    std::string_view kind_name{};
    bool mirrored = false;

    WriteResult<std::string> text(const Frame& frame, std::string_view code,
                                  std::initializer_list<double> tail);
    WriteResult<WrittenSurface> wrap(WriteResult<std::string> text, Surface written,
                                     double v_scale) const;
    WriteResult<UnitFrame> unit(const Frame& frame, std::string_view refusal) const;

    WriteResult<WrittenSurface> plane(const Surface& surface, const Surface::Plane& p);
    WriteResult<WrittenSurface> cylinder(const Surface& surface, const Surface::Cylinder& c);
    WriteResult<WrittenSurface> cone(const Surface::Cone& c);
    WriteResult<WrittenSurface> sphere(const Surface& surface, const Surface::Sphere& s);
    WriteResult<WrittenSurface> torus(const Surface& surface, const Surface::Torus& t);
};

WriteResult<std::string> AnalyticRecord::text(const Frame& frame, std::string_view code,
                                              std::initializer_list<double> tail) {
    // A left-handed frame is written as stored: the format's reader reverses the y direction of
    // a placement whose y does not follow main × x, which gives back the same surface (its
    // natural normal turned, which the caller answers by turning the face). A frame without a
    // handedness (flat or not a number) has no placement at all.
    const double handed = dot(cross(frame.x_axis, frame.y_axis), frame.z_axis);
    if (!(handed > 0.0) && !(handed < 0.0)) {
        return write_error(BrepWriteError::LeftHandedFrame{face, kind_name});
    }
    mirrored = handed < 0.0;
    auto p = frame_text(frame, kSurfaceWhat);
    if (!p) return p;
    std::string out = std::string(code) + " " + *p;
    for (const double x : tail) {
        out.push_back(' ');
        if (!append_real(out, x)) return write_error(BrepWriteError::NotFinite{kSurfaceWhat});
    }
    return out;
}

WriteResult<WrittenSurface> AnalyticRecord::wrap(WriteResult<std::string> text, Surface written,
                                                 double v_scale) const {
    if (!text) return tl::unexpected(text.error());
    return WrittenSurface{std::move(*text), std::move(written), v_scale, mirrored};
}

WriteResult<UnitFrame> AnalyticRecord::unit(const Frame& frame, std::string_view refusal) const {
    auto u = unit_frame(frame);
    if (!u) return write_error(BrepWriteError::UnsupportedSurface{face, refusal});
    return *u;
}

WriteResult<WrittenSurface> AnalyticRecord::plane(const Surface& surface, const Surface::Plane& p) {
    kind_name = "Surface::Plane";
    auto f = unit_frame(p.frame);
    if (f && f->scale == 1.0) return wrap(text(p.frame, "1", {}), surface, 1.0);
    if (!f) {
        // Any two independent axes span the same plane: a right-handed unit frame on them
        // describes it, and the face's orientation is then set against the body's own normal.
        const Vec3 n = cross(p.frame.x_axis, p.frame.y_axis);
        const double ln = length(n);
        const double lx = length(p.frame.x_axis);
        if (!(ln > 1e-30) || !(lx > 1e-30) || !std::isfinite(ln)) {
            return write_error(
                BrepWriteError::UnsupportedSurface{face, "Surface::Plane on a flat frame"});
        }
        const Vec3 x = p.frame.x_axis / lx;
        const Vec3 z = n / ln;
        f = UnitFrame{Frame{p.frame.origin, x, cross(z, x), z}, 1.0};
    }
    return wrap(text(f->frame, "1", {}), Surface{Surface::Plane{f->frame}}, 1.0);
}

WriteResult<WrittenSurface> AnalyticRecord::cylinder(const Surface& surface,
                                                     const Surface::Cylinder& c) {
    kind_name = "Surface::Cylinder";
    auto f = unit(c.frame, "Surface::Cylinder on a sheared or unevenly scaled frame");
    if (!f) return tl::unexpected(f.error());
    if (f->scale == 1.0) return wrap(text(c.frame, "2", {c.radius}), surface, 1.0);
    Surface::Cylinder out = c;
    out.frame = f->frame;
    out.radius = c.radius * f->scale;
    return wrap(text(out.frame, "2", {out.radius}), Surface{out}, 1.0);
}

// A cone of negative half angle is the same cone with y and z turned and the angle positive.
WriteResult<WrittenSurface> AnalyticRecord::cone(const Surface::Cone& c) {
    kind_name = "Surface::Cone";
    auto f = unit(c.frame, "Surface::Cone on a sheared or unevenly scaled frame");
    if (!f) return tl::unexpected(f.error());
    Surface::Cone written = c;
    written.frame = f->frame;
    written.radius = c.radius * f->scale;
    if (written.half_angle < 0.0) {
        written.frame.y_axis = -written.frame.y_axis;
        written.frame.z_axis = -written.frame.z_axis;
        written.half_angle = -written.half_angle;
    }
    return wrap(text(written.frame, "3", {written.radius, written.half_angle}), Surface{written},
                std::cos(written.half_angle));
}

WriteResult<WrittenSurface> AnalyticRecord::sphere(const Surface& surface,
                                                   const Surface::Sphere& s) {
    kind_name = "Surface::Sphere";
    auto f = unit(s.frame, "Surface::Sphere on a sheared or unevenly scaled frame");
    if (!f) return tl::unexpected(f.error());
    if (f->scale == 1.0) return wrap(text(s.frame, "4", {s.radius}), surface, 1.0);
    Surface::Sphere out = s;
    out.frame = f->frame;
    out.radius = s.radius * f->scale;
    return wrap(text(out.frame, "4", {out.radius}), Surface{out}, 1.0);
}

WriteResult<WrittenSurface> AnalyticRecord::torus(const Surface& surface, const Surface::Torus& t) {
    kind_name = "Surface::Torus";
    auto f = unit(t.frame, "Surface::Torus on a sheared or unevenly scaled frame");
    if (!f) return tl::unexpected(f.error());
    if (f->scale == 1.0 && !(t.major_radius < 0.0)) {
        return wrap(text(t.frame, "5", {t.major_radius, t.minor_radius}), surface, 1.0);
    }
    Surface::Torus out = t;
    out.frame = f->frame;
    out.major_radius = t.major_radius * f->scale;
    out.minor_radius = t.minor_radius * f->scale;
    // The format holds no negative major radius. The torus of major radius -R at (u, v) is the
    // one of radius R, with x and y turned round the axis, at (u, pi - v): the same points, the
    // natural normal turned. The frame stays right-handed, so the written surface's own normal
    // already shows the turn, which the face's sample answers.
    const bool turned = out.major_radius < 0.0;
    if (turned) {
        out.frame.x_axis = -out.frame.x_axis;
        out.frame.y_axis = -out.frame.y_axis;
        out.major_radius = -out.major_radius;
    }
    auto record = text(out.frame, "5", {out.major_radius, out.minor_radius});
    return wrap(std::move(record), Surface{out}, 1.0);
}

// An extrusion along its unit direction of its generating curve, started where a conic's
// parameter starts.
WriteResult<WrittenSurface> extrusion_record(const Surface::Extrusion& e, std::uint64_t face) {
    const double len = length(e.direction);
    if (!(len > 1e-30)) {
        return write_error(
            BrepWriteError::UnsupportedSurface{face, "Surface::Extrusion with no direction"});
    }
    const Vec3 dir = e.direction / len;
    const Curve g = rebase_conic_start(e.curve);
    auto curve_text = write_curve_record(g, kGeneratrixNoTrim);
    if (!curve_text) return generatrix_error(curve_text.error(), face);
    auto d = join_reals(dir, kSurfaceWhat);
    if (!d) return tl::unexpected(d.error());
    return WrittenSurface{"6 " + *d + "\n" + *curve_text,
                          Surface{Surface::Extrusion{full_period_curve(g), dir}}, 1.0};
}

// A revolution of its profile about its axis, the axis's direction made unit.
WriteResult<WrittenSurface> revolution_record(const Surface::Revolution& r, std::uint64_t face) {
    const Curve g = rebase_conic_start(r.profile);
    auto curve_text = write_curve_record(g, kGeneratrixNoTrim);
    if (!curve_text) return generatrix_error(curve_text.error(), face);
    const double len = length(r.axis_direction);
    const Vec3 axis = len > 1e-30 ? r.axis_direction / len : Vec3{0.0, 0.0, 1.0};
    auto o = join_reals(r.axis_origin, kSurfaceWhat);
    if (!o) return tl::unexpected(o.error());
    auto a = join_reals(axis, kSurfaceWhat);
    if (!a) return tl::unexpected(a.error());
    Surface::Revolution written;
    written.profile = full_period_curve(g);
    written.axis_origin = r.axis_origin;
    written.axis_direction = axis;
    return WrittenSurface{"7 " + *o + " " + *a + "\n" + *curve_text, Surface{std::move(written)},
                          1.0};
}

}  // namespace

WriteResult<WrittenSurface> write_surface_record(const Surface& surface, std::uint64_t face) {
    AnalyticRecord analytic{face};
    if (const auto* p = std::get_if<Surface::Plane>(&surface.kind))
        return analytic.plane(surface, *p);
    if (const auto* c = std::get_if<Surface::Cylinder>(&surface.kind))
        return analytic.cylinder(surface, *c);
    if (const auto* c = std::get_if<Surface::Cone>(&surface.kind)) return analytic.cone(*c);
    if (const auto* s = std::get_if<Surface::Sphere>(&surface.kind))
        return analytic.sphere(surface, *s);
    if (const auto* t = std::get_if<Surface::Torus>(&surface.kind))
        return analytic.torus(surface, *t);
    if (const auto* e = std::get_if<Surface::Extrusion>(&surface.kind))
        return extrusion_record(*e, face);
    if (const auto* r = std::get_if<Surface::Revolution>(&surface.kind))
        return revolution_record(*r, face);
    if (std::holds_alternative<Surface::Nurbs>(surface.kind)) {
        return write_nurbs_surface(surface, face,
                                   "Surface::Nurbs whose poles do not match its counts");
    }
    // Surface::Sum
    auto nurbs = sum_surface_to_nurbs(surface);
    if (!nurbs || !std::holds_alternative<Surface::Nurbs>(nurbs->kind)) {
        return write_error(BrepWriteError::UnsupportedSurface{face, "Surface::Sum"});
    }
    return write_nurbs_surface(*nurbs, face, "Surface::Sum");
}

Curve rebase_conic_start(const Curve& curve) {
    const Curve& g = curve_basis(curve);
    const auto turned = [](Frame f, double t0) {
        const double c = std::cos(t0);
        const double s = std::sin(t0);
        const Vec3 x = f.x_axis;
        const Vec3 y = f.y_axis;
        f.x_axis = x * c + y * s;
        f.y_axis = y * c - x * s;
        return f;
    };
    if (const auto* c = std::get_if<Curve::Circle>(&g.kind); c && !(c->t0 == 0.0)) {
        Curve::Circle out = *c;
        out.frame = turned(c->frame, c->t0);
        out.t0 = 0.0;
        out.t1 = c->t1 - c->t0;
        return Curve{out};
    }
    if (const auto* e = std::get_if<Curve::Ellipse>(&g.kind);
        e && !(e->t0 == 0.0) && e->a == e->b) {
        Curve::Ellipse out = *e;
        out.frame = turned(e->frame, e->t0);
        out.t0 = 0.0;
        out.t1 = e->t1 - e->t0;
        return Curve{out};
    }
    return g;
}

Curve full_period_curve(const Curve& curve) {
    if (const auto* l = std::get_if<Curve::Line>(&curve.kind)) {
        const double len = distance(l->end, l->start);
        return Curve{Curve::Nurbs{
            nurbs_curve_new(1, {l->start, l->end}, std::nullopt, {0.0, 0.0, len, len})}};
    }
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind)) {
        Curve::Circle out = *c;
        out.t0 = 0.0;
        out.t1 = kTwoPi;
        return Curve{out};
    }
    if (const auto* e = std::get_if<Curve::Ellipse>(&curve.kind)) {
        Curve::Ellipse out = *e;
        out.t0 = 0.0;
        out.t1 = kTwoPi;
        return Curve{out};
    }
    return curve;
}

WriteResult<std::uint64_t> add_edge_with_curve(BodyWriter& w, const Curve& curve, std::uint64_t key,
                                               std::uint64_t trim, bool order, std::uint64_t a,
                                               std::uint64_t b, double t0, double t1) {
    std::uint64_t record = 0;
    if (const auto it = w.curve_records.find(key); it != w.curve_records.end()) {
        record = it->second;
    } else {
        auto text = write_curve_record(curve, trim);
        if (!text) return tl::unexpected(text.error());
        w.tables->curves.push_back(std::move(*text));
        record = w.tables->curves.size();
        w.curve_records.emplace(key, record);
    }
    EdgeRecord e;
    e.curve_record = record;
    e.curve = curve;
    e.t0 = t0;
    e.t1 = t1;
    e.start = order ? a : b;
    e.end = order ? b : a;
    e.tolerance = 1e-7;
    e.range_movable = 1;
    w.edges.push_back(std::move(e));
    return w.edges.size() - 1;
}

// ---------------------------------------------------------------- queries

Vec3 written_curve_point(const Curve& curve, double t) {
    if (const auto* l = std::get_if<Curve::Line>(&curve.kind)) {
        const Vec3 d = l->end - l->start;
        const double len2 = length_squared(d);
        if (len2 > 0.0) return l->start + d * (t / std::sqrt(len2));
        return l->start;
    }
    return curve_point(curve, t);
}

std::pair<double, double> written_curve_domain(const Curve& curve) {
    auto d = curve_domain(curve);
    if (const auto* l = std::get_if<Curve::Line>(&curve.kind)) {
        const double len = distance(l->end, l->start);
        d.first *= len;
        d.second *= len;
    }
    return d;
}

WriteResult<double> written_curve_parameter(const Curve& curve, const Vec3& p, std::uint64_t trim) {
    if (const auto* l = std::get_if<Curve::Line>(&curve.kind)) {
        const Vec3 d = l->end - l->start;
        const double len2 = length_squared(d);
        if (len2 > 0.0) return dot(p - l->start, d) / std::sqrt(len2);
        return 0.0;
    }
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind)) {
        const Vec3 q = p - c->frame.origin;
        return std::atan2(dot(q, c->frame.y_axis), dot(q, c->frame.x_axis));
    }
    if (const auto* e = std::get_if<Curve::Ellipse>(&curve.kind)) {
        const Vec3 q = p - e->frame.origin;
        return std::atan2(dot(q, e->frame.y_axis) / std::fmax(e->b, 1e-300),
                          dot(q, e->frame.x_axis) / std::fmax(e->a, 1e-300));
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&curve.kind)) {
        return nurbs_curve_closest_param(n->curve, p);
    }
    const auto refuse = [trim](std::string_view kind) {
        return write_error(BrepWriteError::UnsupportedTrimCurve{trim, kind});
    };
    if (std::holds_alternative<Curve::Parabola>(curve.kind)) return refuse("Curve::Parabola");
    if (std::holds_alternative<Curve::Hyperbola>(curve.kind)) return refuse("Curve::Hyperbola");
    if (std::holds_alternative<Curve::Sampled>(curve.kind)) return refuse("Curve::Sampled");
    if (std::holds_alternative<Curve::Trimmed>(curve.kind)) return refuse("Curve::Trimmed");
    return refuse("Curve::Unsupported");
}

bool curve_follows_points(const Curve& curve, double t, std::span<const Vec3> points) {
    const auto [t0, t1] = written_curve_domain(curve);
    const double span = std::fmax(std::fabs(t1 - t0), 1e-6);
    // The first points of a trim may zigzag by a hair (a vertex snapped beside the first
    // sample), so the points are compared from the first one well beyond that first step, and
    // the curve over a step of about the same reach. A trim sampled coarsely along a long arc
    // may turn back before it gets that far: the search ends where the points come back within
    // half the reach so far, since the farthest point past there may lie beyond half a turn.
    const double first = distance(points[1], points[0]);
    std::size_t k = 1;
    double far = first;
    for (std::size_t i = 2; i < points.size() && !(far >= 4.0 * first); ++i) {
        const double d = distance(points[i], points[0]);
        if (d < far / 2.0) break;
        if (d > far) {
            far = d;
            k = i;
        }
    }
    double h = span * 1e-4;
    Vec3 a = written_curve_point(curve, t + h);
    Vec3 b = written_curve_point(curve, t - h);
    while (distance(a, b) < far / 2.0 && h < span / 16.0) {
        h *= 4.0;
        a = written_curve_point(curve, t + h);
        b = written_curve_point(curve, t - h);
    }
    return dot(a - b, points[k] - points[0]) >= 0.0;
}

bool is_nurbs_or_extrusion(const Surface& s) {
    return std::holds_alternative<Surface::Nurbs>(s.kind) ||
           std::holds_alternative<Surface::Extrusion>(s.kind);
}

bool is_revolution_of_conic(const Surface& s) {
    const auto* r = as_revolution(s);
    return r != nullptr && curve_is_conic(r->profile);
}

bool is_periodic_v_surface(const Surface& s) {
    return std::holds_alternative<Surface::Torus>(s.kind) || is_revolution_of_conic(s);
}

Vec3 entry_point(const SurfaceEntry& entry, double u, double v) {
    return surface_point(entry.written, u, entry.v_scaled == 1 ? v * entry.v_scale : v);
}

bool point_on_surface(const SurfaceEntry& entry, const Vec3& p, double size) {
    const double limit = size * 1e-6;
    if (const auto* r = as_revolution(entry.source)) {
        const double len = length(r->axis_direction);
        const Vec3 a = len > 1e-30 ? r->axis_direction / len : Vec3{0.0, 0.0, 1.0};
        const auto meridian = [&](const Vec3& x) {
            const Vec3 q = x - r->axis_origin;
            const double h = dot(q, a);
            return Point2{h, length(q - a * h)};
        };
        const Point2 target = meridian(p);
        const auto dist = [&](double t) {
            return distance(meridian(curve_point(r->profile, t)), target);
        };
        const auto [c0, c1] = curve_domain(r->profile);
        double best_t = c0;
        double best = dist(c0);
        for (int i = 1; i <= 256; ++i) {
            const double t = c0 + i * (c1 - c0) / 256.0;
            const double d = dist(t);
            if (d < best) {
                best = d;
                best_t = t;
            }
        }
        const double w = std::fabs(c1 - c0) / 256.0;
        double g = best_t - w;
        double f = best_t + w;
        for (int round = 0; round < 60; ++round) {
            const double k = (f - g) / 3.0;
            if (!(dist(g + k) > dist(f - k))) {
                f = f - k;
            } else {
                g = g + k;
            }
        }
        return dist((g + f) / 2.0) <= limit;
    }
    const Point2 uv = surface_uv_of_point_unhinted(entry.source, p);
    if (!is_finite(uv)) return false;
    const Point2 c = surface_uv_checked(entry.source, uv, p);
    return distance(surface_point(entry.source, c.x, c.y), p) <= limit;
}

namespace {

// Moves a by whole turns to within [-π, π] of the hint, as the closed forms do.
double turn_near(double a, double hint) {
    if (!std::isfinite(a) || !std::isfinite(hint)) return a;
    // Far-off values jump by whole turns first, so the steps below stay few.
    if (std::fabs(a - hint) > 64.0 * kTwoPi) a -= std::round((a - hint) / kTwoPi) * kTwoPi;
    for (int i = 0; i < 130 && a - hint > kPi; ++i) a -= kTwoPi;
    for (int i = 0; i < 130 && a - hint < -kPi; ++i) a += kTwoPi;
    return a;
}

double snap_to_nearer_end(double x, double e0, double e1, double hint) {
    const double span = std::fabs(e1 - e0) * 1e-6;
    if (std::fabs(x - e0) <= span || std::fabs(x - e1) <= span) {
        return std::fabs(e1 - hint) < std::fabs(e0 - hint) ? e1 : e0;
    }
    return x;
}

}  // namespace

std::optional<Point2> surface_uv_near(const SurfaceEntry& entry, const Vec3& p, UvHint hint) {
    const Surface& w = entry.written;
    if (hint && entry.v_scaled == 1) hint->y *= entry.v_scale;
    // The points come from edge curves, which lie on the surface only within their tolerance:
    // a point that Newton from the neighbour's (u, v) brings that near is on the surface.
    const double on_surface = (length(p) + 1.0) * 1e-5;
    Point2 uv = hint ? surface_uv_of_point_near_hint(w, p, *hint, on_surface)
                     : surface_uv_of_point(w, p, hint);
    if (!is_finite(uv)) return std::nullopt;
    bool snap_u = false;
    bool snap_v = false;
    const SurfaceDomain d = surface_domain(w);
    if (hint) {
        const ClosedDirections closed = entry_closed(entry);
        const bool spline = is_nurbs_or_extrusion(w);
        if (closed.u && !spline) uv.x = turn_near(uv.x, hint->x);
        if (is_periodic_v_surface(w)) {
            uv.y = turn_near(uv.y, hint->y);
            // A profile that crosses the axis sweeps some points twice, half a turn of u and of
            // v apart. A sample a hair off the surface may lie nearer the other sheet: when the
            // answer leaps away from the hint, the one reached from the hint keeps the curve on
            // the hint's sheet, if it lies about as near.
            if (distance(uv, *hint) > 1.0) {
                const Point2 near = surface_uv_refine(w, *hint, p);
                const double slack = (length(p) + 1.0) * 1e-5;
                const double dn = distance(surface_point(w, near.x, near.y), p);
                const double du = distance(surface_point(w, uv.x, uv.y), p);
                if (dn <= du + slack && distance(near, *hint) < distance(uv, *hint)) uv = near;
            }
        }
        snap_u = entry.closed_u == 1 && (!closed.u || spline);
        snap_v = entry.closed_v == 1 && !is_periodic_v_surface(w);
        if (snap_u) uv.x = snap_to_nearer_end(uv.x, d.u0, d.u1, hint->x);
        if (snap_v) uv.y = snap_to_nearer_end(uv.y, d.v0, d.v1, hint->y);
    }
    const Point2 snapped = uv;
    uv = surface_uv_checked(w, uv, p, hint ? on_surface : 0.0);
    // Refining a point beside the seam may pull it off the end it was snapped to by a hair,
    // and only at some samples: the seam's parameter curve would then zigzag across the
    // closing row, and the loop would not close in (u, v) where its neighbours end on it.
    const auto kept_on_end = [](double refined, double at, double e0, double e1) {
        const bool on_end = at == e0 || at == e1;
        return on_end && std::fabs(refined - at) <= std::fabs(e1 - e0) * 1e-6 ? at : refined;
    };
    if (snap_u) uv.x = kept_on_end(uv.x, snapped.x, d.u0, d.u1);
    if (snap_v) uv.y = kept_on_end(uv.y, snapped.y, d.v0, d.v1);
    if (entry.v_scaled == 1) uv.y /= entry.v_scale;
    return uv;
}

namespace {

struct RefinedUv {
    Point2 uv;
    double distance = 0.0;  // from the surface's point at uv to the target
};

// Refining keeps a parameter inside the domain where a spline spans that direction.
struct DomainClamp {
    SurfaceDomain d;
    bool u = false;
    bool v = false;

    explicit DomainClamp(const Surface& surface) : d(surface_domain(surface)) {
        u = std::holds_alternative<Surface::Nurbs>(surface.kind);
        v = u;
        if (const auto* e = std::get_if<Surface::Extrusion>(&surface.kind)) {
            u = std::holds_alternative<Curve::Nurbs>(e->curve.kind);
        }
        if (const auto* r = as_revolution(surface)) {
            v = std::holds_alternative<Curve::Nurbs>(r->profile.kind);
        }
    }

    Point2 operator()(Point2 q) const {
        if (u) q.x = std::clamp(q.x, std::fmin(d.u0, d.u1), std::fmax(d.u0, d.u1));
        if (v) q.y = std::clamp(q.y, std::fmin(d.v0, d.v1), std::fmax(d.v0, d.v1));
        return q;
    }
};

// Newton steps from start towards the target; the answer with its distance, from the point
// already evaluated there (each round starts where the last step's search evaluated it).
RefinedUv refine_uv(const Surface& surface, const DomainClamp& clamp, Point2 start,
                    const Vec3& target) {
    const SurfaceDomain& d = clamp.d;
    Point2 uv = clamp(start);
    Vec3 s = surface_point(surface, uv.x, uv.y);
    double dist = distance(s, target);
    const double stop = (length(target) + 1.0) * 1e-14;
    const double hu = std::fmax(std::fabs(d.u1 - d.u0), 1e-9) * 1e-6;
    const double hv = std::fmax(std::fabs(d.v1 - d.v0), 1e-9) * 1e-6;
    for (int round = 0; round < 24; ++round) {
        if (dist <= stop) break;
        // Both points along u share their pass in v on a spline (the same bits).
        const auto [ua, ub] = surface_point_pair(surface, uv.x + hu, uv.x - hu, uv.y);
        const Vec3 su = (ua - ub) / (2.0 * hu);
        const Vec3 sv =
            (surface_point(surface, uv.x, uv.y + hv) - surface_point(surface, uv.x, uv.y - hv)) /
            (2.0 * hv);
        const Vec3 r = s - target;
        const double a11 = dot(su, su);
        const double a12 = dot(su, sv);
        const double a22 = dot(sv, sv);
        const double b1 = dot(su, r);
        const double b2 = dot(sv, r);
        const double det = a11 * a22 - a12 * a12;
        if (!std::isfinite(det) || std::fabs(det) <= 1e-300) break;
        const double du = (a22 * b1 - a12 * b2) / det;
        const double dv = (a11 * b2 - a12 * b1) / det;
        // A step that the domain clamps may land farther away than the start; shorter ones
        // along the same direction may still descend inside the domain.
        const Point2 full{uv.x - du, uv.y - dv};
        const Point2 kept = clamp(full);
        const double shortest = kept.x == full.x && kept.y == full.y ? 1.0 : 1.0 / 256.0;
        bool moved = false;
        for (double f = 1.0; f >= shortest && !moved; f *= 0.5) {
            const Point2 next = clamp({uv.x - f * du, uv.y - f * dv});
            const Vec3 q = surface_point(surface, next.x, next.y);
            const double nd = distance(q, target);
            if (!(nd >= dist)) {
                uv = next;
                s = q;
                dist = nd;
                moved = true;
            }
        }
        if (!moved) break;
    }
    return {uv, dist};
}

}  // namespace

Point2 surface_uv_checked(const Surface& surface, Point2 start, const Vec3& p, double accept) {
    const DomainClamp clamp(surface);
    const SurfaceDomain& d = clamp.d;
    const double tau = std::fmax((length(p) + 1.0) * 1e-9, accept);
    RefinedUv best = refine_uv(surface, clamp, start, p);
    if (best.distance <= tau) return best.uv;
    const double dv = std::fabs(d.v1 - d.v0) * 0.01;
    const double du = std::fabs(d.u1 - d.u0) * 0.01;
    const Point2 starts[5] = {start,
                              {start.x, start.y - dv},
                              {start.x, start.y + dv},
                              {start.x - du, start.y},
                              {start.x + du, start.y}};
    Point2 clamped[5];
    for (std::size_t k = 0; k < 5; ++k) clamped[k] = clamp(starts[k]);
    for (std::size_t k = 1; k < 5; ++k) {
        // A start that the domain clamps onto an earlier one would only repeat its answer.
        bool repeated = false;
        for (std::size_t j = 0; j < k && !repeated; ++j) {
            repeated = clamped[j].x == clamped[k].x && clamped[j].y == clamped[k].y;
        }
        if (repeated) continue;
        const RefinedUv c = refine_uv(surface, clamp, starts[k], p);
        if (c.distance < best.distance) best = c;
    }
    return best.uv;
}

Point2 surface_uv_refine(const Surface& surface, Point2 start, const Vec3& target) {
    return refine_uv(surface, DomainClamp(surface), start, target).uv;
}

}  // namespace quillmont::brep_file
