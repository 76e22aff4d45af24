/*
 * Reads the leading fields of a sweep blob into a PendingSweep, and later turns that into a ruled
 * NURBS surface. The second step returns to the same record's tokens at path_position, takes the
 * rail law and four bounds written after the path blob, and finds the path law in the table. Both
 * ends of the profile line are carried along the path in a moving frame, sampled and interpolated
 * as two rails, with more samples until the midpoints fit or the cap is reached. Record index and
 * blob number in the pending sweep must refer to the same record list and table.
 */
#include "quillmont-acis/sweep/sweep.hpp"

#include "quillmont-acis/scan/try.hpp"
#include "quillmont/fit.hpp"

#include <fmt/format.h>

#include <cmath>

namespace quillmont::acis {

namespace {

const SatToken::Word* word_of(const SatToken& t) {
    return std::get_if<SatToken::Word>(&t.kind);
}

// The floor on the length keeps a zero vector zero instead of dividing by zero, so a degenerate
// tangent or rail gives a zero axis.
Vec3 unit_or_zero(const Vec3& v) {
    return v * (1.0 / std::max(length(v), 1e-300));
}

// The tokens after the path blob up to the Close that ends the sweep.
std::optional<std::span<const SatToken>> sweep_rest(const std::vector<SatToken>& tokens,
                                                    std::size_t path) {
    // A path_position equal to the token count means read_sweep_blob found no Open.
    if (path >= tokens.size()) return std::nullopt;
    std::size_t depth = 0, k = path;
    for (; k < tokens.size(); ++k) {
        if (is_open(tokens[k])) ++depth;
        // Depth drops on a Close alone, so the loop stops at the one matching the Open at `path`,
        // past any nested blobs.
        if (is_close(tokens[k]) && --depth == 0) break;
    }
    if (k >= tokens.size()) return std::nullopt;
    const std::size_t begin = k + 1;
    std::size_t end = begin;
    // Level 1 stands for the sweep's own Open, which lies before `path`. For `1 { 2 } 3 }` the
    // inner Close takes level from 2 to 1 and the last one ends the span, leaving `1 { 2 } 3`.
    for (std::size_t level = 1; end < tokens.size(); ++end) {
        if (is_open(tokens[end])) ++level;
        if (is_close(tokens[end]) && level-- == 1) break;
    }
    return std::span<const SatToken>(tokens).subspan(begin, end - begin);
}

// The last `none`, `full` or `summary` followed by F b1 F b2 F b3 F b4.
std::optional<std::array<double, 4>> domain_bounds(std::span<const SatToken> rest) {
    std::optional<std::array<double, 4>> found;
    for (std::size_t k = 0; k < rest.size(); ++k) {
        const auto* marker = word_of(rest[k]);
        if (!marker ||
            (marker->value != "none" && marker->value != "full" && marker->value != "summary"))
            continue;
        // The last bound sits at k + 8, so a marker with fewer than eight tokens after it cannot
        // match.
        if (k + 8 >= rest.size()) continue;
        std::array<double, 4> b{};
        bool ok = true;
        for (std::size_t j = 0; j < 4 && ok; ++j) {
            const auto* f = word_of(rest[k + 1 + 2 * j]);
            const auto* v = word_of(rest[k + 2 + 2 * j]);
            const auto value = v ? parse_sat_number(v->value) : std::nullopt;
            ok = f && f->value == "F" && value;
            if (ok) b[j] = *value;
        }
        // A later full match replaces an earlier one, but a later marker whose bounds do not read
        // leaves it standing. `none F 0 F 1 F -2 F 5` gives {0, 1, -2, 5}.
        if (ok) found = b;
    }
    return found;
}

struct SweptPoint {
    SweepFrame frame;
    Vec3 path;
};

tl::expected<SweptPoint, std::string> swept_at(const SweepRecipe& recipe, double x) {
    SAT_TRY(frame, sweep_rail_frame(recipe, x));
    SAT_TRY(path, eval_sat_vector_law(*recipe.path, x));
    return SweptPoint{frame, path};
}

// Measures p in the axes of the placement, then lays the same three amounts along the axes at s.
// With an orthonormal starting frame as placement, the start of the path maps p to itself.
Vec3 place(const SweptPoint& s, const Vec3& p, const Placement& placement) {
    const Vec3 d = p - placement.origin;
    return s.path + s.frame.rail * dot(d, placement.a1) + s.frame.tangent * dot(d, placement.a2) +
           s.frame.binormal * dot(d, placement.a3);
}

}  // namespace

std::optional<PendingSweep> read_sweep_blob(SatRecordReader& r, std::size_t record,
                                            std::uint64_t blob) {
    PendingSweep out;
    out.record = record;
    out.blob = blob;
    if (!r.skip_field("its form")) return std::nullopt;
    const SatToken* kind = r.peek();
    const auto* kind_word = kind ? word_of(*kind) : nullptr;
    if (!kind_word) return std::nullopt;
    out.kind = std::string(kind_word->value);
    r.set_cursor(r.cursor() + 1);
    // A profile of another sort is still returned, with `straight` left false, and
    // build_sweep_surface then gives none for it.
    if (const SatToken* t = r.peek(); t && word_of(*t) && word_of(*t)->value == "straight") {
        r.set_cursor(r.cursor() + 1);
        auto root = r.read_point_field("the profile's root");
        if (!root) return std::nullopt;
        auto direction = r.read_point_field("the profile's direction");
        if (!direction) return std::nullopt;
        if (!r.skip_interval_field()) return std::nullopt;
        out.straight = true;
        out.profile_root = {(*root)[0], (*root)[1], (*root)[2]};
        out.profile_direction = {(*direction)[0], (*direction)[1], (*direction)[2]};
    }
    const auto& tokens = r.record().tokens;
    std::size_t k = r.cursor();
    while (k < tokens.size() && !is_open(tokens[k])) ++k;
    out.path_position = k;
    return out;
}

// Removes from the rail law's vector its part along the path, so the axes are perpendicular.
// Tangent (1, 0, 0) and rail value (1, 1, 0) give rail (0, 1, 0) and binormal (0, 0, 1). A rail
// value parallel to the tangent leaves rail and binormal zero.
tl::expected<SweepFrame, std::string> sweep_rail_frame(const SweepRecipe& recipe, double x) {
    SAT_TRY(t, eval_sat_vector_law_derivative(*recipe.path, x, 1));
    SAT_TRY(r, eval_sat_law(recipe.rail, x, LawCurveLookup{recipe.path}));
    if (r.is_scalar())
        return tl::unexpected(fmt::format("rail law `{}` is a scalar", recipe.rail.text));
    const Vec3 tangent = unit_or_zero(t);
    const Vec3 rv = std::get<Vec3>(r.value);
    const Vec3 rail = unit_or_zero(rv - tangent * dot(rv, tangent));
    return SweepFrame{rail, tangent, cross(tangent, rail)};
}

tl::expected<Vec3, std::string> sweep_profile_point(const SweepRecipe& recipe, const Vec3& p,
                                                    double x, const Placement& placement) {
    SAT_TRY(s, swept_at(recipe, x));
    return place(s, p, placement);
}

tl::expected<NurbsSurface, std::string> ruled_surface_from_rails(const NurbsCurve& a,
                                                                 const NurbsCurve& b) {
    // Knots are compared exactly, without a tolerance, because one v knot vector has to serve both
    // rows of poles.
    bool same = a.degree == b.degree && a.knots.size() == b.knots.size();
    for (std::size_t k = 0; same && k < a.knots.size(); ++k) same = a.knots[k] == b.knots[k];
    if (!same)
        return tl::unexpected(
            std::string("a ruled surface needs its two rails on one knot vector"));
    std::vector<Vec3> poles(a.poles);
    poles.insert(poles.end(), b.poles.begin(), b.poles.end());
    // Rail a fills the row at u = 0 and rail b the row at u = 1, with straight lines between. No
    // weights are passed on, so the surface is non-rational.
    return nurbs_surface_new(1, a.degree, 2, a.poles.size(), std::move(poles), std::nullopt,
                             {0, 0, 1, 1}, a.knots);
}

std::optional<NurbsSurface> build_sweep_surface(const PendingSweep& sweep,
                                                const std::vector<SatRecord>& records,
                                                const LawCurveTable& table,
                                                LawSampleBudget& budget) {
    // Blobs are numbered in file order, and the path is the one numbered just after the sweep.
    const auto path = table.find(sweep.blob + 1);
    if (path == table.end() || !sweep.straight || sweep.kind != "angled") return std::nullopt;
    if (sweep.record >= records.size()) return std::nullopt;
    const auto rest = sweep_rest(records[sweep.record].tokens, sweep.path_position);
    if (!rest || rest->empty()) return std::nullopt;

    SweepRecipe recipe;
    // Borrowed from the table, which must outlive the recipe.
    recipe.path = &path->second;
    bool have_rail = false;
    // The first quoted text that parses as a law becomes the rail; texts that do not parse are
    // passed over.
    for (const SatToken& t : *rest) {
        const auto* text = std::get_if<SatToken::Text>(&t.kind);
        if (!text) continue;
        if (auto law = parse_law_text(text->value)) {
            recipe.rail = std::move(*law);
            have_rail = true;
            break;
        }
    }
    if (!have_rail) return std::nullopt;
    const auto bounds = domain_bounds(*rest);
    if (!bounds) return std::nullopt;
    recipe.profile_root = sweep.profile_root;
    recipe.profile_direction = sweep.profile_direction;
    recipe.b1 = (*bounds)[0];
    recipe.b2 = (*bounds)[1];
    recipe.b3 = (*bounds)[2];
    recipe.b4 = (*bounds)[3];
    // b1 and b2 are positions along the profile line, b3 and b4 the range of the path parameter.
    // The negated test also turns away NaN.
    const double lo = recipe.b3, hi = recipe.b4;
    if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;

    const auto p0 = eval_sat_vector_law(*recipe.path, lo);
    if (!p0) return std::nullopt;
    const auto f0 = sweep_rail_frame(recipe, lo);
    if (!f0) return std::nullopt;
    // The frame at the start of the path is the reference in which both profile ends are measured.
    const Placement placement{*p0, f0->rail, f0->tangent, f0->binormal};
    const Vec3 a = recipe.profile_root + recipe.profile_direction * recipe.b1;
    const Vec3 b = recipe.profile_root + recipe.profile_direction * recipe.b2;
    const auto p1 = eval_sat_vector_law(*recipe.path, hi);
    if (!p1) return std::nullopt;

    // The tolerance is a millionth of the larger of profile length and path chord: 2 and 5 give
    // 5e-6. On a closed path the chord is 0 and the profile decides. NaN is sorted out first
    // because std::max would give a result that depends on argument order.
    const double across = distance(b, a), along = distance(*p1, *p0);
    const double size = std::isnan(across)  ? along
                        : std::isnan(along) ? across
                                            : std::max(across, along);
    const double tol = (std::isnan(size) ? 1e-9 : std::max(size, 1e-9)) * 1e-6;
    // Per sample: the frame's two path points for the tangent, the rail law (whose DCUR terms
    // differentiate the path again) and the path point itself.
    const std::uint64_t per_sample = 6 * recipe.path->nodes.size() + recipe.rail.nodes.size();

    std::size_t n = law_sample_count(lo, hi);
    for (;;) {
        // Covers n samples and n - 1 midpoints, and is charged again for every round, before any
        // law is evaluated.
        if (!budget.spend(2 * n * per_sample)) return std::nullopt;
        const std::vector<double> t = law_fit_parameters(lo, hi, n);
        std::vector<Vec3> ra, rb;
        ra.reserve(n);
        rb.reserve(n);
        for (const double x : t) {
            const auto s = swept_at(recipe, x);
            if (!s) return std::nullopt;
            ra.push_back(place(*s, a, placement));
            rb.push_back(place(*s, b, placement));
        }
        // Both rails use the same parameters t, since the ruled surface needs them on one knot
        // vector.
        auto rail_a = nurbs_interpolate(ra, t);
        if (!rail_a) return std::nullopt;
        auto rail_b = nurbs_interpolate(rb, t);
        if (!rail_b) return std::nullopt;
        double worst = 0;
        // The rails interpolate the samples, so the error is measured halfway between neighbours.
        for (std::size_t k = 0; k + 1 < t.size(); ++k) {
            const double m = (t[k] + t[k + 1]) * 0.5;
            const auto s = swept_at(recipe, m);
            if (!s) continue;
            const double da = distance(nurbs_curve_point(*rail_a, m), place(*s, a, placement));
            const double db = distance(nurbs_curve_point(*rail_b, m), place(*s, b, placement));
            if (da > worst) worst = da;
            if (db > worst) worst = db;
        }
        // Doubling stops at kLawMaxSamples, and the fit made there is kept whatever its error.
        if (n <= kLawMaxSamples - 1 && worst > tol) {
            n = std::min(2 * n, kLawMaxSamples);
            continue;
        }
        auto surface = ruled_surface_from_rails(*rail_a, *rail_b);
        if (!surface) return std::nullopt;
        return std::move(*surface);
    }
}

}  // namespace quillmont::acis
