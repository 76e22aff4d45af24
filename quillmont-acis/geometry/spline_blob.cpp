/*
 * Reads the B-spline data of a blob token by token and builds a NURBS curve or surface from it.
 * The two blob readers at the end drive the helpers in file order: kind, degree, closures, knot
 * counts, knots, then control points. The number of control points is not taken from the file but
 * worked out from the expanded knots and the degree, so the knots must be complete first. The
 * helpers share the reader's cursor, and a failure in one of them ends the whole read with a
 * message.
 */
#include "quillmont-acis/geometry/spline_blob.hpp"

#include "quillmont-acis/scan/try.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace quillmont::acis {

namespace {

constexpr double kMaxDegree = 32;

const SatToken::Word* word_at(const SatRecordReader& r) {
    const SatToken* t = r.peek();
    return t ? std::get_if<SatToken::Word>(&t->kind) : nullptr;
}

tl::expected<std::uint64_t, std::string> read_degree(SatRecordReader& r, std::string_view what) {
    const auto* word = word_at(r);
    // The text is copied before the read moves the cursor on, so that the message can quote the
    // degree as the file spells it.
    const std::string shown = word ? std::string(word->value) : std::string();
    SAT_TRY(value, r.read_number_field(what));
    // Written as a negated range so that NaN fails too. The fraction is dropped afterwards: 3.7
    // gives 3 and 32.9 gives 32, while 33 is refused.
    if (!(value >= 1 && value < kMaxDegree + 1)) {
        return tl::unexpected(
            fmt::format("line {}: `{}`'s {} is {}, not a plausible spline degree (1 to {} here)",
                        r.record().line, r.record().name, what, shown, kMaxDegree));
    }
    return static_cast<std::uint64_t>(value);
}

tl::expected<std::uint64_t, std::string> read_count(SatRecordReader& r, std::string_view what) {
    SAT_TRY(value, r.read_number_field(what));
    return sat_count_of(value);
}

}  // namespace

std::uint64_t sat_count_of(double value) {
    // Both range tests must come before the cast, because converting an out-of-range double to an
    // integer is undefined in C++. NaN fails every comparison and so leaves here as 0. The literal
    // in the next test rounds to 2 to the power 64 as a double, which `>=` keeps away from the
    // cast. In between, 2.9 gives 2.
    if (!(value > 0)) return 0;
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

namespace {

// The word at the cursor as a view into the record.
tl::expected<std::string_view, std::string> next_word(SatRecordReader& r, std::string_view what) {
    const SatToken* t = r.peek();
    if (!t) return tl::unexpected(r.ends_where(what));
    const auto* word = std::get_if<SatToken::Word>(&t->kind);
    if (!word) return tl::unexpected(r.not_a(what, *t, "a word"));
    // The cursor moves only once the token is known to be a word, so a failed call leaves it in
    // place.
    r.set_cursor(r.cursor() + 1);
    return word->value;
}

}  // namespace

tl::expected<std::string, std::string> read_sat_word(SatRecordReader& r, std::string_view what) {
    auto word = next_word(r, what);
    if (!word) return tl::unexpected(std::move(word.error()));
    // The view is bound to the record's lifetime; the copy is not.
    return std::string(*word);
}

tl::expected<void, std::string> skip_sat_bound(SatRecordReader& r) {
    const auto* word = word_at(r);
    if (!word) return {};
    if (word->value == "F") {
        SAT_DO(r.skip_field("a finite bound"));
        SAT_DO(r.skip_field("its value"));
    } else if (word->value == "I") {
        SAT_DO(r.skip_field("an infinite bound"));
    }
    return {};
}

tl::expected<SatBlobKind, std::string> read_sat_blob_kind(SatRecordReader& r) {
    r.skip_optional_number();
    // The step is taken only on a match. Any other word is already the kind and must be left for
    // the read below.
    if (const auto* word = word_at(r); word && word->value == "full") r.set_cursor(r.cursor() + 1);
    SAT_TRY(kind, next_word(r, "its blob's kind"));
    if (kind == "nubs") return SatBlobKind::Nubs;
    if (kind == "nurbs") return SatBlobKind::Nurbs;
    return SatBlobKind::Other;
}

tl::expected<std::vector<std::string>, std::string> read_sat_closures(SatRecordReader& r,
                                                                      std::size_t closures) {
    // One word is read ahead, since only its text tells whether it is a rationality word or the
    // first closure. For two closures, `both open periodic` and `open periodic` give the same
    // result.
    auto word = next_word(r, "its closure");
    if (word &&
        (*word == "u" || *word == "v" || *word == "both" || *word == "rat_u" || *word == "rat_v")) {
        word = next_word(r, "its closure");
    }
    std::vector<std::string> out;
    for (std::size_t k = 0; k < closures; ++k) {
        // Errors from the reads above and from the one at the foot of the loop all surface here.
        if (!word) return tl::unexpected(std::move(word.error()));
        if (*word != "open" && *word != "closed" && *word != "periodic") {
            return tl::unexpected(
                fmt::format("line {}: `{}`'s blob says `{}` where a closure was expected, so its "
                            "header is not a shape this reader knows",
                            r.record().line, r.record().name, *word));
        }
        out.emplace_back(*word);
        // No word is fetched after the last closure, as that token belongs to the next field of
        // the header.
        if (k + 1 < closures) word = next_word(r, "its closure");
    }
    return out;
}

tl::expected<std::vector<double>, std::string> read_sat_knots(SatRecordReader& r,
                                                              std::uint64_t degree,
                                                              std::uint64_t count,
                                                              std::string_view prefix) {
    // Each knot takes two tokens: a count past what the record holds fails where its tokens
    // run out, and nothing is reserved from it.
    std::vector<double> values;
    std::vector<std::uint64_t> multiplicities;
    std::uint64_t total = 0;
    for (std::uint64_t j = 0; j < count; ++j) {
        SAT_TRY(value, r.read_number_field(fmt::format("{} knot {}", prefix, j)));
        SAT_TRY(m, read_count(r, fmt::format("{} knot {}'s multiplicity", prefix, j)));
        // A multiplicity of 0 or less counts as 1, so each listed knot appears at least once.
        m = std::max<std::uint64_t>(m, 1);
        // This limit also keeps the sum small per knot, so that a huge multiplicity cannot swell
        // the expanded vector.
        if (m > degree + 1) {
            return tl::unexpected(fmt::format(
                "line {}: `{}`'s {} knot {} has multiplicity {}, more than an open spline of "
                "degree {} can ever carry (at most {})",
                r.record().line, r.record().name, prefix, j, m, degree, degree + 1));
        }
        values.push_back(value);
        multiplicities.push_back(m);
        total += m;
    }
    // Clamps both ends. At degree 3, knots 0 and 1 stored with multiplicity 3 each are raised to
    // 4, giving 8 knots. A single knot is both front and back and ends up with degree + 1 copies.
    if (!multiplicities.empty()) {
        multiplicities.front() = std::max(multiplicities.front(), degree + 1);
        multiplicities.back() = std::max(multiplicities.back(), degree + 1);
        // The total becomes an upper bound and not the exact length: in the degree 3 case it is 6
        // + 8 = 14 for 8 knots.
        total += 2 * (degree + 1);
    }
    return expand_knot_multiplicities(values, multiplicities, static_cast<std::size_t>(total));
}

tl::expected<SatControlPoints, std::string> read_sat_control_points(SatRecordReader& r,
                                                                    std::uint64_t count,
                                                                    bool rational) {
    SatControlPoints out;
    // Weights are present exactly when the blob is rational, even before a point is read.
    if (rational) out.weights.emplace();
    for (std::uint64_t i = 0; i < count; ++i) {
        SAT_TRY(p, r.read_point_field(fmt::format("its control point {}", i)));
        out.points.push_back({p[0], p[1], p[2]});
        if (rational) {
            SAT_TRY(w, r.read_number_field(fmt::format("its control point {}'s weight", i)));
            out.weights->push_back(w);
        }
    }
    return out;
}

tl::expected<SatControlPoints, std::string> read_sat_control_net(SatRecordReader& r,
                                                                 std::uint64_t u_count,
                                                                 std::uint64_t v_count,
                                                                 bool rational) {
    const std::uint64_t fields = rational ? 4 : 3;
    // The division form tests the product without computing it, and the zero test guards the
    // division. Only when this is false can the product on the next line be trusted not to wrap. A
    // rational net of 4 by 3 points needs 4 * 3 * 4 = 48 fields.
    const bool overflows =
        v_count != 0 && u_count > std::numeric_limits<std::uint64_t>::max() / v_count / fields;
    if (overflows || u_count * v_count * fields > r.remaining()) {
        return tl::unexpected(
            fmt::format("line {}: `{}`'s control net is {} by {} points, more fields than the "
                        "record has left",
                        r.record().line, r.record().name, u_count, v_count));
    }
    // The arrays are sized only after the check against the record, so their size is bounded by
    // the tokens it holds. They need full length at once because the slots are not filled in
    // ascending order.
    const auto n = static_cast<std::size_t>(u_count * v_count);
    SatControlPoints out;
    out.points.assign(n, Vec3{0, 0, 0});
    if (rational) out.weights.emplace(n, 1.0);
    for (std::uint64_t j = 0; j < v_count; ++j) {
        for (std::uint64_t i = 0; i < u_count; ++i) {
            // With 4 by 3 points, point (2, 1) is the seventh one read but goes to slot 2 * 3 + 1
            // = 7, the eighth.
            const auto slot = static_cast<std::size_t>(i * v_count + j);
            SAT_TRY(p, r.read_point_field(fmt::format("its control point ({}, {})", i, j)));
            out.points[slot] = {p[0], p[1], p[2]};
            if (rational) {
                SAT_TRY(w, r.read_number_field(
                               fmt::format("its control point ({}, {})'s weight", i, j)));
                (*out.weights)[slot] = w;
            }
        }
    }
    return out;
}

tl::expected<std::optional<NurbsCurve>, std::string> read_sat_curve_blob(SatRecordReader& r) {
    SAT_DO(r.skip_field("its blob's form"));
    SAT_TRY(kind, read_sat_blob_kind(r));
    if (kind == SatBlobKind::Other) return std::optional<NurbsCurve>{};
    SAT_TRY(degree, read_degree(r, "its degree"));
    SAT_DO(read_sat_closures(r, 1));
    SAT_TRY(count, read_count(r, "its knot count"));
    SAT_TRY(knots, read_sat_knots(r, degree, count, "its"));
    // Comes before the subtraction below, which is unsigned and would wrap. A lone knot at degree
    // 3 expands to 4 copies and fails here, since 3 + 1 >= 4.
    if (degree + 1 >= knots.size()) {
        return tl::unexpected(fmt::format(
            "line {}: `{}` has {} knots at degree {}, which leaves it no control "
            "points",
            r.record().line, r.record().name, knots.size(), degree));
    }
    // A clamped cubic with 8 knots has 8 - 3 - 1 = 4 control points.
    const std::uint64_t n = knots.size() - degree - 1;
    SAT_TRY(points, read_sat_control_points(r, n, kind == SatBlobKind::Nurbs));
    return nurbs_curve_new(static_cast<std::size_t>(degree), std::move(points.points),
                           std::move(points.weights), std::move(knots));
}

tl::expected<std::optional<NurbsSurface>, std::string> read_sat_surface_blob(SatRecordReader& r) {
    SAT_DO(r.skip_field("its blob's form"));
    SAT_TRY(kind, read_sat_blob_kind(r));
    if (kind == SatBlobKind::Other) return std::optional<NurbsSurface>{};
    SAT_TRY(du, read_degree(r, "its u degree"));
    SAT_TRY(dv, read_degree(r, "its v degree"));
    SAT_DO(read_sat_closures(r, 2));
    SAT_DO(r.skip_field("its u singularity"));
    SAT_DO(r.skip_field("its v singularity"));
    // Both counts stand before the first knot list, so they are read together and kept until
    // needed.
    SAT_TRY(ku, read_count(r, "its u knot count"));
    SAT_TRY(kv, read_count(r, "its v knot count"));
    SAT_TRY(knots_u, read_sat_knots(r, du, ku, "its u"));
    SAT_TRY(knots_v, read_sat_knots(r, dv, kv, "its v"));
    if (du + 1 >= knots_u.size() || dv + 1 >= knots_v.size()) {
        return tl::unexpected(
            fmt::format("line {}: `{}` has {} u knots at degree {} and {} v knots at "
                        "degree {}, which leaves it no control points",
                        r.record().line, r.record().name, knots_u.size(), du, knots_v.size(), dv));
    }
    // The net's dimensions come from each direction's own knots and degree, so u and v may differ
    // in both.
    const std::uint64_t nu = knots_u.size() - du - 1, nv = knots_v.size() - dv - 1;
    SAT_TRY(net, read_sat_control_net(r, nu, nv, kind == SatBlobKind::Nurbs));
    return nurbs_surface_new(du, dv, nu, nv, std::move(net.points), std::move(net.weights),
                             std::move(knots_u), std::move(knots_v));
}

}  // namespace quillmont::acis
