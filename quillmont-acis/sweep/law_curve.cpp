/*
 * Reads a law curve from its blob and replaces the law by an interpolated NURBS curve. The reader
 * checks the bounds and finds the law text, then the fit samples the law, interpolates, measures
 * the error between samples and repeats with twice as many until it is small enough. Each round is
 * paid for from the caller's budget before it starts. The parsed law enters the shared table only
 * when a curve was made.
 */
#include "quillmont-acis/sweep/law_curve.hpp"

#include "quillmont/fit.hpp"

#include <cmath>

namespace quillmont::acis {

std::size_t law_sample_count(double lo, double hi) {
    const double ceiling = std::ceil((hi - lo) * 16.0);
    // Written as a negated `<` so that NaN also ends at the cap, and before the cast, which could
    // not hold a huge value. A range of 0 to 1 gives 16 + 4 = 20 samples.
    if (!(ceiling < static_cast<double>(kLawMaxSamples))) return kLawMaxSamples;
    const auto n = ceiling > 0 ? static_cast<std::size_t>(ceiling) : 0;
    return std::min(n + 4, kLawMaxSamples);
}

std::vector<double> law_fit_parameters(double lo, double hi, std::size_t n) {
    std::vector<double> t(n);
    const double span = hi - lo;
    // With a single parameter the divisor would be zero; 1 makes the result `lo`. Five parameters
    // from 0 to 2 are 0, 0.5, 1, 1.5 and 2.
    const double last = n > 1 ? static_cast<double>(n - 1) : 1.0;
    for (std::size_t k = 0; k < n; ++k) t[k] = static_cast<double>(k) * span / last + lo;
    return t;
}

tl::expected<std::vector<Vec3>, std::string> sample_law_points(const SatLaw& law,
                                                               std::span<const double> params) {
    std::vector<Vec3> points;
    points.reserve(params.size());
    for (const double t : params) {
        auto p = eval_sat_vector_law(law, t);
        if (!p) return tl::unexpected(std::move(p.error()));
        points.push_back(*p);
    }
    return points;
}

double law_fit_deviation(std::span<const double> params, const NurbsCurve& curve,
                         const SatLaw& law) {
    double worst = 0.0;
    for (std::size_t k = 0; k + 1 < params.size(); ++k) {
        // The curve is interpolated through the samples themselves, so the error is looked for
        // halfway between them.
        const double m = (params[k] + params[k + 1]) * 0.5;
        const Vec3 on_law = eval_sat_vector_law(law, m).value_or(Vec3{0, 0, 0});
        const double d = distance(nurbs_curve_point(curve, m), on_law);
        if (d > worst) worst = d;
    }
    return worst;
}

std::optional<NurbsCurve> fit_law_curve(const SatLaw& law, double lo, double hi,
                                        LawSampleBudget& budget) {
    std::size_t n = law_sample_count(lo, hi);
    const Vec3 end = eval_sat_vector_law(law, hi).value_or(Vec3{0, 0, 0});
    const Vec3 start = eval_sat_vector_law(law, lo).value_or(Vec3{0, 0, 0});
    const double size = distance(end, start);
    // A millionth of the distance between the end points: 1e-5 for ends 10 apart. NaN is tested
    // separately because `std::max` would pass it on, and no deviation compares as within a NaN
    // tolerance.
    const double tol = (std::isnan(size) ? 1e-9 : std::max(size, 1e-9)) * 1e-6;
    const std::uint64_t per_sample = law.nodes.size();
    for (;;) {
        // Pays for n samples and the n - 1 midpoints, rounded up to 2n: 20 samples of a 10-node
        // law cost 400. A refused spend also empties the budget for the fits that follow.
        if (!budget.spend((2 * n) * per_sample)) return std::nullopt;
        const std::vector<double> t = law_fit_parameters(lo, hi, n);
        auto points = sample_law_points(law, t);
        if (!points) return std::nullopt;
        auto curve = nurbs_interpolate(*points, t);
        if (!curve) return std::nullopt;
        const double d = law_fit_deviation(t, *curve, law);
        // At the cap the curve is accepted whatever its deviation, which is what ends the loop.
        if (d <= tol || n > kLawMaxSamples - 1) return std::move(*curve);
        n = std::min(2 * n, kLawMaxSamples);
    }
}

namespace {

bool word_is(const SatToken* t, std::string_view text) {
    const auto* w = t ? std::get_if<SatToken::Word>(&t->kind) : nullptr;
    return w && w->value == text;
}

}  // namespace

// Expects the form, `none`, then `F` and a number for each bound. Any other word in those places
// gives an unread blob, not an error.
tl::expected<SatBlob, std::string> read_law_curve_blob(SatRecordReader& r, std::uint64_t blob,
                                                       LawCurveTable& table,
                                                       LawSampleBudget& budget) {
    const SatBlob unread{SatBlob::Unread{}};
    if (auto form = r.skip_field("its form"); !form) return unread;
    if (!word_is(r.peek(), "none")) return unread;
    r.set_cursor(r.cursor() + 1);
    if (!word_is(r.peek(), "F")) return unread;
    r.set_cursor(r.cursor() + 1);
    auto lo = r.read_number_field("a bound");
    if (!lo) return tl::unexpected(std::move(lo.error()));
    if (!word_is(r.peek(), "F")) return unread;
    r.set_cursor(r.cursor() + 1);
    auto hi = r.read_number_field("a bound");
    if (!hi) return tl::unexpected(std::move(hi.error()));

    std::optional<SatLaw> law;
    // Passes over tokens up to the first counted text and takes that as the law; if it doesn't
    // parse, no later text is tried. A brace or the end of the record stops the search.
    for (const SatToken* t = r.peek(); !law; t = r.peek()) {
        if (!t || std::holds_alternative<SatToken::Open>(t->kind) ||
            std::holds_alternative<SatToken::Close>(t->kind)) {
            return unread;
        }
        r.set_cursor(r.cursor() + 1);
        if (const auto* text = std::get_if<SatToken::Text>(&t->kind)) {
            auto parsed = parse_law_text(text->value);
            if (!parsed) return unread;
            law = std::move(*parsed);
        }
    }
    if (!(*lo < *hi) || !std::isfinite(*lo) || !std::isfinite(*hi)) return unread;
    auto curve = fit_law_curve(*law, *lo, *hi, budget);
    if (!curve) return unread;
    // The move has to come after the fit, which still reads the law.
    table.insert_or_assign(blob, std::move(*law));
    return SatBlob{std::move(*curve)};
}

}  // namespace quillmont::acis
