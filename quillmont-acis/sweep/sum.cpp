/*
 * Builds the surface of a sum or rotation blob in one of two ways. If the blob holds an
 * approximation, the general surface reader takes that. Otherwise a sum whose second curve is a
 * straight line is built from its recipe: the profile curve is read, then the line, base point and
 * bounds, and the profile's poles are shifted along the line to make a surface of degree 1 in that
 * direction. An empty result means a form not built here, while a field that fails to read is an
 * error.
 */
#include "quillmont-acis/sweep/sum.hpp"

#include "quillmont-acis/geometry/spline_blob.hpp"
#include "quillmont-acis/scan/try.hpp"

namespace quillmont::acis {

namespace {

using SumResult = tl::expected<std::optional<NurbsSurface>, std::string>;

bool word_is(const SatToken& t, std::string_view text) {
    const auto* w = std::get_if<SatToken::Word>(&t.kind);
    return w && w->value == text;
}

// The `full` of a `full nurbs` or `full nubs` pair at the blob's own level.
std::optional<std::size_t> approximation_at(const std::vector<SatToken>& tokens, std::size_t from) {
    std::size_t depth = 0;
    for (std::size_t k = from; k < tokens.size(); ++k) {
        if (is_open(tokens[k])) {
            ++depth;
        } else if (is_close(tokens[k])) {
            // The search starts inside the blob, so a closing brace at depth 0 is the blob's own.
            // A `full nubs` inside a nested profile lies at depth 1 and is passed over.
            if (depth == 0) return std::nullopt;
            --depth;
        } else if (depth == 0 && word_is(tokens[k], "full") && k + 1 < tokens.size() &&
                   (word_is(tokens[k + 1], "nurbs") || word_is(tokens[k + 1], "nubs"))) {
            return k;
        }
    }
    return std::nullopt;
}

Vec3 vec(const std::array<double, 3>& p) {
    return {p[0], p[1], p[2]};
}

}  // namespace

SumResult read_sum_surface_blob(SatRecordReader& r, bool sum) {
    const auto& tokens = r.record().tokens;
    const std::size_t form = r.cursor();
    if (const auto full = approximation_at(tokens, form + 1)) {
        // Puts the cursor one token before `full`, where the surface reader expects a form word.
        // The search began at `form + 1`, so this never falls before the blob's form word.
        r.set_cursor(*full - 1);
        return read_sat_surface_blob(r);
    }
    if (!sum) return std::optional<NurbsSurface>{};

    std::size_t open = form + 1;
    bool reversed = false;
    // Only a `reversed` ahead of the profile's opening brace counts.
    for (; open < tokens.size() && !is_open(tokens[open]); ++open) {
        reversed = reversed || word_is(tokens[open], "reversed");
    }
    if (open >= tokens.size()) return std::optional<NurbsSurface>{};
    r.set_cursor(open + 1);
    SAT_TRY(profile, read_sat_curve_blob(r));
    if (!profile) return std::optional<NurbsSurface>{};
    // Finds the brace that closes the profile by counting from its opening one, so the fields
    // after it are read from the right place wherever the curve reader stopped.
    std::size_t k = open, depth = 0;
    for (; k < tokens.size(); ++k) {
        if (is_open(tokens[k])) ++depth;
        if (is_close(tokens[k]) && --depth == 0) break;
    }
    r.set_cursor(std::min(k + 1, tokens.size()));

    SAT_DO(skip_sat_bound(r));
    SAT_DO(skip_sat_bound(r));
    SAT_TRY(line, read_sat_word(r, "the line the profile is carried along"));
    if (line != "straight") return std::optional<NurbsSurface>{};
    SAT_TRY(point, r.read_point_field("the line's point"));
    SAT_TRY(direction, r.read_point_field("the line's direction"));
    SAT_DO(skip_sat_bound(r));
    SAT_DO(skip_sat_bound(r));
    SAT_TRY(base, r.read_point_field("the recipe's base point"));
    SAT_TRY(flag, read_sat_word(r, "the approximation flag"));
    if (flag != "none") return std::optional<NurbsSurface>{};
    // All four bounds must be present, but only the last pair, the range along the line, shapes
    // the surface; the profile keeps the range of its own knots.
    double b[4];
    for (double& bound : b) {
        SAT_TRY(f, read_sat_word(r, "a domain bound"));
        if (f != "F") return std::optional<NurbsSurface>{};
        SAT_TRY(value, r.read_number_field("a domain bound's value"));
        bound = value;
    }

    const Vec3 dir = vec(direction);
    // With a unit direction the bounds are lengths: direction (0, 0, 2) with bounds 0 and 5 gives
    // rows 5 apart. A direction of almost no length falls back to the z axis.
    const Vec3 d = length(dir) > 1e-30 ? dir / length(dir) : Vec3{0, 0, 1};
    NurbsCurve& c = *profile;
    if (reversed) {
        std::reverse(c.poles.begin(), c.poles.end());
        std::reverse(c.weights.begin(), c.weights.end());
        const std::size_t m = c.knots.size();
        if (m > 0) {
            const double sum_ends = c.knots.front() + c.knots.back();
            std::vector<double> knots(m);
            // Mirrors the knots between the same two ends, so they still ascend: 0, 0, 1, 3, 3
            // becomes 0, 0, 2, 3, 3.
            for (std::size_t i = 0; i < m; ++i) knots[i] = sum_ends - c.knots[m - 1 - i];
            c.knots = std::move(knots);
        }
    }
    const Vec3 offset = vec(point) - vec(base);
    std::vector<Vec3> poles;
    std::vector<double> weights;
    bool unit = true;
    for (std::size_t i = 0; i < c.poles.size(); ++i) {
        // The two poles made from one profile pole stay next to each other, matching the `count`
        // by 2 grid passed below, and the weights are doubled in the same order.
        poles.push_back(c.poles[i] + d * b[2] + offset);
        poles.push_back(c.poles[i] + d * b[3] + offset);
        const double w = i < c.weights.size() ? c.weights[i] : 1.0;
        weights.push_back(w);
        weights.push_back(w);
        unit = unit && w == 1.0;
    }
    const std::size_t count = c.poles.size();
    // Weights are passed only if one differs from 1. The doubled end knots make the surface run
    // linearly from the row at `b[2]` to the row at `b[3]`.
    return std::optional<NurbsSurface>{nurbs_surface_new(
        c.degree, 1, count, 2, std::move(poles),
        unit ? std::nullopt : std::optional<std::vector<double>>(std::move(weights)),
        std::move(c.knots), {b[2], b[2], b[3], b[3]})};
}

}  // namespace quillmont::acis
