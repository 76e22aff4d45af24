#pragma once
// A parsing-expression grammar as a table: one body expression per numbered rule, each rule
// normal, atomic or silent, with the whitespace and comment rules that the implicit skip
// points match. Built once with GrammarBuilder, then immutable and shared by every parse.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmont::peg {

using RuleId = std::uint32_t;

enum class RuleKind : std::uint8_t {
    Normal,        // yields a node; its body has skip points
    Atomic,        // yields a node; its body runs in atomic mode (no skips, no inner nodes)
    Silent,        // yields no node of its own; its body has skip points
    SilentAtomic,  // yields no node and runs its body in atomic mode (whitespace, comments)
};

enum class Op : std::uint8_t {
    Seq,        // children in order, skip points between them
    Choice,     // ordered choice
    Optional,   // child or nothing
    Star,       // child repeated, greedy
    Plus,       // child, then Star
    Not,        // negative lookahead
    Literal,    // exact bytes
    LiteralCI,  // bytes with ASCII letters compared case-insensitively
    Range,      // one character whose code point lies in [lo, hi]
    Any,        // any one character
    Soi,        // start of input
    Eoi,        // end of input (the primitive; an EOI rule wraps it)
    Call,       // another rule
};

struct Expr {
    Op op = Op::Seq;
    std::uint32_t a =
        0;  // Seq/Choice: first child slot; Literal: text offset; Range: lo; Call: rule
    std::uint32_t b = 0;  // Seq/Choice: child count; Literal: text length; Range: hi; unary: child
};

// A set of first bytes, one bit per byte value.
struct ByteSet {
    std::array<std::uint64_t, 4> words{};
    bool has(unsigned char c) const { return (words[c >> 6] >> (c & 63)) & 1u; }
    void add(unsigned char c) { words[c >> 6] |= std::uint64_t{1} << (c & 63); }
    void add_all(const ByteSet& o) {
        for (std::size_t i = 0; i < words.size(); ++i) words[i] |= o.words[i];
    }
    bool operator==(const ByteSet&) const = default;
};

struct Rule {
    std::string name;
    RuleKind kind = RuleKind::Normal;
    std::uint32_t body = 0;  // expression index
    // A normal rule whose match yielded exactly one node yields that node in place of its own:
    // precedence ladders then cost one node per operand, not one per level. The span of the
    // rule's own text around the child (brackets, say) is not kept.
    bool pass_single = false;
};

class Grammar {
public:
    std::size_t rule_count() const { return rules_.size(); }
    const Rule& rule(RuleId id) const { return rules_[id]; }
    std::string_view rule_name(RuleId id) const { return rules_[id].name; }

    const Expr& expr(std::uint32_t index) const { return exprs_[index]; }
    std::uint32_t child(const Expr& e, std::uint32_t i) const { return slots_[e.a + i]; }
    std::string_view literal(const Expr& e) const {
        return std::string_view(literals_).substr(e.a, e.b);
    }

    // The skip-point rules; no whitespace rule means the grammar never skips.
    std::optional<RuleId> whitespace_rule() const { return whitespace_; }
    std::optional<RuleId> comment_rule() const { return comment_; }

    // Static analysis of atomic-mode matching: a non-nullable expression can only succeed
    // where the next byte is in its first set.
    bool nullable(std::uint32_t index) const { return nullable_[index] != 0; }
    const ByteSet& first(std::uint32_t index) const { return first_[index]; }
    // Terminals and choices of terminals: they skip nothing and call no rule, so their first
    // sets hold in every mode, and failing them unrun notes nothing.
    bool plain(std::uint32_t index) const { return plain_[index] != 0; }

    // Index of the scan cache of a repetition of the form (!"literal" ANY)*, or kNoScan.
    static constexpr std::uint32_t kNoScan = 0xffffffffu;
    std::uint32_t scan_slot(std::uint32_t index) const { return scan_slot_[index]; }
    std::uint32_t scan_slot_count() const { return scan_slots_; }

private:
    friend class GrammarBuilder;
    std::vector<Rule> rules_;
    std::vector<Expr> exprs_;
    std::vector<std::uint32_t> slots_;
    std::string literals_;
    std::optional<RuleId> whitespace_;
    std::optional<RuleId> comment_;
    std::vector<std::uint8_t> nullable_;  // bytes, not bits: read on every step
    std::vector<ByteSet> first_;
    std::vector<std::uint8_t> plain_;
    std::vector<std::uint32_t> scan_slot_;
    std::uint32_t scan_slots_ = 0;
};

// Handle of an expression under construction.
struct E {
    std::uint32_t index;
};

// Builds a grammar rule by rule. Every rule id below the count given at construction must be
// defined once; build() checks that, and that no repetition body can match the empty text
// (it would never end), and throws InternalFault otherwise: a grammar table is program text.
class GrammarBuilder {
public:
    explicit GrammarBuilder(std::size_t rule_count);

    E seq(std::initializer_list<E> items);
    E choice(std::initializer_list<E> items);
    E opt(E e);
    E star(E e);
    E plus(E e);
    E not_(E e);
    E lit(std::string_view bytes);
    E ilit(std::string_view bytes);
    E range(char32_t lo, char32_t hi);
    E any();
    E soi();
    E eoi();
    E call(RuleId rule);

    void define(RuleId id, std::string name, RuleKind kind, E body);
    void set_skip(RuleId whitespace, std::optional<RuleId> comment);
    // Marks a defined normal rule as passing a single child through (see Rule::pass_single).
    void pass_single(RuleId id);

    Grammar build();

private:
    E add(Expr e);
    E add_list(Op op, std::initializer_list<E> items);

    Grammar g_;
    std::vector<bool> defined_;
};

}  // namespace quillmont::peg
