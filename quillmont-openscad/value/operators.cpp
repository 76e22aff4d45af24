/*
 * Evaluates the binary, unary and index operators by operator and operand kinds. Comparisons are
 * answered first, as they have a result for any pair of kinds; then come numbers, pairs of lists,
 * and a list with a number. elementwise and each_with call scad_binary_op again for each element,
 * so nested lists are worked through to their full depth. A combination that no branch takes ends
 * in an undef value instead of an error.
 */
#include "quillmont-openscad/value/operators.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillmont::openscad {

namespace operators_detail {

using Rows = std::vector<std::vector<double>>;

// An element without a number counts as 0 in a product, so it does not turn the whole result into
// undef.
double number_or_zero(const ScadValue& v) {
    return v.number_or_none().value_or(0.0);
}

// None when some element is not a list.
std::optional<Rows> number_rows(const ScadList& elements) {
    Rows rows;
    rows.reserve(elements.size());
    for (const ScadValue& e : elements) {
        if (!e.is_list()) return std::nullopt;
        std::vector<double> row;
        row.reserve(e.as_list().size());
        for (const ScadValue& x : e.as_list()) row.push_back(number_or_zero(x));
        rows.push_back(std::move(row));
    }
    return rows;
}

double at_or_zero(const std::vector<double>& row, std::size_t j) {
    return j < row.size() ? row[j] : 0.0;
}

// The longer list is cut to the shorter: [1, 2, 3] + [10, 20] is [11, 22]. Operands that do not
// fit give undef in their own place only.
ScadValue elementwise(ScadBinaryOp op, const ScadList& a, const ScadList& b) {
    const std::size_t n = std::min(a.size(), b.size());
    ScadList out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(scad_binary_op(op, a[i], b[i]));
    return scad_value_from_list(std::move(out));
}

// `list_left` keeps the operands in their written order, which division depends on: [[2, 4], 6] /
// 2 is [[1, 2], 3].
ScadValue each_with(ScadBinaryOp op, const ScadList& list, const ScadValue& x, bool list_left) {
    ScadList out;
    out.reserve(list.size());
    for (const ScadValue& e : list) {
        out.push_back(list_left ? scad_binary_op(op, e, x) : scad_binary_op(op, x, e));
    }
    return scad_value_from_list(std::move(out));
}

// Unordered satisfies none of the four, so for NaN or values of different kinds a < b and a >= b
// are both false. One relation therefore cannot be written as the negation of another.
bool relation(ScadOrder o, ScadBinaryOp op) {
    switch (op) {
        case ScadBinaryOp::Lt:
            return o == ScadOrder::Less;
        case ScadBinaryOp::Le:
            return o == ScadOrder::Less || o == ScadOrder::Equal;
        case ScadBinaryOp::Gt:
            return o == ScadOrder::Greater;
        case ScadBinaryOp::Ge:
            return o == ScadOrder::Greater || o == ScadOrder::Equal;
        default:
            return false;
    }
}

}  // namespace operators_detail

// Must pick the same case as scad_list_product and take its columns from the first row of b as
// that does, or the size no longer matches the result. Nothing is built here.
std::uint64_t scad_list_product_size(const ScadList& a, const ScadList& b) {
    const auto is_matrix = [](const ScadList& l) {
        // all_of holds for an empty list, in agreement with number_rows.
        return std::all_of(l.begin(), l.end(), [](const ScadValue& e) { return e.is_list(); });
    };
    const bool ma = is_matrix(a), mb = is_matrix(b);
    const std::uint64_t columns = b.empty() || !b[0].is_list() ? 0 : b[0].as_list().size();
    // A dot product is a single number and makes no list elements.
    if (!ma && !mb) return 0;
    if (!ma) return columns;
    if (!mb) return a.size();
    // Two rows of three columns count 2 + 2 * 3 = 8.
    return a.size() + a.size() * columns;
}

ScadValue scad_list_product(const ScadList& a, const ScadList& b) {
    using namespace operators_detail;
    const auto ra = number_rows(a);
    const auto rb = number_rows(b);
    // Neither list is empty here, since an empty one would have passed as a matrix.
    if (!ra && !rb) {
        // Sums start at -0.0 because adding it changes no value, not even -0.0; starting from 0.0
        // would turn a sum of negative zeros into 0.
        double sum = -0.0;
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) sum += number_or_zero(a[i]) * number_or_zero(b[i]);
        return ScadValue::number(sum);
    }
    // Vector times matrix: [1, 2] * [[1, 2], [3, 4]] is [1 + 6, 2 + 8] = [7, 10]. The first row
    // sets the number of columns, and shorter rows are filled up with zeros.
    if (!ra) {
        const std::size_t columns = rb->empty() ? 0 : (*rb)[0].size();
        const std::size_t inner = std::min(rb->size(), a.size());
        ScadList out;
        out.reserve(columns);
        for (std::size_t j = 0; j < columns; ++j) {
            double sum = -0.0;
            for (std::size_t k = 0; k < inner; ++k) {
                sum += number_or_zero(a[k]) * at_or_zero((*rb)[k], j);
            }
            out.push_back(ScadValue::number(sum));
        }
        return scad_value_from_list(std::move(out));
    }
    // Matrix times vector, one sum for each row: [[1, 2], [3, 4]] * [5, 6] is [17, 39].
    if (!rb) {
        ScadList out;
        out.reserve(ra->size());
        for (const auto& row : *ra) {
            double sum = -0.0;
            const std::size_t inner = std::min(b.size(), row.size());
            for (std::size_t k = 0; k < inner; ++k) sum += row[k] * number_or_zero(b[k]);
            out.push_back(ScadValue::number(sum));
        }
        return scad_value_from_list(std::move(out));
    }
    // The first rows alone set the widths: that of b the columns of the result, that of a the
    // number of terms in each sum.
    const std::size_t columns = rb->empty() ? 0 : (*rb)[0].size();
    const std::size_t inner = ra->empty() ? 0 : (*ra)[0].size();
    ScadList out;
    out.reserve(ra->size());
    for (const auto& row : *ra) {
        ScadList line;
        line.reserve(columns);
        for (std::size_t j = 0; j < columns; ++j) {
            double sum = -0.0;
            for (std::size_t k = 0; k < inner; ++k) {
                // Past the last row of b the index stays on that row: [[1, 2, 3]] * [[1], [10]]
                // sums 1 + 20 + 30 = 51. The test for empty keeps size() - 1 from wrapping around.
                const std::size_t brow = rb->empty() ? 0 : std::min(k, rb->size() - 1);
                const double bv = rb->empty() ? 0.0 : at_or_zero((*rb)[brow], j);
                sum += at_or_zero(row, k) * bv;
            }
            line.push_back(ScadValue::number(sum));
        }
        out.push_back(scad_value_from_list(std::move(line)));
    }
    return scad_value_from_list(std::move(out));
}

ScadValue scad_binary_op(ScadBinaryOp op, const ScadValue& a, const ScadValue& b) {
    using namespace operators_detail;
    using K = ScadValue::Kind;
    switch (op) {
        // Comparisons come before the look at kinds, so they give a boolean for mismatched
        // operands too, not undef.
        case ScadBinaryOp::Eq:
            return ScadValue::boolean(scad_values_equal(a, b));
        case ScadBinaryOp::Ne:
            return ScadValue::boolean(!scad_values_equal(a, b));
        case ScadBinaryOp::Lt:
        case ScadBinaryOp::Le:
        case ScadBinaryOp::Gt:
        case ScadBinaryOp::Ge:
            return ScadValue::boolean(relation(compare_scad_values(a, b), op));
        default:
            break;
    }
    const K ka = a.kind(), kb = b.kind();
    if (ka == K::Number && kb == K::Number) {
        const double x = a.as_number(), y = b.as_number();
        switch (op) {
            case ScadBinaryOp::Add:
                return ScadValue::number(x + y);
            case ScadBinaryOp::Sub:
                return ScadValue::number(x - y);
            case ScadBinaryOp::Mul:
                return ScadValue::number(x * y);
            case ScadBinaryOp::Div:
                // Division by zero is not an error: 1 / 0 is inf and 0 / 0 is nan.
                return ScadValue::number(x / y);
            case ScadBinaryOp::Mod:
                // fmod takes the sign of the dividend: -7 % 3 is -1.
                return ScadValue::number(std::fmod(x, y));
            case ScadBinaryOp::Pow:
                return ScadValue::number(std::pow(x, y));
            default:
                return {};
        }
    }
    if (ka == K::List && kb == K::List) {
        if (op == ScadBinaryOp::Add || op == ScadBinaryOp::Sub) {
            return elementwise(op, a.as_list(), b.as_list());
        }
        if (op == ScadBinaryOp::Mul) return scad_list_product(a.as_list(), b.as_list());
        return {};
    }
    if (op == ScadBinaryOp::Mul && ka == K::Number && kb == K::List) {
        return each_with(op, b.as_list(), a, false);
    }
    // Division needs the list on the left; a number divided by a list is undef.
    if ((op == ScadBinaryOp::Mul || op == ScadBinaryOp::Div) && ka == K::List && kb == K::Number) {
        return each_with(op, a.as_list(), b, true);
    }
    return {};
}

ScadValue scad_unary_op(ScadUnaryOp op, const ScadValue& v) {
    switch (op) {
        case ScadUnaryOp::Not:
            return ScadValue::boolean(!scad_value_truthy(v));
        case ScadUnaryOp::Plus:
            return v;
        case ScadUnaryOp::Negate:
            if (v.is_number()) return ScadValue::number(-v.as_number());
            if (v.is_list()) {
                ScadList out;
                out.reserve(v.as_list().size());
                // Elements that cannot be negated become undef one by one: -[1, "a"] is [-1,
                // undef].
                for (const ScadValue& e : v.as_list()) out.push_back(scad_unary_op(op, e));
                return scad_value_from_list(std::move(out));
            }
            return {};
    }
    return {};
}

ScadValue scad_index_value(const ScadValue& base, const ScadValue& index) {
    if (!index.is_number()) return {};
    const double x = index.as_number();
    // Tested before the fraction is dropped, so -0.5 gives undef and not the first element, while
    // 1.9 picks position 1.
    if (x < 0) return {};
    const std::uint64_t i = scad_position(x);
    switch (base.kind()) {
        case ScadValue::Kind::String: {
            // Strings are indexed by character, not by byte. Characters differ in length, so the
            // text is walked from its start and the cost grows with the index.
            const std::string& s = base.as_string();
            std::size_t pos = 0;
            std::uint64_t k = 0;
            while (const auto c = next_scad_char(s, pos)) {
                if (k++ == i) return scad_value_from_char(*c);
            }
            return {};
        }
        case ScadValue::Kind::List: {
            const ScadList& l = base.as_list();
            // A huge index has been limited to the largest 64-bit integer and fails this test like
            // any other past the end.
            return i < l.size() ? l[i] : ScadValue{};
        }
        case ScadValue::Kind::Range: {
            const auto& r = base.as_range();
            if (i >= scad_range_count(r, kScadRangeSteps)) return {};
            // Element 3 of [0 : 2 : 10] is 3 * 2 + 0 = 6. This is the formula of
            // scad_range_values, so indexing and expanding a range agree to the last bit.
            return ScadValue::number(static_cast<double>(i) * r.step + r.start);
        }
        default:
            return {};
    }
}

}  // namespace quillmont::openscad
