/*
 * Evaluates a parsed law, a tree of nodes held in one array and linked by index, at a given X.
 * Each node yields a scalar or a vector, or an error that quotes the law's text and stops the
 * evaluation. Runs of binary operators are folded in a loop and the rest recurses. DCUR leads out
 * to the derivative function, which evaluates a second law, the curve's, at nearby values of X and
 * takes differences.
 */
#include "quillmont-acis/law/law.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace quillmont::acis {

namespace {

using Value = tl::expected<LawValue, std::string>;

bool is_chain(LawNode::Kind k) {
    return k == LawNode::Kind::Add || k == LawNode::Kind::Sub || k == LawNode::Kind::Mul ||
           k == LawNode::Kind::Div || k == LawNode::Kind::Pow;
}

// Lives for one evaluation. It holds references to the law and the lookup, so both must outlive
// it.
class LawEvaluator {
public:
    LawEvaluator(const SatLaw& law, double x, const LawCurveLookup& lookup)
        : law_(law), x_(x), lookup_(lookup) {}

    Value eval(std::uint32_t at) {
        // Child indices are checked here on entry and not where they are followed, so callers pass
        // them on as they are.
        if (at >= law_.nodes.size()) return fail("a node past the law's end");
        // Operators leave before the switch, which has no case for them.
        if (is_chain(law_.nodes[at].kind)) return chain(at);
        const LawNode& n = law_.nodes[at];
        switch (n.kind) {
            case LawNode::Kind::Const:
                return LawValue{n.value};
            case LawNode::Kind::X:
                return LawValue{x_};
            case LawNode::Kind::Edge:
                // An edge has no value of its own. DCUR inspects its node directly and never
                // evaluates it.
                return fail(
                    fmt::format("EDGE{} stands alone; it is only meaningful inside DCUR", n.edge));
            case LawNode::Kind::Vec: {
                double c[3];
                for (int k = 0; k < 3; ++k) {
                    auto v = eval(n.args[k]);
                    if (!v) return v;
                    if (!v->is_scalar()) return fail("VEC takes three scalars");
                    c[k] = std::get<double>(v->value);
                }
                return LawValue{Vec3{c[0], c[1], c[2]}};
            }
            case LawNode::Kind::Neg: {
                auto v = eval(n.args[0]);
                if (!v) return v;
                if (v->is_scalar()) return LawValue{-std::get<double>(v->value)};
                return LawValue{-std::get<Vec3>(v->value)};
            }
            case LawNode::Kind::Func:
                return call(n);
            default:
                return fail("an unknown node");
        }
    }

private:
    Value fail(std::string_view what) const {
        return tl::unexpected(fmt::format("law `{}`: {}", law_.text, what));
    }

    // A left-leaning run of binary operators is folded in a loop, so that a long sum costs no
    // recursion; operands are still evaluated left before right.
    Value chain(std::uint32_t at) {
        // Going down the left operands records the operators from the outermost in. For a - b + c
        // the spine is Add, Sub, and the descent ends at a.
        std::vector<std::uint32_t> spine;
        while (at < law_.nodes.size() && is_chain(law_.nodes[at].kind)) {
            spine.push_back(at);
            at = law_.nodes[at].args[0];
        }
        // The index now names a node that is no operator, or one past the end, so this call cannot
        // come straight back here.
        auto acc = eval(at);
        // Runs from the innermost operator out: a, then minus b, then plus c. The result is tested
        // first, so an error stops the fold before another right operand is evaluated.
        for (std::size_t k = spine.size(); acc && k-- > 0;) {
            const LawNode& n = law_.nodes[spine[k]];
            auto right = eval(n.args[1]);
            if (!right) return right;
            acc = apply(n.kind, *acc, *right);
        }
        return acc;
    }

    Value apply(LawNode::Kind kind, const LawValue& a, const LawValue& b) const {
        const bool sa = a.is_scalar(), sb = b.is_scalar();
        switch (kind) {
            case LawNode::Kind::Add:
            case LawNode::Kind::Sub: {
                const bool add = kind == LawNode::Kind::Add;
                // Sums need two scalars or two vectors; a scalar is not spread over the
                // components.
                if (sa != sb) {
                    return fail(add ? "a scalar and a vector cannot be added"
                                    : "a scalar and a vector cannot be subtracted");
                }
                if (sa) {
                    const double x = std::get<double>(a.value), y = std::get<double>(b.value);
                    return LawValue{add ? x + y : x - y};
                }
                const Vec3 &x = std::get<Vec3>(a.value), &y = std::get<Vec3>(b.value);
                return LawValue{add ? x + y : x - y};
            }
            case LawNode::Kind::Mul:
                if (sa && sb)
                    return LawValue{std::get<double>(a.value) * std::get<double>(b.value)};
                if (sa) return LawValue{std::get<Vec3>(b.value) * std::get<double>(a.value)};
                if (sb) return LawValue{std::get<Vec3>(a.value) * std::get<double>(b.value)};
                return fail("two vectors cannot be multiplied; DOT or CROSS them");
            case LawNode::Kind::Div:
                if (!sb) return fail("only a scalar can divide");
                if (sa) return LawValue{std::get<double>(a.value) / std::get<double>(b.value)};
                // Dividing by zero is not reported as an error: in IEEE arithmetic the result
                // holds infinities or NaN, here as in the scalar case above.
                return LawValue{std::get<Vec3>(a.value) * (1.0 / std::get<double>(b.value))};
            default:  // Pow
                if (!sa || !sb) return fail("only a scalar is raised to a power");
                return LawValue{std::pow(std::get<double>(a.value), std::get<double>(b.value))};
        }
    }

    // Evaluates one argument and insists on its type, so that the message can name the function at
    // fault. Its vector twin below does the same.
    tl::expected<double, std::string> eval_law_scalar_arg(const LawNode& n, int k) {
        auto v = eval(n.args[k]);
        if (!v) return tl::unexpected(std::move(v.error()));
        if (!v->is_scalar()) {
            return tl::unexpected(fmt::format("law `{}`: {} wants a scalar argument", law_.text,
                                              law_function_name(n.function)));
        }
        return std::get<double>(v->value);
    }

    tl::expected<Vec3, std::string> eval_law_vector_arg(const LawNode& n, int k) {
        auto v = eval(n.args[k]);
        if (!v) return tl::unexpected(std::move(v.error()));
        if (v->is_scalar()) {
            return tl::unexpected(fmt::format("law `{}`: {} wants a vector argument", law_.text,
                                              law_function_name(n.function)));
        }
        return std::get<Vec3>(v->value);
    }

    Value call(const LawNode& n) {
        switch (n.function) {
            case LawFunction::Cos:
            case LawFunction::Sin:
            case LawFunction::Tan:
            case LawFunction::Sqrt:
            case LawFunction::Exp: {
                // Arguments outside a function's domain raise no error. SQRT of -1 gives NaN,
                // which carries on through the rest of the law.
                auto v = eval_law_scalar_arg(n, 0);
                if (!v) return tl::unexpected(std::move(v.error()));
                const double s = *v;
                switch (n.function) {
                    case LawFunction::Cos:
                        return LawValue{std::cos(s)};
                    case LawFunction::Sin:
                        return LawValue{std::sin(s)};
                    case LawFunction::Tan:
                        return LawValue{std::tan(s)};
                    case LawFunction::Sqrt:
                        return LawValue{std::sqrt(s)};
                    default:
                        return LawValue{std::exp(s)};
                }
            }
            case LawFunction::Abs: {
                // Takes either type, so the argument goes through the plain evaluation. A vector
                // gives its length: (3, 4, 0) becomes 5.
                auto v = eval(n.args[0]);
                if (!v) return v;
                if (v->is_scalar()) return LawValue{std::abs(std::get<double>(v->value))};
                return LawValue{length(std::get<Vec3>(v->value))};
            }
            case LawFunction::Norm: {
                auto v = eval_law_vector_arg(n, 0);
                if (!v) return tl::unexpected(std::move(v.error()));
                // The floor on the length avoids a division by zero, so the zero vector stays zero
                // instead of turning into NaN.
                return LawValue{*v * (1.0 / std::max(length(*v), 1e-300))};
            }
            case LawFunction::Dot:
            case LawFunction::Cross: {
                auto a = eval_law_vector_arg(n, 0);
                if (!a) return tl::unexpected(std::move(a.error()));
                auto b = eval_law_vector_arg(n, 1);
                if (!b) return tl::unexpected(std::move(b.error()));
                if (n.function == LawFunction::Dot) return LawValue{dot(*a, *b)};
                return LawValue{cross(*a, *b)};
            }
            case LawFunction::Dcur: {
                // The edge is checked by node kind, with its own bounds test, because evaluating
                // it would fail.
                const std::uint32_t first = n.args[0];
                if (first >= law_.nodes.size() || law_.nodes[first].kind != LawNode::Kind::Edge)
                    return fail("DCUR's first argument must be an EDGE");
                auto k = eval_law_scalar_arg(n, 1);
                if (!k) return tl::unexpected(std::move(k.error()));
                // The order is cut to a whole number, so 1.9 means 1. Negative values and NaN give
                // 0, which asks for the curve point itself. Huge values are capped to keep the
                // cast defined, and the derivative function then refuses them.
                const double t = std::trunc(*k);
                const std::uint64_t order = !(t > 0) ? 0
                                            : t >= 18446744073709551615.0
                                                ? std::numeric_limits<std::uint64_t>::max()
                                                : static_cast<std::uint64_t>(t);
                const std::uint64_t edge = law_.nodes[first].edge;
                // One curve stands for whatever edge is named; the edge number serves only the
                // message.
                if (!lookup_.every_edge)
                    return fail(fmt::format("EDGE{} names a curve this law was not given", edge));
                // The curve is evaluated at this law's own X, not at an argument of DCUR.
                auto d = eval_sat_vector_law_derivative(*lookup_.every_edge, x_, order);
                if (!d) return tl::unexpected(std::move(d.error()));
                return LawValue{*d};
            }
        }
        return fail("an unknown function");
    }

    const SatLaw& law_;
    double x_;
    const LawCurveLookup& lookup_;
};

}  // namespace

// Evaluation may start at any node, so a part of a law can be evaluated alone.
tl::expected<LawValue, std::string> eval_sat_law(const SatLaw& law, std::uint32_t node, double x,
                                                 const LawCurveLookup& lookup) {
    return LawEvaluator(law, x, lookup).eval(node);
}

tl::expected<Vec3, std::string> eval_sat_vector_law(const SatLaw& law, double x) {
    // A fresh lookup is passed, so a curve given to an outer law is not handed down to the curve
    // law inside DCUR.
    auto v = eval_sat_law(law, x, LawCurveLookup{});
    if (!v) return tl::unexpected(std::move(v.error()));
    if (v->is_scalar()) {
        return tl::unexpected(fmt::format("law `{}` is a scalar ({}) at X = {}, not a curve",
                                          law.text, std::get<double>(v->value), x));
    }
    return std::get<Vec3>(v->value);
}

// Takes derivatives by central differences of the law's values. Orders 1 and 2 also sample at X
// plus and minus 1e-4, so the law must have values a little beyond the X asked for.
tl::expected<Vec3, std::string> eval_sat_vector_law_derivative(const SatLaw& law, double x,
                                                               std::uint64_t order) {
    constexpr double h = 1e-4;
    if (order == 0) return eval_sat_vector_law(law, x);
    if (order > 2) {
        return tl::unexpected(
            fmt::format("law `{}`: a derivative of order {} is not taken", law.text, order));
    }
    auto ahead = eval_sat_vector_law(law, x + h);
    if (!ahead) return ahead;
    if (order == 1) {
        auto behind = eval_sat_vector_law(law, x - h);
        if (!behind) return behind;
        // The factor is 1 / (2h) = 1 / 0.0002, so it must change along with h. For a component X^2
        // at X = 1 the difference is 1.00020001 - 0.99980001 = 0.0004, and the result is 2.
        return (*ahead - *behind) * 5000.0;
    }
    auto here = eval_sat_vector_law(law, x);
    if (!here) return here;
    auto behind = eval_sat_vector_law(law, x - h);
    if (!behind) return behind;
    // The factor is 1 / h^2 and is also tied to h. For X^2 at 1 the sum is 1.00020001 - 2 +
    // 0.99980001 = 2e-8, which gives 2. Rounding in the samples is magnified as much, so second
    // derivatives are clearly less exact than first ones.
    return (*ahead - *here * 2.0 + *behind) * 1e8;
}

}  // namespace quillmont::acis
