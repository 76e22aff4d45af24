/*
 * Turns the text of a law into a SatLaw by recursive descent: a sum is made of products, a product
 * of factors, and a factor of a sign, a power or a primary, which goes back to sums inside
 * brackets and calls. Each level returns the index of the node that stands for what it read, so
 * operands come before the node that uses them and the root is the last node added. All levels
 * share one cursor, one depth counter and the node list. The first failure travels up as a message
 * and ends the parse.
 */
#include "quillmont-acis/law/law.hpp"

#include "quillmont-acis/scan/tokens.hpp"

#include <fmt/format.h>

#include <cctype>

namespace quillmont::acis {

// The enumerator is the index, so the table must keep the order of LawFunction; a new function
// needs its name at the same place here.
std::string_view law_function_name(LawFunction f) {
    static constexpr std::string_view names[] = {"Cos", "Sin",  "Tan", "Sqrt",  "Exp",
                                                 "Abs", "Norm", "Dot", "Cross", "Dcur"};
    return names[static_cast<std::size_t>(f)];
}

std::size_t law_function_arity(LawFunction f) {
    return f == LawFunction::Dot || f == LawFunction::Cross || f == LawFunction::Dcur ? 2 : 1;
}

namespace {

using Parsed = tl::expected<std::uint32_t, std::string>;

// Plain ASCII ranges: no locale plays a part, and the bytes of a multi-byte UTF-8 character are
// neither digit nor letter.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The first 40 bytes, cut back to a whole character: the limit messages quote only this much
// of a text that may be 16 KB long.
std::string_view law_prefix(std::string_view text) {
    // A three-byte character at bytes 39 to 41 would be split at 40, so the cut moves back to 39
    // and drops it whole.
    std::size_t cut = std::min<std::size_t>(40, text.size());
    while (cut > 0 && cut < text.size() && is_utf8_continuation(text[cut])) --cut;
    return text.substr(0, cut);
}

// Some('c') for the character at `pos`, None at the end.
std::string char_diagnostic(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return "None";
    std::size_t end = pos + 1;
    while (end < text.size() && is_utf8_continuation(text[end])) ++end;
    const std::string_view c = text.substr(pos, end - pos);
    std::string shown;
    if (c == "'") {
        shown = "\\'";
    } else if (c == "\\") {
        shown = "\\\\";
    } else if (c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x20) {
        shown = c[0] == '\t'   ? "\\t"
                : c[0] == '\n' ? "\\n"
                : c[0] == '\r' ? "\\r"
                               : fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c[0]));
    } else {
        shown = std::string(c);
    }
    return fmt::format("Some('{}')", shown);
}

// Holds a view of the text and a reference to the node list, both owned by the caller, which must
// keep them in place while the parser runs.
class LawParser {
public:
    LawParser(std::string_view text, std::vector<LawNode>& nodes) : text_(text), nodes_(nodes) {}

    std::size_t pos() const { return pos_; }

    // Skips blanks (the space character only, not tabs or line ends) and leaves the cursor on the
    // character it returns, so pos_ in a message points past the blanks. At the end it returns
    // nullopt, which compares unequal to every character the callers test for.
    std::optional<char> peek_law_char() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
        if (pos_ >= text_.size()) return std::nullopt;
        return text_[pos_];
    }

    tl::expected<void, std::string> expect_law_char(char c) {
        if (peek_law_char() == c) {
            ++pos_;
            return {};
        }
        return tl::unexpected(fmt::format("law `{}`: expected `{}` at {}", text_, c, pos_));
    }

    // Folds to the left: 7-2-1 becomes Sub(Sub(7, 2), 1), which is 4.
    Parsed parse_law_sum() {
        if (auto e = enter(); !e) return tl::unexpected(std::move(e.error()));
        auto left = parse_law_product();
        if (!left) return left;
        std::size_t operators = 0;
        for (auto c = peek_law_char(); c == '+' || c == '-'; c = peek_law_char()) {
            // The loop does not raise depth_, yet every operator puts the tree one level deeper on
            // its left side, so chains need this limit of their own; the 513th operator is
            // refused.
            if (++operators > kLawMaxTerms) {
                return tl::unexpected(fmt::format("law `{}…`: a chain of more than {} terms",
                                                  law_prefix(text_), kLawMaxTerms));
            }
            ++pos_;
            auto right = parse_law_product();
            if (!right) return right;
            left = binary(*c == '+' ? LawNode::Kind::Add : LawNode::Kind::Sub, *left, *right);
        }
        // Only the successful path steps back out. An error leaves depth_ raised, which does not
        // matter because no caller goes on parsing after one.
        --depth_;
        return left;
    }

    // Same scheme as the sum, one level tighter: 8/4*2 becomes Mul(Div(8, 4), 2), which is 4.
    Parsed parse_law_product() {
        if (auto e = enter(); !e) return tl::unexpected(std::move(e.error()));
        auto left = parse_law_factor();
        if (!left) return left;
        std::size_t operators = 0;
        for (auto c = peek_law_char(); c == '*' || c == '/'; c = peek_law_char()) {
            if (++operators > kLawMaxTerms) {
                return tl::unexpected(fmt::format("law `{}…`: a product of more than {} factors",
                                                  law_prefix(text_), kLawMaxTerms));
            }
            ++pos_;
            auto right = parse_law_factor();
            if (!right) return right;
            left = binary(*c == '*' ? LawNode::Kind::Mul : LawNode::Kind::Div, *left, *right);
        }
        --depth_;
        return left;
    }

    // A sign applies to the whole power after it, because the recursion reads the power first:
    // -X^2 is Neg(Pow(X, 2)). A plus sign adds no node.
    Parsed parse_law_factor() {
        if (auto e = enter(); !e) return tl::unexpected(std::move(e.error()));
        Parsed out;
        const auto c = peek_law_char();
        if (c == '-' || c == '+') {
            ++pos_;
            out = parse_law_factor();
            if (out && c == '-') {
                LawNode n;
                n.kind = LawNode::Kind::Neg;
                n.arity = 1;
                n.args[0] = *out;
                out = add(n);
            }
        } else {
            out = primary();
            if (out && peek_law_char() == '^') {
                ++pos_;
                // The exponent is a factor itself, so it may carry a sign, as in 2^-1, and powers
                // group to the right: 2^3^2 is 2^(3^2), or 512.
                auto exponent = parse_law_factor();
                if (!exponent) return exponent;
                out = binary(LawNode::Kind::Pow, *out, *exponent);
            }
        }
        if (out) --depth_;
        return out;
    }

private:
    // Bounds the parser's own recursion. Sum, product and factor each take a level, so a plain X
    // needs 3 and every pair of brackets around it 3 more: 169 nested pairs reach 510 and pass,
    // while 170 would need 513.
    tl::expected<void, std::string> enter() {
        if (depth_ + 1 > kLawMaxDepth) {
            return tl::unexpected(
                fmt::format("law `{}…`: nested deeper than {}", law_prefix(text_), kLawMaxDepth));
        }
        ++depth_;
        return {};
    }

    // Each node uses up at least one character of the text, so kLawMaxBytes also bounds the list
    // and the index fits 32 bits.
    std::uint32_t add(const LawNode& n) {
        nodes_.push_back(n);
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }

    std::uint32_t binary(LawNode::Kind kind, std::uint32_t left, std::uint32_t right) {
        LawNode n;
        n.kind = kind;
        n.arity = 2;
        n.args[0] = left;
        n.args[1] = right;
        return add(n);
    }

    Parsed primary() {
        const auto c = peek_law_char();
        if (c == '(') {
            ++pos_;
            auto inner = parse_law_sum();
            if (!inner) return inner;
            if (auto e = expect_law_char(')'); !e) return tl::unexpected(std::move(e.error()));
            return inner;
        }
        if (c && (is_digit(*c) || *c == '.')) return number();
        if (c && is_letter(*c)) return name();
        return tl::unexpected(fmt::format("law `{}`: unexpected {} at {}", text_,
                                          char_diagnostic(text_, pos_), pos_));
    }

    Parsed number() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            // The exponent is taken only if a digit follows: 1e-3 is read whole, while 2e gives 2
            // and leaves the e, which the callers then refuse.
            std::size_t k = pos_ + 1;
            if (k < text_.size() && (text_[k] == '+' || text_[k] == '-')) ++k;
            if (k < text_.size() && is_digit(text_[k])) {
                pos_ = k;
                while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
            }
        }
        const std::string_view digits = text_.substr(start, pos_ - start);
        const auto value = parse_sat_number(digits);
        if (!value) {
            return tl::unexpected(fmt::format("law `{}`: `{}` is not a number", text_, digits));
        }
        LawNode n;
        n.value = *value;
        return add(n);
    }

    // Reads a word regardless of case: the variable, PI, an edge or a call. Digits belong to the
    // word, so EDGE12 arrives here in one piece.
    Parsed name() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() &&
               (is_letter(text_[pos_]) || is_digit(text_[pos_]) || text_[pos_] == '_')) {
            ++pos_;
        }
        std::string upper(text_.substr(start, pos_ - start));
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

        LawNode n;
        if (upper == "X") {
            n.kind = LawNode::Kind::X;
            return add(n);
        }
        if (upper == "PI") {
            n.value = 3.141592653589793;
            return add(n);
        }
        if (upper.starts_with("EDGE")) {
            std::optional<std::uint64_t> edge;
            if (upper.size() > 4) {
                edge = parse_sat_count(std::string_view(upper).substr(4));
            } else if (pos_ < text_.size() && text_[pos_] == '+') {
                // In EDGE+12 the plus directly after the word belongs to the edge number and is
                // not an addition. If no count can be read, the cursor stays and the word fails
                // below as an unknown function.
                std::size_t end = pos_ + 1;
                while (end < text_.size() && is_digit(text_[end])) ++end;
                edge = parse_sat_count(text_.substr(pos_, end - pos_));
                if (edge) pos_ = end;
            }
            if (edge) {
                n.kind = LawNode::Kind::Edge;
                n.edge = *edge;
                return add(n);
            }
        }
        // For VEC the function field is only a filler; the vec flag decides the node kind.
        struct Call {
            std::string_view name;
            bool vec;
            LawFunction function;
        };
        static constexpr Call calls[] = {
            {"VEC", true, LawFunction::Cos},    {"COS", false, LawFunction::Cos},
            {"SIN", false, LawFunction::Sin},   {"TAN", false, LawFunction::Tan},
            {"EXP", false, LawFunction::Exp},   {"ABS", false, LawFunction::Abs},
            {"DOT", false, LawFunction::Dot},   {"SQRT", false, LawFunction::Sqrt},
            {"NORM", false, LawFunction::Norm}, {"CROSS", false, LawFunction::Cross},
            {"DCUR", false, LawFunction::Dcur},
        };
        const Call* call = nullptr;
        for (const Call& k : calls) {
            if (k.name == upper) call = &k;
        }
        if (!call) {
            return tl::unexpected(fmt::format(
                "law `{}`: `{}` is not a function this reader evaluates", text_, upper));
        }

        if (auto e = expect_law_char('('); !e) return tl::unexpected(std::move(e.error()));
        std::vector<std::uint32_t> args;
        // At least one argument is needed: in COS() the sum meets the closing bracket and fails
        // there.
        for (;;) {
            auto arg = parse_law_sum();
            if (!arg) return arg;
            args.push_back(*arg);
            if (peek_law_char() != ',') break;
            ++pos_;
        }
        if (auto e = expect_law_char(')'); !e) return tl::unexpected(std::move(e.error()));

        if (call->vec) {
            // The count is checked before the copy below, as a node has room for only three
            // operands while a call in the text may list more.
            if (args.size() != 3) {
                return tl::unexpected(fmt::format("law `{}`: VEC takes three components", text_));
            }
            n.kind = LawNode::Kind::Vec;
            n.arity = 3;
        } else {
            const std::size_t arity = law_function_arity(call->function);
            if (args.size() != arity) {
                return tl::unexpected(fmt::format("law `{}`: {} takes {} argument(s)", text_,
                                                  law_function_name(call->function), arity));
            }
            n.kind = LawNode::Kind::Func;
            n.function = call->function;
            n.arity = static_cast<std::uint8_t>(arity);
        }
        for (std::size_t k = 0; k < args.size(); ++k) n.args[k] = args[k];
        return add(n);
    }

    std::string_view text_;
    std::vector<LawNode>& nodes_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// An empty text passes the length check and fails in primary() with "unexpected None at 0".
tl::expected<SatLaw, std::string> parse_law_text(std::string_view text) {
    if (text.size() > kLawMaxBytes) {
        return tl::unexpected(fmt::format(
            "law of {} characters: longer than any this reader evaluates", text.size()));
    }
    SatLaw law;
    law.text = std::string(text);
    // The parser views law.text rather than the argument, so law must not be moved before parsing
    // and the messages below are done.
    LawParser parser(law.text, law.nodes);
    auto root = parser.parse_law_sum();
    if (!root) return tl::unexpected(std::move(root.error()));
    // The sum stops at the first character it cannot use, so anything left over, like the bracket
    // in X), is an error.
    if (parser.peek_law_char()) {
        return tl::unexpected(fmt::format("law `{}`: unexpected `{}` at {}", law.text,
                                          std::string_view(law.text).substr(parser.pos()),
                                          parser.pos()));
    }
    law.root = *root;
    return law;
}

}  // namespace quillmont::acis
