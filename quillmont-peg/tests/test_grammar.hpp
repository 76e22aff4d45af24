#pragma once
// A small grammar that exercises every kind of rule and expression, and a printer of trees.

#include <string>

#include "quillmont-peg/grammar.hpp"
#include "quillmont-peg/parser.hpp"

namespace quillmont::peg::test {

enum R : RuleId {
    eoi_rule,    // EOI
    whitespace,  // " " | "\n" (silent, atomic)
    comment,     // "#" (!"\n" ANY)* (silent, atomic)
    ident,       // atomic: 'a'..'z'+
    list,        // "(" ident ("," ident)* ")"
    file,        // SOI list+ EOI
    pair,        // ident ident?
    quiet,       // silent: ident ident
    group,       // quiet
    kw_let,      // atomic: ^"let" !'a'..'z'
    not_kw,      // !kw_let ident
    two_atomic,  // atomic: ident " " ident
    either,      // ident_x | ident_y   (two normal rules failing at one position)
    ident_x,     // "x" ident
    ident_y,     // "y" ident
    only_x,      // ident_x
    nest,        // atomic: "(" nest? ")"
    idents,      // ident+
    kRuleCount
};

inline Grammar make_test_grammar() {
    GrammarBuilder b(kRuleCount);
    b.define(eoi_rule, "EOI", RuleKind::Normal, b.eoi());
    b.define(whitespace, "WHITESPACE", RuleKind::SilentAtomic, b.choice({b.lit(" "), b.lit("\n")}));
    b.define(comment, "COMMENT", RuleKind::SilentAtomic,
             b.seq({b.lit("#"), b.star(b.seq({b.not_(b.lit("\n")), b.any()}))}));
    b.define(ident, "ident", RuleKind::Atomic, b.plus(b.range('a', 'z')));
    b.define(
        list, "list", RuleKind::Normal,
        b.seq({b.lit("("), b.call(ident), b.star(b.seq({b.lit(","), b.call(ident)})), b.lit(")")}));
    b.define(file, "file", RuleKind::Normal,
             b.seq({b.soi(), b.plus(b.call(list)), b.call(eoi_rule)}));
    b.define(pair, "pair", RuleKind::Normal, b.seq({b.call(ident), b.opt(b.call(ident))}));
    b.define(quiet, "quiet", RuleKind::Silent, b.seq({b.call(ident), b.call(ident)}));
    b.define(group, "group", RuleKind::Normal, b.call(quiet));
    b.define(kw_let, "kw_let", RuleKind::Atomic, b.seq({b.ilit("let"), b.not_(b.range('a', 'z'))}));
    b.define(not_kw, "not_kw", RuleKind::Normal, b.seq({b.not_(b.call(kw_let)), b.call(ident)}));
    b.define(two_atomic, "two_atomic", RuleKind::Atomic,
             b.seq({b.call(ident), b.lit(" "), b.call(ident)}));
    b.define(either, "either", RuleKind::Normal, b.choice({b.call(ident_x), b.call(ident_y)}));
    b.define(ident_x, "ident_x", RuleKind::Normal, b.seq({b.lit("x"), b.call(ident)}));
    b.define(ident_y, "ident_y", RuleKind::Normal, b.seq({b.lit("y"), b.call(ident)}));
    b.define(only_x, "only_x", RuleKind::Normal, b.call(ident_x));
    b.define(nest, "nest", RuleKind::Atomic, b.seq({b.lit("("), b.opt(b.call(nest)), b.lit(")")}));
    b.define(idents, "idents", RuleKind::Normal, b.plus(b.call(ident)));
    b.set_skip(whitespace, comment);
    return b.build();
}

// rule[start,end](children...), the rule named as the grammar names it.
inline std::string print_node(const Grammar& g, const NodeRef& n) {
    std::string out = std::string(g.rule_name(n.rule())) + "[" + std::to_string(n.start()) + "," +
                      std::to_string(n.end()) + "]";
    if (n.child_count() > 0) {
        out += "(";
        bool first = true;
        for (const NodeRef c : n.children()) {
            if (!first) out += " ";
            first = false;
            out += print_node(g, c);
        }
        out += ")";
    }
    return out;
}

// The grammar built once for the whole test program.
inline const Grammar& grammar() {
    static const Grammar g = make_test_grammar();
    return g;
}

inline std::string print_tree(const Grammar& g, const Tree& t) {
    std::string out;
    for (const NodeRef n : t.tops()) {
        if (!out.empty()) out += " ";
        out += print_node(g, n);
    }
    return out;
}

}  // namespace quillmont::peg::test
