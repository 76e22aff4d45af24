#include "quillmont-peg/parser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quillmont/fault.hpp"
#include "test_grammar.hpp"

namespace {

using namespace quillmont::peg;
using namespace quillmont::peg::test;

std::string run(RuleId rule, std::string_view text) {
    const auto r = parse(grammar(), rule, text);
    if (!r) return "fail@" + std::to_string(r.error().position);
    return print_tree(grammar(), *r);
}

struct Case {
    RuleId rule;
    const char* text;
    const char* tree;
};

TEST(PegParser, MatchesWithSkipsNodesAndModes) {
    const Case cases[] = {
        // Skip points between the elements of a sequence and between repetitions.
        {list, "(a,b)", "list[0,5](ident[1,2] ident[3,4])"},
        {list, "( a , b )", "list[0,9](ident[2,3] ident[6,7])"},
        {list, "(a # note\n, bc)", "list[0,15](ident[1,2] ident[12,14])"},
        {file, "(a) (b)\n", "file[0,8](list[0,3](ident[1,2]) list[4,7](ident[5,6]) EOI[8,8])"},
        // No skip at the start of a rule: the enclosing rule owns the blanks in front.
        {list, " (a)", "fail@0"},
        // A trailing optional that matched nothing keeps the blanks skipped before it.
        {pair, "a  ", "pair[0,3](ident[0,1])"},
        {pair, "a b", "pair[0,3](ident[0,1] ident[2,3])"},
        {pair, "a", "pair[0,1](ident[0,1])"},
        // A repetition gives back the blanks skipped before the attempt that failed...
        {list, "(a ,b )", "list[0,7](ident[1,2] ident[4,5])"},
        {idents, "a b c ", "idents[0,5](ident[0,1] ident[2,3] ident[4,5])"},
        // ...but a+ is a, a skip point, then a*: after a single match the skip stays.
        {idents, "a  ", "idents[0,3](ident[0,1])"},
        {idents, "a # c", "idents[0,5](ident[0,1])"},
        // Atomic: no skipping inside and no inner nodes.
        {two_atomic, "ab cd", "two_atomic[0,5]"},
        {two_atomic, "ab  cd", "fail@0"},
        // Silent: no node of its own, its children belong to the enclosing node.
        {group, "ab cd", "group[0,5](ident[0,2] ident[3,5])"},
        {quiet, "ab cd", "ident[0,2] ident[3,5]"},
        // Lookahead makes no node, and an ASCII-case-insensitive keyword needs a boundary.
        {not_kw, "lettuce", "not_kw[0,7](ident[0,7])"},
        {not_kw, "LET", "fail@0"},
        {not_kw, "let", "fail@0"},
        {kw_let, "LeT", "kw_let[0,3]"},
        {kw_let, "letx", "fail@0"},
        // The match need not reach the end of the text.
        {list, "(a) rest", "list[0,3](ident[1,2])"},
        {file, "(a) rest", "fail@4"},
        {file, "", "fail@0"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.rule, c.text), c.tree) << c.text;
}

TEST(PegParser, NonAsciiCharactersAndMalformedBytes) {
    // ANY steps over one whole character; a byte that begins no character is one of its own.
    GrammarBuilder b(2);
    b.define(0, "chars", RuleKind::Atomic,
             b.seq({b.lit("<"), b.star(b.seq({b.not_(b.lit(">")), b.any()})), b.lit(">")}));
    b.define(1, "greek", RuleKind::Atomic, b.plus(b.range(0x3b1, 0x3c9)));
    const Grammar g = b.build();
    EXPECT_TRUE(parse(g, 0, "<\xce\xb1\xe2\x82\xac>"));
    EXPECT_TRUE(parse(g, 0, "<\xff\xce>"));
    const auto greek = parse(g, 1, "\xce\xb1\xce\xb2z");
    ASSERT_TRUE(greek);
    EXPECT_EQ(greek->top(0).end(), 4u);
    EXPECT_FALSE(parse(g, 1, "\xce"));
}

TEST(PegParser, DeepNestingStopsCleanly) {
    const std::string ok = std::string(200, '(') + std::string(200, ')');
    EXPECT_TRUE(parse(grammar(), nest, ok));

    const std::string deep = std::string(100000, '(') + std::string(100000, ')');
    const auto r = parse(grammar(), nest, deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().limit, "nesting deeper than 256 levels");
    EXPECT_EQ(r.error().position, 256u);
    EXPECT_EQ(failure_message(grammar(), r.error()), "nesting deeper than 256 levels");

    ParseOptions wide;
    wide.max_depth = 1000;
    EXPECT_TRUE(parse(grammar(), nest, std::string(900, '(') + std::string(900, ')'), wide));
}

// sum = term ("+" term)*, term = name | "(" sum ")", the two levels passing a single child
// through when `pass` is set.
Grammar ladder(bool pass) {
    GrammarBuilder b(4);
    b.define(0, "sum", RuleKind::Normal, b.seq({b.call(1), b.star(b.seq({b.call(3), b.call(1)}))}));
    b.define(1, "term", RuleKind::Normal,
             b.choice({b.call(2), b.seq({b.lit("("), b.call(0), b.lit(")")})}));
    b.define(2, "name", RuleKind::Atomic, b.plus(b.range('a', 'z')));
    b.define(3, "plus", RuleKind::Normal, b.lit("+"));
    if (pass) {
        b.pass_single(0);
        b.pass_single(1);
    }
    return b.build();
}

TEST(PegParser, PassSingleKeepsOnlyNodesWithSeveralChildren) {
    const Grammar plain = ladder(false);
    const Grammar passing = ladder(true);
    const Case cases[] = {
        {0, "a", "name[0,1]"},
        // A wrapper's own text goes with it: the single child stands alone.
        {0, "((a))", "name[2,3]"},
        {0, "a+b", "sum[0,3](name[0,1] plus[1,2] name[2,3])"},
        {0, "(a+b)+c", "sum[0,7](sum[1,4](name[1,2] plus[2,3] name[3,4]) plus[5,6] name[6,7])"},
    };
    for (const Case& c : cases) {
        for (const bool shortcuts : {true, false}) {
            ParseOptions o;
            o.shortcuts = shortcuts;
            o.memo_min_steps = 0;  // stored bodies hand back passed-through nodes too
            const auto r = parse(passing, c.rule, c.text, o);
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(print_tree(passing, *r), c.tree) << c.text;
        }
    }
    // What fails is reported as before.
    for (const std::string_view bad : {"+", "(a+", "((a", "(a+)"}) {
        const auto p = parse(plain, 0, bad);
        const auto q = parse(passing, 0, bad);
        ASSERT_FALSE(p);
        ASSERT_FALSE(q);
        EXPECT_EQ(q.error().position, p.error().position) << bad;
        EXPECT_EQ(failure_message(passing, q.error()), failure_message(plain, p.error())) << bad;
    }
    GrammarBuilder b(1);
    b.define(0, "a", RuleKind::Atomic, b.lit("a"));
    EXPECT_THROW(b.pass_single(0), quillmont::InternalFault);  // an atomic rule has no children
}

TEST(PegGrammar, RejectsTablesThatCannotWork) {
    {
        GrammarBuilder b(1);
        b.define(0, "loop", RuleKind::Normal, b.star(b.opt(b.lit("a"))));
        EXPECT_THROW(b.build(), quillmont::InternalFault);
    }
    {
        GrammarBuilder b(2);
        b.define(0, "a", RuleKind::Normal, b.lit("a"));
        EXPECT_THROW(b.build(), quillmont::InternalFault);  // rule 1 missing
    }
    {
        GrammarBuilder b(1);
        b.define(0, "ws", RuleKind::Silent, b.lit(" "));
        b.set_skip(0, std::nullopt);
        EXPECT_THROW(b.build(), quillmont::InternalFault);  // skip rules run atomic
    }
}

}  // namespace
