// Memoised bodies, cached skips and scans and first-byte tests must change no result: random
// grammars over random texts parse alike with and without them. And they must keep corrupt
// text from being rescanned again and again.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "quillmont-peg/parser.hpp"
#include "test_grammar.hpp"

namespace {

using namespace quillmont::peg;
using namespace quillmont::peg::test;

// The random rules take ids 0 to 5. Ids 6 and 7 go to the two skip rules, so a random call or
// start rule never names a skip rule.
constexpr RuleId kRandomRules = 6;
constexpr RuleId kWs = kRandomRules;
constexpr RuleId kComment = kRandomRules + 1;

// Builds one random grammar from the caller's generator. It holds that generator by reference, so
// each new object goes on where the last one stopped and draws a different grammar.
class RandomGrammar {
public:
    explicit RandomGrammar(std::mt19937& rng) : rng_(rng), b_(kRandomRules + 2) {}

    Grammar make() {
        const RuleKind kinds[] = {RuleKind::Normal, RuleKind::Normal, RuleKind::Atomic,
                                  RuleKind::Silent};
        for (RuleId r = 0; r < kRandomRules; ++r) {
            // A body may call a rule with a higher id that has no definition yet, since the call
            // carries just an id and build() runs after all eight are defined.
            b_.define(r, fmt::format("r{}", r), kinds[pick(4)], expr(3));
        }
        b_.define(kWs, "WHITESPACE", RuleKind::SilentAtomic, b_.lit(" "));
        // This comment must be closed: "#ab#" matches whole, while "#ab" reads to the end of the
        // text and then fails, which gives the cached skips failures to remember.
        b_.define(
            kComment, "COMMENT", RuleKind::SilentAtomic,
            b_.seq({b_.lit("#"), b_.star(b_.seq({b_.not_(b_.lit("#")), b_.any()})), b_.lit("#")}));
        b_.set_skip(kWs, kComment);
        return b_.build();
    }

private:
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

    // Every case consumes at least one character or fails. The repetitions in expr() depend on
    // that.
    E solid() {
        switch (pick(5)) {
            case 0:
                return b_.lit("a");
            case 1:
                return b_.lit("ab");
            case 2:
                return b_.ilit("b");
            case 3:
                return b_.range('a', 'b');
            default:
                return b_.any();
        }
    }

    E expr(int depth) {
        // Depth 0 always gives a leaf, so expr(3) ends after at most three levels of operators.
        // Above that, three draws in ten end a branch early.
        if (depth == 0 || pick(10) < 3) {
            switch (pick(4)) {
                case 0:
                    return solid();
                case 1:
                    return b_.call(pick(kRandomRules));
                case 2:
                    // Matches up to the next '#' or the end of the text, possibly nothing.
                    return b_.star(b_.seq({b_.not_(b_.lit("#")), b_.any()}));
                default:
                    return b_.eoi();
            }
        }
        switch (pick(7)) {
            case 0:
                return b_.seq({expr(depth - 1), expr(depth - 1)});
            case 1:
                return b_.seq({expr(depth - 1), expr(depth - 1), expr(depth - 1)});
            case 2:
                return b_.choice({expr(depth - 1), expr(depth - 1)});
            case 3:
                return b_.opt(expr(depth - 1));
            case 4:
                // The inner expr() may match empty text, for example an opt or a not_. The solid()
                // before it makes every round advance, so the loop ends.
                return b_.star(b_.seq({solid(), expr(depth - 1)}));
            case 5:
                return b_.plus(b_.seq({solid(), expr(depth - 1)}));
            default:
                return b_.not_(expr(depth - 1));
        }
    }

    std::mt19937& rng_;
    GrammarBuilder b_;
};

// Flattens a parse into one string so that both runs can be compared whole: names, spans and
// nesting of a tree, or position and both rule lists of a failure, in their order.
std::string outcome(const Grammar& g, const tl::expected<Tree, Failure>& r) {
    if (r) return print_tree(g, *r);
    return fmt::format("fail@{} + {} - {}", r.error().position, fmt::join(r.error().expected, " "),
                       fmt::join(r.error().unexpected, " "));
}

TEST(PegShortcuts, ChangeNoResultOnRandomGrammars) {
    std::mt19937 rng(20240611);
    const char alphabet[] = {'a', 'b', 'B', ' ', '#', 'x'};
    int compared = 0;
    for (int round = 0; round < 1500; ++round) {
        const Grammar g = RandomGrammar(rng).make();
        for (int t = 0; t < 25; ++t) {
            std::string text;
            const unsigned len = std::uniform_int_distribution<unsigned>(0, 40)(rng);
            // The array has no terminating zero, so sizeof gives 6 and the index stays in 0..5.
            for (unsigned i = 0; i < len; ++i) text += alphabet[rng() % sizeof alphabet];
            ParseOptions plain;
            plain.shortcuts = false;
            plain.max_depth = 12;
            ParseOptions fast;
            fast.max_depth = 12;
            fast.memo_min_steps = round % 2 == 0 ? 1 : 16;  // store (nearly) every body
            const RuleId start = rng() % kRandomRules;
            const auto a = parse(g, start, text, plain);
            const auto b = parse(g, start, text, fast);
            // A shallow depth limit keeps exponential backtracking of the plain runs short; it
            // stops endless recursion too, which shortcuts may reach or avoid.
            if ((!a && !a.error().limit.empty()) || (!b && !b.error().limit.empty())) continue;
            // Stops at the first difference. The seed is fixed, so the round and text in the
            // message lead back to the failing case.
            ASSERT_EQ(outcome(g, a), outcome(g, b))
                << fmt::format("round {} text '{}'", round, text);
            ++compared;
        }
    }
    // Keeps the test from passing emptily if the depth limit discards nearly all of the 37,500
    // pairs.
    EXPECT_GT(compared, 5000);
}

TEST(PegShortcuts, UnclosedCommentsAreNotRescanned) {
    // Every skip point tries a comment that runs to the end of the text and fails there.
    GrammarBuilder b(4);
    b.define(0, "body", RuleKind::Normal, b.seq({b.plus(b.call(3)), b.eoi()}));
    b.define(1, "WHITESPACE", RuleKind::SilentAtomic, b.lit(" "));
    b.define(2, "COMMENT", RuleKind::SilentAtomic,
             b.seq({b.lit("(*"), b.star(b.seq({b.not_(b.lit("*)")), b.any()})), b.lit("*)")}));
    b.define(3, "item", RuleKind::Atomic, b.choice({b.lit("("), b.lit("*"), b.lit(";")}));
    b.set_skip(1, 2);
    const Grammar g = b.build();
    // 100,000 copies of four bytes. No "*)" ever occurs, so rescanning from each "(*" would cost
    // about 100,000 times 200,000 steps on average.
    std::string text;
    while (text.size() < 400'000) text += "(*; ";
    const auto r = parse(g, 0, text);
    ASSERT_TRUE(r);
    // Each copy yields the three items "(", "*" and ";", and its space is skipped, hence 300,000
    // children.
    EXPECT_EQ(r->top(0).child_count(), 300'000u);
}

TEST(PegShortcuts, UnbalancedGroupsAreNotRescanned) {
    // A group that cannot close is tried at every opening parenthesis, nested 200 deep.
    GrammarBuilder b(2);
    b.define(0, "bound", RuleKind::Atomic,
             b.star(b.choice({b.call(1), b.seq({b.not_(b.lit("]")), b.any()})})));
    b.define(1, "group", RuleKind::Atomic,
             b.seq({b.lit("("),
                    b.star(b.choice(
                        {b.call(1), b.seq({b.not_(b.choice({b.lit("("), b.lit(")")})), b.any()})})),
                    b.lit(")")}));
    const Grammar g = b.build();
    // Each "(" leads down to the innermost group, which reads all the x's before it misses its
    // ")". Repeated for 200 openings, that would be 80 million steps.
    const std::string text = std::string(200, '(') + std::string(400'000, 'x');
    const auto r = parse(g, 0, text);
    ASSERT_TRUE(r);
    // The rule has no eoi and its star cannot fail, so success alone would not show that all
    // 400,200 bytes were taken.
    EXPECT_EQ(r->top(0).end(), text.size());
}

}  // namespace
