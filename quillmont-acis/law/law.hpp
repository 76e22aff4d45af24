#pragma once
// Laws: small expressions in one variable X, written as counted texts in sweeps and law curves,
// whose value is a number or a 3D vector. The tree is parsed once within fixed limits (length,
// depth, terms and factors) and evaluated at many X.

#include "quillmont/vec.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmont::acis {

enum class LawFunction : std::uint8_t { Cos, Sin, Tan, Sqrt, Exp, Abs, Norm, Dot, Cross, Dcur };

// The capitalised name messages use: `Cos`, `Dot`, ...
std::string_view law_function_name(LawFunction f);
std::size_t law_function_arity(LawFunction f);

// One node of the tree; its operands are indices into the law's node list, so a deep tree is
// neither destroyed nor copied recursively.
struct LawNode {
    enum class Kind : std::uint8_t { Const, X, Edge, Vec, Func, Neg, Add, Sub, Mul, Div, Pow };
    Kind kind = Kind::Const;
    LawFunction function = LawFunction::Cos;
    std::uint8_t arity = 0;
    double value = 0.0;       // Const
    std::uint64_t edge = 0;   // Edge
    std::uint32_t args[3]{};  // Vec: 3; Func: its arity; Neg: 1; the binary kinds: left, right
};

struct SatLaw {
    std::string text;
    std::vector<LawNode> nodes;
    std::uint32_t root = 0;
};

struct LawValue {
    std::variant<double, Vec3> value;
    bool is_scalar() const { return std::holds_alternative<double>(value); }
};

// What DCUR(EDGEn, k) differentiates: the one law curve that every edge number names, or none.
// Only a sweep's rail law is given one (the sweep's path).
struct LawCurveLookup {
    const SatLaw* every_edge = nullptr;
};

constexpr std::size_t kLawMaxBytes = 16384;
constexpr int kLawMaxDepth = 512;
constexpr std::size_t kLawMaxTerms = 512;

tl::expected<SatLaw, std::string> parse_law_text(std::string_view text);

tl::expected<LawValue, std::string> eval_sat_law(const SatLaw& law, std::uint32_t node, double x,
                                                 const LawCurveLookup& lookup);
inline tl::expected<LawValue, std::string> eval_sat_law(const SatLaw& law, double x,
                                                        const LawCurveLookup& lookup) {
    return eval_sat_law(law, law.root, x, lookup);
}

// The law's point at x, with no law curves to look up: a scalar is an error.
tl::expected<Vec3, std::string> eval_sat_vector_law(const SatLaw& law, double x);
// Central differences of eval_sat_vector_law with the step 1e-4, orders 0 to 2.
tl::expected<Vec3, std::string> eval_sat_vector_law_derivative(const SatLaw& law, double x,
                                                               std::uint64_t order);

}  // namespace quillmont::acis
