// Numbers, curve records and surface records of the SAT writer.

#include <cmath>

#include <fmt/format.h>

#include "quillmont-acis/write/sat_writer.hpp"
#include "quillmont/number_text.hpp"
#include "quillmont/curve_to_nurbs.hpp"
#include "quillmont/nurbs/exchange_forms.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::acis {

namespace {

// Follows nested trims down to the curve they lie on, and the trim bounds are dropped on the way.
// The result refers into the argument, so it lives no longer than that. A trim without a basis is
// returned as it is, and `sat_curve_record` then finds no form for it.
const Curve& unwrap(const Curve& curve) {
    const Curve* c = &curve;
    while (const auto* t = std::get_if<Curve::Trimmed>(&c->kind)) {
        if (t->basis.get() == nullptr) break;
        c = t->basis.get();
    }
    return *c;
}

// The sign of the triple product tells the hand. A degenerate frame gives 0 and counts as
// left-handed.
bool right_handed(const Frame& f) {
    return dot(cross(f.x_axis, f.y_axis), f.z_axis) > 0.0;
}

// The size test asks for at least 2 * (degree + 1) knots, so the runs at the two ends cannot
// overlap and the indices below stay in range. Knots are compared without a tolerance: for degree
// 1, `0 0 1 1` passes and `0 1e-15 1 1` does not.
bool exactly_clamped(const std::vector<double>& knots, std::size_t degree) {
    if (knots.size() <= 2 * degree + 1) return false;
    for (std::size_t i = 0; i <= degree; ++i) {
        if (!(knots[i] == knots.front())) return false;
        if (!(knots[knots.size() - 1 - i] == knots.back())) return false;
    }
    return true;
}

// Decides between `nubs`, written without weights, and `nurbs`. A common weight other than 1 still
// counts as rational, and an empty list as unweighted.
bool all_unit(std::span<const double> weights) {
    for (double w : weights)
        if (!(w == 1.0)) return false;
    return true;
}

// Distinct knots with the end multiplicities capped at the degree.
KnotRuns capped_runs(std::span<const double> knots, std::size_t degree) {
    // A clamped cubic with knots 0 0 0 0 1 1 1 1 has the runs 0 and 1 with 4 repeats, which become
    // 3 and 3. Interior runs keep their count.
    KnotRuns runs = knots_with_multiplicities(knots);
    if (!runs.multiplicities.empty()) {
        runs.multiplicities.front() = std::min<std::uint64_t>(runs.multiplicities.front(), degree);
        runs.multiplicities.back() = std::min<std::uint64_t>(runs.multiplicities.back(), degree);
    }
    return runs;
}

// The weight is left out for `nubs` forms, whose header word tells a reader that three numbers
// make up a line.
void append_control_line(SatWriter& w, std::string& out, const Vec3& p,
                         std::optional<double> weight) {
    out += "        ";
    out += sat_format_point(w, p);
    if (weight) {
        out.push_back(' ');
        out += sat_format_number(w, *weight);
    }
    out += " \n";
}

// The lines are the rows or columns of one net, which has a single knot vector per direction. If
// one line cannot be clamped, or comes out with knots that differ at all from the first line's,
// the whole set is given up. An empty input gives an empty list, so callers check for that too.
std::optional<std::vector<NurbsCurve>> clamp_lines(std::vector<NurbsCurve> lines) {
    std::vector<NurbsCurve> out;
    out.reserve(lines.size());
    for (NurbsCurve& line : lines) {
        auto clamped = sat_clamped_nurbs(line);
        if (!clamped) return std::nullopt;
        if (!out.empty() && clamped->knots != out.front().knots) return std::nullopt;
        out.push_back(std::move(*clamped));
    }
    return out;
}

// Clamps a surface by treating its net as curves: first the lines along u, one for each v index,
// then the lines along v through the new poles. A net already clamped both ways is returned
// unchanged, which avoids any rounding.
std::optional<NurbsSurface> clamped_net(const NurbsSurface& s) {
    if (exactly_clamped(s.knots_u, s.degree_u) && exactly_clamped(s.knots_v, s.degree_v)) return s;
    std::vector<NurbsCurve> u_lines;
    for (std::uint64_t j = 0; j < s.count_v; ++j) {
        std::vector<Vec3> poles;
        std::vector<double> weights;
        for (std::uint64_t i = 0; i < s.count_u; ++i) {
            // Poles are stored with v running fastest: with `count_v` 3, the pole at i = 2, j = 1
            // is number 7.
            poles.push_back(s.poles[i * s.count_v + j]);
            weights.push_back(s.weights[i * s.count_v + j]);
        }
        u_lines.push_back(
            nurbs_curve_new(s.degree_u, std::move(poles), std::move(weights), s.knots_u));
    }
    auto cu = clamp_lines(std::move(u_lines));
    if (!cu || cu->empty()) return std::nullopt;
    // Clamping may change the number of poles, so the count comes from the result and no longer
    // from `s.count_u`.
    const std::size_t new_u = cu->front().poles.size();
    std::vector<NurbsCurve> v_lines;
    for (std::size_t i = 0; i < new_u; ++i) {
        std::vector<Vec3> poles;
        std::vector<double> weights;
        for (const NurbsCurve& line : *cu) {
            if (i >= line.poles.size() || i >= line.weights.size()) return std::nullopt;
            poles.push_back(line.poles[i]);
            weights.push_back(line.weights[i]);
        }
        v_lines.push_back(
            nurbs_curve_new(s.degree_v, std::move(poles), std::move(weights), s.knots_v));
    }
    auto cv = clamp_lines(std::move(v_lines));
    if (!cv || cv->empty()) return std::nullopt;
    const std::size_t new_v = cv->front().poles.size();
    std::vector<Vec3> poles;
    std::vector<double> weights;
    // There is one line per u index, in order, so appending them whole restores the storage order
    // with v fastest.
    for (const NurbsCurve& line : *cv) {
        if (line.poles.size() != new_v || line.weights.size() != new_v) return std::nullopt;
        poles.insert(poles.end(), line.poles.begin(), line.poles.end());
        weights.insert(weights.end(), line.weights.begin(), line.weights.end());
    }
    NurbsSurface out = nurbs_surface_new(s.degree_u, s.degree_v, new_u, new_v, std::move(poles),
                                         std::move(weights), cu->front().knots, cv->front().knots);
    // The counts and knots now come from two separate passes, so the assembled surface is checked
    // before anything indexes by them.
    if (!nurbs_surface_well_formed(out)) return std::nullopt;
    return out;
}

const char* collapse_word(bool low, bool high) {
    if (low && high) return "both";
    if (low) return "low";
    if (high) return "high";
    return "none";
}

// Expects a well-formed, clamped net, as `clamped_net` returns: the pole and knot indices below
// are not checked here.
std::string spline_surface(SatWriter& w, const NurbsSurface& s) {
    const bool nubs = all_unit(s.weights);
    const KnotRuns ru = capped_runs(s.knots_u, s.degree_u);
    const KnotRuns rv = capped_runs(s.knots_v, s.degree_v);
    // Tells whether a whole edge of the net falls onto one point, as at the pole of a sphere. With
    // `row` set, `k` is a u index and the poles run along v; otherwise it is a v index and they
    // run along u. The tolerance of 1e-12 is an absolute distance in model units.
    auto collapsed = [&](bool row, std::uint64_t k) {
        const std::uint64_t n = row ? s.count_v : s.count_u;
        const Vec3 first = row ? s.poles[k * s.count_v] : s.poles[k];
        for (std::uint64_t m = 0; m < n; ++m) {
            const Vec3 p = row ? s.poles[k * s.count_v + m] : s.poles[m * s.count_v + k];
            if (!(distance(p, first) <= 1e-12)) return false;
        }
        return true;
    };
    std::string out =
        fmt::format("spline-surface $-1 forward {{ exactsur {} {} {}{} open open {} {} {} {}\n",
                    nubs ? "nubs" : "nurbs", s.degree_u, s.degree_v, nubs ? "" : " both",
                    collapse_word(collapsed(true, 0), collapsed(true, s.count_u - 1)),
                    collapse_word(collapsed(false, 0), collapsed(false, s.count_v - 1)),
                    ru.values.size(), rv.values.size());
    out += sat_format_knots(w, ru.values, ru.multiplicities);
    out += sat_format_knots(w, rv.values, rv.multiplicities);
    // The record lists poles with u running fastest, the reverse of memory. For 2 by 3 poles the
    // storage indices are written in the order 0, 3, 1, 4, 2, 5. Swapping the loops would
    // transpose the net without any error.
    for (std::uint64_t j = 0; j < s.count_v; ++j)
        for (std::uint64_t i = 0; i < s.count_u; ++i) {
            const std::uint64_t k = i * s.count_v + j;
            append_control_line(w, out, s.poles[k],
                                nubs ? std::nullopt : std::optional(s.weights[k]));
        }
    for (int k = 0; k < 7; ++k) out += "        0\n";
    // The domain runs from the knot at the degree to the knot at the pole count: for a cubic with
    // 4 poles and knots 0 0 0 0 1 1 1 1, that is knots 3 and 4, so 0 to 1. It is written twice,
    // inside the braces and again behind them.
    const std::string range = fmt::format(
        "F {} F {} F {} F {}", sat_format_number(w, s.knots_u[s.degree_u]),
        sat_format_number(w, s.knots_u[s.count_u]), sat_format_number(w, s.knots_v[s.degree_v]),
        sat_format_number(w, s.knots_v[s.count_v]));
    out += fmt::format("        {} }} {}", range, range);
    return out;
}

// The curve counterpart of `spline_surface`: it expects a clamped, well-formed curve, which
// `sat_curve_record` makes sure of. Weights appear on the control lines if at least one differs
// from 1.
std::string intcurve(SatWriter& w, const NurbsCurve& c) {
    const bool nubs = all_unit(c.weights);
    const KnotRuns runs = capped_runs(c.knots, c.degree);
    std::string out = fmt::format("intcurve-curve $-1 forward {{ exactcur {} {} open {}\n",
                                  nubs ? "nubs" : "nurbs", c.degree, runs.values.size());
    out += sat_format_knots(w, runs.values, runs.multiplicities);
    const std::size_t n = std::min(c.poles.size(), c.weights.size());
    for (std::size_t i = 0; i < n; ++i)
        append_control_line(w, out, c.poles[i], nubs ? std::nullopt : std::optional(c.weights[i]));
    for (const char* word :
         {"0", "null_surface", "null_surface", "nullbs", "nullbs", "I I", "0", "0", "0"})
        out += fmt::format("        {}\n", word);
    const std::string range = fmt::format("F {} F {}", sat_format_number(w, c.knots[c.degree]),
                                          sat_format_number(w, c.knots[c.poles.size()]));
    out += fmt::format("        {} }} {}", range, range);
    return out;
}

// Finds how far to extrude the profile so that it covers the face's trim points, with v counted in
// multiples of `d`. Points and profile poles are projected on the direction; the lowest v carries
// the highest pole to the lowest point, and the highest v the lowest pole to the highest point.
// With `d` = (0, 0, 2), points at z 0 to 10 and poles at z 0 to 1, v runs from -0.5 to 5, and the
// margin of 0.055 widens that to -0.555 and 5.055.
std::pair<double, double> extrusion_v_range(const TrimmedBrep& body, std::uint64_t face,
                                            const NurbsCurve& profile, const Vec3& d) {
    const double len = length(d);
    // Without a usable direction there is nothing to divide by. Written as a negated comparison,
    // the test catches a NaN length as well.
    if (!(len > 1e-30)) return {0.0, 1.0};
    const Vec3 n = d / len;
    bool have_samples = false;
    double lo = 0.0, hi = 0.0;
    if (const BrepFace* f = brep_face(body, face))
        for (std::uint64_t l : f->loops)
            if (const BrepLoop* loop = brep_loop(body, l))
                for (std::uint64_t t : loop->trims)
                    if (const BrepTrim* trim = brep_trim(body, t))
                        if (const auto* pts = brep_point_list(body, trim->point_list))
                            for (const Vec3& p : *pts) {
                                const double x = dot(p, n);
                                // The first point sets both ends; starting from 0 would stretch
                                // the range to the origin for a face far from it.
                                if (!have_samples) lo = hi = x;
                                lo = std::fmin(lo, x);
                                hi = std::fmax(hi, x);
                                have_samples = true;
                            }
    if (!have_samples || profile.poles.empty()) return {0.0, 1.0};
    double pw = dot(profile.poles[0], n), pb = pw;
    for (const Vec3& p : profile.poles) {
        pw = std::fmin(pw, dot(p, n));
        pb = std::fmax(pb, dot(p, n));
    }
    const double a = (lo - pb) / len;
    const double b = (hi - pw) / len;
    // The floor of 1e-9 keeps the range from being empty when points and poles all lie at one
    // height.
    const double margin = std::fmax(0.01 * (b - a), 1e-9);
    return {a - margin, b + margin};
}

}  // namespace

// Holds a place so that other records can refer to this index before its text exists. The index is
// the position in `w.records`, so removing or reordering entries would break references already
// written.
std::uint64_t sat_reserve_record(SatWriter& w) {
    w.records.emplace_back();
    return w.records.size() - 1;
}

std::uint64_t sat_push_record(SatWriter& w, std::string text) {
    w.records.emplace_back(std::move(text));
    return w.records.size() - 1;
}

// Zero of either sign becomes `0`. A non-finite value still yields a word, so formatting can go
// on, but it sets `non_finite` on the writer; nothing here clears that flag, so one bad number
// marks the whole output.
std::string sat_format_number(SatWriter& w, double value) {
    if (value == 0.0) return "0";
    if (!std::isfinite(value)) {
        w.non_finite = true;
        return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    }
    return shortest_decimal(value);
}

std::string sat_format_point(SatWriter& w, const Vec3& p) {
    return sat_format_number(w, p.x) + " " + sat_format_number(w, p.y) + " " +
           sat_format_number(w, p.z);
}

// Writes value and repeat count in turn, so runs 0 and 1 with 3 repeats give `0 3 1 3`. If the
// spans differ in length, the surplus of the longer one is left out.
std::string sat_format_knots(SatWriter& w, std::span<const double> values,
                             std::span<const std::uint64_t> multiplicities) {
    std::string out = "        ";
    const std::size_t n = std::min(values.size(), multiplicities.size());
    for (std::size_t i = 0; i < n; ++i) {
        out += sat_format_number(w, values[i]);
        out.push_back(' ');
        out += std::to_string(multiplicities[i]);
        out.push_back(' ');
    }
    out.push_back('\n');
    return out;
}

// The index is unsigned, so this cannot produce the null reference `$-1`; the records here spell
// that one out.
std::string sat_ref(std::uint64_t record) { return fmt::format("${}", record); }

std::optional<NurbsCurve> sat_clamped_nurbs(const NurbsCurve& curve) {
    // Counts from files are not trusted: every later index relies on them.
    if (!nurbs_curve_well_formed(curve)) return std::nullopt;
    if (exactly_clamped(curve.knots, curve.degree)) return curve;
    NurbsCurve clamped = nurbs_curve_clamped_or_clone(curve);
    // The clamping call may hand the curve back still unclamped, so its result is tested again
    // rather than taken on trust.
    if (!nurbs_curve_well_formed(clamped) || !exactly_clamped(clamped.knots, clamped.degree))
        return std::nullopt;
    return clamped;
}

// Gives the record text without storing it, or nothing when the curve has no form here. The
// analytic records end in `I I`, meaning unbounded, so a line's end point and any trim range are
// not part of the text.
std::optional<std::string> sat_curve_record(SatWriter& w, const Curve& curve) {
    const Curve& c = unwrap(curve);
    if (const auto* l = std::get_if<Curve::Line>(&c.kind)) {
        const Vec3 d = l->end - l->start;
        const double len = length(d);
        // The direction is written at unit length. A line of no length has none to give, so z
        // stands in and no division by zero occurs.
        const Vec3 dir = len > 1e-30 ? d / len : Vec3{0.0, 0.0, 1.0};
        return fmt::format("straight-curve $-1 {} {} I I", sat_format_point(w, l->start),
                           sat_format_point(w, dir));
    }
    if (const auto* k = std::get_if<Curve::Circle>(&c.kind)) {
        // The record holds no y axis: the normal and the major axis alone fix which way the curve
        // turns. In a left-handed frame, x to y turns the other way about z, so the normal is
        // flipped to keep the sense.
        const Vec3 normal = right_handed(k->frame) ? k->frame.z_axis : k->frame.z_axis * -1.0;
        return fmt::format("ellipse-curve $-1 {} {} {} 1 I I", sat_format_point(w, k->frame.origin),
                           sat_format_point(w, normal),
                           sat_format_point(w, k->frame.x_axis * k->radius));
    }
    if (const auto* e = std::get_if<Curve::Ellipse>(&c.kind)) {
        const Vec3 normal = right_handed(e->frame) ? e->frame.z_axis : e->frame.z_axis * -1.0;
        // The size sits in the major axis vector and the last number is the ratio of the axes: a =
        // 4 and b = 2 give a vector of length 4 and 0.5.
        return fmt::format("ellipse-curve $-1 {} {} {} {} I I",
                           sat_format_point(w, e->frame.origin), sat_format_point(w, normal),
                           sat_format_point(w, e->frame.x_axis * e->a),
                           sat_format_number(w, e->b / e->a));
    }
    std::optional<NurbsCurve> nurbs;
    if (const auto* n = std::get_if<Curve::Nurbs>(&c.kind))
        nurbs = n->curve;
    else if (std::holds_alternative<Curve::Parabola>(c.kind) ||
             std::holds_alternative<Curve::Hyperbola>(c.kind))
        nurbs = curve_to_nurbs(c);
    // Reached with nothing set by the kinds without a branch above, including a trim that has no
    // basis.
    if (!nurbs) return std::nullopt;
    auto clamped = sat_clamped_nurbs(*nurbs);
    if (!clamped) return std::nullopt;
    return intcurve(w, *clamped);
}

// Handles the kinds that have a record of their own and returns nothing for the rest. Extrusions,
// revolutions and sums are turned into NURBS by `sat_face_surface_record` before they get here.
std::optional<std::string> sat_write_surface(SatWriter& w, const Surface& surface) {
    // The y axis is not written, so a left-handed frame is recorded through `reverse_v`.
    if (const auto* s = std::get_if<Surface::Plane>(&surface.kind))
        return fmt::format(
            "plane-surface $-1 {} {} {} {} I I I I", sat_format_point(w, s->frame.origin),
            sat_format_point(w, s->frame.z_axis), sat_format_point(w, s->frame.x_axis),
            right_handed(s->frame) ? "forward_v" : "reverse_v");
    // A cylinder is a cone whose half angle has sine 0 and cosine 1.
    if (const auto* s = std::get_if<Surface::Cylinder>(&surface.kind))
        return fmt::format("cone-surface $-1 {} {} {} 1 I I 0 1 forward_v I I I I",
                           sat_format_point(w, s->frame.origin),
                           sat_format_point(w, s->frame.z_axis),
                           sat_format_point(w, s->frame.x_axis * s->radius));
    if (const auto* s = std::get_if<Surface::Cone>(&surface.kind)) {
        Vec3 axis = s->frame.z_axis;
        double angle = s->half_angle;
        // A cone that narrows along its axis is the same surface as one that widens along the
        // opposite axis. Flipping both keeps the written sine from being negative: a half angle of
        // -0.5 about +z becomes 0.5 about -z, with sine 0.479 and cosine 0.878.
        if (angle < 0.0) {
            axis = axis * -1.0;
            angle = -angle;
        }
        return fmt::format("cone-surface $-1 {} {} {} 1 I I {} {} forward_v I I I I",
                           sat_format_point(w, s->frame.origin), sat_format_point(w, axis),
                           sat_format_point(w, s->frame.x_axis * s->radius),
                           sat_format_number(w, std::sin(angle)),
                           sat_format_number(w, std::cos(angle)));
    }
    if (const auto* s = std::get_if<Surface::Sphere>(&surface.kind))
        return fmt::format("sphere-surface $-1 {} {} {} {} forward_v I I I I",
                           sat_format_point(w, s->frame.origin), sat_format_number(w, s->radius),
                           sat_format_point(w, s->frame.x_axis),
                           sat_format_point(w, s->frame.z_axis));
    if (const auto* s = std::get_if<Surface::Torus>(&surface.kind))
        return fmt::format(
            "torus-surface $-1 {} {} {} {} {} forward_v I I I I",
            sat_format_point(w, s->frame.origin), sat_format_point(w, s->frame.z_axis),
            sat_format_number(w, s->major_radius), sat_format_number(w, s->minor_radius),
            sat_format_point(w, s->frame.x_axis));
    if (const auto* s = std::get_if<Surface::Nurbs>(&surface.kind)) {
        // This has to come before `clamped_net`, which indexes poles and weights by the stored
        // counts.
        if (!nurbs_surface_well_formed(s->surface)) return std::nullopt;
        auto net = clamped_net(s->surface);
        if (!net) return std::nullopt;
        return spline_surface(w, *net);
    }
    return std::nullopt;
}

// Writes the surface of one face, or returns the kind that could not be written as the error text.
// `body` and `face` matter for extrusions alone, whose length has to be taken from the face's
// trims.
tl::expected<std::string, std::string> sat_face_surface_record(SatWriter& w,
                                                               const TrimmedBrep& body,
                                                               std::uint64_t face,
                                                               const Surface& surface) {
    if (std::holds_alternative<Surface::Revolution>(surface.kind)) {
        auto nurbs = revolution_to_nurbs(surface);
        const char* kind = "Surface::Revolution with a profile that has no exact NURBS form";
        if (!nurbs) return tl::unexpected(std::string(kind));
        auto text = sat_write_surface(w, *nurbs);
        if (!text) return tl::unexpected(std::string(kind));
        return *text;
    }
    if (const auto* e = std::get_if<Surface::Extrusion>(&surface.kind)) {
        const char* kind = "Surface::Extrusion with a profile that has no exact NURBS form";
        auto profile = curve_to_nurbs(e->curve);
        if (!profile || !nurbs_curve_well_formed(*profile))
            return tl::unexpected(std::string(kind));
        const auto [va, vb] = extrusion_v_range(body, face, *profile, e->direction);
        // The extrusion is rebuilt on the converted profile, so the net is made from the same
        // poles that the range was measured with.
        const Surface as_nurbs{Surface::Extrusion{Curve{Curve::Nurbs{*profile}}, e->direction}};
        auto nurbs = extrusion_to_nurbs(as_nurbs, va, vb);
        if (!nurbs) return tl::unexpected(std::string(kind));
        auto text = sat_write_surface(w, *nurbs);
        if (!text) return tl::unexpected(std::string(kind));
        return *text;
    }
    if (std::holds_alternative<Surface::Sum>(surface.kind)) {
        const char* kind = "Surface::Sum of rational profiles";
        auto nurbs = sum_surface_to_nurbs(surface);
        if (!nurbs) return tl::unexpected(std::string(kind));
        auto text = sat_write_surface(w, *nurbs);
        if (!text) return tl::unexpected(std::string(kind));
        return *text;
    }
    auto text = sat_write_surface(w, surface);
    if (!text) {
        // The names are looked up by the index of the active alternative, so their order has to
        // follow that of the variant in `Surface`.
        static constexpr const char* kKinds[] = {"Surface::Plane", "Surface::Cylinder",
                                                 "Surface::Cone",  "Surface::Sphere",
                                                 "Surface::Torus", "Surface::Nurbs"};
        const std::size_t k = surface.kind.index();
        return tl::unexpected(std::string(k < 6 ? kKinds[k] : "Surface::Nurbs"));
    }
    return *text;
}

}  // namespace quillmont::acis
