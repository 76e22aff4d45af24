/*
 * Turns rule definitions into flat, index-linked tables that a parser can walk, then works out
 * what lets it reject an expression from the next byte. Expressions sit in one array, the child
 * lists of sequences and choices in a second, and literal bytes run together in one string.
 * Callers make expressions from the inside out, bind them to rule ids with define(), and name the
 * skip rules before build(). That last call validates the rules, computes nullability and first
 * bytes, then plain expressions and scan slots, and moves the grammar out, so a builder serves for
 * one grammar.
 */
#include "quillmont-peg/grammar.hpp"

#include <fmt/format.h>

#include "quillmont/fault.hpp"

namespace quillmont::peg {

GrammarBuilder::GrammarBuilder(std::size_t rule_count) : defined_(rule_count, false) {
    // Every rule has its place from the start, so a body can call a rule that is defined later, or
    // its own.
    g_.rules_.resize(rule_count);
}

E GrammarBuilder::add(Expr e) {
    g_.exprs_.push_back(e);
    // The handle is the position just filled. A parent needs its children's handles to be made, so
    // children have lower indices, which mark_plain() relies on.
    return E{static_cast<std::uint32_t>(g_.exprs_.size() - 1)};
}

E GrammarBuilder::add_list(Op op, std::initializer_list<E> items) {
    if (items.size() == 0) throw InternalFault("peg grammar: empty sequence or choice");
    // A single item stands for itself: seq({x}) returns x and adds no expression.
    if (items.size() == 1) return *items.begin();
    // The children must occupy adjacent slots. Nested lists were stored before this call began, so
    // they cannot split the run: with 5 slots in use, three items give a = 5 and b = 3.
    const auto first = static_cast<std::uint32_t>(g_.slots_.size());
    for (const E& e : items) g_.slots_.push_back(e.index);
    return add(Expr{op, first, static_cast<std::uint32_t>(items.size())});
}

E GrammarBuilder::seq(std::initializer_list<E> items) {
    return add_list(Op::Seq, items);
}
E GrammarBuilder::choice(std::initializer_list<E> items) {
    return add_list(Op::Choice, items);
}
E GrammarBuilder::opt(E e) {
    return add(Expr{Op::Optional, 0, e.index});
}
E GrammarBuilder::star(E e) {
    return add(Expr{Op::Star, 0, e.index});
}
E GrammarBuilder::plus(E e) {
    return add(Expr{Op::Plus, 0, e.index});
}
E GrammarBuilder::not_(E e) {
    return add(Expr{Op::Not, 0, e.index});
}

E GrammarBuilder::lit(std::string_view bytes) {
    // Offsets count bytes in the shared string: after "ab" is stored, "c" gets offset 2 and length
    // 1.
    const auto offset = static_cast<std::uint32_t>(g_.literals_.size());
    g_.literals_.append(bytes);
    return add(Expr{Op::Literal, offset, static_cast<std::uint32_t>(bytes.size())});
}

E GrammarBuilder::ilit(std::string_view bytes) {
    const auto offset = static_cast<std::uint32_t>(g_.literals_.size());
    // The bytes keep the case they were given; folding happens when matching, and first_of()
    // allows for both cases.
    g_.literals_.append(bytes);
    return add(Expr{Op::LiteralCI, offset, static_cast<std::uint32_t>(bytes.size())});
}

E GrammarBuilder::range(char32_t lo, char32_t hi) {
    if (lo > hi) throw InternalFault("peg grammar: empty character range");
    return add(Expr{Op::Range, lo, hi});
}

E GrammarBuilder::any() {
    return add(Expr{Op::Any, 0, 0});
}
E GrammarBuilder::soi() {
    return add(Expr{Op::Soi, 0, 0});
}
E GrammarBuilder::eoi() {
    return add(Expr{Op::Eoi, 0, 0});
}

E GrammarBuilder::call(RuleId rule) {
    // Only the id's range can be tested here, as the rule may still be undefined; build() catches
    // one that stays so.
    if (rule >= defined_.size()) throw InternalFault("peg grammar: call of an unknown rule");
    return add(Expr{Op::Call, rule, 0});
}

void GrammarBuilder::define(RuleId id, std::string name, RuleKind kind, E body) {
    if (id >= defined_.size() || defined_[id]) {
        throw InternalFault(fmt::format("peg grammar: rule {} defined twice or out of range", id));
    }
    defined_[id] = true;
    g_.rules_[id] = Rule{std::move(name), kind, body.index};
}

void GrammarBuilder::pass_single(RuleId id) {
    // An undefined rule has kind Normal by default, so the kind test alone would let it through.
    if (id >= defined_.size() || !defined_[id] || g_.rules_[id].kind != RuleKind::Normal) {
        throw InternalFault(fmt::format("peg grammar: rule {} cannot pass a single child", id));
    }
    g_.rules_[id].pass_single = true;
}

void GrammarBuilder::set_skip(RuleId whitespace, std::optional<RuleId> comment) {
    g_.whitespace_ = whitespace;
    g_.comment_ = comment;
}

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char flip_case(char c) {
    // ASCII cases differ only in this bit ('a' 0x61, 'A' 0x41). Other characters would turn into
    // unrelated ones, so test for a letter first.
    return static_cast<char>(c ^ 0x20);
}

// The grammar's tables as build() reads them; what it works out goes in the vectors passed.
struct GrammarTables {
    const std::vector<Rule>& rules;
    const std::vector<Expr>& exprs;
    const std::vector<std::uint32_t>& slots;
    const std::string& literals;
};

// One expression's nullability and first bytes from its children's as they stand.
std::pair<bool, ByteSet> first_of(const GrammarTables& t, const Expr& e,
                                  const std::vector<std::uint8_t>& nullable,
                                  const std::vector<ByteSet>& firsts) {
    bool nul = false;
    ByteSet first;
    switch (e.op) {
        case Op::Seq:
            nul = true;
            // Later children count only while those before them can match nothing: an optional "a"
            // followed by "b" gives the first bytes a and b, and is not nullable.
            for (std::uint32_t k = 0; k < e.b && nul; ++k) {
                const std::uint32_t c = t.slots[e.a + k];
                first.add_all(firsts[c]);
                nul = nullable[c];
            }
            break;
        case Op::Choice:
            for (std::uint32_t k = 0; k < e.b; ++k) {
                const std::uint32_t c = t.slots[e.a + k];
                first.add_all(firsts[c]);
                nul = nul || nullable[c];
            }
            break;
        case Op::Optional:
        case Op::Star:
            nul = true;
            first = firsts[e.b];
            break;
        case Op::Plus:
            nul = nullable[e.b];
            first = firsts[e.b];
            break;
        case Op::Not:
        case Op::Soi:
        case Op::Eoi:
            // These consume no input, so in a sequence the next child supplies the first bytes.
            // What a lookahead excludes is not subtracted: the set may be too wide, but it never
            // rules out a match.
            nul = true;
            break;
        case Op::Literal:
        case Op::LiteralCI:
            if (e.b == 0) {
                nul = true;
            } else {
                const char c = t.literals[e.a];
                first.add(static_cast<unsigned char>(c));
                if (e.op == Op::LiteralCI && is_ascii_letter(c)) {
                    first.add(static_cast<unsigned char>(flip_case(c)));
                }
            }
            break;
        case Op::Range:
            // Below 0x80 a code point is its own UTF-8 byte. The bound keeps a wide range from
            // looping through code points that have no such byte.
            for (char32_t c = e.a; c <= e.b && c < 0x80; ++c) {
                first.add(static_cast<unsigned char>(c));
            }
            if (e.b >= 0x80) {
                // Higher code points start with a lead byte, so all of 0xc0 to 0xff is admitted
                // without working out the exact ones. The excess costs a failed attempt, not a
                // lost match.
                for (unsigned c = 0xc0; c <= 0xff; ++c) first.add(static_cast<unsigned char>(c));
            }
            break;
        case Op::Any:
            for (unsigned c = 0; c <= 0xff; ++c) first.add(static_cast<unsigned char>(c));
            break;
        case Op::Call: {
            const std::uint32_t body = t.rules[e.a].body;
            nul = nullable[body];
            first = firsts[body];
            break;
        }
    }
    return {nul, first};
}

// First sets and nullability, to a fixed point (rules may refer to later rules).
void settle_first_sets(const GrammarTables& t, std::vector<std::uint8_t>& nullable,
                       std::vector<ByteSet>& firsts) {
    const std::size_t n = t.exprs.size();
    // Starting from false and empty, entries only grow, so the loop must end. A rule that can only
    // begin by calling itself stays non-nullable with an empty set.
    nullable.assign(n, false);
    firsts.assign(n, ByteSet{});
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            // Results are used within the same pass; further passes serve calls to bodies that
            // come later in the table.
            const auto [nul, first] = first_of(t, t.exprs[i], nullable, firsts);
            if (nul != (nullable[i] != 0) || !(first == firsts[i])) {
                nullable[i] = nul;
                firsts[i] = first;
                changed = true;
            }
        }
    }
}

// Terminals and choices of terminals. Children come before their parents in the table, so one
// pass in order settles it.
void mark_plain(const GrammarTables& t, std::vector<std::uint8_t>& plain) {
    const std::size_t n = t.exprs.size();
    plain.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const Expr& e = t.exprs[i];
        switch (e.op) {
            case Op::Literal:
            case Op::LiteralCI:
            case Op::Range:
            case Op::Any:
                plain[i] = true;
                break;
            case Op::Choice: {
                bool all = true;
                // One child that is not plain, such as a call, disqualifies the whole choice.
                for (std::uint32_t k = 0; k < e.b; ++k) all = all && plain[t.slots[e.a + k]];
                plain[i] = all;
                break;
            }
            default:
                break;
        }
    }
}

// Refuses repetitions that can match nothing, and gives each (!"literal" ANY)* (the run up
// to the next occurrence of the literal) a scan cache slot of its own.
void assign_scan_slots(const GrammarTables& t, const std::vector<std::uint8_t>& nullable,
                       std::vector<std::uint32_t>& scan_slot, std::uint32_t& scan_slots) {
    for (std::size_t i = 0; i < t.exprs.size(); ++i) {
        const Expr& e = t.exprs[i];
        if ((e.op == Op::Star || e.op == Op::Plus) && nullable[e.b]) {
            throw InternalFault(fmt::format("peg grammar: repetition {} can match nothing", i));
        }
        if (e.op != Op::Star) continue;
        const Expr& body = t.exprs[e.b];
        if (body.op != Op::Seq || body.b != 2) continue;
        const Expr& look = t.exprs[t.slots[body.a]];
        const Expr& step = t.exprs[t.slots[body.a + 1]];
        // A sequence finds its children through slots, while a lookahead holds its child's index
        // directly in b.
        if (look.op != Op::Not || step.op != Op::Any) continue;
        const Expr& word = t.exprs[look.b];
        if (word.op != Op::Literal || word.b == 0) continue;
        // A literal that starts with a UTF-8 continuation byte could begin inside a character.
        const auto lead = static_cast<unsigned char>(t.literals[word.a]);
        // The scan searches bytes, whereas ANY steps over whole characters; a hit inside a
        // character would end the run where stepping would not.
        if (lead < 0x80 || lead >= 0xc0) scan_slot[i] = scan_slots++;
    }
}

}  // namespace

Grammar GrammarBuilder::build() {
    for (std::size_t i = 0; i < defined_.size(); ++i) {
        if (!defined_[i]) throw InternalFault(fmt::format("peg grammar: rule {} not defined", i));
    }
    for (const std::optional<RuleId>& r : {std::optional<RuleId>(g_.whitespace_), g_.comment_}) {
        // A skip rule with skip points of its own would call for skipping while skipping. The
        // range test comes first because set_skip() stores ids unchecked.
        if (r && (*r >= g_.rules_.size() || g_.rules_[*r].kind != RuleKind::SilentAtomic)) {
            throw InternalFault("peg grammar: skip rules must be silent and atomic");
        }
    }
    const GrammarTables tables{g_.rules_, g_.exprs_, g_.slots_, g_.literals_};
    settle_first_sets(tables, g_.nullable_, g_.first_);
    for (const std::optional<RuleId>& r : {std::optional<RuleId>(g_.whitespace_), g_.comment_}) {
        // Skipping repeats these rules until they fail, and one that matches nothing would succeed
        // without advancing. This needs the settled nullability.
        if (r && g_.nullable_[g_.rules_[*r].body]) {
            throw InternalFault("peg grammar: a skip rule can match nothing");
        }
    }
    mark_plain(tables, g_.plain_);
    g_.scan_slot_.assign(g_.exprs_.size(), Grammar::kNoScan);
    assign_scan_slots(tables, g_.nullable_, g_.scan_slot_, g_.scan_slots_);
    return std::move(g_);
}

}  // namespace quillmont::peg
